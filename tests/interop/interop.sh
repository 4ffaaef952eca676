#!/bin/bash
# Rewrites archives made by real producers (Info-ZIP zip, Python's zipfile,
# 7-Zip, LibreOffice) with patch_tool and checks every result with Info-ZIP
# unzip -t and zipinfo, Python's zipfile and 7-Zip; a rewritten .docx must
# still open in LibreOffice.
# Usage: interop.sh PATCH_TOOL
set -euo pipefail
tool="$1"
here="$(cd "$(dirname "$0")" && pwd)"
python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- Producers ----
mkdir -p src/sub src/empty
printf '<?xml version="1.0"?><r><font name="Calibri"/><font name="Calibri Light"/>CALIBRI</r>' > src/layout.xml
printf '<p font="calibri light"/>' > src/sub/Page.XML
printf 'Calibri in a text file stays' > src/notes.txt
head -c 20000 /dev/urandom > src/image.bin
(cd src && zip -q -r ../infozip.zip .)
(cd src && zip -q -r -0 ../infozip-stored.zip .)
(cd src && cat layout.xml | zip -q ../infozip-streamed.zip -)
"$python" "$here/make_python_zips.py" .
(cd src && 7z a -tzip -bd ../7zip.zip . >/dev/null)

cat > doc.fodt <<'FODT'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Calibri" svg:font-family="Calibri"/>
 </office:font-face-decls>
 <office:automatic-styles>
  <style:style style:name="P1" style:family="paragraph">
   <style:text-properties style:font-name="Calibri" fo:font-size="11pt"/>
  </style:style>
 </office:automatic-styles>
 <office:body><office:text><text:p text:style-name="P1">Lab report 42</text:p></office:text></office:body>
</office:document>
FODT
export HOME="$work/home"
soffice --headless --norestore --convert-to docx doc.fodt >/dev/null 2>&1 || fail "LibreOffice could not write doc.docx"

# ---- Rewrite and check ----
for archive in infozip.zip infozip-stored.zip infozip-streamed.zip python.zip streamed.zip many.zip \
               7zip.zip doc.docx; do
  [ -f "$archive" ] || { fail "$archive was not produced"; continue; }
  out="patched-$archive"
  if ! handled=$("$tool" patch "$archive" "$out"); then
    fail "$archive: patch_tool failed"
    continue
  fi
  count=$("$tool" count "$archive")
  unzip -tq "$out" >/dev/null || fail "$archive: unzip -t"
  zipinfo "$out" >/dev/null || fail "$archive: zipinfo"
  7z t "$out" >/dev/null || fail "$archive: 7z t"
  "$python" "$here/check_zip.py" "$archive" "$out" "$handled" || fail "$archive: zipfile check"
  # A second rewrite changes nothing.
  again=$("$tool" patch "$out" "again-$archive") || fail "$archive: second rewrite"
  [ "$again" = "0" ] || fail "$archive: second rewrite handled $again"
  echo "ok   $archive: $count references, $handled handled"
done

# The rewritten document opens in LibreOffice and names Arial, not Calibri.
if [ -f patched-doc.docx ]; then
  mkdir -p reopened
  cp patched-doc.docx reopened/doc.docx
  soffice --headless --norestore --convert-to fodt --outdir reopened reopened/doc.docx >/dev/null 2>&1 \
    || fail "LibreOffice could not open the rewritten docx"
  if [ -f reopened/doc.fodt ]; then
    grep -q 'Lab report 42' reopened/doc.fodt || fail "rewritten docx lost its text"
    grep -q 'Arial' reopened/doc.fodt || fail "rewritten docx does not name Arial"
    if grep -q 'Calibri' reopened/doc.fodt; then fail "rewritten docx still names Calibri"; fi
    echo "ok   LibreOffice opened the rewritten docx"
  fi
fi

echo "interop: $failures failures"
[ "$failures" -eq 0 ]
