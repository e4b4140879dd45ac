// How alike pictures of the real program are, by the ffmpeg tool's ssim filter (the "All" value: 1 is
// the same picture, a foreign or black one scores far below).
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace twtest {

// The SSIM of two pictures of the same size; -1 when ffmpeg fails.
double pictureSsim(const QImage& first, const QImage& second);

// The test host's generated clip: the ffmpeg tool's testsrc2 pattern at this size and rate, `frames`
// frames from the first.
struct GeneratedClipShape {
    QSize size{320, 180};
    int fps = 60;
    int frames = 600;
};

// The best SSIM of `part` of the video in `area` of `picture` (the video's place in a stream window;
// `part` in fractions of the video, e.g. clear of an overlay), scaled down to the clip's size, against
// the same part of any frame of the clip; -1 when ffmpeg fails.
double clipSsim(const QImage& picture, const QRect& area, const GeneratedClipShape& clip,
                const QRectF& part = QRectF(0, 0, 1, 1));

// Where a stream window of `window` size shows a video of `video` size: as large as it fits, keeping its
// shape, centred.
QRect videoArea(const QSize& window, const QSize& video);

} // namespace twtest
