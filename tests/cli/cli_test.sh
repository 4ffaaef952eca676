#!/bin/bash
# The command line's behaviour: exit codes, usage hints, texts in each
# language, the JSON documents and the verdicts of backups, on a generated
# sample folder.
# Usage: cli_test.sh FONTMEND MAKE_SAMPLE FAKE_TASKLIST_DIR [RUNNER...]
# FAKE_TASKLIST_DIR holds the tests' stand-in for tasklist, put on the
# search path where PC LIS is to look running. RUNNER (for instance the Wine
# runner and its prefix) is put before each program.
set -uo pipefail
fontmend="$1" make_sample="$2" fake_tasklist_dir="$3"
shift 3
runner=("$@")
python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0 checks=0

run_env=()  # VAR=VALUE settings for the runs
run() {  # run ARGS...: sets $out, $err, $rc
  env "${run_env[@]}" "${runner[@]}" "$fontmend" "$@" >"$work/out" 2>"$work/err" </dev/null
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
# For the expressions of json: host(PATH) is a path as fontmend shows it
# (under Wine a Windows path) as a path of this machine; sha(PATH) the SHA-256
# of that file; hex64(TEXT) whether TEXT is a digest text.
json_helpers='
import hashlib, json, os, re, sys
def host(p):
    return re.sub(r"^[A-Za-z]:", "", p).replace(chr(92), "/")
def sha(p):
    with open(host(p), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()
def hex64(s):
    return isinstance(s, str) and re.fullmatch("[0-9a-f]{64}", s) is not None
'
json() {  # json EXPRESSION: evaluates a Python expression on the JSON in $out as d
  printf '%s' "$out" | "$python" -c "$json_helpers
d = json.load(sys.stdin)
sys.exit(0 if ($1) else 1)"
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

# make_sample prints its usage and takes no option for its folder.
mkdir "$work/cwd"
for args in "--help" "-h"; do
  (cd "$work/cwd" && "${runner[@]}" "$make_sample" $args >"$work/out" 2>"$work/err" </dev/null)
  rc=$? out=$(tr -d '\r' <"$work/out") err=$(tr -d '\r' <"$work/err")
  expect "make_sample $args: usage, 0" test "$rc" -eq 0
  expect "make_sample $args: usage text" contains "$out" "usage: make_sample FOLDER"
done
for args in "--bogus x" "x --bogus" "x --templates" "x --templates many" "x --kb 0" "x y" ""; do
  (cd "$work/cwd" && "${runner[@]}" "$make_sample" $args >"$work/out" 2>"$work/err" </dev/null)
  rc=$? out=$(tr -d '\r' <"$work/out") err=$(tr -d '\r' <"$work/err")
  expect "make_sample $args: wrong usage, 2" test "$rc" -eq 2
  expect "make_sample $args: usage text" contains "$err" "usage: make_sample FOLDER"
done
expect "make_sample: no folder made from --help or wrong usage" test -z "$(ls -A "$work/cwd")"

# ---- A sample installation ----
"${runner[@]}" "$make_sample" "$work/LIS" --templates 3 --kb 16 --seed 3 >/dev/null
cp -r "$work/LIS" "$work/original"

run scan "$work/LIS" --lang en
expect "scan: 0" test "$rc" -eq 0
expect "scan: would rewrite" contains "$out" "Apply Fix would rewrite the templates."
expect "scan: references left alone" contains "$out" "  (6 left alone)"
expect "scan: why they stay" contains "$out" "References in other letter cases (such as CALIBRI) stay as they are"
run scan "$work/LIS" --json
expect "scan --json: shape" json 'set(d) >= {"folder","lis_running","core_fingerprint","templates","total_references","total_left_alone","apply_would_change"} and len(d["templates"]) == 3 and d["apply_would_change"] and d["total_references"] == sum(t["references"] for t in d["templates"]) and d["total_left_alone"] == sum(t["left_alone"] for t in d["templates"]) > 0 and all(0 <= t["left_alone"] <= t["references"] for t in d["templates"]) and len(d["core_fingerprint"]) == 64'
scan_before="$out"

run apply "$work/LIS" --lang zh-TW
expect "apply: 0" test "$rc" -eq 0
expect "apply: zh-TW report" contains "$out" "修正完成。"
expect "apply: no progress line when stderr is no terminal" test -z "$err"
# What the rewrite left alone is exactly what a scan finds afterwards.
left_before=$(printf '%s' "$scan_before" | "$python" -c 'import json,sys; print([t["left_alone"] for t in json.load(sys.stdin)["templates"]])')
run scan "$work/LIS" --json
expect "scan after apply: the references left alone" json "[t['references'] for t in d['templates']] == $left_before and all(t['left_alone'] == t['references'] for t in d['templates'])"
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

# ---- apply --json and restore --json: one document, also on failure ----
# Each case runs on a folder of its own, made from one sample.
"${runner[@]}" "$make_sample" "$work/base" --templates 3 --kb 16 --seed 3 >/dev/null
sample() { cp -r "$work/base" "$1"; }
applied() { sample "$1" && "${runner[@]}" "$fontmend" apply "$1" >/dev/null 2>&1 </dev/null; }
only_report003() { sample "$1" && rm "$1/files/template/Report001.tpf" "$1/files/template/Report002.tpf"; }
no_lis_exe() { mkdir -p "$1"; }
no_template_folder() { mkdir -p "$1" && : >"$1/LIS.exe"; }
no_templates() { sample "$1" && rm "$1"/files/template/*.tpf; }
unreadable_template() { sample "$1" && printf 'not an archive' >"$1/files/template/Report002x.tpf"; }
# After Report001 and Report002, a template with an entry compressed with
# bzip2, which the rewrite cannot write.
unwritable_template() {
  sample "$1" && "$python" - "$1/files/template/Report002x.tpf" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("layout.xml", '<font name="Calibri"/>', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("data.bin", b"x" * 100, compress_type=zipfile.ZIP_BZIP2)
PY
}
backup_root_is_a_file() { sample "$1" && : >"$1/Halvoran_LIS_Tools"; }
# Report002.tpf's copy cannot be written: a folder stands where it goes
# first.
unwritable_copy() { applied "$1" && mkdir -p "$1/files/template/Report002.tpf.halvoran_tmp/x"; }
# PC LIS running, as the stand-in tasklist says: its folder first on the
# search path (under Wine through WINEPATH, on drive Z:).
running=("PATH=$fake_tasklist_dir:$PATH" "FAKE_TASKLIST_OUTPUT=LIS.exe   4242 Console  1  52,120 K")
if [ "${#runner[@]}" -gt 0 ]; then
  running[0]="WINEPATH=Z:${fake_tasklist_dir//\//\\}"
fi

# json_case NAME COMMAND SETUP EXIT OUTCOME MESSAGE_START CHECK [VAR=VALUE...]
# Runs fontmend COMMAND --json on a folder made by SETUP (with the variables
# given) and checks the exit status, that nothing but the document is
# written, that the document has every field and no other, its outcome, the
# start of its message, and CHECK: a Python expression on d, where $tpl is
# the folder's template folder and $base the untouched sample's.
json_case() {
  local name="$1" command="$2" setup="$3" want_rc="$4" outcome="$5" start="$6" check="$7"
  shift 7
  export D="$work/case$checks" O="$outcome" S="$start"
  "$setup" "$D"
  run_env=("$@")
  run "$command" "$D" --json --lang en
  run_env=()
  local fields="'folder', 'outcome', 'message', 'core_fingerprint', 'backup_folder', 'templates'"
  [ "$command" = apply ] && fields="$fields, 'total_handled'"
  expect "$name: exit status" test "$rc" -eq "$want_rc"
  expect "$name: nothing on standard error" test -z "$err"
  expect "$name: the document" json "set(d) == {$fields} and d['folder'] == os.environ['D'] and
    d['outcome'] == os.environ['O'] and d['message'].startswith(os.environ['S']) and
    isinstance(d['templates'], list) and (d['core_fingerprint'] is None or hex64(d['core_fingerprint'])) and
    (d['backup_folder'] is None or os.path.isdir(host(d['backup_folder']))) and ($check)"
}
export B="$work/base"
tpl='os.environ["D"] + "/files/template/"'
base='os.environ["B"] + "/files/template/"'
names='["Report001.tpf", "Report002.tpf", "Report003.tpf"]'
json_case "apply --json: fixed" apply sample 0 fixDone "Fix completed." \
  "[t['name'] for t in d['templates']] == $names and hex64(d['core_fingerprint']) and
   all(t['patched'] == sha($tpl + t['name']) and t['original'] == sha($base + t['name']) and
       t['original'] == sha(d['backup_folder'] + '/' + t['name']) for t in d['templates']) and
   d['total_handled'] == sum(t['handled'] for t in d['templates']) > 0 and d['templates'][2]['handled'] == 0 and
   ('only: %d\r\n' % d['total_handled']) in d['message'] and os.path.isfile(host(d['backup_folder']) + '/manifest.json')"
json_case "apply --json: nothing to fix" apply only_report003 0 noNeed "The report templates no longer contain" \
  "d['templates'] == [] and d['total_handled'] == 0 and d['backup_folder'] is None and hex64(d['core_fingerprint']) and
   not os.path.exists(os.environ['D'] + '/Halvoran_LIS_Tools')"
json_case "apply --json: no LIS.exe" apply no_lis_exe 1 badroot "LIS.exe was not found" \
  "d['core_fingerprint'] is None and d['backup_folder'] is None and d['templates'] == []"
json_case "apply --json: no template folder" apply no_template_folder 1 badtemplate 'files\template was not found' \
  "d['core_fingerprint'] is None and d['templates'] == []"
json_case "apply --json: no templates" apply no_templates 1 noTemplate "No .tpf report templates were found." \
  "hex64(d['core_fingerprint']) and d['backup_folder'] is None"
json_case "apply --json: a template that cannot be read" apply unreadable_template 1 readFail \
  "Failed to read template Report002x.tpf: zip: not a valid zip file" \
  "d['backup_folder'] is None and d['templates'] == []"
json_case "apply --json: a template that cannot be rewritten" apply unwritable_template 1 fixFail \
  "Failed to patch Report002x.tpf: zip: unsupported compression algorithm" \
  "[t['name'] for t in d['templates']] == ['Report001.tpf', 'Report002.tpf'] and d['backup_folder'] is not None and
   all(t['patched'] == sha($tpl + t['name']) for t in d['templates'])"
json_case "apply --json: PC LIS running" apply sample 1 runningFix "PC LIS is currently running." \
  "d['core_fingerprint'] is None and d['templates'] == []" "${running[@]}"
json_case "apply --json: an error of the file system" apply backup_root_is_a_file 1 error "mkdir " \
  "hex64(d['core_fingerprint']) and d['backup_folder'] is None and d['templates'] == []"
json_case "restore --json: restored" restore applied 0 restoreDone "Original report templates restored." \
  "d['templates'] == [{'name': n, 'restored': True} for n in $names] and
   all(sha($tpl + n) == sha($base + n) for n in $names) and hex64(d['core_fingerprint']) and
   ('Backup used: ' + d['backup_folder'] + '\r\n') in d['message']"
json_case "restore --json: no backup fits" restore sample 1 restoreMismatch "No backup matches" \
  "hex64(d['core_fingerprint']) and d['backup_folder'] is None and d['templates'] == []"
json_case "restore --json: no LIS.exe" restore no_lis_exe 1 badroot "LIS.exe was not found" \
  "d['core_fingerprint'] is None and d['backup_folder'] is None"
json_case "restore --json: no template folder" restore no_template_folder 1 badtemplate 'files\template was not found' \
  "d['core_fingerprint'] is None"
json_case "restore --json: PC LIS running" restore applied 1 runningRestore "PC LIS is currently running." \
  "d['core_fingerprint'] is None and d['backup_folder'] is None" "${running[@]}"
json_case "restore --json: a copy fails" restore unwritable_copy 1 error "" \
  "d['templates'] == [{'name': 'Report001.tpf', 'restored': True}, {'name': 'Report002.tpf', 'restored': False},
                      {'name': 'Report003.tpf', 'restored': False}] and d['backup_folder'] is not None and
   sha($tpl + 'Report001.tpf') == sha($base + 'Report001.tpf')"
run apply "$work/LIS" --json --lang zh-TW
expect "apply --json: the message in the language asked for" json 'd["message"].startswith("修正完成。")'
expect "--json: ASCII only, whatever the language" test -z "$(LC_ALL=C tr -d '\0-\177' <"$work/out")"

# ---- The progress line, on a terminal only (native run; script gives a pty) ----
if [ "${#runner[@]}" -eq 0 ] && command -v script >/dev/null; then
  "$make_sample" "$work/tty" --templates 3 --kb 16 --seed 5 >/dev/null
  script -qec "$fontmend apply '$work/tty' --lang en" /dev/null >"$work/tty.out" 2>&1 </dev/null
  out=$(tr -d '\r' <"$work/tty.out") err="" rc=0
  expect "progress line on a terminal" contains "$out" "[3/3] Report003.tpf"
  # With --json too, while standard output holds the document alone.
  script -qec "$fontmend restore '$work/tty' --json >'$work/tty.json'" /dev/null >"$work/tty.out" 2>&1 </dev/null
  out=$(tr -d '\r' <"$work/tty.out")
  expect "progress line on a terminal with --json" contains "$out" "[3/3] Report003.tpf"
  out=$(cat "$work/tty.json")
  expect "--json on a terminal: only the document on standard output" json 'd["outcome"] == "restoreDone"'
  # Another run holds the folder's lock (flock on the folder, as the Linux
  # build takes it) for a moment: the second says once that it waits, on a
  # terminal only, and then does its work.
  wait_text="Another run of this tool is working on this folder. Waiting until it has finished"
  flock "$work/tty" sleep 1 & holder=$!
  sleep 0.3
  script -qec "$fontmend apply '$work/tty' --lang en" /dev/null >"$work/tty.out" 2>&1 </dev/null
  wait "$holder"
  out=$(tr -d '\r' <"$work/tty.out")
  expect "lock held: the wait said once on a terminal" test "$(grep -o "$wait_text" <<<"$out" | wc -l)" -eq 1
  expect "lock held: then the fix" contains "$out" "Fix completed."
  flock "$work/tty" sleep 1 & holder=$!
  sleep 0.3
  run restore "$work/tty" --lang en
  wait "$holder"
  expect "lock held, not a terminal: restored" test "$rc" -eq 0
  expect "lock held, not a terminal: no wait text" test "$err" = ""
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

# ---- Copies in the VirtualStore (under Wine: planted in the prefix) ----
if [ "${#runner[@]}" -gt 1 ]; then
  "${runner[@]}" "$make_sample" "$work/virt" --templates 2 --kb 16 --seed 9 >/dev/null
  local_app=$(ls -d "${runner[1]}"/drive_c/users/*/AppData/Local 2>/dev/null | grep -v /Public/ | head -1)
  run scan "$work/virt" --json
  expect "scan --json: writes not redirected under Wine" json 'd["writes_redirected"] is False'
  expect "scan --json: no VirtualStore copies" json 'd["virtual_store_copies"] == []'
  store="$local_app/VirtualStore$work/virt/files/template"
  mkdir -p "$store"
  printf 'x' >"$store/Report001.tpf"
  printf 'x' >"$store/Report002.tpf"
  run scan "$work/virt" --json
  expect "scan --json: the VirtualStore copies" json 'sorted(d["virtual_store_copies"]) == ["Report001.tpf", "Report002.tpf"]'
  run scan "$work/virt" --lang en
  expect "scan: the VirtualStore copies named" contains "$out" "left (PC LIS does not see them): Report00"
  rm -rf "$local_app/VirtualStore$work"
fi

echo "cli: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
