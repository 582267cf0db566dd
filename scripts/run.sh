#!/usr/bin/env bash
# Sets up, builds and starts kora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# kora finds its translation databases and help file in the folder it starts in.
cd build
exec ./kora
