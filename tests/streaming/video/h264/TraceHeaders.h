#pragma once

// The ffmpeg tool as the oracle of H.264 parameter sets: clips encoded by libx264, and the SPS fields
// that the trace_headers bitstream filter prints, compared with our records.
#include "H264Stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace h264test {

struct CommandResult {
    int status = -1;
    std::string output; // standard output and error
};

// Runs a shell command.
CommandResult runCommand(const std::string& command);

// A scratch directory removed with its files when the object goes.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    std::string file(const std::string& name) const { return path + "/" + name; }

  private:
    std::string path;
};

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// frames of the test pattern encoded by libx264 as an Annex B stream, deterministically. options are
// extra ffmpeg output options (e.g. "-pix_fmt yuv444p"), x264Params the -x264-params text.
std::vector<uint8_t> encodeX264(const ScratchDirectory& dir, const std::string& size, int frames,
                                const std::string& options, const std::string& x264Params);

// One traced syntax element: "name" or "name[index]" with its value.
struct TracedField {
    std::string name;
    int64_t value;
};

// The fields of every SPS that trace_headers prints for the Annex B stream at path, in order.
std::vector<std::vector<TracedField>> traceSpsFields(const std::string& path);

// Compares the traced fields with the records field by field; returns the differences (empty: equal)
// and counts the fields compared.
std::vector<std::string> compareWithTrace(const std::vector<TracedField>& traced, const NalHeader& nal,
                                          const SpsRecord& sps, int* compared);

// The NAL units of an Annex B stream, each with its own start code.
std::vector<std::vector<uint8_t>> splitAnnexB(const std::vector<uint8_t>& stream);

} // namespace h264test
