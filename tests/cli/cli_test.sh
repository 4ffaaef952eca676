#!/bin/bash
# The command line's behaviour: exit codes, usage hints, texts in each
# language, the JSON documents and the verdicts of backups, on a generated
# sample folder.
# Usage: cli_test.sh FONTMEND MAKE_SAMPLE [RUNNER...]
# RUNNER (for instance the Wine runner and its prefix) is put before each
# program.
set -uo pipefail
fontmend="$1" make_sample="$2"
shift 2
runner=("$@")
python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0 checks=0

run() {  # run ARGS...: sets $out, $err, $rc
  "${runner[@]}" "$fontmend" "$@" >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}
expect() {  # expect DESCRIPTION CONDITION...
  local what="$1"
  shift
  checks=$((checks + 1))
  if ! "$@"; then
    echo "FAIL: $what (rc=$rc)"
    echo "  stdout: ${out:0:300}"
    echo "  stderr: ${err:0:300}"
    failures=$((failures + 1))
  fi
}
contains() { [[ "$1" == *"$2"* ]]; }
json() {  # json EXPRESSION: evaluates a Python expression on the JSON in $out as d
  printf '%s' "$out" | "$python" -c "import json,sys; d=json.load(sys.stdin); sys.exit(0 if ($1) else 1)"
}

# ---- Usage ----
run; expect "no arguments: 2" test "$rc" -eq 2
expect "no arguments: hint" contains "$err" "usage: fontmend"
run frobnicate x; expect "unknown command: 2" test "$rc" -eq 2
run scan; expect "missing folder: 2" test "$rc" -eq 2
expect "missing folder: one-line hint" contains "$err" "missing FOLDER"
run scan x --lang fr; expect "unknown language: 2" test "$rc" -eq 2
run --version; expect "--version" test "$rc" -eq 0 -a "$out" = "fontmend 1.2.0"
run --help; expect "--help" test "$rc" -eq 0
expect "--help lists the commands" contains "$out" "backups"

# ---- A sample installation ----
"${runner[@]}" "$make_sample" "$work/LIS" --templates 3 --kb 16 --seed 3 >/dev/null
cp -r "$work/LIS" "$work/original"

run scan "$work/LIS" --lang en
expect "scan: 0" test "$rc" -eq 0
expect "scan: would rewrite" contains "$out" "Apply Fix would rewrite the templates."
run scan "$work/LIS" --json
expect "scan --json: shape" json 'set(d) >= {"folder","lis_running","core_fingerprint","templates","total_references","apply_would_change"} and len(d["templates"]) == 3 and d["apply_would_change"] and d["total_references"] == sum(t["references"] for t in d["templates"]) and len(d["core_fingerprint"]) == 64'

run apply "$work/LIS" --lang zh-TW
expect "apply: 0" test "$rc" -eq 0
expect "apply: zh-TW report" contains "$out" "修正完成。"
expect "apply: no progress line when stderr is no terminal" test -z "$err"
run backups "$work/LIS" --json
expect "backups --json: one usable, used" json 'len(d["backups"]) == 1 and d["backups"][0]["verdict"] == "usable" and d["backups"][0]["restore_uses"]'

run restore "$work/LIS" --lang zh-CN
expect "restore: 0" test "$rc" -eq 0
expect "restore: zh-CN report" contains "$out" "已还原原始报表模板。"
diff -r "$work/original/files/template" "$work/LIS/files/template" >/dev/null
identical=$?
expect "restore: originals byte for byte" test "$identical" -eq 0

run restore "$work/LIS" --lang en
expect "restore again: 1" test "$rc" -eq 1
expect "restore again: mismatch on stderr" contains "$err" "No backup matches the current vendor core version"
run backups "$work/LIS" --json
expect "backups: template changed" json 'd["backups"][0]["verdict"] == "template-changed" and d["backups"][0]["detail"].startswith("Report") and not d["backups"][0]["restore_uses"]'

# References the chain leaves alone (CALIBRI in capitals) keep a further run
# going: it reports what it handled, 0 the second time.
run apply "$work/LIS" --lang en
expect "apply after restore: 0" test "$rc" -eq 0
run apply "$work/LIS" --lang en
expect "apply again: 0" test "$rc" -eq 0
expect "apply again: handled 0" contains "$out" "Calibri references handled in report templates only: 0"

