// The SPS syntax against the ffmpeg tool's own parser: clips of libx264 across its SPS features, and
// SPSs of our writer, traced by trace_headers and compared field by field.
#include "SpsBuilder.h"
#include "SpsFixup.h"
#include "TraceHeaders.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace h264test;
using Bytes = std::vector<uint8_t>;

// The low five bits of the first NAL byte are its type, and 7 is an SPS: 0x67 & 0x1F = 7. The size
// test comes first so that an empty NAL isn't indexed.
bool isSps(const Bytes& unit) {
    int nalStart = 0;
    int nalEnd = 0;
    findNalUnit(unit.data(), static_cast<int>(unit.size()), &nalStart, &nalEnd);
    return nalEnd > nalStart && (unit[static_cast<size_t>(nalStart)] & 0x1F) == 7;
}

// Our record of the SPS unit, compared with trace_headers' fields for the file holding it.
void expectSameAsTrace(const ScratchDirectory& dir, const Bytes& unit, const std::string& label) {
    // The tool reads files, so the unit is written out alone. The name is fixed, and each call
    // with the same directory replaces the file.
    const std::string path = dir.file("sps.h264");
    writeFile(path, unit);
    const std::vector<std::vector<TracedField>> traced = traceSpsFields(path);
    // A failed ASSERT leaves only this helper; the calling test carries on with its next step.
    ASSERT_FALSE(traced.empty()) << label << ": trace_headers printed no SPS";
    int nalStart = 0;
    int nalEnd = 0;
    findNalUnit(unit.data(), static_cast<int>(unit.size()), &nalStart, &nalEnd);
    StreamPtr stream = makeStream();
    // The reader has to report the full NAL length, so stopping early fails even if the fields
    // read so far are right.
    ASSERT_EQ(H264SpsRewriter::readNalUnit(stream.get(), unit.data() + nalStart, nalEnd - nalStart),
              nalEnd - nalStart)
        << label;
    int compared = 0;
    const std::vector<std::string> differences =
        compareWithTrace(traced.front(), *stream->nal, *stream->sps, &compared);
    // No differences would prove little if hardly any trace line had been parsed, so a minimum
    // number of compared fields is required as well.
    EXPECT_GT(compared, 20) << label;
    for (const std::string& difference : differences) {
        ADD_FAILURE() << label << ": " << difference;
    }
}

// One encoder setup. The name only labels failures; options and x264Params go to encodeX264 as
// they are, the latter behind its own "threads=1:".
struct Clip {
    const char* name;
    const char* size;
    const char* options;
    const char* x264Params;
};

// Each row turns on a different part of the SPS syntax. The 200x118 clip isn't a whole number of
// 16x16 macroblocks: it is coded as 208x128, so 8 columns and 10 rows have to be cropped away.
const Clip kClips[] = {
    {"baseline", "320x240", "-profile:v baseline", "ref=1"},
    {"main, 2 refs, B-frames", "320x240", "-profile:v main", "ref=2:bframes=2"},
    {"high, 4 refs, B-pyramid", "320x240", "", "ref=4:bframes=3:b-pyramid=normal"},
    {"high 4:2:2 10-bit", "320x240", "-pix_fmt yuv422p10le", "ref=3"},
    {"high 4:4:4", "320x240", "-pix_fmt yuv444p", "ref=2"},
    {"interlaced", "320x240", "", "interlaced=1:ref=2"},
    {"HRD/VBV", "320x240", "", "nal-hrd=cbr:vbv-maxrate=800:vbv-bufsize=1600:bitrate=800"},
    {"extended SAR and colour", "320x240", "",
     "sar=7/5:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:range=pc"},
    {"chroma location", "320x240", "", "chromaloc=2:sar=4/3"},
    {"cropping", "200x118", "", "ref=1"},
    {"slices", "320x240", "", "slices=4:ref=1"},
    {"overscan and video format", "320x240", "", "overscan=crop:videoformat=pal"},
    {"CQM flat off", "320x240", "", "cqm=jvt"},
};

