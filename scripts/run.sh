#!/usr/bin/env bash
# Installs what is missing, builds, and runs the end-to-end demo until the application exists: the test
# host (tw_testhost_demo) serves a generated H.264 clip with Opus audio on a loopback address, the core
# connects to it through its public interface (tw_core_demo), and both print what arrived: frames,
# decode errors, audio packets, input acknowledged by the host, and the termination.
#   TW_DEMO_APP_VERSION  host version the test host answers as (default 7.1.431.-1; e.g. 7.1.403.0 for
#                        RTSP over ENet and input encrypted by the client)
#   TW_DEMO_SECONDS      length of the clip (default 10)
#   TW_RUN_TESTS=1       also build everything and run the test suite first
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TW_BUILD_DIR:-$ROOT/build}/default"
APP_VERSION="${TW_DEMO_APP_VERSION:-7.1.431.-1}"
SECONDS_OF_CLIP="${TW_DEMO_SECONDS:-10}"
ADDRESS=127.0.0.1

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "${TW_RUN_TESTS:-0}" = 1 ]; then
    cmake --build "$BUILD" -j "$(nproc)"
    ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure
else
    cmake --build "$BUILD" -j "$(nproc)" --target tw_testhost_demo tw_core_demo tw_stream_clip
fi

# The session key and IV that a launch request would have given both sides.
KEY="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
IV="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
HOST_LOG="$(mktemp)"
HOST_PID=
cleanup() {
    if [ -n "$HOST_PID" ] && kill -0 "$HOST_PID" 2>/dev/null; then
        kill "$HOST_PID"
    fi
    rm -f "$HOST_LOG"
}
trap cleanup EXIT

echo "== The test host as $APP_VERSION on $ADDRESS, the core connecting to it =="
"$BUILD/tests/testhost/tw_testhost_demo" --address "$ADDRESS" --app-version "$APP_VERSION" \
    --key "$KEY" --iv "$IV" --seconds "$SECONDS_OF_CLIP" >"$HOST_LOG" 2>&1 &
HOST_PID=$!
URL=
for _ in $(seq 1 600); do
    URL="$(awk '/^ready /{print $2}' "$HOST_LOG")"
    if [ -n "$URL" ] || ! kill -0 "$HOST_PID" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$URL" ]; then
    echo "The test host did not start:"
    cat "$HOST_LOG"
    exit 1
fi

client_status=0
"$BUILD/tests/demo/tw_core_demo" --host "$ADDRESS" --url "$URL" --app-version "$APP_VERSION" \
    --key "$KEY" --iv "$IV" --timeout $((SECONDS_OF_CLIP * 3 + 30)) || client_status=$?
host_status=0
wait "$HOST_PID" || host_status=$?
HOST_PID=
grep -v '^ready ' "$HOST_LOG"

echo "A clip of each codec streamed from the test host through the core, counted and decoded:"
for codec in h264 hevc av1; do
    "$BUILD/tests/protocol/video/tw_stream_clip" "$codec"
done

if [ "$client_status" -ne 0 ] || [ "$host_status" -ne 0 ]; then
    echo "The end-to-end demo did not finish cleanly (client $client_status, host $host_status)."
    exit 1
fi
