// tw_core_demo: a small client of the streaming core that uses its public interface only. It connects
// to a host (offering H.264, HEVC and AV1), decodes the video with libavcodec and the audio with libopus,
// sends some keyboard, mouse and controller input, and prints what arrived once the host ends the session
// (or the time-out passes): the frames decoded and how the core recovered from lost frames (the IDR
// frames it asked for and the key frames that came). With --tunnel it first starts the host tunnel's
// core in this process, as the application does, listening on the --host address, and prints the
// tunnel's counters and transport beside the frames.
//
// Usage: tw_core_demo --host address --url rtsp-url [--app-version v] [--key hex32] [--iv hex32]
//                     [--timeout seconds] [--tunnel server:tcp-port:udp-port --tunnel-password text]
//                     [--verbose]
#include "MediaCheck.h"
#include "StreamCore.h"
#include "TarnetTunnelCore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Observed {
    std::mutex lock;
    std::condition_variable changed;
    bool terminated = false;
    int terminationError = 0;

    std::unique_ptr<twdemo::VideoCheck> video; // for the negotiated format, made by setup
    uint32_t lastFrame = 0;
    int frames = 0;
    int keyFrames = 0;
    int idrRequests = 0;
    int outOfOrder = 0;
    std::vector<uint8_t> frameBytes;

    twdemo::OpusCheck audio{2};
    int audioLost = 0;

    int rumbles = 0;
    int hdrChanges = 0;
    bool hdrEnabled = false;
};

Observed observed;
std::atomic<bool> verbose{false};

void onStageBegin(int stage) {
    printf("client: %s...\n", ScGetStageName(stage));
}

void onStageError(int stage, int error) {
    printf("client: %s failed: %d\n", ScGetStageName(stage), error);
}

void onConnected() {
    printf("client: connected\n");
    fflush(stdout);
}

void onTerminated(int error) {
    std::lock_guard<std::mutex> guard(observed.lock);
    observed.terminated = true;
    observed.terminationError = error;
    observed.changed.notify_all();
}

void onLog(const char* format, ...) {
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    if (strstr(message, "IDR frame request sent") != nullptr) {
        std::lock_guard<std::mutex> guard(observed.lock);
        ++observed.idrRequests;
    }
    if (verbose) {
        printf("core: %s", message);
    }
}

void onRumble(uint16_t controller, uint16_t low, uint16_t high) {
    printf("client: rumble on controller %u: low %u, high %u\n", controller, low, high);
    std::lock_guard<std::mutex> guard(observed.lock);
    ++observed.rumbles;
}

void onHdrModeChange(bool enabled) {
    HDR_METADATA metadata{};
    const bool withMetadata = ScGetHdrMetadata(&metadata);
    printf("client: HDR mode %s", enabled ? "on" : "off");
    if (withMetadata) {
        printf(" (max display luminance %u cd/m2, max content light level %u)", metadata.maxDisplayLuminance,
               metadata.maxContentLightLevel);
    }
    printf("\n");
    std::lock_guard<std::mutex> guard(observed.lock);
    ++observed.hdrChanges;
    observed.hdrEnabled = enabled;
}

int setupVideo(int videoFormat, int width, int height, int fps, void*, int) {
    const twdemo::VideoCodec codec = (videoFormat & VFMT_MASK_AV1)    ? twdemo::VideoCodec::Av1
                                     : (videoFormat & VFMT_MASK_HEVC) ? twdemo::VideoCodec::Hevc
                                                                      : twdemo::VideoCodec::H264;
    const char* name = codec == twdemo::VideoCodec::Av1    ? "AV1"
                       : codec == twdemo::VideoCodec::Hevc ? "HEVC"
                                                           : "H.264";
    std::lock_guard<std::mutex> guard(observed.lock);
    observed.video = std::make_unique<twdemo::VideoCheck>(codec);
    if (!observed.video->ready()) {
        printf("client: no %s decoder\n", name);
        return -1;
    }
    printf("client: video is %s, %dx%d at %d fps\n", name, width, height, fps);
    return 0;
}

int submitDecodeUnit(VIDEO_DECODE_UNIT* unit) {
    std::lock_guard<std::mutex> guard(observed.lock);
    observed.frameBytes.clear();
    for (FRAME_BUFFER_ENTRY* entry = unit->bufferList; entry != nullptr; entry = entry->next) {
        observed.frameBytes.insert(observed.frameBytes.end(), entry->data, entry->data + entry->length);
    }
    if (unit->frameNumber <= observed.lastFrame) {
        ++observed.outOfOrder;
    }
    observed.lastFrame = unit->frameNumber;
    ++observed.frames;
    observed.keyFrames += unit->frameType == FRAME_TYPE_IDR ? 1 : 0;
    if (!observed.video->decode(observed.frameBytes.data(), observed.frameBytes.size())) {
        return DECODE_STATUS_NEED_IDR;
    }
    return DECODE_STATUS_OK;
}

void submitAudioPacket(const char* data, int length) {
    std::lock_guard<std::mutex> guard(observed.lock);
    if (data == nullptr) {
        ++observed.audioLost;
        return;
    }
    observed.audio.decode(reinterpret_cast<const uint8_t*>(data), size_t(length));
}

