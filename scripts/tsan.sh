#!/usr/bin/env bash
# Builds the concurrency test, the VST3 host tests and the processor, state
# and preset tests (a host restoring on its own thread while the message
# thread saves a preset or undoes) with ThreadSanitizer (clang, its own tree
# build-tsan) and runs them. On demand, not part of
# scripts/test.sh. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
source scripts/sanitizer-env.sh

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKAVETA_SANITIZE=thread > build-tsan-configure.log 2>&1 \
    || { cat build-tsan-configure.log; exit 1; }
rm -f build-tsan-configure.log
cmake --build build-tsan --parallel "$(nproc)" --target kaveta_concurrency_tests kaveta_host_tests \
    kaveta_plugin_tests kaveta_state_tests kaveta_presets_tests

source scripts/virtual-display.sh

cd build-tsan
ctest --output-on-failure --timeout 1200 -L 'concurrency|host|plugin|presets' -LE ui
