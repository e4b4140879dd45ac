/*
 * Encodes test clips with the ffmpeg command line tool, has its trace_headers filter print the SPS
 * syntax elements of a stream, and checks them against a parsed record. A caller puts a stream
 * into a scratch directory, splits it into units, traces a file and hands one traced set together
 * with its record to the comparison. The tool's text is turned into name and value pairs, and two
 * maps from printed names to record members resolve the plain fields. Scaling lists are handled
 * apart: their coded deltas are replayed into values before they are compared.
 */
#include "TraceHeaders.h"

#include "H264SpsRewriter.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace h264test {

// The status keeps its default of -1 when popen fails. Otherwise it is the raw wait status from
// pclose, so an exit code of 1 shows up as 256 and only the test against zero is meaningful.
CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        result.output.append(chunk, got);
    }
    result.status = pclose(pipe);
    return result;
}

ScratchDirectory::ScratchDirectory() {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tw-h264-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // The overload that takes an error code reports file system errors there instead of throwing,
    // which inside a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is flushed and closed on return, so a command started afterwards reads the whole
// content.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Both strings are pasted into a shell command. The shell splits options into arguments, while
// x264Params sits inside single quotes and so can't contain one. The output name is fixed, and -y
// lets a second call with the same directory replace the first clip.
std::vector<uint8_t> encodeX264(const ScratchDirectory& dir, const std::string& size, int frames,
                                const std::string& options, const std::string& x264Params) {
    const std::string output = dir.file("clip.h264");
    // One thread in ffmpeg and one in x264, together with bitexact, keep the encoded bytes the
    // same from run to run.
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -bitexact -f lavfi -i "
        "testsrc2=size=" +
        size + ":rate=30 -frames:v " + std::to_string(frames) + " " + options +
        " -c:v libx264 -x264-params 'threads=1:" + x264Params + "' -f h264 '" + output + "'";
    const CommandResult result = runCommand(command);
    if (result.status != 0) {
        throw std::runtime_error("ffmpeg failed: " + command + "\n" + result.output);
    }
    return readFile(output);
}

std::vector<std::vector<TracedField>> traceSpsFields(const std::string& path) {
    // The exit status is not looked at: a stream of parameter sets alone is traced as extradata and then
    // refused for its missing pictures.
    const CommandResult result = runCommand("ffmpeg -nostdin -hide_banner -loglevel info -f h264 -i '" +
                                            path + "' -c copy -bsf:v trace_headers -f null -");
    // Matches a whole field line such as "[trace_headers @ 0x1] 8 profile_idc 01100100 = 100": bit
    // position, name, coded bits, value. Here the captures are profile_idc and 100. Headings have
    // no "= value" part and don't match.
    static const std::regex field(R"(^\[trace_headers @ [^\]]+\] \d+\s+(\S+)\s+[01]+ = (-?\d+)$)");
    std::vector<std::vector<TracedField>> sets;
    bool inSps = false;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        // The heading opens a new set, which takes the fields that follow. Lines that don't come
        // from the filter match no branch, so they can sit between fields without ending the set.
        if (line.find("] Sequence Parameter Set") != std::string::npos) {
            sets.emplace_back();
            inSps = true;
        } else if (std::regex_match(line, match, field)) {
            if (inSps) {
                sets.back().push_back({match[1], std::stoll(match[2])});
            }
        } else if (line.find("[trace_headers") == 0) {
            // A filter line that is neither an SPS heading nor a field ends the set, so the fields
            // of a following PPS, for instance, aren't added to it.
            inSps = false;
        }
    }
    return sets;
}

