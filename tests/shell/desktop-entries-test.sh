#!/usr/bin/env bash
# The desktop entries: both pass desktop-file-validate; installed into a temporary prefix, the link
# entry is the default handler of pebblecast links, and xdg-open of a link starts
# "tidewatch --open-link", which hands the link to the running harness.
#   $1 the build folder, $2 the harness program
set -euo pipefail
BUILD="$1"
HARNESS="$2"
SOURCE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
ROOT="$(mktemp -d)"
HARNESS_PID=
XVFB_PID=
cleanup() {
    for pid in "$HARNESS_PID" "$XVFB_PID"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid"
            wait "$pid" || true
        fi
    done
    rm -rf "$ROOT"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    [ -f "$ROOT/harness.log" ] && cat "$ROOT/harness.log"
    exit 1
}

for entry in "$SOURCE"/shell/linux/*.desktop; do
    desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
done

cmake --install "$BUILD" --prefix "$ROOT/prefix" >/dev/null
update-desktop-database "$ROOT/prefix/share/applications"
mkdir -p "$ROOT/home" "$ROOT/config" "$ROOT/run" "$ROOT/work"
chmod 700 "$ROOT/run"
touch "$ROOT/work/portable.dat"
export HOME="$ROOT/home" XDG_DATA_HOME="$ROOT/prefix/share" XDG_DATA_DIRS="$ROOT/prefix/share"
export XDG_CONFIG_HOME="$ROOT/config" XDG_RUNTIME_DIR="$ROOT/run" PATH="$ROOT/prefix/bin:$PATH"
export QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# A generic desktop: xdg-open then asks no session bus and no X property which desktop this is.
unset DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID BROWSER
export XDG_CURRENT_DESKTOP=X-Generic

handler="$(xdg-mime query default x-scheme-handler/pebblecast)"
[ "$handler" = com.rowanq.Pebblecast.OpenLink.desktop ] || fail "the default handler is '$handler'"

# xdg-open hands a scheme to its handler only where there is a display.
exec 3>"$ROOT/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$ROOT/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 1 300); do
    [ -s "$ROOT/display" ] && break
    sleep 0.1
done
[ -s "$ROOT/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$ROOT/display")"

cd "$ROOT/work"
"$HARNESS" >"$ROOT/harness.log" 2>&1 &
HARNESS_PID=$!
for _ in $(seq 1 600); do
    grep -q 'harness: closed' "$ROOT/harness.log" && break
    sleep 0.1
done
grep -q 'harness: closed' "$ROOT/harness.log" || fail "the harness did not start"

payload='{"v":1,"mode":"lan","ip":"192.168.1.30","tcp":47000,"udp":47001,"key":"xdg-open-key"}'
link="pebblecast://connect/#$(printf '%s' "$payload" | base64 -w0 | tr '+/' '-_' | tr -d '=')"
timeout 120 xdg-open "$link" || fail "xdg-open"
for _ in $(seq 1 600); do
    grep -q '"key":"xdg-open-key"' "$ROOT/harness.log" && break
    sleep 0.1
done
grep -q 'harness: invitation .*"key":"xdg-open-key"' "$ROOT/harness.log" || fail "the harness got no link"
echo "1 passed, 0 failed"
