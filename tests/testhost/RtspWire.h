// The host's side of the RTSP wire format, written independently of the client: reading a request,
// writing a response, and the encrypted frame (u32 BE 0x80000000 | length, u32 BE sequence number,
// 16-byte AES-128-GCM tag, ciphertext; IV = sequence number LE, six zero bytes, "CR" for requests or
// "HR" for responses) done with OpenSSL EVP directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace twtest {

using RtspHeaders = std::vector<std::pair<std::string, std::string>>;
using AesKey = std::array<uint8_t, 16>;

struct RtspRequestText {
    std::string method;
    std::string target;
    std::string protocol;
    RtspHeaders headers; // in the order sent
    std::string payload;

    // The first header of that name (compared without case), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
};

// How many bytes of data make up one whole request: the header block up to its empty line plus the
// "Content-length" bytes after it. nullopt while the data is still incomplete.
std::optional<size_t> rtspRequestLength(const std::string& data);

// Parses the start line and header lines of a request; the payload is what follows the empty line.
// nullopt for text that is not a request.
std::optional<RtspRequestText> parseRtspRequestText(const std::string& data);

// "RTSP/1.0 <status> <reason>\r\n", "CSeq" when cseq is given, the headers, then (with a payload) a
// "Content-length" line; then the empty line and the payload when withPayload is set.
std::string buildRtspResponseText(int status, const std::string& reason, std::optional<std::string> cseq,
                                  const RtspHeaders& headers, const std::string& payload, bool withPayload);

// One encrypted frame of plaintext with this sequence number; direction 'C' (client request) or 'H'.
std::string sealRtspFrame(const AesKey& key, uint32_t sequenceNumber, char direction,
                          const std::string& plaintext);

struct OpenedRtspFrame {
    uint32_t sequenceNumber;
    std::string plaintext;
};

// Checks the flag, the length and the tag of one whole frame. nullopt when any of them is wrong.
std::optional<OpenedRtspFrame> openRtspFrame(const AesKey& key, char direction, const std::string& frame);

} // namespace twtest
