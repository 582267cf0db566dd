#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package build/kora_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build
cpack -G DEB
