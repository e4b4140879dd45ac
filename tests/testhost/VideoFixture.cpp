/*
 * Cuts a raw video file into frames and prepares them for sending. H.264 and HEVC are split at
 * Annex B start codes and grouped by access unit delimiter; AV1 is walked OBU by OBU and grouped
 * by temporal delimiter. Either way a frame keeps its original bytes, start codes or OBU headers
 * included, and is marked when it holds a key picture or sequence header. The loaded frames can
 * then go to hostFrames, which gives them numbers and timestamps.
 */
#include "VideoFixture.h"

#include <fstream>
#include <iterator>

namespace twtesthost {

namespace {

// Start-code positions (the first byte of 00 00 01, or the leading zero of 00 00 00 01).
std::vector<size_t> startCodes(const std::vector<uint8_t>& data) {
    std::vector<size_t> out;
    for (size_t i = 0; i + 3 <= data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // With 00 00 00 01 at offset 10 the match comes at i = 11, and the zero before it
            // moves the position back to 10. Further zeros stay with the preceding unit.
            out.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    return out;
}

int typeAt(const std::vector<uint8_t>& data, size_t start, FixtureCodec codec) {
    // A zero in the third byte means the four-byte start code. The type then comes from the first
    // header byte: 0x65 gives 5 in H.264, 0x26 gives 19 in HEVC. A start code that ends the data
    // has no header and gives -1.
    size_t header = start + (data[start + 2] == 0 ? 4 : 3);
    if (header >= data.size()) {
        return -1;
    }
    return codec == FixtureCodec::H264 ? (data[header] & 0x1F) : ((data[header] >> 1) & 0x3F);
}

bool isDelimiter(int type, FixtureCodec codec) {
    return type == (codec == FixtureCodec::H264 ? 9 : 35);
}

bool isSei(int type, FixtureCodec codec) {
    return type == (codec == FixtureCodec::H264 ? 6 : 39);
}

bool isKeyPicture(int type, FixtureCodec codec) {
    // H.264 type 5 is an IDR slice; HEVC 16 to 21 covers the BLA, IDR and CRA pictures, where
    // decoding can begin.
    return codec == FixtureCodec::H264 ? type == 5 : (type >= 16 && type <= 21);
}

std::vector<EncodedFrame> splitAnnexB(const std::vector<uint8_t>& data, FixtureCodec codec) {
    std::vector<EncodedFrame> frames;
    std::vector<size_t> starts = startCodes(data);
    for (size_t k = 0; k < starts.size(); ++k) {
        int type = typeAt(data, starts[k], codec);
        // Parameter sets and SEI after a delimiter thus join the picture that follows them. Units
        // ahead of the first delimiter open a frame of their own, and a stream without delimiters
        // becomes one single frame.
        if (isDelimiter(type, codec) || frames.empty()) {
            frames.emplace_back();
        }
        size_t end = k + 1 < starts.size() ? starts[k + 1] : data.size();
        auto& frame = frames.back();
        frame.bytes.insert(frame.bytes.end(), data.begin() + long(starts[k]), data.begin() + long(end));
        frame.keyFrame = frame.keyFrame || isKeyPicture(type, codec);
    }
    return frames;
}

// leb128 as OBU sizes use it; false when it runs past the end.
bool readLeb128(const std::vector<uint8_t>& data, size_t* offset, uint64_t* value) {
    *value = 0;
    // Each byte adds seven bits, lowest first, and a clear top bit ends the number: AC 02 is 44 +
    // 2 * 128 = 300. Eight bytes without an end count as failure.
    for (int i = 0; i < 8; ++i) {
        if (*offset >= data.size()) {
            return false;
        }
        uint8_t byte = data[(*offset)++];
        *value |= uint64_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            return true;
        }
    }
    return false;
}

std::vector<EncodedFrame> splitObus(const std::vector<uint8_t>& data) {
    constexpr int kTemporalDelimiter = 2;
    constexpr int kSequenceHeader = 1;
    std::vector<EncodedFrame> frames;
    size_t offset = 0;
    while (offset < data.size()) {
        size_t begin = offset;
        uint8_t header = data[offset++];
        // A header of 0x12 has type 2, a temporal delimiter, and its 0x02 bit says that a size
        // follows.
        int type = (header >> 3) & 0xF;
        if (header & 0x04) {
            offset++; // extension byte
        }
        uint64_t size = 0;
        // Without a size the next OBU can't be found, so a missing, cut-off or overlong one
        // rejects the whole file instead of returning the frames before it.
        if (!(header & 0x02) || !readLeb128(data, &offset, &size) || offset + size > data.size()) {
            return {};
        }
        offset += size_t(size);
        if (type == kTemporalDelimiter || frames.empty()) {
            frames.emplace_back();
        }
        auto& frame = frames.back();
        frame.bytes.insert(frame.bytes.end(), data.begin() + long(begin), data.begin() + long(offset));
        frame.keyFrame = frame.keyFrame || type == kSequenceHeader;
    }
    return frames;
}

} // namespace

std::vector<EncodedFrame> loadVideoFixture(const std::string& path, FixtureCodec codec) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return codec == FixtureCodec::Av1 ? splitObus(data) : splitAnnexB(data, codec);
}

std::vector<int> nalUnitTypes(const std::vector<uint8_t>& accessUnit, FixtureCodec codec) {
    std::vector<int> types;
    for (size_t start : startCodes(accessUnit)) {
        types.push_back(typeAt(accessUnit, start, codec));
    }
    return types;
}

// Copies the remaining units with their start codes, so the result is still valid Annex B; AV1
// data comes back unchanged, delimiters included.
std::vector<uint8_t> withoutDelimitersAndSei(const std::vector<uint8_t>& accessUnit, FixtureCodec codec) {
    if (codec == FixtureCodec::Av1) {
        return accessUnit;
    }
    std::vector<size_t> starts = startCodes(accessUnit);
    std::vector<uint8_t> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        int type = typeAt(accessUnit, starts[k], codec);
        if (isDelimiter(type, codec) || isSei(type, codec)) {
            continue;
        }
        size_t end = k + 1 < starts.size() ? starts[k + 1] : accessUnit.size();
        out.insert(out.end(), accessUnit.begin() + long(starts[k]), accessUnit.begin() + long(end));
    }
    return out;
}

std::vector<VideoFrame> hostFrames(const std::vector<EncodedFrame>& frames, int fps,
                                   uint32_t firstFrameNumber) {
    std::vector<VideoFrame> out;
    for (size_t i = 0; i < frames.size(); ++i) {
        VideoFrame frame;
        frame.data = frames[i].bytes;
        frame.frameNumber = firstFrameNumber + uint32_t(i);
        frame.frameType = frames[i].keyFrame ? 2 : 1;
        // A 90 kHz clock, computed from the index so that rounding doesn't add up: at 60 fps the
        // frames get 1500, 3000, 4500. The 64-bit product can't overflow in long clips, and fps
        // must not be 0.
        frame.rtpTimestamp = uint32_t((uint64_t(i) + 1) * 90000 / uint64_t(fps));
        out.push_back(std::move(frame));
    }
    return out;
}

} // namespace twtesthost
