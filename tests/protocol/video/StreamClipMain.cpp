// tw_stream_clip: a whole streaming connection on loopback, to watch. The test host streams one of the
// test clips (with a seeded share of its datagrams lost); the core receives it through ScStartConnection
// with its real RTSP, control and video streams; libavcodec decodes every frame that arrives.
//
//   tw_stream_clip [h264|hevc|av1] [--loss <datagrams lost per FEC block>] [--verbose]
//
// Prints the frames sent, received and decoded; exits 0 when every frame arrived and decoded.
#include "FixtureDecoding.h"
#include "StreamCore.h"
#include "TestHostSession.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using twtesthost::FixtureCodec;

// Runs host and client in one process and judges the run by comparing counters. main loads the
// clip, starts the host, connects to it and then has it stream the frames, while submitDecodeUnit
// passes what arrives to the shared g_decoder and raises g_received and g_decoded. The order
// matters: the decoder has to exist before the connection starts, because the callback uses it
// without a null check, and the packetizer settings are taken from the host once the connection is
// up. After the wait main stops the connection, flushes the decoder and turns the counts into the
// exit code.
constexpr const char* kHostAddress = "127.0.0.96";
// Goes into both the host's config and the client's settings, since encrypted video can only be
// read when the two sides hold the same key.
const twtest::AesKey kKey = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F,
                             0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

bool g_verbose = false;
std::unique_ptr<twdemo::VideoCheck> g_decoder;
// Atomic because main polls the count while the decode callback raises it.
std::atomic<int> g_received{0};
std::atomic<int> g_decoded{0};
std::atomic<int> g_terminated{1};

void onLog(const char* format, ...) {
    if (!g_verbose) {
        return;
    }
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

void onTerminated(int error) {
    fprintf(stderr, "Connection terminated: %d\n", error);
    g_terminated.store(error);
}

int setup(int videoFormat, int width, int height, int fps, void*, int) {
    printf("Video stream is %dx%dx%d (format 0x%x)\n", width, height, fps, videoFormat);
    return 0;
}

// Joins the unit's linked buffers into one contiguous access unit, as decode() takes a single byte
// vector. A frame that fails to decode still returns DECODE_STATUS_OK, so no IDR frame is
// requested on its behalf and the failure stays visible as g_decoded falling behind g_received.
int submitDecodeUnit(VIDEO_DECODE_UNIT* unit) {
    std::vector<uint8_t> bytes;
    for (const FRAME_BUFFER_ENTRY* entry = unit->bufferList; entry != nullptr; entry = entry->next) {
        bytes.insert(bytes.end(), entry->data, entry->data + entry->length);
    }
    g_received++;
    if (g_decoder->decode(bytes)) {
        g_decoded++;
    } else {
        fprintf(stderr, "Frame %u did not decode: %s\n", unit->frameNumber, g_decoder->lastError().c_str());
    }
    return DECODE_STATUS_OK;
}

} // namespace

