#!/bin/bash
# Every test: installs what is missing, builds the three builds, a
# sanitizer build, a ThreadSanitizer build of the engine's and the ZIP
# library's tests and a 32-bit Linux build, runs the native tests (also under
# the sanitizers, with the fault-injection walk, the engine's and the ZIP
# library's under ThreadSanitizer, and as 32-bit programs,
# under qemu-i386 where the kernel runs no 32-bit code), the Windows tests under Wine on the 32-bit code
# (the test build with the hooks, and the shipped build with the programs of
# its release zip; where the kernel runs no 32-bit code, the hooks' tests on
# the x86_64 test build and the shipped build's under 32-bit Wine on QEMU
# 10), and the checks of the shipped 32-bit files. Ends with one line of
# totals. First of all, a few seconds' check of the house style
# (scripts/check-format.sh): the files it names fail the run, after every
# test has still run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
format_status=0
scripts/check-format.sh || format_status=1
source cmake/wine-lib.sh
source cmake/linux32-lib.sh
wine_test=$(wine_test_preset)
# Each preset's build and tests timed: "== build PRESET: N s" and
# "== PRESET: N s" in the output, and a table of them at the end.
mkdir -p build
scripts/build-all.sh | tee build/build-all.log
# The native tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the fault-injection walk; the engine's and
# the ZIP library's tests under ThreadSanitizer (Apply Fix, Restore and the
# scan with the threads they run; any report fails the test); the engine's
# and the ZIP library's tests, the fuzz corpora and the command line as
# 32-bit Linux programs (32-bit pointers and sizes, as in the shipped
# build).
scripts/build-all.sh linux-sanitize linux-tsan linux-i686 | tee -a build/build-all.log
timings=($(sed -nE 's/^== build ([^:]+): ([0-9]+) s$/\1:build:\2/p' build/build-all.log))

