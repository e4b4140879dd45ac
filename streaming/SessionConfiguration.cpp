// Session construction and the stream configuration of initialize: stream settings, encryption and key,
// audio layout, the ordered format offer and the full-screen flag.
#include "Session.h"

#include "DisplayGeometry.h"
#include "EnvironmentSwitches.h"
#include "NvComputer.h"

#include <QReadLocker>
#include <QSettings>

#include <openssl/rand.h>

QSemaphore Session::activeSessionGate(1);
std::atomic<Session*> Session::activeSession{nullptr};

namespace {

Session::Probes realProbes() {
    Session::Probes probes;
    probes.testDecoder = [](SDL_Window* window, int selection, int videoFormat, int width, int height,
                            int fps) {
        return Session::testDecoder(window, static_cast<StreamingPreferences::VideoDecoderSelection>(selection),
                                    videoFormat, width, height, fps);
    };
    probes.hasAesNi = &DisplayGeometry::hasAesNi;
    probes.cpuCount = &SDL_GetCPUCount;
    return probes;
}

Session::Probes& installedProbes() {
    static Session::Probes probes = realProbes();
    return probes;
}

} // namespace

void Session::setProbes(const Probes* probes) {
    installedProbes() = probes != nullptr ? *probes : realProbes();
}

const Session::Probes& Session::probes() {
    return installedProbes();
}

Session::Session(NvComputer* computer, const NvApp& app, StreamingPreferences* preferences,
                 ComputerManager* registry)
    : preferences(preferences != nullptr ? preferences : StreamingPreferences::instance()), registry(registry),
      app(app) {
    {
        // The registry may delete its record during the stream; the session works on its own copy.
        QReadLocker locker(&computer->lock);
        hostRecord = std::make_unique<NvComputer>(*computer);
    }
    this->computer = hostRecord.get();
    hostUuid = hostRecord->uuid;
    connectionTestServer = QSettings().value(QStringLiteral("connectiontestserver")).toString().toUtf8();
    isFullScreen =
        this->preferences->windowMode != StreamingPreferences::WM_WINDOWED || !detectDesktopEnvironment();
    decoderLock = SDL_CreateMutex();
}

Session::~Session() {
    SDL_DestroyMutex(decoderLock);
}

bool Session::initialize(QQuickWindow* qtWindow) {
    this->qtWindow = qtWindow;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_VIDEO) failed: %s", SDL_GetError());
        return false;
    }
    SDL_StopTextInput();

    if (!configureStreamSettings()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }

    // Computed here for its log lines; the stream window computes it again when it opens.
    int x, y, width, height;
    windowRectForDisplay(&x, &y, &width, &height);

    SDL_Window* probeWindow = DisplayGeometry::createTestWindow();
    if (probeWindow == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to create window for hardware decode test: %s",
                     SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }

    {
        QReadLocker locker(&computer->lock);
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Server GPU: %s", qPrintable(computer->gpuModel));
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Server GFE version: %s", qPrintable(computer->gfeVersion));
    }

    shapeVideoFormats(probeWindow);
    chooseFullScreenFlag();

    bool ready = validateLaunch(probeWindow);
    if (ready) {
        streamSettings.videoFormats = supportedVideoFormats.front();
        ready = chooseDecoder(probeWindow);
    }

    SDL_DestroyWindow(probeWindow);
    if (!ready) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return ready;
}

int Session::probe(SDL_Window* probeWindow, int decoderSelection, int videoFormat) const {
    return probes().testDecoder(probeWindow, decoderSelection, videoFormat, streamSettings.width,
                                streamSettings.height, streamSettings.fps);
}

bool Session::configureStreamSettings() {
    ScInitStreamSettings(&streamSettings);
    const bool overridden = qualityOverride.width > 0;
    streamSettings.width = overridden ? qualityOverride.width : preferences->width;
    streamSettings.height = overridden ? qualityOverride.height : preferences->height;

    ScInitRendererCallbacks(&videoCallbacks);
    videoCallbacks.setup = &Session::videoSetup;

    streamSettings.fps = overridden ? qualityOverride.fps : preferences->fps;
    streamSettings.bitrateKbps = overridden ? qualityOverride.kbps : preferences->bitrateKbps;

    // Encrypting video costs too much without AES instructions or on a machine of two cores.
    streamSettings.encryptionMask = probes().hasAesNi() && probes().cpuCount() > 2 ? -1 : ENCRYPT_AUDIO;
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Video bitrate: %d kbps", streamSettings.bitrateKbps);

    // A fresh key for every session, never stored; the IV's first 4 bytes are the key id.
    if (RAND_bytes(streamSettings.sessionAesKey, sizeof(streamSettings.sessionAesKey)) != 1 ||
        RAND_bytes(streamSettings.sessionAesIv, 4) != 1) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "RAND_bytes() failed: no session key");
        return false;
    }

    switch (preferences->audioConfig) {
    case StreamingPreferences::AC_STEREO:
        streamSettings.audioConfiguration = AUDIO_LAYOUT_STEREO;
        break;
    case StreamingPreferences::AC_51_SURROUND:
        streamSettings.audioConfiguration = AUDIO_LAYOUT_5_1;
        break;
    case StreamingPreferences::AC_71_SURROUND:
        streamSettings.audioConfiguration = AUDIO_LAYOUT_7_1;
        break;
    default:
        // A stored value outside the enumeration would leave the core no audio stream to start.
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Unknown audio configuration %d; using stereo",
                    static_cast<int>(preferences->audioConfig));
        streamSettings.audioConfiguration = AUDIO_LAYOUT_STEREO;
        break;
    }

    ScInitRendererCallbacks(&audioCallbacks);
    audioCallbacks.setup = &Session::audioSetup;
    audioCallbacks.cleanup = &Session::audioCleanup;
    audioCallbacks.submitAudioPacket = &Session::audioSubmitPacket;
    audioCallbacks.capabilityFlags = audioCapabilities(streamSettings.audioConfiguration);
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Audio channel count: %d",
                (streamSettings.audioConfiguration >> 8) & 0xFF);
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Audio channel mask: %X",
                (streamSettings.audioConfiguration >> 16) & 0xFFFF);
    return true;
}

