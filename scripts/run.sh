#!/usr/bin/env bash
# Installs what is missing, builds, and runs the most complete program there is so far: until the core
# can stream, that is the core's own test suite, which exercises every part that exists.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TW_BUILD_DIR:-$ROOT/build}/default"

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

echo "Tidewatch's streaming core is being built; running what exists:"
ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure

echo "A clip of each codec streamed from the test host through the core, counted and decoded:"
for codec in h264 hevc av1; do
    "$BUILD/tests/protocol/video/tw_stream_clip" "$codec"
done
