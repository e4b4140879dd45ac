/*
 * Feeds RTSP texts to parseRtspMessage and compares the resulting fields, then writes messages
 * back with serializeRtspMessage and checks the bytes. A ParseCase from the table goes through
 * parseExact and expectFields; a successful one is also serialized, parsed again and serialized
 * once more, so both directions have to agree. Further tests build messages and option lists by
 * hand to pin down exact output, replacement, lookup and trimming. Memory follows C rules:
 * serialized texts are released with free, and messages that own parts go through freeRtspMessage.
 */
#include "rtsp/RtspMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// A literal with embedded NUL bytes, whole.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

// What a parse should give: the result code and, for a success, the message's fields.
struct ParseCase {
    const char* name = "";
    std::string text;
    int result = RTSP_PARSE_OK;
    uint8_t type = RTSP_TYPE_RESPONSE;
    // Holds the command of a request or the status text of a response; expectFields picks the
    // member to compare by type.
    std::string commandOrStatusText;
    int statusCode = 0;
    std::string target;
    // -1 stands for a message without a usable CSeq, whether the header is absent, not a whole
    // number, negative or above the int range.
    int sequenceNumber = -1;
    Options options;
    // Kept apart from payload because a message without a payload has a null pointer and length 0,
    // which an empty string alone could not express.
    bool hasPayload = false;
    std::string payload;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// Walks the list from its head and copies the texts, so the result keeps the list order and shows
// a repeated name as two entries.
Options optionsOf(const RTSP_MESSAGE& message) {
    Options options;
    for (const RTSP_OPTION* option = message.options; option != nullptr; option = option->next) {
        options.emplace_back(option->name, option->value);
    }
    return options;
}

// Parses from a heap copy of exactly the text's bytes, so that a read past the end is caught.
int parseExact(RTSP_MESSAGE* message, const std::string& text) {
    // The copy is destroyed on return, yet the tests read the message afterwards, so the parser
    // has to keep its own copy of the text. An empty text gives length 0 and possibly a null data
    // pointer.
    std::vector<char> exact(text.begin(), text.end());
    return parseRtspMessage(message, exact.data(), static_cast<int>(exact.size()));
}

// An ASSERT that fails in here leaves only this helper; the calling test goes on with its next
// statement.
void expectFields(const RTSP_MESSAGE& message, const ParseCase& c) {
    ASSERT_EQ(message.type, c.type);
    EXPECT_STREQ(message.protocol, "RTSP/1.0");
    // The type check above has to come first: it stops the helper before the half of start that
    // belongs to the other type is read.
    if (c.type == RTSP_TYPE_REQUEST) {
        EXPECT_STREQ(message.start.request.command, c.commandOrStatusText.c_str());
        EXPECT_STREQ(message.start.request.target, c.target.c_str());
    } else {
        EXPECT_STREQ(message.start.response.statusText, c.commandOrStatusText.c_str());
        EXPECT_EQ(message.start.response.statusCode, c.statusCode);
    }
    EXPECT_EQ(message.sequenceNumber, c.sequenceNumber);
    EXPECT_EQ(optionsOf(message), c.options);
    if (c.hasPayload) {
        // Stops before a std::string is built from a null pointer. The length is passed explicitly
        // because a payload may contain NUL bytes.
        ASSERT_NE(message.payload, nullptr);
        EXPECT_EQ(std::string(message.payload, static_cast<size_t>(message.payloadLength)), c.payload);
    } else {
        EXPECT_EQ(message.payload, nullptr);
        EXPECT_EQ(message.payloadLength, 0);
    }
}

class RtspParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RtspParse, ParsesAndSurvivesARoundTrip) {
    const ParseCase& c = GetParam();
    // Nothing is initialized here, so parseRtspMessage has to set the pointers itself even when it
    // fails; the checks below rely on that.
    RTSP_MESSAGE message;
    ASSERT_EQ(parseExact(&message, c.text), c.result);
    // A failed parse must leave neither a buffer nor options behind, which is why this branch can
    // return without freeRtspMessage.
    if (c.result != RTSP_PARSE_OK) {
        EXPECT_EQ(message.messageBuffer, nullptr);
        EXPECT_EQ(message.options, nullptr);
        return;
    }
    // The comparison is exact, so RTSP_OWNS_PAYLOAD must not be set on a parsed message, even when
    // it has a payload.
    EXPECT_EQ(message.ownership, RTSP_OWNS_MESSAGE_BUFFER | RTSP_OWNS_OPTIONS);
    expectFields(message, c);

