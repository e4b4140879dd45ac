/*
 * Prepares the server record and settings for one connection, starts it with a recorder's
 * callbacks and stops it on destruction. The record holds bare pointers into strings that the
 * object owns, so a copy would point into the original's texts.
 */
#include "H264ClientSession.h"

#include <cstring>

namespace twtest {

H264ClientSession::H264ClientSession(std::string address, std::string appVersion, std::string rtspUrl,
                                     int width, int height, int fps, const std::array<uint8_t, 16>& key)
    : m_address(std::move(address)), m_appVersion(std::move(appVersion)), m_rtspUrl(std::move(rtspUrl)) {
    // The pointers come from the members, since the parameters have already been moved from.
    server =
        SERVER_INFORMATION{m_address.c_str(), m_appVersion.c_str(), nullptr, m_rtspUrl.c_str(), SCM_H264};
    ScInitStreamSettings(&settings);
    settings.width = width;
    settings.height = height;
    settings.fps = fps;
    settings.packetSize = 1392;
    settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
    settings.videoFormats = VFMT_H264;
    settings.encryptionMask = ENCRYPT_ALL;
    memcpy(settings.sessionAesKey, key.data(), key.size());
}

H264ClientSession::~H264ClientSession() {
    // ScStopConnection takes no handle, so a session that never called start must not reach it: it
    // could end another session's connection.
    if (m_started) {
        ScStopConnection();
    }
}

int H264ClientSession::start(CallbackRecorder& recorder, int videoCapabilities) {
    CONNECTION_CALLBACKS connection = recorder.connectionCallbacks();
    VIDEO_DECODER_CALLBACKS video = recorder.videoCallbacks(videoCapabilities);
    AUDIO_OUTPUT_CALLBACKS audio = recorder.audioCallbacks();
    m_started = true; // a stop after a failed start does nothing
    return ScStartConnection(&server, &settings, &connection, &video, &audio, nullptr, 0, nullptr, 0);
}

} // namespace twtest
