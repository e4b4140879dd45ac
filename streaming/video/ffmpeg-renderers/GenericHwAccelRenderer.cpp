/*
 * Owns one reference to an FFmpeg hardware device for its whole life. A successful initialize
 * creates the device, configureCodecContext then shares it with the codec, and the destructor
 * drops the reference held here.
 */
#include "GenericHwAccelRenderer.h"

#include <QtGlobal>

GenericHwAccelRenderer::GenericHwAccelRenderer(AVHWDeviceType hwDeviceType)
    : IFFmpegRenderer(RT_UNKNOWN), hwDeviceType(hwDeviceType) {}

GenericHwAccelRenderer::~GenericHwAccelRenderer() {
    // Accepts a null context, so destruction after a failed initialize works; a codec context
    // holding its own reference keeps the device alive.
    av_buffer_unref(&hwDeviceContext);
}

bool GenericHwAccelRenderer::initialize(PDECODER_PARAMETERS) {
    const int result = av_hwdevice_ctx_create(&hwDeviceContext, hwDeviceType, nullptr, nullptr, 0);
    if (result != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "av_hwdevice_ctx_create(%u) failed: %d",
                     static_cast<unsigned>(hwDeviceType), result);
        return false;
    }
    return true;
}

bool GenericHwAccelRenderer::configureCodecContext(AVCodecContext* context, AVDictionary**) {
    context->hw_device_ctx = av_buffer_ref(hwDeviceContext);
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                "Using generic FFmpeg hwaccel backend (type: %u). Performance may not be optimal!",
                static_cast<unsigned>(hwDeviceType));
    return true;
}

int GenericHwAccelRenderer::decoderCapabilities() {
    bool ok = false;
    // The ok flag decides, not the value, so GENHWACCEL_CAPS=0 counts as an override. The log
    // prints hexadecimal: 16 appears as 10.
    const int capabilities = qEnvironmentVariableIntValue("GENHWACCEL_CAPS", &ok);
    if (ok) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using GENHWACCEL_CAPS for decoder capabilities: %x",
                    capabilities);
        return capabilities;
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                "Assuming default decoder capabilities. Set GENHWACCEL_CAPS to override.");
    return 0;
}
