#!/bin/bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a number of seconds on its
# corpus, which it extends and keeps minimised. Not part of the test command;
# the corpora are replayed there by ordinary builds.
# Targets: zip_reader (the ZIP reader and the reference scanner in memory),
# manifest (manifest.json's reader), language (the language file),
# template_scan (one template scanned and rewritten through files).
# A target's entry point is FOLDER/TARGET_fuzzer.cpp and its corpus
# FOLDER/corpus/TARGET: FOLDER is tests/zip for zip_reader, beside the ZIP
# library's tests, and fuzz for the others.
# Usage: fuzz/run.sh [SECONDS] [TARGET...]   (default: 60 seconds, every target)
set -euo pipefail
all=(zip_reader manifest language template_scan exe_facts)
usage="usage: fuzz/run.sh [SECONDS] [TARGET...]   (default: 60 seconds, every target: ${all[*]})"
case "${1:-}" in -h | --help) echo "$usage"; exit 0 ;; esac
seconds="${1:-60}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { printf "fuzz/run.sh: not a positive number of seconds: '%s'\n%s\n" "$seconds" "$usage" >&2; exit 2; }
shift || true
targets=("$@")
for target in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $target "* ]] || { printf "fuzz/run.sh: unknown target '%s'\n%s\n" "$target" "$usage" >&2; exit 2; }
done
[ "${#targets[@]}" -gt 0 ] || targets=("${all[@]}")
cd "$(dirname "$0")/.."
folder_of() { case "$1" in zip_reader) echo tests/zip ;; *) echo fuzz ;; esac; }
out=build/fuzz
mkdir -p "$out/obj"

# The code under test, compiled once for every target.
flags=(-std=c++20 -O1 -g -I. -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
objects=()
for source in engine/*/*.cpp i18n/*.cpp platform/*.cpp zip/*.cpp; do
  case "$source" in *_win.cpp | platform/win_*.cpp) continue ;; esac
  object="$out/obj/$(echo "$source" | tr / _).o"
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ]; then
    clang++ "${flags[@]}" -c "$source" -o "$object"
  fi
  objects+=("$object")
done

for target in "${targets[@]}"; do
  echo "== $target: $seconds s"
  folder="$(folder_of "$target")"
  clang++ "${flags[@]}" -fsanitize=fuzzer "$folder/${target}_fuzzer.cpp" "${objects[@]}" -lz -lcrypto \
    -o "$out/${target}_fuzzer"
  corpus="$folder/corpus/$target"
  mkdir -p "$corpus" "$out/$target/new" "$out/$target/min"
  "$out/${target}_fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 "$out/$target/new" "$corpus" 2>&1 | grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|#[0-9]+ +DONE)" || true
  rm -f "$out/$target/min"/*
  "$out/${target}_fuzzer" -merge=1 "$out/$target/min" "$corpus" "$out/$target/new" >/dev/null 2>&1
  rm -f "$corpus"/*
  cp "$out/$target/min"/* "$corpus"/
  rm -rf "$out/$target/new"
  echo "corpus: $(ls "$corpus" | wc -l) inputs"
done