# A virtual screen of 1920 x 1080 for the window's tests, on a free display.
for n in $(seq 90 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$n"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

# One Wine prefix in the build tree for every Windows build, and one
# wineserver for the whole run. A prefix from before 32-bit Wine could run
# here is brought up to date first.
export WINEPREFIX="$PWD/build/wineprefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_select
wineserver -w  # until a server left by an earlier command has gone
wine_prefix "$WINEPREFIX"
wineserver -w
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT
# Start Wine's own services now, detached from any test's output: they live
# as long as the wineserver, and a test's pipe they held would keep CTest
# waiting for its end.
"${wine[@]}" cmd.exe /c exit </dev/null >/dev/null 2>&1
# The window's font, "Microsoft JhengHei UI", drawn with a Chinese font from
# Debian so that the Chinese texts show in the screenshots.
"${wine[@]}" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft JhengHei UI' /t REG_SZ \
  /d 'WenQuanYi Zen Hei' /f </dev/null >/dev/null 2>&1

# Where the kernel runs no 32-bit code, the shipped build's tests run under
# 32-bit Wine on QEMU 10 (from Debian's bookworm-backports, unpacked into
# build/qemu), registered for i386 programs only in a private namespace's
# binfmt_misc (cmake/qemu-i386-ns.sh): in a 32-bit prefix of their own, with
# its own wineserver and services, Wine's debugger off (a crash under QEMU
# would otherwise wait for ever) and a bound on every Wine call.
windows_run=()
windows_args=()
emulated=0 emulated_status="did not run"
if [ "$wine_test" != windows-test ]; then
  emulated=1
  echo "== 32-bit Wine under qemu-i386"
  emulated_start=$SECONDS
  prefix32="$PWD/build/wineprefix-win32"
  if qemu=$(cmake/qemu-fetch.sh "$PWD/build/qemu"); then
    in_ns=(cmake/qemu-i386-ns.sh "$qemu" env -u WINELOADER WINEPREFIX="$prefix32" WINEARCH=win32 LANG=C.UTF-8
           FONTMEND_WINE_PREFIX="$prefix32" FONTMEND_WINE_TIMEOUT=600
           WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d")
    # A server of this prefix left by an earlier run goes first. Every step
    # bounded: the prefix (about 20 s), the services, the font.
    WINEPREFIX="$prefix32" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix32" timeout 60 wineserver -w || true
    if { [ -f "$prefix32/system.reg" ] ||
         { mkdir -p "$prefix32" && WINEPREFIX="$prefix32" WINEARCH=win32 wineserver -p &&
           timeout 300 "${in_ns[@]}" wine wineboot --init </dev/null >/dev/null 2>&1 &&
           WINEPREFIX="$prefix32" wineserver -k && WINEPREFIX="$prefix32" timeout 60 wineserver -w; }; } &&
       WINEPREFIX="$prefix32" WINEARCH=win32 wineserver -p &&
       timeout 120 "${in_ns[@]}" wine cmd.exe /c exit </dev/null >/dev/null 2>&1 &&
       timeout 60 "${in_ns[@]}" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' \
         /v 'Microsoft JhengHei UI' /t REG_SZ /d 'WenQuanYi Zen Hei' /f </dev/null >/dev/null 2>&1; then
      windows_run=("${in_ns[@]}")
      windows_args=(--timeout 900)
      emulated_status=ran
    else
      echo "== the 32-bit prefix $prefix32 could not be made or started under qemu-i386" >&2
    fi
  fi
  echo "== ready in $((SECONDS - emulated_start)) s"
  trap 'wineserver -k >/dev/null 2>&1 || true; WINEPREFIX="$prefix32" wineserver -k >/dev/null 2>&1 || true
        kill "$xvfb_pid" 2>/dev/null || true' EXIT
  if [ "$emulated_status" = ran ]; then
    cat <<'NOTE'
== NOTE: this machine runs no 32-bit code (its kernel's IA-32 emulation is
   off). The Windows tests with the fault-injection hooks run on the x86_64
   test build under 64-bit Wine; the shipped build's tests, the release
   zip's fontmend.exe and HalvoranLISFontmend.exe included, run as 32-bit
   programs under 32-bit Wine on qemu-i386 10 (user mode, registered in a
   private namespace only).
NOTE
  else
    windows_args=(-LE wine)
    cat <<'NOTE'
== NOTE: this machine runs no 32-bit code, and QEMU 10 could not be brought
   from Debian's bookworm-backports or could not run 32-bit Wine: the
   shipped 32-bit programs are checked as files only, and the run fails.
NOTE
  fi
fi

if ! linux_runs_32bit; then
  cat <<'NOTE'
== NOTE: the linux-i686 tests run under qemu-i386 (user mode), as this
   kernel runs no 32-bit code. The programs they start as children are
   64-bit; one case is skipped, Process.AMissingProgramIsAnError (QEMU
   starts posix_spawn's child as a fork, which cannot report a failed exec).
NOTE
fi

passed=0 failed=0 status=0
for preset in linux linux-sanitize linux-tsan linux-i686 "$wine_test" windows; do
  echo "== test $preset"
  log="build/$preset/ctest.log"
  # Two at once in every preset: the engine's and the ZIP library's tests in
  # shards (engine_tests.1 ...), the rest beside them; natively the walks
  # (rename, error, flip) beside the rest. The window's tests take the
  # virtual screen one at a time (their RESOURCE_LOCK).
  args=(-j2) run=()
  [ "$preset" = windows ] && args+=("${windows_args[@]}") run=("${windows_run[@]}")
  set +e
  preset_start=$SECONDS
  "${run[@]}" ctest --preset "$preset" "${args[@]}" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  echo "== $preset: $((SECONDS - preset_start)) s"
  timings+=("$preset:test:$((SECONDS - preset_start))")
  [ "$rc" -eq 0 ] || status=1
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$summary" ]; then
    status=1
    continue
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$preset" = windows ] && windows_counts="$((total - bad)) passed, $bad failed"
done
echo "== time of each preset, in seconds (build, tests):"
for preset in linux "$wine_test" windows linux-sanitize linux-tsan linux-i686; do
  built=$(printf '%s\n' "${timings[@]}" | sed -n "s/^$preset:build://p")
  tested=$(printf '%s\n' "${timings[@]}" | sed -n "s/^$preset:test://p")
  printf '   %-18s %6s %6s\n' "$preset" "${built:--}" "${tested:--}"
done
echo "== the whole test command: $SECONDS s"
if [ "$format_status" -ne 0 ]; then
  echo "== the format check failed: clang-format would change the files it named at the start"
  status=1
fi
if [ "$emulated" -eq 1 ]; then
  [ "$emulated_status" = ran ] || status=1
  if [ "$emulated_status" = ran ]; then
    shipped="on the shipped 32-bit code under qemu-i386, every windows test: ${windows_counts:-none counted}"
  else
    shipped="the shipped 32-bit code did not run under qemu-i386, only the windows file checks: ${windows_counts:-none counted}"
  fi
  echo "Total: $passed passed, $failed failed ($shipped; not run on the shipped code: the fault walk and the other tests of the hooks, run on x86_64 in $wine_test)"
else
  echo "Total: $passed passed, $failed failed"
fi
exit "$status"
