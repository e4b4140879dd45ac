/*
 * Feeds encoded video and audio to real decoders and keeps a tally of what they give back or
 * refuse. For video, decode sends one unit and receivePictures then takes out the frames that are
 * ready, so a picture may be counted in a later call than the one that sent it. Calling finish
 * flushes the frames still held back, so it belongs after the last unit.
 */
#include "MediaCheck.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}
#include <opus.h>

namespace twdemo {

namespace {

const AVCodec* findDecoder(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::H264:
        return avcodec_find_decoder(AV_CODEC_ID_H264);
    case VideoCodec::Hevc:
        return avcodec_find_decoder(AV_CODEC_ID_HEVC);
    // Asking by name ties AV1 to libdav1d; a libavcodec built without it yields null here, and the
    // check then stays not ready.
    case VideoCodec::Av1:
        return avcodec_find_decoder_by_name("libdav1d");
    }
    return nullptr;
}

} // namespace

VideoCheck::VideoCheck(VideoCodec videoCodec) {
    const AVCodec* codec = findDecoder(videoCodec);
    if (codec == nullptr) {
        return;
    }
    m_context = avcodec_alloc_context3(codec);
    if (m_context == nullptr) {
        return;
    }
    // Frame threading would hold results back and report a unit's error on a later call.
    m_context->thread_count = 1;
    m_context->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        // This also sets m_context to null, which is what makes ready() false.
        avcodec_free_context(&m_context);
        return;
    }
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
}

VideoCheck::~VideoCheck() {
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
}

bool VideoCheck::receivePictures() {
    for (;;) {
        const int result = avcodec_receive_frame(m_context, m_frame);
        // EAGAIN means the decoder wants more input and EOF that it is fully drained; both are
        // normal ends of the loop.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE];
            av_strerror(result, text, sizeof(text));
            m_lastError = text;
            return false;
        }
        // Read before the unref, which resets the frame's fields.
        const bool damaged =
            (m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || m_frame->decode_error_flags != 0;
        av_frame_unref(m_frame);
        if (damaged) {
            m_lastError = "damaged picture";
            return false;
        }
        ++m_pictures;
    }
}

bool VideoCheck::decode(const uint8_t* data, size_t length) {
    if (!ready()) {
        m_lastError = "no decoder";
        ++m_errors;
        return false;
    }
    // The packet has no reference-counted buffer, so libavcodec copies the bytes and the caller's
    // data need only last for this call.
    m_packet->data = const_cast<uint8_t*>(data);
    m_packet->size = int(length);
    const int result = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(result, text, sizeof(text));
        m_lastError = text;
        ++m_errors;
        return false;
    }
    if (!receivePictures()) {
        ++m_errors;
        return false;
    }
    return true;
}

int VideoCheck::finish() {
    if (ready()) {
        // A null packet starts draining, after which the decoder gives out its delayed frames
        // until EOF.
        avcodec_send_packet(m_context, nullptr);
        if (!receivePictures()) {
            ++m_errors;
        }
    }
    return m_pictures;
}

// 5760 samples per channel are 120 ms at 48 kHz, the longest Opus packet; stereo needs 11520
// values.
OpusCheck::OpusCheck(int channels) : m_channels(channels), m_pcm(size_t(5760 * channels)) {
    int error = 0;
    m_decoder = opus_decoder_create(48000, channels, &error);
    if (error != OPUS_OK) {
        m_decoder = nullptr;
    }
}

OpusCheck::~OpusCheck() {
    if (m_decoder != nullptr) {
        opus_decoder_destroy(m_decoder);
    }
}

bool OpusCheck::decode(const uint8_t* data, size_t length) {
    if (!ready()) {
        ++m_errors;
        return false;
    }
    // The result counts samples per channel: a 20 ms packet adds 960, in mono and stereo alike.
    const int samples = opus_decode(m_decoder, data, opus_int32(length), m_pcm.data(), 5760, 0);
    if (samples < 0) {
        ++m_errors;
        return false;
    }
    ++m_packets;
    m_samples += samples;
    return true;
}

} // namespace twdemo
