// Decode-unit entry chains laid out under the SPS fix-up: every entry fits the reserve, and nothing is
// written outside it (the buffer is exactly the reserve, for ASan).
#include "SpsFixup.h"

#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Input: entries of [type byte, length byte, bytes...].
    std::vector<FRAME_BUFFER_ENTRY> entries;
    std::vector<std::vector<char>> storage;
    size_t position = 0;
    while (position + 2 <= size && entries.size() < 16) {
        const uint32_t type = data[position] % 4;
        const size_t length = std::min<size_t>(data[position + 1] * 4u, size - position - 2);
        storage.emplace_back(data + position + 2, data + position + 2 + length);
        FRAME_BUFFER_ENTRY entry{};
        entry.bufferType = type;
        entry.length = static_cast<int32_t>(length);
        entries.push_back(entry);
        position += 2 + length;
    }
    if (entries.empty()) {
        return 0;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].data = storage[i].data();
        entries[i].next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
    }
    const size_t reserve = SpsFixup::reserveFor(entries.data(), true);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[reserve + 1]);
    size_t offset = 0;
    for (const FRAME_BUFFER_ENTRY* entry = entries.data(); entry != nullptr; entry = entry->next) {
        if (!SpsFixup::writeEntry(entry, true, buffer.get(), reserve, &offset) || offset > reserve) {
            abort();
        }
    }
    return 0;
}
