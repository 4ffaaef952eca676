#!/bin/bash
# The change record as a browser shows and prints it: Chromium, headless,
# prints the record of a sample installation to PDF in each language, and
# pdftotext must read the facts back (the template names, a digest, the
# counts); its DOM, for a template whose text holds a script element and
# quotes around a Calibri reference, has no script element.
# Usage: record_browser_test.sh FONTMEND MAKE_SAMPLE
set -uo pipefail
fontmend="$1" make_sample="$2"
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ] || ! command -v pdftotext >/dev/null; then
  echo "record_browser: SKIPPED: chromium and pdftotext (poppler-utils) are needed (scripts/install-deps.sh installs them)"
  exit 0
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
"$fontmend" record "$work/LIS" --json >"$work/record.json"
digest=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["templates"][0]["original"])' "$work/record.json")
replaced=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["total_replaced"])' "$work/record.json")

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
  expect "$lang: shows the total replaced ($replaced)" contains "$flat" "$replaced"
  expect "$lang: shows the sample's change" contains "$text" "Calibri → Arial"
done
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
