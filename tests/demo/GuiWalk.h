// What tw_gui_walk and its test share: the clip that the walk's test host streams, long enough for the
// whole stream part of the walk.
#pragma once

#include "PictureLikeness.h"

namespace twdemo {

const twtest::GeneratedClipShape kWalkClip{{320, 180}, 30, 30 * 120};
// The part of the video compared with the clip: below the statistics overlay, which the program shows
// in the stream window's upper left by default.
const QRectF kWalkClipPart(0, 0.3, 1, 0.7);

} // namespace twdemo
