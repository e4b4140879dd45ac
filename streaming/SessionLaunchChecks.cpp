// The launch checks of initialize: what the user asked for against what the host reports and what this
// machine decodes. They narrow the format offer, warn, and refuse only what cannot work.
#include "Session.h"

#include "InputTranslator.h"
#include "NvComputer.h"

#include <QReadLocker>

namespace {

// The host's codec modes of each group of formats.
constexpr int kAv1CodecModes = SCM_AV1 | SCM_AV1_10BIT | SCM_AV1_444 | SCM_AV1_444_10BIT;
// These groups overlap: a mode that is both ten-bit and 4:4:4 stands here and in the next group,
// so a host with only such a mode passes the host side of both the HDR and the 4:4:4 checks.
constexpr int kTenBitCodecModes = SCM_HEVC_10BIT | SCM_AV1_10BIT | SCM_HEVC_444_10BIT | SCM_AV1_444_10BIT;
constexpr int kYuv444CodecModes = SCM_H264_444 | SCM_HEVC_444 | SCM_HEVC_444_10BIT | SCM_AV1_444 |
                                  SCM_AV1_444_10BIT;

struct HostFacts {
    QString name;
    QString gfeVersion;
    int serverCodecModeSupport = 0;
    int maxLumaPixelsHEVC = 0;
    bool isSupportedServerVersion = false;
    bool isNvidiaServerSoftware = false;
};

// Copies the needed fields by value under the read lock, so that validateLaunch can probe decoders
// and emit signals later without holding the lock, and judges every step by one consistent set of
// facts.
HostFacts readHostFacts(const NvComputer* computer) {
    QReadLocker locker(&computer->lock);
    HostFacts facts;
    facts.name = computer->name;
    facts.gfeVersion = computer->gfeVersion;
    facts.serverCodecModeSupport = computer->serverCodecModeSupport;
    facts.maxLumaPixelsHEVC = computer->maxLumaPixelsHEVC;
    facts.isSupportedServerVersion = computer->isSupportedServerVersion;
    facts.isNvidiaServerSoftware = computer->isNvidiaServerSoftware;
    return facts;
}

bool is444(int format) {
    return (format & VFMT_MASK_444) != 0;
}

} // namespace

// With configuration warnings turned off the text is dropped, but the callers still narrow the
// formats or lower the settings. A warning therefore never carries the change itself.
void Session::addLaunchWarning(const QString& text) {
    if (!preferences->configurationWarnings) {
        return;
    }
    launchWarnings.append(text);
    emit launchWarningsChanged();
}

