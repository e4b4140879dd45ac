// Splits UTF-8 text into pieces of whole characters, for text that goes to the host in several packets.
#pragma once

#include <cstddef>

// What nextTextPiece returns when the text cannot go on at its first byte: the byte cannot start a
// character, or the character it starts runs past the end of the text.
constexpr long TEXT_PIECE_INVALID = -1;

// The length of the piece at the start of text (`remaining` bytes): one whole character, then further
// whole characters while the piece stays within maxBytes (so maxBytes 1 gives one character per piece).
// A character that cannot be read ends the piece before it; the next call then reports it. Returns 0
// when nothing remains, TEXT_PIECE_INVALID when the first character cannot be read. Continuation bytes
// are not checked; only the lead byte decides a character's length (1 to 4 bytes).
long nextTextPiece(const unsigned char* text, size_t remaining, size_t maxBytes);
