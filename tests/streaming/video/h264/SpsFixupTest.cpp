/*
 * Checks that SpsFixup lowers the reference frame count and decoded picture buffer of an SPS to 1
 * while copying frame buffer entries into an output buffer. Units are built with spsUnit, pushed
 * through writeEntry, and the output is compared as bytes or parsed again with readSpsUnit. The
 * later tests cover the limits: input that cannot be rewritten, buffers too small to grow in, and
 * the space reserved for a chain of entries.
 */
#include "SpsFixup.h"
#include "SpsBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;
using h264test::highProfileSps;
using h264test::readSpsUnit;
using h264test::spsUnit;

// The entry only points into bytes, so the vector must outlive it and keep its size. next stays
// null until a test links entries.
FRAME_BUFFER_ENTRY entryOf(Bytes& bytes, uint32_t type) {
    FRAME_BUFFER_ENTRY entry{};
    entry.data = reinterpret_cast<char*>(bytes.data());
    entry.length = static_cast<int32_t>(bytes.size());
    entry.bufferType = type;
    return entry;
}

// Writes the entry alone into a heap buffer of exactly capacity bytes (so that ASan sees any stray write)
// and gives back what was written.
Bytes writeAlone(Bytes bytes, uint32_t type, size_t capacity, bool* fitted = nullptr) {
    FRAME_BUFFER_ENTRY entry = entryOf(bytes, type);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    size_t offset = 0;
    const bool ok = SpsFixup::writeEntry(&entry, true, buffer.get(), capacity, &offset);
    if (fitted != nullptr) {
        *fitted = ok;
    }
    // offset counts the bytes written; it stays 0 when the entry does not fit, which gives an
    // empty result.
    return Bytes(buffer.get(), buffer.get() + offset);
}

// Leaves the full growth allowance, so a unit that comes back unchanged was not held back by lack
// of room.
Bytes rewritten(const Bytes& unit) {
    return writeAlone(unit, FRAME_BUFFER_SPS, unit.size() + SpsFixup::kRewriteGrowth);
}

TEST(SpsFixup, OneReferenceFrameAndDpbPassesThroughByteForByte) {
    SpsRecord sps = highProfileSps();
    sps.max_num_ref_frames = 1;
    sps.max_dec_frame_buffering = 1;
    const Bytes unit = spsUnit(sps);
    EXPECT_EQ(rewritten(unit), unit);
}

TEST(SpsFixup, RewritesOnlyRefsDpbAndTheRestrictionDefaults) {
    struct Case {
        const char* name;
        bool vui;
        bool restriction;
    };
    // With no VUI there is no place for a restriction either, so the fourth combination is left
    // out.
    for (const Case& c : {Case{"restriction", true, true}, Case{"VUI without restriction", true, false},
                          Case{"no VUI", false, false}}) {
        SpsRecord sps = highProfileSps();
        sps.vui_parameters_present_flag = c.vui;
        // Fields behind a cleared flag are not written and read back as 0. They are cleared here
        // as well, or the final memcmp would differ.
        if (!c.vui) {
            sps.timing_info_present_flag = 0;
            sps.num_units_in_tick = 0;
            sps.time_scale = 0;
        }
        if (!c.restriction) {
            sps.bitstream_restriction_flag = 0;
            sps.motion_vectors_over_pic_boundaries_flag = 0;
            sps.log2_max_mv_length_horizontal = 0;
            sps.log2_max_mv_length_vertical = 0;
            sps.max_dec_frame_buffering = 0;
        }
        const Bytes unit = spsUnit(sps);
        const Bytes out = rewritten(unit);
        ASSERT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(unit.begin(), unit.begin() + 4)) << c.name;
        EXPECT_LE(out.size(), unit.size() + 15) << c.name;
        int result = 0;
        const SpsRecord back = readSpsUnit(out, &result);
        ASSERT_GT(result, 0) << c.name;

        SpsRecord expected = sps;
        expected.max_num_ref_frames = 1;
        // Without a VUI only the reference count changes; the rewrite does not add a VUI.
        if (c.vui) {
            expected.max_dec_frame_buffering = 1;
            // A missing restriction is added in full, since the buffer size can only be stated
            // inside it. The denominators 2 and 1 are what H.264 infers when the fields are
            // absent.
            if (!c.restriction) {
                expected.bitstream_restriction_flag = 1;
                expected.motion_vectors_over_pic_boundaries_flag = 1;
                expected.max_bytes_per_pic_denom = 2;
                expected.max_bits_per_mb_denom = 1;
                expected.log2_max_mv_length_horizontal = 16;
                expected.log2_max_mv_length_vertical = 16;
                expected.max_num_reorder_frames = 0;
            }
        }
        // Comparing the whole record also catches a change to any field the rewrite should leave
        // alone.
        EXPECT_EQ(std::memcmp(&back, &expected, sizeof(expected)), 0) << c.name;
    }
}

