#!/bin/bash
# Times fontmend scan, apply and restore on a generated installation shaped
# like those in the field (bench/make_install: 300 templates of about 135 MB
# with 600 MB of XML layouts, 65 MB of core files) over several runs from the
# same starting state, each with --threads 1 and with --threads 2, against the
# floor program (bench/ops_floor.cpp: the same work done once, plainly, on one
# thread, and its form with two workers) on the same installation, on zlib
# (the yardstick) and on libdeflate (--codec libdeflate). Prints medians with
# the spread (fastest and slowest run), MB/s, CPU time (user and system) and
# peak memory of each, and the ratios of the medians of apply and restore to
# the one-thread and two-thread floors of either codec. Figures only; nothing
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
if subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode != 0:
    sys.exit("bench/ops_bench.sh: failed: " + " ".join(sys.argv[1:]))
elapsed = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{elapsed:.3f} {usage.ru_utime + usage.ru_stime:.3f} {usage.ru_maxrss}")
PY
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

fontmend="$root/build/linux/cli/fontmend"
floor="$root/build/linux/bench/ops_floor"
counts=(1 2)
names=()
for op in scan apply restore floor_apply floor_restore ldfloor_apply ldfloor_restore; do
  for t in "${counts[@]}"; do names+=("$op$t"); done
done
for f in "${names[@]}"; do : >"$work/$f"; : >"$work/$f.cpu"; : >"$work/$f.peak"; done
# measure_into NAME COMMAND...: appends the times and the peak to NAME,
# NAME.cpu and NAME.peak.
measure_into() {
  local name="$1" t c p
  shift
  read -r t c p < <(measure "$@")
  echo "$t" >>"$work/$name"
  echo "$c" >>"$work/$name.cpu"
  echo "$p" >>"$work/$name.peak"
}
for i in $(seq "$runs"); do
  for t in "${counts[@]}"; do
    rm -rf "$work/lis" "$work/floorwork"
    cp -r "$work/pristine" "$work/lis"
    sync
    measure_into "scan$t" "$fontmend" scan "$work/lis" --lang en --threads "$t"
    measure_into "apply$t" "$fontmend" apply "$work/lis" --lang en --threads "$t"
    measure_into "restore$t" "$fontmend" restore "$work/lis" --lang en --threads "$t"
    measure_into "floor_apply$t" "$floor" apply "$work/pristine" "$work/floorwork/a" --threads "$t"
    measure_into "floor_restore$t" "$floor" restore "$work/pristine" "$work/floorwork/r" --threads "$t"
    measure_into "ldfloor_apply$t" "$floor" apply "$work/pristine" "$work/floorwork/la" --threads "$t" --codec libdeflate
    measure_into "ldfloor_restore$t" "$floor" restore "$work/pristine" "$work/floorwork/lr" --threads "$t" --codec libdeflate
  done
done
rm -rf "$work/lis" "$work/floorwork"

# "median (fastest-slowest)" of a file of times.
spread() { sort -n "$1" | awk '{a[NR]=$1} END {m = NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; printf "%.3f s (%.3f-%.3f)", m, a[1], a[NR]}'; }
label() {
  local op="${1%[0-9]}" t="${1##*[!0-9]}"
  op="${op/ldfloor/libdeflate floor}"
  printf '%s, %s thread%s' "${op/_/ }" "$t" "$([ "$t" = 1 ] || echo s)"
}
echo "medians of $runs runs (fastest-slowest); CPU time: user + system, median; peak memory: the largest of the runs"
for name in "${names[@]}"; do
  awk -v mb="$mb" -v w="$(median <"$work/$name")" -v c="$(median <"$work/$name.cpu")" \
      -v p="$(sort -n "$work/$name.peak" | tail -1)" -v t="$(spread "$work/$name")" -v l="$(label "$name")" 'BEGIN {
    printf "  %-35s %-26s %6.1f MB/s  CPU %7.3f s  peak %6.1f MiB\n", l, t, mb / w, c, p / 1024 }'
done
for floor_kind in floor ldfloor; do
  if [ "$floor_kind" = floor ]; then
    echo "ratios of the medians, wall clock (CPU time), over the zlib floor:"
  else
    echo "ratios of the medians, wall clock (CPU time), over the libdeflate floor:"
  fi
  printf '  %-25s %-27s %s\n' "" "over the floor, 1 thread" "over the floor, 2 threads"
  for op in apply restore; do
    for t in "${counts[@]}"; do
      awk -v l="$(label "$op$t")" -v w="$(median <"$work/$op$t")" -v c="$(median <"$work/$op$t.cpu")" \
          -v w1="$(median <"$work/${floor_kind}_${op}1")" -v c1="$(median <"$work/${floor_kind}_${op}1.cpu")" \
          -v w2="$(median <"$work/${floor_kind}_${op}2")" -v c2="$(median <"$work/${floor_kind}_${op}2.cpu")" 'BEGIN {
        printf "  %-25s %4.2f (%4.2f)%17s%4.2f (%4.2f)\n", l, w / w1, c / c1, "", w / w2, c / c2 }'
    done
  done
done
echo "two threads over one, wall clock (CPU time):"
for op in scan apply restore floor_apply floor_restore ldfloor_apply ldfloor_restore; do
  name="${op/ldfloor/libdeflate floor}"
  awk -v l="${name/_/ }" -v w1="$(median <"$work/${op}1")" -v c1="$(median <"$work/${op}1.cpu")" \
      -v w2="$(median <"$work/${op}2")" -v c2="$(median <"$work/${op}2.cpu")" 'BEGIN {
    printf "  %-25s %4.2f (%4.2f)\n", l, w2 / w1, c2 / c1 }'
done
