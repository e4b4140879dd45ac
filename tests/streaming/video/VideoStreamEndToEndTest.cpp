// The decoder's stream through the real core from the test host, with the test standing in for the
// session: it makes the window on a private Xvfb display, sets the stream hooks (real status overlays
// and a recording statistics sink), and runs the SDL loop that draws each released frame and records
// render-device resets.
#include "DisplayGeometry.h"
#include "FFmpegVideoDecoder.h"
#include "SessionHooks.h"
#include "SessionUserEvent.h"
#include "StatusOverlays.h"
#include "StreamingPreferences.h"
#include "TunnelClientStatsText.h"

#include "CallbackRecorder.h"
#include "DecodeUnitLedger.h"
#include "GeneratedClip.h"
#include "H264ClientSession.h"
#include "KeepDriversLoaded.h"
#include "ScopedEnvironment.h"
#include "Screenshot.h"
#include "SdlLogCapture.h"
#include "TestHostSession.h"
#include "VideoTestDisplay.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 60;
// Consecutive decode failures after which the decoder asks for its own rebuild.
constexpr int kMaxConsecutiveFailures = 20;
// The window is taller than the stream: scaled to fit, the picture leaves a black bar above and below.
constexpr int kWindowHeight = 240;
constexpr SDL_Rect kPictureRect = {0, (kWindowHeight - kHeight) / 2, kWidth, kHeight};

const twtest::AesKey kKey = {0x41, 0x12, 0x9E, 0x07, 0xB3, 0x5A, 0xE8, 0x16,
                             0x7D, 0xC0, 0x39, 0xA4, 0x62, 0x1F, 0xD5, 0x8B};

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The session's statistics sink.
struct StatsSink {
    std::mutex lock;
    std::vector<QJsonObject> windows;

    static void record(void* context, const QJsonObject& stats) {
        auto* sink = static_cast<StatsSink*>(context);
        std::lock_guard<std::mutex> guard(sink->lock);
        sink->windows.push_back(stats);
    }
    std::vector<QJsonObject> taken() {
        std::lock_guard<std::mutex> guard(lock);
        return windows;
    }
};

class VideoStreamEndToEnd : public VideoDisplayTest {
  protected:
    void SetUp() override {
        VideoDisplayTest::SetUp();
        twtest::keepGlDriverLoaded();
        twtest::keepVulkanDriverLoaded();
        window = SDL_CreateWindow("stream", 0, 0, kWidth, kWindowHeight,
                                  SDL_WINDOW_SHOWN | DisplayGeometry::platformWindowFlags());
        ASSERT_NE(window, nullptr) << SDL_GetError();
        twtest::SdlLogCapture::install();
        overlays = std::make_unique<StatusOverlays>();
        overlays->setEnabled(Overlay::OVERLAY_STATS, true);
        SessionHooks hooks;
        hooks.overlays = overlays.get();
        hooks.recordVideoStats = StatsSink::record;
        hooks.context = &sink;
        VideoSession::setHooks(&hooks);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        twtest::CallbackRecorder::instance().reset();
        twtest::resetDecodeUnitLedger();
    }
    void TearDown() override {
        decoder.reset();
        VideoSession::setHooks(nullptr);
        overlays.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }

    void startDecoder(int videoFormat = VFMT_H264, int decoderSelection = StreamingPreferences::VDS_AUTO) {
        DECODER_PARAMETERS params = {};
        params.window = window;
        params.decoderSelection = decoderSelection;
        params.rendererSelection = StreamingPreferences::RS_AUTO;
        params.videoFormat = videoFormat;
        params.width = kWidth;
        params.height = kHeight;
        params.frameRate = kFps;
        decoder = std::make_unique<FFmpegVideoDecoder>(false);
        ASSERT_TRUE(decoder->initialize(&params)) << twtest::SdlLogCapture::dump();
    }

