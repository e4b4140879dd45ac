/*
 * Finds an FFmpeg decoder and renderer that together handle the stream's video format, then
 * decodes the stream with them. The search builds one candidate after another, proves it with a
 * test frame and tears it down with reset() when it fails. Once streaming, a decoder thread takes
 * units from the core, sends them to FFmpeg and passes the finished frames to the pacer, from
 * which the main thread draws. framesIn and framesOut tell that thread whether FFmpeg still holds
 * work, and pendingUnits pairs each finished frame with its unit. The thread must be stopped
 * before anything it uses is freed.
 */
#include "FFmpegVideoDecoder.h"

#include "EnvironmentSwitches.h"
#include "FrameAccounting.h"
#include "GenericHwAccelRenderer.h"
#include "PlVkLibav.h"
#include "PlVkRenderer.h"
#include "ReceivedFrame.h"
#include "SdlRenderer.h"
#include "SessionHooks.h"
#include "SpsFixup.h"
#include "StatusOverlays.h"
#include "TarnetTunnelCore.h"
#include "TestFrames.h"
#include "VideoStatsText.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// Says how far completeInitialization() goes: TM_TEST_FRAME_ONLY builds no pacer and starts no
// thread, while the other two modes end in startStreaming().
enum TestMode { TM_NO_TEST_FRAME = 0, TM_TEST_FRAME_ONLY = 1, TM_TEST_FRAME_THEN_STREAM = 2 };

// Five attempts with a pause before all but the first, so the test frame costs at most 400 ms of
// waiting.
constexpr int kTestFrameAttempts = 5;
constexpr Uint32 kTestFrameRetryMs = 100;

// Only the starting size: submitDecodeUnit() grows the buffer for a larger unit and does not
// shrink it again.
constexpr size_t kInitialDecodeBufferBytes = 1024 * 1024;
constexpr uint64_t kStatsWindowUs = 1000000;
constexpr Uint32 kReceivePollMs = 2;
constexpr int kGlobalStatsTextBytes = 512;

AVCodecID familyCodec(int videoFormat) {
    if ((videoFormat & VFMT_MASK_H264) != 0) {
        return AV_CODEC_ID_H264;
    }
    if ((videoFormat & VFMT_MASK_HEVC) != 0) {
        return AV_CODEC_ID_HEVC;
    }
    if ((videoFormat & VFMT_MASK_AV1) != 0) {
        return AV_CODEC_ID_AV1;
    }
    return AV_CODEC_ID_NONE;
}

// Every decoder of the video format's family, in av_codec_iterate order.
template <typename Visit> bool forEachFamilyCodec(int videoFormat, Visit visit) {
    const AVCodecID id = familyCodec(videoFormat);
    void* iterator = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iterator)) {
        // A true from the visitor means the decoder was accepted and ends the walk; false moves on
        // to the next one.
        if (av_codec_is_decoder(codec) && codec->id == id && visit(codec)) {
            return true;
        }
    }
    return false;
}

// Asks getAVCodecCapabilities() and not the codec's own field, so that decoders recognised by name
// count as hardware too.
bool isHardwareDecoder(const AVCodec* codec) {
    return (FFmpegVideoDecoder::getAVCodecCapabilities(codec) & AV_CODEC_CAP_HARDWARE) != 0;
}

// A decoder that declares no format list gives false here, which leaves it to the later hardware
// round of initialize() that does not ask for such a format.
bool hasHwAccelPixelFormat(const AVCodec* codec) {
    for (const AVPixelFormat* format = codec->pix_fmts; format != nullptr && *format != AV_PIX_FMT_NONE;
         ++format) {
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(*format);
        if (descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0) {
            return true;
        }
    }
    return false;
}

// An environment variable read as an integer; false when unset or not an integer.
bool environmentInt(const char* name, int* value) {
    bool isInteger = false;
    *value = qEnvironmentVariableIntValue(name, &isInteger);
    return isInteger;
}

// A software renderer of the search for unknown decoders: how to make one, and whether this machine
// asked for it to be tried last.
struct SoftwareRendererKind {
    const char* name;
    // Each call makes a new renderer that the caller owns; trySoftwareRenderers() also calls it
    // just to ask about pixel formats.
    std::function<IFFmpegRenderer*()> create;
    bool slow;
};

// One row ties a codec family to the variable that names a decoder for it. Both lines are printf
// formats that take the decoder's name as their single argument.
struct DecoderHint {
    int familyMask;
    const char* variable;
    const char* usingLine;
    const char* failedLine;
};

const DecoderHint kDecoderHints[] = {
    {VFMT_MASK_H264, "H264_DECODER_HINT", "Using custom H.264 decoder (H264_DECODER_HINT): %s",
     "Custom H.264 decoder (H264_DECODER_HINT) failed to load: %s"},
    {VFMT_MASK_HEVC, "HEVC_DECODER_HINT", "Using custom HEVC decoder (HEVC_DECODER_HINT): %s",
     "Custom HEVC decoder (HEVC_DECODER_HINT) failed to load: %s"},
    {VFMT_MASK_AV1, "AV1_DECODER_HINT", "Using custom AV1 decoder (AV1_DECODER_HINT): %s",
     "Custom AV1 decoder (AV1_DECODER_HINT) failed to load: %s"},
};

struct CapabilityEntry {
    const char* decoder;
    int capabilities;
};

// What the hardware decoders without a hardware configuration can do for reference frame invalidation.
const CapabilityEntry kDecoderCapabilityTable[] = {
    {"h264_mmal", 0},
    {"h264_rkmpp", 0},
    {"h264_nvv4l2", 0},
    {"h264_nvmpi", 0},
    {"h264_v4l2m2m", 0},
    {"h264_omx", 0},
    {"hevc_rkmpp", 0},
    {"hevc_nvmpi", 0},
    {"hevc_v4l2m2m", 0},
    {"hevc_omx", 0},
    {"hevc_nvv4l2", CAPABILITY_RFI_HEVC},
};

// Sets both the number of slice threads and the slice count reported by decoderCapabilities(), so
// the two stay equal. Two processors give 2, sixteen give 4.
int sliceCount() {
    return std::min(SDL_GetCPUCount(), 4);
}

} // namespace