// Runs the checks in order, since each step works on the formats the earlier ones left over. A
// false return always follows a displayLaunchError; every lesser problem is a warning. The results
// of probe are read as 0 for no decoder, 1 for software only and 2 for hardware.
bool Session::validateLaunch(SDL_Window* probeWindow) {
    using Prefs = StreamingPreferences;
    const HostFacts host = readHostFacts(computer);
    // This is a reference to the member, so whatever the steps remove stays removed after the
    // method returns.
    SupportedVideoFormatList& formats = supportedVideoFormats;
    const int selection = preferences->videoDecoderSelection;
    const int codec = preferences->videoCodecConfig;
    const bool hdr = preferences->enableHdr;
    // Cuts the host's modes down to one group and asks whether the offer still shares a format
    // with them. The list is captured by reference, so each call sees the removals made so far.
    const auto bothSupport = [&](int codecModes) {
        return (formats.maskByServerCodecModes(host.serverCodecModeSupport & codecModes)) != 0;
    };

    // 1. Host version.
    if (!host.isSupportedServerVersion) {
        emit displayLaunchError(tr("The version of GeForce Experience on %1 is not supported by this build of "
                                   "Tidewatch. You must update Tidewatch to stream from %1.")
                                    .arg(host.name));
        return false;
    }

    // 2, 3. Settings that may hurt.
    if (preferences->absoluteMouseMode && !app.isAppCollectorGame) {
        addLaunchWarning(tr("Your selection to enable remote desktop mouse mode may cause problems in games."));
    }
    if (selection == Prefs::VDS_FORCE_SOFTWARE) {
        addLaunchWarning(tr("Your settings selection to force software decoding may cause poor streaming "
                            "performance."));
    }

    // 4. AV1.
    if (formats.mask() & VFMT_MASK_AV1) {
        if (bothSupport(kAv1CodecModes)) {
            // The other cases are dealt with elsewhere: forced software was warned about above,
            // forced hardware is settled in step 14, and HDR with a forced codec has its own
            // ten-bit probes in step 7.
            if (!hdr && selection == Prefs::VDS_AUTO && codec != Prefs::VCC_AUTO &&
                probe(probeWindow, Prefs::VDS_AUTO, VFMT_AV1) != 2) {
                addLaunchWarning(tr("Using software decoding due to your selection to force AV1 without GPU "
                                    "support. This may cause poor streaming performance."));
            }
            if (codec == Prefs::VCC_FORCE_AV1) {
                // The inverted mask removes everything except AV1. It is applied only once the
                // host is known to share an AV1 format, so forcing the codec cannot empty the list
                // here.
                formats.removeByMask(~VFMT_MASK_AV1);
            }
        } else {
            if (codec == Prefs::VCC_FORCE_AV1) {
                addLaunchWarning(tr("Your host software or GPU doesn't support encoding AV1."));
            }
            // A forced AV1 that the host cannot encode is not refused: the remaining formats carry
            // on, and if there are none, step 12 supplies H.264.
            formats.removeByMask(VFMT_MASK_AV1);
        }
    }

    // 5. HEVC.
    if (formats.mask() & VFMT_MASK_HEVC) {
        // HEVC support is judged by the host's pixel limit and not by its codec modes; a limit of
        // 0 counts as no HEVC encoder.
        if (host.maxLumaPixelsHEVC != 0) {
            if (!hdr && selection == Prefs::VDS_AUTO && codec != Prefs::VCC_AUTO &&
                probe(probeWindow, Prefs::VDS_AUTO, VFMT_HEVC) != 2) {
                addLaunchWarning(tr("Using software decoding due to your selection to force HEVC without GPU "
                                    "support. This may cause poor streaming performance."));
            }
            if (codec == Prefs::VCC_FORCE_HEVC) {
                formats.removeByMask(~VFMT_MASK_HEVC);
            }
        } else {
            if (codec == Prefs::VCC_FORCE_HEVC) {
                addLaunchWarning(tr("Your host PC doesn't support encoding HEVC."));
            }
            formats.removeByMask(VFMT_MASK_HEVC);
        }
    }

    // 6. H.264 only.
    if ((formats.mask() & ~VFMT_MASK_H264) == 0 && selection == Prefs::VDS_AUTO &&
        probe(probeWindow, Prefs::VDS_AUTO, VFMT_H264) != 2) {
        // This is reached when nothing but H.264 is left, or when the list is already empty,
        // because an empty mask passes the same test. The branches only choose which cause to
        // name; the offer stays as it is.
        if (codec == Prefs::VCC_FORCE_H264) {
            addLaunchWarning(tr("Using software decoding due to your selection to force H.264 without GPU "
                                "support. This may cause poor streaming performance."));
        } else if (host.maxLumaPixelsHEVC == 0 && probe(probeWindow, selection, VFMT_HEVC) == 2) {
            // Here this machine could decode HEVC in hardware but the host cannot encode it, so
            // the mismatch between the two is named and not the client's GPU alone.
            addLaunchWarning(tr("Your host PC and client PC don't support the same video codecs. This may cause "
                                "poor streaming performance."));
        } else {
            addLaunchWarning(tr("Your client GPU doesn't support H.264 decoding. This may cause poor streaming "
                                "performance."));
        }
    }

    // 7. HDR.
    if (hdr) {
        // The order of the branches matters: first whether any ten-bit format is still offered,
        // then whether the host shares one, and only then the single probes, which are made just
        // for a forced codec.
        if ((formats.mask() & VFMT_MASK_10BIT) == 0) {
            addLaunchWarning(tr("This PC's GPU doesn't support 10-bit HEVC or AV1 decoding for HDR streaming."));
        } else if (!bothSupport(kTenBitCodecModes)) {
            addLaunchWarning(tr("Your host PC doesn't support HDR streaming."));
            formats.removeByMask(VFMT_MASK_10BIT);
        } else if (codec != Prefs::VCC_AUTO) {
            const QString softwareWarning = tr("Using software decoding due to your selection to force HDR "
                                               "without GPU support. This may cause poor streaming performance.");
            // Both codecs may fall back to software, and this flag keeps the same text from being
            // added twice.
            bool softwareWarned = false;
            if (bothSupport(SCM_AV1_10BIT)) {
                const int result = probe(probeWindow, selection, VFMT_AV1_10BIT);
                if (result == 0) {
                    addLaunchWarning(tr("This PC's GPU doesn't support AV1 Main10 decoding for HDR streaming."));
                    // Result 0 means that no decoder was found for the user's selection, so the
                    // format must leave the offer. With result 1 it stays, as software can still
                    // decode it.
                    formats.removeByMask(VFMT_AV1_10BIT);
                } else if (result == 1 && selection != Prefs::VDS_FORCE_SOFTWARE) {
                    addLaunchWarning(softwareWarning);
                    softwareWarned = true;
                }
            }
            if (bothSupport(SCM_HEVC_10BIT)) {
                const int result = probe(probeWindow, selection, VFMT_HEVC_10BIT);
                if (result == 0) {
                    addLaunchWarning(tr("This PC's GPU doesn't support HEVC Main10 decoding for HDR streaming."));
                    formats.removeByMask(VFMT_HEVC_10BIT);
                } else if (result == 1 && selection != Prefs::VDS_FORCE_SOFTWARE && !softwareWarned) {
                    addLaunchWarning(softwareWarning);
                }
            }
        }
        // The removals above can leave only ten-bit formats the host does not encode, so the
        // overlap is tested again with all of the host's modes. Where every ten-bit format is
        // already gone the mask is 0, and no second warning follows.
        if ((formats.mask() & VFMT_MASK_10BIT) &&
            (formats.maskByServerCodecModes(host.serverCodecModeSupport) & VFMT_MASK_10BIT) == 0) {
            addLaunchWarning(tr("Your host PC and client PC don't support the same HDR video codecs."));
            formats.removeByMask(VFMT_MASK_10BIT);
        }
    }

    // 8. YUV 4:4:4.
    if (preferences->enableYUV444) {
        if ((host.serverCodecModeSupport & kYuv444CodecModes) == 0) {
            addLaunchWarning(tr("Your host PC doesn't support YUV 4:4:4 streaming."));
            formats.removeByMask(VFMT_MASK_444);
        } else {
            // Keeps just the formats both sides support, so that the first entry, which the next
            // tests look at, is one the host can really send. This may empty the list, hence the
            // checks before each front().
            formats.removeByMask(~formats.maskByServerCodecModes(host.serverCodecModeSupport));
            if (!formats.isEmpty() && !is444(formats.front())) {
                addLaunchWarning(tr("Your host PC doesn't support YUV 4:4:4 streaming for selected video codec."));
            } else if (selection != Prefs::VDS_FORCE_SOFTWARE) {
                // Drops 4:4:4 formats from the front until one decodes in hardware. Automatic
                // selection never drops any: it accepts software with a warning and stops. With
                // forced hardware and two 4:4:4 formats ahead of a 4:2:0 one, probe results of 1
                // and 2 remove the first and keep the second; 1 and 1 remove both and lead to the
                // warning below.
                while (!formats.isEmpty() && is444(formats.front())) {
                    if (probe(probeWindow, selection, formats.front()) == 2) {
                        break;
                    }
                    if (selection == Prefs::VDS_AUTO) {
                        addLaunchWarning(tr("Using software decoding due to your selection to force YUV 4:4:4 "
                                            "without GPU support. This may cause poor streaming performance."));
                        break;
                    }
                    formats.removeFirst();
                }
                if (!formats.isEmpty() && !is444(formats.front())) {
                    addLaunchWarning(tr("This PC's GPU doesn't support YUV 4:4:4 decoding for selected video "
                                        "codec."));
                }
            }
        }
    }

    // 9. 4K needs GeForce Experience 3.0 or newer.
    if (streamSettings.width >= 3840 && (host.gfeVersion.isEmpty() || host.gfeVersion.startsWith("2."))) {
        addLaunchWarning(tr("GeForce Experience 3.0 or higher is required for 4K streaming."));
        // Lowering the size before step 13 matters: a width of 5120 with version "2.11" becomes
        // 1920x1080 here and then passes the over-4K check instead of being refused.
        streamSettings.width = 1920;
        streamSettings.height = 1080;
    }

    // 10. Audio.
    if (!testAudio(streamSettings.audioConfiguration)) {
        // Bits 8 to 15 hold the channel count. A count of 6 gets a second try in stereo; a count
        // of 2 does not, and the session goes on without sound.
        if (((streamSettings.audioConfiguration >> 8) & 0xFF) > 2 && testAudio(AUDIO_LAYOUT_STEREO)) {
            streamSettings.audioConfiguration = AUDIO_LAYOUT_STEREO;
            addLaunchWarning(tr("Your selected surround sound setting is not supported by the current audio "
                                "device."));
        } else {
            addLaunchWarning(tr("Failed to open audio device. Audio will be unavailable during this session."));
        }
    }

    // 11. Gamepads.
    if (!InputTranslator::unmappedGamepadsText().isEmpty()) {
        addLaunchWarning(tr("An attached gamepad has no mapping and won't be usable. Visit the Tidewatch help "
                            "to resolve this."));
    }

    // 12. Something to offer.
    if (formats.isEmpty()) {
        // Steps 4 to 8 may have removed everything. The list must not be empty from here on,
        // because step 14 calls front() on it.
        formats.append(VFMT_H264);
    }

    // 13. Over 4K.
    if ((streamSettings.width > 4096 || streamSettings.height > 4096) && host.isNvidiaServerSoftware) {
        // Exactly 4096 is still allowed; only a larger side gets here. The host must report both
        // an HEVC pixel limit and the ten-bit HEVC mode, and the offer must then hold something
        // other than H.264.
        if (host.maxLumaPixelsHEVC != 0 && (host.serverCodecModeSupport & SCM_HEVC_10BIT)) {
            if ((formats.mask() & ~VFMT_MASK_H264) == 0) {
                emit displayLaunchError(tr("Video resolutions over 4K are not supported by the H.264 codec."));
                return false;
            }
        } else {
            emit displayLaunchError(tr("Your host PC's GPU doesn't support streaming video resolutions over 4K."));
            return false;
        }
    }

    // 14. Forced hardware decoding.
    if (selection != Prefs::VDS_FORCE_HARDWARE) {
        return true;
    }
    // Any ten-bit format left in the offer is accepted without another probe. Otherwise the first
    // format stands for the whole offer and must decode in hardware, since falling back to
    // software would break the user's setting.
    if ((formats.mask() & VFMT_MASK_10BIT) ||
        probe(probeWindow, Prefs::VDS_FORCE_HARDWARE, formats.front()) == 2) {
        return true;
    }
    if (codec == Prefs::VCC_AUTO) {
        emit displayLaunchError(tr("Your selection to force hardware decoding cannot be satisfied due to missing "
                                   "hardware decoding support on this PC's GPU."));
    } else {
        emit displayLaunchError(tr("Your codec selection and force hardware decoding setting are not compatible. "
                                   "This PC's GPU lacks support for decoding your chosen codec."));
    }
    return false;
}
