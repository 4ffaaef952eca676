#!/bin/bash
# Runs a Windows program of a Windows build under Wine, in the given Wine
# prefix (never the user's own), made or brought up to date first.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
set -u
source "$(dirname "$0")/wine-lib.sh"
# Where the test command runs the 32-bit programs under QEMU, they have a
# 32-bit prefix of their own (FONTMEND_WINE_PREFIX).
export WINEPREFIX="${FONTMEND_WINE_PREFIX:-$1}"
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
if [ -z "${FONTMEND_WINE_TIMEOUT:-}" ]; then
  exec "${wine[@]}" "$@"
fi
# Under QEMU every program has a bound (FONTMEND_WINE_TIMEOUT seconds, its
# children included), and a crash is named: Wine's debugger is switched off
# there (winedbg.exe=d), so a crashed program ends at once with the
# exception's code as its exit code.
timeout -k 10 "$FONTMEND_WINE_TIMEOUT" "${wine[@]}" "$@"
rc=$?
case "$rc" in
  124|137)
    echo "wine-run.sh: $1 did not end within $FONTMEND_WINE_TIMEOUT s under qemu-i386 and was stopped" >&2 ;;
  *)
    crash=$(wine_exception_name "$rc")
    [ -z "$crash" ] || echo "wine-run.sh: $1 crashed under qemu-i386 ($crash, exit code $rc)" >&2 ;;
esac
exit "$rc"
