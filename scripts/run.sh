#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program: the whole test host (tw_testhost_demo --api)
# on a loopback address with a PIN drawn here, and in a temporary working folder with "portable.dat" (the
# user's own settings are never touched) "tidewatch pair <address> -pin <PIN>": its page shows the PIN and
# then "Pairing completed successfully" (Return closes it; without a display it runs under xvfb-run, where
# this script presses Return). With a display, tidewatch itself then opens on the paired host and the
# script goes on when the program ends; without one, "tidewatch list" and "tidewatch list -csv" list the
# host's apps, and tw_gui_walk walks the whole program (under xvfb-run, on a desktop of its own, against a
# test host of its own) from adding a host by address to its close, in the light and the dark theme, with
# a screenshot of every page in build/default/walk/light and build/default/walk/dark. Each step prints its
# exit code. Then the end-to-end demo. First the
# host client's whole road: the whole test host (tw_testhost_demo --api) serves its API on 47989 and 47984
# of a loopback address and a streaming session per launch, and the client (tw_hosts_demo), through the
# product's own code, adds it by address, pairs it with a PIN drawn here (the client shows it, the person
# at the host types it), waits for the app list, caches the box art, launches an app, streams it through
# the core (frames decoded, audio packets counted), stops and quits it. Then the same road streamed by a
# Session (tw_session_demo) in a window, with its statistics each second. Then the core alone through the
# host tunnel: the test host (tw_testhost_demo) serves a generated H.264 clip (or a clip file) with Opus
# audio on the standard ports of its own address, our tunnel server (tw_tunnelserver_demo) forwards them,
# and the client (tw_core_demo) starts the tunnel's core in its own process, as the application does; both
# print what arrived: frames, decode errors, audio packets, input acknowledged by the host, the recovery
# from frames lost beyond the FEC (IDR requests, answered by the host from the clip's next key frame), the
# termination and the tunnel's counters. Then a clip of each codec through the core. Last, the test host's
# clip played in a window (tw_video_demo; on a private Xvfb without DISPLAY) through the decoder, the
# pacer and the renderer with the statistics overlay, printing each second's statistics.
#   TW_DEMO_APP_VERSION  host version the test host answers as (default 7.1.431.-1; e.g. 7.1.403.0 for
#                        RTSP over ENet and input encrypted by the client)
#   TW_DEMO_SECONDS      length of the stream (default 10; a clip file is looped)
#   TW_DEMO_CLIP         a clip file to stream instead: an H.264 or HEVC (Annex B) or AV1 (OBU) elementary
#                        stream beginning with a key frame, its codec named by its extension (.h264 .hevc
#                        .obu ...)
#   TW_DEMO_FPS          the clip's frame rate (default 60)
#   TW_DEMO_BURST_EVERY  every n-th frame is lost beyond what the FEC repairs (default: none)
#   TW_DEMO_UNREPAIRED_LOSS  share of the video datagrams lost whatever the FEC repairs (default 0)
#   TW_DEMO_AUDIO_FILE   where the Session's audio is written (SDL's disk driver) instead of the default
#                        device (without a display: always, to a temporary file)
#   TW_RUN_TESTS=1       also build everything and run the test suite first
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TW_BUILD_DIR:-$ROOT/build}/default"
APP_VERSION="${TW_DEMO_APP_VERSION:-7.1.431.-1}"
SECONDS_OF_CLIP="${TW_DEMO_SECONDS:-10}"
ADDRESS=127.0.0.3
FPS="${TW_DEMO_FPS:-60}"
HOST_OPTIONS=(--fps "$FPS")
if [ -n "${TW_DEMO_CLIP:-}" ]; then
    HOST_OPTIONS+=(--clip "$TW_DEMO_CLIP")
fi
if [ -n "${TW_DEMO_BURST_EVERY:-}" ]; then
    HOST_OPTIONS+=(--burst-every "$TW_DEMO_BURST_EVERY")
fi
if [ -n "${TW_DEMO_UNREPAIRED_LOSS:-}" ]; then
    HOST_OPTIONS+=(--unrepaired-loss "$TW_DEMO_UNREPAIRED_LOSS")