// A user at the keyboard, mouse and game pad for about two seconds. Returns the events the core took.
int playInput() {
    int queued = 0;
    auto take = [&queued](int result) { queued += result == 0; };
    take(ScQueueControllerArrival(0, 0x1, CONTROLLER_TYPE_XBOX, 0xFFFF, CONTROLLER_CAP_RUMBLE));
    for (int i = 0; i < 50; ++i) {
        const int16_t key = int16_t(0x41 + i % 26);
        take(ScQueueKeyboardEvent(key, KEY_ACTION_DOWN, 0, 0));
        take(ScQueueKeyboardEvent(key, KEY_ACTION_UP, 0, 0));
        take(ScQueueMouseMove(int16_t(i % 7 - 3), int16_t(i % 5 - 2)));
        take(ScQueueMouseButton(i % 2 ? BUTTON_ACTION_RELEASE : BUTTON_ACTION_PRESS, BUTTON_LEFT));
        take(ScQueueControllerState(0, 0x1, i % 2 ? PAD_FLAG_A : 0, uint8_t(i * 5), 0, int16_t(i * 600), 0, 0,
                                    0));
        std::this_thread::sleep_for(40ms);
    }
    return queued;
}

bool parseHex16(const char* text, uint8_t* out) {
    if (strlen(text) != 32) {
        return false;
    }
    for (size_t i = 0; i < 16; ++i) {
        char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        char* end = nullptr;
        out[i] = uint8_t(strtoul(pair, &end, 16));
        if (*end != '\0') {
            return false;
        }
    }
    return true;
}

const char* terminationText(int error) {
    switch (error) {
    case 0:
        return "the host ended the session normally";
    case SC_ERR_NO_VIDEO_TRAFFIC:
        return "no video traffic";
    case SC_ERR_NO_VIDEO_FRAME:
        return "no complete video frame";
    case SC_ERR_TERMINATED_BEFORE_VIDEO:
        return "the host ended the session before video";
    case SC_ERR_HOST_START_FAILURE:
        return "the host failed to start";
    case SC_ERR_HOST_ENCODER_FAILURE:
        return "the host's encoder failed";
    default:
        return "connection lost";
    }
}

int usage(const char* problem) {
    fprintf(
        stderr,
        "tw_core_demo: %s\n"
        "usage: tw_core_demo --host address --url rtsp-url [--app-version v] [--key hex32] [--iv hex32]\n"
        "                    [--timeout seconds] [--tunnel server:tcp-port:udp-port --tunnel-password text]\n"
        "                    [--verbose]\n",
        problem);
    return 2;
}

// "server:tcp:udp" into its parts; false when it is not of that form.
bool parseTunnel(const std::string& text, TunnelClientConfig* config) {
    const size_t second = text.rfind(':');
    const size_t first =
        second == std::string::npos || second == 0 ? std::string::npos : text.rfind(':', second - 1);
    if (first == std::string::npos) {
        return false;
    }
    const int tcp = atoi(text.substr(first + 1, second - first - 1).c_str());
    const int udp = atoi(text.substr(second + 1).c_str());
    if (tcp < 1 || tcp > 65535 || udp < 1 || udp > 65535) {
        return false;
    }
    config->server = text.substr(0, first);
    config->tcp_port = uint16_t(tcp);
    config->udp_port = uint16_t(udp);
    return true;
}

void tunnelLog(const char* line, void*) {
    if (verbose) {
        printf("tunnel: %s\n", line);
    }
}

// The telemetry's "transport" value.
std::string transportOf(const std::string& telemetry) {
    const std::string key = "\"transport\":\"";
    const size_t at = telemetry.find(key);
    return at == std::string::npos
               ? "?"
               : telemetry.substr(at + key.size(), telemetry.find('"', at + key.size()) - at - key.size());
}

} // namespace

