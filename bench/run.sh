#!/bin/bash
# Reports patchTemplate's throughput and peak memory on one large template,
# against the time zlib alone needs to inflate and deflate (level 5) the same
# entries. Figures only; nothing here passes or fails.
# Usage: bench/run.sh [MB] [RUNS]   (defaults: 200 MB, 3 runs)
set -euo pipefail
usage="usage: bench/run.sh [MB] [RUNS]   (defaults: 200 MB, 3 runs)"
case "${1:-}" in -h | --help) echo "$usage"; exit 0 ;; esac
[ $# -le 2 ] || { printf 'bench/run.sh: too many arguments\n%s\n' "$usage" >&2; exit 2; }
for n in "$@"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { printf "bench/run.sh: not a positive whole number: '%s'\n%s\n" "$n" "$usage" >&2; exit 2; }
done
cd "$(dirname "$0")/.."
mb="${1:-200}" runs="${2:-3}"
cmake --preset linux >/dev/null
cmake --build --preset linux --target patch_bench >/dev/null
bench=build/linux/bench/patch_bench
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" make "$work/big.tpf" "$mb"
ls -l "$work/big.tpf" | awk '{printf "template file: %.1f MB\n", $5 / 1e6}'
for i in $(seq "$runs"); do
  "$bench" floor "$work/big.tpf"
  "$bench" patch "$work/big.tpf" "$work/out.tpf"
done
