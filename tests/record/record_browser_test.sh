#!/bin/bash
# The change record as a browser shows and prints it: Chromium, headless,
# prints the record of a sample installation to PDF in each language, and
# pdftotext must read the facts back (the template names, a digest, the
# counts), and on every page the record's id and "page p of M"; its DOM,
# for a template whose text holds a script element and quotes around a
# Calibri reference, has no script element. Without Chromium or pdftotext
# (the test command installs both) the test fails: it never passes
# untested.
# Usage: record_browser_test.sh FONTMEND MAKE_SAMPLE
set -uo pipefail
fontmend="$1" make_sample="$2"
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ] || ! command -v pdftotext >/dev/null || ! command -v pdfinfo >/dev/null; then
  echo "record_browser: FAIL: chromium and pdftotext/pdfinfo (poppler-utils) are needed (scripts/install-deps.sh installs them)"
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0 checks=0
expect() {  # expect DESCRIPTION CONDITION...
  local what="$1"
  shift
  checks=$((checks + 1))
  if ! "$@"; then
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}
# A needle that is empty would be found in any text: it is never found.
contains() { [ -n "$2" ] && [[ "$1" == *"$2"* ]]; }
matches() { [[ "$1" =~ $2 ]]; }
succeeds() { "$@" >/dev/null; }  # the exit status of a step, as a check
# extract WHAT FILE ARGS...: pdftotext ARGS... into FILE, which must end
# with exit status 0 and hold a text.
extract() {
  local what="$1" out="$2"
  shift 2
  checks=$((checks + 1))
  if ! pdftotext "$@" "$out" 2>>"$work/pdftotext.err" || [ ! -s "$out" ]; then
    echo "FAIL: $what: pdftotext $* read no text"
    failures=$((failures + 1))
    : >"$out"
  fi
}
browser() {  # browser ARGS... FILE: Chromium headless, nothing of the user's, no network
  timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --user-data-dir="$(mktemp -d -p "$work")" "$@" \
    2>>"$work/chromium.err"
}