    twtest::TestHostSessionConfig hostConfig(const char* address,
                                             std::vector<twtesthost::EncodedFrame> clip) {
        twtest::TestHostSessionConfig config;
        config.address = address;
        config.key = kKey;
        config.clip = std::move(clip);
        config.fps = kFps;
        config.lossRate = 0;
        return config;
    }

    // The session's loop: draws on SUE_RENDER_FRAME and counts render-device resets, until done() holds
    // and then no frame has come for quietFor; false when timeout passes first.
    bool runLoop(const std::function<bool()>& done, std::chrono::milliseconds quietFor,
                 std::chrono::milliseconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto lastFrame = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 10) != 0) {
                if (event.type == SDL_USEREVENT && event.user.code == SUE_RENDER_FRAME) {
                    decoder->drawPendingFrame();
                    ++framesDrawn;
                    lastFrame = std::chrono::steady_clock::now();
                } else if (event.type == SDL_RENDER_DEVICE_RESET) {
                    ++renderDeviceResets;
                }
                continue;
            }
            if (done() && std::chrono::steady_clock::now() - lastFrame >= quietFor) {
                return true;
            }
        }
        return false;
    }

    // Streams the clip from a host at address through the core to the running decoder and runs the
    // session's loop until the host has sent everything and the frames stopped; checks each second's
    // statistics. *recovered tells whether the core had to ask for a key frame on the way (its queue
    // overflowed on a busy machine) and the host skipped to the next one, losing frames.
    void streamWholeClip(const char* address, twtesthost::FixtureCodec codec, int videoFormat,
                         std::vector<twtesthost::EncodedFrame> clip, bool* recovered) {
        twtest::TestHostSessionConfig config = hostConfig(address, std::move(clip));
        config.codec = codec;
        twtest::TestHostSession host(config);
        ASSERT_TRUE(host.start());
        twtest::H264ClientSession client(host.config().address, host.config().appVersion, host.rtspUrl(),
                                         kWidth, kHeight, kFps, kKey);
        client.server.serverCodecModeSupport = SCM_H264 | SCM_HEVC | SCM_AV1;
        client.settings.videoFormats = videoFormat;
        ASSERT_EQ(client.start(twtest::CallbackRecorder::instance(), decoder->decoderCapabilities()), 0);
        ASSERT_TRUE(host.waitForPlayAndStream());
        auto streamed = std::async(std::launch::async, [&] { return host.waitUntilStreamed(60s); });
        ASSERT_TRUE(runLoop([&] { return streamed.wait_for(0s) == std::future_status::ready; }, 1s));
        ASSERT_TRUE(streamed.get());
        *recovered = host.counts().idrRequestsAnswered > 0;

        const std::vector<QJsonObject> windows = sink.taken();
        ASSERT_GE(windows.size(), 2u);
        for (const QJsonObject& stats : windows) {
            EXPECT_EQ(stats.value("width").toInt(), kWidth);
            EXPECT_EQ(stats.value("height").toInt(), kHeight);
            if (!*recovered) {
                EXPECT_EQ(stats.value("network_frame_drop_percent").toDouble(-1), 0.0);
            }
            EXPECT_GT(stats.value("fps").toDouble(), 0.0);
            EXPECT_GT(stats.value("video_mbps").toDouble(), 0.0);
            EXPECT_EQ(stats.keys().size(), 13);
        }
    }

    // After the decoder stopped: every unit its thread took from the core was handed back, once.
    static void expectEveryUnitCompletedOnce() {
        const twtest::DecodeUnitTally tally = twtest::decodeUnitTally();
        EXPECT_GT(tally.taken, 0u);
        EXPECT_EQ(tally.completed, tally.taken);
        EXPECT_EQ(tally.unknownCompletions, 0u);
        EXPECT_EQ(tally.outstanding, 0u);
    }

    // Stops the decoder, while its thread waits in the core for units that no longer come, and checks
    // the whole stream's statistics in its log and that every unit was completed once.
    void stopAndExpectEveryFrame(bool recovered) {
        decoder.reset();
        expectEveryUnitCompletedOnce();
        const std::string log = twtest::SdlLogCapture::dump();
        ASSERT_TRUE(twtest::SdlLogCapture::contains("Global video stats")) << log;
        std::smatch match;
        const std::regex rates("Incoming frame rate from network: ([0-9.]+) FPS\\nDecoding frame rate: "
                               "([0-9.]+) FPS\\nRendering frame rate: ([0-9.]+) FPS");
        ASSERT_TRUE(std::regex_search(log, match, rates)) << log;
        // The rates share one duration, so equal texts are equal counts: every frame that arrived came
        // out of FFmpeg before the stop (none held back for reordering), and every decoded frame was
        // drawn unless the pacer reports a drop.
        EXPECT_EQ(match[2].str(), match[1].str()) << log;
        if (!recovered) {
            EXPECT_NE(log.find("Frames dropped by your network connection: 0.00%"), std::string::npos) << log;
        }
        if (log.find("Frames dropped due to network jitter: 0.00%") != std::string::npos) {
            EXPECT_EQ(match[3].str(), match[2].str()) << log;
        }
        EXPECT_GT(std::stod(match[3].str()), 0.0);
        EXPECT_EQ(renderDeviceResets, 0);
    }

    twtest::Screenshot grab() {
        twtest::Screenshot shot;
        std::string error;
        EXPECT_TRUE(twtest::grabWindow(display->display(), window, &shot, &error)) << error;
        return shot;
    }

    // Streams the host's clip once to the client in the format and runs the loop until it was sent and
    // drawn.
    void streamClip(twtest::TestHostSession& host, int videoFormat, int serverCodecModes) {
        ASSERT_TRUE(host.start());
        twtest::H264ClientSession client(host.config().address, host.config().appVersion, host.rtspUrl(),
                                         kWidth, kHeight, kFps, kKey);
        client.settings.videoFormats = videoFormat;
        client.server.serverCodecModeSupport = serverCodecModes;
        ASSERT_EQ(client.start(twtest::CallbackRecorder::instance(), decoder->decoderCapabilities()), 0);
        ASSERT_TRUE(host.waitForPlayAndStream());
        auto streamed = std::async(std::launch::async, [&] { return host.waitUntilStreamed(60s); });
        ASSERT_TRUE(runLoop([&] { return streamed.wait_for(0s) == std::future_status::ready; }, 1s));
        ASSERT_TRUE(streamed.get());
    }

    SDL_Window* window = nullptr;
    std::unique_ptr<StatusOverlays> overlays;
    StatsSink sink;
    std::unique_ptr<FFmpegVideoDecoder> decoder;
    int renderDeviceResets = 0;
    int framesDrawn = 0;
};