TEST(X264Corpus, EverySpsMatchesTraceHeaders) {
    for (const Clip& clip : kClips) {
        ScratchDirectory dir;
        const Bytes stream = encodeX264(dir, clip.size, 2, clip.options, clip.x264Params);
        int spsCount = 0;
        for (const Bytes& unit : splitAnnexB(stream)) {
            if (!isSps(unit)) {
                continue;
            }
            ++spsCount;
            expectSameAsTrace(dir, unit, clip.name);
            // The rewrite, traced as well: the fix-up's fields plus everything else as it was.
            const Bytes fixed = [&] {
                // The entry's data pointer isn't const, so it points into a copy and the unit from
                // the encoder stays untouched.
                Bytes copy = unit;
                FRAME_BUFFER_ENTRY entry{};
                entry.data = reinterpret_cast<char*>(copy.data());
                entry.length = static_cast<int32_t>(copy.size());
                entry.bufferType = FRAME_BUFFER_SPS;
                // The rewritten SPS can be longer than its source, hence the spare room. offset
                // starts at 0 and ends at the number of bytes written, to which the buffer is then
                // cut.
                Bytes out(copy.size() + SpsFixup::kRewriteGrowth);
                size_t offset = 0;
                SpsFixup::writeEntry(&entry, true, out.data(), out.size(), &offset);
                out.resize(offset);
                return out;
            }();
            expectSameAsTrace(dir, fixed, std::string(clip.name) + " (rewritten)");
        }
        // Without this, a stream in which no SPS was found would pass with nothing compared.
        EXPECT_GE(spsCount, 1) << clip.name;
    }
}

// What our writer alone produces: scaling lists (some written short, one default) and POC type 1.
TEST(X264Corpus, OurWriterIsReadBackByTraceHeaders) {
    SpsRecord sps = highProfileSps();
    // With chroma_format_idc 3 the syntax has 12 scaling lists instead of 8, and profile 244 is
    // one of those that carry these fields.
    sps.chroma_format_idc = 3;
    sps.profile_idc = 244;
    sps.seq_scaling_matrix_present_flag = 1;
    for (int i = 0; i < 12; ++i) {
        // Lists 2, 5, 8 and 11 are absent, the other eight present.
        sps.seq_scaling_list_present_flag[i] = i % 3 != 2;
    }
    // List 0 climbs from 6 to 21 without repeating. List 1 is 16, 20, 24, 28 and then stays at 28,
    // so its tail can be left uncoded. List 3 holds 8 throughout, the value a replay gives when
    // the very first next scale is 0.
    for (int j = 0; j < 16; ++j) {
        sps.ScalingList4x4[0][j] = 6 + j;
        sps.ScalingList4x4[1][j] = j < 4 ? 16 + 4 * j : 28;
        sps.ScalingList4x4[3][j] = 8;
    }
    sps.UseDefaultScalingMatrix4x4Flag[3] = 1;
    for (int j = 0; j < 16; ++j) {
        // Falls from 255 to 30. The first step, from the initial 8 up to 255, needs a delta of -9
        // modulo 256, which exercises the wrap.
        sps.ScalingList4x4[4][j] = 255 - 15 * j;
    }
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 64 && sps.seq_scaling_list_present_flag[6 + i]; ++j) {
            // Rises by 3 and then holds, later in each list: list 6 stops at 16 from entry 4, list
            // 10 at 136 from entry 44.
            sps.ScalingList8x8[i][j] = j < 10 * i + 5 ? 4 + 3 * j : 4 + 3 * (10 * i + 4);
        }
    }
    sps.pic_order_cnt_type = 1;
    // It isn't coded for type 1, so a value left here would be lost and the int by int comparison
    // below would fail.
    sps.log2_max_pic_order_cnt_lsb_minus4 = 0; // a type 0 field
    sps.delta_pic_order_always_zero_flag = 0;
    sps.offset_for_non_ref_pic = -7;
    sps.offset_for_top_to_bottom_field = 5;
    sps.num_ref_frames_in_pic_order_cnt_cycle = 3;
    // As many offsets as the cycle count above, with both signs and one too large for 16 bits.
    sps.offset_for_ref_frame[0] = 2;
    sps.offset_for_ref_frame[1] = -2;
    sps.offset_for_ref_frame[2] = 40000;
    ScratchDirectory dir;
    const Bytes unit = spsUnit(sps);
    ASSERT_FALSE(unit.empty());
    expectSameAsTrace(dir, unit, "our writer");
    // And our reader gets the record it was written from.
    int result = 0;
    const SpsRecord back = readSpsUnit(unit, &result);
    ASSERT_GT(result, 0);
    // Compares the records as plain int32_t arrays, which also covers members that the trace
    // doesn't print. It relies on SpsRecord consisting of nothing but int32_t. Record int 10 is
    // the member at byte 40.
    const int32_t* got = reinterpret_cast<const int32_t*>(&back);
    const int32_t* want = reinterpret_cast<const int32_t*>(&sps);
    for (size_t i = 0; i < sizeof(sps) / sizeof(int32_t); ++i) {
        EXPECT_EQ(got[i], want[i]) << "record int " << i;
    }
}

