/*
 * Reads RTSP requests out of raw bytes, writes responses, and wraps text of either direction in an
 * AES-128-GCM frame. For a buffer that is still filling, rtspRequestLength finds the header block,
 * parses it through parseRtspRequestText and adds the announced payload size; the parser can then
 * run on the complete bytes. sealRtspFrame and openRtspFrame both build their IV with frameIv, so
 * a frame opens only with the key, sequence number and direction letter it was sealed with. No
 * state is kept between calls, so sequence numbers are the caller's to manage.
 */
#include "RtspWire.h"

#include <openssl/evp.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace twtest {

namespace {

// 4 bytes of flag and length, 4 of sequence number and 16 of tag; the ciphertext starts at this
// offset.
constexpr size_t kFrameHeader = 24;

// The sizes are compared first because strncasecmp stops after a.size() characters and would
// accept "CSeq" against "CSeq2".
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    // CR is trimmed here because getline removes only the LF. For a line that is just "\r", begin
    // is 0 and this search gives npos, so the length npos - 0 + 1 wraps to 0 and the result is
    // empty; the header loop relies on that to stop.
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Offset just past the empty line that ends the header block, for CR LF or bare LF line ends.
std::optional<size_t> headerBlockEnd(const std::string& data) {
    size_t crlf = data.find("\r\n\r\n");
    size_t lf = data.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos) {
        return std::nullopt;
    }
    // The earlier terminator wins, since the other form may occur inside the payload. In
    // "A\n\nB\r\n\r\n" lf is 1 and crlf is 4, so the block ends at offset 3.
    if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf)) {
        return crlf + 4;
    }
    return lf + 2;
}

// The sequence number goes in little-endian, unlike in the frame header: 0x01020304 fills bytes 0
// to 3 with 04 03 02 01. Bytes 4 to 9 stay zero.
std::array<unsigned char, 12> frameIv(uint32_t sequenceNumber, char direction) {
    std::array<unsigned char, 12> iv{};
    for (int i = 0; i < 4; ++i) {
        iv[i] = static_cast<unsigned char>(sequenceNumber >> (8 * i));
    }
    iv[10] = static_cast<unsigned char>(direction);
    iv[11] = 'R';
    return iv;
}

// The caller must make sure that four bytes exist at offset. The cast to unsigned char prevents
// sign extension, which would turn a byte 0x80 into 0xFFFFFF80 and overwrite the bytes already
// shifted in.
uint32_t readBigEndian32(const std::string& data, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(data[offset + i]);
    }
    return value;
}

void appendBigEndian32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>(value >> shift));
    }
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

std::optional<std::string> RtspRequestText::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<size_t> rtspRequestLength(const std::string& data) {
    std::optional<size_t> end = headerBlockEnd(data);
    if (!end) {
        return std::nullopt;
    }
    std::optional<RtspRequestText> request = parseRtspRequestText(data.substr(0, *end));
    size_t payloadLength = 0;
    // A header block that does not parse counts as having no payload, so the caller gets a length
    // and can reject the text instead of waiting for more data.
    if (request) {
        if (std::optional<std::string> length = request->header("Content-length")) {
            payloadLength = strtoul(length->c_str(), nullptr, 10);
        }
    }
    // With a 60-byte header block and "Content-length: 10", 69 bytes are incomplete, while 70 or
    // 75 bytes both give 70.
    if (data.size() < *end + payloadLength) {
        return std::nullopt;
    }
    return *end + payloadLength;
}

// The payload is not cut to "Content-length", so data should hold exactly one request. Without an
// empty line all of the text is read as start line and headers, and the payload stays empty.
std::optional<RtspRequestText> parseRtspRequestText(const std::string& data) {
    std::optional<size_t> end = headerBlockEnd(data);
    std::string block = end ? data.substr(0, *end) : data;
    std::istringstream lines(block);
    std::string line;
    if (!std::getline(lines, line)) {
        return std::nullopt;
    }
    RtspRequestText request;
    std::istringstream start(trim(line));
    // Three words are required; anything after the third is ignored.
    if (!(start >> request.method >> request.target >> request.protocol)) {
        return std::nullopt;
    }
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty()) {
            break;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return std::nullopt;
        }
        request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    if (end) {
        request.payload = data.substr(*end);
    }
    return request;
}

std::string buildRtspResponseText(int status, const std::string& reason, std::optional<std::string> cseq,
                                  const RtspHeaders& headers, const std::string& payload, bool withPayload) {
    std::string text = "RTSP/1.0 " + std::to_string(status) + " " + reason + "\r\n";
    if (cseq) {
        text += "CSeq: " + *cseq + "\r\n";
    }
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
    }
    // The length line depends on the payload alone, not on withPayload, so a header block sent by
    // itself still announces the payload that follows separately.
    if (!payload.empty()) {
        text += "Content-length: " + std::to_string(payload.size()) + "\r\n";
    }
    text += "\r\n";
    if (withPayload) {
        text += payload;
    }
    return text;
}

std::string sealRtspFrame(const AesKey& key, uint32_t sequenceNumber, char direction,
                          const std::string& plaintext) {
    std::array<unsigned char, 12> iv = frameIv(sequenceNumber, direction);
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string ciphertext(plaintext.size(), '\0');
    unsigned char tag[16] = {};
    unsigned char tail[16];
    int written = 0;
    int finalLength = 0;
    // The IV length has to be set before the key and IV are loaded, and the tag can be read only
    // after the final call. GCM does not pad, so the ciphertext is as long as the plaintext and
    // the final call adds no bytes.
    if (context == nullptr ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(ciphertext.data()), &written,
                          reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), tail, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) {
        abort();
    }
    std::string frame;
    // A 5-byte plaintext gives 0x80000005 and a frame of 29 bytes.
    appendBigEndian32(frame, 0x80000000u | static_cast<uint32_t>(plaintext.size()));
    appendBigEndian32(frame, sequenceNumber);
    frame.append(reinterpret_cast<const char*>(tag), sizeof(tag));
    frame += ciphertext;
    return frame;
}

std::optional<OpenedRtspFrame> openRtspFrame(const AesKey& key, char direction, const std::string& frame) {
    if (frame.size() < kFrameHeader) {
        return std::nullopt;
    }
    uint32_t typeAndLength = readBigEndian32(frame, 0);
    // The size must match exactly, so both a truncated frame and one with trailing bytes are
    // refused before any decryption.
    if ((typeAndLength & 0x80000000u) == 0 || frame.size() != kFrameHeader + (typeAndLength & 0x7FFFFFFFu)) {
        return std::nullopt;
    }
    // The sequence number is read before anything is verified, but it feeds the IV, so a changed
    // number makes the tag check fail.
    OpenedRtspFrame opened{readBigEndian32(frame, 4), std::string(frame.size() - kFrameHeader, '\0')};
    std::array<unsigned char, 12> iv = frameIv(opened.sequenceNumber, direction);
    std::string tag = frame.substr(8, 16);
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    unsigned char tail[16];
    int written = 0;
    int finalLength = 0;
    // The update call writes plaintext that is not yet authenticated. Only the final call compares
    // the tag, which must be set before it; on failure the plaintext is dropped with opened.
    if (context == nullptr ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(opened.plaintext.data()), &written,
                          reinterpret_cast<const unsigned char*>(frame.data() + kFrameHeader),
                          static_cast<int>(frame.size() - kFrameHeader)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), tail, &finalLength) != 1) {
        return std::nullopt;
    }
    return opened;
}

} // namespace twtest
