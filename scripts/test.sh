#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite twice (plain, then ASan+UBSan), runs the
# plain suite once more under load (see stressed_passes), then builds the fuzz targets with clang-14 and
# runs each over its corpus and for a short bounded time.
# TW_STRESS=1 makes the loaded pass three passes; TW_TSAN=1 adds a ThreadSanitizer run of the suite.
# Exits non-zero on any failure.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TW_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc)"
FUZZ_SECONDS="${TW_FUZZ_SECONDS:-10}"

"$ROOT/scripts/install-deps.sh"

export QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

configure_and_test() {
    local dir="$1"
    shift
    echo "=== $(basename "$dir"): configure and build"
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
    echo "=== $(basename "$dir"): tests"
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 300 --resource-spec-file "$RESOURCES"
}

# At most two whole-stream tests (a test host, a stream window, real-time video and audio each) run at
# once, so that they do not starve one another of the CPU they need to stream in real time.
RESOURCES="$ROOT/tests/support/ctest-resources.json"

STRESS_BURNERS=()
stop_burners() {
    if [ ${#STRESS_BURNERS[@]} -gt 0 ]; then
        kill "${STRESS_BURNERS[@]}" 2>/dev/null || true
        wait "${STRESS_BURNERS[@]}" 2>/dev/null || true
        STRESS_BURNERS=()
    fi
}
trap stop_burners EXIT

# Runs the suite of an already built tree $2 times over, at twice the core count in parallel and in random
# order, while one CPU-burning process per core competes with it at the same priority.
stressed_passes() {
    local dir="$1" passes="$2" pass status=0
    for _ in $(seq "$JOBS"); do
        (while :; do :; done) &
        STRESS_BURNERS+=("$!")
    done
    for pass in $(seq "$passes"); do
        echo "=== $(basename "$dir"): stressed pass $pass of $passes (-j $((2 * JOBS)), $JOBS burners)"
        if ! ctest --test-dir "$dir" --output-on-failure -j "$((2 * JOBS))" --schedule-random --timeout 300 \
            --resource-spec-file "$RESOURCES" >"$dir/stressed-pass-$pass.log" 2>&1; then
            grep -E -A40 '(Failed|Timeout|Exception|\*\*\*)' "$dir/stressed-pass-$pass.log" | tail -n 200
            echo "STRESSED PASS $pass FAILED (log: $dir/stressed-pass-$pass.log)"
            status=1
            break
        fi
        grep -E "tests passed|Total Test time" "$dir/stressed-pass-$pass.log"
    done
    stop_burners
    return "$status"
}

configure_and_test "$BUILD/default" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${TW_STRESS:-0}" = "1" ]; then
    stressed_passes "$BUILD/default" 3
else
    stressed_passes "$BUILD/default" 1
fi
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    configure_and_test "$BUILD/asan" -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=address,undefined
if [ "${TW_TSAN:-0}" = "1" ]; then
    TSAN_OPTIONS="halt_on_error=1" configure_and_test "$BUILD/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE=thread
fi

echo "=== fuzz: configure and build"
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$BUILD/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTW_FUZZ=ON -DTW_TESTS=OFF >/dev/null
cmake --build "$BUILD/fuzz" -j "$JOBS"

run_fuzzer() {
    local target="$1" root="$2" build="$3" seconds="$4"
    local corpus="$root/fuzz/corpus/$target" scratch
    scratch="$(mktemp -d)"
    mkdir -p "$corpus"
    # Replay every seed (and every regression case), then explore for a bounded time. New inputs go to a
    # scratch folder so the committed corpus stays as it is.
    if ! "$build/fuzz/bin/$target" -runs=0 "$corpus" >"$scratch/replay.log" 2>&1; then
        cat "$scratch/replay.log"
        echo "FUZZ FAIL (corpus replay): $target"
        return 1
    fi
    if ! "$build/fuzz/bin/$target" -max_total_time="$seconds" -seed=1 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$scratch/" "$scratch" "$corpus" >"$scratch/run.log" 2>&1; then
        tail -n 60 "$scratch/run.log"
        echo "FUZZ FAIL: $target (artifacts in $scratch)"
        return 1
    fi
    echo "fuzz ok: $target ($(ls "$corpus" | wc -l) seeds replayed, ${seconds}s explored)"
    rm -rf "$scratch"
}
export -f run_fuzzer

targets="$(cat "$BUILD/fuzz/fuzz/fuzz-targets.txt" 2>/dev/null || true)"
if [ -n "$targets" ]; then
    echo "=== fuzz: ${FUZZ_SECONDS}s per target"
    printf '%s\n' $targets | xargs -P 4 -I{} bash -c 'run_fuzzer "$@"' _ {} "$ROOT" "$BUILD/fuzz" "$FUZZ_SECONDS"
else
    echo "=== fuzz: no targets"
fi
echo "=== all tests passed"
