/*
 * Finds Annex-B start codes in a byte range and reads the NAL unit type from the first header byte
 * after each. A walk begins with findStartCode, then nextUnit steps to the following start code
 * until it returns length. The number from nalUnitType goes to the predicates, which compare it
 * with the constants of the given format. annexBBufferType checks only the very beginning of the
 * data, with its own start-code test.
 */
#include "AnnexBScanner.h"

#include "StreamCore.h"

#include <cstring>

namespace {

constexpr uint8_t H264_NAL_IDR = 5;
constexpr uint8_t H264_NAL_SEI = 6;
constexpr uint8_t H264_NAL_SPS = 7;
constexpr uint8_t H264_NAL_PPS = 8;
constexpr uint8_t H264_NAL_AUD = 9;
constexpr uint8_t HEVC_NAL_IRAP_FIRST = 16;
constexpr uint8_t HEVC_NAL_IRAP_LAST = 21;
constexpr uint8_t HEVC_NAL_VPS = 32;
constexpr uint8_t HEVC_NAL_SPS = 33;
constexpr uint8_t HEVC_NAL_PPS = 34;
constexpr uint8_t HEVC_NAL_AUD = 35;
constexpr uint8_t HEVC_NAL_SEI_PREFIX = 39;

} // namespace

uint32_t findStartCode(const char* data, uint32_t length, uint32_t from) {
    uint32_t i = from;
    while (i + 3 <= length) {
        const void* zero = memchr(data + i, 0, length - i);
        if (zero == nullptr) {
            return length;
        }
        i = static_cast<uint32_t>(static_cast<const char*>(zero) - data);
        // The zero found may be one of the last two bytes, where the test below would read past
        // the end.
        if (i + 3 > length) {
            return length;
        }
        if (data[i + 1] == 0 && data[i + 2] == 1) {
            // The match is on the last three bytes of a code. For 00 00 00 01 at 10, i is 11 here
            // and 10 is returned; with from at 11, the result stays 11.
            return (i > from && data[i - 1] == 0) ? i - 1 : i;
        }
        i++;
    }
    return length;
}

uint32_t startCodeLength(const char* data, uint32_t offset) {
    return data[offset + 2] == 0 ? 4 : 3;
}

int nalUnitType(NalFormat format, const char* data, uint32_t length, uint32_t offset) {
    uint32_t headerOffset = offset + startCodeLength(data, offset);
    if (headerOffset >= length) {
        return -1;
    }
    auto header = static_cast<uint8_t>(data[headerOffset]);
    // H.264 keeps the type in the low five bits (0x67 gives 7, an SPS), HEVC in the six above the
    // lowest (0x40 gives 32, a VPS).
    return format == NalFormat::H264 ? (header & 0x1F) : ((header >> 1) & 0x3F);
}

uint32_t nextUnit(const char* data, uint32_t length, uint32_t offset) {
    // Searching from behind the current start code keeps it from being found again.
    return findStartCode(data, length, offset + startCodeLength(data, offset));
}

bool isAccessUnitDelimiter(NalFormat format, int type) {
    return type == (format == NalFormat::H264 ? H264_NAL_AUD : HEVC_NAL_AUD);
}

bool isSei(NalFormat format, int type) {
    return type == (format == NalFormat::H264 ? H264_NAL_SEI : HEVC_NAL_SEI_PREFIX);
}

bool isRandomAccessPicture(NalFormat format, int type) {
    if (format == NalFormat::H264) {
        return type == H264_NAL_IDR;
    }
    return type >= HEVC_NAL_IRAP_FIRST && type <= HEVC_NAL_IRAP_LAST;
}

bool isFirstParameterSet(NalFormat format, int type) {
    return type == (format == NalFormat::H264 ? H264_NAL_SPS : HEVC_NAL_VPS);
}

bool isPictureParameterSet(NalFormat format, int type) {
    return type == (format == NalFormat::H264 ? H264_NAL_PPS : HEVC_NAL_PPS);
}

uint32_t annexBBufferType(NalFormat format, const char* data, uint32_t length) {
    // Four bytes are the least that hold a 3-byte start code and the header byte read below.
    if (length < 4 || data[0] != 0 || data[1] != 0) {
        return FRAME_BUFFER_PICTURE;
    }
    uint32_t offset;
    if (data[2] == 1) {
        offset = 3;
    } else if (data[2] == 0 && data[3] == 1 && length > 4) {
        offset = 4;
    } else {
        return FRAME_BUFFER_PICTURE;
    }
    auto header = static_cast<uint8_t>(data[offset]);
    if (format == NalFormat::H264) {
        switch (header & 0x1F) {
        case H264_NAL_SPS:
            return FRAME_BUFFER_SPS;
        case H264_NAL_PPS:
            return FRAME_BUFFER_PPS;
        default:
            return FRAME_BUFFER_PICTURE;
        }
    }
    switch ((header >> 1) & 0x3F) {
    case HEVC_NAL_VPS:
        return FRAME_BUFFER_VPS;
    case HEVC_NAL_SPS:
        return FRAME_BUFFER_SPS;
    case HEVC_NAL_PPS:
        return FRAME_BUFFER_PPS;
    default:
        return FRAME_BUFFER_PICTURE;
    }
}
