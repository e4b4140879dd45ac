#include "FFmpegVideoDecoder.h"

#include "EnvironmentSwitches.h"
#include "GenericHwAccelRenderer.h"
#include "PlVkLibav.h"
#include "PlVkRenderer.h"
#include "SdlRenderer.h"
#include "TestFrames.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <SDL.h>

#include <algorithm>
#include <memory>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

enum TestMode { TM_NO_TEST_FRAME = 0, TM_TEST_FRAME_ONLY = 1, TM_TEST_FRAME_THEN_STREAM = 2 };

constexpr int kTestFrameAttempts = 5;
constexpr Uint32 kTestFrameRetryMs = 100;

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
        if (av_codec_is_decoder(codec) && codec->id == id && visit(codec)) {
            return true;
        }
    }
    return false;
}

bool isHardwareDecoder(const AVCodec* codec) {
    return (FFmpegVideoDecoder::getAVCodecCapabilities(codec) & AV_CODEC_CAP_HARDWARE) != 0;
}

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
    std::function<IFFmpegRenderer*()> create;
    bool slow;
};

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

int sliceCount() {
    return std::min(SDL_GetCPUCount(), 4);
}

} // namespace

FFmpegVideoDecoder::FFmpegVideoDecoder(bool probeOnly) : packet(av_packet_alloc()), probeOnly(probeOnly) {}

FFmpegVideoDecoder::~FFmpegVideoDecoder() {
    reset();
    av_log_set_level(AV_LOG_INFO);
    av_packet_free(&packet);
}

int FFmpegVideoDecoder::getAVCodecCapabilities(const AVCodec* codec) {
    int capabilities = codec->capabilities;
    if (QByteArray(codec->name).toLower().endsWith("_omx")) {
        capabilities |= AV_CODEC_CAP_HARDWARE;
    }
    return capabilities;
}

bool FFmpegVideoDecoder::initialize(PDECODER_PARAMETERS params) {
    av_log_set_level(AV_LOG_DEBUG);

    for (const DecoderHint& hint : kDecoderHints) {
        const QByteArray name = qgetenv(hint.variable);
        if (name.isEmpty() || (params->videoFormat & hint.familyMask) == 0) {
            continue;
        }
        if (tryInitializeRendererForUnknownDecoder(avcodec_find_decoder_by_name(name.constData()), params,
                                                   true)) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, hint.usingLine, name.constData());
            return true;
        }
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, hint.failedLine, name.constData());
    }

    if (params->decoderSelection != 2 /* VDS_FORCE_SOFTWARE */) {
        std::set<const AVCodec*> terminallyFailed;
        if (tryInitializeHwAccelDecoder(params, 0, terminallyFailed)) {
            return true;
        }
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

bool FFmpegVideoDecoder::tryInitializeHwAccelDecoder(PDECODER_PARAMETERS params, int pass,
                                                     std::set<const AVCodec*>& terminallyFailed) {
    return forEachFamilyCodec(params->videoFormat, [&](const AVCodec* codec) {
        if (isHardwareDecoder(codec) || terminallyFailed.count(codec) != 0) {
            return false;
        }
        for (int index = 0;; ++index) {
            const AVCodecHWConfig* config = avcodec_get_hw_config(codec, index);
            if (config == nullptr) {
                return false;
            }
            int failureReason = RF_NONE;
            if (tryInitializeDecoder(codec, AV_PIX_FMT_NONE, params, config, &failureReason,
                                     [&] { return createHwAccelRenderer(config, pass); })) {
                return true;
            }
            if (failureReason == RF_NO_HW_SUPPORT) {
                terminallyFailed.insert(codec);
                SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                            "Skipping remaining hwaccels due lack of hardware support for specified codec");
                return false;
            }
        }
    });
}

