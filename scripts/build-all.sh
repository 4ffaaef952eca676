#!/bin/bash
# Configures and builds the three builds: linux (native), windows-test
# (x86_64, for the tests under Wine) and windows (i686, the shipped build).
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in linux windows-test windows; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
