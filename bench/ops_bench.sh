#!/bin/bash
# Times fontmend scan, apply and restore on a generated installation shaped
# like those in the field (bench/make_install: 300 templates of about 135 MB
# with 600 MB of XML layouts, 65 MB of core files) over several runs from the
# same starting state, each with --threads 1 and with --threads 2, against the
# floor program (bench/ops_floor.cpp: the same work done once, plainly, on one
# thread, and its two-worker form, which does the work in one pass: each
# template read once, scanned and rewritten in memory) on the same installation, on zlib
# (the yardstick) and on libdeflate (--codec libdeflate). Prints medians with
# the spread (fastest and slowest run), MB/s, CPU time (user and system) and
# peak memory of each, and the ratios of the medians of apply and restore to
# the one-thread and two-thread floors of either codec. Figures only; nothing
# here passes or fails. With BASE, the scan of that earlier commit (built
# once, in build/bench-base) is timed in the same runs, and the scan's ratio
# to it printed. The templates that apply leaves are compared between the
# thread counts: the same bytes, or the script says which differ.
# Usage: bench/ops_bench.sh [RUNS] [TEMPLATES] [BASE]   (defaults: 5 300, no BASE)
set -euo pipefail
usage="usage: bench/ops_bench.sh [RUNS] [TEMPLATES] [BASE]   (defaults: 5 300, no BASE)"
case "${1:-}" in -h | --help) echo "$usage"; exit 0 ;; esac
[ $# -le 3 ] || { printf 'bench/ops_bench.sh: too many arguments\n%s\n' "$usage" >&2; exit 2; }
for n in "${@:1:2}"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { printf "bench/ops_bench.sh: not a positive whole number: '%s'\n%s\n" "$n" "$usage" >&2; exit 2; }
done
cd "$(dirname "$0")/.."
runs="${1:-5}" templates="${2:-300}" base="${3:-}"
cmake --preset linux >/dev/null
cmake --build --preset linux --target fontmend make_install ops_floor >/dev/null
root="$(pwd)"
basedir="$root/build/bench-base"
if [ -n "$base" ]; then
  if [ "$(git -C "$basedir" rev-parse HEAD 2>/dev/null)" != "$(git rev-parse "$base^{commit}")" ]; then
    git worktree remove --force "$basedir" 2>/dev/null || rm -rf "$basedir"
    git worktree add --detach "$basedir" "$base" >/dev/null
  fi
  (cd "$basedir" && cmake --preset linux >/dev/null && cmake --build --preset linux --target fontmend >/dev/null)
fi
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
ops=(scan apply restore floor_apply floor_restore ldfloor_apply ldfloor_restore)
[ -z "$base" ] || ops=(base_scan "${ops[@]}")
for op in "${ops[@]}"; do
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
    [ -z "$base" ] || measure_into "base_scan$t" "$basedir/build/linux/cli/fontmend" scan "$work/lis" --lang en --threads "$t"
    measure_into "scan$t" "$fontmend" scan "$work/lis" --lang en --threads "$t"
    measure_into "apply$t" "$fontmend" apply "$work/lis" --lang en --threads "$t"
    (cd "$work/lis/files/template" && sha256sum -- *.tpf) >"$work/bytes$t.$i"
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
  op="${op/base_scan/scan of $base}"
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
if [ -n "$base" ]; then
  echo "scan over the scan of $base, wall clock (CPU time):"
  for t in "${counts[@]}"; do
    awk -v l="$(label "scan$t")" -v w="$(median <"$work/scan$t")" -v c="$(median <"$work/scan$t.cpu")" \
        -v bw="$(median <"$work/base_scan$t")" -v bc="$(median <"$work/base_scan$t.cpu")" 'BEGIN {
      printf "  %-25s %4.2f (%4.2f)\n", l, w / bw, c / bc }'
  done
fi
echo "two threads over one, wall clock (CPU time):"
for op in "${ops[@]}"; do
  name="${op/ldfloor/libdeflate floor}"
  name="${name/base_scan/scan of $base}"
  awk -v l="${name/_/ }" -v w1="$(median <"$work/${op}1")" -v c1="$(median <"$work/${op}1.cpu")" \
      -v w2="$(median <"$work/${op}2")" -v c2="$(median <"$work/${op}2.cpu")" 'BEGIN {
    printf "  %-25s %4.2f (%4.2f)\n", l, w2 / w1, c2 / c1 }'
done
same=yes
for i in $(seq "$runs"); do
  for t in "${counts[@]}"; do
    if ! cmp -s "$work/bytes${counts[0]}.1" "$work/bytes$t.$i"; then
      same=no
      echo "the templates after apply with $t threads (run $i) differ from those with ${counts[0]} (run 1):"
      diff "$work/bytes${counts[0]}.1" "$work/bytes$t.$i" | sed 's/^/  /' || true
    fi
  done
done
echo "the templates after apply, the same bytes with every thread count and in every run: $same"