IFFmpegRenderer* FFmpegVideoDecoder::createHwAccelRenderer(const AVCodecHWConfig* config, int pass) {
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

bool FFmpegVideoDecoder::tryInitializeRendererForUnknownDecoder(const AVCodec* codec,
                                                                PDECODER_PARAMETERS params, bool tryHwAccel) {
    if (codec == nullptr) {
        return false;
    }

    if (tryHwAccel) {
        for (int pass = 0; pass <= 2; ++pass) {
            for (int index = 0;; ++index) {
                const AVCodecHWConfig* config = avcodec_get_hw_config(codec, index);
                if (config == nullptr) {
                    break;
                }
                int failureReason = RF_NONE;
                if (tryInitializeDecoder(codec, AV_PIX_FMT_NONE, params, config, &failureReason,
                                         [&] { return createHwAccelRenderer(config, pass); })) {
                    return true;
                }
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

bool FFmpegVideoDecoder::trySoftwareRenderers(const AVCodec* codec, PDECODER_PARAMETERS params) {
    int value = 0;
    const bool glSlow = environmentInt("GL_IS_SLOW", &value) ? value != 0 : isGlSlow();
    const bool vulkanSlow = environmentInt("VULKAN_IS_SLOW", &value) ? value != 0 : isGlSlow();
    const SoftwareRendererKind kinds[] = {
        {"PlVkRenderer", [] { return new PlVkRenderer(AV_HWDEVICE_TYPE_NONE); }, vulkanSlow},
        {"SdlRenderer", [] { return new SdlRenderer(); }, glSlow},
    };

    int failureReason = RF_NONE;
    if (codec->pix_fmts == nullptr) {
        // The Vulkan renderer only when Vulkan is not slow; the SDL renderer in any case.
        for (const SoftwareRendererKind& kind : kinds) {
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
        const std::unique_ptr<IFFmpegRenderer> questions(kind.create());
        const AVPixelFormat preferredFormat = questions->preferredPixelFormat(params->videoFormat);
        const char* reason = preferred ? "preferred" : "compatible";
        for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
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

    for (bool preferred : {true, false}) {
        for (const SoftwareRendererKind& kind : kinds) {
            if (!kind.slow && tryFormats(kind, preferred)) {
                return true;
            }
        }
    }
    for (const SoftwareRendererKind& kind : kinds) {
        if (kind.slow && (tryFormats(kind, true) || tryFormats(kind, false))) {
            return true;
        }
    }

    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "No renderer can handle output from decoder: %s", codec->name);
    return false;
}

bool FFmpegVideoDecoder::tryInitializeDecoder(const AVCodec* codec, AVPixelFormat requiredFormat,
                                              PDECODER_PARAMETERS params, const AVCodecHWConfig* config,
                                              int* failureReason, const RendererFactory& factory) {
    DECODER_PARAMETERS testParams = *params;
    int value = 0;
    const bool separateTestDecoder = environmentInt("SEPARATE_TEST_DECODER", &value)
                                         ? value != 0
                                         : isHardwareDecoder(codec) || qstrcmp(codec->name, "av1") == 0;
    if (separateTestDecoder) {
        testParams.width = 1280;
        testParams.height = 720;
    }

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
    reset();
    return false;
}

bool FFmpegVideoDecoder::tryInitializeRenderer(IFFmpegRenderer* renderer, PDECODER_PARAMETERS params) {
    const int type = renderer->getRendererType();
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

bool FFmpegVideoDecoder::createFrontendRenderer(PDECODER_PARAMETERS params) {
    if (backend->rendersDirectly()) {
        frontend = backend;
        return true;
    }
    frontend = new SdlRenderer();
    return tryInitializeRenderer(frontend, params);
}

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

    codecContext = avcodec_alloc_context3(codec);
    if (codecContext == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Unable to allocate video decoder context");
        return false;
    }
    codecContext->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
    codecContext->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    codecContext->err_recognition = AV_EF_EXPLODE;
    if (hasHardwareAcceleration()) {
        codecContext->thread_count = 1;
    } else {
        codecContext->thread_type = FF_THREAD_SLICE;
        codecContext->thread_count = sliceCount();
    }
    codecContext->width = width;
    codecContext->height = height;
    codecContext->get_format = getFormat;
    codecContext->pkt_timebase = AVRational{1, 90000};
    codecContext->extra_hw_frames = 5;
    if (hwDecodeConfig == nullptr) {
        codecContext->pix_fmt =
            requiredFormat != AV_PIX_FMT_NONE ? requiredFormat : frontend->preferredPixelFormat(videoFormat);
    }

    AVDictionary* options = nullptr;
    if (!backend->configureCodecContext(codecContext, &options)) {
        av_dict_free(&options);
        return false;
    }
    const QByteArray overrideVariable = QByteArray(codec->name).toUpper() + "_AVOPTIONS";
    const QByteArray overrides = qgetenv(overrideVariable.constData());
    if (qEnvironmentVariableIsSet(overrideVariable.constData())) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Applying FFmpeg option overrides for %s: %s", codec->name,
                    overrides.constData());
        av_dict_parse_string(&options, overrides.constData(), "=", ":", 0);
    }

    codecContext->opaque = this;
    const int opened = avcodec_open2(codecContext, codec, &options);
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
        avcodec_flush_buffers(codecContext);
    }
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Streaming decode is not available: no decoder thread");
    return false;
}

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
    packet->data = const_cast<uint8_t*>(testFrame.data);
    packet->size = testFrame.size;

    char text[AV_ERROR_MAX_STRING_SIZE];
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
    packet->data = nullptr;
    packet->size = 0;
    if (result < 0) {
        av_strerror(result, text, sizeof text);
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Test decode failed (avcodec_receive_frame): %s", text);
        av_frame_free(&frame);
        return false;
    }
    const bool rendered = frontend->testRenderFrame(frame);
    av_frame_free(&frame);
    if (!rendered) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Test decode failed (testRenderFrame)");
    }
    return rendered;
}

void FFmpegVideoDecoder::reset() {
    avcodec_free_context(&codecContext);
    if (frontend != backend) {
        delete frontend;
    }
    delete backend;
    frontend = nullptr;
    backend = nullptr;
}

AVPixelFormat FFmpegVideoDecoder::getFormat(AVCodecContext* context, const AVPixelFormat* formats) {
    auto* decoder = static_cast<FFmpegVideoDecoder*>(context->opaque);
    AVPixelFormat desired = decoder->requiredPixelFormat;
    if (decoder->hwDecodeConfig != nullptr) {
        desired = decoder->hwDecodeConfig->pix_fmt;
    } else if (desired == AV_PIX_FMT_NONE) {
        desired = decoder->frontend->preferredPixelFormat(decoder->videoFormat);
    }
    for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == desired && decoder->backend->configureCodecContextInGetFormat(context, *format)) {
            return *format;
        }
    }
    if (decoder->hwDecodeConfig != nullptr || decoder->requiredPixelFormat != AV_PIX_FMT_NONE) {
        return AV_PIX_FMT_NONE;
    }
    for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
        if (decoder->frontend->acceptsPixelFormat(decoder->videoFormat, *format) &&
            decoder->backend->configureCodecContextInGetFormat(context, *format)) {
            return *format;
        }
    }
    return AV_PIX_FMT_NONE;
}