    int length = 0;
    char* text = serializeRtspMessage(&message, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[length], '\0');
    RTSP_MESSAGE again;
    ASSERT_EQ(parseExact(&again, std::string(text, static_cast<size_t>(length))), RTSP_PARSE_OK) << text;
    expectFields(again, c);
    int lengthAgain = 0;
    char* textAgain = serializeRtspMessage(&again, &lengthAgain);
    ASSERT_NE(textAgain, nullptr);
    // The second output is compared with the first and not with the input, since serializing
    // normalizes: BareLf goes in with \n line ends and comes out with \r\n.
    EXPECT_EQ(std::string(textAgain, static_cast<size_t>(lengthAgain)),
              std::string(text, static_cast<size_t>(length)));
    free(text);
    free(textAgain);
    freeRtspMessage(&again);
    freeRtspMessage(&message);
    EXPECT_EQ(message.options, nullptr);
}

// Builds a response case that should parse. A sequence of -1 is passed where no usable CSeq is
// expected.
ParseCase ok(const char* name, std::string text, int status, std::string reason, int sequence,
             Options options) {
    ParseCase c;
    c.name = name;
    c.text = std::move(text);
    c.result = RTSP_PARSE_OK;
    c.commandOrStatusText = std::move(reason);
    c.statusCode = status;
    c.sequenceNumber = sequence;
    c.options = std::move(options);
    return c;
}

// Takes the case by value, so that it can wrap the result of ok() directly inside the table.
ParseCase withPayload(ParseCase c, std::string payload) {
    c.hasPayload = true;
    c.payload = std::move(payload);
    return c;
}

// Passes the command through the reason slot of ok(), because ParseCase stores both in
// commandOrStatusText; the status 0 is not compared for a request.
ParseCase request(const char* name, std::string text, std::string command, std::string target, int sequence,
                  Options options) {
    ParseCase c = ok(name, std::move(text), 0, std::move(command), sequence, std::move(options));
    c.type = RTSP_TYPE_REQUEST;
    c.target = std::move(target);
    return c;
}

// Leaves the expected fields at their defaults, since the test returns before expectFields when a
// failure is expected.
ParseCase malformed(const char* name, std::string text) {
    ParseCase c;
    c.name = name;
    c.text = std::move(text);
    c.result = RTSP_PARSE_MALFORMED;
    return c;
}