FFmpegVideoDecoder::FFmpegVideoDecoder(bool probeOnly)
    : packet(av_packet_alloc()), probeOnly(probeOnly), decodeBuffer(kInitialDecodeBufferBytes),
      bitrateMeter(10, 250) {}

// reset() comes first because it joins the decoder thread, which still uses the packet freed
// below.
FFmpegVideoDecoder::~FFmpegVideoDecoder() {
    reset();
    av_log_set_level(AV_LOG_INFO);
    av_packet_free(&packet);
}

// Decoders whose name ends in "_omx" count as hardware even when FFmpeg does not flag them, which
// puts them in the hardware part of the search.
int FFmpegVideoDecoder::getAVCodecCapabilities(const AVCodec* codec) {
    int capabilities = codec->capabilities;
    if (QByteArray(codec->name).toLower().endsWith("_omx")) {
        capabilities |= AV_CODEC_CAP_HARDWARE;
    }
    return capabilities;
}

// Search order: a decoder named in the environment, hardware acceleration of the ordinary decoders
// (pass 0), the hardware decoders, passes 1 and 2, and last the software decoders. The first
// success ends it. Forcing software skips the middle part and forcing hardware skips the last, but
// a decoder from the environment is tried under either choice.
bool FFmpegVideoDecoder::initialize(PDECODER_PARAMETERS params) {
    // Verbose logging covers the search and lasts until handleReceivedFrame() lowers it at the
    // first streamed frame.
    av_log_set_level(AV_LOG_DEBUG);

    for (const DecoderHint& hint : kDecoderHints) {
        const QByteArray name = qgetenv(hint.variable);
        if (name.isEmpty() || (params->videoFormat & hint.familyMask) == 0) {
            continue;
        }
        // An unknown name makes FFmpeg return null, which counts as a failed attempt, and the
        // normal search then follows.
        if (tryInitializeRendererForUnknownDecoder(avcodec_find_decoder_by_name(name.constData()), params,
                                                   true)) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, hint.usingLine, name.constData());
            return true;
        }
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, hint.failedLine, name.constData());
    }

    if (params->decoderSelection != 2 /* VDS_FORCE_SOFTWARE */) {
        // Shared by all three passes, so a codec the hardware was found not to support in pass 0
        // is not tried again in passes 1 and 2.
        std::set<const AVCodec*> terminallyFailed;
        if (tryInitializeHwAccelDecoder(params, 0, terminallyFailed)) {
            return true;
        }
        // The first round takes only decoders that list a hardware pixel format; the second drops
        // that condition and so also reaches those that output ordinary memory frames or declare
        // no formats.
        const auto tryHardwareCodec = [&](bool needHwAccelFormat) {
            return forEachFamilyCodec(params->videoFormat, [&](const AVCodec* codec) {
                return isHardwareDecoder(codec) && (!needHwAccelFormat || hasHwAccelPixelFormat(codec)) &&
                       tryInitializeRendererForUnknownDecoder(codec, params, true);
            });
        };
        if (tryHardwareCodec(true) || tryHardwareCodec(false) ||
            tryInitializeHwAccelDecoder(params, 1, terminallyFailed) ||
            tryInitializeHwAccelDecoder(params, 2, terminallyFailed)) {
            return true;
        }
    }

    // Passing false skips the hardware configurations and goes straight to the software renderers.
    if (params->decoderSelection != 1 /* VDS_FORCE_HARDWARE */ &&
        forEachFamilyCodec(params->videoFormat, [&](const AVCodec* codec) {
            return !isHardwareDecoder(codec) && tryInitializeRendererForUnknownDecoder(codec, params, false);
        })) {
        return true;
    }

    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Unable to find working decoder for format: %x",
                 params->videoFormat);
    return false;
}

// Walks the ordinary decoders of the family and tries each hardware configuration FFmpeg lists for
// them. Decoders that are hardware themselves are left to
// tryInitializeRendererForUnknownDecoder().
bool FFmpegVideoDecoder::tryInitializeHwAccelDecoder(PDECODER_PARAMETERS params, int pass,
                                                     std::set<const AVCodec*>& terminallyFailed) {
    return forEachFamilyCodec(params->videoFormat, [&](const AVCodec* codec) {
        if (isHardwareDecoder(codec) || terminallyFailed.count(codec) != 0) {
            return false;
        }
        for (int index = 0;; ++index) {
            const AVCodecHWConfig* config = avcodec_get_hw_config(codec, index);
            // FFmpeg returns null past the last configuration, which is how the loop ends.
            if (config == nullptr) {
                return false;
            }
            int failureReason = RF_NONE;
            // When no renderer exists for this configuration and pass, the attempt fails with
            // RF_NONE and the loop goes on to the next configuration.
            if (tryInitializeDecoder(codec, AV_PIX_FMT_NONE, params, config, &failureReason,
                                     [&] { return createHwAccelRenderer(config, pass); })) {
                return true;
            }
            // Lack of hardware support concerns the codec and not the one configuration, so its
            // other configurations are skipped. The false only ends this codec; the walk continues
            // with the next.
            if (failureReason == RF_NO_HW_SUPPORT) {
                terminallyFailed.insert(codec);
                SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                            "Skipping remaining hwaccels due lack of hardware support for specified codec");
                return false;
            }
        }
    });
}

// Returns a new renderer owned by the caller, or null when this pass has none for the device type.
// The passes let the same configuration be offered again later, to a less preferred renderer.
IFFmpegRenderer* FFmpegVideoDecoder::createHwAccelRenderer(const AVCodecHWConfig* config, int pass) {
    // Without this method FFmpeg would not take a device context for the configuration, and the
    // renderers made here depend on it.
    if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) == 0) {
        return nullptr;
    }
#if TW_HAVE_VULKAN_DECODING
    if (pass == 0 && config->device_type == AV_HWDEVICE_TYPE_VULKAN) {
        return new PlVkRenderer(AV_HWDEVICE_TYPE_VULKAN);
    }
