#!/bin/bash
# Builds the ZIP reader's fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a number of seconds on the
# corpus kept in fuzz/corpus/zip_reader, which it extends. Not part of the
# test command; the corpus is replayed there by an ordinary build.
# Usage: fuzz/run.sh [SECONDS] (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
out=build/fuzz
mkdir -p "$out"
sources=(
  fuzz/zip_reader_fuzzer.cpp
  engine/fonts.cpp engine/zip_format.cpp engine/zip_reader.cpp engine/zip_time.cpp
  platform/fs.cpp platform/fs_posix.cpp platform/path.cpp platform/syserror.cpp
  platform/syserror_posix.cpp platform/utf.cpp
)
clang++ -std=c++20 -O1 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${sources[@]}" -lz -o "$out/zip_reader_fuzzer"
mkdir -p fuzz/corpus/zip_reader "$out/new"
"$out/zip_reader_fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
  "$out/new" fuzz/corpus/zip_reader
# Keep a minimised corpus in the repository.
mkdir -p "$out/min"
rm -f "$out/min"/*
"$out/zip_reader_fuzzer" -merge=1 "$out/min" fuzz/corpus/zip_reader "$out/new" >/dev/null 2>&1
rm -f fuzz/corpus/zip_reader/*
cp "$out/min"/* fuzz/corpus/zip_reader/
echo "corpus: $(ls fuzz/corpus/zip_reader | wc -l) inputs"