// Entries the rewrite cannot take are copied unchanged, and nothing lands outside the buffer.
TEST(SpsFixup, EntriesThatCannotBeRewrittenAreCopiedUnchanged) {
    const Bytes unit = spsUnit(highProfileSps());
    Bytes noStartCode(unit.begin() + 4, unit.end());
    // Start code, header, profile, constraint flags, level and one more byte: parsing runs out in
    // the middle of the SPS.
    Bytes truncated(unit.begin(), unit.begin() + 9);
    // After 00 00 03 only a byte up to 03 is valid, so the 07 makes the unescaping fail.
    Bytes badEmulation = {0, 0, 1, 0x67, 0x64, 0x00, 0x00, 0x03, 0x07, 0x1F};
    // Header 0x68 is NAL type 8, although the entry is labelled FRAME_BUFFER_SPS.
    Bytes notAnSps = {0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80};
    for (const Bytes& bytes : {noStartCode, truncated, badEmulation, notAnSps}) {
        EXPECT_EQ(rewritten(bytes), bytes);
    }
    // No room for the growth (the restriction fields are added): the entry still fits unchanged.
    SpsRecord growing = highProfileSps();
    // With the count already 1 no bits are saved there, so adding the restriction makes the unit
    // longer. The ASSERT_GT below confirms that before the tight buffer is tried.
    growing.max_num_ref_frames = 1;
    growing.bitstream_restriction_flag = 0;
    const Bytes grows = spsUnit(growing);
    ASSERT_GT(rewritten(grows).size(), grows.size());
    EXPECT_EQ(writeAlone(grows, FRAME_BUFFER_SPS, grows.size()), grows);
    // No room at all: nothing is written.
    bool fitted = true;
    // One byte short of the original, so even the unchanged copy does not fit.
    EXPECT_TRUE(writeAlone(grows, FRAME_BUFFER_SPS, grows.size() - 1, &fitted).empty());
    EXPECT_FALSE(fitted);
}

// Every SPS of a unit may grow, wherever it sits: the reserve covers them all.
TEST(SpsFixup, ReserveCoversEverySpsOfAUnit) {
    Bytes sps1 = spsUnit(highProfileSps());
    SpsRecord noRestriction = highProfileSps();
    noRestriction.bitstream_restriction_flag = 0;
    Bytes sps2 = spsUnit(noRestriction);
    Bytes picture = {0, 0, 1, 0x41, 0x9A, 0x02};
    FRAME_BUFFER_ENTRY entries[] = {entryOf(sps1, FRAME_BUFFER_SPS), entryOf(picture, FRAME_BUFFER_PICTURE),
                                    entryOf(sps2, FRAME_BUFFER_SPS)};
    entries[0].next = &entries[1];
    entries[1].next = &entries[2];
    const size_t reserve = SpsFixup::reserveFor(entries, true);
    // Both SPS entries get a growth allowance, the picture only its own length; with the flag
    // false no allowance is added.
    EXPECT_EQ(reserve, sps1.size() + picture.size() + sps2.size() + 2 * SpsFixup::kRewriteGrowth);
    EXPECT_EQ(SpsFixup::reserveFor(entries, false), sps1.size() + picture.size() + sps2.size());
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[reserve]);
    size_t offset = 0;
    // The shared offset moves on with each entry, so the array must be written in chain order, as
    // the reserve was computed.
    for (const FRAME_BUFFER_ENTRY& entry : entries) {
        ASSERT_TRUE(SpsFixup::writeEntry(&entry, true, buffer.get(), reserve, &offset));
    }
    // The second SPS gains a restriction, which outweighs the few bits saved by the smaller
    // counts.
    EXPECT_GT(offset, sps1.size() + picture.size() + sps2.size());
    EXPECT_LE(offset, reserve);
}

} // namespace
