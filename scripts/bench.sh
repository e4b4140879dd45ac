#!/usr/bin/env bash
# Builds the Google Benchmark programs (Release) and runs them; each benchmark of ours runs beside its
# baseline in the same program, and the ratios are printed at the end (1.0 or more: ours is as good).
# Extra arguments go to every program (e.g. --benchmark_filter=Fec). Every benchmark runs
# TW_BENCH_REPETITIONS times (default 3), interleaved with the others of its program, and the ratios
# compare the medians: the machine is shared, and one run of one benchmark can be slowed by others' work.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TW_BUILD_DIR:-$ROOT/build}/bench"

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BENCH=ON -DTW_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

repetitions="${TW_BENCH_REPETITIONS:-3}"
repeat=()
if [ "$repetitions" -gt 1 ]; then
    repeat=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true)
fi

results=()
for target in $(cat "$BUILD/bench-targets.txt"); do
    echo "=== $target"
    out="$BUILD/$target.json"
    "$BUILD/bench/bin/$target" --benchmark_out="$out" --benchmark_out_format=json "${repeat[@]}" "$@"
    results+=("$out")
done
echo "=== ratios"
python3 "$ROOT/scripts/bench-ratios.py" "${results[@]}"