void Session::shapeVideoFormats(SDL_Window* probeWindow) {
    supportedVideoFormats = {VFMT_AV1_444_10BIT, VFMT_AV1_10BIT, VFMT_HEVC_444_10BIT, VFMT_HEVC_10BIT,
                             VFMT_AV1_444,       VFMT_AV1,       VFMT_HEVC_444,       VFMT_HEVC,
                             VFMT_H264_444,      VFMT_H264};
    SupportedVideoFormatList& formats = supportedVideoFormats;
    const int selection = preferences->videoDecoderSelection;
    const bool hdr = preferences->enableHdr;
    const bool yuv = preferences->enableYUV444;

    // Step C of the automatic choice: HEVC goes behind AV1 and H.264, and AV1 behind H.264 unless it
    // decodes in hardware.
    const auto preferH264OrAv1 = [&] {
        if (selection == StreamingPreferences::VDS_FORCE_SOFTWARE && hdr) {
            return;
        }
        formats.deprioritizeByMask(VFMT_MASK_HEVC);
        if (hdr) {
            return;
        }
        if (probe(probeWindow, selection, yuv ? VFMT_AV1_444 : VFMT_AV1) != 2) {
            formats.deprioritizeByMask(VFMT_MASK_AV1);
        }
    };

    switch (preferences->videoCodecConfig) {
    case StreamingPreferences::VCC_FORCE_H264:
        formats.removeByMask(~VFMT_MASK_H264);
        break;
    case StreamingPreferences::VCC_FORCE_HEVC:
    case StreamingPreferences::VCC_FORCE_HEVC_HDR_DEPRECATED:
        formats.removeByMask(~VFMT_MASK_HEVC);
        break;
    case StreamingPreferences::VCC_FORCE_AV1:
        // HEVC stays as the fall-back of a host without AV1.
        formats.removeByMask(~(VFMT_MASK_AV1 | VFMT_MASK_HEVC));
        break;
    case StreamingPreferences::VCC_AUTO: {
        const int hevc = yuv ? (hdr ? VFMT_HEVC_444_10BIT : VFMT_HEVC_444) : (hdr ? VFMT_HEVC_10BIT : VFMT_HEVC);
        const int hevcResult = probe(probeWindow, selection, hevc);
        if (hevcResult == 2) {
            formats.deprioritizeByMask(VFMT_MASK_AV1);
        } else if (hevcResult == 0 && hdr) {
            formats.removeByMask(VFMT_HEVC_10BIT | VFMT_HEVC_444_10BIT);
            if (probe(probeWindow, selection, yuv ? VFMT_AV1_444_10BIT : VFMT_AV1_10BIT) != 0) {
                preferH264OrAv1();
            } else {
                formats.removeByMask(VFMT_AV1_10BIT | VFMT_AV1_444_10BIT);
                if (probe(probeWindow, selection, yuv ? VFMT_HEVC_444 : VFMT_HEVC) == 2) {
                    formats.deprioritizeByMask(VFMT_MASK_AV1);
                } else {
                    preferH264OrAv1();
                }
            }
        } else {
            preferH264OrAv1();
        }
        break;
    }
    default:
        break;
    }

    if (yuv) {
        formats.deprioritizeByMask(~VFMT_MASK_444);
    } else {
        formats.removeByMask(VFMT_MASK_444);
    }
    if (hdr) {
        formats.deprioritizeByMask(~VFMT_MASK_10BIT);
    } else {
        formats.removeByMask(VFMT_MASK_10BIT);
    }
}

void Session::chooseFullScreenFlag() {
    const int desktopFlag = detectDesktopEnvironment() ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN;
    switch (preferences->windowMode) {
    case StreamingPreferences::WM_FULLSCREEN:
        fullScreenFlag = SDL_WINDOW_FULLSCREEN;
        break;
    case StreamingPreferences::WM_FULLSCREEN_DESKTOP:
        fullScreenFlag = desktopFlag;
        break;
    default:
        fullScreenFlag = isGlSlow() ? SDL_WINDOW_FULLSCREEN : desktopFlag;
        break;
    }
}
