/*
 * Exercises the SPS reader and writer at the edges of the syntax: profile-dependent fields,
 * oversized counts, scaling lists and refused units. Streams the record writer would not produce
 * are written bit by bit through handWrittenSps; the others start from highProfileSps and make a
 * round trip through spsUnit and readSpsUnit. Checking fields that lie behind a variable-length
 * part shows that reader and writer stayed in step across it.
 */
#include "Bitstream.h"
#include "SpsBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using h264test::highProfileSps;
using h264test::readSpsUnit;
using h264test::spsUnit;

// An SPS NAL unit (with start code) whose body the callback writes after the NAL header.
template <typename Body> std::vector<uint8_t> handWrittenSps(Body body) {
    std::vector<uint8_t> rbsp(8192);
    Bitstream b(rbsp.data(), rbsp.size());
    // Reference idc 3 and NAL type 7, an SPS.
    b.writeBits(8, 0x67);
    body(b);
    // The RBSP trailing bits: a 1, then zeros up to the byte boundary. bytesUsed below then covers
    // whole bytes, the last of them non-zero.
    b.writeBits(1, 1);
    while (!b.byteAligned()) {
        b.writeBits(1, 0);
    }
    std::vector<uint8_t> nal(rbsp.size() * 2);
    int nalSize = static_cast<int>(nal.size());
    H264SpsRewriter::rbspToNal(rbsp.data(), static_cast<int>(b.bytesUsed()), nal.data(), &nalSize);
    std::vector<uint8_t> unit = {0, 0, 1};
    // Drops the leading zero of rbspToNal; the three-byte start code stands in front instead.
    unit.insert(unit.end(), nal.begin() + 1, nal.begin() + nalSize);
    return unit;
}

// The fields after the profile-dependent part: POC type 2, 1 reference frame, 320x240, no VUI.
void writeTail(Bitstream& b) {
    b.writeUe(0); // log2_max_frame_num_minus4
    b.writeUe(2); // pic_order_cnt_type
    b.writeUe(1); // max_num_ref_frames
    // gaps_in_frame_num_value_allowed_flag, followed by the width and height in macroblocks minus
    // one.
    b.writeBits(1, 0);
    b.writeUe(19);
    b.writeUe(14);
    b.writeBits(1, 1); // frame_mbs_only_flag
    b.writeBits(1, 1); // direct_8x8_inference_flag
    b.writeBits(1, 0); // frame_cropping_flag
    b.writeBits(1, 0); // vui_parameters_present_flag
}

TEST(SpsSyntax, Profile135HasNoChromaOrScalingFields) {
    const std::vector<uint8_t> unit = handWrittenSps([](Bitstream& b) {
        b.writeBits(8, 135);
        b.writeBits(8, 0);
        b.writeBits(8, 40);
        // seq_parameter_set_id; the tail follows at once. A reader expecting chroma fields here
        // would take the tail's codes for them, and the values checked below would be wrong.
        b.writeUe(0);
        writeTail(b);
    });
    int result = 0;
    const SpsRecord sps = readSpsUnit(unit, &result);
    // The whole unit is consumed, less the three bytes of start code.
    EXPECT_EQ(result, static_cast<int>(unit.size()) - 3);
    EXPECT_EQ(sps.profile_idc, 135);
    // Absent from the stream, so it takes the inferred value 1, which is 4:2:0.
    EXPECT_EQ(sps.chroma_format_idc, 1);
    EXPECT_EQ(sps.pic_order_cnt_type, 2);
    EXPECT_EQ(sps.max_num_ref_frames, 1);
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, 19);
    EXPECT_EQ(sps.pic_height_in_map_units_minus1, 14);
}

TEST(SpsSyntax, PocCycleKeepsAtMost256Offsets) {
    const std::vector<uint8_t> unit = handWrittenSps([](Bitstream& b) {
        b.writeBits(8, 66);
        b.writeBits(8, 0);
        b.writeBits(8, 30);
        b.writeUe(0);
        b.writeUe(0); // log2_max_frame_num_minus4
        b.writeUe(1); // pic_order_cnt_type
        b.writeBits(1, 0);
        b.writeSe(-2);
        b.writeSe(3);
        // More than the 256 offsets a record keeps. The body stops after the offsets, so the test
        // looks at the stored fields and not at the read result.
        b.writeUe(300);
        for (int i = 0; i < 300; ++i) {
            b.writeSe(i % 7 - 3);
        }
    });
    int result = 0;
    SpsRecord sps = readSpsUnit(unit, &result);
    EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 256);
    EXPECT_EQ(sps.offset_for_non_ref_pic, -2);
    EXPECT_EQ(sps.offset_for_top_to_bottom_field, 3);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(sps.offset_for_ref_frame[i], i % 7 - 3) << i;
    }

    // Written: the record's count is lowered to 256 and 256 offsets go out.
    SpsRecord written = highProfileSps();
    written.pic_order_cnt_type = 1;
    written.num_ref_frames_in_pic_order_cnt_cycle = 300;
    for (int i = 0; i < 256; ++i) {
        written.offset_for_ref_frame[i] = -i;
    }
    const SpsRecord back = readSpsUnit(spsUnit(written), &result);
    ASSERT_GT(result, 0);
    EXPECT_EQ(back.num_ref_frames_in_pic_order_cnt_cycle, 256);
    EXPECT_EQ(back.offset_for_ref_frame[255], -255);
    // This field comes right after the offsets, so reading 4 shows that count and offsets agree in
    // the stream.
    EXPECT_EQ(back.max_num_ref_frames, 4);
}

