// What tw_gui_walk and its test share: the clip that the walk's test host streams, long enough for the
// whole stream part of the walk.
#pragma once

#include "PictureLikeness.h"

namespace twdemo {

const twtest::GeneratedClipShape kWalkClip{{320, 180}, 30, 30 * 120};

} // namespace twdemo
