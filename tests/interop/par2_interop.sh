#!/bin/bash
# The backups' recovery data against Debian's par2 (par2cmdline) as an
# independent PAR 2.0 client: par2 verify finds every file of a fresh backup
# folder correct; par2 repair mends damage with our recovery files; recovery
# files that par2 create made for a backup folder are read by our mend
# (backups --mend) and by Restore. Exits 77 (skipped) only where par2 is not
# installed.
# Usage: par2_interop.sh FONTMEND MAKE_SAMPLE
set -euo pipefail
fontmend="$1"
make_sample="$2"
command -v par2 >/dev/null || { echo "par2 is not installed: skipped"; exit 77; }
python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() { local what="$1"; shift; if "$@"; then :; else fail "$what"; fi; }

# Flips one bit of FILE at the fraction AT of its length.
flip() { "$python" -c '
import sys
p, at = sys.argv[1], float(sys.argv[2])
b = bytearray(open(p, "rb").read()); i = int(at * (len(b) - 1)); b[i] ^= 0x08
open(p, "wb").write(b)' "$1" "$2"; }
sums() { (cd "$1" && sha256sum -- *.tpf manifest.json 2>/dev/null) || true; }

# A sample installation and its templates' digests, fixed once: its backup
# folder.
fixed() {
  rm -rf "$work/lis"
  "$make_sample" "$work/lis" --templates 4 --kb 40 --seed 3 >/dev/null
  originals="$(sums "$work/lis/files/template")"
  "$fontmend" apply "$work/lis" --lang en >/dev/null
  backup="$(ls -d "$work/lis/Halvoran_LIS_Tools/backups/print/"*)"
}

# ---- par2 verify: a fresh backup folder is correct ----
fixed
expect "a fresh backup has recovery files" test -f "$backup/backup.par2"
(cd "$backup" && par2 verify -q backup.par2 >"$work/verify.out" 2>&1) || fail "par2 verify of a fresh backup: $(cat "$work/verify.out")"
expect "par2 verify names every copy and manifest.json" test "$(cd "$backup" && par2 verify backup.par2 2>&1 | grep -c ' - found.')" -eq 5

# ---- par2 repair with our recovery files ----
kept="$(sums "$backup")"
flip "$backup/Report002.tpf" 0.5
head -c 4096 /dev/zero | dd of="$backup/Report003.tpf" bs=1 seek=8192 conv=notrunc 2>/dev/null
rm "$backup/manifest.json"
(cd "$backup" && par2 verify -q backup.par2 >/dev/null 2>&1) && fail "par2 verify finds the damage"
(cd "$backup" && par2 repair -q backup.par2 >"$work/repair.out" 2>&1) || fail "par2 repair: $(cat "$work/repair.out")"
expect "par2 repair gives back every file byte for byte" test "$(sums "$backup")" = "$kept"

# ---- Our mend after damage, checked by par2 verify ----
flip "$backup/Report001.tpf" 0.1
truncate -s 1000 "$backup/Report004.tpf"
json="$("$fontmend" backups "$work/lis" --mend --json)" || fail "backups --mend exit status"
expect "backups --mend says what it mended" "$python" -c '
import json, sys
d = json.loads(sys.argv[1]); b = d["backups"][0]
sys.exit(not (b["outcome"] == "mended" and b["mended"] == ["Report001.tpf", "Report004.tpf"] and not d["damaged_left"]))' "$json"
expect "backups --mend gives back every file byte for byte" test "$(sums "$backup")" = "$kept"
(cd "$backup" && par2 verify -q backup.par2 >/dev/null 2>&1) || fail "par2 verify after our mend"

# ---- Recovery files made by par2 create, read by our mend and Restore ----
fixed
kept="$(sums "$backup")"
rm "$backup"/*.par2
(cd "$backup" && par2 create -q -r15 -n2 byhand.par2 -- *.tpf manifest.json >/dev/null)
flip "$backup/Report003.tpf" 0.7
out="$("$fontmend" backups "$work/lis" --mend --lang en)" || fail "backups --mend with par2 create's files: $out"
expect "backups --mend with par2 create's files says so" grep -q "mended: Report003.tpf" <<<"$out"
expect "backups --mend with par2 create's files mends" test "$(sums "$backup")" = "$kept"
flip "$backup/Report001.tpf" 0.3
restored="$("$fontmend" restore "$work/lis" --json --lang en)" || fail "restore with par2 create's files: $restored"
expect "restore with par2 create's files mends first and restores" "$python" -c '
import json, sys
d = json.loads(sys.argv[1])
sys.exit(not (d["outcome"] == "restoreDone" and [m.split("/")[-1].split("\\")[-1] for m in d["mended"]] == ["Report001.tpf"]))' "$restored"
now="$(sums "$work/lis/files/template")"
[ "$now" = "$originals" ] || fail "restore with par2 create's files gives the originals back: $(diff <(echo "$originals") <(echo "$now"))"

if [ "$failures" -ne 0 ]; then
  echo "par2 interop: $failures failed"
  exit 1
fi
echo "par2 interop: all passed"
