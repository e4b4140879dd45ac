// The decoder probes of the session: one format at a time as a probe-only decoder, the final decoder
// check of initialize, and the capability probe of the system properties.
#include "Session.h"

#include "FFmpegVideoDecoder.h"

#include <QByteArray>

#include <memory>

namespace {

// A probe-only decoder for the parameters, or null when none initialises (logged).
std::unique_ptr<FFmpegVideoDecoder> probeDecoder(SDL_Window* window, int decoderSelection,
                                                 int rendererSelection, int videoFormat, int width,
                                                 int height, int fps) {
    // The text is fixed because a probe runs with vsyncEnabled false, unlike createDecoder, which
    // logs the setting it was given.
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "V-sync %s", "disabled");
    DECODER_PARAMETERS params{};
    params.window = window;
    params.decoderSelection = decoderSelection;
    params.rendererSelection = rendererSelection;
    params.videoFormat = videoFormat;
    params.width = width;
    params.height = height;
    params.frameRate = fps;
    params.vsyncEnabled = false;
    params.framePacingEnabled = false;
    params.probeOnly = true;
    // The unique_ptr frees a decoder whose initialize fails when the error path returns null. On
    // success the caller becomes the owner, and the probe ends when that pointer goes out of
    // scope.
    auto decoder = std::make_unique<FFmpegVideoDecoder>(true);
    if (!decoder->initialize(&params)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Unable to load FFmpeg decoder");
        return nullptr;
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "FFmpeg-based video decoder chosen");
    return decoder;
}

// The integer value of an override variable, when it holds one.
bool integerOverride(const char* name, int* value) {
    // qEnvironmentVariableIntValue reports through ok whether the variable is set and parses as an
    // integer. *value is written only then, so "0" counts as an override, while an unset variable
    // or "abc" leaves the caller's value alone.
    bool ok = false;
    const int parsed = qEnvironmentVariableIntValue(name, &ok);
    if (ok) {
        *value = parsed;
    }
    return ok;
}

} // namespace

// Returns 0 when no decoder initialises for these parameters, 1 when one does without hardware
// acceleration and 2 when it has hardware acceleration. The decoder is destroyed on return, so
// nothing of it reaches the session.
int Session::testDecoder(SDL_Window* window, StreamingPreferences::VideoDecoderSelection selection,
                         int videoFormat, int width, int height, int fps) {
    const auto decoder =
        probeDecoder(window, selection, StreamingPreferences::RS_PROBE_ONLY, videoFormat, width, height, fps);
    if (!decoder) {
        return 0;
    }
    return decoder->hasHardwareAcceleration() ? 2 : 1;
}

// Probes with the user's own decoder and renderer choices and the first supported format, so
// supportedVideoFormats must not be empty. The callbacks, stream settings and isFullScreen are
// changed only after a successful probe.
bool Session::chooseDecoder(SDL_Window* probeWindow) {
    const auto decoder =
        probeDecoder(probeWindow, preferences->videoDecoderSelection, preferences->rendererSelection,
                     supportedVideoFormats.front(), streamSettings.width, streamSettings.height,
                     streamSettings.fps);
    if (!decoder) {
        return false;
    }

    videoCallbacks.capabilityFlags = decoder->decoderCapabilities();
    // This reads back the flags stored just above, so the two assignments must keep their order. A
    // pull renderer gets a null submit callback.
    videoCallbacks.submitDecodeUnit = (videoCallbacks.capabilityFlags & CAPABILITY_PULL_RENDERER)
                                          ? nullptr
                                          : &Session::videoSubmitDecodeUnit;

    int value = 0;
    // An override wins over what the decoder reports, and colour space and range are decided
    // separately: with only COLOR_RANGE_OVERRIDE set, the colour space still comes from the
    // decoder.
    if (integerOverride("COLOR_SPACE_OVERRIDE", &value)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Using colorspace override: %d", value);
        streamSettings.colorSpace = value;
    } else {
        streamSettings.colorSpace = decoder->colorspace();
    }
    if (integerOverride("COLOR_RANGE_OVERRIDE", &value)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Using color range override: %d", value);
        streamSettings.colorRange = value;
    } else {
        streamSettings.colorRange = decoder->colorRange();
    }

    // This can only switch full screen on. A renderer without that demand leaves the earlier
    // choice as it was.
    if (decoder->rendererAlwaysFullScreen()) {
        isFullScreen = true;
    }
    return true;
}

void Session::probeDecoderCapabilities(SDL_Window* window, bool* hasHardwareAcceleration,
                                       bool* rendererAlwaysFullScreen, bool* supportsHdr,
                                       QSize* maximumResolution) {
    using Prefs = StreamingPreferences;
    const auto probe = [window](int format, int selection) {
        return probeDecoder(window, selection, Prefs::RS_PROBE_ONLY, format, 1920, 1080, 60);
    };

    // A working hardware decoder for 10-bit HEVC answers all four questions in one probe, so the
    // slower search below is skipped.
    if (const auto decoder = probe(VFMT_HEVC_10BIT, Prefs::VDS_FORCE_HARDWARE)) {
        *hasHardwareAcceleration = decoder->hasHardwareAcceleration();
        *rendererAlwaysFullScreen = decoder->rendererAlwaysFullScreen();
        *supportsHdr = decoder->supportsHdr();
        *maximumResolution = decoder->maximumResolution();
        return;
    }

    *supportsHdr = false;
    // Order matters: the remaining hardware format comes before the two software ones, because the
    // first that initialises settles the HDR answer, even when that answer is false.
    const std::pair<int, int> hdrCandidates[] = {{VFMT_AV1_10BIT, Prefs::VDS_FORCE_HARDWARE},
                                                 {VFMT_HEVC_10BIT, Prefs::VDS_FORCE_SOFTWARE},
                                                 {VFMT_AV1_10BIT, Prefs::VDS_FORCE_SOFTWARE}};
    for (const auto& [format, selection] : hdrCandidates) {
        if (const auto decoder = probe(format, selection)) {
            *supportsHdr = decoder->supportsHdr();
            break;
        }
    }

    // The other three answers come from a fresh 8-bit probe, not from the HDR loop, which may have
    // stopped at a forced software decoder. H.264 is tried with automatic selection, so software
    // is acceptable there.
    auto decoder = probe(VFMT_HEVC, Prefs::VDS_FORCE_HARDWARE);
    if (!decoder) {
        decoder = probe(VFMT_H264, Prefs::VDS_AUTO);
    }
    // On this path only *supportsHdr has been written; the other three outputs keep the values the
    // caller put in them.
    if (!decoder) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to find ANY working H.264 or HEVC decoder!");
        return;
    }
    *hasHardwareAcceleration = decoder->hasHardwareAcceleration();
    *rendererAlwaysFullScreen = decoder->rendererAlwaysFullScreen();
    *maximumResolution = decoder->maximumResolution();
}
