#!/usr/bin/env bash
# One command for the side-by-side benchmark: installs the Debian peer
# limiters, builds our LV2 bundle and the hosting benchmark in the Release tree
# (configured by scripts/configure.sh when there is none), and runs it.
# Arguments go to kaveta_bench_peers (--runs N, --seconds S, --blocks 512,64).
set -euo pipefail
cd "$(dirname "$0")/.."
bench/peers/setup-peers.sh
[ -f build/CMakeCache.txt ] || scripts/configure.sh
cmake --build build --parallel 2 --target kaveta_bench_peers > /dev/null
echo "load: $(uptime | sed 's/.*load average: //')"
build/bench/kaveta_bench_peers_artefacts/Release/kaveta_bench_peers "$@"