int main(int argc, char** argv) {
    std::string host;
    std::string url;
    std::string appVersion = "7.1.431.-1";
    int timeoutSeconds = 60;
    TunnelClientConfig tunnelConfig;
    bool throughTunnel = false;
    STREAM_SETTINGS settings;
    ScInitStreamSettings(&settings);
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--verbose") {
            verbose = true;
            continue;
        }
        if (i + 1 >= argc) {
            return usage(("missing value for " + option).c_str());
        }
        const char* value = argv[++i];
        if (option == "--host") {
            host = value;
        } else if (option == "--url") {
            url = value;
        } else if (option == "--app-version") {
            appVersion = value;
        } else if (option == "--key") {
            if (!parseHex16(value, settings.sessionAesKey)) {
                return usage("the key must be 32 hex digits");
            }
        } else if (option == "--iv") {
            if (!parseHex16(value, settings.sessionAesIv)) {
                return usage("the IV must be 32 hex digits");
            }
        } else if (option == "--tunnel") {
            if (!parseTunnel(value, &tunnelConfig)) {
                return usage("--tunnel takes server:tcp-port:udp-port");
            }
            throughTunnel = true;
        } else if (option == "--tunnel-password") {
            tunnelConfig.password = value;
        } else if (option == "--timeout") {
            timeoutSeconds = atoi(value);
            if (timeoutSeconds < 1) {
                return usage("bad time-out");
            }
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    if (host.empty() || url.empty()) {
        return usage("--host and --url are required");
    }
    if (!observed.audio.ready()) {
        fprintf(stderr, "tw_core_demo: no Opus decoder\n");
        return 1;
    }

    TarnetTunnelCore tunnel;
    if (throughTunnel) {
        tunnel.set_log_callback(tunnelLog, nullptr);
        tunnelConfig.listen_address = host;
        std::string error;
        if (!tunnel.start_client(tunnelConfig, &error)) {
            printf("client: the tunnel did not start: %s\n", error.c_str());
            return 1;
        }
        // Up, and the datagram path decided: confirmed, or carried by the tunnel connection.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!(tunnel.status().tunnel_up && (tunnel.udp_direct_ok() || tunnel.udp_via_tcp())) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        printf("client: tunnel to %s:%u %s, transport %s\n", tunnelConfig.server.c_str(),
               tunnelConfig.tcp_port, tunnel.status().tunnel_up ? "up" : "not up",
               transportOf(tunnel.telemetry_json()).c_str());
    }

    settings.width = 320;
    settings.height = 180;
    settings.fps = 60;
    settings.bitrateKbps = 4000;
    settings.packetSize = 1392;
    settings.remoteMode = 0;
    settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
    settings.videoFormats = VFMT_H264 | VFMT_HEVC | VFMT_AV1;
    settings.encryptionMask = ENCRYPT_ALL;
    SERVER_INFORMATION server{host.c_str(), appVersion.c_str(), nullptr, url.c_str(),
                              SCM_H264 | SCM_HEVC | SCM_AV1};
    CONNECTION_CALLBACKS connection{};
    connection.onStageBegin = onStageBegin;
    connection.onStageError = onStageError;
    connection.onConnected = onConnected;
    connection.onTerminated = onTerminated;
    connection.onLog = onLog;
    connection.onRumble = onRumble;
    connection.onHdrModeChange = onHdrModeChange;
    VIDEO_DECODER_CALLBACKS video;
    ScInitRendererCallbacks(&video);
    video.setup = setupVideo;
    video.submitDecodeUnit = submitDecodeUnit;
    AUDIO_OUTPUT_CALLBACKS audio;
    ScInitRendererCallbacks(&audio);
    audio.submitAudioPacket = submitAudioPacket;

    const int started =
        ScStartConnection(&server, &settings, &connection, &video, &audio, nullptr, 0, nullptr, 0);
    if (started != 0) {
        printf("client: connection failed: %d\n", started);
        return 1;
    }
    const int inputQueued = playInput();
    bool terminated;
    {
        std::unique_lock<std::mutex> guard(observed.lock);
        terminated = observed.changed.wait_for(guard, std::chrono::seconds(timeoutSeconds),
                                               [] { return observed.terminated; });
    }
    ScStopConnection();

    std::lock_guard<std::mutex> guard(observed.lock);
    const int pictures = observed.video ? observed.video->finish() : 0;
    const int decodeErrors = observed.video ? observed.video->errors() : 0;
    printf("client: video: %d frames arrived, %d decoded, %d decode errors, %d out of order\n",
           observed.frames, pictures, decodeErrors, observed.outOfOrder);
    printf("client: recovery: %d IDR frames requested, %d key frames arrived\n", observed.idrRequests,
           observed.keyFrames);
    printf("client: audio: %d packets decoded, %d lost, %d decode errors\n", observed.audio.packets(),
           observed.audioLost, observed.audio.errors());
    printf("client: input: %d events queued\n", inputQueued);
    printf("client: host messages: %d rumble, %d HDR mode (%s)\n", observed.rumbles, observed.hdrChanges,
           observed.hdrEnabled ? "on" : "off");
    if (terminated) {
        printf("client: terminated: %d (%s)\n", observed.terminationError,
               terminationText(observed.terminationError));
    } else {
        printf("client: no termination within %d s\n", timeoutSeconds);
    }
    if (throughTunnel) {
        const TunnelStatus status = tunnel.status();
        printf(
            "client: tunnel: %s, transport %s, %llu streams, %llu UDP datagrams up, %llu down, %llu dropped, "
            "%llu reconnects\n",
            status.tunnel_up ? "up" : "down", transportOf(tunnel.telemetry_json()).c_str(),
            static_cast<unsigned long long>(status.tcp_streams_opened),
            static_cast<unsigned long long>(status.udp_packets_up),
            static_cast<unsigned long long>(status.udp_packets_down),
            static_cast<unsigned long long>(status.udp_local_dropped),
            static_cast<unsigned long long>(status.reconnects));
        tunnel.stop();
    }
    const bool clean = terminated && observed.terminationError == 0 && observed.frames > 0 &&
                       decodeErrors == 0 && observed.audio.errors() == 0;
    return clean ? 0 : 1;
}
