#!/bin/bash
# Times fontmend scan, apply and restore on a generated installation shaped
# like those in the field (bench/make_install: 300 templates of about 135 MB
# with 600 MB of XML layouts, 65 MB of core files) over several runs from the
# same starting state, against the floor program (bench/ops_floor.cpp: the
# same work done once, plainly) on the same installation. Prints medians with
# the spread (fastest and slowest run), MB/s, peak memory and the
# apply/floor and restore/floor ratios of the medians. Figures only; nothing
# here passes or fails.
# Usage: bench/ops_bench.sh [RUNS] [TEMPLATES]   (defaults: 5 300)
set -euo pipefail
usage="usage: bench/ops_bench.sh [RUNS] [TEMPLATES]   (defaults: 5 300)"
case "${1:-}" in -h | --help) echo "$usage"; exit 0 ;; esac
[ $# -le 2 ] || { printf 'bench/ops_bench.sh: too many arguments\n%s\n' "$usage" >&2; exit 2; }
for n in "$@"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { printf "bench/ops_bench.sh: not a positive whole number: '%s'\n%s\n" "$n" "$usage" >&2; exit 2; }
done
cd "$(dirname "$0")/.."
runs="${1:-5}" templates="${2:-300}"
cmake --preset linux >/dev/null
cmake --build --preset linux --target fontmend make_install ops_floor >/dev/null
root="$(pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/build/linux/bench/make_install" "$work/pristine" --templates "$templates" --seed 11 >/dev/null
mb=$(du -sm "$work/pristine/files/template" | cut -f1)
echo "installation: $templates templates, $mb MB of templates"

# Runs a command, printing "SECONDS CPU_SECONDS PEAK_KIB" (CPU: user and
# system time, which the disk's swings touch less than the wall clock).
measure() {
  /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
elapsed = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{elapsed:.3f} {usage.ru_utime + usage.ru_stime:.3f} {usage.ru_maxrss}")
PY
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

fontmend="$root/build/linux/cli/fontmend"
floor="$root/build/linux/bench/ops_floor"
for f in scan apply restore floor_apply floor_restore; do : >"$work/$f"; : >"$work/$f.cpu"; done
peak_apply=0 peak_restore=0 peak_scan=0
# measure_into NAME COMMAND...: appends the times to NAME and NAME.cpu; sets $peak.
measure_into() {
  local name="$1" t c
  shift
  read -r t c peak < <(measure "$@")
  echo "$t" >>"$work/$name"
  echo "$c" >>"$work/$name.cpu"
}
for i in $(seq "$runs"); do
  rm -rf "$work/lis" "$work/floorwork"
  cp -r "$work/pristine" "$work/lis"
  sync
  measure_into scan "$fontmend" scan "$work/lis" --lang en; peak_scan=$peak
  measure_into apply "$fontmend" apply "$work/lis" --lang en; peak_apply=$peak
  measure_into restore "$fontmend" restore "$work/lis" --lang en; peak_restore=$peak
  measure_into floor_apply "$floor" apply "$work/pristine" "$work/floorwork/a"
  measure_into floor_restore "$floor" restore "$work/pristine" "$work/floorwork/r"
done
# "median (fastest-slowest)" of a file of times.
spread() { sort -n "$1" | awk '{a[NR]=$1} END {m = NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; printf "%.3f s (%.3f-%.3f)", m, a[1], a[NR]}'; }
s=$(median <"$work/scan") a=$(median <"$work/apply") r=$(median <"$work/restore")
fa=$(median <"$work/floor_apply") fr=$(median <"$work/floor_restore")
echo "medians of $runs runs (fastest-slowest):"
awk -v mb="$mb" -v s="$s" -v ps="$peak_scan" -v t="$(spread "$work/scan")" 'BEGIN {
  printf "  scan     %s  %6.1f MB/s  peak %5.1f MiB\n", t, mb / s, ps / 1024 }'
awk -v mb="$mb" -v a="$a" -v fa="$fa" -v pa="$peak_apply" -v t="$(spread "$work/apply")" -v f="$(spread "$work/floor_apply")" 'BEGIN {
  printf "  apply    %s  %6.1f MB/s  peak %5.1f MiB  floor %s  apply/floor   %.2f\n", t, mb / a, pa / 1024, f, a / fa }'
awk -v mb="$mb" -v r="$r" -v fr="$fr" -v pr="$peak_restore" -v t="$(spread "$work/restore")" -v f="$(spread "$work/floor_restore")" 'BEGIN {
  printf "  restore  %s  %6.1f MB/s  peak %5.1f MiB  floor %s  restore/floor %.2f\n", t, mb / r, pr / 1024, f, r / fr }'
echo "CPU time (user + system), medians:"
for op in apply restore; do
  awk -v op="$op" -v c="$(median <"$work/$op.cpu")" -v f="$(median <"$work/floor_$op.cpu")" 'BEGIN {
    printf "  %-8s %7.3f s  floor %7.3f s  %s/floor %.2f\n", op, c, f, op, c / f }'
done
