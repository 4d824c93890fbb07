#!/usr/bin/env bash
# Configures the one Release build tree that the plug-in, the tools, the tests
# and the benchmarks share, so JUCE is compiled once.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" > build-configure.log 2>&1 || { cat build-configure.log; exit 1; }
rm -f build-configure.log
