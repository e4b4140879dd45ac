// Scanning H.264 and HEVC Annex-B byte streams: start codes (00 00 01, or 00 00 00 01), the NAL unit type
// after each, and what the depacketizer needs to know of a unit type (delimiter, SEI, random-access
// picture, parameter set). Pure functions of the bytes given.
#pragma once

#include <cstdint>

enum class NalFormat { H264, Hevc };

// The offset of the first Annex-B start code at or after `from` (a 4-byte code counts from its leading
// zero), or length when there is none.
uint32_t findStartCode(const char* data, uint32_t length, uint32_t from);

// The length of the start code at offset (3 or 4); offset must hold one.
uint32_t startCodeLength(const char* data, uint32_t offset);

// The NAL unit type of the unit whose start code is at offset, or -1 when its header lies beyond length.
int nalUnitType(NalFormat format, const char* data, uint32_t length, uint32_t offset);

// The offset of the start code that follows the unit at offset, or length when it is the last.
uint32_t nextUnit(const char* data, uint32_t length, uint32_t offset);

bool isAccessUnitDelimiter(NalFormat format, int type);
bool isSei(NalFormat format, int type);
// An IDR slice (H.264) or an IRAP picture (HEVC types 16 to 21).
bool isRandomAccessPicture(NalFormat format, int type);
// The unit that opens a frame's parameter sets: the SPS (H.264) or the VPS (HEVC).
bool isFirstParameterSet(NalFormat format, int type);
bool isPictureParameterSet(NalFormat format, int type);

// The FRAME_BUFFER_* type of data that begins with a start code (SPS, PPS, VPS), else
// FRAME_BUFFER_PICTURE.
uint32_t annexBBufferType(NalFormat format, const char* data, uint32_t length);
