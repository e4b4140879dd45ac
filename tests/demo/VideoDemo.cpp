// tw_video_demo: the test host's generated H.264 clip played in a window, as a stream plays: the core
// receives it from a test host on a loopback address of its own, FFmpegVideoDecoder decodes it on its
// thread, the pacer hands each frame to the renderer the decoder chose (the SDL renderer unless a Vulkan
// GPU is there) and this program's loop, standing in for the session's, draws it. The statistics overlay
// is on; each second's statistics are printed as the decoder hands them to the session.
//
//   tw_video_demo [--seconds N] [--address 127.0.0.x]
//
// Without DISPLAY the window opens on a private Xvfb. Ends with 0 when frames were drawn and the host
// sent the whole clip, else 1.
#include "FFmpegVideoDecoder.h"
#include "SessionHooks.h"
#include "SessionUserEvent.h"
#include "StatusOverlays.h"
#include "StreamingPreferences.h"

#include "CallbackRecorder.h"
#include "GeneratedClip.h"
#include "H264ClientSession.h"
#include "TestHostSession.h"
#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 60;

const twtest::AesKey kKey = {0x5C, 0x21, 0x8E, 0x47, 0x03, 0xBA, 0x69, 0xF1,
                             0x2D, 0x90, 0x74, 0xE6, 0x1B, 0xC8, 0x35, 0xA2};

void printStats(void*, const QJsonObject& stats) {
    printf("stats: %s\n", QJsonDocument(stats).toJson(QJsonDocument::Compact).constData());
    fflush(stdout);
}

// Prints the decoder's choice and its whole-stream statistics as they are logged; drops the rest.
void printDecoderLines(void*, int, SDL_LogPriority, const char* message) {
    if (strstr(message, "chosen") != nullptr || strstr(message, "Global video stats") != nullptr) {
        printf("decoder: %s\n", message);
        fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    std::string address = "127.0.0.6";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--seconds") == 0) {
            seconds = atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "--address") == 0) {
            address = argv[i + 1];
        }
    }
    if (seconds <= 0) {
        fprintf(stderr, "usage: tw_video_demo [--seconds N] [--address 127.0.0.x]\n");
        return 1;
    }

    QCoreApplication application(argc, argv);
    std::unique_ptr<twtest::XvfbDisplay> xvfb;
    if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0') {
        xvfb = std::make_unique<twtest::XvfbDisplay>("1280x720x24");
        if (!xvfb->running()) {
            fprintf(stderr, "No display, and no private Xvfb: %s\n", xvfb->error().c_str());
            return 1;
        }
        printf("No DISPLAY: playing on a private Xvfb (%s).\n", xvfb->display().c_str());
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_InitSubSystem: %s\n", SDL_GetError());
        return 1;
    }
    SDL_LogSetOutputFunction(printDecoderLines, nullptr);
    av_log_set_callback([](void*, int, const char*, va_list) {});

    printf("Encoding a %d-second %dx%d H.264 clip at %d fps...\n", seconds, kWidth, kHeight, kFps);
    fflush(stdout);
    twtest::TestHostSessionConfig config;
    config.address = address;
    config.key = kKey;
    config.fps = kFps;
    config.lossRate = 0;
    config.clip = twtesthost::makeH264Clip(kWidth, kHeight, kFps, seconds * kFps);
    twtest::TestHostSession host(config);
    if (!host.start()) {
        fprintf(stderr, "The test host did not start on %s.\n", address.c_str());
        return 1;
    }

    SDL_Window* window =
        SDL_CreateWindow("Tidewatch video demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                         kHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_VULKAN);
    if (window == nullptr) {
        fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    StatusOverlays overlays;
    overlays.setEnabled(Overlay::OVERLAY_STATS, true);
    SessionHooks hooks;
    hooks.overlays = &overlays;
    hooks.recordVideoStats = printStats;
    VideoSession::setHooks(&hooks);

    DECODER_PARAMETERS params = {};
    params.window = window;
    params.decoderSelection = StreamingPreferences::VDS_AUTO;
    params.rendererSelection = StreamingPreferences::RS_AUTO;
    params.videoFormat = VFMT_H264;
    params.width = kWidth;
    params.height = kHeight;
    params.frameRate = kFps;
    params.framePacingEnabled = true;
    auto decoder = std::make_unique<FFmpegVideoDecoder>(false);
    if (!decoder->initialize(&params)) {
        fprintf(stderr, "No decoder for H.264.\n");
        return 1;
    }

    int drawn = 0;
    bool streamed = false;
    {
        twtest::H264ClientSession client(host.config().address, host.config().appVersion, host.rtspUrl(),
                                         kWidth, kHeight, kFps, kKey);
        if (client.start(twtest::CallbackRecorder::instance(), decoder->decoderCapabilities()) != 0 ||
            !host.waitForPlayAndStream()) {
            fprintf(stderr, "The stream did not start.\n");
            return 1;
        }
        auto done = std::async(std::launch::async, [&] {
            return host.waitUntilStreamed(std::chrono::seconds(seconds * 3 + 30));
        });
        // The session's loop: draws each released frame until the host has sent the clip and the frames
        // stopped coming.
        auto lastFrame = std::chrono::steady_clock::now();
        bool quit = false;
        while (!quit) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 10) != 0) {
                if (event.type == SDL_USEREVENT && event.user.code == SUE_RENDER_FRAME) {
                    decoder->drawPendingFrame();
                    drawn += 1;
                    lastFrame = std::chrono::steady_clock::now();
                } else if (event.type == SDL_QUIT) {
                    quit = true;
                }
                continue;
            }
            if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                std::chrono::steady_clock::now() - lastFrame > std::chrono::seconds(1)) {
                break;
            }
        }
        streamed = done.get();
        decoder.reset();
    }
    VideoSession::setHooks(nullptr);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    printf("Frames drawn: %d of %d sent.\n", drawn, seconds * kFps);
    return drawn > 0 && streamed ? 0 : 1;
}
