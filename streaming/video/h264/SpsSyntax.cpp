// The SPS, VUI, HRD and scaling-list syntax, read into and written from the stream's records.
#include "Bitstream.h"
#include "H264SpsRewriter.h"

#include <cstring>
#include <memory>

namespace H264SpsRewriter {
namespace {

constexpr int32_t kMaxRefFramesInPocCycle = 256;
constexpr int32_t kMaxCpbCntMinus1 = 31;
constexpr int32_t kExtendedSar = 255;

bool hasChromaFields(int32_t profileIdc) {
    switch (profileIdc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
        return true;
    default:
        return false;
    }
}

int scalingListCount(const SpsRecord& sps) {
    return sps.chroma_format_idc == 3 ? 12 : 8;
}

// Reads store ue(v) codes as the signed ints of the record; writes give the same bits back.
int32_t readUeInt(Bitstream& b) {
    return static_cast<int32_t>(b.readUe());
}
int32_t readFlag(Bitstream& b) {
    return static_cast<int32_t>(b.readBits(1));
}
void writeUeInt(Bitstream& b, int32_t value) {
    b.writeUe(static_cast<uint32_t>(value));
}

// nextScale is taken modulo 256 in unsigned arithmetic: valid deltas (-128..127) give the standard's
// value, and hostile ones stay in 0..255 instead of overflowing.
void readScalingList(Bitstream& b, int32_t* list, int size, int32_t* useDefault) {
    uint32_t lastScale = 8;
    uint32_t nextScale = 8;
    for (int j = 0; j < size; ++j) {
        if (nextScale != 0) {
            const uint32_t delta = static_cast<uint32_t>(b.readSe());
            nextScale = (lastScale + delta + 256u) % 256u;
            *useDefault = (j == 0 && nextScale == 0) ? 1 : 0;
        }
        list[j] = static_cast<int32_t>(nextScale == 0 ? lastScale : nextScale);
        lastScale = static_cast<uint32_t>(list[j]);
    }
}

void writeScalingList(Bitstream& b, const int32_t* list, int size, int32_t useDefault) {
    int64_t lastScale = 8;
    int64_t nextScale = 8;
    for (int j = 0; j < size; ++j) {
        if (nextScale != 0) {
            nextScale = useDefault ? 0 : list[j];
            if (!useDefault && j > 0 && list[j] == lastScale) {
                bool restRepeats = true;
                for (int k = j + 1; k < size && restRepeats; ++k) {
                    restRepeats = list[k] == list[j];
                }
                if (restRepeats) {
                    nextScale = 0; // the list ends early; a reader repeats lastScale
                }
            }
            // Into -128..127 whatever the entries hold.
            const int64_t delta = ((nextScale - lastScale) % 256 + 256 + 128) % 256 - 128;
            b.writeSe(static_cast<int32_t>(delta));
        }
        lastScale = list[j];
    }
}

void readHrd(Bitstream& b, HrdRecord& hrd) {
    hrd.cpb_cnt_minus1 = readUeInt(b);
    if (hrd.cpb_cnt_minus1 > kMaxCpbCntMinus1) {
        hrd.cpb_cnt_minus1 = kMaxCpbCntMinus1;
    }
    hrd.bit_rate_scale = static_cast<int32_t>(b.readBits(4));
    hrd.cpb_size_scale = static_cast<int32_t>(b.readBits(4));
    for (int i = 0; i <= hrd.cpb_cnt_minus1; ++i) {
        hrd.bit_rate_value_minus1[i] = readUeInt(b);
        hrd.cpb_size_value_minus1[i] = readUeInt(b);
        hrd.cbr_flag[i] = readFlag(b);
    }
    hrd.initial_cpb_removal_delay_length_minus1 = static_cast<int32_t>(b.readBits(5));
    hrd.cpb_removal_delay_length_minus1 = static_cast<int32_t>(b.readBits(5));
    hrd.dpb_output_delay_length_minus1 = static_cast<int32_t>(b.readBits(5));
    hrd.time_offset_length = static_cast<int32_t>(b.readBits(5));
}

void writeHrd(Bitstream& b, HrdRecord& hrd) {
    if (hrd.cpb_cnt_minus1 > kMaxCpbCntMinus1) {
        hrd.cpb_cnt_minus1 = kMaxCpbCntMinus1;
    }
    writeUeInt(b, hrd.cpb_cnt_minus1);
    b.writeBits(4, static_cast<uint32_t>(hrd.bit_rate_scale));
    b.writeBits(4, static_cast<uint32_t>(hrd.cpb_size_scale));
    for (int i = 0; i <= hrd.cpb_cnt_minus1; ++i) {
        writeUeInt(b, hrd.bit_rate_value_minus1[i]);
        writeUeInt(b, hrd.cpb_size_value_minus1[i]);
        b.writeBits(1, static_cast<uint32_t>(hrd.cbr_flag[i]));
    }
    b.writeBits(5, static_cast<uint32_t>(hrd.initial_cpb_removal_delay_length_minus1));
    b.writeBits(5, static_cast<uint32_t>(hrd.cpb_removal_delay_length_minus1));
    b.writeBits(5, static_cast<uint32_t>(hrd.dpb_output_delay_length_minus1));
    b.writeBits(5, static_cast<uint32_t>(hrd.time_offset_length));
}

void readVui(Bitstream& b, SpsRecord& sps) {
    sps.aspect_ratio_info_present_flag = readFlag(b);
    if (sps.aspect_ratio_info_present_flag) {
        sps.aspect_ratio_idc = static_cast<int32_t>(b.readByte());
        if (sps.aspect_ratio_idc == kExtendedSar) {
            sps.sar_width = static_cast<int32_t>(b.readBits(16));
            sps.sar_height = static_cast<int32_t>(b.readBits(16));
        }
    }
    sps.overscan_info_present_flag = readFlag(b);
    if (sps.overscan_info_present_flag) {
        sps.overscan_appropriate_flag = readFlag(b);
    }
    sps.video_signal_type_present_flag = readFlag(b);
    if (sps.video_signal_type_present_flag) {
        sps.video_format = static_cast<int32_t>(b.readBits(3));
        sps.video_full_range_flag = readFlag(b);
        sps.colour_description_present_flag = readFlag(b);
        if (sps.colour_description_present_flag) {
            sps.colour_primaries = static_cast<int32_t>(b.readByte());
            sps.transfer_characteristics = static_cast<int32_t>(b.readByte());
            sps.matrix_coefficients = static_cast<int32_t>(b.readByte());
        }
    }
    sps.chroma_loc_info_present_flag = readFlag(b);
    if (sps.chroma_loc_info_present_flag) {
        sps.chroma_sample_loc_type_top_field = readUeInt(b);
        sps.chroma_sample_loc_type_bottom_field = readUeInt(b);
    }
    sps.timing_info_present_flag = readFlag(b);
    if (sps.timing_info_present_flag) {
        sps.num_units_in_tick = static_cast<int32_t>(b.readBits(32));
        sps.time_scale = static_cast<int32_t>(b.readBits(32));
        sps.fixed_frame_rate_flag = readFlag(b);
    }
    sps.nal_hrd_parameters_present_flag = readFlag(b);
    if (sps.nal_hrd_parameters_present_flag) {
        readHrd(b, sps.nal_hrd);
    }
    sps.vcl_hrd_parameters_present_flag = readFlag(b);
    if (sps.vcl_hrd_parameters_present_flag) {
        readHrd(b, sps.vcl_hrd);
    }
    if (sps.nal_hrd_parameters_present_flag || sps.vcl_hrd_parameters_present_flag) {
        sps.low_delay_hrd_flag = readFlag(b);
    }
    sps.pic_struct_present_flag = readFlag(b);
    sps.bitstream_restriction_flag = readFlag(b);
    if (sps.bitstream_restriction_flag) {
        sps.motion_vectors_over_pic_boundaries_flag = readFlag(b);
        sps.max_bytes_per_pic_denom = readUeInt(b);
        sps.max_bits_per_mb_denom = readUeInt(b);
        sps.log2_max_mv_length_horizontal = readUeInt(b);
        sps.log2_max_mv_length_vertical = readUeInt(b);
        sps.max_num_reorder_frames = readUeInt(b);
        sps.max_dec_frame_buffering = readUeInt(b);
    }
}

void writeVui(Bitstream& b, SpsRecord& sps) {
    const auto bits = [&b](int n, int32_t value) { b.writeBits(n, static_cast<uint32_t>(value)); };
    bits(1, sps.aspect_ratio_info_present_flag);
    if (sps.aspect_ratio_info_present_flag) {
        bits(8, sps.aspect_ratio_idc);
        if (sps.aspect_ratio_idc == kExtendedSar) {
            bits(16, sps.sar_width);
            bits(16, sps.sar_height);
        }
    }
    bits(1, sps.overscan_info_present_flag);
    if (sps.overscan_info_present_flag) {
        bits(1, sps.overscan_appropriate_flag);
    }
    bits(1, sps.video_signal_type_present_flag);
    if (sps.video_signal_type_present_flag) {
        bits(3, sps.video_format);
        bits(1, sps.video_full_range_flag);
        bits(1, sps.colour_description_present_flag);
        if (sps.colour_description_present_flag) {
            bits(8, sps.colour_primaries);
            bits(8, sps.transfer_characteristics);
            bits(8, sps.matrix_coefficients);
        }
    }
    bits(1, sps.chroma_loc_info_present_flag);
    if (sps.chroma_loc_info_present_flag) {
        writeUeInt(b, sps.chroma_sample_loc_type_top_field);
        writeUeInt(b, sps.chroma_sample_loc_type_bottom_field);
    }
    bits(1, sps.timing_info_present_flag);
    if (sps.timing_info_present_flag) {
        bits(32, sps.num_units_in_tick);
        bits(32, sps.time_scale);
        bits(1, sps.fixed_frame_rate_flag);
    }
    bits(1, sps.nal_hrd_parameters_present_flag);
    if (sps.nal_hrd_parameters_present_flag) {
        writeHrd(b, sps.nal_hrd);
    }
    bits(1, sps.vcl_hrd_parameters_present_flag);
    if (sps.vcl_hrd_parameters_present_flag) {
        writeHrd(b, sps.vcl_hrd);
    }
    if (sps.nal_hrd_parameters_present_flag || sps.vcl_hrd_parameters_present_flag) {
        bits(1, sps.low_delay_hrd_flag);
    }
    bits(1, sps.pic_struct_present_flag);
    bits(1, sps.bitstream_restriction_flag);
    if (sps.bitstream_restriction_flag) {
        bits(1, sps.motion_vectors_over_pic_boundaries_flag);
        writeUeInt(b, sps.max_bytes_per_pic_denom);
        writeUeInt(b, sps.max_bits_per_mb_denom);
        writeUeInt(b, sps.log2_max_mv_length_horizontal);
        writeUeInt(b, sps.log2_max_mv_length_vertical);
        writeUeInt(b, sps.max_num_reorder_frames);
        writeUeInt(b, sps.max_dec_frame_buffering);
    }
}

void readSps(Bitstream& b, SpsRecord& sps) {
    std::memset(&sps, 0, sizeof(sps));
    sps.chroma_format_idc = 1;
    sps.profile_idc = static_cast<int32_t>(b.readByte());
    int32_t* constraints[] = {&sps.constraint_set0_flag, &sps.constraint_set1_flag,
                              &sps.constraint_set2_flag, &sps.constraint_set3_flag,
                              &sps.constraint_set4_flag, &sps.constraint_set5_flag};
    for (int32_t* flag : constraints) {
        *flag = readFlag(b);
    }
    b.readBits(2); // reserved_zero_2bits
    sps.level_idc = static_cast<int32_t>(b.readByte());
    sps.seq_parameter_set_id = readUeInt(b);
    if (hasChromaFields(sps.profile_idc)) {
        sps.chroma_format_idc = readUeInt(b);
        if (sps.chroma_format_idc == 3) {
            sps.separate_colour_plane_flag = readFlag(b);
        }
        sps.bit_depth_luma_minus8 = readUeInt(b);
        sps.bit_depth_chroma_minus8 = readUeInt(b);
        sps.qpprime_y_zero_transform_bypass_flag = readFlag(b);
        sps.seq_scaling_matrix_present_flag = readFlag(b);
        if (sps.seq_scaling_matrix_present_flag) {
            for (int i = 0; i < scalingListCount(sps); ++i) {
                sps.seq_scaling_list_present_flag[i] = readFlag(b);
                if (!sps.seq_scaling_list_present_flag[i]) {
                    continue;
                }
                if (i < 6) {
                    readScalingList(b, sps.ScalingList4x4[i], 16, &sps.UseDefaultScalingMatrix4x4Flag[i]);
                } else {
                    readScalingList(b, sps.ScalingList8x8[i - 6], 64,
                                    &sps.UseDefaultScalingMatrix8x8Flag[i - 6]);
                }
            }
        }
    }
    sps.log2_max_frame_num_minus4 = readUeInt(b);
    sps.pic_order_cnt_type = readUeInt(b);
    if (sps.pic_order_cnt_type == 0) {
        sps.log2_max_pic_order_cnt_lsb_minus4 = readUeInt(b);
    } else if (sps.pic_order_cnt_type == 1) {
        sps.delta_pic_order_always_zero_flag = readFlag(b);
        sps.offset_for_non_ref_pic = b.readSe();
        sps.offset_for_top_to_bottom_field = b.readSe();
        sps.num_ref_frames_in_pic_order_cnt_cycle = readUeInt(b);
        if (sps.num_ref_frames_in_pic_order_cnt_cycle > kMaxRefFramesInPocCycle) {
            sps.num_ref_frames_in_pic_order_cnt_cycle = kMaxRefFramesInPocCycle;
        }
        for (int i = 0; i < sps.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
            sps.offset_for_ref_frame[i] = b.readSe();
        }
    }
    sps.max_num_ref_frames = readUeInt(b);
    sps.gaps_in_frame_num_value_allowed_flag = readFlag(b);
    sps.pic_width_in_mbs_minus1 = readUeInt(b);
    sps.pic_height_in_map_units_minus1 = readUeInt(b);
    sps.frame_mbs_only_flag = readFlag(b);
    if (!sps.frame_mbs_only_flag) {
        sps.mb_adaptive_frame_field_flag = readFlag(b);
    }
    sps.direct_8x8_inference_flag = readFlag(b);
    sps.frame_cropping_flag = readFlag(b);
    if (sps.frame_cropping_flag) {
        sps.frame_crop_left_offset = readUeInt(b);
        sps.frame_crop_right_offset = readUeInt(b);
        sps.frame_crop_top_offset = readUeInt(b);
        sps.frame_crop_bottom_offset = readUeInt(b);
    }
    sps.vui_parameters_present_flag = readFlag(b);
    if (sps.vui_parameters_present_flag) {
        readVui(b, sps);
    }
}

void writeSps(Bitstream& b, SpsRecord& sps) {
    const auto bits = [&b](int n, int32_t value) { b.writeBits(n, static_cast<uint32_t>(value)); };
    bits(8, sps.profile_idc);
    bits(1, sps.constraint_set0_flag);
    bits(1, sps.constraint_set1_flag);
    bits(1, sps.constraint_set2_flag);
    bits(1, sps.constraint_set3_flag);
    bits(1, sps.constraint_set4_flag);
    bits(1, sps.constraint_set5_flag);
    bits(2, 0); // reserved_zero_2bits
    bits(8, sps.level_idc);
    writeUeInt(b, sps.seq_parameter_set_id);
    if (hasChromaFields(sps.profile_idc)) {
        writeUeInt(b, sps.chroma_format_idc);
        if (sps.chroma_format_idc == 3) {
            bits(1, sps.separate_colour_plane_flag);
        }
        writeUeInt(b, sps.bit_depth_luma_minus8);
        writeUeInt(b, sps.bit_depth_chroma_minus8);
        bits(1, sps.qpprime_y_zero_transform_bypass_flag);
        bits(1, sps.seq_scaling_matrix_present_flag);
        if (sps.seq_scaling_matrix_present_flag) {
            for (int i = 0; i < scalingListCount(sps); ++i) {
                bits(1, sps.seq_scaling_list_present_flag[i]);
                if (!sps.seq_scaling_list_present_flag[i]) {
                    continue;
                }
                if (i < 6) {
                    writeScalingList(b, sps.ScalingList4x4[i], 16, sps.UseDefaultScalingMatrix4x4Flag[i]);
                } else {
                    writeScalingList(b, sps.ScalingList8x8[i - 6], 64,
                                     sps.UseDefaultScalingMatrix8x8Flag[i - 6]);
                }
            }
        }
    }
    writeUeInt(b, sps.log2_max_frame_num_minus4);
    writeUeInt(b, sps.pic_order_cnt_type);
    if (sps.pic_order_cnt_type == 0) {
        writeUeInt(b, sps.log2_max_pic_order_cnt_lsb_minus4);
    } else if (sps.pic_order_cnt_type == 1) {
        bits(1, sps.delta_pic_order_always_zero_flag);
        b.writeSe(sps.offset_for_non_ref_pic);
        b.writeSe(sps.offset_for_top_to_bottom_field);
        if (sps.num_ref_frames_in_pic_order_cnt_cycle > kMaxRefFramesInPocCycle) {
            sps.num_ref_frames_in_pic_order_cnt_cycle = kMaxRefFramesInPocCycle;
        }
        writeUeInt(b, sps.num_ref_frames_in_pic_order_cnt_cycle);
        for (int i = 0; i < sps.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
            b.writeSe(sps.offset_for_ref_frame[i]);
        }
    }
    writeUeInt(b, sps.max_num_ref_frames);
    bits(1, sps.gaps_in_frame_num_value_allowed_flag);
    writeUeInt(b, sps.pic_width_in_mbs_minus1);
    writeUeInt(b, sps.pic_height_in_map_units_minus1);
    bits(1, sps.frame_mbs_only_flag);
    if (!sps.frame_mbs_only_flag) {
        bits(1, sps.mb_adaptive_frame_field_flag);
    }
    bits(1, sps.direct_8x8_inference_flag);
    bits(1, sps.frame_cropping_flag);
    if (sps.frame_cropping_flag) {
        writeUeInt(b, sps.frame_crop_left_offset);
        writeUeInt(b, sps.frame_crop_right_offset);
        writeUeInt(b, sps.frame_crop_top_offset);
        writeUeInt(b, sps.frame_crop_bottom_offset);
    }
    bits(1, sps.vui_parameters_present_flag);
    if (sps.vui_parameters_present_flag) {
        writeVui(b, sps);
    }
}

} // namespace

H264Stream* createStream() {
    auto* stream = new H264Stream;
    stream->nal = new NalHeader{};
    stream->sps = new SpsRecord{};
    return stream;
}

void destroyStream(H264Stream* stream) {
    if (stream == nullptr) {
        return;
    }
    delete stream->nal;
    delete stream->sps;
    delete stream;
}

int readNalUnit(H264Stream* stream, const uint8_t* bytes, int size) {
    if (size <= 0) {
        return -1;
    }
    std::unique_ptr<uint8_t[]> rbsp(new uint8_t[size]());
    int nalSize = size;
    int rbspSize = size;
    if (nalToRbsp(bytes, &nalSize, rbsp.get(), &rbspSize) < 0) {
        return -1;
    }
    Bitstream b(static_cast<const uint8_t*>(rbsp.get()), static_cast<size_t>(rbspSize));
    b.readBits(1); // forbidden_zero_bit
    stream->nal->nal_ref_idc = static_cast<int32_t>(b.readBits(2));
    stream->nal->nal_unit_type = static_cast<int32_t>(b.readBits(5));
    if (stream->nal->nal_unit_type != 7) {
        return -1;
    }
    readSps(b, *stream->sps);
    b.readBits(1); // rbsp_stop_one_bit
    while (!b.byteAligned()) {
        b.readBits(1); // rbsp_alignment_zero_bit
    }
    return b.overrun() ? -1 : nalSize;
}

int writeNalUnit(H264Stream* stream, uint8_t* bytes, int capacity) {
    if (capacity <= 0 || stream->nal->nal_unit_type != 7) {
        return -1;
    }
    std::unique_ptr<uint8_t[]> rbsp(new uint8_t[capacity]());
    Bitstream b(rbsp.get(), static_cast<size_t>(capacity));
    b.writeBits(1, 0); // forbidden_zero_bit
    b.writeBits(2, static_cast<uint32_t>(stream->nal->nal_ref_idc));
    b.writeBits(5, static_cast<uint32_t>(stream->nal->nal_unit_type));
    writeSps(b, *stream->sps);
    b.writeBits(1, 1); // rbsp_stop_one_bit
    while (!b.byteAligned()) {
        b.writeBits(1, 0);
    }
    if (b.overrun()) {
        return -1;
    }
    int nalSize = capacity;
    return rbspToNal(rbsp.get(), static_cast<int>(b.bytesUsed()), bytes, &nalSize);
}

} // namespace H264SpsRewriter
