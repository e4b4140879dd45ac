/*
 * Builds a session's settings, launches or resumes an app on a host record, and runs the stream
 * through the core into a recorder whose units are decoded afterwards. The settings passed to
 * launchApp must be the same ones given to streamThroughCore, since they carry the session key and
 * IV. The URL that launchApp returns goes into ServerInformation, which has to stay alive while
 * the core uses it.
 */
#include "HostRoad.h"

#include "CallbackRecorder.h"
#include "MediaCheck.h"
#include "NvHTTP.h"

#include <openssl/rand.h>
#include <QReadLocker>

#include <cstring>

namespace twdemo {

using twtest::CallbackRecorder;
using twtest::Slot;

STREAM_SETTINGS sessionStreamSettings(int width, int height, int fps) {
    STREAM_SETTINGS settings;
    ScInitStreamSettings(&settings);
    settings.width = width;
    settings.height = height;
    settings.fps = fps;
    settings.bitrateKbps = 2000;
    settings.packetSize = 1392;
    settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
    settings.videoFormats = VFMT_H264;
    settings.encryptionMask = ENCRYPT_ALL;
    RAND_bytes(reinterpret_cast<unsigned char*>(settings.sessionAesKey), sizeof(settings.sessionAesKey));
    // Clear first, then randomise: the other order would wipe the four random bytes at the front.
    std::memset(settings.sessionAesIv, 0, sizeof(settings.sessionAesIv));
    RAND_bytes(reinterpret_cast<unsigned char*>(settings.sessionAesIv), 4);
    return settings;
}

QString launchApp(NvComputer* host, int appId, const STREAM_SETTINGS& settings) {
    bool running = false;
    bool nvidia = false;
    {
        // One lock covers both reads, so they describe the same state of the record. The scope
        // ends before the request, so the record is not locked during network traffic.
        QReadLocker locker(&host->lock);
        running = host->currentGameId != 0;
        nvidia = host->isNvidiaServerSoftware;
    }
    NvHTTP http(host);
    return http.startApp(running ? QStringLiteral("resume") : QStringLiteral("launch"), nvidia, appId,
                         &settings, false, false, 0, true);
}

ServerInformation::ServerInformation(NvComputer* host, const QString& rtspUrl) {
    QReadLocker locker(&host->lock);
    m_address = host->activeAddress.address().toUtf8();
    m_appVersion = host->appVersion.toUtf8();
    m_gfeVersion = host->gfeVersion.toUtf8();
    m_rtspUrl = rtspUrl.toUtf8();
    // The core's struct holds bare pointers into the byte arrays above, so those must not change
    // once these are set.
    m_info.hostAddress = m_address.constData();
    m_info.appVersionText = m_appVersion.constData();
    m_info.hostSoftwareVersion = m_gfeVersion.isEmpty() ? nullptr : m_gfeVersion.constData();
    m_info.rtspUrl = m_rtspUrl.isEmpty() ? nullptr : m_rtspUrl.constData();
    m_info.serverCodecModeSupport = host->serverCodecModeSupport;
}

StreamOutcome streamThroughCore(ServerInformation& server, STREAM_SETTINGS& settings, size_t frames,
                                std::chrono::seconds timeout) {
    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.reset();
    CONNECTION_CALLBACKS connection = recorder.connectionCallbacks();
    VIDEO_DECODER_CALLBACKS video = recorder.videoCallbacks();
    AUDIO_OUTPUT_CALLBACKS audio = recorder.audioCallbacks();
    StreamOutcome outcome;
    outcome.startResult =
        ScStartConnection(server.get(), &settings, &connection, &video, &audio, nullptr, 0, nullptr, 0);
    if (outcome.startResult != 0) {
        return outcome;
    }
    // Each wait has its own timeout, so the two together can take twice as long; when the frames
    // fail to come, the audio is not waited for.
    outcome.arrived = recorder.waitForCount(Slot::SubmitDecodeUnit, frames, timeout) &&
                      recorder.waitForCount(Slot::SubmitAudioPacket, 1, timeout);
    ScStopConnection();

    VideoCheck decoder;
    const auto units = recorder.calls(Slot::SubmitDecodeUnit);
    outcome.frames = units.size();
    outcome.audioPackets = recorder.count(Slot::SubmitAudioPacket);
    for (const auto& call : units) {
        // decode stands first in the condition so that units after a failed one are still decoded;
        // only the first error text is kept.
        if (!decoder.decode(call.unit.bytes.data(), call.unit.bytes.size()) && outcome.error.empty()) {
            outcome.error = decoder.lastError();
        }
    }
    outcome.decoded = decoder.finish();
    // A decoder that never became ready counts as one more error, so such a run cannot report
    // zero.
    outcome.decodeErrors = decoder.errors() + (decoder.ready() ? 0 : 1);
    if (!decoder.ready() && outcome.error.empty()) {
        outcome.error = "no H.264 decoder";
    }
    return outcome;
}

} // namespace twdemo
