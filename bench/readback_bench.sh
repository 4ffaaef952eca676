#!/bin/bash
# What reading every written file back costs: times fontmend apply and
# restore of this checkout against those of an earlier commit that did not
# read back (BASE, by default 44d5315, the last one before the read-backs
# and the proof of every rewrite), alternating, on the same generated
# installation (bench/make_install), with --threads 1 and 2; and fontmend
# record of the run made against that Apply Fix. Prints medians of the wall
# clock and of the CPU time (user and system), and the ratios. Figures only;
# nothing here passes or fails. BASE is built once, in build/bench-base.
# Usage: bench/readback_bench.sh [RUNS] [TEMPLATES] [BASE]   (defaults: 5 300 44d5315)
set -euo pipefail
usage="usage: bench/readback_bench.sh [RUNS] [TEMPLATES] [BASE]   (defaults: 5 300 44d5315)"
case "${1:-}" in -h | --help) echo "$usage"; exit 0 ;; esac
[ $# -le 3 ] || { printf 'bench/readback_bench.sh: too many arguments\n%s\n' "$usage" >&2; exit 2; }
cd "$(dirname "$0")/.."
runs="${1:-5}" templates="${2:-300}" base="${3:-44d5315}"
for n in "$runs" "$templates"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { printf "bench/readback_bench.sh: not a positive whole number: '%s'\n%s\n" "$n" "$usage" >&2; exit 2; }
done
root="$(pwd)"
cmake --preset linux >/dev/null
cmake --build --preset linux --target fontmend make_install >/dev/null
# The earlier commit, built from a worktree of its own with the same preset.
basedir="$root/build/bench-base"
if [ "$(git -C "$basedir" rev-parse HEAD 2>/dev/null)" != "$(git rev-parse "$base^{commit}")" ]; then
  git worktree remove --force "$basedir" 2>/dev/null || rm -rf "$basedir"
  git worktree add --detach "$basedir" "$base" >/dev/null
fi
(cd "$basedir" && cmake --preset linux >/dev/null && cmake --build --preset linux --target fontmend >/dev/null)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/build/linux/bench/make_install" "$work/pristine" --templates "$templates" --seed 11 >/dev/null
mb=$(du -sm "$work/pristine/files/template" | cut -f1)
echo "installation: $templates templates, $mb MB of templates; base $(git rev-parse --short "$base")"

# Runs a command, printing "SECONDS CPU_SECONDS".
measure() {
  /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
if subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode != 0:
    sys.exit("bench/readback_bench.sh: failed: " + " ".join(sys.argv[1:]))
elapsed = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{elapsed:.3f} {usage.ru_utime + usage.ru_stime:.3f}")
PY
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
into() {  # into NAME COMMAND...
  local name="$1" t c
  shift
  read -r t c < <(measure "$@")
  echo "$t" >>"$work/$name.wall"
  echo "$c" >>"$work/$name.cpu"
}

now="$root/build/linux/cli/fontmend" before="$basedir/build/linux/cli/fontmend"
for _ in $(seq "$runs"); do
  for t in 1 2; do
    for which in before now; do
      program="${!which}"
      rm -rf "$work/w" && cp -r "$work/pristine" "$work/w"
      sync
      into "apply$t.$which" "$program" apply "$work/w" --threads "$t"
      if [ "$which" = now ]; then
        into "record$t" "$program" record "$work/w" --json --threads "$t"
      fi
      sync
      into "restore$t.$which" "$program" restore "$work/w" --threads "$t"
    done
  done
done

m() { median <"$work/$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
for t in 1 2; do
  echo "--threads $t (medians of $runs runs; wall clock, CPU in brackets)"
  for op in apply restore; do
    bw=$(m "$op$t.before.wall") bc=$(m "$op$t.before.cpu") nw=$(m "$op$t.now.wall") nc=$(m "$op$t.now.cpu")
    printf '  %-8s without read-backs %6.2f s (%.2f)  with %6.2f s (%.2f)  ratio %s (%s)\n' \
      "$op" "$bw" "$bc" "$nw" "$nc" "$(ratio "$nw" "$bw")" "$(ratio "$nc" "$bc")"
  done
  rw=$(m "record$t.wall") rc=$(m "record$t.cpu") aw=$(m "apply$t.now.wall") ac=$(m "apply$t.now.cpu")
  printf '  %-8s %6.2f s (%.2f), over apply %s (%s)\n' record "$rw" "$rc" "$(ratio "$rw" "$aw")" "$(ratio "$rc" "$ac")"
done
