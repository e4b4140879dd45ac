// The libavcodec check that decodes what the core delivers, for the codec of a video fixture.
#pragma once

#include "MediaCheck.h"
#include "VideoFixture.h"

namespace twtest {

inline twdemo::VideoCodec checkCodecOf(twtesthost::FixtureCodec codec) {
    switch (codec) {
    case twtesthost::FixtureCodec::Hevc:
        return twdemo::VideoCodec::Hevc;
    case twtesthost::FixtureCodec::Av1:
        return twdemo::VideoCodec::Av1;
    case twtesthost::FixtureCodec::H264:
        break;
    }
    return twdemo::VideoCodec::H264;
}

} // namespace twtest
