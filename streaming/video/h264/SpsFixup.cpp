#include "SpsFixup.h"

#include "H264SpsRewriter.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace SpsFixup {
namespace {

struct StreamDeleter {
    void operator()(H264Stream* stream) const { H264SpsRewriter::destroyStream(stream); }
};

} // namespace

size_t reserveFor(const FRAME_BUFFER_ENTRY* bufferList, bool useSpsFixup) {
    size_t bytes = 0;
    for (const FRAME_BUFFER_ENTRY* entry = bufferList; entry != nullptr; entry = entry->next) {
        bytes += static_cast<size_t>(std::max<int32_t>(entry->length, 0));
        if (useSpsFixup && entry->bufferType == FRAME_BUFFER_SPS) {
            bytes += kRewriteGrowth;
        }
    }
    return bytes;
}

size_t rewriteSps(const uint8_t* entry, int length, uint8_t* out, size_t room) {
    int nalStart = 0;
    int nalEnd = 0;
    findNalUnit(entry, length, &nalStart, &nalEnd);
    // The rewritten unit's leading 00 lands on the start code's last byte, so a start code is needed.
    if (nalStart < 3 || static_cast<size_t>(nalStart) > room) {
        return 0;
    }
    std::unique_ptr<H264Stream, StreamDeleter> stream(H264SpsRewriter::createStream());
    if (H264SpsRewriter::readNalUnit(stream.get(), entry + nalStart, nalEnd - nalStart) < 0) {
        return 0;
    }
    SpsRecord& sps = *stream->sps;
    if (sps.max_num_ref_frames == 1 && sps.max_dec_frame_buffering == 1) {
        return 0;
    }
    sps.max_num_ref_frames = 1;
    sps.max_dec_frame_buffering = 1;
    if (!sps.bitstream_restriction_flag) {
        sps.bitstream_restriction_flag = 1;
        sps.motion_vectors_over_pic_boundaries_flag = 1;
        sps.max_bytes_per_pic_denom = 2;
        sps.max_bits_per_mb_denom = 1;
        sps.log2_max_mv_length_horizontal = 16;
        sps.log2_max_mv_length_vertical = 16;
        sps.max_num_reorder_frames = 0;
    }
    const size_t capacity = std::min(static_cast<size_t>(length - nalStart) + kRewriteGrowth,
                                     room - (static_cast<size_t>(nalStart) - 1));
    const int written =
        H264SpsRewriter::writeNalUnit(stream.get(), out + nalStart - 1, static_cast<int>(capacity));
    if (written < 1) {
        return 0;
    }
    std::memcpy(out, entry, static_cast<size_t>(nalStart));
    return static_cast<size_t>(nalStart) + static_cast<size_t>(written) - 1;
}

bool writeEntry(const FRAME_BUFFER_ENTRY* entry, bool useSpsFixup, uint8_t* buffer, size_t capacity,
                size_t* offset) {
    if (entry->length < 0 || *offset > capacity) {
        return false;
    }
    const uint8_t* data = reinterpret_cast<const uint8_t*>(entry->data);
    const size_t room = capacity - *offset;
    if (useSpsFixup && entry->bufferType == FRAME_BUFFER_SPS) {
        const size_t rewritten = rewriteSps(data, entry->length, buffer + *offset, room);
        if (rewritten > 0) {
            *offset += rewritten;
            return true;
        }
    }
    const size_t length = static_cast<size_t>(entry->length);
    if (length > room) {
        return false;
    }
    if (length > 0) {
        std::memcpy(buffer + *offset, data, length);
    }
    *offset += length;
    return true;
}

} // namespace SpsFixup
