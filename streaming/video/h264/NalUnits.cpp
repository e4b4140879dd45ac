// Annex B start codes and the emulation-prevention bytes of NAL units.
#include "H264SpsRewriter.h"

int findNalUnit(const uint8_t* bytes, int size, int* nalStart, int* nalEnd) {
    *nalStart = 0;
    *nalEnd = 0;
    int i = 0;
    for (;; ++i) {
        if (i + 2 >= size) {
            return 0;
        }
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            break;
        }
        // The size test comes first so that bytes[i + 3] is not read past the end. For 00 00 00 01
        // 67 the unit starts at 4.
        if (i + 3 < size && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1) {
            ++i;
            break;
        }
    }
    *nalStart = i + 3;
    int j = *nalStart;
    // Also stops two bytes before the end, where no three-byte pattern fits; the unit then runs to
    // size.
    while (j + 2 < size && !(bytes[j] == 0 && bytes[j + 1] == 0 && bytes[j + 2] <= 1)) {
        ++j;
    }
    *nalEnd = j + 2 < size ? j : size;
    return *nalEnd - *nalStart;
}

namespace H264SpsRewriter {

int nalToRbsp(const uint8_t* nal, int* nalSize, uint8_t* rbsp, int* rbspSize) {
    int zeros = 0;
    int i = 0;
    int j = 0;
    while (i < *nalSize) {
        if (zeros == 2 && nal[i] < 0x03) {
            return -1;
        }
        if (zeros == 2 && nal[i] == 0x03) {
            if (i + 1 == *nalSize) {
                ++i; // a final emulation-prevention byte is dropped
                break;
            }
            if (nal[i + 1] > 0x03) {
                return -1;
            }
            // Skips the 03 and restarts the count: 00 00 03 01 becomes 00 00 01.
            ++i;
            zeros = 0;
            continue;
        }
        if (j >= *rbspSize) {
            return -1;
        }
        rbsp[j] = nal[i];
        // Never exceeds 2, because a third zero in a row was already rejected above.
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        ++i;
        ++j;
    }
    *nalSize = i;
    *rbspSize = j;
    return j;
}

int rbspToNal(const uint8_t* rbsp, int rbspSize, uint8_t* nal, int* nalSize) {
    if (*nalSize < 1) {
        return -1;
    }
    nal[0] = 0x00;
    int j = 1;
    int zeros = 0;
    int i = 0;
    while (i < rbspSize) {
        if (j >= *nalSize) {
            return -1;
        }
        // After two zeros, a byte of 00 to 03 needs a 03 before it: 00 00 01 becomes 00 00 03 01.
        // The input index stays put, so the next round writes the byte itself after checking the
        // room again.
        if (zeros == 2 && (rbsp[i] & ~0x03) == 0) {
            nal[j++] = 0x03;
            zeros = 0;
            continue;
        }
        nal[j++] = rbsp[i];
        zeros = rbsp[i] == 0 ? zeros + 1 : 0;
        ++i;
    }
    *nalSize = j;
    return j;
}

} // namespace H264SpsRewriter