#endif
    // Direct3D (passes 0 and 1) has no renderer here, and Vulkan decoding needs an FFmpeg that has it;
    // pass 2 serves the device types no dedicated renderer takes.
    if (pass != 2 || config->pix_fmt == AV_PIX_FMT_DRM_PRIME) {
        return nullptr;
    }
    // The listed device types get no generic renderer; a type that is absent from the list does,
    // including one added by a newer FFmpeg.
    switch (config->device_type) {
    case AV_HWDEVICE_TYPE_VDPAU:
    case AV_HWDEVICE_TYPE_CUDA:
    case AV_HWDEVICE_TYPE_VAAPI:
    case AV_HWDEVICE_TYPE_DXVA2:
    case AV_HWDEVICE_TYPE_QSV:
    case AV_HWDEVICE_TYPE_VIDEOTOOLBOX:
    case AV_HWDEVICE_TYPE_D3D11VA:
    case AV_HWDEVICE_TYPE_DRM:
    case AV_HWDEVICE_TYPE_VULKAN:
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(59, 8, 100)
    case AV_HWDEVICE_TYPE_D3D12VA:
#endif
        return nullptr;
    default:
        return new GenericHwAccelRenderer(config->device_type);
    }
}

// Tries the hardware configurations first, finishing a whole pass before the next begins, and then
// falls back to rendering plain frames. The fallback matters for hardware decoders that list no
// configuration at all.
bool FFmpegVideoDecoder::tryInitializeRendererForUnknownDecoder(const AVCodec* codec,
                                                                PDECODER_PARAMETERS params, bool tryHwAccel) {
    // Reached with null when the environment names a decoder this FFmpeg does not have.
    if (codec == nullptr) {
        return false;
    }

    if (tryHwAccel) {
        for (int pass = 0; pass <= 2; ++pass) {
            for (int index = 0;; ++index) {
                const AVCodecHWConfig* config = avcodec_get_hw_config(codec, index);
                if (config == nullptr) {
                    // Leaves only the configuration loop; the next pass starts again at index 0.
                    break;
                }
                int failureReason = RF_NONE;
                if (tryInitializeDecoder(codec, AV_PIX_FMT_NONE, params, config, &failureReason,
                                         [&] { return createHwAccelRenderer(config, pass); })) {
                    return true;
                }
                // Ends the attempt for this decoder altogether, without the software renderers.
                if (failureReason == RF_NO_HW_SUPPORT) {
                    SDL_LogInfo(
                        SDL_LOG_CATEGORY_APPLICATION,
                        "Skipping remaining hwaccels due lack of hardware support for specified codec");
                    return false;
                }
            }
        }
    }
    return trySoftwareRenderers(codec, params);
}

// Pairs a decoder that outputs plain frames with a renderer. Formats a renderer prefers come
// before those it merely accepts, and renderers marked slow come after the others.
bool FFmpegVideoDecoder::trySoftwareRenderers(const AVCodec* codec, PDECODER_PARAMETERS params) {
    int value = 0;
    // A variable that holds an integer decides alone, with any non-zero value meaning slow. Unset
    // or unreadable, both answers come from the same GL probe.
    const bool glSlow = environmentInt("GL_IS_SLOW", &value) ? value != 0 : isGlSlow();
    const bool vulkanSlow = environmentInt("VULKAN_IS_SLOW", &value) ? value != 0 : isGlSlow();
    const SoftwareRendererKind kinds[] = {
        {"PlVkRenderer", [] { return new PlVkRenderer(AV_HWDEVICE_TYPE_NONE); }, vulkanSlow},
        {"SdlRenderer", [] { return new SdlRenderer(); }, glSlow},
    };

    int failureReason = RF_NONE;
    // Without a format list there is nothing to match beforehand, so AV_PIX_FMT_NONE is passed and
    // getFormat() chooses once FFmpeg offers its formats.
    if (codec->pix_fmts == nullptr) {
        // The Vulkan renderer only when Vulkan is not slow; the SDL renderer in any case.
        for (const SoftwareRendererKind& kind : kinds) {
            // The exemption goes by position: the last entry is tried even when slow, so
            // SdlRenderer must stay last in the array.
            if (kind.slow && &kind != &kinds[std::size(kinds) - 1]) {
                continue;
            }
            if (tryInitializeDecoder(codec, AV_PIX_FMT_NONE, params, nullptr, &failureReason, kind.create)) {
                return true;
            }
        }
        return false;
    }

    if (qstrcmp(codec->name, "h264_mmal") == 0) {
        return false;
    }

    const auto tryFormats = [&](const SoftwareRendererKind& kind, bool preferred) {
        // This renderer only answers format questions and is never initialised;
        // tryInitializeDecoder() makes its own through the same factory.
        const std::unique_ptr<IFFmpegRenderer> questions(kind.create());
        const AVPixelFormat preferredFormat = questions->preferredPixelFormat(params->videoFormat);
        const char* reason = preferred ? "preferred" : "compatible";
        for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
            // The compatible round leaves out the preferred format, so a renderer does not get the
            // same failed format twice.
            const bool fits = preferred ? *format == preferredFormat
                                        : *format != preferredFormat &&
                                              questions->acceptsPixelFormat(params->videoFormat, *format);
            if (!fits) {
                continue;
            }
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Trying %s for codec %s due to %s pixel format: 0x%x",
                        kind.name, codec->name, reason, *format);
            if (tryInitializeDecoder(codec, *format, params, nullptr, &failureReason, kind.create)) {
                SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                            "Chose %s for codec %s due to %s pixel format: 0x%x", kind.name, codec->name,
                            reason, *format);
                return true;
            }
        }
        return false;
    };

    // Among the fast renderers, every preferred format comes before any compatible one, so a
    // perfect match with the second renderer beats a mere fit with the first.
    for (bool preferred : {true, false}) {
        for (const SoftwareRendererKind& kind : kinds) {
            if (!kind.slow && tryFormats(kind, preferred)) {
                return true;
            }
        }
    }
    // A slow renderer goes through both rounds before the next one gets its turn.
    for (const SoftwareRendererKind& kind : kinds) {
        if (kind.slow && (tryFormats(kind, true) || tryFormats(kind, false))) {
            return true;
        }
    }

    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "No renderer can handle output from decoder: %s", codec->name);
    return false;
}

