// One RTSP/1.0 message in memory, its parser and its serializer.
//
// Only the text framing is handled: a start line, header lines of a name, a colon and a value, an empty
// line, and an optional payload whose length the caller knows. Memory is malloc/free throughout: what a
// message owns is said by its ownership bits, what an option owns by its flags, and freeRtspMessage
// frees exactly that.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

// Owns a malloc'd text (a serialized message, a copied field) and frees it with free().
struct MallocDeleter {
    void operator()(void* memory) const { free(memory); }
};
using MallocText = std::unique_ptr<char, MallocDeleter>;

constexpr uint8_t RTSP_TYPE_REQUEST = 0;
constexpr uint8_t RTSP_TYPE_RESPONSE = 1;

// RTSP_MESSAGE.ownership bits.
constexpr uint8_t RTSP_OWNS_MESSAGE_BUFFER = 0x02;
constexpr uint8_t RTSP_OWNS_OPTIONS = 0x04; // the option records (their texts as each option's flags say)
constexpr uint8_t RTSP_OWNS_PAYLOAD = 0x08;

// RTSP_OPTION.flags: the option owns its name and value.
constexpr uint8_t RTSP_OPTION_OWNS_TEXTS = 0x01;

constexpr int RTSP_PARSE_OK = 0;
constexpr int RTSP_PARSE_NO_MEMORY = -1;
constexpr int RTSP_PARSE_MALFORMED = -2;

constexpr const char* RTSP_PROTOCOL = "RTSP/1.0";

struct RTSP_OPTION {
    uint8_t flags;
    char* name;
    char* value;
    RTSP_OPTION* next;
};

struct RTSP_MESSAGE {
    uint8_t type;      // RTSP_TYPE_*
    uint8_t ownership; // RTSP_OWNS_* bits
    int32_t sequenceNumber;
    const char* protocol;
    RTSP_OPTION* options; // in header order
    char* payload;        // bytes after the empty line; null when there are none
    int32_t payloadLength;
    char* messageBuffer; // a parsed message's text; every text pointer of a parsed message points into it
    union {
        struct {
            char* command; // "OPTIONS", "DESCRIBE", "SETUP", "ANNOUNCE", "PLAY"
            char* target;  // a URL or a stream id
        } request;
        struct {
            char* statusText;
            int32_t statusCode;
        } response;
    } start;
};

// Fills a request (type RTSP_TYPE_REQUEST) from the arguments. The message takes over what ownership
// names; command, target and protocol stay the caller's.
void initRtspMessage(RTSP_MESSAGE* message, char* payload, uint8_t ownership, char* command, char* target,
                     const char* protocol, int32_t sequenceNumber, RTSP_OPTION* options, char* messageBuffer,
                     int32_t payloadLength);

// Adds a malloc'd option record to the list, which takes the record over. When an option of that name
// exists (names compare case-insensitively, ASCII letters only), it keeps its place and takes the new
// record's name, value and text ownership; its old texts are freed when it owned them, and the new
// record is freed. Otherwise the record is appended.
void addRtspOption(RTSP_OPTION** head, RTSP_OPTION* option);

// The value of the first option named name (case-insensitively), or null.
char* findRtspOption(const RTSP_OPTION* options, const char* name);

// Parses length bytes (no terminator needed; CR, LF and CR LF all end a line) into message, which then
// owns its buffer and options. RTSP_PARSE_MALFORMED for anything but a whole RTSP/1.0 start line and
// header block: a missing or bad token, a status code that is not a whole decimal number in 1..2^31-1,
// another protocol, a header line without ':' or with an empty name, a NUL byte before the payload, or a
// line that runs past the end of the data. Data that ends after a header line has no payload. A repeated
// header name keeps the later value. sequenceNumber is "CSeq" as a whole non-negative decimal number,
// else -1. On failure nothing is allocated and message is zeroed.
int parseRtspMessage(RTSP_MESSAGE* message, const char* data, int length);

// The message as text (start line, "name: value" lines, empty line, payload; every line ended by CR LF),
// NUL-terminated and malloc'd; *length excludes the terminator. Null when a text field is missing, the
// payload length is negative, the text would exceed 2^31-1 bytes, or memory runs out.
char* serializeRtspMessage(const RTSP_MESSAGE* message, int* length);

// Frees what the ownership bits and option flags name, and leaves message zeroed.
void freeRtspMessage(RTSP_MESSAGE* message);

// Removes trailing spaces and tabs in place.
void trimTrailingBlanks(char* text);
