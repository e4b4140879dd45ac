#!/usr/bin/env bash
# Builds the Google Benchmark programs (Release) and runs them; each benchmark of ours runs beside its
# baseline in the same program, and the ratios are printed at the end (1.0 or more: ours is as good).
# Extra arguments go to every program (e.g. --benchmark_filter=Fec).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TW_BUILD_DIR:-$ROOT/build}/bench"

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BENCH=ON -DTW_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

results=()
for target in $(cat "$BUILD/bench-targets.txt"); do
    echo "=== $target"
    out="$BUILD/$target.json"
    "$BUILD/bench/bin/$target" --benchmark_out="$out" --benchmark_out_format=json "$@"
    results+=("$out")
done
echo "=== ratios"
python3 "$ROOT/scripts/bench-ratios.py" "${results[@]}"