// Tries one decoder with one renderer and leaves either a working decoder or, after reset(),
// nothing. An ordinary software decoder is tested and then streams with the same objects. A
// hardware decoder is tested at 1280 x 720, destroyed and built again at the stream's size without
// a second test frame. A probe stops after the test and keeps what it built, so that its
// capabilities can be queried.
bool FFmpegVideoDecoder::tryInitializeDecoder(const AVCodec* codec, AVPixelFormat requiredFormat,
                                              PDECODER_PARAMETERS params, const AVCodecHWConfig* config,
                                              int* failureReason, const RendererFactory& factory) {
    // A copy, because the test may change the size and the probe flag while the second build needs
    // the caller's values.
    DECODER_PARAMETERS testParams = *params;
    int value = 0;
    // By default hardware decoders and the one named "av1" are tested apart; the variable can
    // force either behaviour for any decoder.
    const bool separateTestDecoder = environmentInt("SEPARATE_TEST_DECODER", &value)
                                         ? value != 0
                                         : isHardwareDecoder(codec) || qstrcmp(codec->name, "av1") == 0;
    if (separateTestDecoder) {
        testParams.width = 1280;
        testParams.height = 720;
        // The test's renderers are thrown away after the test frame, so they are probes: they leave the
        // window as it is. (The SDL renderer's GL back end would re-create it without SDL_WINDOW_VULKAN,
        // and a failed trial of a hardware decoder would then bar the Vulkan renderer from the rest of the
        // search.)
        testParams.probeOnly = true;
    }

    // Set before anything is built, since getFormat() and hasHardwareAcceleration() read it while
    // the codec is being set up.
    hwDecodeConfig = config;
    *failureReason = RF_NONE;
    backend = factory();
    if (backend == nullptr) {
        return false;
    }

    const int mode = probeOnly || separateTestDecoder ? TM_TEST_FRAME_ONLY : TM_TEST_FRAME_THEN_STREAM;
    if (tryInitializeRenderer(backend, &testParams) &&
        completeInitialization(codec, requiredFormat, &testParams, mode)) {
        if (probeOnly || !separateTestDecoder) {
            return true;
        }
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Not reusing test decoder for %s", codec->name);
        // The test ran in TM_TEST_FRAME_ONLY, so this reset leaves the overlays' renderer and the
        // statistics alone.
        reset();
        hwDecodeConfig = config;
        backend = factory();
        if (backend == nullptr) {
            return false;
        }
        if (tryInitializeRenderer(backend, params) &&
            completeInitialization(codec, requiredFormat, params, TM_NO_TEST_FRAME)) {
            return true;
        }
        SDL_LogCritical(SDL_LOG_CATEGORY_APPLICATION, "Decoder failed to initialize after successful test");
    }

    *failureReason = backend->failureReason();
    // Deletes the backend, which is why its failure reason is read first.
    reset();
    return false;
}

// Initialises a renderer unless its type has already failed for good. The set of failed types
// outlives reset(), so one RF_NEVER_RETRY spares the rest of the search from repeating a hopeless
// set-up.
bool FFmpegVideoDecoder::tryInitializeRenderer(IFFmpegRenderer* renderer, PDECODER_PARAMETERS params) {
    const int type = renderer->getRendererType();
    // RT_UNKNOWN does not tell renderers apart, so such a renderer is not skipped because of
    // another's failure.
    if (type != RT_UNKNOWN && failedRendererTypes.count(type) != 0) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Skipping '%s' due to prior failure",
                    rendererTypeName(type));
        return false;
    }
    if (renderer->initialize(params)) {
        return true;
    }
    if (renderer->failureReason() == RF_NEVER_RETRY) {
        failedRendererTypes.insert(type);
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "'%s' failed to initialize. It will not be tried again.",
                    rendererTypeName(type));
    }
    return false;
}

// A backend that can draw its own frames also becomes the frontend, and both pointers then name
// one object. Otherwise an SDL renderer draws the backend's frames.
bool FFmpegVideoDecoder::createFrontendRenderer(PDECODER_PARAMETERS params) {
    if (backend->rendersDirectly()) {
        frontend = backend;
        return true;
    }
    // Stored before it is initialised, so that reset() deletes it if initialisation fails.
    frontend = new SdlRenderer();
    return tryInitializeRenderer(frontend, params);
}

// Builds everything behind an initialised backend: frontend, pacer, codec context, test frame and
// streaming thread. A false return may leave part of this in place, and the caller must then call
// reset().
bool FFmpegVideoDecoder::completeInitialization(const AVCodec* codec, AVPixelFormat requiredFormat,
                                                PDECODER_PARAMETERS params, int mode) {
    if (!createFrontendRenderer(params)) {
        return false;
    }
    requiredPixelFormat = requiredFormat;
    width = params->width;
    height = params->height;
    streamFps = params->frameRate;
    videoFormat = params->videoFormat;
    testMode = mode;

    // A test-only decoder shows nothing on screen through a pacer, so it gets none; pacer stays
    // null for it.
    if (testMode != TM_TEST_FRAME_ONLY) {
        pacer = std::make_unique<Pacer>(frontend, &activeWndVideoStats, &framePool);
        // A renderer with RA_FORCE_PACING is paced whenever vertical sync is on, whatever the
        // user's frame pacing setting says.
        const bool pacing = (frontend->attributes() & RA_FORCE_PACING) != 0 ? params->vsyncEnabled
                                                                            : params->framePacingEnabled;
        if (!pacer->initialize(params->window, params->frameRate, pacing)) {
            return false;
        }
    }

    codecContext = avcodec_alloc_context3(codec);
    if (codecContext == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Unable to allocate video decoder context");
        return false;
    }
    // Asks for frames without reordering delay and for damaged ones as well, instead of having
    // FFmpeg hold them back.
    codecContext->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
    codecContext->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    // Makes FFmpeg report detected stream errors as failures, which is what leads the streaming
    // code to ask for a new IDR frame.
    codecContext->err_recognition = AV_EF_EXPLODE;
    // Hardware does the decoding, so further threads would bring no speed.
    if (hasHardwareAcceleration()) {
        codecContext->thread_count = 1;
    } else {
        // Slice threads split one frame and add no delay, whereas frame threads would hold several
        // frames back. decodeTestFrame() also relies on a frame being ready right after its
        // packet.
        codecContext->thread_type = FF_THREAD_SLICE;
        codecContext->thread_count = sliceCount();
    }
    codecContext->width = width;
    codecContext->height = height;
    codecContext->get_format = getFormat;
    // RTP video timestamps count at 90 kHz, and handleReceivedFrame() puts such a timestamp in
    // each frame's pts.
    codecContext->pkt_timebase = AVRational{1, 90000};
    // Frames waiting in the pacer keep their hardware surfaces, so the pool needs some beyond
    // those the decoder itself uses.
    codecContext->extra_hw_frames = 5;
    // With a hardware configuration the format is settled later, in getFormat(); here a wanted
    // plain format is announced before the codec opens.
    if (hwDecodeConfig == nullptr) {
        codecContext->pix_fmt =
            requiredFormat != AV_PIX_FMT_NONE ? requiredFormat : frontend->preferredPixelFormat(videoFormat);
    }

    AVDictionary* options = nullptr;
    if (!backend->configureCodecContext(codecContext, &options)) {
        av_dict_free(&options);
        return false;
    }
    // The decoder "h264" reads H264_AVOPTIONS, written as key=value pairs separated by colons.
    // They are parsed after the backend has added its options, so for the same key the variable
    // wins.
    const QByteArray overrideVariable = QByteArray(codec->name).toUpper() + "_AVOPTIONS";
    const QByteArray overrides = qgetenv(overrideVariable.constData());
    if (qEnvironmentVariableIsSet(overrideVariable.constData())) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Applying FFmpeg option overrides for %s: %s", codec->name,
                    overrides.constData());
        av_dict_parse_string(&options, overrides.constData(), "=", ":", 0);
    }

    // getFormat() finds this object through opaque and may run as early as the open call, so it
    // has to be set before.
    codecContext->opaque = this;
    const int opened = avcodec_open2(codecContext, codec, &options);
    // The open call leaves the options it did not recognise in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (opened < 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Unable to open decoder for format: %x", videoFormat);
        return false;
    }

    if (testMode != TM_NO_TEST_FRAME && !decodeTestFrame()) {
        return false;
    }
    if (testMode == TM_TEST_FRAME_ONLY) {
        return true;
    }
    if (testMode == TM_TEST_FRAME_THEN_STREAM) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Test decode successful");
        // Drops what the codec kept from the test frame, so the stream's first IDR frame does not
        // follow foreign pictures.
        avcodec_flush_buffers(codecContext);
    }
    return startStreaming(params);
}