// Lines may end in \r\n, \n or a lone \r, and the empty line may be absent, but an unfinished line
// is malformed. The value 2147483648, one above the int maximum, makes a status malformed but
// merely turns a CSeq into -1. For a repeated name, the later spelling and value take the place of
// the first entry, ahead of CSeq. In BinaryBodyAfterBareLf the first \n ends the start line, the
// second is the empty line and the third already belongs to the 6 payload bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts, RtspParse,
    ::testing::Values(
        ok("Ok", "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n", 200, "OK", 3, {{"CSeq", "3"}}),
        ok("BareLf", "RTSP/1.0 200 OK\nCSeq: 3\n\n", 200, "OK", 3, {{"CSeq", "3"}}),
        ok("LoneCr", "RTSP/1.0 200 OK\rCSeq: 3\r\r", 200, "OK", 3, {{"CSeq", "3"}}),
        ok("FinalLoneCr", "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r", 200, "OK", 3, {{"CSeq", "3"}}),
        ok("EndsWithoutEmptyLine", "RTSP/1.0 200 OK\r\nCSeq: 3\r\n", 200, "OK", 3, {{"CSeq", "3"}}),
        ok("StartLineOnly", "RTSP/1.0 200 OK\r\n", 200, "OK", -1, {}),
        ok("LowerCaseCSeqWithBlanks", "RTSP/1.0 200 OK\r\ncseq:  7 \t\r\n\r\n", 200, "OK", 7,
           {{"cseq", "7"}}),
        ok("NoCSeq", "RTSP/1.0 200 OK\r\nSession: abc\r\n\r\n", 200, "OK", -1, {{"Session", "abc"}}),
        ok("CSeqNotANumber", "RTSP/1.0 200 OK\r\nCSeq: 3a\r\n\r\n", 200, "OK", -1, {{"CSeq", "3a"}}),
        ok("CSeqNegative", "RTSP/1.0 200 OK\r\nCSeq: -3\r\n\r\n", 200, "OK", -1, {{"CSeq", "-3"}}),
        ok("CSeqTooLarge", "RTSP/1.0 200 OK\r\nCSeq: 2147483648\r\n\r\n", 200, "OK", -1,
           {{"CSeq", "2147483648"}}),
        ok("RepeatedNameKeepsTheLaterValue",
           "RTSP/1.0 200 OK\r\nSession: one\r\nCSeq: 1\r\nsession: two\r\n\r\n", 200, "OK", 1,
           {{"session", "two"}, {"CSeq", "1"}}),
        ok("ValueWithColonsAndEmptyValue",
           "RTSP/1.0 200 OK\r\nTransport: server_port=48000;x=a:b\r\nX-Empty:\r\n\r\n", 200, "OK", -1,
           {{"Transport", "server_port=48000;x=a:b"}, {"X-Empty", ""}}),
        ok("ReasonWithBlanks", "  RTSP/1.0\t404 \t Not  Found \t\r\n\r\n", 404, "Not  Found", -1, {}),
        ok("NoReason", "RTSP/1.0 200\r\n\r\n", 200, "", -1, {}),
        ok("LargestStatus", "RTSP/1.0 2147483647 X\r\n\r\n", 2147483647, "X", -1, {}),
        withPayload(ok("Body", "RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 5\r\n\r\nv=0\r\n", 200, "OK", 4,
                       {{"CSeq", "4"}, {"Content-Length", "5"}}),
                    "v=0\r\n"),
        withPayload(ok("BinaryBodyAfterBareLf", BYTES("RTSP/1.0 200 OK\n\n\nab\0c\r"), 200, "OK", -1, {}),
                    BYTES("\nab\0c\r")),
        request("SetupRequest",
                "SETUP streamid=audio/0/0 RTSP/1.0\r\nCSeq: 2\r\nX-GS-ClientVersion: 14\r\n\r\n", "SETUP",
                "streamid=audio/0/0", 2, {{"CSeq", "2"}, {"X-GS-ClientVersion", "14"}}),
        request("RequestWithTrailingText", "\tOPTIONS  rtsp://[::1]:48010 RTSP/1.0 extra\r\n\r\n", "OPTIONS",
                "rtsp://[::1]:48010", -1, {}),
        malformed("Empty", ""), malformed("EmptyStartLine", "\r\nCSeq: 1\r\n\r\n"),
        malformed("StatusZero", "RTSP/1.0 0 OK\r\n\r\n"),
        malformed("StatusNotWhole", "RTSP/1.0 2x OK\r\n\r\n"),
        malformed("StatusSigned", "RTSP/1.0 +200 OK\r\n\r\n"),
        malformed("StatusTooLarge", "RTSP/1.0 2147483648 OK\r\n\r\n"),
        malformed("StatusMissing", "RTSP/1.0\r\n\r\n"),
        malformed("ResponseProtocol20", "RTSP/2.0 200 OK\r\n\r\n"),
        malformed("ResponseProtocolLonger", "RTSP/1.00 200 OK\r\n\r\n"),
        malformed("RequestProtocolHttp", "OPTIONS * HTTP/1.0\r\n\r\n"),
        malformed("RequestWithoutTarget", "OPTIONS\r\n\r\n"),
        malformed("RequestWithoutProtocol", "OPTIONS rtsp://host\r\n\r\n"),
        malformed("HeaderWithoutColon", "RTSP/1.0 200 OK\r\nCSeq 3\r\n\r\n"),
        malformed("HeaderWithEmptyName", "RTSP/1.0 200 OK\r\n \t: 3\r\n\r\n"),
        malformed("BlankLineIsNotEmpty", "RTSP/1.0 200 OK\r\n \r\n\r\n"),
        malformed("TruncatedStartLine", "RTSP/1.0 200 OK"),
        malformed("TruncatedHeaderLine", "RTSP/1.0 200 OK\r\nCSeq: 3"),
        malformed("NulInHeader", BYTES("RTSP/1.0 200 OK\r\nCSe\0q: 3\r\n\r\n")),
        malformed("NulInStartLine", BYTES("RTSP/1.0 200 O\0K\r\n\r\n"))),
    [](const auto& info) { return info.param.name; });

