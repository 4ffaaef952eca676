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
contains() { [[ "$1" == *"$2"* ]]; }
browser() {  # browser ARGS... FILE: Chromium headless, nothing of the user's, no network
  timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --user-data-dir="$(mktemp -d -p "$work")" "$@" \
    2>>"$work/chromium.err"
}

"$make_sample" "$work/LIS" --templates 2 --kb 8 --seed 21 >/dev/null
/usr/bin/python3 - "$work/LIS/files/template/Script.tpf" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("layout.xml", '<t>"</t><script>alert(1)</script><f n="Calibri"/>"<script>alert(2)</script>')
PY
"$fontmend" apply "$work/LIS" >/dev/null || { echo "FAIL: apply"; exit 1; }
"$fontmend" record "$work/LIS" --json >"$work/record.json" || { echo "FAIL: record --json"; exit 1; }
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

for lang in en zh-CN zh-TW; do
  "$fontmend" record "$work/LIS" --lang "$lang" --out "$work/record-$lang.html" >/dev/null
  expect "$lang: the record is written" test -s "$work/record-$lang.html"
  browser --print-to-pdf="$work/record-$lang.pdf" --no-pdf-header-footer "file://$work/record-$lang.html"
  expect "$lang: printed to PDF" test -s "$work/record-$lang.pdf"
  # A4 is 595 x 842 points; the browser rounds to its own units.
  size=$(pdfinfo "$work/record-$lang.pdf" 2>/dev/null | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p')
  expect "$lang: A4 pages ($size)" awk -v s="$size" 'BEGIN { split(s, p, " "); exit !(p[1] > 593 && p[1] < 597 && p[2] > 840 && p[2] < 844) }'
  text=$(pdftotext -layout "$work/record-$lang.pdf" - 2>/dev/null | tr -s ' \n' ' ')
  flat=$(pdftotext -raw "$work/record-$lang.pdf" - 2>/dev/null | tr -d ' \n')
  for name in Report001.tpf Report002.tpf Script.tpf; do
    expect "$lang: names $name" contains "$text" "$name"
  done
  # A digest wraps in its narrow column: read without the breaks.
  expect "$lang: shows a digest" contains "$flat" "$digest"
  expect "$lang: shows the record id" contains "$flat" "$record_id"
  expect "$lang: shows the sample's change" contains "$text" "Calibri → Arial"
done
expect "en: shows the total replaced ($replaced)" contains "$(pdftotext -layout "$work/record-en.pdf" - | tr -s ' \n' ' ')" \
  "References replaced: $replaced;"

# Every page carries the record's identity and its place: a record of two
# pages and one of many, in each language. The same state gives the same id
# whenever it is recorded.
pages_case() {  # pages_case FOLDER LANG PAGE-TEXT-PATTERN (with P and M for the page and the count)
  local folder="$1" lang="$2" pattern="$3" id pdf pages
  id=$("$fontmend" record "$folder" --json | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["record_id"])')
  expect "$lang, $(basename "$folder"): the id stays for the same state" test "$id" = \
    "$("$fontmend" record "$folder" --json | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["record_id"])')"
  "$fontmend" record "$folder" --lang "$lang" --out "$work/pages.html" >/dev/null
  pdf="$work/pages-$lang-$(basename "$folder").pdf"
  browser --print-to-pdf="$pdf" --no-pdf-header-footer "file://$work/pages.html"
  pages=$(pdfinfo "$pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
  expect "$lang, $(basename "$folder"): printed (${pages:-no} pages)" test "${pages:-0}" -ge 2
  for p in $(seq 1 "${pages:-0}"); do
    local page want
    page=$(pdftotext -f "$p" -l "$p" "$pdf" - 2>/dev/null | tr -d ' \n')
    want=$(sed "s/P/$p/; s/M/$pages/" <<<"$pattern" | tr -d ' ')
    expect "$lang, $(basename "$folder"), page $p: the id" contains "$page" "$id"
    expect "$lang, $(basename "$folder"), page $p: the PC and the folder" contains "$page" "$(basename "$folder")"
    expect "$lang, $(basename "$folder"), page $p: $want" contains "$page" "$want"
  done
  last_pages=${pages:-0}
}
"$make_sample" "$work/many" --templates 24 --kb 8 --seed 22 >/dev/null
"$fontmend" apply "$work/many" >/dev/null || { echo "FAIL: apply many"; exit 1; }
for folder in "$work/LIS" "$work/many"; do
  pages_case "$folder" zh-CN "第 P 页，共 M 页"
  pages_case "$folder" zh-TW "第 P 頁，共 M 頁"
  pages_case "$folder" en "page P of M"
done
expect "the long record has at least three pages ($last_pages)" test "$last_pages" -ge 3

expect "zh-TW: the title" contains "$(pdftotext "$work/record-zh-TW.pdf" - | tr -d ' ')" "變更記錄：修正"
expect "zh-CN: the title" contains "$(pdftotext "$work/record-zh-CN.pdf" - | tr -d ' ')" "变更记录：修复"

# The DOM as the browser built it: no script element, the template's text
# shown as text.
browser --dump-dom "file://$work/record-en.html" >"$work/dom.html"
expect "the DOM is there" grep -q "Script.tpf" "$work/dom.html"
expect "no script element in the DOM" test -z "$(grep -io '<script' "$work/dom.html")"
expect "the template's script shown as text" grep -qF '&lt;script&gt;alert(2)&lt;/script&gt;' "$work/dom.html"

if [ "$failures" -ne 0 ]; then sed -n 1,20p "$work/chromium.err"; fi
echo "record_browser: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
