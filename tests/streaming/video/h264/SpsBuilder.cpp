/*
 * Builds a known SPS record and carries records to NAL units and back through H264SpsRewriter.
 * Writing and reading each use a fresh stream, so no state passes from one call to the next.
 */
#include "SpsBuilder.h"

#include <cstring>

namespace h264test {

SpsRecord highProfileSps() {
    SpsRecord sps;
    // Fields not set below stay 0; tests compare whole records with memcmp, so none may be left
    // indeterminate.
    std::memset(&sps, 0, sizeof(sps));
    sps.profile_idc = 100;
    sps.level_idc = 31;
    sps.chroma_format_idc = 1;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
    sps.max_num_ref_frames = 4;
    // Sizes count 16-pixel macroblocks minus one: (19 + 1) * 16 = 320 and (14 + 1) * 16 = 240.
    sps.pic_width_in_mbs_minus1 = 19;
    sps.pic_height_in_map_units_minus1 = 14;
    sps.frame_mbs_only_flag = 1;
    sps.direct_8x8_inference_flag = 1;
    sps.vui_parameters_present_flag = 1;
    sps.timing_info_present_flag = 1;
    // A frame lasts two ticks, so 120 / (2 * 1) gives 60 frames per second.
    sps.num_units_in_tick = 1;
    sps.time_scale = 120;
    sps.bitstream_restriction_flag = 1;
    sps.motion_vectors_over_pic_boundaries_flag = 1;
    sps.log2_max_mv_length_horizontal = 9;
    sps.log2_max_mv_length_vertical = 9;
    sps.max_num_reorder_frames = 0;
    sps.max_dec_frame_buffering = 4;
    return sps;
}

std::vector<uint8_t> spsUnit(const SpsRecord& sps, int nalRefIdc) {
    StreamPtr stream = makeStream();
    stream->nal->nal_ref_idc = nalRefIdc;
    stream->nal->nal_unit_type = 7;
    *stream->sps = sps;
    std::vector<uint8_t> nal(4096);
    const int written = H264SpsRewriter::writeNalUnit(stream.get(), nal.data(), static_cast<int>(nal.size()));
    if (written < 1) {
        return {};
    }
    std::vector<uint8_t> unit = {0, 0, 0, 1};
    // nal[0] is the writer's leading zero; it is skipped because the start code is already
    // complete.
    unit.insert(unit.end(), nal.begin() + 1, nal.begin() + written);
    return unit;
}

SpsRecord readSpsUnit(const std::vector<uint8_t>& unit, int* result) {
    int nalStart = 0;
    int nalEnd = 0;
    findNalUnit(unit.data(), static_cast<int>(unit.size()), &nalStart, &nalEnd);
    StreamPtr stream = makeStream();
    *result = H264SpsRewriter::readNalUnit(stream.get(), unit.data() + nalStart, nalEnd - nalStart);
    // The record is copied out before the stream is destroyed, and also after a failed read, so
    // check *result before relying on it.
    return *stream->sps;
}

} // namespace h264test
