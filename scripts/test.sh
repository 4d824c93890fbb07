#!/usr/bin/env bash
# Builds everything, the Windows cross-build included, and runs the main test
# suite through CTest: what a newcomer runs to see that the build works. The
# sanitizer suite and the fuzz targets have scripts of their own, which CI
# (.ci/run) runs after this one.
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
