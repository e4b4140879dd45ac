// An SPS that reads is written and read back to the same record.
#include "H264SpsRewriter.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct StreamDeleter {
    void operator()(H264Stream* stream) const { H264SpsRewriter::destroyStream(stream); }
};
using StreamPtr = std::unique_ptr<H264Stream, StreamDeleter>;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) {
        return 0;
    }
    StreamPtr first(H264SpsRewriter::createStream());
    if (H264SpsRewriter::readNalUnit(first.get(), data, static_cast<int>(size)) < 0) {
        return 0;
    }
    // 256 offsets and 64 HRD values at up to 65 bits each fit in 16 KiB with room for emulation bytes.
    std::vector<uint8_t> written(16384);
    const int length =
        H264SpsRewriter::writeNalUnit(first.get(), written.data(), static_cast<int>(written.size()));
    if (length < 2) {
        abort();
    }
    StreamPtr second(H264SpsRewriter::createStream());
    if (H264SpsRewriter::readNalUnit(second.get(), written.data() + 1, length - 1) != length - 1) {
        abort();
    }
    if (std::memcmp(first->sps, second->sps, sizeof(SpsRecord)) != 0 ||
        std::memcmp(first->nal, second->nal, sizeof(NalHeader)) != 0) {
        abort();
    }
    return 0;
}
