#!/usr/bin/env bash
# Builds the test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, its own tree build-asan, no benchmarks, no Windows build) and runs
# the whole CTest suite there. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
source scripts/sanitizer-env.sh

configure_asan_tree
cmake --build build-asan --parallel "$(nproc)"

source scripts/virtual-display.sh

cd build-asan
ctest --output-on-failure --parallel "$(nproc)" --timeout 1200
