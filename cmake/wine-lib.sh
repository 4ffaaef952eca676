# Wine for the tests: which loader runs the programs here, and a prefix that
# can run them. Sourced by the Wine runner, the build script and the test
# command.
#
# Debian's `wine` command starts Wine's 32-bit loader, a 32-bit Linux program,
# for every Windows program once wine32 is installed, also for 64-bit ones.
# Some kernels run no 32-bit code (IA-32 emulation off, as in some virtual
# machines): there the 32-bit programs cannot run at all, and the 64-bit ones
# run only through the 64-bit loader called directly.

wine32_loader=/usr/lib/wine/wine
wine64_loader=/usr/lib/wine/wine64

# True when 32-bit Windows programs can run here: by the kernel itself, or
# inside the namespace where the test command hands them to QEMU
# (cmake/qemu-i386-ns.sh). FONTMEND_NO_IA32=1 makes a kernel that runs
# 32-bit code count as one that runs none (to try that path anywhere).
wine_runs_32bit() {
  # In the namespace the test command checked that they run; asking again
  # would cost a QEMU start for every program.
  [ -z "${FONTMEND_UNDER_QEMU_NS:-}" ] || { [ -x "$wine32_loader" ]; return; }
  [ -z "${FONTMEND_NO_IA32:-}" ] || return 1
  # The outer redirection: as in linux_runs_32bit (cmake/linux32-lib.sh).
  [ -x "$wine32_loader" ] && { "$wine32_loader" --version >/dev/null 2>&1; } 2>/dev/null
}

# Sets the array `wine` to the command that runs Windows programs here.
wine_select() {
  if wine_runs_32bit; then
    wine=(wine)
  else
    export WINELOADER="$wine64_loader"
    wine=("$wine64_loader")
  fi
}

# The Wine test build this machine can run: windows-test (32-bit, the
# shipped code) or, where no 32-bit code runs, windows-test-x64.
wine_test_preset() {
  if wine_runs_32bit; then echo windows-test; else echo windows-test-x64; fi
}

# True when PROGRAM is a 32-bit Windows program (PE32).
pe_is_32bit() {
  local offset magic
  offset=$(od -An -tu4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ') || return 1
  [ -n "$offset" ] || return 1
  magic=$(od -An -tx2 -j $((offset + 24)) -N 2 "$1" 2>/dev/null | tr -d ' ')
  [ "$magic" = 010b ]
}

# wine_prefix PREFIX: makes the Wine prefix, or brings it up to date when it
# lacks the 32-bit system files that this machine can now use. A 64-bit
# prefix made before wine32 was installed (or where it could not run) has an
# empty syswow64, and every wine call in it then fails with "could not load
# kernel32.dll" (exit code 53). Wine updates a prefix only when its
# .update-timestamp is older than Wine's own files, so the stamp goes first.
# Needs wine_select.
wine_prefix() {
  local prefix="$1"
  if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    WINEPREFIX="$prefix" "${wine[@]}" wineboot --init >/dev/null 2>&1
  elif grep -q '^#arch=win64' "$prefix/system.reg" &&
       [ ! -f "$prefix/drive_c/windows/syswow64/kernel32.dll" ] && wine_runs_32bit; then
    echo "Wine prefix $prefix has no 32-bit system files: updating it" >&2
    rm -f "$prefix/.update-timestamp"
    WINEPREFIX="$prefix" "${wine[@]}" wineboot -u >/dev/null 2>&1
    if [ ! -f "$prefix/drive_c/windows/syswow64/kernel32.dll" ]; then
      echo "The update left no 32-bit system files: making the prefix anew" >&2
      WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
      rm -rf "$prefix"
      mkdir -p "$prefix"
      WINEPREFIX="$prefix" "${wine[@]}" wineboot --init >/dev/null 2>&1
    fi
  fi
}

# wine_exception_name CODE: names the Windows exception whose code's low
# byte CODE is, as a Linux exit status of a Wine program that an unhandled
# exception ended (Wine's debugger off); prints nothing for the exit codes
# our programs use. qemu-user reports every memory fault as an illegal
# instruction.
wine_exception_name() {
  case "$1" in
    5) echo "access violation, 0xC0000005" ;;
    9) echo "stack buffer overrun, 0xC0000409" ;;
    29) echo "illegal instruction, 0xC000001D; qemu-user reports memory faults so too" ;;
    116) echo "heap corruption, 0xC0000374" ;;
    253) echo "stack overflow, 0xC00000FD" ;;
  esac
}
