#pragma once

// The session's video decoder: chosen and proved for one format and stream size by initialize, then
// fed decode units and asked what the machine can do.
#include "DecoderParameters.h"
#include "StreamCore.h"

#include <QSize>

class IFFmpegRenderer;
struct WindowChangeInfo;

class IVideoDecoder {
  public:
    virtual ~IVideoDecoder() = default;

    // Chooses a decoder and renderers for the parameters and proves them with a test frame; called
    // once. False: nothing works for this format; the object is then only deleted.
    virtual bool initialize(PDECODER_PARAMETERS params) = 0;
    // The rest are answered only after a successful initialize.
    virtual bool hasHardwareAcceleration() = 0;
    virtual bool rendererAlwaysFullScreen() = 0;
    virtual bool supportsHdr() = 0;
    // CAPABILITY_* bits for the core, with the slice count in bits 24-31.
    virtual int decoderCapabilities() = 0;
    virtual int colorspace() = 0;
    virtual int colorRange() = 0;
    // 0 x 0: no limit.
    virtual QSize maximumResolution() = 0;
    virtual int submitDecodeUnit(VIDEO_DECODE_UNIT* decodeUnit) = 0;
    // GUI thread: draws the frame the pacer has waiting.
    virtual void drawPendingFrame() = 0;
    virtual void applyHdrMode(bool enabled) = 0;
    // False: the change needs a new decoder.
    virtual bool handleWindowChange(const WindowChangeInfo* info) = 0;
    virtual IFFmpegRenderer* backendRenderer() = 0;
};
