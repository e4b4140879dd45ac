// tw_testhost_demo: the test host as a program. It serves one streaming connection on a loopback
// address: a generated H.264 clip at 60 fps with Opus audio under seeded loss, a rumble and an HDR
// message, and then it ends the session itself. It prints "ready <RTSP URL>" once it listens, and what
// it received from the client when the session is over.
//
// Usage: tw_testhost_demo [--address 127.0.0.x] [--port n] [--app-version v] [--key hex32] [--iv hex32]
//                         [--seconds n] [--loss fraction] [--plain-rtsp]
#include "GeneratedClip.h"
#include "TestHostSession.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kNormalEndReason = 0x80030023;

bool parseHex16(const char* text, std::array<uint8_t, 16>* out) {
    if (strlen(text) != 32) {
        return false;
    }
    for (size_t i = 0; i < 16; ++i) {
        char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        char* end = nullptr;
        (*out)[i] = uint8_t(strtoul(pair, &end, 16));
        if (*end != '\0') {
            return false;
        }
    }
    return true;
}

int usage(const char* problem) {
    fprintf(stderr,
            "tw_testhost_demo: %s\n"
            "usage: tw_testhost_demo [--address 127.0.0.x] [--port n] [--app-version v] [--key hex32]\n"
            "                        [--iv hex32] [--seconds n] [--loss fraction] [--plain-rtsp]\n",
            problem);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    twtest::TestHostSessionConfig config;
    config.appVersion = "7.1.431.-1";
    uint16_t port = 0;
    int seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--plain-rtsp") {
            config.encryptedRtsp = false;
            continue;
        }
        if (value == nullptr) {
            return usage(("missing value for " + option).c_str());
        }
        ++i;
        if (option == "--address") {
            if (strncmp(value, "127.", 4) != 0) {
                return usage("the address must be a 127.0.0.x loopback address");
            }
            config.address = value;
        } else if (option == "--port") {
            const long number = strtol(value, nullptr, 10);
            if (number < 0 || number > 65535) {
                return usage("bad port");
            }
            port = uint16_t(number);
        } else if (option == "--app-version") {
            config.appVersion = value;
        } else if (option == "--key") {
            if (!parseHex16(value, &config.key)) {
                return usage("the key must be 32 hex digits");
            }
        } else if (option == "--iv") {
            if (!parseHex16(value, &config.iv)) {
                return usage("the IV must be 32 hex digits");
            }
        } else if (option == "--seconds") {
            seconds = atoi(value);
            if (seconds < 1 || seconds > 600) {
                return usage("seconds must be 1-600");
            }
        } else if (option == "--loss") {
            config.lossRate = atof(value);
            if (config.lossRate < 0 || config.lossRate > 0.5) {
                return usage("loss must be 0-0.5");
            }
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }

    try {
        config.clip = twtesthost::makeH264Clip(320, 180, config.fps, seconds * config.fps);
    } catch (const std::runtime_error& error) {
        fprintf(stderr, "host: %s\n", error.what());
        return 1;
    }
    twtest::TestHostSession host(config);
    if (!host.start(port)) {
        fprintf(stderr, "host: cannot serve on %s (port %u busy, or a host version below 5?)\n",
                config.address.c_str(), port);
        return 1;
    }
    printf("ready %s\n", host.rtspUrl().c_str());
    printf("host: %s, %zu frames of H.264 320x180 at %d fps, Opus stereo, %.1f %% seeded loss\n",
           config.appVersion.c_str(), config.clip.size(), config.fps, config.lossRate * 100);
    fflush(stdout);

    if (!host.waitForPlayAndStream(60s)) {
        fprintf(stderr, "host: no client started the stream\n");
        return 1;
    }
    printf("host: client connected, streaming\n");
    fflush(stdout);
    std::this_thread::sleep_for(1s);
    host.sendRumble(0, 0x4000, 0x8000);
    host.sendHdrMode(true, {34000, 16000, 13250, 34500, 7500, 3000, 15635, 16450, 1000, 50, 1000, 400, 0});
    const bool streamed = host.waitUntilStreamed(std::chrono::seconds(seconds * 3 + 30));
    std::this_thread::sleep_for(500ms);
    const twtest::TestHostStreamCounts counts = host.counts();
    const auto input = host.inputPackets();
    const auto inputErrors = host.inputErrors();
    printf(
        "host: sent %zu frames (%zu video datagrams dropped), %zu audio packets (%zu datagrams dropped)%s\n",
        counts.videoFrames, counts.videoDatagramsDropped, counts.audioPackets, counts.audioDatagramsDropped,
        streamed ? "" : " -- streaming did not finish");
    printf("host: input acknowledged: %zu packets decrypted, %zu undecodable\n", input.size(),
           inputErrors.size());
    printf("host: ending the session (reason 0x%08x)\n", kNormalEndReason);
    fflush(stdout);
    host.terminate(kNormalEndReason);
    const bool left = host.waitForClientDisconnect(15s);
    printf("host: client %s\n", left ? "disconnected" : "did not disconnect");
    return streamed && left && inputErrors.empty() ? 0 : 1;
}
