#!/usr/bin/env bash
# Encodes the ten test frames that the video decoder embeds to prove a decoder and renderer pair: one
# 1280x720 key frame of a flat colour per video format, single-threaded with fixed settings so that every
# run gives the same bytes. They are committed, so the product build never needs these encoders.
#   h264.bin            libx264 High, level 3.2, 4:2:0 8-bit (Annex B with SPS/PPS)
#   h264_444.bin        libx264 High 4:4:4 Predictive, level 3.1
#   hevc.bin            libx265 Main, level 4 (Annex B with VPS/SPS/PPS)
#   hevc_10bit.bin      libx265 Main 10, level 4
#   hevc_444.bin        libx265 Range Extensions 4:4:4 8-bit, level 3.1
#   hevc_444_10bit.bin  libx265 Range Extensions 4:4:4 10-bit, level 3.1
#   av1*.bin            libaom low-overhead OBUs (temporal delimiter, sequence header, frame): profile 0
#                       for 4:2:0 and profile 1 for 4:4:4, 8 and 10 bits; libaom writes the smallest level
#                       that holds 1280x720 (3.1)
# The H.264 frames are encoded without B-frames, so that their SPS announces no reordering: a software
# decoder keeps the context of its test frame for the stream, and FFmpeg's H.264 decoder never lowers
# its reorder depth again, which would hold every later frame back by that many.
# Usage: make-test-frames.sh [output directory, default streaming/video/testframes]
set -euo pipefail

out="${1:-$(dirname "$0")/../streaming/video/testframes}"
mkdir -p "$out"
source=(-f lavfi -i "color=c=0x4060a0:size=1280x720:rate=30" -frames:v 1)
common=(-hide_banner -loglevel error -nostdin -y -threads 1 -bitexact)

x264() { # name pix_fmt profile level
    ffmpeg "${common[@]}" "${source[@]}" -pix_fmt "$2" -c:v libx264 -profile:v "$3" -level "$4" \
        -preset veryslow -qp 40 -bf 0 -x264-params "threads=1:sliced-threads=0" -f h264 "$out/$1.bin"
}
x265() { # name pix_fmt profile level
    ffmpeg "${common[@]}" "${source[@]}" -pix_fmt "$2" -c:v libx265 -profile:v "$3" -preset slow -b:v 500k \
        -x265-params "level-idc=$4:vbv-maxrate=2000:vbv-bufsize=2000:frame-threads=1:pools=none:log-level=error:info=0" \
        -f hevc "$out/$1.bin"
}
aom() { # name pix_fmt
    ffmpeg "${common[@]}" "${source[@]}" -pix_fmt "$2" -c:v libaom-av1 -cpu-used 6 -crf 63 -row-mt 0 \
        -f obu "$out/$1.bin"
}

x264 h264 yuv420p high 3.2
x264 h264_444 yuv444p high444 3.1
x265 hevc yuv420p main 4
x265 hevc_10bit yuv420p10le main10 4
x265 hevc_444 yuv444p main444-8 3.1
x265 hevc_444_10bit yuv444p10le main444-10 3.1
aom av1 yuv420p
aom av1_10bit yuv420p10le
aom av1_444 yuv444p
aom av1_444_10bit yuv444p10le
