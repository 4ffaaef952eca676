#!/bin/bash
# Every test: installs what is missing, builds the three builds, a
# sanitizer build, a ThreadSanitizer build of the engine's and the ZIP
# library's tests and a 32-bit Linux build, runs the native tests (also under
# the sanitizers, with the fault-injection walk, the engine's and the ZIP
# library's under ThreadSanitizer, and as 32-bit programs,
# under qemu-i386 where the kernel runs no 32-bit code), the Windows tests under Wine on the 32-bit code
# (the test build with the hooks, and the shipped build with the programs of
# its release zip), and the checks of the shipped 32-bit files. Ends with one
# line of totals.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source cmake/wine-lib.sh
source cmake/linux32-lib.sh
wine_test=$(wine_test_preset)
scripts/build-all.sh
# The native tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the fault-injection walk.
echo "== build linux-sanitize"
cmake --preset linux-sanitize >/dev/null
cmake --build --preset linux-sanitize
# The engine's and the ZIP library's tests under ThreadSanitizer: Apply Fix,
# Restore and the scan with the threads they run; any report fails the test.
echo "== build linux-tsan"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan
# The engine's and the ZIP library's tests, the fuzz corpora and the command
# line as 32-bit Linux programs: 32-bit pointers and sizes, as in the shipped
# build.
echo "== build linux-i686"
cmake --preset linux-i686 >/dev/null
cmake --build --preset linux-i686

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

windows_filter=()
if [ "$wine_test" != windows-test ]; then
  windows_filter=(-LE wine)
  cat <<'NOTE'
== NOTE: this machine runs no 32-bit code (its kernel's IA-32 emulation is
   off). The Windows tests run on the x86_64 test build under 64-bit Wine;
   the shipped 32-bit programs are checked as files only.
NOTE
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
  args=()
  [ "$preset" = windows ] && args=("${windows_filter[@]}")
  # Two at once: zip_tests and engine_tests take most of the time, the rest run beside them.
  [ "$preset" = linux-i686 ] && args=(-j2)
  set +e
  ctest --preset "$preset" "${args[@]}" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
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
done
echo "Total: $passed passed, $failed failed"
exit "$status"
