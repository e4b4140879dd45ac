/*
 * Checks the order and mask arithmetic of a list of video formats, in which earlier entries are
 * preferred. One test edits copies of a six-entry list and compares the whole order; the other
 * sends host codec bits through a list of ten formats and compares the resulting format mask.
 */
#include "SupportedVideoFormatList.h"

#include "StreamCore.h"

#include <gtest/gtest.h>

namespace {

TEST(SupportedVideoFormatListTest, OperationsKeepOrder) {
    const SupportedVideoFormatList all = {VFMT_AV1_10BIT, VFMT_HEVC_10BIT, VFMT_AV1, VFMT_HEVC_444, VFMT_HEVC,
                                          VFMT_H264};
    struct Case {
        const char* what;
        // True runs removeByMask; false runs deprioritizeByMask, which moves matching entries to
        // the end without reordering either group.
        bool remove;
        int mask;
        SupportedVideoFormatList expected;
    };
    // An inverted mask picks the formats to keep or to leave in front. "10-bit first" expects the
    // starting order, since both 10-bit entries already lead it.
    const Case cases[] = {
        {"remove 10-bit", true, VFMT_MASK_10BIT, {VFMT_AV1, VFMT_HEVC_444, VFMT_HEVC, VFMT_H264}},
        {"remove all but HEVC", true, ~VFMT_MASK_HEVC, {VFMT_HEVC_10BIT, VFMT_HEVC_444, VFMT_HEVC}},
        {"remove nothing", true, VFMT_H264_444, all},
        {"AV1 last", false, VFMT_MASK_AV1,
         {VFMT_HEVC_10BIT, VFMT_HEVC_444, VFMT_HEVC, VFMT_H264, VFMT_AV1_10BIT, VFMT_AV1}},
        {"10-bit first", false, ~VFMT_MASK_10BIT,
         {VFMT_AV1_10BIT, VFMT_HEVC_10BIT, VFMT_AV1, VFMT_HEVC_444, VFMT_HEVC, VFMT_H264}},
        {"HEVC last", false, VFMT_MASK_HEVC,
         {VFMT_AV1_10BIT, VFMT_AV1, VFMT_H264, VFMT_HEVC_10BIT, VFMT_HEVC_444, VFMT_HEVC}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so one edit can't carry into the next.
        SupportedVideoFormatList list = all;
        if (c.remove) {
            list.removeByMask(c.mask);
        } else {
            list.deprioritizeByMask(c.mask);
        }
        EXPECT_EQ(list, c.expected) << c.what;
    }
    EXPECT_EQ(all.front(), VFMT_AV1_10BIT);
    EXPECT_EQ(all.mask(), VFMT_AV1_10BIT | VFMT_HEVC_10BIT | VFMT_AV1 | VFMT_HEVC_444 | VFMT_HEVC | VFMT_H264);
}

TEST(SupportedVideoFormatListTest, CodecModeTableBothWays) {
    const int rows[][2] = {
        {0x000001, VFMT_H264},       {0x040000, VFMT_H264_444},  {0x000100, VFMT_HEVC},
        {0x000200, VFMT_HEVC_10BIT}, {0x080000, VFMT_HEVC_444},  {0x100000, VFMT_HEVC_444_10BIT},
        {0x010000, VFMT_AV1},        {0x020000, VFMT_AV1_10BIT}, {0x200000, VFMT_AV1_444},
        {0x400000, VFMT_AV1_444_10BIT},
    };
    SupportedVideoFormatList all;
    for (const auto& row : rows) {
        all.append(row[1]);
    }
    for (const auto& row : rows) {
        // Each host bit gives its format, and a list without that format masks it away.
        EXPECT_EQ(all.maskByServerCodecModes(row[0]), row[1]) << std::hex << row[0];
        // Only this row's format is taken out, so the other nine can't answer for its host bit.
        SupportedVideoFormatList without = all;
        without.removeByMask(row[1]);
        EXPECT_EQ(without.maskByServerCodecModes(row[0]), 0) << std::hex << row[0];
    }
    // 0x7F0301 is the OR of the ten host bits above: 0x301 from the low three and 0x7F0000 from
    // the other seven. Its complement holds only bits outside the table, which must add no format.
    EXPECT_EQ(all.maskByServerCodecModes(0x7F0301), all.mask());
    EXPECT_EQ(all.maskByServerCodecModes(~0x7F0301), 0);
}

} // namespace
