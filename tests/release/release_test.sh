#!/bin/bash
# Checks the release zip: exactly its ten files, SHA256SUMS right for every
# other file, the programs PE32 for i386 importing Windows' own DLLs only, the
# guides, the command-line references and the third-party notices in UTF-8
# with a byte-order mark and Windows line ends, each reference naming every
# command, option, JSON key and stable code the code writes, the
# notices holding libdeflate's licence (its COPYING) and zlib's (from the
# zlib.h the programs were built with) word for word, every relative link
# of the Markdown documents leading somewhere; then builds
# the release a second time, from scratch in another folder, and compares the
# bytes of the two zips.
# Usage: release_test.sh ZIP SOURCE_DIR SECOND_BUILD_DIR OBJDUMP
set -euo pipefail
zip="$1" source="$2" second="$3" objdump="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

docs="user-guide.en.txt user-guide.zh-TW.txt user-guide.zh-CN.txt command-line.en.txt command-line.zh-TW.txt command-line.zh-CN.txt THIRD-PARTY-NOTICES.txt"
want="HalvoranLISFontmend.exe fontmend.exe $docs SHA256SUMS"
have="$(unzip -Z1 "$zip" | tr '\n' ' ' | sed 's/ $//')"
[ "$have" = "$want" ] || fail "the zip holds '$have', expected '$want'"

unzip -q "$zip" -d "$work/x"
(cd "$work/x" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
listed="$(awk '{print $2}' "$work/x/SHA256SUMS" | tr '\n' ' ' | sed 's/ $//')"
[ "$listed" = "HalvoranLISFontmend.exe fontmend.exe $docs" ] ||
  fail "SHA256SUMS lists '$listed'"

bash "$source/cmake/check-pe.sh" "$objdump" i386 "$work/x/HalvoranLISFontmend.exe" "$work/x/fontmend.exe" ||
  fail "the programs are not the shipped 32-bit programs"

for guide in "$work/x"/user-guide.*.txt "$work/x"/command-line.*.txt "$work/x"/THIRD-PARTY-NOTICES.txt; do
  name="$(basename "$guide")"
  [ "$(head -c 3 "$guide" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] || fail "$name has no UTF-8 byte-order mark"
  iconv -f UTF-8 -t UTF-8 "$guide" >/dev/null 2>&1 || fail "$name is not UTF-8"
  lf=$(tr -cd '\n' <"$guide" | wc -c)
  crlf=$(grep -c $'\r$' "$guide" || true)
  [ "$lf" -gt 20 ] && [ "$lf" -eq "$crlf" ] || fail "$name: $lf lines, $crlf with Windows line ends"
done

# What scripts read, as the code writes it (tests/release/code_names.py): the
# commands, options, JSON keys and stable codes, and the outcomes and error
# codes by the list they belong to.
# A list that cannot be made (a table moved or renamed) stops the test here.
names() { python3 "$source/tests/release/code_names.py" "$source" "$1" | tr '\n' ' '; }
commands="$(names commands)" options="$(names options)" json_keys="$(names json_keys)" codes="$(names codes)"
apply_outcomes="$(names apply_outcomes)" record_outcomes="$(names record_outcomes)" failure_codes="$(names error_codes)"
# field_text REF N: the text of the Nth "outcome" field of a reference's JSON
# tables, up to the next field (or group of fields).
field_text() {
  LC_ALL=C awk -v want="$2" '/^  outcome  /{n++; if (n == want) {on = 1; print; next}}
    on && /^  [^ ]/{exit} on{print}' "$1"
}
# error_codes_text REF: the paragraph that lists the error codes.
error_codes_text() {
  LC_ALL=C awk '/^[^ ].*(\(|（)error_code(,|，)/{on = 1} on && /^\r?$/{exit} on{print}' "$1"
}
list_names() {  # list_names WHAT TEXT NAME...: TEXT names each NAME as a word
  local what="$1" text="$2" word
  shift 2
  [ -n "$text" ] || { fail "$what: the list is not there"; return; }
  for word in "$@"; do
    LC_ALL=C grep -qw -- "$word" <<<"$text" || fail "$what: $word is not in the list"
  done
}

# The notices: each licence word for word, and the versions the build used.
notices="$work/notices.txt"
tail -c +4 "$work/x/THIRD-PARTY-NOTICES.txt" | tr -d '\r' >"$notices"
contains() { python3 -c 'import sys; sys.exit(open(sys.argv[2]).read() not in open(sys.argv[1]).read())' "$@"; }
contains "$notices" "$source/third_party/libdeflate-1.14/COPYING" || fail "THIRD-PARTY-NOTICES.txt lacks libdeflate's COPYING"
grep -q '^libdeflate 1\.14$' "$notices" || fail "THIRD-PARTY-NOTICES.txt does not name libdeflate 1.14"
zlib_h="$(echo '#include <zlib.h>' | "${objdump%objdump}gcc-posix" -E -x c - | grep -o '"[^"]*zlib\.h"' | head -1 | tr -d '"')"
if [ -f "$zlib_h" ]; then
  sed -n '/Copyright (C)/,/madler@/p' "$zlib_h" | sed 's/^  //' >"$work/zlib-licence.txt"
  [ "$(wc -l <"$work/zlib-licence.txt")" -gt 10 ] || fail "no licence found in $zlib_h"
  contains "$notices" "$work/zlib-licence.txt" || fail "THIRD-PARTY-NOTICES.txt lacks zlib's licence as $zlib_h gives it"
  zlib_version="$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"$/\1/p' "$zlib_h")"
  grep -qx "zlib $zlib_version" "$notices" || fail "THIRD-PARTY-NOTICES.txt does not name zlib $zlib_version"
else
  fail "the compiler's zlib.h was not found"
fi

# The references name what scripts read: every command, option, JSON field,
# outcome and verdict of the command line.
for ref in "$work/x"/command-line.*.txt; do
  for word in $commands $options $json_keys $codes $failure_codes schtasks detect.ps1 remediate.ps1 Export-Csv; do
    LC_ALL=C grep -qw -- "$word" "$ref" || fail "$(basename "$ref") does not name $word"
  done
  # Each list of outcomes names every one of its outcomes in its own place:
  # a name found elsewhere in the reference (in the text of another field)
  # is no entry of the list that scripts read.
  name="$(basename "$ref")"
  list_names "$name: the outcomes of apply --json and restore --json" "$(field_text "$ref" 1)" \
    $apply_outcomes
  list_names "$name: the outcomes of record --json" "$(field_text "$ref" 2)" $record_outcomes
  list_names "$name: the error codes" "$(error_codes_text "$ref")" $failure_codes
  # What the examples run exists: every command of fontmend.exe, and every
  # option on such a line.
  while read -r command; do
    case " $commands " in *" $command "*) ;;
      *) fail "$(basename "$ref"): an example runs fontmend.exe $command, which is no command" ;; esac
  done < <(grep '^    ' "$ref" | grep -o 'fontmend\.exe [a-z]*' | cut -d' ' -f2 | grep -v '^$' | sort -u)
  while read -r option; do
    case " $options " in *" $option "*) ;;
      *) fail "$(basename "$ref"): an example uses $option, which is no option" ;; esac
  done < <(grep '^    .*fontmend\.exe ' "$ref" | grep -o -- ' --[a-z-]*' | tr -d ' ' | sort -u)
