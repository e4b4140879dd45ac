// Proof that media arrived whole, from the client's side: decode units decoded with libavcodec (H.264,
// HEVC or AV1) and Opus packets decoded with libopus, counting pictures, samples and errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct OpusDecoder;

namespace twdemo {

enum class VideoCodec { H264, Hevc, Av1 };

class VideoCheck {
  public:
    // Damage that the decoder notices counts as an error; nothing is concealed.
    explicit VideoCheck(VideoCodec codec = VideoCodec::H264);
    ~VideoCheck();
    VideoCheck(const VideoCheck&) = delete;
    VideoCheck& operator=(const VideoCheck&) = delete;

    bool ready() const { return m_context != nullptr; }
    // Decodes one access unit (Annex B, or AV1 OBUs). False when libavcodec refused it or reported a
    // damaged picture.
    bool decode(const uint8_t* data, size_t length);
    bool decode(const std::vector<uint8_t>& unit) { return decode(unit.data(), unit.size()); }
    // Drains the decoder; returns the number of pictures decoded in all.
    int finish();
    int pictures() const { return m_pictures; }
    int errors() const { return m_errors; }
    const std::string& lastError() const { return m_lastError; }

  private:
    bool receivePictures();

    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_pictures = 0;
    int m_errors = 0;
    std::string m_lastError;
};

class OpusCheck {
  public:
    explicit OpusCheck(int channels);
    ~OpusCheck();
    OpusCheck(const OpusCheck&) = delete;
    OpusCheck& operator=(const OpusCheck&) = delete;

    bool ready() const { return m_decoder != nullptr; }
    // Decodes one packet. False when libopus refused it.
    bool decode(const uint8_t* data, size_t length);
    int packets() const { return m_packets; }
    int errors() const { return m_errors; }
    long samples() const { return m_samples; }

  private:
    OpusDecoder* m_decoder = nullptr;
    int m_channels;
    std::vector<int16_t> m_pcm;
    int m_packets = 0;
    int m_errors = 0;
    long m_samples = 0;
};

} // namespace twdemo
