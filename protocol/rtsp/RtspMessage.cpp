/*
 * Turns received bytes into an RTSP_MESSAGE and a message back into bytes. Parsing copies the data
 * into one buffer and cuts it up in place: nextLine ends each line, then parseStartLine and
 * parseHeaderLine store pointers into that buffer, so the texts live exactly as long as it does.
 * Serializing runs writeMessage twice, first to measure and then to write. Both received and built
 * headers enter the list through addRtspOption, which keeps names unique, and freeRtspMessage
 * releases whatever the ownership bits and option flags name.
 */
#include "RtspMessage.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Works on ASCII ranges instead of tolower, so the locale cannot change how header names compare.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool namesEqual(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b)) {
            return false;
        }
    }
    // True only if both texts ended together: for "CSeq" and "CSeq2" this compares the terminator
    // with '2'.
    return *a == *b;
}

char* skipBlanks(char* text) {
    while (isBlank(*text)) {
        ++text;
    }
    return text;
}

// Cuts the token at text (up to a blank or the end) off with a terminator and returns what follows it,
// blanks skipped.
char* cutToken(char* text) {
    while (*text != '\0' && !isBlank(*text)) {
        ++text;
    }
    // A last token returns its own terminator, so a missing next token reads as an empty string
    // and calls can be chained without null checks.
    if (*text == '\0') {
        return text;
    }
    *text = '\0';
    return skipBlanks(text + 1);
}

// A whole decimal number (digits only) up to INT32_MAX; -1 for anything else.
int64_t wholeDecimal(const char* text) {
    if (*text == '\0') {
        return -1;
    }
    int64_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return -1;
        }
        value = value * 10 + (*text - '0');
        // Tested after each digit, so value never exceeds 2147483647 * 10 + 9 and cannot overflow
        // 64 bits. "2147483647" is accepted, "2147483648" gives -1.
        if (value > INT32_MAX) {
            return -1;
        }
    }
    return value;
}

// The line that starts at *position: terminated in place, *position moved past its end (CR, LF or
// CR LF). False for a line whose end is not within the data, and for a line holding a NUL byte (which
// would cut its text short).
bool nextLine(char* buffer, int length, int* position, char** line) {
    int i = *position;
    while (i < length && buffer[i] != '\r' && buffer[i] != '\n') {
        if (buffer[i] == '\0') {
            return false;
        }
        ++i;
    }
    // The data ran out before a line end, so the line is incomplete; *position and *line stay as
    // they were.
    if (i == length) {
        return false;
    }
    // Treats CR LF as one line end: for "A\r\nB" i is 1 and the next line starts at 3. The bound
    // on i + 1 keeps a CR in the last byte from reading past the data.
    int next = buffer[i] == '\r' && i + 1 < length && buffer[i + 1] == '\n' ? i + 2 : i + 1;
    // Must follow the computation of next, which still reads the CR that is overwritten here.
    buffer[i] = '\0';
    *line = buffer + *position;
    *position = next;
    return true;
}

// Tells a response from a request by its first token and stores pointers to the pieces of the
// line.
int parseStartLine(RTSP_MESSAGE* message, char* line) {
    char* cursor = skipBlanks(line);
    if (strncmp(cursor, "RTSP/", 5) == 0) {
        message->type = RTSP_TYPE_RESPONSE;
        message->protocol = cursor;
        // "RTSP/1.0 200 OK" leaves cursor at "RTSP/1.0", status at "200" and reason at "OK".
        char* status = cutToken(cursor);
        char* reason = cutToken(status);
        int64_t code = wholeDecimal(status);
        // Covers a missing or non-numeric status (-1) as well as a literal 0.
        if (code <= 0) {
            return RTSP_PARSE_MALFORMED;
        }
        message->start.response.statusCode = static_cast<int32_t>(code);
        // The reason may contain blanks, so it is not cut as a token, only trimmed at its end; it
        // may also be empty.
        trimTrailingBlanks(reason);
        message->start.response.statusText = reason;
    } else {
        message->type = RTSP_TYPE_REQUEST;
        char* command = cursor;
        char* target = cutToken(command);
        char* protocol = cutToken(target);
        // Ends the protocol at its first blank so that the comparison below matches; whatever
        // follows it is ignored.
        cutToken(protocol);
        if (*command == '\0' || *target == '\0' || *protocol == '\0') {
            return RTSP_PARSE_MALFORMED;
        }
        message->start.request.command = command;
        message->start.request.target = target;
        message->protocol = protocol;
    }
    // Checks both kinds of message. "RTSP/2.0 200 OK" is taken for a response above and rejected
    // here.
    return strcmp(message->protocol, RTSP_PROTOCOL) == 0 ? RTSP_PARSE_OK : RTSP_PARSE_MALFORMED;
}

