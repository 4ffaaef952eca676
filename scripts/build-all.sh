#!/bin/bash
# Configures and builds the three builds: linux (native), the Wine test build
# with the fault-injection hooks and windows (i686, the shipped build and its
# release zip). The Wine test build is windows-test (i686, as shipped); on a
# machine that runs no 32-bit code it is windows-test-x64 instead, the only
# Windows build whose tests can run there.
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/wine-lib.sh
# With preset names as arguments, builds those instead. Each build's time
# is printed as "== build PRESET: N s".
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux "$(wine_test_preset)" windows)
for preset in "${presets[@]}"; do
  start=$SECONDS
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== build $preset: $((SECONDS - start)) s"
done
