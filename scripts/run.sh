#!/bin/bash
# The main job: installs what is missing, builds everything, and shows the
# tool at work on a generated sample PC LIS folder: scan, Apply Fix, the
# backups, Restore, and a check that every template is byte for byte its
# original again. Needs no PC LIS and no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build-all.sh

fontmend=build/linux/cli/fontmend
sample=build/sample
rm -rf "$sample"
mkdir -p "$sample"
build/linux/sample/make_sample "$sample/PC LIS" --templates 12 --seed 7
cp -r "$sample/PC LIS" "$sample/original"

step() { printf '\n== %s\n' "$*"; }
step "fontmend scan"
"$fontmend" scan "$sample/PC LIS" --lang en
step "fontmend apply"
"$fontmend" apply "$sample/PC LIS" --lang en
step "fontmend scan (after Apply Fix)"
"$fontmend" scan "$sample/PC LIS" --lang en
step "fontmend backups"
"$fontmend" backups "$sample/PC LIS" --lang en
step "fontmend restore"
"$fontmend" restore "$sample/PC LIS" --lang en
step "templates compared with the originals"
diff -r "$sample/original/files/template" "$sample/PC LIS/files/template"
echo "Every template is byte for byte its original again."
echo
source cmake/wine-lib.sh
echo "Built: build/linux, build/$(wine_test_preset) and build/windows (i686),"
version=$(sed -n 's/^project(HalvoranLISFontmend VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
echo "with the release zip build/windows/release/HalvoranLISFontmend-$version-win32.zip."
