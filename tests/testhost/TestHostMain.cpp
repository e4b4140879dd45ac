// tw_testhost_demo: the test host as a program. It serves one streaming connection on a loopback
// address: a clip at 60 fps (a generated 320x180 H.264 clip, or an H.264, HEVC or AV1 elementary stream
// file, looped) with Opus audio under seeded loss that the FEC repairs, on request also loss that it
// cannot (a seeded share of the video datagrams, or a burst every n frames), a rumble and an HDR message,
// and then it ends the session itself. It answers the client's IDR requests by going on from the clip's
// next key frame. It prints "ready <RTSP URL>" once it listens, and what it sent and received when the
// session is over. With --api it is the whole host instead: the HTTP/HTTPS API on 47989 and 47984, and
// such a session for each launch, until the client quits the app; --pin is the PIN that the person at
// the host types when the client pairs; --refused-app adds an app whose launch the host refuses.
#include "GeneratedClip.h"
#include "TestHostSession.h"
#include "VideoFixture.h"
#include "WholeHostMode.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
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
    // The length test comes first because the loop reads 32 characters by index. On failure the
    // array may be partly written; main then exits with the usage text.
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

constexpr const char* kUsage =
    "usage: tw_testhost_demo [--address 127.0.0.x] [--port n] [--app-version v] [--key hex32]\n"
    "                        [--iv hex32] [--seconds n] [--loss fraction] [--plain-rtsp] [--standard-ports]\n"
    "                        [--clip file [--codec h264|hevc|av1]] [--fps n]\n"
    "                        [--unrepaired-loss fraction] [--burst-every n] [--loss-seed n]\n"
    "                        [--api [--pin nnnn] [--web-password p] [--refused-app title] "
    "[--clip-from-mode]]\n"
    "  --clip              an elementary stream (Annex B H.264 or HEVC, or AV1 OBUs) beginning with a\n"
    "                      key frame; the codec follows the file name's extension (.h264 .264 .hevc\n"
    "                      .h265 .265 .obu .av1) unless --codec names it\n"
    "  --loss              share of datagrams lost that the FEC repairs (default 0.02)\n"
    "  --unrepaired-loss   share of video datagrams lost whatever the FEC can repair\n"
    "  --burst-every       every n-th frame loses a data shard and all the parity that would rebuild it\n"
    "  --standard-ports    serve RTSP 48010, video 47998, control 47999 and audio 48000, as a host does\n"
    "  --api               the whole host: its API on 47989 and 47984, a session of n seconds per launch\n"
    "  --pin               the PIN typed at the whole host when a client pairs (four digits)\n"
    "  --web-password      serve the host's web interface for PIN approval (user admin, port 47990)\n"
    "  --refused-app       a third app of that title, whose launch the whole host refuses (status 500)\n"
    "  --clip-from-mode    each launch or resume streams a generated clip of its mode's size and rate\n";

// Returns 2, the exit code for a bad command line, so that main can return the call directly.
// Failures while setting up or running give 1.
int usage(const char* problem) {
    fprintf(stderr, "tw_testhost_demo: %s\n%s", problem, kUsage);
    return 2;
}

// Serves both the --codec value and a file extension without its dot. The match is case sensitive,
// and an unknown or empty name leaves the codec untouched.
bool codecNamed(const std::string& name, twtesthost::FixtureCodec* codec) {
    if (name == "h264" || name == "264") {
        *codec = twtesthost::FixtureCodec::H264;
    } else if (name == "hevc" || name == "h265" || name == "265") {
        *codec = twtesthost::FixtureCodec::Hevc;
    } else if (name == "av1" || name == "obu") {
        *codec = twtesthost::FixtureCodec::Av1;
    } else {
        return false;
    }
    return true;
}

const char* codecName(twtesthost::FixtureCodec codec) {
    switch (codec) {
    case twtesthost::FixtureCodec::Hevc:
        return "HEVC";
    case twtesthost::FixtureCodec::Av1:
        return "AV1";
    case twtesthost::FixtureCodec::H264:
        // H.264 leaves the switch for the return below it, so every path returns a name.
        break;
    }
    return "H.264";
}

// A whole number in [low, high] from the option's value; false when it is not one.
bool parseNumber(const char* value, long low, long high, long* out) {
    // strtol reports overflow only through errno and does not clear an old error, hence the reset.
    // The end checks refuse empty text and trailing characters, such as "10s". The number is
    // stored even when it is refused.
    char* end = nullptr;
    errno = 0;
    *out = strtol(value, &end, 10);
    return errno == 0 && end != value && *end == '\0' && *out >= low && *out <= high;
}