# A sample without any Calibri: noNeed, and nothing written.
"${runner[@]}" "$make_sample" "$work/clean" --templates 0 --seed 1 >/dev/null
mkdir -p "$work/clean/files/template"
run apply "$work/clean" --lang en
expect "noNeed without templates: noTemplate, 1" test "$rc" -eq 1
expect "noTemplate text" contains "$err" "No .tpf report templates were found."

# ---- The verdicts of backups ----
backups_root="$work/LIS/Halvoran_LIS_Tools/backups/print"
newest=$(ls "$backups_root" | sort | tail -1)
prefix=${newest:0:17}
mkdir -p "$backups_root/${prefix}29991231_235959" "$backups_root/0000000000000000_29991231_235958"
mkdir -p "$backups_root/${prefix}29991231_235957"
printf '{"core_fingerprint": 1}' >"$backups_root/${prefix}29991231_235957/manifest.json"
mkdir -p "$backups_root/${prefix}29991231_235956"
run scan "$work/LIS" --json
fp=$(printf '%s' "$out" | "$python" -c 'import json,sys; print(json.load(sys.stdin)["core_fingerprint"])')
printf '{"core_fingerprint": "%s", "templates": {"..": {"patched": "x"}}}' "$fp" \
  >"$backups_root/${prefix}29991231_235956/manifest.json"
mkdir -p "$backups_root/${prefix}29991231_235955"
printf '{"core_fingerprint": "%s", "templates": {"Gone.tpf": {"patched": "x"}}}' "$fp" \
  >"$backups_root/${prefix}29991231_235955/manifest.json"
run backups "$work/LIS" --json
expect "backups: every verdict, in search order" json '[(b["path"][-6:], b["verdict"], b["detail"]) for b in d["backups"][:4]] == [("235959", "no-manifest", ""), ("235957", "unusable-manifest", ""), ("235956", "not-a-plain-file-name", ".."), ("235955", "template-missing", "Gone.tpf")] and (d["backups"][-1]["path"][-6:], d["backups"][-1]["verdict"]) == ("235958", "other-core-files")'
run backups "$work/LIS" --lang en
expect "backups: text listing" contains "$out" "template-missing: Gone.tpf"

# ---- The progress line, on a terminal only (native run; script gives a pty) ----
if [ "${#runner[@]}" -eq 0 ] && command -v script >/dev/null; then
  "$make_sample" "$work/tty" --templates 3 --kb 16 --seed 5 >/dev/null
  script -qec "$fontmend apply '$work/tty' --lang en" /dev/null >"$work/tty.out" 2>&1 </dev/null
  out=$(tr -d '\r' <"$work/tty.out") err="" rc=0
  expect "progress line on a terminal" contains "$out" "[3/3] Report003.tpf"
fi

# ---- A folder that is no PC LIS folder ----
mkdir -p "$work/empty"
run apply "$work/empty" --lang en
expect "badroot: 1" test "$rc" -eq 1
expect "badroot: text" contains "$err" "LIS.exe was not found in the selected folder."
run scan "$work/empty" --lang zh-TW --json
expect "badroot --json: error in zh-TW" json '"error" in d and d["error"].startswith("所選資料夾找不到 LIS.exe")'

# ---- Backup copies that Restore would put back ----
"${runner[@]}" "$make_sample" "$work/copies" --templates 2 --kb 16 --seed 7 >/dev/null
run apply "$work/copies" --lang en
copies_root="$work/copies/Halvoran_LIS_Tools/backups/print"
made=$(ls "$copies_root")
printf 'damaged' >"$copies_root/$made/Report002.tpf"
before=$(cd "$work/copies/files/template" && sha256sum ./*)
run backups "$work/copies" --json
expect "backups: copy damaged" json 'd["backups"][0]["verdict"] == "copy-damaged" and d["backups"][0]["detail"] == "Report002.tpf" and not d["backups"][0]["restore_uses"]'
run restore "$work/copies" --lang en
expect "restore with a damaged copy: 1" test "$rc" -eq 1
expect "restore with a damaged copy: mismatch" contains "$err" "No backup matches the current vendor core version"
expect "restore with a damaged copy: templates untouched" test "$before" = "$(cd "$work/copies/files/template" && sha256sum ./*)"
rm "$copies_root/$made/Report001.tpf"
run backups "$work/copies" --lang en
expect "backups: copy missing, text" contains "$out" "copy-missing: Report001.tpf"

echo "cli: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
