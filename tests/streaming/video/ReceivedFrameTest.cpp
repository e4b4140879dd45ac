// What the decode thread does between FFmpeg and the pacer, over frames FFmpeg really decoded from the
// embedded test frames: the host's HDR data, colour tags, the crop to the stream size; and the small
// fixed structures of the thread: the frame-number accounting, the pending-unit ring and the frame pool.
#include "ReceivedFrame.h"
#include "FrameAccounting.h"
#include "FramePool.h"
#include "IFFmpegRenderer.h"
#include "PendingUnits.h"
#include "TestFrames.h"

#include "SdlLogCapture.h"

#include <gtest/gtest.h>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace {

// av_frame_free wants the address of a pointer and sets that pointer to null. Here that is the
// by-value parameter, which is enough, as unique_ptr never uses the pointer again after the
// deleter. Buffers and side data go with the frame, also when an ASSERT leaves a test early.
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The embedded key frame of the format, decoded by libavcodec.
FramePtr decodeTestFrame(int videoFormat, AVCodecID codecId) {
    const TestFrame source = testFrameFor(videoFormat);
    const AVCodec* codec = avcodec_find_decoder(codecId);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // Asks the decoder not to hold frames back for reordering, as one key frame is all it will
    // ever get.
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    FramePtr frame(av_frame_alloc());
    AVPacket* packet = av_packet_alloc();
    // The packet only borrows the embedded bytes: it has no buffer reference of its own, so
    // libavcodec copies the data when the packet is sent. The cast is needed because AVPacket has
    // no const data pointer.
    packet->data = const_cast<uint8_t*>(source.data);
    packet->size = source.size;
    // The && chain stops at the first step that fails. The null packet then starts draining, so a
    // decoder that would wait for more input still gives out its one frame; the comma operator
    // drops the result of that call, and the result of avcodec_receive_frame decides.
    const bool decoded =
        avcodec_open2(context, codec, nullptr) == 0 && avcodec_send_packet(context, packet) == 0 &&
        (avcodec_send_packet(context, nullptr), avcodec_receive_frame(context, frame.get()) == 0);
    packet->data = nullptr;
    av_packet_free(&packet);
    avcodec_free_context(&context);
    // On failure the caller gets null and the empty frame is freed with the local pointer, so
    // callers check for null before they use the result.
    return decoded ? std::move(frame) : nullptr;
}

HDR_METADATA hostMetadata() {
    HDR_METADATA metadata = {};
    metadata.displayPrimaries[0] = {34000, 16000};
    metadata.displayPrimaries[1] = {13250, 34500};
    metadata.displayPrimaries[2] = {7500, 3000};
    metadata.whitePoint = {15635, 16450};
    metadata.maxDisplayLuminance = 1000;
    metadata.minDisplayLuminance = 50;
    metadata.maxContentLightLevel = 1000;
    metadata.maxFrameAverageLightLevel = 400;
    return metadata;
}

// Takes away the tags and both kinds of HDR side data the decoder may have set from the bitstream.
// Without this, a value already on the frame could pass for one that completeReceivedFrame filled
// in.
void untag(AVFrame* frame) {
    frame->color_range = AVCOL_RANGE_UNSPECIFIED;
    frame->colorspace = AVCOL_SPC_UNSPECIFIED;
    frame->color_primaries = AVCOL_PRI_UNSPECIFIED;
    frame->color_trc = AVCOL_TRC_UNSPECIFIED;
    av_frame_remove_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    av_frame_remove_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
}

// The fields up to hdrActive are the input, the last four the tags expected on the frame
// afterwards. With untagged false the test first gives the frame BT.709 limited tags and HDR data
// of its own.
struct ColourCase {
    const char* name;
    bool untagged;
    int colorspace;
    int colorRange;
    bool hdrActive;
    AVColorRange range;
    AVColorSpace space;
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
};