# Folder names that the pages' text holds nowhere else.
site="$work/Ward7LIS" many="$work/Many24LIS"
"$make_sample" "$site" --templates 2 --kb 8 --seed 21 >/dev/null
/usr/bin/python3 - "$site/files/template/Script.tpf" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("layout.xml", '<t>"</t><script>alert(1)</script><f n="Calibri"/>"<script>alert(2)</script>')
PY
"$fontmend" apply "$site" >/dev/null || { echo "FAIL: apply"; exit 1; }
"$fontmend" record "$site" --json >"$work/record.json" || { echo "FAIL: record --json"; exit 1; }
facts=$(/usr/bin/python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(d["templates"][0]["original"], d["total_replaced"], d["record_id"])' "$work/record.json") ||
  { echo "FAIL: the record's facts cannot be read"; exit 1; }
read -r digest replaced record_id <<<"$facts"
# Facts that cannot be found by chance: a whole digest, a count that is no
# part of the other numbers' words, an id of 16 digits.
[[ "$digest" =~ ^[0-9a-f]{64}$ ]] || { echo "FAIL: no digest in the record: '$digest'"; exit 1; }
[[ "$replaced" =~ ^[1-9][0-9]*$ ]] || { echo "FAIL: no count in the record: '$replaced'"; exit 1; }
[[ "$record_id" =~ ^[0-9a-f]{16}$ ]] || { echo "FAIL: no record id: '$record_id'"; exit 1; }

# The count of references replaced, next to its label in each language (read
# without spaces): a number of a few digits is found among the digests'
# digits anyway.
declare -A replaced_label=([en]="Referencesreplaced:%s;" [zh-CN]="已替换的引用：%s处；" [zh-TW]="已取代的參照：%s處；")
for lang in en zh-CN zh-TW; do
  expect "$lang: record --out" succeeds "$fontmend" record "$site" --lang "$lang" --out "$work/record-$lang.html"
  expect "$lang: the record is written" test -s "$work/record-$lang.html"
  expect "$lang: the browser prints" \
    browser --print-to-pdf="$work/record-$lang.pdf" --no-pdf-header-footer "file://$work/record-$lang.html"
  expect "$lang: printed to PDF" test -s "$work/record-$lang.pdf"
  # A4 is 595 x 842 points; the browser rounds to its own units.
  size=$(pdfinfo "$work/record-$lang.pdf" 2>/dev/null | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p')
  expect "$lang: A4 pages ($size)" awk -v s="$size" 'BEGIN { split(s, p, " "); exit !(p[1] > 593 && p[1] < 597 && p[2] > 840 && p[2] < 844) }'
  extract "$lang: the text" "$work/record-$lang.txt" -layout "$work/record-$lang.pdf"
  extract "$lang: the raw text" "$work/record-$lang.raw" -raw "$work/record-$lang.pdf"
  text=$(tr -s ' \n' ' ' <"$work/record-$lang.txt")
  flat=$(tr -d ' \n' <"$work/record-$lang.raw")
  for name in Report001.tpf Report002.tpf Script.tpf; do
    expect "$lang: names $name" contains "$text" "$name"
  done
  # A digest wraps in its narrow column: read without the breaks.
  expect "$lang: shows a digest" contains "$flat" "$digest"
  expect "$lang: shows the record id" contains "$flat" "$record_id"
  expect "$lang: shows the sample's change" contains "$text" "Calibri → Arial"
  # shellcheck disable=SC2059
  label=$(printf "${replaced_label[$lang]}" "$replaced")
  expect "$lang: shows the total replaced, $label" contains "$(tr -d ' \n' <"$work/record-$lang.txt")" "$label"
done

# Every page carries the record's identity and its place: a record of two
# pages and one of many, in each language, each page with its margin's line
# as a whole (the id, the PC and the folder, each next to its label) and its
# page counter. The same state gives the same id whenever it is recorded.
record_facts() {  # record_facts FOLDER: "ID COMPUTER" of record --json, or nothing when it fails
  "$fontmend" record "$1" --json | /usr/bin/python3 -c 'import json, sys
d = json.load(sys.stdin)
print(d["record_id"], d["computer"])'
}
pages_case() {  # pages_case FOLDER LANG MARGIN PAGE (with {id}, {pc}, {folder}, {p} and {m})
  local folder="$1" lang="$2" margin="$3" counter="$4" facts again id pc name pdf pages status=0
  name=$(basename "$folder")
  facts=$(record_facts "$folder") || status=$?
  expect "$lang, $name: record --json (exit status $status)" test "$status" -eq 0 -a -n "$facts"
  read -r id pc <<<"$facts"
  expect "$lang, $name: a record id ($id)" matches "$id" '^[0-9a-f]{16}$'
  expect "$lang, $name: the PC ($pc)" test -n "$pc"
  again=$(record_facts "$folder") || status=$?
  expect "$lang, $name: the id stays for the same state (exit status $status)" test "$status" -eq 0 -a "$facts" = "$again"
  expect "$lang, $name: record --out" succeeds "$fontmend" record "$folder" --lang "$lang" --out "$work/pages.html"
  pdf="$work/pages-$lang-$name.pdf"
  expect "$lang, $name: the browser prints" \
    browser --print-to-pdf="$pdf" --no-pdf-header-footer "file://$work/pages.html"
  pages=$(pdfinfo "$pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
  expect "$lang, $name: printed (${pages:-no} pages)" test "${pages:-0}" -ge 2
  margin=$(sed "s/{id}/$id/; s/{pc}/$pc/; s/{folder}/$name/" <<<"$margin" | tr -d ' ')
  for p in $(seq 1 "${pages:-0}"); do
    local page want
    extract "$lang, $name, page $p" "$work/page.txt" -f "$p" -l "$p" "$pdf"
    page=$(tr -d ' \n' <"$work/page.txt")
    want=$(sed "s/{p}/$p/; s/{m}/$pages/" <<<"$counter" | tr -d ' ')
    expect "$lang, $name, page $p: $margin" contains "$page" "$margin"
    expect "$lang, $name, page $p: $want" contains "$page" "$want"
  done
  last_pages=${pages:-0}
}
"$make_sample" "$many" --templates 24 --kb 8 --seed 22 >/dev/null
"$fontmend" apply "$many" >/dev/null || { echo "FAIL: apply many"; exit 1; }
for folder in "$site" "$many"; do
  pages_case "$folder" zh-CN "变更记录 {id} · 电脑 {pc} · 文件夹 {folder}" "第 {p} 页，共 {m} 页"
  pages_case "$folder" zh-TW "變更記錄 {id} · 電腦 {pc} · 資料夾 {folder}" "第 {p} 頁，共 {m} 頁"
  pages_case "$folder" en "Change record {id} · PC {pc} · folder {folder}" "page {p} of {m}"
done
expect "the long record has at least three pages ($last_pages)" test "$last_pages" -ge 3

expect "zh-TW: the title" contains "$(tr -d ' ' <"$work/record-zh-TW.txt")" "變更記錄：修正"
expect "zh-CN: the title" contains "$(tr -d ' ' <"$work/record-zh-CN.txt")" "变更记录：修复"

# The DOM as the browser built it: no script element, the template's text
# shown as text.
status=0
browser --dump-dom "file://$work/record-en.html" >"$work/dom.html" || status=$?
expect "the browser dumps the DOM (exit status $status)" test "$status" -eq 0
expect "the DOM is there" grep -q "Script.tpf" "$work/dom.html"
expect "no script element in the DOM" test -z "$(grep -io '<script' "$work/dom.html")"
expect "the template's script shown as text" grep -qF '&lt;script&gt;alert(2)&lt;/script&gt;' "$work/dom.html"

if [ "$failures" -ne 0 ]; then sed -n 1,20p "$work/chromium.err"; fi
echo "record_browser: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
