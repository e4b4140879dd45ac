// NAL payloads to RBSP and back: the conversions stay inside their buffers, and an RBSP's NAL form
// reads back to it.
#include "H264SpsRewriter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) {
        return 0;
    }
    const int room = data[0] % 2 == 0 ? static_cast<int>(size) : static_cast<int>(size / 2);
    std::vector<uint8_t> input(data + 1, data + size);
    std::vector<uint8_t> rbsp(static_cast<size_t>(room));
    int nalSize = static_cast<int>(input.size());
    int rbspSize = room;
    H264SpsRewriter::nalToRbsp(input.data(), &nalSize, rbsp.data(), &rbspSize);

    // The input as an RBSP: with a final non-zero byte, as trailing bits give, it survives the round trip.
    input.push_back(0x80);
    std::vector<uint8_t> nal(input.size() * 3 / 2 + 2);
    int written = static_cast<int>(nal.size());
    if (H264SpsRewriter::rbspToNal(input.data(), static_cast<int>(input.size()), nal.data(), &written) < 0) {
        abort();
    }
    std::vector<uint8_t> back(input.size());
    int unitSize = written - 1;
    int backSize = static_cast<int>(back.size());
    if (H264SpsRewriter::nalToRbsp(nal.data() + 1, &unitSize, back.data(), &backSize) !=
            static_cast<int>(input.size()) ||
        back != input) {
        abort();
    }
    return 0;
}
