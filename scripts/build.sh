#!/usr/bin/env bash
# Configures and builds into build/ (incremental). The libraries' files are compiled in batches
# (KORA_UNITY_BUILD), which makes a clean build much cheaper.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORA_UNITY_BUILD=ON >/dev/null
cmake --build build -j"$(nproc)"
