#!/bin/bash
# The house style, checked by the tool: fails when clang-format 14 (Debian's,
# with the committed .clang-format) would change any C or C++ file of the
# project's own (every *.c, *.cpp and *.h under the repository except
# third_party/ and build/), and names each such file. Changes nothing.
# Another clang-format version formats differently, so it is refused.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null; then
    tool=$candidate
    break
  fi
done
if [ -z "$tool" ]; then
  echo "== format: no clang-format here (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
version=$("$tool" --version)
if ! grep -qE 'version 14\.' <<<"$version"; then
  echo "== format: $tool is not clang-format 14 ($version)" >&2
  exit 1
fi

# Every name as its own line, zero-separated for names with spaces; sorted
# so that the list reads the same on every run.
mapfile -d '' files < <(find . \( -path ./third_party -o -path ./build -o -path ./.git \) -prune -o \
  -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${#files[@]}" -eq 0 ]; then
  echo "== format: no source files found" >&2
  exit 1
fi

# Two at a time; each file that clang-format would change, or cannot read,
# is printed by name.
unformatted=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 16 -P 2 sh -c 'for f; do "$0" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || echo "${f#./}"; done' "$tool" |
  sort)
if [ -n "$unformatted" ]; then
  count=$(wc -l <<<"$unformatted")
  echo "== format: $count of ${#files[@]} files differ from what $tool makes of them (run it with -i on them):"
  sed 's/^/   /' <<<"$unformatted"
  exit 1
fi
echo "== format: all ${#files[@]} files as $tool makes them"