// The last step of a streaming set-up. Everything the decoder thread touches must exist by now,
// because it starts working as soon as it is created.
bool FFmpegVideoDecoder::startStreaming(PDECODER_PARAMETERS params) {
    // Only H.264 needs the fixup, and only when the backend cannot invalidate reference frames for
    // it.
    useSpsFixup = (params->videoFormat & VFMT_MASK_H264) != 0 &&
                  (backend->decoderCapabilities() & CAPABILITY_RFI_H264) == 0;
    if (useSpsFixup) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using H.264 SPS fixup");
    }

    if (StatusOverlays* overlays = VideoSession::overlays()) {
        overlays->setRenderer(frontend);
    }
    frontend->afterRendererChosen();

    // Cleared before the thread exists, since its loop tests the flag first and a leftover true
    // would end it at once.
    decoderThreadShouldQuit = false;
    decoderThread = SDL_CreateThread(decoderThreadProc, "FFDecoder", this);
    if (decoderThread == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to create decoder thread: %s", SDL_GetError());
        return false;
    }

    if (frontend->getRendererType() == backend->getRendererType()) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Renderer '%s' chosen",
                    rendererTypeName(frontend->getRendererType()));
    } else {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Renderer '%s' with '%s' backend chosen",
                    rendererTypeName(frontend->getRendererType()),
                    rendererTypeName(backend->getRendererType()));
    }
    return true;
}

// Decodes one built-in frame and has the frontend render it, which shows that the decoder opens,
// produces output and yields something the renderer can handle.
bool FFmpegVideoDecoder::decodeTestFrame() {
    const TestFrame testFrame = testFrameFor(videoFormat);
    if (testFrame.data == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "No test frame for format: %x", videoFormat);
        return false;
    }
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to allocate frame");
        return false;
    }
    // The packet only borrows the constant data, which FFmpeg reads and does not write.
    packet->data = const_cast<uint8_t*>(testFrame.data);
    packet->size = testFrame.size;

    char text[AV_ERROR_MAX_STRING_SIZE];
    // Starting with EAGAIN lets the first attempt run. Later attempts send the same frame again,
    // and any other result ends the loop.
    int result = AVERROR(EAGAIN);
    for (int attempt = 0; attempt < kTestFrameAttempts && result == AVERROR(EAGAIN); ++attempt) {
        if (attempt > 0) {
            SDL_Delay(kTestFrameRetryMs);
        }
        const int sent = avcodec_send_packet(codecContext, packet);
        if (sent < 0) {
            av_strerror(sent, text, sizeof text);
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Test decode failed (avcodec_send_packet): %s", text);
            av_frame_free(&frame);
            return false;
        }
        // Only slice threads are used, so the frame of the packet is out when this returns.
        result = avcodec_receive_frame(codecContext, frame);
    }
    // The packet is a member that submitDecodeUnit() reuses, so the borrowed pointer is taken out
    // again.
    packet->data = nullptr;
    packet->size = 0;
    if (result < 0) {
        av_strerror(result, text, sizeof text);
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Test decode failed (avcodec_receive_frame): %s", text);
        av_frame_free(&frame);
        return false;
    }
    // Decoding alone is not enough: a format the renderer cannot show must fail here, while the
    // search can still move on.
    const bool rendered = frontend->testRenderFrame(frame);
    av_frame_free(&frame);
    if (!rendered) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Test decode failed (testRenderFrame)");
    }
    return rendered;
}