// The rows show what outranks what. UntaggedHdr passes Rec. 709 and still expects BT.2020 with the
// SMPTE 2084 transfer, so active HDR wins over the stream's colour space. Untagged2020Sdr ends
// with the same space and primaries, but with the ordinary 10-bit BT.2020 transfer.
const ColourCase kColourCases[] = {
    {"UntaggedHdr", true, COLORSPACE_REC_709, COLOR_RANGE_LIMITED, true, AVCOL_RANGE_MPEG,
     AVCOL_SPC_BT2020_NCL, AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084},
    {"Untagged709Full", true, COLORSPACE_REC_709, COLOR_RANGE_FULL, false, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709,
     AVCOL_PRI_BT709, AVCOL_TRC_BT709},
    {"Untagged601", true, COLORSPACE_REC_601, COLOR_RANGE_LIMITED, false, AVCOL_RANGE_MPEG,
     AVCOL_SPC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M},
    {"Untagged2020Sdr", true, COLORSPACE_REC_2020, COLOR_RANGE_LIMITED, false, AVCOL_RANGE_MPEG,
     AVCOL_SPC_BT2020_NCL, AVCOL_PRI_BT2020, AVCOL_TRC_BT2020_10},
    // The stream's own tags stay, HDR or not.
    {"SelfTagged", false, COLORSPACE_REC_601, COLOR_RANGE_FULL, true, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709,
     AVCOL_PRI_BT709, AVCOL_TRC_BT709},
};

class ColourCompletion : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourCompletion, Main10FrameGetsTheStreamsDescription) {
    const ColourCase& c = GetParam();
    FramePtr frame = decodeTestFrame(VFMT_HEVC_10BIT, AV_CODEC_ID_HEVC);
    ASSERT_NE(frame, nullptr);
    // Both kinds of case start from a blank frame; the self-tagged one gets its known values just
    // below.
    untag(frame.get());
    const HDR_METADATA metadata = hostMetadata();
    if (!c.untagged) {
        frame->color_range = AVCOL_RANGE_MPEG;
        frame->colorspace = AVCOL_SPC_BT709;
        frame->color_primaries = AVCOL_PRI_BT709;
        frame->color_trc = AVCOL_TRC_BT709;
        // The frame's own values differ from the host's on purpose: 4000 against 1000 for the peak
        // luminance, 123 against 1000 for MaxCLL. The primaries stay unset, so host primaries
        // merged into this block would show up too.
        AVMasteringDisplayMetadata* own = av_mastering_display_metadata_create_side_data(frame.get());
        own->max_luminance = AVRational{4000, 1};
        own->has_luminance = 1;
        av_content_light_metadata_create_side_data(frame.get())->MaxCLL = 123;
    }
    FrameCompletion completion;
    // The stream size equals the frame size, so the crop has nothing to do and cropLogged must
    // still be false after the call.
    completion.streamWidth = frame->width;
    completion.streamHeight = frame->height;
    completion.colorspace = c.colorspace;
    completion.colorRange = c.colorRange;
    completion.hdrActive = c.hdrActive;
    completion.hdrMetadata = c.hdrActive ? &metadata : nullptr;
    bool cropLogged = false;
    completeReceivedFrame(frame.get(), completion, &cropLogged);

    EXPECT_EQ(frame->color_range, c.range);
    EXPECT_EQ(frame->colorspace, c.space);
    EXPECT_EQ(frame->color_primaries, c.primaries);
    EXPECT_EQ(frame->color_trc, c.transfer);
    EXPECT_FALSE(cropLogged);