// How many logged messages contain the fragment (the failure lines end with the error and the frame).
int messagesContaining(const std::string& fragment) {
    const std::vector<std::string> messages = twtest::SdlLogCapture::messages();
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&](const std::string& message) {
        return message.find(fragment) != std::string::npos;
    }));
}

// How many pixels of the region are the statistics text's yellow.
int yellowPixels(const twtest::Screenshot& shot, const SDL_Rect& region) {
    int count = 0;
    for (int y = region.y; y < region.y + region.h; ++y) {
        for (int x = region.x; x < region.x + region.w; ++x) {
            const uint32_t rgb = shot.pixel(x, y);
            count += ((rgb >> 16) & 0xFF) > 150 && ((rgb >> 8) & 0xFF) > 150 && (rgb & 0xFF) < 80;
        }
    }
    return count;
}

// The largest colour channel of any pixel in the region.
int brightestChannel(const twtest::Screenshot& shot, const SDL_Rect& region) {
    int brightest = 0;
    for (int y = region.y; y < region.y + region.h; ++y) {
        for (int x = region.x; x < region.x + region.w; ++x) {
            const uint32_t rgb = shot.pixel(x, y);
            brightest = std::max({brightest, int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)});
        }
    }
    return brightest;
}

TEST_F(VideoStreamEndToEnd, H264FromTheHostIsDecodedAndDrawnWithTheSpsFixup) {
    ASSERT_NO_FATAL_FAILURE(startDecoder());
    EXPECT_TRUE(twtest::SdlLogCapture::contains("Using H.264 SPS fixup"));
    EXPECT_EQ(twtest::SdlLogCapture::count("Renderer 'SDL' chosen"), 1) << twtest::SdlLogCapture::dump();

    bool recovered = false;
    ASSERT_NO_FATAL_FAILURE(streamWholeClip("127.0.0.71", twtesthost::FixtureCodec::H264, VFMT_H264,
                                            twtesthost::makeH264Clip(kWidth, kHeight, kFps, 240),
                                            &recovered));
    // The tunnel got the last window's text as it is.
    const QJsonObject tunnelText =
        QJsonDocument::fromJson(QByteArray::fromStdString(clientStatsText().text)).object();
    EXPECT_EQ(tunnelText, sink.taken().back());
    const std::string overlayText = overlays->textBuffer(Overlay::OVERLAY_STATS);
    EXPECT_NE(overlayText.find("Video stream: 320x180"), std::string::npos) << overlayText;
    EXPECT_NE(overlayText.find("(Codec: H.264)"), std::string::npos) << overlayText;
    // The statistics overlay shows in yellow at the top left, over the black bar above the picture.
    const twtest::Screenshot shot = grab();
    EXPECT_GT(yellowPixels(shot, SDL_Rect{0, 0, kWidth / 2, kPictureRect.y}), 20);

    ASSERT_NO_FATAL_FAILURE(stopAndExpectEveryFrame(recovered));
}