// Takes down whatever has been built, in dependency order, and also works on a half-built decoder.
// The object can then be initialised again, as the search does repeatedly.
void FFmpegVideoDecoder::reset() {
    // First, because the thread uses the codec context, the pacer and the counters that follow.
    stopDecoderThread();

    framesIn = 0;
    framesOut = 0;
    pendingUnits.clear();

    // The pacer holds the frontend and queued frames, so it goes before the renderers are deleted.
    pacer.reset();
    avcodec_free_context(&codecContext);

    StatusOverlays* overlays = VideoSession::overlays();
    // The overlays must let go of the frontend before it is deleted. A test-only decoder never
    // registered one and must not detach that of a running stream.
    if (testMode != TM_TEST_FRAME_ONLY && overlays != nullptr) {
        overlays->setRenderer(nullptr);
    }

    // Both pointers may name the same renderer, which must be deleted once.
    if (frontend != backend) {
        delete frontend;
    }
    delete backend;
    frontend = nullptr;
    backend = nullptr;

    if (testMode != TM_TEST_FRAME_ONLY) {
        // The last window has not rolled over yet; with the pacer gone nothing adds to it any more.
        addVideoStats(takeVideoStats(activeWndVideoStats), globalVideoStats);
        // Nothing is logged for a stream that never showed a frame.
        if (globalVideoStats.renderedFps > 0 || globalVideoStats.renderedFrames > 0) {
            char text[kGlobalStatsTextBytes];
            VideoStreamInfo info;
            info.videoFormat = videoFormat;
            info.hdrActive = ScIsHdrModeActive();
            formatVideoStats(globalVideoStats, info, text, sizeof text);
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "\n%s\n------------------\n%s", "Global video stats",
                        text);
        }
        globalVideoStats = VIDEO_STATS{};
        lastWndVideoStats = VIDEO_STATS{};
        lastFrameNumber = 0;
    }
}

// Ends the decoder thread and waits for it; without a thread it does nothing. It must not run on
// the decoder thread, which would then wait for itself.
void FFmpegVideoDecoder::stopDecoderThread() {
    if (decoderThread == nullptr) {
        return;
    }
    {
        // Changing the flag under the lock keeps waitForStreamRetry() from checking it, missing
        // the signal and sleeping on.
        std::lock_guard<std::mutex> guard(stopLock);
        decoderThreadShouldQuit = true;
    }
    stopSignal.notify_all();
    // The signal above does not reach a thread blocked in the core's wait for a unit, so that wait
    // is interrupted separately.
    ScInterruptDecodeUnitWait();
    SDL_WaitThread(decoderThread, nullptr);
    decoderThread = nullptr;
    decoderThreadShouldQuit = false;
}

int FFmpegVideoDecoder::decoderThreadProc(void* context) {
    static_cast<FFmpegVideoDecoder*>(context)->runDecoderThread();
    return 0;
}

// The loop alternates between feeding FFmpeg and collecting frames. With framesIn and framesOut
// both 7 it blocks for a new unit; once one is accepted, 8 against 7 sends it to the receiving
// part.
void FFmpegVideoDecoder::runDecoderThread() {
    while (!decoderThreadShouldQuit) {
        if (framesIn == framesOut) {
            // Nothing is inside FFmpeg: block in the core until a unit comes.
            takeAndSubmitUnit(true);
            // Still equal means that no unit came or that it was refused, so there is no frame to
            // wait for.
            if (framesIn == framesOut) {
                continue;
            }
        }

        AVFrame* frame = framePool.acquire();
        if (frame == nullptr) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Failed to allocate frame");
            waitForStreamRetry();
            continue;
        }
        for (;;) {
            const int result = avcodec_receive_frame(codecContext, frame);
            // EAGAIN means FFmpeg needs more input before it can return a frame, so a unit is fed
            // if one is ready and the same empty frame is used for the next attempt.
            if (result == AVERROR(EAGAIN)) {
                takeAndSubmitUnit(false);
                // Checked here as well, because this inner loop could otherwise go on without
                // returning to the outer condition.
                if (decoderThreadShouldQuit) {
                    framePool.recycle(frame);
                    return;
                }
                continue;
            }
            if (result < 0) {
                char text[AV_ERROR_MAX_STRING_SIZE];
                av_strerror(result, text, sizeof text);
                // The oldest pending unit is the one whose frame was due, so its number goes into
                // the log, or -1 when none is pending.
                const VIDEO_DECODE_UNIT* oldest = pendingUnits.oldest();
                SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "avcodec_receive_frame() failed: %s (frame %d)",
                            text, oldest != nullptr ? static_cast<int>(oldest->frameNumber) : -1);
                countFailure();
                ScRequestIdrFrame();
                framePool.recycle(frame);
            } else {
                // From here the frame belongs to the pacer and must not be recycled in this loop.
                handleReceivedFrame(frame);
            }
            break;
        }
    }
}

// Takes one unit from the core and gives it to FFmpeg. The blocking form serves an idle decoder;
// the polling form is used while FFmpeg still owes a frame, which a blocking wait would delay.
void FFmpegVideoDecoder::takeAndSubmitUnit(bool wait) {
    VIDEO_FRAME_HANDLE handle = nullptr;
    VIDEO_DECODE_UNIT* unit = nullptr;
    if (wait) {
        if (!ScWaitForNextDecodeUnit(&handle, &unit)) {
            // Woken by the stop, or no video stream runs (the core answers at once then).
            waitForStreamRetry();
            return;
        }
    } else if (!ScPollNextDecodeUnit(&handle, &unit)) {
        // The short sleep keeps the receive loop from spinning while neither a frame nor a unit is
        // ready.
        SDL_Delay(kReceivePollMs);
        return;
    }
    // Every unit taken is handed back with its status, which is how DECODE_STATUS_NEED_IDR reaches
    // the core. The unit is not used after this call.
    ScCompleteDecodeUnit(handle, submitDecodeUnit(unit));
}

// Pauses before the next attempt but ends early on a stop. The predicate also covers a stop
// requested before the wait began.
void FFmpegVideoDecoder::waitForStreamRetry() {
    std::unique_lock<std::mutex> lock(stopLock);
    stopSignal.wait_for(lock, std::chrono::milliseconds(kStreamRetryMillis),
                        [this] { return decoderThreadShouldQuit.load(); });
}