fi

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "${TW_RUN_TESTS:-0}" = 1 ]; then
    cmake --build "$BUILD" -j "$(nproc)"
    ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure
else
    cmake --build "$BUILD" -j "$(nproc)" --target tidewatch tw_testhost_demo tw_probe tw_gui_walk tw_hosts_demo \
        tw_session_demo tw_core_demo tw_stream_clip tw_tunnelserver_demo tw_video_demo
fi

# The session key and IV that a launch request would have given both sides.
KEY="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
IV="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
HOST_LOG="$(mktemp)"
HOST_PID=
SERVER_LOG="$(mktemp)"
SERVER_PID=
cleanup() {
    for pid in "$HOST_PID" "$SERVER_PID"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid"
        fi
    done
    rm -f "$HOST_LOG" "$SERVER_LOG"
}
trap cleanup EXIT

# Waits for the "ready ..." line of a program's log; prints what follows "ready".
wait_ready() {
    local log="$1" pid="$2" line=
    for _ in $(seq 1 600); do
        line="$(awk '/^ready /{sub(/^ready /, ""); print}' "$log")"
        if [ -n "$line" ] || ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "$line"
}

PROGRAM_HOST=127.0.0.4
echo "== tidewatch against the whole test host on $PROGRAM_HOST =="
PORTABLE="$(mktemp -d)"
touch "$PORTABLE/portable.dat"
mkdir -m 700 "$PORTABLE/run"
PROGRAM_ENV=(env XDG_RUNTIME_DIR="$PORTABLE/run")
HAS_DISPLAY=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    HAS_DISPLAY=1
fi
PIN="$(printf '%04d' $(( $(od -An -tu4 -N4 /dev/urandom) % 10000 )))"
"$BUILD/tests/testhost/tw_testhost_demo" --api --pin "$PIN" --address "$PROGRAM_HOST" \
    --seconds "$SECONDS_OF_CLIP" >"$HOST_LOG" 2>&1 &
HOST_PID=$!
if [ -z "$(wait_ready "$HOST_LOG" "$HOST_PID")" ]; then
    echo "The test host did not start:"
    cat "$HOST_LOG"
    exit 1
fi
program_status=0
(
    cd "$PORTABLE"
    echo "\$ tidewatch pair $PROGRAM_HOST -pin $PIN"
    if [ "$HAS_DISPLAY" = 1 ]; then
        echo "(the pair page shows the PIN, then \"Pairing completed successfully\": press Return)"
        "${PROGRAM_ENV[@]}" "$BUILD/shell/tidewatch" pair "$PROGRAM_HOST" -pin "$PIN" 2>/dev/null &&
            status=0 || status=$?
    else
        # On a private X display: once the host took the PIN, Return closes the page's last dialog (the
        # pair page itself takes no Return).
        # shellcheck disable=SC2016
        "${PROGRAM_ENV[@]}" HOST_LOG="$HOST_LOG" xvfb-run -a bash -c '
            "$0" pair "$1" -pin "$2" 2>/dev/null & program=$!
            while kill -0 "$program" 2>/dev/null; do
                if grep -q "typed at the host" "$HOST_LOG"; then
                    window="$(xdotool search --name "Quillfern" 2>/dev/null | head -n 1)"
                    [ -z "$window" ] || xdotool windowfocus "$window" key Return 2>/dev/null || true
                fi
                sleep 1
            done
            wait "$program"' "$BUILD/shell/tidewatch" "$PROGRAM_HOST" "$PIN" && status=0 || status=$?
    fi
    echo "(exit code $status)"
    [ "$status" -eq 0 ] || exit 1
    grep '^host: ' "$HOST_LOG"
    if [ "$HAS_DISPLAY" = 1 ]; then
        echo "\$ tidewatch"
        echo "(the device list shows the paired host; its card opens its apps; the program ends with the" \
            "window's quit or the tray's)"
        "${PROGRAM_ENV[@]}" "$BUILD/shell/tidewatch" 2>/dev/null && status=0 || status=$?
        echo "(exit code $status)"
    fi
    for arguments in "list $PROGRAM_HOST" "list $PROGRAM_HOST -csv"; do
        echo "\$ tidewatch $arguments"
        # shellcheck disable=SC2086
        "${PROGRAM_ENV[@]}" "$BUILD/shell/tidewatch" $arguments 2>/dev/null && status=0 || status=$?
        echo "(exit code $status)"
        [ "$status" -eq 0 ] || exit 1
    done
) || program_status=$?
kill "$HOST_PID" 2>/dev/null || true
wait "$HOST_PID" 2>/dev/null || true
HOST_PID=
rm -rf "$PORTABLE"
if [ "$program_status" -ne 0 ]; then
    echo "tidewatch did not pair with the test host or list its apps."
    exit 1