bool parseFraction(const char* value, double high, double* out) {
    char* end = nullptr;
    *out = strtod(value, &end);
    // Written as two comparisons that must hold, so "nan" is refused, and an overflowing value
    // becomes infinity and fails the upper limit. With a limit of 0.5, "0.02" passes and "0.6"
    // does not.
    return end != value && *end == '\0' && *out >= 0 && *out <= high;
}

} // namespace

int main(int argc, char** argv) {
    twtest::TestHostSessionConfig config;
    // A version of at least 7.1.431 makes the session encrypt its control channel and count IDR
    // requests in the newer way; --app-version replaces it.
    config.appVersion = "7.1.431.-1";
    uint16_t port = 0;
    long seconds = 10;
    std::string clipPath;
    std::string codecOption;
    bool wholeHost = false;
    bool clipFromMode = false;
    std::string pin;
    std::string webPassword;
    std::string refusedApp;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Only a look ahead: the index moves past the value further down, once the options without
        // a value have been handled. Those can therefore stand last on the command line.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--plain-rtsp") {
            config.encryptedRtsp = false;
            continue;
        }
        if (option == "--api") {
            wholeHost = true;
            continue;
        }
        if (option == "--clip-from-mode") {
            clipFromMode = true;
            continue;
        }
        if (option == "--standard-ports") {
            config.standardPorts = true; // RTSP 48010, video 47998, control 47999, audio 48000
            continue;
        }
        if (value == nullptr) {
            return usage(("missing value for " + option).c_str());
        }
        ++i;
        long number = 0;
        if (option == "--address") {
            // Only the first octet is compared, so any address of the 127 loopback block passes.
            if (strncmp(value, "127.", 4) != 0) {
                return usage("the address must be a 127.0.0.x loopback address");
            }
            config.address = value;
        } else if (option == "--port") {
            // Port 0 is allowed and means a free one; the "ready" line then tells which. With
            // --standard-ports the session takes 48010 whatever is given here.
            if (!parseNumber(value, 0, 65535, &number)) {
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
            if (!parseNumber(value, 1, 600, &seconds)) {
                return usage("seconds must be 1-600");
            }
        } else if (option == "--fps") {
            if (!parseNumber(value, 1, 240, &number)) {
                return usage("fps must be 1-240");
            }
            config.fps = int(number);
        } else if (option == "--loss") {
            if (!parseFraction(value, 0.5, &config.lossRate)) {
                return usage("loss must be 0-0.5");
            }
        } else if (option == "--unrepaired-loss") {
            if (!parseFraction(value, 0.5, &config.unrepairedLossRate)) {
                return usage("unrepaired loss must be 0-0.5");
            }
        } else if (option == "--burst-every") {
            if (!parseNumber(value, 1, 100000, &number)) {
                return usage("burst-every must be a number of frames from 1");
            }
            config.burstEveryFrames = int(number);
        } else if (option == "--loss-seed") {
            if (!parseNumber(value, 0, UINT32_MAX, &number)) {
                return usage("bad loss seed");
            }
            config.lossSeed = uint32_t(number);
        } else if (option == "--pin") {
            // The length and the run of digits must both be 4, so "12a4" and "12345" fail. The PIN
            // stays text, which keeps the leading zeros of one like "0042".
            if (strlen(value) != 4 || strspn(value, "0123456789") != 4) {
                return usage("the PIN must be four digits");
            }
            pin = value;
        } else if (option == "--web-password") {
            webPassword = value;
        } else if (option == "--refused-app") {
            if (*value == '\0') {
                return usage("the refused app needs a title");
            }
            refusedApp = value;
        } else if (option == "--clip") {
            clipPath = value;
        } else if (option == "--codec") {
            codecOption = value;
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    // Computed after all options are read, so that --seconds and --fps may come in either order:
    // 20 seconds at 30 fps make 600 frames.
    config.frameCount = size_t(seconds) * size_t(config.fps);

    if (clipPath.empty()) {
        // A generated clip is H.264 in any case, so a codec without a file is refused, not
        // ignored.
        if (!codecOption.empty()) {
            return usage("--codec goes with --clip");
        }
        try {
            // Clips made from the modes replace it at each launch: two seconds, looped, do then.
            const int clipFrames = clipFromMode ? 2 * config.fps : int(config.frameCount);
            config.clip = twtesthost::makeH264Clip(320, 180, config.fps, clipFrames);
        } catch (const std::runtime_error& error) {
            fprintf(stderr, "host: %s\n", error.what());
            return 1;
        }
    } else {
        // An explicit --codec wins over the extension. "clip.hevc" gives "hevc"; a name without a
        // dot gives empty text, which codecNamed refuses, so the user is asked for --codec.
        const size_t dot = clipPath.rfind('.');
        const std::string name = !codecOption.empty()       ? codecOption
                                 : dot == std::string::npos ? std::string()
                                                            : clipPath.substr(dot + 1);
        if (!codecNamed(name, &config.codec)) {
            return usage("name the clip's codec with --codec h264|hevc|av1");
        }
        config.clip = twtesthost::loadVideoFixture(clipPath, config.codec);
        if (config.clip.empty()) {
            fprintf(stderr, "host: %s is not a readable %s elementary stream\n", clipPath.c_str(),
                    codecName(config.codec));
            return 1;
        }
        // A decoder cannot start on a frame that refers to earlier ones. A key frame at position 0
        // also means that the session's search after an IDR request finds one, at the latest after
        // wrapping round.
        if (!config.clip[0].keyFrame) {
            fprintf(stderr, "host: %s does not begin with a key frame\n", clipPath.c_str());
            return 1;
        }
    }
    // Tested after the loop because --api may follow the options that depend on it.
    if ((!pin.empty() || !webPassword.empty() || !refusedApp.empty() || clipFromMode) && !wholeHost) {
        return usage("--pin, --web-password, --refused-app and --clip-from-mode go with --api");
    }
    if (wholeHost) {
        return twtest::serveWholeHost(config, pin, int(seconds) * 3 + 300, webPassword, refusedApp,
                                      clipFromMode);
    }
    twtest::TestHostSession host(config);
    // False covers every reason the session could not start: a version below 5, audio that could
    // not be made, or a port that did not bind. The message can therefore only suggest causes.
    if (!host.start(port)) {
        fprintf(stderr, "host: cannot serve on %s (port %u busy, or a host version below 5?)\n",
                config.address.c_str(), port);
        return 1;
    }
    printf("ready %s\n", host.rtspUrl().c_str());
    printf("host: %s, %zu frames of %s (%s, %zu frames looped) at %d fps, Opus stereo, %.1f %% seeded loss "
           "that the FEC repairs\n",
           config.appVersion.c_str(), config.frameCount, codecName(config.codec),
           clipPath.empty() ? "generated 320x180" : clipPath.c_str(), config.clip.size(), config.fps,
           config.lossRate * 100);
    if (config.unrepairedLossRate > 0 || config.burstEveryFrames > 0) {
        printf("host: beyond the FEC: %.1f %% of the video datagrams, and a burst every %d frames\n",
               config.unrepairedLossRate * 100, config.burstEveryFrames);
    }
    // Output to a pipe is held in a buffer, so without the flush a program waiting for the "ready"
    // line would not see it while this one waits for a client.
    fflush(stdout);

    // The 60 seconds cover the client's whole handshake up to PLAY and its first packets on the
    // video and audio ports.
    if (!host.waitForPlayAndStream(60s)) {
        fprintf(stderr, "host: no client started the stream\n");
        return 1;
    }
    printf("host: client connected, streaming\n");
    fflush(stdout);
    std::this_thread::sleep_for(1s);
    host.sendRumble(0, 0x4000, 0x8000);
    // The 13 values reach the message only if the session counts as extended; otherwise
    // sendHdrMode passes on just the flag.
    host.sendHdrMode(true, {34000, 16000, 13250, 34500, 7500, 3000, 15635, 16450, 1000, 50, 1000, 400, 0});
    // The limit leaves room for a slow machine: a session of 10 seconds may take 60.
    const bool streamed = host.waitUntilStreamed(std::chrono::seconds(seconds * 3 + 30));
    const twtest::TestHostStreamCounts counts = host.counts();
    // Half a second for input still on its way, since the two calls below return only what has
    // arrived by then.
    std::this_thread::sleep_for(500ms);
    const auto input = host.inputPackets();
    const auto inputErrors = host.inputErrors();
    printf(
        "host: sent %zu frames (%zu video datagrams dropped), %zu audio packets (%zu datagrams dropped)%s\n",
        counts.videoFrames, counts.videoDatagramsDropped, counts.audioPackets, counts.audioDatagramsDropped,
        streamed ? "" : " -- streaming did not finish");
    printf("host: %zu IDR requests answered by restarting at the next key frame", counts.idrRequestsAnswered);
    if (counts.videoFramesRefused > 0) {
        printf(", %zu frames too large to send", counts.videoFramesRefused);
    }
    printf("\n");
    printf("host: input acknowledged: %zu packets decrypted, %zu undecodable\n", input.size(),
           inputErrors.size());
    printf("host: ending the session (reason 0x%08x)\n", kNormalEndReason);
    fflush(stdout);
    // The streams have ended or timed out by now. The client is told the reason first and then has
    // 15 seconds to disconnect by itself.
    host.terminate(kNormalEndReason);
    const bool left = host.waitForClientDisconnect(15s);
    printf("host: client %s\n", left ? "disconnected" : "did not disconnect");
    // Success needs all three: the streams finished, the client left, and no input packet was
    // undecodable. Dropped datagrams and refused frames are printed but do not change the exit
    // code.
    return streamed && left && inputErrors.empty() ? 0 : 1;
}
