#!/bin/bash
# Runs a Windows program of the windows-test build under Wine, in the Wine
# prefix of that build tree (never the user's own prefix).
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
set -u
export WINEPREFIX="$1"
shift
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko install prompts while the prefix is created.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
fi
exec wine "$@"
