#!/usr/bin/env bash
# bench/block-ratio.sh [BUILD_DIR] [ROUNDS]
# processBlock's cost per stereo frame in 64-sample blocks against 512-sample
# blocks, at 1x and 2x, with kaveta_bench_block_cost:
#  - instructions per frame under callgrind (the settled blocks only): the same
#    on every run, whatever else the machine does;
#  - CPU time per frame over ROUNDS (default 9) alternating runs: median and
#    lowest of each, and their ratios.
set -euo pipefail
build="${1:-build}"
rounds="${2:-9}"
tool="$build/bench/kaveta_bench_block_cost"
[ -x "$tool" ] || { echo "build $tool first (cmake --build $build --target kaveta_bench_block_cost)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed for the instruction counts (apt-get install valgrind)" >&2; exit 1; }

samples=98304
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for os in 0 1; do
    declare -A instructions=()
    for block in 64 512; do
        valgrind --tool=callgrind --toggle-collect='*measuredBlocks*' --callgrind-out-file="$work/cg" \
            "$tool" "$block" "$os" "$samples" >/dev/null 2>&1
        total=$(sed -n 's/^summary: //p' "$work/cg")
        instructions[$block]=$(python3 -c "print($total / ($samples // $block * $block))")
    done

    for round in $(seq "$rounds"); do
        for block in 64 512; do
            "$tool" "$block" "$os" | sed -E 's/^block ([0-9]+),.*: ([0-9.]+) ns.*/\1 \2/'
        done
    done > "$work/times"

    python3 - "$os" "${instructions[64]}" "${instructions[512]}" "$work/times" <<'PY'
import statistics, sys
os, i64, i512, path = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
times = {}
for line in open(path):
    block, ns = line.split()
    times.setdefault(block, []).append(float(ns))
t64, t512 = times["64"], times["512"]
print(f"{1 << os}x: instructions per frame {i64:.1f} (64) / {i512:.1f} (512) = {i64 / i512:.3f}; "
      f"ns per frame median {statistics.median(t64):.2f} / {statistics.median(t512):.2f} = {statistics.median(t64) / statistics.median(t512):.3f}, "
      f"lowest {min(t64):.2f} / {min(t512):.2f} = {min(t64) / min(t512):.3f} ({len(t64)} runs each)")
PY
done