struct ClipCase {
    const char* name;
    twtesthost::FixtureCodec codec;
    int videoFormat;
    AVCodecID codecId;
    const char* hostAddress;
};

// The clip decoded by libavcodec on its own: its last frame.
FramePtr lastFrameOf(const std::vector<twtesthost::EncodedFrame>& clip, AVCodecID codecId) {
    const AVCodec* codec = avcodec_find_decoder(codecId);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    FramePtr last;
    if (avcodec_open2(context, codec, nullptr) == 0) {
        for (size_t i = 0; i <= clip.size(); ++i) {
            if (i < clip.size()) {
                packet->data = const_cast<uint8_t*>(clip[i].bytes.data());
                packet->size = int(clip[i].bytes.size());
                avcodec_send_packet(context, packet);
            } else {
                avcodec_send_packet(context, nullptr);
            }
            FramePtr frame(av_frame_alloc());
            while (avcodec_receive_frame(context, frame.get()) == 0) {
                last = std::move(frame);
                frame.reset(av_frame_alloc());
            }
        }
    }
    packet->data = nullptr;
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return last;
}

class VideoStreamClip : public VideoStreamEndToEnd, public ::testing::WithParamInterface<ClipCase> {};

// Each codec's clip with the statistics overlay off: every frame decoded and drawn, and the last one
// on screen, scaled to fit between black bars.
TEST_P(VideoStreamClip, EveryFrameIsDrawnAndTheLastStaysOnScreen) {
    const ClipCase& c = GetParam();
    overlays->setEnabled(Overlay::OVERLAY_STATS, false);
    std::vector<twtesthost::EncodedFrame> clip =
        c.codec == twtesthost::FixtureCodec::H264   ? twtesthost::makeH264Clip(kWidth, kHeight, kFps, 180)
        : c.codec == twtesthost::FixtureCodec::Hevc ? twtesthost::makeHevcClip(kWidth, kHeight, kFps, 180)
                                                    : twtesthost::makeAv1Clip(kWidth, kHeight, kFps, 180);
    const FramePtr last = lastFrameOf(clip, c.codecId);
    ASSERT_NE(last, nullptr);
    ASSERT_NO_FATAL_FAILURE(startDecoder(c.videoFormat));
    EXPECT_EQ(twtest::SdlLogCapture::contains("Using H.264 SPS fixup"), c.videoFormat == VFMT_H264);

    bool recovered = false;
    ASSERT_NO_FATAL_FAILURE(
        streamWholeClip(c.hostAddress, c.codec, c.videoFormat, std::move(clip), &recovered));
    const twtest::Screenshot shot = grab();
    std::string error;
    const double ssim = twtest::ssimOfRect(last.get(), shot, kPictureRect, &error);
    EXPECT_GE(ssim, 0.95) << error;
    EXPECT_LT(brightestChannel(shot, SDL_Rect{0, 0, kWidth, kPictureRect.y}), 16);
    EXPECT_LT(brightestChannel(shot, SDL_Rect{0, kPictureRect.y + kHeight, kWidth, kPictureRect.y}), 16);

    ASSERT_NO_FATAL_FAILURE(stopAndExpectEveryFrame(recovered));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoStreamClip,
    ::testing::Values(
        ClipCase{"H264", twtesthost::FixtureCodec::H264, VFMT_H264, AV_CODEC_ID_H264, "127.0.0.73"},
        ClipCase{"HEVC", twtesthost::FixtureCodec::Hevc, VFMT_HEVC, AV_CODEC_ID_HEVC, "127.0.0.74"},
        ClipCase{"AV1", twtesthost::FixtureCodec::Av1, VFMT_AV1, AV_CODEC_ID_AV1, "127.0.0.75"}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// Key frames whose parameter sets are sound and whose IDR slice is noise (seeded).
std::vector<twtesthost::EncodedFrame> garbageKeyFrames(size_t count) {
    const std::vector<twtesthost::EncodedFrame> clip = twtesthost::makeH264Clip(kWidth, kHeight, kFps, 1);
    const std::vector<uint8_t>& keyFrame = clip.front().bytes;
    const uint8_t idrStart[] = {0, 0, 1, 0x65};
    const auto slice =
        std::search(keyFrame.begin(), keyFrame.end(), std::begin(idrStart), std::end(idrStart));
    EXPECT_NE(slice, keyFrame.end());
    std::vector<twtesthost::EncodedFrame> garbage(slice == keyFrame.end() ? 0 : count);
    uint32_t seed = 7;
    for (twtesthost::EncodedFrame& frame : garbage) {
        frame.bytes.assign(keyFrame.begin(), slice + 4);
        for (int i = 0; i < 600; ++i) {
            seed = seed * 1103515245u + 12345u;
            frame.bytes.push_back(static_cast<uint8_t>(seed >> 16));
        }
        frame.keyFrame = true;
    }
    return garbage;
}

// A host whose video the test sends frame by frame, with frame numbers and types of its choice.
class SteppedHost {
  public:
    explicit SteppedHost(const char* address) {
        config.address = address;
        config.key = kKey;
        config.fps = kFps;
        host = std::make_unique<twtest::TestHostSession>(config);
    }
    // Starts the host and the core's connection to it; false when either fails.
    bool start(int videoCapabilities) {
        if (!host->start()) {
            return false;
        }
        client = std::make_unique<twtest::H264ClientSession>(config.address, config.appVersion,
                                                             host->rtspUrl(), kWidth, kHeight, kFps, kKey);
        if (client->start(twtest::CallbackRecorder::instance(), videoCapabilities) != 0 ||
            !host->video().waitForClient()) {
            return false;
        }
        packetizer = std::make_unique<twtesthost::VideoPacketizer>(host->packetizerFromAnnounce());
        return true;
    }
    // Sends the frame as number frameNumber, an IDR frame or a P frame as it is flagged.
    bool send(const twtesthost::EncodedFrame& encoded, uint32_t frameNumber) {
        twtesthost::VideoFrame frame;
        frame.data = encoded.bytes;
        frame.frameNumber = frameNumber;
        frame.frameType = encoded.keyFrame ? 2 : 1;
        frame.rtpTimestamp = frameNumber * (90000 / kFps);
        return host->video().send(packetizer->packetize(frame));
    }
    twtest::TestHostSession& session() { return *host; }

  private:
    twtest::TestHostSessionConfig config;
    std::unique_ptr<twtest::TestHostSession> host;
    std::unique_ptr<twtest::H264ClientSession> client;
    std::unique_ptr<twtesthost::VideoPacketizer> packetizer;
};

// A decoder built anew in the middle of a stream refuses the P frame that comes first, so that the core
// asks the host for an IDR frame; the IDR frame that follows decodes and is drawn.
TEST_F(VideoStreamEndToEnd, DecoderRecreatedMidStreamWaitsForAnIdrFrame) {
    const std::vector<twtesthost::EncodedFrame> clip =
        twtesthost::makeH264Clip(kWidth, kHeight, kFps, 2 * kFps);
    ASSERT_TRUE(clip[kFps].keyFrame);
    ASSERT_NO_FATAL_FAILURE(startDecoder());
    SteppedHost host("127.0.0.76");
    ASSERT_TRUE(host.start(decoder->decoderCapabilities()));
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(host.send(clip[i], i + 1));
    }
    ASSERT_TRUE(runLoop([&] { return framesDrawn > 0; }, 0ms)) << twtest::SdlLogCapture::dump();

    decoder.reset();
    framesDrawn = 0;
    ASSERT_NO_FATAL_FAILURE(startDecoder());
    const size_t requestsBefore = host.session().idrRequestCount();
    ASSERT_TRUE(host.send(clip[5], 6));
    ASSERT_TRUE(runLoop([&] { return host.session().idrRequestCount() > requestsBefore; }, 0ms));
    EXPECT_EQ(framesDrawn, 0);
    ASSERT_TRUE(host.send(clip[kFps], 7));
    ASSERT_TRUE(runLoop([&] { return framesDrawn > 0; }, 0ms)) << twtest::SdlLogCapture::dump();
    EXPECT_EQ(messagesContaining("avcodec_send_packet() failed"), 0);
    EXPECT_EQ(renderDeviceResets, 0);
    // The refused P frame too was handed back once.
    decoder.reset();
    expectEveryUnitCompletedOnce();
}

// The three rates of the whole-stream text.
std::vector<std::string> globalRates(const std::string& log) {
    std::smatch match;
    const std::regex rates("Incoming frame rate from network: ([0-9.]+) FPS\\nDecoding frame rate: ([0-9.]+) "
                           "FPS\\nRendering frame rate: ([0-9.]+) FPS");
    if (!std::regex_search(log, match, rates)) {
        return {};
    }
    return {match[1], match[2], match[3]};
}

// HEVC Main10 decoded in software through the core: lavapipe's window surfaces offer no HDR10 format,
// so the Vulkan renderer takes the device on its second search, and the last frame on screen is the
// clip's last.
TEST_F(VideoStreamEndToEnd, HevcMain10IsDrawnByTheVulkanRenderer) {
    twtest::ScopedEnvironment allow("PLVK_ALLOW_SOFTWARE", "1");
    ASSERT_NO_FATAL_FAILURE(startDecoder(VFMT_HEVC_10BIT));
    EXPECT_EQ(twtest::SdlLogCapture::count("Renderer 'Vulkan (libplacebo)' chosen"), 1)
        << twtest::SdlLogCapture::dump();
    EXPECT_TRUE(twtest::SdlLogCapture::contains("No suitable HDR-capable Vulkan devices found!"));
    EXPECT_TRUE(twtest::SdlLogCapture::contains("Vulkan rendering device chosen: "));
    // The statistics would cover the picture.
    overlays->setEnabled(Overlay::OVERLAY_STATS, false);

    constexpr int kFrames = 120;
    twtest::TestHostSessionConfig config =
        hostConfig("127.0.0.77", twtesthost::makeHevcMain10Clip(kWidth, kHeight, kFps, kFrames));
    config.codec = twtesthost::FixtureCodec::Hevc;
    twtest::TestHostSession host(config);
    ASSERT_NO_FATAL_FAILURE(streamClip(host, VFMT_HEVC_10BIT, SCM_H264 | SCM_HEVC | SCM_HEVC_10BIT));

    // The clip's last picture as the encoder took it: 4:2:0 10-bit, full-range BT.709.
    twtest::SourceFrameSpec last;
    last.format = AV_PIX_FMT_YUV420P10LE;
    last.colorspace = AVCOL_SPC_BT709;
    last.range = AVCOL_RANGE_JPEG;
    last.width = kWidth;
    last.height = kHeight;
    last.frameRate = kFps;
    last.frameIndex = kFrames - 1;
    std::string error;
    const std::unique_ptr<AVFrame, void (*)(AVFrame*)> reference(twtest::makeSourceFrame(last, &error),
                                                                 [](AVFrame* f) { av_frame_free(&f); });
    ASSERT_NE(reference, nullptr) << error;
    twtest::Screenshot shot;
    ASSERT_TRUE(twtest::grabWindow(display->display(), window, &shot, &error)) << error;
    EXPECT_GE(twtest::ssimOfRect(reference.get(), shot, kPictureRect, &error), 0.95) << error;
    decoder.reset();
    EXPECT_EQ(renderDeviceResets, 0);
}

// 8-bit H.264 through the core, with the CPU device admitted and the automatic decoder choice: the
// Vulkan renderer is chosen before SDL and draws the stream.
TEST_F(VideoStreamEndToEnd, H264IsDrawnByTheVulkanRendererWhenSoftwareVulkanIsAllowed) {
    twtest::ScopedEnvironment allow("PLVK_ALLOW_SOFTWARE", "1");
    ASSERT_NO_FATAL_FAILURE(startDecoder(VFMT_H264));
    EXPECT_EQ(twtest::SdlLogCapture::count("Renderer 'Vulkan (libplacebo)' chosen"), 1)
        << twtest::SdlLogCapture::dump();
    EXPECT_FALSE(twtest::SdlLogCapture::contains("Renderer 'SDL' chosen"));
    twtest::TestHostSession host(
        hostConfig("127.0.0.78", twtesthost::makeH264Clip(kWidth, kHeight, kFps, 120)));
    ASSERT_NO_FATAL_FAILURE(streamClip(host, VFMT_H264, SCM_H264));
    decoder.reset();
    const std::vector<std::string> rates = globalRates(twtest::SdlLogCapture::dump());
    ASSERT_EQ(rates.size(), 3u) << twtest::SdlLogCapture::dump();
    EXPECT_GT(std::stod(rates[2]), 0.0);
    EXPECT_EQ(renderDeviceResets, 0);
}

// Garbage the decoder cannot use: every unit fails, and the twentieth failure in a row asks the
// session, once, to rebuild the decoder; the thread then ends.
TEST_F(VideoStreamEndToEnd, ConsistentFailureResetsTheRenderDeviceOnce) {
    ASSERT_NO_FATAL_FAILURE(startDecoder());
    std::vector<twtesthost::EncodedFrame> garbage;
    ASSERT_NO_FATAL_FAILURE(garbage = garbageKeyFrames(60));
    twtest::TestHostSession host(hostConfig("127.0.0.72", garbage));
    ASSERT_TRUE(host.start());
    twtest::H264ClientSession client(host.config().address, host.config().appVersion, host.rtspUrl(), kWidth,
                                     kHeight, kFps, kKey);
    ASSERT_EQ(client.start(twtest::CallbackRecorder::instance(), decoder->decoderCapabilities()), 0);
    ASSERT_TRUE(host.waitForPlayAndStream());
    auto streamed = std::async(std::launch::async, [&] { return host.waitUntilStreamed(60s); });
    ASSERT_TRUE(runLoop(
        [&] { return renderDeviceResets > 0 && streamed.wait_for(0s) == std::future_status::ready; }, 500ms))
        << twtest::SdlLogCapture::dump();
    EXPECT_EQ(renderDeviceResets, 1);
    EXPECT_EQ(twtest::SdlLogCapture::count("Resetting decoder due to consistent failure"), 1);
    decoder.reset();
    expectEveryUnitCompletedOnce();
}

// What the core logged.
std::string coreLog() {
    std::string text;
    for (const std::string& line : twtest::CallbackRecorder::instance().logLines()) {
        text += "core: " + line + "\n";
    }
    return text;
}

// The send and receive failures the decoder logged.
int decodeFailures() {
    return messagesContaining("avcodec_send_packet() failed") +
           messagesContaining("avcodec_receive_frame() failed");
}

// A decoded frame sets the failure count back: 19 failures, a good frame, 19 more are no reason to
// rebuild the decoder; the 20th in a row is. The frames go one at a time, each once the one before was
// handed back to the core: a refused unit makes the core drop whatever it has queued by then, so a
// frame sent earlier (in a burst, or as soon as the failure is logged) may never reach the decoder.
TEST_F(VideoStreamEndToEnd, GoodFrameInBetweenRestartsTheFailureCount) {
    std::vector<twtesthost::EncodedFrame> garbage;
    ASSERT_NO_FATAL_FAILURE(garbage = garbageKeyFrames(1));
    const std::vector<twtesthost::EncodedFrame> clip = twtesthost::makeH264Clip(kWidth, kHeight, kFps, 1);
    ASSERT_NO_FATAL_FAILURE(startDecoder());
    SteppedHost host("127.0.0.79");
    ASSERT_TRUE(host.start(decoder->decoderCapabilities()));

    uint32_t frameNumber = 0;
    // Sends the frame and waits until its unit was handed back.
    const auto sendOne = [&](const twtesthost::EncodedFrame& frame) {
        ASSERT_TRUE(host.send(frame, ++frameNumber));
        ASSERT_TRUE(runLoop([&] { return twtest::decodeUnitTally().completed == frameNumber; }, 0ms))
            << twtest::SdlLogCapture::dump() << coreLog();
    };
    const auto sendGarbage = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int failuresBefore = decodeFailures();
            ASSERT_NO_FATAL_FAILURE(sendOne(garbage[0]));
            ASSERT_EQ(decodeFailures(), failuresBefore + 1);
        }
    };
    ASSERT_NO_FATAL_FAILURE(sendGarbage(kMaxConsecutiveFailures - 1));
    ASSERT_NO_FATAL_FAILURE(sendOne(clip[0]));
    ASSERT_TRUE(runLoop([&] { return framesDrawn > 0; }, 0ms)) << twtest::SdlLogCapture::dump();
    ASSERT_NO_FATAL_FAILURE(sendGarbage(kMaxConsecutiveFailures - 1));
    EXPECT_EQ(renderDeviceResets, 0);
    EXPECT_EQ(twtest::SdlLogCapture::count("Resetting decoder due to consistent failure"), 0);

    ASSERT_NO_FATAL_FAILURE(sendGarbage(1));
    ASSERT_TRUE(runLoop([&] { return renderDeviceResets > 0; }, 0ms));
    EXPECT_EQ(renderDeviceResets, 1);
    EXPECT_EQ(twtest::SdlLogCapture::count("Resetting decoder due to consistent failure"), 1);
    decoder.reset();
    expectEveryUnitCompletedOnce();
}

} // namespace
