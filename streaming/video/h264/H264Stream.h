/*
 * A stream is a pair of pointers to a header and an SPS record, which the reader fills and the
 * writer turns back into bits. Presence flags and counts say which of the later fields carry
 * meaning, so changing a flag also means setting the fields it governs.
 */
#pragma once

// The records of one parsed H.264 sequence parameter set: the NAL header, the SPS with its VUI and both
// HRD parameter sets, as 32-bit ints in bitstream order (syntax element names of ITU-T H.264 7.3.2.1.1,
// E.1.1 and E.1.2). Arrays have their full sizes whatever the stream uses.
#include <cstdint>

struct NalHeader {
    int32_t nal_ref_idc;
    int32_t nal_unit_type;
};

struct HrdRecord {
    int32_t cpb_cnt_minus1;
    int32_t bit_rate_scale;
    int32_t cpb_size_scale;
    // Entries 0 to cpb_cnt_minus1 are in use, so a count field of 0 means one entry.
    int32_t bit_rate_value_minus1[32];
    int32_t cpb_size_value_minus1[32];
    int32_t cbr_flag[32];
    int32_t initial_cpb_removal_delay_length_minus1;
    int32_t cpb_removal_delay_length_minus1;
    int32_t dpb_output_delay_length_minus1;
    int32_t time_offset_length;
};
// 3 leading fields, 3 arrays of 32 and 4 trailing fields: 3 + 96 + 4 = 103, with no padding.
static_assert(sizeof(HrdRecord) == 103 * sizeof(int32_t));

struct SpsRecord {
    int32_t profile_idc;
    int32_t constraint_set0_flag;
    int32_t constraint_set1_flag;
    int32_t constraint_set2_flag;
    int32_t constraint_set3_flag;
    int32_t constraint_set4_flag;
    int32_t constraint_set5_flag;
    int32_t reserved_zero_2bits; // never filled; written as 0
    int32_t level_idc;
    int32_t seq_parameter_set_id;
    int32_t chroma_format_idc; // 1 when absent
    int32_t separate_colour_plane_flag;
    int32_t bit_depth_luma_minus8;
    int32_t bit_depth_chroma_minus8;
    int32_t qpprime_y_zero_transform_bypass_flag;
    int32_t seq_scaling_matrix_present_flag;
    // Flags 0 to 5 belong to the 4x4 lists, 6 to 11 to the 8x8 lists; the last four matter only
    // for 4:4:4.
    int32_t seq_scaling_list_present_flag[12];
    int32_t ScalingList4x4[6][16]; // zig-zag order
    int32_t UseDefaultScalingMatrix4x4Flag[6];
    int32_t ScalingList8x8[6][64];
    int32_t UseDefaultScalingMatrix8x8Flag[6];
    int32_t log2_max_frame_num_minus4;
    int32_t pic_order_cnt_type;
    int32_t log2_max_pic_order_cnt_lsb_minus4;
    int32_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    int32_t num_ref_frames_in_pic_order_cnt_cycle; // at most 256
    int32_t offset_for_ref_frame[256];
    int32_t max_num_ref_frames;
    int32_t gaps_in_frame_num_value_allowed_flag;
    // Stored less one and in macroblocks of 16 pixels: 119 means 120 * 16 = 1920 pixels.
    int32_t pic_width_in_mbs_minus1;
    int32_t pic_height_in_map_units_minus1;
    int32_t frame_mbs_only_flag;
    int32_t mb_adaptive_frame_field_flag;
    int32_t direct_8x8_inference_flag;
    int32_t frame_cropping_flag;
    // Cropping is counted in chroma-dependent units, not pixels. For progressive 4:2:0 a bottom
    // offset of 4 removes 8 rows, turning 1088 into 1080.
    int32_t frame_crop_left_offset;
    int32_t frame_crop_right_offset;
    int32_t frame_crop_top_offset;
    int32_t frame_crop_bottom_offset;
    int32_t vui_parameters_present_flag;
    int32_t aspect_ratio_info_present_flag;
    int32_t aspect_ratio_idc;
    int32_t sar_width;
    int32_t sar_height;
    int32_t overscan_info_present_flag;
    int32_t overscan_appropriate_flag;
    int32_t video_signal_type_present_flag;
    int32_t video_format;
    int32_t video_full_range_flag;
    int32_t colour_description_present_flag;
    int32_t colour_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t chroma_loc_info_present_flag;
    int32_t chroma_sample_loc_type_top_field;
    int32_t chroma_sample_loc_type_bottom_field;
    int32_t timing_info_present_flag;
    // Ticks count fields, so 1 unit with a time scale of 120 means 60 frames per second.
    int32_t num_units_in_tick;
    int32_t time_scale;
    int32_t fixed_frame_rate_flag;
    int32_t nal_hrd_parameters_present_flag;
    int32_t vcl_hrd_parameters_present_flag;
    int32_t low_delay_hrd_flag;
    int32_t pic_struct_present_flag;
    int32_t bitstream_restriction_flag;
    int32_t motion_vectors_over_pic_boundaries_flag;
    int32_t max_bytes_per_pic_denom;
    int32_t max_bits_per_mb_denom;
    int32_t log2_max_mv_length_horizontal;
    int32_t log2_max_mv_length_vertical;
    int32_t max_num_reorder_frames;
    int32_t max_dec_frame_buffering;
    // Meaningful only when nal_hrd_parameters_present_flag is set; vcl_hrd depends on its own flag
    // likewise.
    HrdRecord nal_hrd;
    HrdRecord vcl_hrd;
};
// Counts every field and array above, including two HRD records of 103 each, so an added or
// dropped field fails the build.
static_assert(sizeof(SpsRecord) == 1034 * sizeof(int32_t));

// Copying this structure copies only the pointers, so both copies share the same records.
struct H264Stream {
    NalHeader* nal;
    SpsRecord* sps;
};