// Finishes a decoded frame, accounts for its decoding time and passes it to the pacer. It runs on
// the decoder thread.
void FFmpegVideoDecoder::handleReceivedFrame(AVFrame* frame) {
    framesOut += 1;

    HDR_METADATA metadata;
    FrameCompletion completion;
    completion.streamWidth = width;
    completion.streamHeight = height;
    completion.colorspace = colorspace();
    completion.colorRange = colorRange();
    completion.hdrActive = ScIsHdrModeActive();
    // The completion points at a local variable, so the metadata is valid only until this method
    // returns.
    completion.hdrMetadata = ScGetHdrMetadata(&metadata) ? &metadata : nullptr;
    completeReceivedFrame(frame, completion, &cropLogged);

    // Only failures in a row count towards the decoder reset; one good frame starts the count
    // again.
    consecutiveFailedDecodes = 0;
    av_log_set_level(AV_LOG_INFO);

    const uint64_t now = ScGetTimeMicros();
    // pkt_dts is reused to carry the time in microseconds at which decoding ended; it is no
    // decoding timestamp from here on.
    frame->pkt_dts = static_cast<int64_t>(now);
    VIDEO_DECODE_UNIT unit;
    // Units come out in the order they were sent, which matches the frames because nothing is
    // reordered. A unit queued at 5,000 us whose frame arrives at 9,000 us adds 4,000 us.
    if (pendingUnits.pop(&unit)) {
        activeWndVideoStats.totalDecodeTimeUs += now - unit.enqueueTimeUs;
        frame->pts = unit.rtpTimestamp;
    }
    activeWndVideoStats.decodedFrames += 1;
    pacer->submitFrame(frame);
}

// Counts a failed send or receive and gives up on the decoder once too many follow each other.
void FFmpegVideoDecoder::countFailure() {
    consecutiveFailedDecodes += 1;
    // Testing for equality posts the event once, when the limit is reached, and not again for
    // failures beyond it.
    if (consecutiveFailedDecodes != kMaxConsecutiveFailures) {
        return;
    }
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Resetting decoder due to consistent failure");
    // The event is left for SDL's event loop to act on, since this code runs on the thread that a
    // teardown has to join.
    SDL_Event event = {};
    event.type = SDL_RENDER_DEVICE_RESET;
    SDL_PushEvent(&event);
    // Only asks the loop to end; the thread is joined later by stopDecoderThread().
    decoderThreadShouldQuit = true;
}

// Closes the current statistics window and passes its figures to the overlay, the session, the
// tunnel and the running total. It is called from submitDecodeUnit(), so no window closes while no
// units arrive.
void FFmpegVideoDecoder::rollStatisticsWindow(uint64_t nowUs) {
    VideoStreamInfo info;
    info.videoFormat = videoFormat;
    info.hdrActive = ScIsHdrModeActive();
    info.hasCodecContext = true;
    info.width = codecContext->width;
    info.height = codecContext->height;

    const VIDEO_STATS window = takeVideoStats(activeWndVideoStats);
    StatusOverlays* overlays = VideoSession::overlays();
    if (overlays != nullptr && overlays->isEnabled(Overlay::OVERLAY_STATS)) {
        // The overlay shows the last two windows together, which steadies its figures, while the
        // JSON below covers only the window just closed.
        VIDEO_STATS lastTwo;
        addVideoStats(lastWndVideoStats, lastTwo);
        addVideoStats(window, lastTwo);
        formatVideoStats(lastTwo, info, overlays->textBuffer(Overlay::OVERLAY_STATS),
                         overlays->textCapacity());
        overlays->textUpdated(Overlay::OVERLAY_STATS);
    }

    VIDEO_STATS current;
    addVideoStats(window, current);
    const StatsJson json(current, info, bitrateMeter.megabitsPerSecond());
    VideoSession::recordVideoStats(json.toObject());
    TarnetTunnelCore::set_client_stats_text(json.toText().toStdString());

    // Each closed window enters the total once; reset() adds the unfinished last one.
    addVideoStats(window, globalVideoStats);
    lastWndVideoStats = window;
    // The next window starts at the arrival of the current unit and not at an exact multiple of a
    // second.
    activeWndVideoStats.measurementStartUs = nowUs;
}

// FFmpeg calls this with the formats it can produce, ended by AV_PIX_FMT_NONE. The wanted one
// comes from the hardware configuration, else from the format the search demanded, else from the
// frontend's preference.
AVPixelFormat FFmpegVideoDecoder::getFormat(AVCodecContext* context, const AVPixelFormat* formats) {
    auto* decoder = static_cast<FFmpegVideoDecoder*>(context->opaque);
    AVPixelFormat desired = decoder->requiredPixelFormat;
    if (decoder->hwDecodeConfig != nullptr) {
        desired = decoder->hwDecodeConfig->pix_fmt;
    } else if (desired == AV_PIX_FMT_NONE) {
        desired = decoder->frontend->preferredPixelFormat(decoder->videoFormat);
    }
    for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
        // The backend has its say too: if it cannot set itself up for the format, the format does
        // not count as found.
        if (*format == desired && decoder->backend->configureCodecContextInGetFormat(context, *format)) {
            return *format;
        }
    }
    // A demanded format has no substitute. Returning none makes decoding fail, so the search moves
    // on instead of using a format the renderer was not chosen for.
    if (decoder->hwDecodeConfig != nullptr || decoder->requiredPixelFormat != AV_PIX_FMT_NONE) {
        return AV_PIX_FMT_NONE;
    }
    // With no demand, the first offered format that the frontend accepts will do.
    for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
        if (decoder->frontend->acceptsPixelFormat(decoder->videoFormat, *format) &&
            decoder->backend->configureCodecContextInGetFormat(context, *format)) {
            return *format;
        }
    }
    return AV_PIX_FMT_NONE;
}

// True for a hardware configuration and also for a decoder that is hardware itself and has none.
// The null check allows the question before a codec context exists.
bool FFmpegVideoDecoder::hasHardwareAcceleration() {
    return hwDecodeConfig != nullptr || (codecContext != nullptr && isHardwareDecoder(codecContext->codec));
}

bool FFmpegVideoDecoder::rendererAlwaysFullScreen() {
    return (frontend->attributes() & RA_ALWAYS_FULL_SCREEN) != 0;
}

bool FFmpegVideoDecoder::supportsHdr() {
    return (frontend->attributes() & RA_HDR) != 0;
}