done

# Every relative link of README.md, CHANGELOG.md and docs/*.md leads to a
# file that exists, and to a heading of it where it names one.
python3 "$source/tests/release/doc_links.py" "$source" || fail "a link of the documents leads nowhere"

# The Chinese documents speak the program's words (the glossary in
# docs/developing.md):
# 模板, 帳戶 and 寫法 in Traditional Chinese; “” and 创建 in Simplified Chinese.
for doc in "$work/x"/*.zh-TW.txt; do
  for word in 範本 帳號 拼寫; do
    grep -q -- "$word" "$doc" && fail "$(basename "$doc") uses $word, not the program's word"
  done
done
for doc in "$work/x"/*.zh-CN.txt; do
  for word in 「 」 建立 範本; do
    grep -q -- "$word" "$doc" && fail "$(basename "$doc") uses $word, not the program's word"
  done
done

# The same bytes from a second build in another folder.
rm -rf "$second"
cmake -S "$source" -B "$second" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DFONTMEND_TESTS=OFF >/dev/null
cmake --build "$second" --target release >/dev/null
again="$second/release/$(basename "$zip")"
if cmp -s "$zip" "$again"; then
  echo "a second build gives the same bytes: $(sha256sum "$zip" | cut -c1-64)"
else
  fail "a second build gives other bytes"
  unzip -q "$again" -d "$work/y"
  for f in $want; do cmp -s "$work/x/$f" "$work/y/$f" || echo "  $f differs"; done
fi
rm -rf "$second"

[ "$failures" -eq 0 ] && echo "release: ok" || exit 1
