#!/usr/bin/env bash
# Encodes the small video clips the video tests stream: 30 frames of 320x180 at 30 fps from ffmpeg's
# test pattern, one keyframe every 10 frames, no B-frames, single-threaded encoders with fixed settings,
# so that every run gives the same bytes.
#   h264.h264  Annex B, libx264, an access-unit delimiter and SEI units (buffering period, picture timing,
#              the encoder's own user data) in front of every picture
#   hevc.hevc  Annex B, libx265 with open GOPs: an IDR picture, then CRA pictures (type 21), parameter sets
#              repeated in front of each, an access-unit delimiter and small SEI units (buffering period,
#              picture timing; not the encoder's long user data) in front of every picture
#   av1.obu    low-overhead OBU stream, libaom (real-time mode), one temporal unit per frame
#   h264-4k.h264  3 frames of 3840x2160 H.264: a noisy test pattern at a high quality, so that the key
#              frame is about 3.9 MB (as a host's key frame at 4K and a high bitrate), then two P frames
# Usage: make-video-fixtures.sh <output directory>
set -euo pipefail

out="${1:?output directory}"
mkdir -p "$out"
source=(-f lavfi -i "testsrc2=size=320x180:rate=30:duration=1" -pix_fmt yuv420p -frames:v 30)
common=(-hide_banner -loglevel error -nostdin -y -threads 1 -bitexact)

ffmpeg "${common[@]}" "${source[@]}" -c:v libx264 -preset veryfast -g 10 -bf 0 \
    -x264-params "aud=1:nal-hrd=vbr:vbv-maxrate=800:vbv-bufsize=800:threads=1:sliced-threads=0:scenecut=0" \
    -f h264 "$out/h264.h264.tmp"
ffmpeg "${common[@]}" "${source[@]}" -c:v libx265 -preset ultrafast \
    -x265-params "aud=1:repeat-headers=1:keyint=10:min-keyint=10:open-gop=1:bframes=0:frame-threads=1:pools=none:scenecut=0:log-level=error:info=0:hrd=1:vbv-maxrate=800:vbv-bufsize=800" \
    -f hevc "$out/hevc.hevc.tmp"
ffmpeg "${common[@]}" "${source[@]}" -c:v libaom-av1 -usage realtime -cpu-used 8 -row-mt 0 -g 10 \
    -lag-in-frames 0 -b:v 400k -f obu "$out/av1.obu.tmp"

ffmpeg "${common[@]}" -filter_threads 1 -f lavfi -i "testsrc=size=3840x2160:rate=30,noise=alls=40:allf=u" \
    -pix_fmt yuv420p -frames:v 3 -c:v libx264 -preset ultrafast -crf 16 -g 30 -bf 0 \
    -x264-params "aud=1:threads=1:sliced-threads=0:scenecut=0" -f h264 "$out/h264-4k.h264.tmp"

for f in h264.h264 hevc.hevc av1.obu h264-4k.h264; do
    mv "$out/$f.tmp" "$out/$f"
done
