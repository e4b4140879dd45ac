#!/usr/bin/env python3
"""Prints, for every benchmark case, how our variant compares with each baseline of the same case.

Benchmarks are named "<Case>/<Variant>[/<args>]"; the variant "Ours" is ours, every other variant of the
case is a baseline. Ratios are written so that 1.0 or more means ours is at least as good: time and
latency counters (*_us, *_ms) as baseline / ours, rates (*per_second, *_mbps, *_MBps) as ours / baseline.
With --benchmark_repetitions the medians of the repetitions are compared.
"""
import json
import sys


def split(name):
    parts = name.split("/")
    if len(parts) < 2:
        return None
    case = parts[0]
    variant = parts[1]
    rest = "/".join(parts[2:])
    return (case + ("/" + rest if rest else "")), variant


def representatives(benchmarks):
    """One entry per benchmark: the median of its repetitions when it ran more than once
    (--benchmark_repetitions), else its only run."""
    medians = {b["run_name"]: b for b in benchmarks
               if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"}
    chosen = {}
    for bench in benchmarks:
        name = bench.get("run_name", bench["name"])
        if name in medians:
            chosen[name] = medians[name]
        elif bench.get("run_type") != "aggregate":
            chosen.setdefault(name, bench)
    return chosen.values()


def higher_is_better(counter):
    return counter.endswith("per_second") or counter.lower().endswith("mbps") or counter.endswith("_rate")


def main(paths):
    rows = []
    for path in paths:
        with open(path) as f:
            text = f.read()
        if not text.strip():
            # A program whose benchmarks a --benchmark_filter left out writes nothing.
            continue
        data = json.loads(text)
        cases = {}
        for bench in representatives(data.get("benchmarks", [])):
            key = split(bench["run_name"] if "run_name" in bench else bench["name"])
            if key is None:
                continue
            cases.setdefault(key[0], {})[key[1]] = bench
        for case, variants in sorted(cases.items()):
            ours = variants.get("Ours")
            if ours is None:
                continue
            for variant, base in sorted(variants.items()):
                if variant == "Ours":
                    continue
                rows.append((case, variant, "time", base["real_time"] / ours["real_time"]))
                for counter, value in ours.items():
                    if counter in ("real_time", "cpu_time", "iterations", "repetitions", "threads"):
                        continue
                    if not isinstance(value, (int, float)) or counter not in base or not base[counter] or not value:
                        continue
                    if counter.endswith("_us") or counter.endswith("_ms"):
                        rows.append((case, variant, counter, base[counter] / value))
                    elif higher_is_better(counter):
                        rows.append((case, variant, counter, value / base[counter]))
    for case, variant, what, ratio in rows:
        print(f"ratio {case}: ours vs {variant} [{what}] = {ratio:.3f}")


if __name__ == "__main__":
    main(sys.argv[1:])