// Splits "name: value" in place and adds it to the message's options.
int parseHeaderLine(RTSP_MESSAGE* message, char* line) {
    // Splits at the first colon, so a value may contain more of them: "a: b:c" gives the name "a"
    // and the value "b:c".
    char* colon = strchr(line, ':');
    if (colon == nullptr) {
        return RTSP_PARSE_MALFORMED;
    }
    *colon = '\0';
    char* name = skipBlanks(line);
    trimTrailingBlanks(name);
    if (*name == '\0') {
        return RTSP_PARSE_MALFORMED;
    }
    char* value = skipBlanks(colon + 1);
    trimTrailingBlanks(value);

    // Only the record is allocated. Its flags are 0 because name and value point into the message
    // buffer and must not be freed one by one.
    auto* option = static_cast<RTSP_OPTION*>(malloc(sizeof(RTSP_OPTION)));
    if (option == nullptr) {
        return RTSP_PARSE_NO_MEMORY;
    }
    *option = RTSP_OPTION{0, name, value, nullptr};
    addRtspOption(&message->options, option);
    return RTSP_PARSE_OK;
}

void freeOptions(RTSP_OPTION* option) {
    while (option != nullptr) {
        // Read before the record is freed, since the link is gone afterwards.
        RTSP_OPTION* next = option->next;
        if (option->flags & RTSP_OPTION_OWNS_TEXTS) {
            free(option->name);
            free(option->value);
        }
        free(option);
        option = next;
    }
}

// Appends text to the output being built; out == null only measures.
void put(char* out, size_t* used, const char* text, size_t length) {
    // Measuring and writing share this path, so the measured size and the written size cannot
    // drift apart.
    if (out != nullptr) {
        memcpy(out + *used, text, length);
    }
    *used += length;
}

void putText(char* out, size_t* used, const char* text) {
    put(out, used, text, strlen(text));
}

// Writes (or, with out == null, measures) the serialized message.
void writeMessage(const RTSP_MESSAGE* message, const char* statusDigits, char* out, size_t* used) {
    *used = 0;
    if (message->type == RTSP_TYPE_REQUEST) {
        putText(out, used, message->start.request.command);
        putText(out, used, " ");
        putText(out, used, message->start.request.target);
        putText(out, used, " ");
        putText(out, used, message->protocol);
    } else {
        putText(out, used, message->protocol);
        putText(out, used, " ");
        putText(out, used, statusDigits);
        putText(out, used, " ");
        putText(out, used, message->start.response.statusText);
    }
    putText(out, used, "\r\n");
    for (const RTSP_OPTION* option = message->options; option != nullptr; option = option->next) {
        putText(out, used, option->name);
        putText(out, used, ": ");
        putText(out, used, option->value);
        putText(out, used, "\r\n");
    }
    putText(out, used, "\r\n");
    // A null payload writes nothing, whatever payloadLength says. No Content-length is added here;
    // the caller supplies it as an option.
    if (message->payload != nullptr) {
        put(out, used, message->payload, static_cast<size_t>(message->payloadLength));
    }
}