TEST(SpsSyntax, CpbCountIsClampedTo31) {
    SpsRecord sps = highProfileSps();
    sps.nal_hrd_parameters_present_flag = 1;
    // Means 33 entries, one more than the 32 filled below; 31 is the highest index that comes
    // back.
    sps.nal_hrd.cpb_cnt_minus1 = 32;
    for (int i = 0; i < 32; ++i) {
        sps.nal_hrd.bit_rate_value_minus1[i] = 1000 + i;
        sps.nal_hrd.cpb_size_value_minus1[i] = 2000 + i;
        sps.nal_hrd.cbr_flag[i] = i % 2;
    }
    sps.nal_hrd.cpb_removal_delay_length_minus1 = 23;
    int result = 0;
    const SpsRecord back = readSpsUnit(spsUnit(sps), &result);
    ASSERT_GT(result, 0);
    EXPECT_EQ(back.nal_hrd.cpb_cnt_minus1, 31);
    EXPECT_EQ(back.nal_hrd.bit_rate_value_minus1[31], 1031);
    EXPECT_EQ(back.nal_hrd.cbr_flag[31], 1);
    // This length and the buffer size checked next lie behind the CPB entries, so a wrong number
    // of entries would shift them.
    EXPECT_EQ(back.nal_hrd.cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(back.max_dec_frame_buffering, 4);
}

TEST(SpsSyntax, ScalingListWithARepeatedTailIsWrittenShortAndReadsBack) {
    SpsRecord sps = highProfileSps();
    sps.seq_scaling_matrix_present_flag = 1;
    sps.seq_scaling_list_present_flag[0] = 1;
    for (int j = 0; j < 16; ++j) {
        // Gives 8, 10, 12, 14, 16, 18 and then 20 ten times. In H.264 a delta that brings the next
        // scale to 0 repeats the last value to the end, so -20 after the first 20 closes the list:
        // 1 + 6 * 5 + 11 = 42 bits, against 1 + 15 * 5 = 76 for the distinct list.
        sps.ScalingList4x4[0][j] = j < 6 ? 8 + 2 * j : 20;
    }
    SpsRecord distinct = sps;
    for (int j = 0; j < 16; ++j) {
        distinct.ScalingList4x4[0][j] = 8 + 2 * j;
    }
    sps.seq_scaling_list_present_flag[1] = 1;
    sps.UseDefaultScalingMatrix4x4Flag[1] = 1;
    for (int j = 0; j < 16; ++j) {
        // A list flagged as default carries no values of its own and reads back as 8s, the scale
        // parsing starts from; the memcmp at the end needs them here.
        sps.ScalingList4x4[1][j] = 8;
    }
    // The same second list goes into both records, so the sizes differ only through the first one.
    distinct.seq_scaling_list_present_flag[1] = 1;
    distinct.UseDefaultScalingMatrix4x4Flag[1] = 1;
    std::memcpy(distinct.ScalingList4x4[1], sps.ScalingList4x4[1], sizeof(sps.ScalingList4x4[1]));

    const std::vector<uint8_t> shortForm = spsUnit(sps);
    // Ten explicit deltas of 0 (one bit each) and one more for the step up are saved at least.
    EXPECT_LT(shortForm.size(), spsUnit(distinct).size());
    int result = 0;
    const SpsRecord back = readSpsUnit(shortForm, &result);
    ASSERT_GT(result, 0);
    EXPECT_EQ(std::memcmp(&back, &sps, sizeof(sps)), 0);
}

TEST(SpsSyntax, RefusesOtherUnitsAndOverruns) {
    std::vector<uint8_t> pps = {0x68, 0xEE, 0x3C, 0x80};
    h264test::StreamPtr stream = h264test::makeStream();
    EXPECT_EQ(H264SpsRewriter::readNalUnit(stream.get(), pps.data(), static_cast<int>(pps.size())), -1);

    const std::vector<uint8_t> unit = spsUnit(highProfileSps());
    int result = 0;
    // Removing three bytes makes the reader run past the end, which must give -1 and not a record
    // padded with zeros.
    std::vector<uint8_t> truncated(unit.begin(), unit.end() - 3);
    readSpsUnit(truncated, &result);
    EXPECT_EQ(result, -1);

    // The writer refuses a header that is not an SPS, and a unit that does not fit.
    *stream->sps = highProfileSps();
    stream->nal->nal_unit_type = 8;
    // The 0xEE fill makes any stray write visible: both refusals must leave the buffer as it was.
    std::vector<uint8_t> out(64, 0xEE);
    EXPECT_EQ(H264SpsRewriter::writeNalUnit(stream.get(), out.data(), static_cast<int>(out.size())), -1);
    // A valid type again, so the next refusal can only come from the room of 5 bytes.
    stream->nal->nal_unit_type = 7;
    EXPECT_EQ(H264SpsRewriter::writeNalUnit(stream.get(), out.data(), 5), -1);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
}

} // namespace
