#!/usr/bin/env bash
# Builds everything, the Windows cross-build included, and runs the whole
# test suite through CTest; then the suite again with AddressSanitizer and
# UndefinedBehaviorSanitizer, and ten seconds of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths inside the checkout are hashed relative to it, so a fresh clone reuses
# the compiler cache of an earlier one.
export CCACHE_BASEDIR="$PWD"

scripts/install-deps.sh
scripts/windows-deps.sh
scripts/configure.sh -DKAVETA_WINDOWS_CROSS=ON
cmake --build build --parallel "$(nproc)"

# The editor tests need an X display.
source scripts/virtual-display.sh

(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then
# each fuzz target briefly, from its seeds.
scripts/sanitize.sh
scripts/fuzz.sh 10
