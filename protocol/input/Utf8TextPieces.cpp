#include "Utf8TextPieces.h"

namespace {

// Bytes of the character that the lead byte starts, or 0 when it starts none.
size_t characterLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

} // namespace

long nextTextPiece(const unsigned char* text, size_t remaining, size_t maxBytes) {
    size_t piece = 0;
    while (piece < remaining) {
        size_t length = characterLength(text[piece]);
        if (length == 0 || length > remaining - piece) {
            break;
        }
        if (piece > 0 && piece + length > maxBytes) {
            break;
        }
        piece += length;
    }
    if (piece == 0 && remaining > 0) {
        return TEXT_PIECE_INVALID;
    }
    return static_cast<long>(piece);
}
