#pragma once

// Finds NAL units in an Annex B byte stream, converts between NAL payload and RBSP, and reads and writes
// H.264 sequence parameter sets (nal_unit_type 7 only) with their VUI and HRD parameters.
#include "H264Stream.h"

#include <cstdint>

// The first NAL unit of bytes: its start after the 3- or 4-byte start code and its end (the next start
// code or 00 00 00, else size). Returns its length; 0 with both positions 0 when there is no start code.
int findNalUnit(const uint8_t* bytes, int size, int* nalStart, int* nalEnd);

namespace H264SpsRewriter {

// Removes the emulation-prevention bytes of the NAL payload into rbsp. In: nalSize bytes of input and
// rbspSize bytes of room; out: the input bytes consumed and the RBSP length. Returns the RBSP length, or
// -1 for 00 00 00/01/02 inside the unit, a 00 00 03 followed by a byte above 03, or no room.
int nalToRbsp(const uint8_t* nal, int* nalSize, uint8_t* rbsp, int* rbspSize);

// Writes a leading 00 byte and the RBSP with emulation-prevention bytes inserted. In: nalSize bytes of
// room; out: the bytes written. Returns them, or -1 when the room is too small.
int rbspToNal(const uint8_t* rbsp, int rbspSize, uint8_t* nal, int* nalSize);

// A stream with zero-filled records; free it with destroyStream.
H264Stream* createStream();
void destroyStream(H264Stream* stream);

// Parses one SPS NAL unit (without start code) into the stream's records. Returns the input bytes used,
// or -1 for a unit that is not an SPS, has bad emulation bytes or ends before the SPS does (the fields
// read before the end stay in the record).
int readNalUnit(H264Stream* stream, const uint8_t* bytes, int size);

// Writes the records as one SPS NAL unit with a leading 00 byte into capacity bytes. Returns the bytes
// written, or -1 when the header is not an SPS or the unit does not fit.
int writeNalUnit(H264Stream* stream, uint8_t* bytes, int capacity);

} // namespace H264SpsRewriter