TEST(RtspParse, ReadsOnlyTheGivenLength) {
    const std::string text = "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\nbody";
    RTSP_MESSAGE message;
    // Cuts off the 4 bytes of "body", which stay readable in memory, so the payload is null only
    // if the parser respects the length.
    ASSERT_EQ(parseRtspMessage(&message, text.data(), static_cast<int>(text.size() - 4)), RTSP_PARSE_OK);
    EXPECT_EQ(message.payload, nullptr);
    EXPECT_EQ(message.sequenceNumber, 9);
    freeRtspMessage(&message);
    EXPECT_EQ(parseRtspMessage(&message, text.data(), -1), RTSP_PARSE_MALFORMED);
}

// ---- serializing ---------------------------------------------------------------------------------------

RTSP_OPTION* newOption(const char* name, const char* value, bool ownsTexts) {
    // The node comes from malloc and owned texts from strdup, so that they can be released with
    // free. Borrowed texts point at the caller's literals with the const cast away, and must be
    // neither changed nor freed.
    auto* option = static_cast<RTSP_OPTION*>(malloc(sizeof(RTSP_OPTION)));
    *option = {static_cast<uint8_t>(ownsTexts ? RTSP_OPTION_OWNS_TEXTS : 0),
               ownsTexts ? strdup(name) : const_cast<char*>(name),
               ownsTexts ? strdup(value) : const_cast<char*>(value), nullptr};
    return option;
}

// Turns a failed serialization into the marker "<null>", so that success and failure can both be
// checked with one string comparison.
std::string serialized(const RTSP_MESSAGE& message) {
    int length = -1;
    char* text = serializeRtspMessage(&message, &length);
    if (text == nullptr) {
        return "<null>";
    }
    EXPECT_EQ(text[length], '\0');
    std::string result(text, static_cast<size_t>(length));
    free(text);
    return result;
}

TEST(RtspSerialize, WritesRequestsAndResponsesByteForByte) {
    char command[] = "SETUP";
    char target[] = "streamid=audio/0/0";
    RTSP_MESSAGE setup;
    // Starts with an empty option list; the options added below belong to the message through
    // RTSP_OWNS_OPTIONS. The command and target are local arrays, which freeRtspMessage must leave
    // alone.
    initRtspMessage(&setup, nullptr, RTSP_OWNS_OPTIONS, command, target, RTSP_PROTOCOL, 0, nullptr, nullptr,
                    0);
    EXPECT_EQ(setup.type, RTSP_TYPE_REQUEST);
    addRtspOption(&setup.options, newOption("CSeq", "2", true));
    addRtspOption(&setup.options, newOption("X-GS-ClientVersion", "14", true));
    EXPECT_EQ(serialized(setup),
              "SETUP streamid=audio/0/0 RTSP/1.0\r\nCSeq: 2\r\nX-GS-ClientVersion: 14\r\n\r\n");
    freeRtspMessage(&setup);

    char announce[] = "ANNOUNCE";
    char control[] = "streamid=control/13/0";
    char* sdp = strdup("v=0\r\n");
    RTSP_MESSAGE withPayload;
    // The length 5 counts "v=0" and \r\n without the final NUL. RTSP_OWNS_PAYLOAD hands the strdup
    // copy to freeRtspMessage. The expected text shows that no Content-Length header is added for
    // a payload.
    initRtspMessage(&withPayload, sdp, RTSP_OWNS_PAYLOAD, announce, control, RTSP_PROTOCOL, 0, nullptr,
                    nullptr, 5);
    EXPECT_EQ(serialized(withPayload), "ANNOUNCE streamid=control/13/0 RTSP/1.0\r\n\r\nv=0\r\n");
    freeRtspMessage(&withPayload);

    char reason[] = "Not Found";
    // Zeroed, so it has no options or payload and owns nothing that would need freeRtspMessage.
    RTSP_MESSAGE response{};
    response.type = RTSP_TYPE_RESPONSE;
    response.protocol = RTSP_PROTOCOL;
    response.start.response.statusCode = 404;
    response.start.response.statusText = reason;
    EXPECT_EQ(serialized(response), "RTSP/1.0 404 Not Found\r\n\r\n");

    response.start.response.statusText = nullptr;
    EXPECT_EQ(serialized(response), "<null>") << "a missing text is a formatting failure";
    // Restored first, so that the negative payload length is the one remaining reason for the
    // failure.
    response.start.response.statusText = reason;
    response.payloadLength = -1;
    EXPECT_EQ(serialized(response), "<null>");
}

