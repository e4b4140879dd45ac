#pragma once

// Brings hardware frames into system memory for a renderer that draws software frames: by a read
// mapping when the mapped format is one the renderer accepts, else by a download in the first accepted
// transfer format, else in the frames context's software format. The choice is made once, at the
// first hardware frame.
extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

class IFFmpegRenderer;

class HwFrameMapper {
  public:
    // The renderer's acceptsPixelFormat decides which software formats are usable.
    explicit HwFrameMapper(IFFmpegRenderer* renderer);

    void setVideoFormat(int videoFormat);
    // A new software frame with the contents of the hardware frame, or null (logged). The caller frees
    // it.
    AVFrame* map(AVFrame* hwFrame);

  private:
    bool chooseFormat(AVHWFramesContext* framesContext, AVFrame* hwFrame);
    bool accepts(AVPixelFormat format);

    IFFmpegRenderer* const renderer;
    int videoFormat = 0;
    AVPixelFormat swFormat = AV_PIX_FMT_NONE;
    bool mapping = false;
};