namespace {

using SpsField = int32_t SpsRecord::*;
using HrdField = int32_t HrdRecord::*;

// One spelling serves as both the key and the member, so this fits only where ffmpeg and the
// record agree on the name. The gaps_in_frame_num entry is written out because they differ there.
// A printed scalar without an entry is reported as unknown by compareWithTrace.
#define TW_SPS_FIELD(name)                                                                                   \
    { #name, &SpsRecord::name }
const std::map<std::string, SpsField> kSpsScalars = {
    TW_SPS_FIELD(profile_idc),
    TW_SPS_FIELD(constraint_set0_flag),
    TW_SPS_FIELD(constraint_set1_flag),
    TW_SPS_FIELD(constraint_set2_flag),
    TW_SPS_FIELD(constraint_set3_flag),
    TW_SPS_FIELD(constraint_set4_flag),
    TW_SPS_FIELD(constraint_set5_flag),
    TW_SPS_FIELD(level_idc),
    TW_SPS_FIELD(seq_parameter_set_id),
    TW_SPS_FIELD(chroma_format_idc),
    TW_SPS_FIELD(separate_colour_plane_flag),
    TW_SPS_FIELD(bit_depth_luma_minus8),
    TW_SPS_FIELD(bit_depth_chroma_minus8),
    TW_SPS_FIELD(qpprime_y_zero_transform_bypass_flag),
    TW_SPS_FIELD(seq_scaling_matrix_present_flag),
    TW_SPS_FIELD(log2_max_frame_num_minus4),
    TW_SPS_FIELD(pic_order_cnt_type),
    TW_SPS_FIELD(log2_max_pic_order_cnt_lsb_minus4),
    TW_SPS_FIELD(delta_pic_order_always_zero_flag),
    TW_SPS_FIELD(offset_for_non_ref_pic),
    TW_SPS_FIELD(offset_for_top_to_bottom_field),
    TW_SPS_FIELD(num_ref_frames_in_pic_order_cnt_cycle),
    TW_SPS_FIELD(max_num_ref_frames),
    {"gaps_in_frame_num_allowed_flag", &SpsRecord::gaps_in_frame_num_value_allowed_flag},
    TW_SPS_FIELD(pic_width_in_mbs_minus1),
    TW_SPS_FIELD(pic_height_in_map_units_minus1),
    TW_SPS_FIELD(frame_mbs_only_flag),
    TW_SPS_FIELD(mb_adaptive_frame_field_flag),
    TW_SPS_FIELD(direct_8x8_inference_flag),
    TW_SPS_FIELD(frame_cropping_flag),
    TW_SPS_FIELD(frame_crop_left_offset),
    TW_SPS_FIELD(frame_crop_right_offset),
    TW_SPS_FIELD(frame_crop_top_offset),
    TW_SPS_FIELD(frame_crop_bottom_offset),
    TW_SPS_FIELD(vui_parameters_present_flag),
    TW_SPS_FIELD(aspect_ratio_info_present_flag),
    TW_SPS_FIELD(aspect_ratio_idc),
    TW_SPS_FIELD(sar_width),
    TW_SPS_FIELD(sar_height),
    TW_SPS_FIELD(overscan_info_present_flag),
    TW_SPS_FIELD(overscan_appropriate_flag),
    TW_SPS_FIELD(video_signal_type_present_flag),
    TW_SPS_FIELD(video_format),
    TW_SPS_FIELD(video_full_range_flag),
    TW_SPS_FIELD(colour_description_present_flag),
    TW_SPS_FIELD(colour_primaries),
    TW_SPS_FIELD(transfer_characteristics),
    TW_SPS_FIELD(matrix_coefficients),
    TW_SPS_FIELD(chroma_loc_info_present_flag),
    TW_SPS_FIELD(chroma_sample_loc_type_top_field),
    TW_SPS_FIELD(chroma_sample_loc_type_bottom_field),
    TW_SPS_FIELD(timing_info_present_flag),
    TW_SPS_FIELD(num_units_in_tick),
    TW_SPS_FIELD(time_scale),
    TW_SPS_FIELD(fixed_frame_rate_flag),
    TW_SPS_FIELD(nal_hrd_parameters_present_flag),
    TW_SPS_FIELD(vcl_hrd_parameters_present_flag),
    TW_SPS_FIELD(low_delay_hrd_flag),
    TW_SPS_FIELD(pic_struct_present_flag),
    TW_SPS_FIELD(bitstream_restriction_flag),
    TW_SPS_FIELD(motion_vectors_over_pic_boundaries_flag),
    TW_SPS_FIELD(max_bytes_per_pic_denom),
    TW_SPS_FIELD(max_bits_per_mb_denom),
    TW_SPS_FIELD(log2_max_mv_length_horizontal),
    TW_SPS_FIELD(log2_max_mv_length_vertical),
    TW_SPS_FIELD(max_num_reorder_frames),
    TW_SPS_FIELD(max_dec_frame_buffering),
};
#undef TW_SPS_FIELD

#define TW_HRD_FIELD(name)                                                                                   \
    { #name, &HrdRecord::name }
// Both HRD blocks of an SPS use these names, so the map yields only the member, and
// compareWithTrace picks the block to apply it to.
const std::map<std::string, HrdField> kHrdScalars = {
    TW_HRD_FIELD(cpb_cnt_minus1),
    TW_HRD_FIELD(bit_rate_scale),
    TW_HRD_FIELD(cpb_size_scale),
    TW_HRD_FIELD(initial_cpb_removal_delay_length_minus1),
    TW_HRD_FIELD(cpb_removal_delay_length_minus1),
    TW_HRD_FIELD(dpb_output_delay_length_minus1),
    TW_HRD_FIELD(time_offset_length),
};
#undef TW_HRD_FIELD

// The trace prints unsigned 32-bit fields as positive numbers while the record holds int32_t.
// Comparing the low 32 bits makes a traced 4294967295 equal to our -1, and -7 still equals -7.
bool sameBits(int64_t traced, int32_t ours) {
    return static_cast<uint32_t>(traced) == static_cast<uint32_t>(ours);
}

} // namespace

// Makes one pass in stream order. The current HRD block and the open scaling list carry over from
// field to field, so the traced set has to be complete and in its printed order.
std::vector<std::string> compareWithTrace(const std::vector<TracedField>& traced, const NalHeader& nal,
                                          const SpsRecord& sps, int* compared) {
    std::vector<std::string> differences;
    *compared = 0;
    // The NAL block comes first in the syntax, so unindexed and indexed HRD fields go there until
    // the VCL flag has been seen.
    const HrdRecord* hrd = &sps.nal_hrd;
    int list = -1; // the scaling list whose delta_scale codes follow
    int entry = 0;
    uint32_t lastScale = 8;
    uint32_t nextScale = 8;
    const auto check = [&](const std::string& name, int64_t value, int32_t ours) {
        ++*compared;
        if (!sameBits(value, ours)) {
            differences.push_back(name + ": traced " + std::to_string(value) + ", ours " +
                                  std::to_string(ours));
        }
    };
    // Replays delta_scale codes into a list, as the standard does, until it ends or repeats.
    const auto finishList = [&]() {
        // Runs for every field that isn't a delta_scale, so it has to do nothing when no list is
        // open.
        if (list < 0) {
            return;
        }
        // Lists 0 to 5 have 16 entries and the later ones 64, so list 7 is ScalingList8x8[1].
        const int size = list < 6 ? 16 : 64;
        const int32_t* ours = list < 6 ? sps.ScalingList4x4[list] : sps.ScalingList8x8[list - 6];
        // Entries left over when the codes stop repeat the last scale. After a list coded in full,
        // entry already equals size and nothing is added.
        for (; entry < size; ++entry) {
            check("scaling list " + std::to_string(list) + "[" + std::to_string(entry) + "]", lastScale,
                  ours[entry]);
        }
        list = -1;
    };
    for (const TracedField& field : traced) {
        std::string name = field.name;
        int index = -1;
        // "offset_for_ref_frame[2]" becomes the name offset_for_ref_frame and index 2, as stoi
        // stops at the closing bracket.
        const size_t bracket = name.find('[');
        if (bracket != std::string::npos) {
            index = std::stoi(name.substr(bracket + 1));
            name = name.substr(0, bracket);
        }
        if (name == "delta_scale" && list >= 0) {
            const int size = list < 6 ? 16 : 64;
            const int32_t* ours = list < 6 ? sps.ScalingList4x4[list] : sps.ScalingList8x8[list - 6];
            // The sum is unsigned and wraps, so negative deltas work: from 8, a delta of -2 gives
            // 262 % 256 = 6, and -9 gives 255.
            nextScale = (lastScale + static_cast<uint32_t>(field.value) + 256u) % 256u;
            const uint32_t value = nextScale == 0 ? lastScale : nextScale;
            if (entry < size) {
                check("scaling list " + std::to_string(list) + "[" + std::to_string(entry) + "]", value,
                      ours[entry]);
            }
            lastScale = value;
            ++entry;
            // A next scale of 0 ends the codes. For 16, 20, 24, 28 the fifth code is -28: entry 4
            // is compared with 28 above, and finishList compares entries 5 to 15 with 28 too.
            if (nextScale == 0) {
                finishList();
            }
            continue;
        }
        // A delta_scale that arrives with no list open skips this and ends up among the unknown
        // fields below.
        if (name != "delta_scale") {
            finishList();
        }
        // These framing bits have no place in the record. They are skipped before check, so they
        // don't raise the compared count either.
        if (name == "forbidden_zero_bit" || name == "reserved_zero_2bits" || name == "rbsp_stop_one_bit" ||
            name == "rbsp_alignment_zero_bit") {
            continue;
        }
        if (name == "nal_ref_idc") {
            check(name, field.value, nal.nal_ref_idc);
        } else if (name == "nal_unit_type") {
            check(name, field.value, nal.nal_unit_type);
        } else if (name == "seq_scaling_list_present_flag") {
            check(field.name, field.value, sps.seq_scaling_list_present_flag[index]);
            // Codes follow only a list that is present. For an absent one, list stays at the -1
            // that finishList left.
            if (field.value) {
                list = index;
                entry = 0;
                lastScale = nextScale = 8;
            }
        } else if (name == "offset_for_ref_frame") {
            check(field.name, field.value, sps.offset_for_ref_frame[index]);
        } else if (name == "bit_rate_value_minus1") {
            check(field.name, field.value, hrd->bit_rate_value_minus1[index]);
        } else if (name == "cpb_size_value_minus1") {
            check(field.name, field.value, hrd->cpb_size_value_minus1[index]);
        } else if (name == "cbr_flag") {
            check(field.name, field.value, hrd->cbr_flag[index]);
        } else if (kHrdScalars.count(name) != 0) {
            check(name, field.value, (*hrd).*kHrdScalars.at(name));
        } else if (kSpsScalars.count(name) != 0) {
            check(name, field.value, sps.*kSpsScalars.at(name));
            // The flag itself is compared first, then the switch to the VCL block happens whatever
            // its value, since the NAL block's fields are over by this point.
            if (name == "vcl_hrd_parameters_present_flag") {
                hrd = &sps.vcl_hrd;
            }
        } else {
            // An unmapped name counts as a difference, so a field that the maps lack fails the
            // test instead of going unnoticed.
            differences.push_back("unknown traced field " + field.name);
        }
    }
    finishList();
    return differences;
}

std::vector<std::vector<uint8_t>> splitAnnexB(const std::vector<uint8_t>& stream) {
    // Where each start code begins (a four-byte one at its leading zero).
    std::vector<size_t> starts;
    // Written as i + 2 < size because size() - 2 would wrap around for a stream of fewer than two
    // bytes.
    for (size_t i = 0; i + 2 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            // In 00 00 00 01 67 the match is at i = 1 and the unit begins at 0. Just one leading
            // zero is taken; further zeros stay at the end of the previous unit.
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<std::vector<uint8_t>> units;
    // Each unit runs up to the next start, so joining the units gives back the stream from its
    // first start code on. Bytes ahead of that are dropped, and a stream without a start code
    // gives no units.
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.emplace_back(stream.begin() + static_cast<long>(starts[k]),
                           stream.begin() + static_cast<long>(end));
    }
    return units;
}

} // namespace h264test
