#!/bin/bash
# Times fontmend scan, apply and restore on a generated medium installation
# (300 templates, about 150 MB) over several runs from the same starting
# state, against the floor program on the same installation. Prints medians,
# MB/s, peak memory and the apply/floor and restore/floor ratios. Figures
# only; nothing here passes or fails.
# Usage: bench/ops_bench.sh [RUNS] [TEMPLATES] [KB]   (defaults: 5 300 1400)
set -euo pipefail
usage="usage: bench/ops_bench.sh [RUNS] [TEMPLATES] [KB]   (defaults: 5 300 1400)"
case "${1:-}" in -h | --help) echo "$usage"; exit 0 ;; esac
[ $# -le 3 ] || { printf 'bench/ops_bench.sh: too many arguments\n%s\n' "$usage" >&2; exit 2; }
for n in "$@"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { printf "bench/ops_bench.sh: not a positive whole number: '%s'\n%s\n" "$n" "$usage" >&2; exit 2; }
done
cd "$(dirname "$0")/.."
runs="${1:-5}" templates="${2:-300}" kb="${3:-1400}"
cmake --preset linux >/dev/null
cmake --build --preset linux --target fontmend make_sample ops_floor >/dev/null
root="$(pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/build/linux/sample/make_sample" "$work/pristine" --templates "$templates" --kb "$kb" --seed 11 >/dev/null
mb=$(du -sm "$work/pristine/files/template" | cut -f1)
echo "installation: $templates templates, $mb MB of templates"

# Runs a command, printing "SECONDS PEAK_KIB".
measure() {
  /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
elapsed = time.monotonic() - start
print(f"{elapsed:.3f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
PY
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

fontmend="$root/build/linux/cli/fontmend"
floor="$root/build/linux/bench/ops_floor"
: >"$work/scan" ; : >"$work/apply" ; : >"$work/restore" ; : >"$work/floor_apply" ; : >"$work/floor_restore"
peak_apply=0 peak_restore=0 peak_scan=0
for i in $(seq "$runs"); do
  rm -rf "$work/lis" "$work/floorwork"
  cp -r "$work/pristine" "$work/lis"
  sync
  read -r t m < <(measure "$fontmend" scan "$work/lis" --lang en); echo "$t" >>"$work/scan"; peak_scan=$m
  read -r t m < <(measure "$fontmend" apply "$work/lis" --lang en); echo "$t" >>"$work/apply"; peak_apply=$m
  read -r t m < <(measure "$fontmend" restore "$work/lis" --lang en); echo "$t" >>"$work/restore"; peak_restore=$m
  "$floor" apply "$work/pristine" "$work/floorwork/a" >>"$work/floor_apply"
  "$floor" restore "$work/pristine" "$work/floorwork/r" >>"$work/floor_restore"
done
s=$(median <"$work/scan") a=$(median <"$work/apply") r=$(median <"$work/restore")
fa=$(median <"$work/floor_apply") fr=$(median <"$work/floor_restore")
awk -v mb="$mb" -v s="$s" -v a="$a" -v r="$r" -v fa="$fa" -v fr="$fr" \
    -v ps="$peak_scan" -v pa="$peak_apply" -v pr="$peak_restore" -v runs="$runs" 'BEGIN {
  printf "medians of %d runs:\n", runs
  printf "  scan     %7.3f s  %6.1f MB/s  peak %6.1f MiB\n", s, mb / s, ps / 1024
  printf "  apply    %7.3f s  %6.1f MB/s  peak %6.1f MiB  floor %7.3f s  apply/floor   %.2f\n", a, mb / a, pa / 1024, fa, a / fa
  printf "  restore  %7.3f s  %6.1f MB/s  peak %6.1f MiB  floor %7.3f s  restore/floor %.2f\n", r, mb / r, pr / 1024, fr, r / fr
}'