fi

if [ "$HAS_DISPLAY" = 0 ]; then
    WALK_SCREENS="$BUILD/walk"
    echo "== The whole program walked, light and dark, a screenshot of every page =="
    walk_status=0
    for scheme in light dark; do
        WALK_OPTIONS=(--out "$WALK_SCREENS/$scheme")
        if [ "$scheme" = dark ]; then
            WALK_OPTIONS+=(--dark)
        fi
        rm -rf "${WALK_SCREENS:?}/$scheme"
        echo "\$ xvfb-run -a tw_gui_walk ${WALK_OPTIONS[*]}"
        xvfb-run -a "$BUILD/tests/demo/tw_gui_walk" "${WALK_OPTIONS[@]}" && status=0 || status=$?
        echo "(exit code $status)"
        [ "$status" -eq 0 ] || walk_status=1
    done
    echo "The walk's screenshots (a PNG per page, pages.json naming them, the host's log):" \
        "$WALK_SCREENS/light and $WALK_SCREENS/dark"
    if [ "$walk_status" -ne 0 ]; then
        echo "The walk did not get through every page."
        exit 1
    fi
fi

echo "== The host client's road against the whole test host as $APP_VERSION on $ADDRESS =="
# The PIN the client shows and the person at the host types.
PIN="$(printf '%04d' $(( $(od -An -tu4 -N4 /dev/urandom) % 10000 )))"
"$BUILD/tests/testhost/tw_testhost_demo" --api --pin "$PIN" --address "$ADDRESS" \
    --app-version "$APP_VERSION" --seconds "$SECONDS_OF_CLIP" --fps "$FPS" >"$HOST_LOG" 2>&1 &
HOST_PID=$!
if [ -z "$(wait_ready "$HOST_LOG" "$HOST_PID")" ]; then
    echo "The test host did not start:"
    cat "$HOST_LOG"
    exit 1
fi
client_status=0
"$BUILD/tests/demo/tw_hosts_demo" --host "$ADDRESS" --pin "$PIN" --seconds "$SECONDS_OF_CLIP" --fps "$FPS" \
    2>/dev/null || client_status=$?
host_status=0
wait "$HOST_PID" || host_status=$?
HOST_PID=
grep '^host: ' "$HOST_LOG"

SESSION_HOST=127.0.0.5
echo "== A stream through a Session from the whole test host on $SESSION_HOST =="
# The same road, streamed by the product's Session in a window (under xvfb-run without a display) for
# the stream's length, its statistics printed each second, ended by the session's quit, which quits the
# host's app. Audio plays on the default device; with TW_DEMO_AUDIO_FILE (and always without a display)
# SDL's disk driver writes it to a file.
PIN="$(printf '%04d' $(( $(od -An -tu4 -N4 /dev/urandom) % 10000 )))"
"$BUILD/tests/testhost/tw_testhost_demo" --api --pin "$PIN" --address "$SESSION_HOST" \
    --app-version "$APP_VERSION" --seconds "$(( SECONDS_OF_CLIP + 30 ))" --fps "$FPS" >"$HOST_LOG" 2>&1 &
HOST_PID=$!
if [ -z "$(wait_ready "$HOST_LOG" "$HOST_PID")" ]; then
    echo "The test host did not start:"
    cat "$HOST_LOG"
    exit 1
