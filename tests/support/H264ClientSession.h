// What a test hands ScStartConnection to stream H.264 with stereo audio, everything encrypted, from a
// host at a loopback address: the server record (whose texts it owns) and the stream settings, which the
// test may still change before the start; and the connection it starts, which it stops at its end.
#pragma once

#include "CallbackRecorder.h"
#include "StreamCore.h"

#include <array>
#include <cstdint>
#include <string>

namespace twtest {

class H264ClientSession {
  public:
    H264ClientSession(std::string address, std::string appVersion, std::string rtspUrl, int width, int height,
                      int fps, const std::array<uint8_t, 16>& key);
    // Stops the connection when start began one.
    ~H264ClientSession();
    H264ClientSession(const H264ClientSession&) = delete;
    H264ClientSession& operator=(const H264ClientSession&) = delete;

    // ScStartConnection with the recorder's connection, video and audio callbacks; its result. The video
    // callbacks carry videoCapabilities (with CAPABILITY_PULL_RENDERER the decoder pulls the units).
    int start(CallbackRecorder& recorder, int videoCapabilities = 0);

    SERVER_INFORMATION server;
    STREAM_SETTINGS settings;

  private:
    bool m_started = false;
    std::string m_address;
    std::string m_appVersion;
    std::string m_rtspUrl;
};

} // namespace twtest