    const AVFrameSideData* masteringData =
        av_frame_get_side_data(frame.get(), AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    const AVFrameSideData* lightData = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    // Without HDR neither block may appear. The SDR rows are all untagged, so nothing of the
    // frame's own can be left here either.
    if (!c.hdrActive) {
        EXPECT_EQ(masteringData, nullptr);
        EXPECT_EQ(lightData, nullptr);
        return;
    }
    ASSERT_NE(masteringData, nullptr);
    ASSERT_NE(lightData, nullptr);
    const auto* mastering = reinterpret_cast<const AVMasteringDisplayMetadata*>(masteringData->data);
    const auto* light = reinterpret_cast<const AVContentLightMetadata*>(lightData->data);
    if (c.untagged) {
        // av_cmp_q returns 0 for equal values, however the fraction is written: 34000/50000 and
        // 17/25 both pass.
        EXPECT_EQ(av_cmp_q(mastering->display_primaries[0][0], AVRational{34000, 50000}), 0);
        EXPECT_EQ(av_cmp_q(mastering->display_primaries[2][1], AVRational{3000, 50000}), 0);
        EXPECT_EQ(av_cmp_q(mastering->white_point[1], AVRational{16450, 50000}), 0);
        EXPECT_EQ(av_cmp_q(mastering->min_luminance, AVRational{50, 10000}), 0);
        EXPECT_EQ(av_cmp_q(mastering->max_luminance, AVRational{1000, 1}), 0);
        EXPECT_TRUE(mastering->has_primaries);
        EXPECT_TRUE(mastering->has_luminance);
        EXPECT_EQ(light->MaxCLL, 1000u);
        EXPECT_EQ(light->MaxFALL, 400u);
    } else {
        EXPECT_EQ(av_cmp_q(mastering->max_luminance, AVRational{4000, 1}), 0);
        EXPECT_FALSE(mastering->has_primaries);
        EXPECT_EQ(light->MaxCLL, 123u);
    }
}

// The generator puts the row's name into the test name. GoogleTest allows only letters, digits and
// underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Frames, ColourCompletion, ::testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CropCase {
    int frameWidth, frameHeight;
    bool cropped;
};

// A 320 x 180 stream: up to 63 extra pixels each way are cropped, more or fewer are not.
TEST(FrameCrop, FramesLargerByAtMost63PixelsAreCroppedWithOneWarning) {
    // The limit is tested from both sides: 383 - 320 and 243 - 180 are 63 and get cropped, 384 -
    // 320 and 244 - 180 are 64 and do not. A frame smaller than the stream keeps its size. The 320
    // x 192 row has to come first, because the log check below looks for its size.
    const CropCase cases[] = {{320, 192, true},  {320, 243, true},  {383, 180, true}, {320, 244, false},
                              {384, 180, false}, {320, 176, false}, {316, 180, false}};
    twtest::SdlLogCapture::install();
    // One flag for the whole loop: the first crop sets it, which keeps the later crops silent. A
    // flag per frame would give one warning per cropped frame.
    bool cropLogged = false;
    for (const CropCase& c : cases) {
        FramePtr frame(av_frame_alloc());
        frame->width = c.frameWidth;
        frame->height = c.frameHeight;
        frame->format = AV_PIX_FMT_YUV420P;
        // Width, height and format must be set before this call, which works out the plane sizes
        // from them.
        ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
        FrameCompletion completion;
        completion.streamWidth = 320;
        completion.streamHeight = 180;
        completeReceivedFrame(frame.get(), completion, &cropLogged);
        const int expectedWidth = c.cropped ? 320 : c.frameWidth;
        const int expectedHeight = c.cropped ? 180 : c.frameHeight;
        EXPECT_EQ(frame->width, expectedWidth) << c.frameWidth << "x" << c.frameHeight;
        EXPECT_EQ(frame->height, expectedHeight) << c.frameWidth << "x" << c.frameHeight;
    }
    EXPECT_EQ(twtest::SdlLogCapture::count("Cropping incoming frames from (320, 192) to (320, 180)"), 1);
    EXPECT_FALSE(twtest::SdlLogCapture::contains("from (320, 243)"));
}

