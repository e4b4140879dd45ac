#!/usr/bin/env python3
"""Prints, for every benchmark case, how our variant compares with each baseline of the same case.

Benchmarks are named "<Case>/<Variant>[/<args>]"; the variant "Ours" is ours, every other variant of the
case is a baseline. Ratios are written so that 1.0 or more means ours is at least as good: time and
latency counters (*_us, *_ms) as baseline / ours, rates (*per_second, *_mbps, *_MBps) as ours / baseline.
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


def higher_is_better(counter):
    return counter.endswith("per_second") or counter.lower().endswith("mbps") or counter.endswith("_rate")


def main(paths):
    rows = []
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        cases = {}
        for bench in data.get("benchmarks", []):
            if bench.get("run_type") == "aggregate":
                continue
            key = split(bench["name"])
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
