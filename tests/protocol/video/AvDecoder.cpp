/*
 * Feeds encoded units to libavcodec one packet at a time and counts the pictures that come out
 * undamaged. The constructor sets up the codec context, decode() sends a unit and drains the
 * output through receivePictures(), and finish() flushes what the decoder still holds.
 */
#include "AvDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <cstring>

namespace twtest {

namespace {

const AVCodec* findDecoder(twtesthost::FixtureCodec codec) {
    switch (codec) {
    case twtesthost::FixtureCodec::H264:
        return avcodec_find_decoder(AV_CODEC_ID_H264);
    case twtesthost::FixtureCodec::Hevc:
        return avcodec_find_decoder(AV_CODEC_ID_HEVC);
    case twtesthost::FixtureCodec::Av1:
        // Chosen by name so that this decoder is used even when libavcodec has others for AV1;
        // null when the build lacks it.
        return avcodec_find_decoder_by_name("libdav1d");
    }
    return nullptr;
}

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

} // namespace

AvDecoder::AvDecoder(twtesthost::FixtureCodec codec) {
    const AVCodec* decoder = findDecoder(codec);
    if (decoder == nullptr) {
        return;
    }
    m_context = avcodec_alloc_context3(decoder);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (m_context == nullptr || m_packet == nullptr || m_frame == nullptr) {
        return;
    }
    m_context->thread_count = 1;
    // Any damage the decoder notices is an error, not something to conceal.
    m_context->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    if (avcodec_open2(m_context, decoder, nullptr) != 0) {
        // Freeing also sets m_context to null, which makes ready() false and decode() fail.
        avcodec_free_context(&m_context);
    }
}

AvDecoder::~AvDecoder() {
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
}

bool AvDecoder::receivePictures() {
    for (;;) {
        int result = avcodec_receive_frame(m_context, m_frame);
        // EAGAIN means the decoder wants more input and EOF that a drain is complete, so both end
        // the loop as success.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            m_lastError = errorText(result);
            return false;
        }
        // A frame can be returned without an error and still be marked damaged; the flags are read
        // first because av_frame_unref resets them.
        bool damaged = (m_frame->flags & AV_FRAME_FLAG_CORRUPT) || m_frame->decode_error_flags != 0;
        av_frame_unref(m_frame);
        if (damaged) {
            m_lastError = "damaged picture";
            return false;
        }
        m_pictures++;
    }
}

bool AvDecoder::decode(const std::vector<uint8_t>& unit) {
    if (m_context == nullptr || av_new_packet(m_packet, int(unit.size())) != 0) {
        m_lastError = "no decoder";
        return false;
    }
    memcpy(m_packet->data, unit.data(), unit.size());
    int result = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (result < 0) {
        m_lastError = errorText(result);
        return false;
    }
    return receivePictures();
}

int AvDecoder::finish() {
    // A null packet starts the drain. A second finish() is refused here and returns the same
    // count.
    if (m_context != nullptr && avcodec_send_packet(m_context, nullptr) == 0) {
        receivePictures();
    }
    return m_pictures;
}

} // namespace twtest
