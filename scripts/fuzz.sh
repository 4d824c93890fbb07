#!/usr/bin/env bash
# Builds the libFuzzer targets (in build-asan, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds
# (default 60), starting from the seed corpora in fuzz/corpus. A crash, a
# hang, a leak, a sanitizer report or a broken property fails the run; the
# input that did it is kept in build-asan/fuzz-artifacts.
#   scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
source scripts/sanitizer-env.sh
seconds="${1:-60}"

configure_asan_tree
targets=(State:state PresetFile:preset-file Manifest:manifest ParameterText:parameter-text)
cmake --build build-asan --parallel "$(nproc)" --target $(printf 'kaveta_fuzz_%s ' "${targets[@]%%:*}")

artifacts="$PWD/build-asan/fuzz-artifacts"
mkdir -p "$artifacts"
failed=()
for entry in "${targets[@]}"; do
    name="${entry%%:*}"
    seeds="$PWD/fuzz/corpus/${entry#*:}"
    # New inputs go to a scratch corpus, so the committed seeds stay as they are.
    work="$PWD/build-asan/fuzz-corpus/${entry#*:}"
    mkdir -p "$work"
    echo "== fuzzing $name for ${seconds} s"
    if ! "build-asan/fuzz/kaveta_fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
            -artifact_prefix="$artifacts/$name-" -print_final_stats=1 "$work" "$seeds" \
            > "build-asan/fuzz-$name.log" 2>&1; then
        tail -n 60 "build-asan/fuzz-$name.log"
        failed+=("$name")
    else
        grep -E "^stat::number_of_executed_units|^stat::new_units_added" "build-asan/fuzz-$name.log" | tr '\n' ' '
        echo
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing failed: ${failed[*]} (inputs in $artifacts)"
    exit 1
fi