// Going from 0 to 10 counts no gap, so the first frame of a stream costs nothing. From 10 to 13
// the numbers 11 and 12 are missing, which makes 2 dropped frames. The window's start keeps the
// time of the first call, 5000.
TEST(FrameAccounting, GapsCountForwardOnly) {
    VIDEO_STATS window;
    uint32_t last = 0;
    countFrameNumber(window, last, 10, 5000);
    EXPECT_EQ(window.measurementStartUs, 5000u);
    EXPECT_EQ(window.networkDroppedFrames, 0u);
    countFrameNumber(window, last, 13, 6000);
    EXPECT_EQ(window.networkDroppedFrames, 2u);
    EXPECT_EQ(window.totalFrames, 2u);
    EXPECT_EQ(window.measurementStartUs, 5000u);
    // A lower number (the host restarted its count) and a repeated one count nothing.
    countFrameNumber(window, last, 4, 7000);
    countFrameNumber(window, last, 4, 7000);
    EXPECT_EQ(window.networkDroppedFrames, 2u);
    EXPECT_EQ(window.totalFrames, 2u);
    // The lower number 4 became the new reference although it counted nothing: from 4 to 6 only
    // number 5 is missing, which brings the drops from 2 to 3. Had the reference stayed at 13, 6
    // would count nothing.
    countFrameNumber(window, last, 6, 8000);
    EXPECT_EQ(window.networkDroppedFrames, 3u);
    EXPECT_EQ(last, 6u);
}

// Forty pushes into sixteen places overwrite the oldest entries, which leaves 25 to 40, since 40 -
// 16 + 1 = 25.
TEST(PendingUnitsRing, KeepsTheNewestSixteenOldestFirst) {
    PendingUnits units;
    FRAME_BUFFER_ENTRY entry = {};
    for (uint32_t number = 1; number <= 40; ++number) {
        VIDEO_DECODE_UNIT unit = {};
        unit.frameNumber = number;
        unit.rtpTimestamp = number * 1500;
        unit.bufferList = &entry;
        units.push(unit);
    }
    EXPECT_EQ(units.size(), PendingUnits::kCapacity);
    ASSERT_NE(units.oldest(), nullptr);
    EXPECT_EQ(units.oldest()->frameNumber, 25u);
    VIDEO_DECODE_UNIT unit;
    for (uint32_t number = 25; number <= 40; ++number) {
        ASSERT_TRUE(units.pop(&unit));
        EXPECT_EQ(unit.frameNumber, number);
        EXPECT_EQ(unit.rtpTimestamp, number * 1500);
        // Every unit was pushed with a pointer to entry and comes back with null: the ring keeps
        // the numbers of a unit, not its link to the payload.
        EXPECT_EQ(unit.bufferList, nullptr);
    }
    EXPECT_FALSE(units.pop(&unit));
    EXPECT_EQ(units.oldest(), nullptr);
}

TEST(FramePoolTest, RecycledShellsComeBackCleanAndTheExcessIsFreed) {
    FramePool pool;
    std::vector<AVFrame*> frames;
    // All frames are held at the same time, so the pool cannot hand one out twice. Each gets a
    // size, buffers and side data, to give the cleaning on return something to remove.
    for (size_t i = 0; i < FramePool::kCapacity + 3; ++i) {
        AVFrame* frame = pool.acquire();
        ASSERT_NE(frame, nullptr);
        frame->width = 64;
        frame->height = 64;
        frame->format = AV_PIX_FMT_YUV420P;
        ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
        av_content_light_metadata_create_side_data(frame);
        frames.push_back(frame);
    }
    for (AVFrame* frame : frames) {
        pool.recycle(frame); // under ASan, the three beyond the capacity must be freed, not leaked
    }
    pool.recycle(nullptr);
    AVFrame* again = pool.acquire();
    // The first kCapacity returned frames fill the pool and the last three find no room. The frame
    // stored last comes out first, hence index kCapacity - 1. Only that pointer may still be used;
    // the three after it point to freed frames.
    EXPECT_EQ(again, frames[FramePool::kCapacity - 1]);
    EXPECT_EQ(again->buf[0], nullptr);
    EXPECT_EQ(again->nb_side_data, 0);
    EXPECT_EQ(again->width, 0);
    pool.recycle(again);
}

} // namespace