// A one-reference stream whose SPSs declare a larger DPB and no restriction: rewritten, it decodes to
// the same pixels.
TEST(X264Corpus, RewrittenOneReferenceStreamDecodesToTheSamePixels) {
    ScratchDirectory dir;
    // 30 frames with a keyframe every 10 and repeated headers give three SPSs, at frames 0, 10 and
    // 20; the expected rewrite count rests on this.
    const Bytes original = encodeX264(dir, "320x240", 30, "-g 10", "ref=1:bframes=0:repeat-headers=1");
    Bytes loosened;
    Bytes fixed;
    int rewrites = 0;
    for (const Bytes& unit : splitAnnexB(original)) {
        Bytes piece = unit;
        if (isSps(unit)) {
            int result = 0;
            SpsRecord sps = readSpsUnit(unit, &result);
            ASSERT_GT(result, 0);
            sps.max_num_ref_frames = 3;
            sps.bitstream_restriction_flag = 0;
            piece = spsUnit(sps);
        }
        loosened.insert(loosened.end(), piece.begin(), piece.end());
        FRAME_BUFFER_ENTRY entry{};
        entry.data = reinterpret_cast<char*>(piece.data());
        entry.length = static_cast<int32_t>(piece.size());
        // Everything that isn't an SPS, parameter sets of other types included, goes through as
        // picture data.
        entry.bufferType = isSps(piece) ? FRAME_BUFFER_SPS : FRAME_BUFFER_PICTURE;
        Bytes out(piece.size() + SpsFixup::kRewriteGrowth);
        size_t offset = 0;
        ASSERT_TRUE(SpsFixup::writeEntry(&entry, true, out.data(), out.size(), &offset));
        // Adds 1 only for an SPS whose output differs from the loosened input.
        rewrites += isSps(piece) && Bytes(out.begin(), out.begin() + static_cast<long>(offset)) != piece;
        fixed.insert(fixed.end(), out.begin(), out.begin() + static_cast<long>(offset));
    }
    EXPECT_EQ(rewrites, 3);
    writeFile(dir.file("original.h264"), original);
    writeFile(dir.file("fixed.h264"), fixed);
    // framemd5 prints a line with a hash for each decoded frame, so equal text means equal pixels
    // and equal timestamps.
    const auto md5 = [&](const std::string& name) {
        return runCommand("ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -f h264 -i '" +
                          dir.file(name) + "' -f framemd5 -")
            .output;
    };
    const std::string reference = md5("original.h264");
    // Requires the line of the last frame, number 29. Otherwise two runs that failed with the same
    // message would compare as equal.
    EXPECT_NE(reference.find("0,         29,"), std::string::npos) << reference;
    EXPECT_EQ(md5("fixed.h264"), reference);
}

} // namespace