// Guards the strlen calls in writeMessage, which need every text to be present. The message type
// decides which half of the union is looked at.
bool hasAllTexts(const RTSP_MESSAGE* message) {
    if (message->protocol == nullptr) {
        return false;
    }
    if (message->type == RTSP_TYPE_REQUEST) {
        if (message->start.request.command == nullptr || message->start.request.target == nullptr) {
            return false;
        }
    } else if (message->start.response.statusText == nullptr) {
        return false;
    }
    for (const RTSP_OPTION* option = message->options; option != nullptr; option = option->next) {
        if (option->name == nullptr || option->value == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

// Overwrites the message without freeing anything, so one that still owns memory has to go through
// freeRtspMessage first.
void initRtspMessage(RTSP_MESSAGE* message, char* payload, uint8_t ownership, char* command, char* target,
                     const char* protocol, int32_t sequenceNumber, RTSP_OPTION* options, char* messageBuffer,
                     int32_t payloadLength) {
    *message = RTSP_MESSAGE{};
    message->type = RTSP_TYPE_REQUEST;
    message->ownership = ownership;
    message->sequenceNumber = sequenceNumber;
    message->protocol = protocol;
    message->options = options;
    message->payload = payload;
    message->payloadLength = payloadLength;
    message->messageBuffer = messageBuffer;
    message->start.request.command = command;
    message->start.request.target = target;
}

void addRtspOption(RTSP_OPTION** head, RTSP_OPTION* option) {
    option->next = nullptr;
    // Walks the links instead of the records, so appending to an empty list and to a filled one is
    // the same assignment at the end.
    RTSP_OPTION** link = head;
    for (; *link != nullptr; link = &(*link)->next) {
        RTSP_OPTION* existing = *link;
        if (!namesEqual(existing->name, option->name)) {
            continue;
        }
        if (existing->flags & RTSP_OPTION_OWNS_TEXTS) {
            free(existing->name);
            free(existing->value);
        }
        existing->name = option->name;
        existing->value = option->value;
        // The texts keep their owner: freeing them through the old flag would free texts the option
        // never owned (or leak the new copies).
        existing->flags = option->flags;
        // Frees the record only; its texts live on in the existing option.
        free(option);
        return;
    }
    *link = option;
}

// The returned text still belongs to its option and is gone once the message is freed or that
// value is replaced.
char* findRtspOption(const RTSP_OPTION* options, const char* name) {
    for (const RTSP_OPTION* option = options; option != nullptr; option = option->next) {
        if (namesEqual(option->name, name)) {
            return option->value;
        }
    }
    return nullptr;
}

int parseRtspMessage(RTSP_MESSAGE* message, const char* data, int length) {
    *message = RTSP_MESSAGE{};
    if (length <= 0) {
        return RTSP_PARSE_MALFORMED;
    }
    // A private copy is needed because the parser writes terminators into it; the extra byte ends
    // a text that reaches the end of the data.
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (buffer == nullptr) {
        return RTSP_PARSE_NO_MEMORY;
    }
    memcpy(buffer, data, static_cast<size_t>(length));
    buffer[length] = '\0';
    message->messageBuffer = buffer;
    // Set before any parsing, so that a failure halfway frees the buffer and the options gathered
    // so far.
    message->ownership = RTSP_OWNS_MESSAGE_BUFFER | RTSP_OWNS_OPTIONS;

    int position = 0;
    char* line = nullptr;
    int result =
        nextLine(buffer, length, &position, &line) ? parseStartLine(message, line) : RTSP_PARSE_MALFORMED;

    // Also ends when the data stops right after a header line; no empty line is required, and the
    // payload then stays null.
    while (result == RTSP_PARSE_OK && position < length) {
        if (!nextLine(buffer, length, &position, &line)) {
            result = RTSP_PARSE_MALFORMED;
        } else if (*line == '\0') {
            // When the empty line is the last thing in the data, payload stays null instead of
            // pointing at an empty text.
            if (position < length) {
                message->payload = buffer + position;
                message->payloadLength = length - position;
            }
            break;
        } else {
            result = parseHeaderLine(message, line);
        }
    }

    if (result != RTSP_PARSE_OK) {
        freeRtspMessage(message);
        return result;
    }
    const char* sequence = findRtspOption(message->options, "CSeq");
    // A CSeq that is not a whole decimal number gives -1, the same as a missing one, and does not
    // fail the parse.
    message->sequenceNumber = sequence != nullptr ? static_cast<int32_t>(wholeDecimal(sequence)) : -1;
    return RTSP_PARSE_OK;
}

char* serializeRtspMessage(const RTSP_MESSAGE* message, int* length) {
    if (!hasAllTexts(message) || message->payloadLength < 0) {
        return nullptr;
    }
    // Formatted once, so that both passes of writeMessage see the same digits.
    char statusDigits[16] = "";
    if (message->type != RTSP_TYPE_REQUEST) {
        snprintf(statusDigits, sizeof(statusDigits), "%d",
                 static_cast<int>(message->start.response.statusCode));
    }
    size_t size = 0;
    writeMessage(message, statusDigits, nullptr, &size);
    // The length is reported as an int, so a larger size has to be refused before it is cast.
    if (size > static_cast<size_t>(INT_MAX)) {
        return nullptr;
    }
    char* text = static_cast<char*>(malloc(size + 1));
    if (text == nullptr) {
        return nullptr;
    }
    // writeMessage sets size back to 0 and counts up again, so it ends at the measured value and
    // the terminator lands in the extra byte.
    writeMessage(message, statusDigits, text, &size);
    text[size] = '\0';
    *length = static_cast<int>(size);
    return text;
}

// Ends with a zeroed message, so a second call finds no ownership bits and frees nothing.
void freeRtspMessage(RTSP_MESSAGE* message) {
    if (message->ownership & RTSP_OWNS_OPTIONS) {
        freeOptions(message->options);
    }
    if (message->ownership & RTSP_OWNS_PAYLOAD) {
        free(message->payload);
    }
    if (message->ownership & RTSP_OWNS_MESSAGE_BUFFER) {
        free(message->messageBuffer);
    }
    *message = RTSP_MESSAGE{};
}

void trimTrailingBlanks(char* text) {
    size_t length = strlen(text);
    // The length test comes first, so a text made up of blanks only becomes empty without a read
    // before its start.
    while (length > 0 && isBlank(text[length - 1])) {
        text[--length] = '\0';
    }
}