fi
SESSION_ENV=(env)
SESSION_DISPLAY=()
AUDIO_FILE="${TW_DEMO_AUDIO_FILE:-}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    SESSION_DISPLAY=(xvfb-run -a)
    AUDIO_FILE="${AUDIO_FILE:-$(mktemp --suffix=.f32)}"
fi
if [ -n "$AUDIO_FILE" ]; then
    SESSION_ENV+=(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$AUDIO_FILE")
fi
session_status=0
"${SESSION_ENV[@]}" "${SESSION_DISPLAY[@]}" "$BUILD/tests/demo/tw_session_demo" --host "$SESSION_HOST" --pin "$PIN" \
    --seconds "$SECONDS_OF_CLIP" --fps "$FPS" 2>/dev/null || session_status=$?
if [ -n "$AUDIO_FILE" ]; then
    echo "audio: $(stat -c %s "$AUDIO_FILE") bytes of 48 kHz stereo float samples in $AUDIO_FILE"
fi
wait "$HOST_PID" || session_status=$?
HOST_PID=
grep '^host: ' "$HOST_LOG"

TUNNEL_HOST=127.0.0.2
TUNNEL_SERVER=127.1.0.2
TUNNEL_LISTEN=127.1.0.1
echo "== The core alone through the host tunnel: the core on $TUNNEL_LISTEN, our tunnel server on $TUNNEL_SERVER =="
"$BUILD/tests/testhost/tw_testhost_demo" --address "$TUNNEL_HOST" --standard-ports --app-version "$APP_VERSION" \
    --key "$KEY" --iv "$IV" --seconds "$SECONDS_OF_CLIP" "${HOST_OPTIONS[@]}" >"$HOST_LOG" 2>&1 &
HOST_PID=$!
"$BUILD/tests/tunnelserver/tw_tunnelserver_demo" --address "$TUNNEL_SERVER" --password demo \
    --forward "$TUNNEL_HOST" >"$SERVER_LOG" 2>&1 &
SERVER_PID=$!
URL="$(wait_ready "$HOST_LOG" "$HOST_PID")"
PORTS="$(wait_ready "$SERVER_LOG" "$SERVER_PID")"
if [ -z "$URL" ] || [ -z "$PORTS" ]; then
    echo "The test host or the tunnel server did not start:"
    cat "$HOST_LOG" "$SERVER_LOG"
    exit 1
fi
read -r TUNNEL_TCP TUNNEL_UDP <<<"$PORTS"
tunnel_status=0
"$BUILD/tests/demo/tw_core_demo" --host "$TUNNEL_LISTEN" --url "${URL/$TUNNEL_HOST/$TUNNEL_LISTEN}" \
    --app-version "$APP_VERSION" --key "$KEY" --iv "$IV" --timeout $((SECONDS_OF_CLIP * 3 + 30)) \
    --tunnel "$TUNNEL_SERVER:$TUNNEL_TCP:$TUNNEL_UDP" --tunnel-password demo || tunnel_status=$?
wait "$HOST_PID" || tunnel_status=$?
HOST_PID=
kill "$SERVER_PID"
wait "$SERVER_PID" || true
SERVER_PID=
grep -v '^ready ' "$HOST_LOG"
grep -v '^ready ' "$SERVER_LOG"

echo "A clip of each codec streamed from the test host through the core, counted and decoded:"
for codec in h264 hevc av1; do
    "$BUILD/tests/protocol/video/tw_stream_clip" "$codec"
done

echo "== The test host's clip played in a window: decoder, pacer and renderer, with the statistics overlay =="
video_status=0
"$BUILD/tests/demo/tw_video_demo" --seconds "$SECONDS_OF_CLIP" --address 127.0.0.6 || video_status=$?

if [ "$client_status" -ne 0 ] || [ "$host_status" -ne 0 ] || [ "$session_status" -ne 0 ] ||
    [ "$tunnel_status" -ne 0 ] || [ "$video_status" -ne 0 ]; then
    echo "The end-to-end demo did not finish cleanly (the host client $client_status, the host" \
        "$host_status, the session $session_status, through the tunnel $tunnel_status, the played clip" \
        "$video_status)."
    exit 1
fi
