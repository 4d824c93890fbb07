#!/usr/bin/env bash
# Builds the concurrency test and the VST3 host tests with ThreadSanitizer
# (clang, its own tree build-tsan) and runs them. On demand, not part of
# scripts/test.sh. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
source scripts/sanitizer-env.sh

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKAVETA_SANITIZE=thread > build-tsan-configure.log 2>&1 \
    || { cat build-tsan-configure.log; exit 1; }
rm -f build-tsan-configure.log
cmake --build build-tsan --parallel "$(nproc)" --target kaveta_concurrency_tests kaveta_host_tests

source scripts/virtual-display.sh

cd build-tsan
ctest --output-on-failure --timeout 1200 -L 'concurrency|host' -LE ui