// Tells the stream set-up what this decoder can do. The sources in order are the environment,
// fixed values for software, the backend for hardware configurations and the table for other
// hardware decoders.
int FFmpegVideoDecoder::decoderCapabilities() {
    int value = 0;
    if (environmentInt("DECODER_CAPS", &value)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Using decoder capability override: 0x%x", value);
        // The override replaces all other flags, but the pull flag stays because the decoder
        // thread fetches its units itself.
        return value | CAPABILITY_PULL_RENDERER;
    }
    const int capabilities = backend->decoderCapabilities();
    if (!hasHardwareAcceleration()) {
        const int slices = sliceCount();
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Encoder configured for %d slices per frame", slices);
        // The slice count sits in the top byte: 4 slices give 0x04000000. The lower bits hold the
        // flags.
        return capabilities | (slices & 0xFF) << 24 | CAPABILITY_RFI_HEVC | CAPABILITY_RFI_AV1 |
               CAPABILITY_PULL_RENDERER;
    }
    if (hwDecodeConfig != nullptr) {
        return capabilities | CAPABILITY_PULL_RENDERER;
    }
    // A decoder that is not in the table keeps 0, so no reference frame invalidation is claimed
    // for it.
    int tableValue = 0;
    for (const CapabilityEntry& entry : kDecoderCapabilityTable) {
        if (qstrcmp(entry.decoder, codecContext->codec->name) == 0) {
            tableValue = entry.capabilities;
        }
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using capabilities table for decoder: %s -> %d",
                codecContext->codec->name, tableValue);
    return tableValue | CAPABILITY_PULL_RENDERER;
}

int FFmpegVideoDecoder::colorspace() {
    return frontend->streamColorspace();
}

int FFmpegVideoDecoder::colorRange() {
    return frontend->streamColorRange();
}

// An empty size is returned when the backend sets no 1080p limit.
QSize FFmpegVideoDecoder::maximumResolution() {
    return (backend->attributes() & RA_MAX_1080P) != 0 ? QSize(1920, 1080) : QSize(0, 0);
}

// Turns one unit into an FFmpeg packet and updates the statistics on the way. It runs on the
// decoder thread, and the returned status goes back to the core.
int FFmpegVideoDecoder::submitDecodeUnit(VIDEO_DECODE_UNIT* unit) {
    // Decoding can start only at an IDR frame. Until one is accepted framesIn stays 0, so earlier
    // units are refused before they touch the statistics.
    if (framesIn == 0 && unit->frameType != FRAME_TYPE_IDR) {
        return DECODE_STATUS_NEED_IDR;
    }

    const uint64_t now = ScGetTimeMicros();
    countFrameNumber(activeWndVideoStats, lastFrameNumber, unit->frameNumber, now);
    bitrateMeter.addBytes(unit->totalLength);

    // With a window that started at 5,000,000 us, the first unit after 6,000,000 us closes it and
    // is itself counted in the new one.
    if (now - activeWndVideoStats.measurementStartUs > kStatsWindowUs) {
        rollStatisticsWindow(now);
    }

    VIDEO_STATS& window = activeWndVideoStats;
    const uint16_t latency = unit->hostProcessingLatency;
    // Zero means the host sent no latency, so it is kept out of the minimum and the count.
    // Latencies 0, 40 and 25 leave minimum 25, maximum 40, total 65 and count 2.
    if (latency != 0) {
        if (window.minHostProcessingLatency == 0 || latency < window.minHostProcessingLatency) {
            window.minHostProcessingLatency = latency;
        }
        window.framesWithHostProcessingLatency += 1;
    }
    window.maxHostProcessingLatency = std::max(window.maxHostProcessingLatency, latency);
    window.totalHostProcessingLatency += latency;
    window.receivedFrames += 1;
    window.totalFrames += 1;

    // The entries' own lengths, not the unit's total, with room for every SPS to grow and FFmpeg's
    // zeroed padding behind the data.
    const size_t reserve = SpsFixup::reserveFor(unit->bufferList, useSpsFixup);
    if (decodeBuffer.size() < reserve + AV_INPUT_BUFFER_PADDING_SIZE) {
        decodeBuffer.resize(reserve + AV_INPUT_BUFFER_PADDING_SIZE);
    }
    size_t offset = 0;
    for (const FRAME_BUFFER_ENTRY* entry = unit->bufferList; entry != nullptr; entry = entry->next) {
        if (!writeBuffer(entry, reserve, &offset)) {
            break;
        }
    }
    // Must follow the copying, since the buffer still holds bytes of earlier units behind the new
    // data. The padding was included in the size check above, so it fits.
    std::memset(decodeBuffer.data() + offset, 0, AV_INPUT_BUFFER_PADDING_SIZE);

    packet->data = decodeBuffer.data();
    packet->size = static_cast<int>(offset);
    packet->flags = unit->frameType == FRAME_TYPE_IDR ? AV_PKT_FLAG_KEY : 0;
    window.totalReassemblyTimeUs += unit->enqueueTimeUs - unit->receiveTimeUs;

    const int result = avcodec_send_packet(codecContext, packet);
    // The packet only borrowed decodeBuffer, which a later resize may move.
    packet->data = nullptr;
    packet->size = 0;
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(result, text, sizeof text);
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "avcodec_send_packet() failed: %s (frame %d)", text,
                    static_cast<int>(unit->frameNumber));
        countFailure();
        // FFmpeg did not take the unit, so neither framesIn nor pendingUnits may change, and
        // decoding needs a new IDR frame to recover.
        return DECODE_STATUS_NEED_IDR;
    }
    // Recorded only after FFmpeg has accepted the unit, so the queue and the counter match what is
    // really inside the decoder.
    pendingUnits.push(*unit);
    framesIn += 1;
    return DECODE_STATUS_OK;
}

bool FFmpegVideoDecoder::writeBuffer(const FRAME_BUFFER_ENTRY* entry, size_t capacity, size_t* offset) {
    return SpsFixup::writeEntry(entry, useSpsFixup, decodeBuffer.data(), capacity, offset);
}

// Needs a decoder that streams, because a test-only one has no pacer.
void FFmpegVideoDecoder::drawPendingFrame() {
    pacer->renderOnMainThread();
}

void FFmpegVideoDecoder::applyHdrMode(bool enabled) {
    frontend->applyHdrMode(enabled);
}

bool FFmpegVideoDecoder::handleWindowChange(const WindowChangeInfo* info) {
    return frontend->handleWindowChange(info);
}

// Ownership stays here: the pointer is valid until the next reset().
IFFmpegRenderer* FFmpegVideoDecoder::backendRenderer() {
    return backend;
}
