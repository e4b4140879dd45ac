#include "input/Utf8TextPieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PieceCase {
    const char* name;
    std::string text;
    size_t maxBytes;
    std::vector<long> pieces; // lengths in order; a final TEXT_PIECE_INVALID when the text stops early
};

// Walks the text as the sender does: piece after piece until nothing is left or a piece is invalid.
std::vector<long> split(const std::string& text, size_t maxBytes) {
    std::vector<long> pieces;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t offset = 0;
    for (;;) {
        long piece = nextTextPiece(bytes + offset, text.size() - offset, maxBytes);
        if (piece == 0) {
            break;
        }
        pieces.push_back(piece);
        if (piece < 0) {
            break;
        }
        offset += size_t(piece);
    }
    return pieces;
}

// 40 bytes: 30 ASCII, then "é" (2 bytes) straddling byte 32, then 4-byte and 3-byte characters.
const std::string kForty = std::string(30, 'a') + "\xC3\xA9" + "\xF0\x9F\x98\x80" + "\xE2\x82\xAC" + "z";
// 1 + 2 + 3 + 4 bytes.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

const PieceCase kCases[] = {
    {"Empty", "", 32, {}},
    {"FortyBytesExtendedSplitOnBoundary", kForty, 32, {32, 8}},
    {"ExactlyThirtyTwo", std::string(32, 'b'), 32, {32}},
    {"ThirtyThreeAscii", std::string(33, 'b'), 32, {32, 1}},
    {"FourByteCharacterDoesNotFitAt31", std::string(31, 'c') + "\xF0\x9F\x98\x80", 32, {31, 4}},
    {"OneCharacterPerPiece", kMixed, 1, {1, 2, 3, 4}},
    {"InvalidLeadByteEndsText",
     "ab\xFF"
     "cd",
     32,
     {2, TEXT_PIECE_INVALID}},
    {"InvalidLeadByteOneCharacterPerPiece",
     "ab\xFF"
     "cd",
     1,
     {1, 1, TEXT_PIECE_INVALID}},
    {"ContinuationByteCannotStart",
     "\x80"
     "abc",
     32,
     {TEXT_PIECE_INVALID}},
    {"FiveByteLeadCannotStart", "a\xF8\x88\x80\x80\x80", 32, {1, TEXT_PIECE_INVALID}},
    // A character that runs past the end of the text must not be read past it.
    {"TruncatedCharacterAtEnd", "ab\xE2\x82", 32, {2, TEXT_PIECE_INVALID}},
    {"TruncatedFourByteAlone", "\xF0\x9F\x98", 1, {TEXT_PIECE_INVALID}},
};

class Utf8TextPiecesTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(Utf8TextPiecesTest, SplitsIntoWholeCharacters) {
    const PieceCase& c = GetParam();
    EXPECT_EQ(split(c.text, c.maxBytes), c.pieces);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8TextPiecesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PieceCase>& info) { return info.param.name; });

} // namespace
