/*
 * Builds Opus test packets by running ffmpeg on generated tones and taking its Ogg output apart.
 * makeOpusFixture() composes a shell command from toneSource() and shellQuote(), reads the
 * resulting temporary file into memory and deletes it. oggPackets() then joins the page segments
 * into packets, of which the first gives the stream layout, the second is skipped and the rest
 * become the fixture's audio.
 */
#include "OpusFixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace twtesthost {

namespace {

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Gives each channel its own frequency, so that swapped channels can be told apart after decoding.
// Two channels and 1500 ms give
// aevalsrc=0.4*sin(440*2*PI*t)|0.4*sin(554*2*PI*t):s=48000:d=1.500:c=stereo.
std::string toneSource(int channels, int durationMs) {
    const char* tones[] = {"sin(440*2*PI*t)",     "sin(554*2*PI*t)", "sin(659*2*PI*t)",
                           "0.5*sin(110*2*PI*t)", "sin(740*2*PI*t)", "sin(880*2*PI*t)"};
    std::string expression;
    for (int c = 0; c < channels; ++c) {
        expression += (c ? "|0.4*" : "0.4*") + std::string(tones[c % 6]);
    }
    char text[512];
    // The milliseconds are padded to three digits, since 1050 ms must read 1.050 and not 1.50. Six
    // channels make an expression of 123 characters, well within the buffer.
    snprintf(text, sizeof(text), "aevalsrc=%s:s=48000:d=%d.%03d:c=%s", expression.c_str(), durationMs / 1000,
             durationMs % 1000, channels == 6 ? "5.1" : "stereo");
    return text;
}

// The packets of the first logical stream of an Ogg file, in order.
std::vector<std::vector<uint8_t>> oggPackets(const std::vector<uint8_t>& file) {
    std::vector<std::vector<uint8_t>> packets;
    // Lives outside the page loop because a packet may continue on the next page.
    std::vector<uint8_t> current;
    size_t at = 0;
    while (at + 27 <= file.size()) {
        if (memcmp(&file[at], "OggS", 4) != 0) {
            throw std::runtime_error("Ogg page expected");
        }
        const size_t segments = file[at + 26];
        // The page header is 27 bytes, its last byte the number of segments; a table with one
        // length per segment follows, and the body starts behind that table.
        size_t body = at + 27 + segments;
        if (body > file.size()) {
            throw std::runtime_error("truncated Ogg page");
        }
        for (size_t s = 0; s < segments; ++s) {
            const size_t lace = file[at + 27 + s];
            if (body + lace > file.size()) {
                throw std::runtime_error("truncated Ogg segment");
            }
            current.insert(current.end(), file.begin() + long(body), file.begin() + long(body + lace));
            body += lace;
            // A length of 255 means that the packet goes on, and a smaller one ends it. A packet
            // of 600 bytes is stored as 255, 255, 90, and one of 510 as 255, 255, 0, so a zero
            // length matters too.
            if (lace < 255) {
                packets.push_back(std::move(current));
                current.clear();
            }
        }
        at = body;
    }
    return packets;
}

} // namespace

OpusFixture makeOpusFixture(int channels, int frameMs, int durationMs) {
    char path[] = "/tmp/tw-opus-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    close(fd);
    // The empty file made by mkstemp() reserves a unique name until ffmpeg is done; the audio goes
    // to a second file with .ogg appended. Both are removed before any check can throw.
    const std::string output = std::string(path) + ".ogg";
    // In kbit/s. At a constant 128 kbit/s a 10 ms frame takes 128000 / 8 * 0.010 = 160 bytes.
    const int bitrate = channels == 6 ? 256 : 128;
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " +
                                shellQuote(toneSource(channels, durationMs)) + " -c:a libopus -b:a " +
                                std::to_string(bitrate) + "k -vbr off -application audio -frame_duration " +
                                std::to_string(frameMs) + (channels == 6 ? " -mapping_family 1" : "") +
                                " -f ogg " + shellQuote(output) + " 2>&1";
    std::string messages;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        unlink(path);
        throw std::runtime_error("cannot run ffmpeg");
    }
    char chunk[256];
    // Read to the end before pclose(), so ffmpeg cannot block on a full pipe, and its messages are
    // at hand for the exception.
    while (fgets(chunk, sizeof(chunk), pipe) != nullptr) {
        messages += chunk;
    }
    const int status = pclose(pipe);
    unlink(path);
    std::ifstream in(output, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(output.c_str());
    if (status != 0 || file.empty()) {
        throw std::runtime_error("ffmpeg failed: " + messages);
    }

    std::vector<std::vector<uint8_t>> packets = oggPackets(file);
    // Three packets are the least that hold the two headers and some audio. The 19 bytes cover the
    // fixed part of OpusHead, up to the mapping family at index 18.
    if (packets.size() < 3 || packets[0].size() < 19 || memcmp(packets[0].data(), "OpusHead", 8) != 0) {
        throw std::runtime_error("no OpusHead in ffmpeg's output");
    }
    const std::vector<uint8_t>& head = packets[0];
    OpusFixture fixture;
    fixture.channels = head[9];
    fixture.frameMs = frameMs;
    // Family 0 carries no mapping table: it is one stream, coupled for stereo, with the channels
    // in order, so stereo gets the mapping 0, 1.
    if (head[18] == 0) {
        fixture.streams = 1;
        fixture.coupledStreams = fixture.channels == 2 ? 1 : 0;
        for (int c = 0; c < fixture.channels; ++c) {
            fixture.mapping.push_back(static_cast<uint8_t>(c));
        }
    } else {
        // The table has one byte per channel from index 21, so six channels need a head of at
        // least 27 bytes.
        if (head.size() < size_t(21 + fixture.channels)) {
            throw std::runtime_error("short OpusHead channel mapping");
        }
        fixture.streams = head[19];
        fixture.coupledStreams = head[20];
        fixture.mapping.assign(head.begin() + 21, head.begin() + 21 + fixture.channels);
    }
    // Packet 1 is OpusTags; the audio follows.
    fixture.packets.assign(packets.begin() + 2, packets.end());
    return fixture;
}

} // namespace twtesthost
