#!/bin/bash
# The main job: installs what is missing and builds everything.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build-all.sh
echo "Built: build/linux, build/windows-test (x86_64) and build/windows (i686)."