bool FFmpegVideoDecoder::hasHardwareAcceleration() {
    return hwDecodeConfig != nullptr || (codecContext != nullptr && isHardwareDecoder(codecContext->codec));
}

bool FFmpegVideoDecoder::rendererAlwaysFullScreen() {
    return (frontend->attributes() & RA_ALWAYS_FULL_SCREEN) != 0;
}

bool FFmpegVideoDecoder::supportsHdr() {
    return (frontend->attributes() & RA_HDR) != 0;
}

int FFmpegVideoDecoder::decoderCapabilities() {
    int value = 0;
    if (environmentInt("DECODER_CAPS", &value)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Using decoder capability override: 0x%x", value);
        return value | CAPABILITY_PULL_RENDERER;
    }
    const int capabilities = backend->decoderCapabilities();
    if (!hasHardwareAcceleration()) {
        const int slices = sliceCount();
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Encoder configured for %d slices per frame", slices);
        return capabilities | (slices & 0xFF) << 24 | CAPABILITY_RFI_HEVC | CAPABILITY_RFI_AV1 |
               CAPABILITY_PULL_RENDERER;
    }
    if (hwDecodeConfig != nullptr) {
        return capabilities | CAPABILITY_PULL_RENDERER;
    }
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

QSize FFmpegVideoDecoder::maximumResolution() {
    return (backend->attributes() & RA_MAX_1080P) != 0 ? QSize(1920, 1080) : QSize(0, 0);
}

int FFmpegVideoDecoder::submitDecodeUnit(VIDEO_DECODE_UNIT*) {
    return DECODE_STATUS_NEED_IDR;
}

void FFmpegVideoDecoder::drawPendingFrame() {}

void FFmpegVideoDecoder::applyHdrMode(bool enabled) {
    frontend->applyHdrMode(enabled);
}

bool FFmpegVideoDecoder::handleWindowChange(const WindowChangeInfo* info) {
    return frontend->handleWindowChange(info);
}

IFFmpegRenderer* FFmpegVideoDecoder::backendRenderer() {
    return backend;
}
