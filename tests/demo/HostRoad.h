// The streaming session's part of the host road, shared by tw_hosts_demo and the end-to-end test: the
// stream settings as the session fills them, the launch on a host record, and the core's stream from the
// launch's URL with every frame decoded (libavcodec) and the audio packets counted.
#pragma once

#include "NvComputer.h"
#include "StreamCore.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <string>

namespace twdemo {

// Cleared settings with the stream's size and rate, H.264 and stereo, every stream encrypted, packets of
// 1392 bytes, a fresh random key, and an IV of 4 random bytes followed by 12 zeros.
STREAM_SETTINGS sessionStreamSettings(int width, int height, int fps);

// "resume" when the host reports a running game, else "launch", through NvHTTP on the record; returns
// the launch's RTSP URL (empty when the host gave none). Throws what NvHTTP::startApp throws.
QString launchApp(NvComputer* host, int appId, const STREAM_SETTINGS& settings);

// SERVER_INFORMATION from the record (active address without its port, app version, GFE version when
// not empty, codec modes) and the launch's URL (when not empty), with the texts it points at.
class ServerInformation {
  public:
    ServerInformation(NvComputer* host, const QString& rtspUrl);
    ServerInformation(const ServerInformation&) = delete;
    ServerInformation& operator=(const ServerInformation&) = delete;
    SERVER_INFORMATION* get() { return &m_info; }

  private:
    QByteArray m_address;
    QByteArray m_appVersion;
    QByteArray m_gfeVersion;
    QByteArray m_rtspUrl;
    SERVER_INFORMATION m_info{};
};

struct StreamOutcome {
    int startResult = -1; // ScStartConnection's
    bool arrived = false; // the frames and at least one audio packet came in time
    size_t frames = 0;    // decode units received
    int decoded = 0;      // pictures libavcodec made of them
    int decodeErrors = 0;
    size_t audioPackets = 0;
    std::string error; // the first decode error
};

// Starts the core with the recording callback tables (CallbackRecorder, reset first), waits for
// `frames` decode units and an audio packet, stops the core and decodes every unit.
StreamOutcome streamThroughCore(ServerInformation& server, STREAM_SETTINGS& settings, size_t frames,
                                std::chrono::seconds timeout);

} // namespace twdemo
