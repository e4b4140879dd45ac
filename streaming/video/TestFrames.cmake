# Writes the test frames of testframes/ into a C++ source as byte arrays, each padded with the zero
# bytes FFmpeg's parsers may read past the end. Re-run whenever a frame file changes.
function(tw_embed_test_frames output)
    set(_frames H264:h264 H264_444:h264_444 HEVC:hevc HEVC_10BIT:hevc_10bit HEVC_444:hevc_444
        HEVC_444_10BIT:hevc_444_10bit AV1:av1 AV1_10BIT:av1_10bit AV1_444:av1_444 AV1_444_10BIT:av1_444_10bit)
    set(_arrays "")
    set(_cases "")
    foreach(_entry IN LISTS _frames)
        string(REPLACE ":" ";" _pair ${_entry})
        list(GET _pair 0 _format)
        list(GET _pair 1 _name)
        set(_file ${CMAKE_CURRENT_SOURCE_DIR}/testframes/${_name}.bin)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
        file(READ ${_file} _hex HEX)
        file(SIZE ${_file} _size)
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
        string(APPEND _arrays "const uint8_t k_${_name}[${_size} + AV_INPUT_BUFFER_PADDING_SIZE] = {${_bytes}};\n")
        string(APPEND _cases "    case VFMT_${_format}:\n        return TestFrame{k_${_name}, ${_size}};\n")
    endforeach()
    file(CONFIGURE OUTPUT ${output} CONTENT [[
// Generated from testframes/ by TestFrames.cmake; do not edit.
#include "TestFrames.h"

#include "StreamCore.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

@_arrays@
} // namespace

TestFrame testFrameFor(int videoFormat) {
    switch (videoFormat) {
@_cases@    default:
        return TestFrame{};
    }
}
]] @ONLY)
endfunction()
