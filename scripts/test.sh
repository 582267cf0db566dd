#!/usr/bin/env bash
# Sets up, builds and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build
# Most tests wait on their simulators and timers, not on a core: two at a time per core (the suite
# holds under far more, on busy cores).
ctest --output-on-failure -j"$(( 2 * $(nproc) ))" "$@"
