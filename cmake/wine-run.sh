#!/bin/bash
# Runs a Windows program of a Windows build under Wine, in the given Wine
# prefix (never the user's own), made or brought up to date first.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
set -u
source "$(dirname "$0")/wine-lib.sh"
export WINEPREFIX="$1"
shift
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko install prompts while the prefix is created.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine_select
if ! wine_runs_32bit && pe_is_32bit "$1"; then
  echo "wine-run.sh: $1 is a 32-bit program, and this machine runs no 32-bit code" >&2
  echo "  (the kernel's IA-32 emulation is off, or wine32 is not installed)" >&2
  exit 1
fi
wine_prefix "$WINEPREFIX"
exec "${wine[@]}" "$@"