int main(int argc, char** argv) {
    FixtureCodec codec = FixtureCodec::H264;
    int lossPerBlock = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "h264") {
            codec = FixtureCodec::H264;
        } else if (arg == "hevc") {
            codec = FixtureCodec::Hevc;
        } else if (arg == "av1") {
            codec = FixtureCodec::Av1;
        } else if (arg == "--loss" && i + 1 < argc) {
            lossPerBlock = atoi(argv[++i]);
        } else if (arg == "--verbose") {
            g_verbose = true;
        } else {
            fprintf(stderr, "usage: %s [h264|hevc|av1] [--loss <datagrams per block>] [--verbose]\n",
                    argv[0]);
            return 2;
        }
    }
    // The leading slash joins the name to the fixture directory; the progress message skips it
    // with fileName + 1, so "/h264.h264" prints as "h264.h264".
    const char* fileName = codec == FixtureCodec::H264   ? "/h264.h264"
                           : codec == FixtureCodec::Hevc ? "/hevc.hevc"
                                                         : "/av1.obu";
    auto clip = twtesthost::loadVideoFixture(std::string(TW_VIDEO_FIXTURE_DIR) + fileName, codec);
    if (clip.empty()) {
        fprintf(stderr, "The clip %s%s could not be read\n", TW_VIDEO_FIXTURE_DIR, fileName);
        return 1;
    }
    g_decoder = std::make_unique<twdemo::VideoCheck>(twtest::checkCodecOf(codec));

    // A stepped host session: the video goes out below.
    twtest::TestHostSessionConfig hostConfig;
    hostConfig.address = kHostAddress;
    hostConfig.encryptedRtsp = false;
    hostConfig.codec = codec;
    hostConfig.encryptionSupported = 0x03;
    hostConfig.key = kKey;
    twtest::TestHostSession host(hostConfig);
    if (!host.start()) {
        fprintf(stderr, "The test host could not listen on %s\n", kHostAddress);
        return 1;
    }

    // Kept in a named string because server stores only the c_str() pointer, which has to stay
    // valid while the connection uses it.
    std::string url = host.rtspUrl();
    SERVER_INFORMATION server{kHostAddress, "7.1.431.-1", nullptr, url.c_str(),
                              SCM_H264 | SCM_HEVC | SCM_AV1};
    STREAM_SETTINGS settings;
    ScInitStreamSettings(&settings);
    settings.width = 320;
    settings.height = 180;
    settings.fps = 30;
    settings.bitrateKbps = 2000;
    settings.packetSize = 1392;
    settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
    // Offers just the clip's codec although the server information lists all three, because
    // g_decoder was created for that codec alone.
    settings.videoFormats = codec == FixtureCodec::H264   ? VFMT_H264
                            : codec == FixtureCodec::Hevc ? VFMT_HEVC
                                                          : VFMT_AV1;
    settings.encryptionMask = ENCRYPT_VIDEO;
    memcpy(settings.sessionAesKey, kKey.data(), kKey.size());
    CONNECTION_CALLBACKS connection{};
    connection.onLog = onLog;
    connection.onTerminated = onTerminated;
    VIDEO_DECODER_CALLBACKS video{};
    video.setup = setup;
    video.submitDecodeUnit = submitDecodeUnit;

    int result = ScStartConnection(&server, &settings, &connection, &video, nullptr, nullptr, 0, nullptr, 0);
    if (result != 0) {
        fprintf(stderr, "ScStartConnection failed: %d\n", result);
        return 1;
    }
    twtesthost::VideoPacketizerConfig config = host.packetizerFromAnnounce();
    // These overrides set how much loss a run can survive: a block can be rebuilt only while its
    // lost datagrams do not outnumber its parity shards. With three data shards, 50 percent is
    // nominally 1.5 parity shards, so --loss 1 is repairable and --loss 3 is not.
    config.fecPercentage = 50;
    config.maxDataShardsPerBlock = 3;
    twtesthost::VideoFaultScript faults;
    faults.dropPerBlock = lossPerBlock;
    printf("Streaming %zu frames from the test host (%s, %s, %d of each FEC block's datagrams lost)\n",
           clip.size(), fileName + 1, config.encrypt ? "encrypted" : "plain", lossPerBlock);
    host.video().streamFrames(twtesthost::hostFrames(clip), config, faults, 10);
    host.video().waitUntilStreamed();
    // The ten seconds start after the host has sent everything, so sending time does not count
    // against them. The limit is needed because a frame that cannot be rebuilt never raises
    // g_received.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_received.load() < int(clip.size()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // g_received rises before the decode, so the loop above can end while the last frame is still
    // being decoded. The stop therefore comes before finish() and before the final counts are
    // read.
    ScStopConnection();
    int pictures = g_decoder->finish();
    printf("Frames sent: %zu, received: %d, decoded without error: %d (%d pictures)\n", clip.size(),
           g_received.load(), g_decoded.load(), pictures);
    // Both counts have to equal the clip size: 30 sent, 30 received and 29 decoded gives 1. The
    // picture count from finish() is printed but does not affect the result.
    return g_received.load() == int(clip.size()) && g_decoded.load() == int(clip.size()) ? 0 : 1;
}