// ---- options -------------------------------------------------------------------------------------------

TEST(RtspOptions, ReplacingAnOptionHandsItsTextsToTheNewOwner) {
    // An owning option replaced by one that points into someone else's text, and the other way round:
    // freeing the list afterwards must free exactly the copies it owns (the sanitizers check both).
    RTSP_MESSAGE message{};
    message.ownership = RTSP_OWNS_OPTIONS;
    addRtspOption(&message.options, newOption("Session", "copied", true));
    addRtspOption(&message.options, newOption("CSeq", "1", false));
    addRtspOption(&message.options, newOption("SESSION", "borrowed", false));
    addRtspOption(&message.options, newOption("cseq", "2", true));
    // Both replacements happen in place: SESSION takes the first position and cseq the second,
    // each with the spelling of the newer option.
    EXPECT_EQ(optionsOf(message), (Options{{"SESSION", "borrowed"}, {"cseq", "2"}}));
    // The flag has to travel with the texts. A leftover owning flag would free a literal, and a
    // leftover 0 would leak the strdup copies.
    EXPECT_EQ(message.options->flags, 0);
    EXPECT_EQ(message.options->next->flags, RTSP_OPTION_OWNS_TEXTS);
    freeRtspMessage(&message);
}

TEST(RtspOptions, FindComparesAsciiLettersWithoutCase) {
    RTSP_MESSAGE message{};
    message.ownership = RTSP_OWNS_OPTIONS;
    addRtspOption(&message.options, newOption("CSeq", "5", false));
    addRtspOption(&message.options, newOption("X-[a]", "brackets", false));
    EXPECT_STREQ(findRtspOption(message.options, "cseq"), "5");
    EXPECT_STREQ(findRtspOption(message.options, "CSEQ"), "5");
    // One character too many and, below, one too few: a match on a common prefix is not enough in
    // either direction.
    EXPECT_EQ(findRtspOption(message.options, "CSeq2"), nullptr);
    EXPECT_EQ(findRtspOption(message.options, "CSe"), nullptr);
    EXPECT_STREQ(findRtspOption(message.options, "x-[A]"), "brackets");
    // '[' is 0x5B and '{' is 0x7B, which differ by 0x20 just as 'A' and 'a' do, so folding case by
    // that bit alone would wrongly match them.
    EXPECT_EQ(findRtspOption(message.options, "x-{a}"), nullptr) << "'[' and '{' are no case pair";
    freeRtspMessage(&message);
}

TEST(RtspOptions, TrimTrailingBlanks) {
    // Leading blanks stay. The text of blanks alone and the empty text check that trimming stops
    // at the first character instead of running in front of it.
    const std::pair<std::string, std::string> cases[] = {
        {"abc \t ", "abc"},
        {" a b", " a b"},
        {"\t \t", ""},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        std::string text = input;
        trimTrailingBlanks(text.data());
        // Compared through c_str(), because the function shortens the text in place and the size
        // of the std::string does not follow.
        EXPECT_STREQ(text.c_str(), expected.c_str()) << '"' << input << '"';
    }
}

} // namespace
