// libavcodec as the proof that frames arrived whole: decodes the bytes of each decode unit and counts the
// pictures and the errors.
#pragma once

#include "VideoFixture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace twtest {

class AvDecoder {
  public:
    explicit AvDecoder(twtesthost::FixtureCodec codec);
    ~AvDecoder();
    AvDecoder(const AvDecoder&) = delete;
    AvDecoder& operator=(const AvDecoder&) = delete;

    bool ready() const { return m_context != nullptr; }
    // Decodes one unit. False when libavcodec refused it or reported a damaged picture.
    bool decode(const std::vector<uint8_t>& unit);
    // Drains the decoder; returns the number of pictures decoded in all.
    int finish();
    int pictures() const { return m_pictures; }
    const std::string& lastError() const { return m_lastError; }

  private:
    bool receivePictures();

    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_pictures = 0;
    std::string m_lastError;
};

} // namespace twtest
