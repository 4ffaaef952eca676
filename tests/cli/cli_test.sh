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
# The Windows programs run under Wine (the runner then is the Wine runner and
# its prefix); the native ones directly or under a 32-bit emulator.
under_wine=0
[[ "${runner[0]:-}" == *wine* ]] && under_wine=1
python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0 checks=0

run_env=()  # VAR=VALUE settings for the runs
# A tasklist that answers that PC LIS is not running: its folder first on the
# search path (under Wine through WINEPATH, on drive Z:).
not_running=("PATH=$fake_tasklist_dir:$PATH")
[[ "${runner[0]:-}" == *wine* ]] && not_running=("WINEPATH=Z:${fake_tasklist_dir//\//\\}")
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
# new_sample FOLDER ARGS...: makes a sample PC LIS folder for the cases
# below; a sample that could not be made is a failure of its own, named with
# what the maker said, not only the failures of the cases that use it.
new_sample() {
  "${runner[@]}" "$make_sample" "$@" >/dev/null 2>"$work/sample.err"
  rc=$?
  out="" err=$(tr -d '\r' <"$work/sample.err")
  expect "the sample $1 is made" test "$rc" -eq 0
  [[ "$1" != /* ]] || expect "the sample $1 has its LIS.exe" test -f "$1/LIS.exe"
}
contains() { [[ "$1" == *"$2"* ]]; }
tree_digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
not_contains() { [[ "$1" != *"$2"* ]]; }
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
# The version is the project's (CMakeLists.txt), handed over by the test's
# registration.
version="${FONTMEND_VERSION:?the project version, set by the test registration}"
run --version; expect "--version" test "$rc" -eq 0 -a "$out" = "fontmend $version"
run --help; expect "--help" test "$rc" -eq 0
expect "--help lists the commands" contains "$out" "backups"

# The habits of both worlds for the usage, and JSON for --help and
# --version; an empty folder is wrong usage; a folder that is not there is
# named in the command line's words; a quoted one, as Explorer's "Copy as
# path" pastes it, is the folder. Rows: ARGS|EXIT|CHECK (a bash test on
# $out and $err).
mkdir -p "$work/quoted folder"
usage_rows=(
  "/?|0|contains \"\$out\" 'usage: fontmend' && contains \"\$out\" 'Commands:'"
  "-?|0|contains \"\$out\" 'usage: fontmend' && contains \"\$out\" 'Commands:'"
  "-h|0|contains \"\$out\" 'usage: fontmend' && contains \"\$out\" 'Commands:'"
  "help|0|contains \"\$out\" 'usage: fontmend' && contains \"\$out\" 'Commands:'"
  "help --lang zh-TW|0|contains \"\$out\" '用法：fontmend'"
  "--version --json|0|json 'list(d) == [\"program\", \"version\"] and d[\"version\"] == \"1.2.0\"'"
  "--help --json|0|json 'd[\"usage\"].startswith(\"usage: fontmend\") and \"Commands:\" in d[\"help\"] and \"verify\" in d[\"commands\"]'"
  "-? --json --lang zh-CN|0|json 'd[\"usage\"].startswith(\"用法：fontmend\")'"
  "scan ''|2|contains \"\$err\" 'fontmend: the FOLDER is empty'"
  "scan '  \"\"  '|2|contains \"\$err\" 'fontmend: the FOLDER is empty'"
  "apply '' --json|2|json 'd[\"outcome\"] == \"usage\" and d[\"error\"].startswith(\"the FOLDER is empty\")'"
  "scan '$work/no such folder'|1|contains \"\$err\" 'There is no folder ' && contains \"\$err\" 'no such folder. Give the path of the PC LIS main folder (the folder that holds LIS.exe).' && not_contains \"\$err\" 'Please select'"
  "restore '$work/no such folder' --json --lang zh-TW|1|json 'd[\"outcome\"] == \"cli_noSuchFolder\" and d[\"error\"].startswith(\"沒有資料夾 \")'"
  "scan '\"$work/quoted folder\"'|1|contains \"\$err\" 'LIS.exe was not found in the selected folder.'"
  "scan ' \"$work/quoted folder\" ' --json|1|json 'd[\"outcome\"] == \"badroot\" and d[\"folder\"] == \"$work/quoted folder\"'"
)
for row in "${usage_rows[@]}"; do
  IFS='|' read -r args want check <<<"$row"
  eval "run $args"
  expect "usage habits, $args: exit $want" test "$rc" -eq "$want"
  expect "usage habits, $args: $check" eval "$check"
done

# Wrong usage with --json anywhere among the arguments: one document on
# standard output and nothing else, exit status 2.
for args in "--json" "apply --json" "--json frobnicate x" "scan x --lang fr --json" "scan x --lang --json" \
  "--json scan x --lang" "scan x --bogus --json" "scan x y --json"; do
  run $args
  expect "usage error, $args: 2" test "$rc" -eq 2
  expect "usage error, $args: nothing on standard error" test -z "$err"
  expect "usage error, $args: the document" json 'list(d) == ["outcome", "error_code", "error"] and d["outcome"] == d["error_code"] == "usage" and d["error"]'
done
# An option that needs a value, followed by another option or by nothing
# (or "=" and nothing): the error names the option that lacks it, never the
# next option as its value. Rows: OPTION:ARGUMENTS.
declare -A needs=([--lang]="--lang needs a language" [--threads]="--threads needs a number")
for row in "--lang:scan x --lang --json" "--lang:scan x --lang" "--lang:--lang --json scan x" \
  "--lang:scan x --lang= --json" "--threads:scan x --threads" "--threads:scan x --threads --json" \
  "--threads:scan x --threads= --json" "--threads:--threads -1 scan x"; do
  option=${row%%:*} args=${row#*:}
  run $args
  expect "missing value, $args: 2" test "$rc" -eq 2
  if contains "$args" "--json"; then
    expect "missing value, $args: names $option" json 'd["outcome"] == "usage" and d["error"].startswith("'"${needs[$option]}"'")'
  else
    expect "missing value, $args: names $option" contains "$err" "fontmend: ${needs[$option]}"
  fi
done
# --threads takes a whole number from 1 to 64, as "--threads N" or
# "--threads=N"; a wrong one is a usage error that names it.
for value in 0 65 100 abc 2x 1.5 +2 007; do
  run scan x --threads "$value" --json
  expect "--threads $value: 2" test "$rc" -eq 2
  expect "--threads $value: names the value" json "d['error'].startswith(\"not a number of threads: '$value'\")"
done
run scan x --lang --json --lang zh-TW
expect "missing value: a language further on still says the language" json 'd["error"].startswith("--lang 需要")'
run apply --json --lang zh-TW
expect "usage error --json: the error in the language asked for" json 'd["error"].startswith("缺少資料夾")'
run apply --lang zh-CN
expect "usage error: the hint in the language asked for" contains "$err" "fontmend: 缺少文件夹"
expect "usage error: the usage lines in the language asked for" contains "$err" "用法：fontmend"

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

# A report that cannot be written (a full disk behind the redirection) is a
# failure, told on standard error, even where the command did its work.
if [ "$under_wine" -eq 0 ]; then
  for args in "--version" "--help --lang zh-TW"; do
    env "${run_env[@]}" "${runner[@]}" "$fontmend" $args >/dev/full 2>"$work/err" </dev/null
    rc=$? out="" err=$(tr -d '\r' <"$work/err")
    expect "$args into a full disk: 1" test "$rc" -eq 1
    expect "$args into a full disk: said on stderr" contains "$err" "write stdout: "
  done
fi

# ---- A sample installation ----
new_sample "$work/LIS" --templates 3 --kb 16 --seed 3
cp -r "$work/LIS" "$work/original"

run scan "$work/LIS" --lang en
expect "scan: 0" test "$rc" -eq 0
expect "scan: would rewrite" contains "$out" "Apply Fix would rewrite the templates."
expect "scan: references left alone" contains "$out" "  (6 left alone)"
expect "scan: why they stay" contains "$out" "References in other letter cases (such as CALIBRI) stay as they are"
run scan "$work/LIS" --json
expect "scan --json: shape" json 'set(d) >= {"folder","lis_running","core_fingerprint","templates","total_references","total_left_alone","apply_would_change"} and len(d["templates"]) == 3 and d["apply_would_change"] and d["total_references"] == sum(t["references"] for t in d["templates"]) and d["total_left_alone"] == sum(t["left_alone"] for t in d["templates"]) > 0 and all(0 <= t["left_alone"] <= t["references"] for t in d["templates"]) and len(d["core_fingerprint"]) == 64'
scan_before="$out"

run_env=("${not_running[@]}")
run apply "$work/LIS" --lang zh-TW
run_env=()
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
expect "backups: restored" json 'd["backups"][0]["verdict"] == "restored" and not d["backups"][0]["restore_uses"]'

# References the chain leaves alone (CALIBRI in capitals) keep a further run
# going: it reports what it handled, 0 the second time.
run apply "$work/LIS" --lang en
expect "apply after restore: 0" test "$rc" -eq 0
run apply "$work/LIS" --lang en
expect "apply again: 0" test "$rc" -eq 0
expect "apply again: handled 0" contains "$out" "Calibri references handled in report templates only: 0"

# A sample without any Calibri: noNeed, and nothing written.
new_sample "$work/clean" --templates 0 --seed 1
mkdir -p "$work/clean/files/template"
run apply "$work/clean" --lang en
expect "noNeed without templates: noTemplate, 1" test "$rc" -eq 1
expect "noTemplate text" contains "$err" "No .tpf report templates were found."

# ---- Restore after several runs: the templates from before the first ----
# seq_case NAME SOURCE PASSED STEPS...: runs the steps on a sample with two
# templates that keep references the rewrite leaves alone and an archive
# without entries, then Restore. mark keeps the templates Restore is to give
# back, markedit the edited template's part of them (the chains of the
# others go on); apply and restore run the command; edit changes a template
# by hand;
# move puts the newest backup into the older store. SOURCE is the Apply run
# (from 0) whose backup copies come back, PASSED the Python list of the runs
# Restore goes through.
new_sample "$work/seqbase" --templates 2 --kb 8 --seed 5
"$python" -c 'import zipfile, sys; zipfile.ZipFile(sys.argv[1], "w").close()' "$work/seqbase/files/template/Empty.tpf"
seq_case() {
  local name="$1" source="$2" passed="$3"
  shift 3
  local d="$work/seq$checks"
  cp -r "$work/seqbase" "$d"
  : >"$d.runs"
  for step in "$@"; do
    case "$step" in
      mark) rm -rf "$d.expected" && cp -r "$d/files/template" "$d.expected" ;;
      markedit) cp "$d/files/template/Report001.tpf" "$d.expected/" ;;
      apply) run apply "$d" --json; printf '%s' "$out" | "$python" -c 'import json,sys; print(json.load(sys.stdin)["backup_folder"])' >>"$d.runs" ;;
      restore) run restore "$d" ;;
      edit) "$python" -c 'import zipfile, sys
with zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("layout.xml", "<font name=\"Calibri\"/> CALIBRI, edited")' \
              "$d/files/template/Report001.tpf" ;;
      move) local newest; newest=$(tail -1 "$d.runs" | sed -E 's/.*[\\/]//')
            mkdir -p "$d/Halvoran_Maintenance/backups/print"
            mv "$d/Halvoran_LIS_Tools/backups/print/$newest" "$d/Halvoran_Maintenance/backups/print/"
            sed -i '$ s/Halvoran_LIS_Tools/Halvoran_Maintenance/' "$d.runs" ;;
    esac
  done
  export RUNS="$d.runs"
  local runs='open(os.environ["RUNS"]).read().split("\n")'
  run backups "$d" --json
  expect "$name: backups names the folder Restore uses" json "[b['path'] for b in d['backups'] if b['restore_uses']] == [$runs[$source]] and
    [b['path'] for b in d['backups'] if b['restore_passes_through']] == [$runs[i] for i in $passed] and
    [b['verdict'] for b in d['backups'] if b['restore_uses'] or b['restore_passes_through']] ==
      ['usable'] + ['chained'] * len($passed)"
  run restore "$d" --json
  expect "$name: restored" json "d['outcome'] == 'restoreDone' and d['backup_folder'] == $runs[$source] and
    d['passed_through'] == [$runs[i] for i in $passed]"
  diff -r "$d.expected" "$d/files/template" >/dev/null
  identical=$?
  expect "$name: the templates byte for byte" test "$identical" -eq 0
  run backups "$d" --json
  expect "$name: nothing left to restore" json "not any(b['restore_uses'] or b['verdict'] == 'usable' for b in d['backups']) and
    any(b['verdict'] == 'restored' for b in d['backups'])"
  run record "$d" --json
  expect "$name: the record says no change is in force, naming the Restore's backup" json "d['change_in_force'] is False and
    d['backup_folder'] == $runs[$source] and not d['restore_usable'] and
    all(t['state'] == 'original' for t in d['templates'])"
  expect "$name: the record's exit status 0" test "$rc" -eq 0
  run restore "$d" --json
  expect "$name: a second Restore finds no backup" json "d['outcome'] == 'restoreMismatch'"
}
seq_case "one run" 0 "[]" mark apply
seq_case "two runs" 0 "[1]" mark apply apply
seq_case "three runs" 0 "[2, 1]" mark apply apply apply
seq_case "a Restore between two runs" 1 "[]" mark apply restore apply
seq_case "a template edited between two runs" 0 "[1]" mark apply edit markedit apply
seq_case "a chain across both stores" 0 "[1]" mark apply move apply

# ---- A run that was cut off ----
# cut_off: makes the finished run whose apply --json is in $out look cut off
# (no manifest nor recovery data, its journal back) and exports its folder as
# CUT_FOLDER.
cut_off() {
  export CUT_FOLDER=$(printf '%s' "$out" | "$python" -c "$json_helpers
print(host(json.load(sys.stdin)['backup_folder']))")
  "$python" - "$CUT_FOLDER" <<'PY'
import json, os, sys
folder = sys.argv[1]
manifest = json.load(open(os.path.join(folder, "manifest.json")))
os.remove(os.path.join(folder, "manifest.json"))
# A run cut off never wrote the recovery data of a finished one.
for name in os.listdir(folder):
    if name.endswith(".par2"):
        os.remove(os.path.join(folder, name))
with open(os.path.join(folder, "apply.journal"), "w") as journal:
    for name, digests in manifest["templates"].items():
        journal.write(f"{name}\t{digests['original']}\t{digests['patched']}\n")
PY
}

# A finished run made to look cut off after two of its three swaps: scan and
# backups say that it waits to be undone; Restore undoes it and names its
# folder; a second Restore finds nothing.
d="$work/cut"
new_sample "$d" --templates 3 --kb 8 --seed 7
cp -r "$d/files/template" "$d.originals"
run apply "$d" --json
cut_off
# Report003.tpf as if its swap never came, the next swap's file left.
cp "$CUT_FOLDER/Report003.tpf" "$d/files/template/Report003.tpf"
printf 'half of a rewrite' >"$d/files/template/Report003.tpf.halvoran_tmp"
run scan "$d" --json
expect "cut off: scan names the run" json "[(host(r['path']), r['still_rewritten']) for r in d['unfinished_runs']] ==
  [(os.environ['CUT_FOLDER'], 2)]"
run scan "$d" --lang en
expect "cut off: scan says so" contains "$out" "An Apply Fix that did not finish is waiting to be undone"
run backups "$d" --json
expect "cut off: backups shows it unfinished" json "[(b['verdict'], b['still_rewritten']) for b in d['backups']] ==
  [('unfinished', 2)] and host(d['backups'][0]['path']) == os.environ['CUT_FOLDER']"
run restore "$d" --json
expect "cut off: restore undoes it" json "d['outcome'] == 'restoreDone' and host(d['backup_folder']) ==
  os.environ['CUT_FOLDER'] and d['templates'] == [{'name': 'Report001.tpf', 'restored': True},
  {'name': 'Report002.tpf', 'restored': True}]"
diff -r "$d.originals" "$d/files/template" >/dev/null
identical=$?
expect "cut off: every template its original, nothing beside them" test "$identical" -eq 0
run restore "$d" --json
expect "cut off: a second Restore finds nothing" json "d['outcome'] == 'restoreMismatch'"

# A finished run, a second run cut off with every template rewritten, then a
# template edited by hand: Restore undoes the cut-off run, but the first
# run's rewrites stay in place behind a backup that no longer fits. It says
# so, names them and fails; nothing stops the runs after it.
d="$work/cutafter"
cp -r "$work/seqbase" "$d"
run apply "$d" --json
run apply "$d" --json
cut_off
"$python" -c 'import zipfile, sys
with zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("layout.xml", "<font name=\"Calibri\"/> CALIBRI, edited")' \
  "$d/files/template/Report001.tpf"
run restore "$d" --json --lang en
expect "cut off after a finished run, then an edit: restore says the originals are not back" json "d['outcome'] ==
  'restoreNotBack' and d['backup_folder'] is None and d['reason'] == 'rewrites_left_behind' and 'Report002.tpf still hold' in
  d['message'] and 'Report001.tpf changed' in d['message'] and 'Empty.tpf' not in d['message']"
expect "cut off after a finished run, then an edit: exit 1" test "$rc" -eq 1
run restore "$d" --json
expect "cut off after a finished run, then an edit: a second Restore finds nothing" json "d['outcome'] == 'restoreMismatch'"
run apply "$d" --json
expect "cut off after a finished run, then an edit: Apply Fix goes on" json "d['outcome'] == 'fixDone'"
run restore "$d" --json
expect "cut off after a finished run, then an edit: so does Restore" json "d['outcome'] == 'restoreDone'"

# A run cut off in a folder whose templates hold only references that the
# rewrite leaves alone: verify says that it waits to be undone, apply
# --if-needed undoes it and writes nothing else, and verify then says fixed.
d="$work/capitals"
new_sample "$d" --templates 2 --kb 8 --seed 9
for t in "$d"/files/template/*.tpf; do
  "$python" -c 'import zipfile, sys
with zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("layout.xml", "<font name=\"CALIBRI\"/>")' "$t"
done
cp -r "$d/files/template" "$d.originals"
run apply "$d" --json
cut_off
run verify "$d" --json
expect "capitals, cut off: verify says a run waits to be undone" json "not d['fixed'] and
  [r['code'] for r in d['reasons']] == ['unfinished_run']"
expect "capitals, cut off: verify exits 1" test "$rc" -eq 1
run apply "$d" --if-needed --json --lang en
expect "capitals, cut off: apply --if-needed undoes the run first" json "d['outcome'] == 'noNeed' and
  d['backup_folder'] is None and 'was undone first' in d['message'] and
  host(os.environ['CUT_FOLDER']) in host(d['message'])"
diff -r "$d.originals" "$d/files/template" >/dev/null
identical=$?
expect "capitals, cut off: every template its original again" test "$identical" -eq 0
run verify "$d" --json
expect "capitals, cut off: then verify says fixed" json "d['fixed'] and d['reasons'] == []"
expect "capitals, cut off: verify exits 0" test "$rc" -eq 0
before="$(tree_digest "$d")"
run apply "$d" --if-needed --lang en
expect "capitals: a further apply --if-needed writes nothing" test "$before" = "$(tree_digest "$d")"
expect "capitals: and says so" contains "$out" "Nothing was written"
# A backup folder renamed aside: not a backup folder name in every view,
# and Restore does not use it.
run apply "$d" --json
renamed_from=$(printf '%s' "$out" | "$python" -c "$json_helpers
print(host(json.load(sys.stdin)['backup_folder']))")
mv "$renamed_from" "$(dirname "$renamed_from")/old_$(basename "$renamed_from")"
run backups "$d" --json
expect "renamed aside: backups says what it is" json "[b['verdict'] for b in d['backups']
  if os.path.basename(host(b['path'])).startswith('old_')] == ['not-a-backup-folder-name'] and
  not any(b['restore_uses'] for b in d['backups'])"
run record "$d" --backup "old_$(basename "$renamed_from")" --json
expect "renamed aside: the record says the same" json "d['restore_verdict'] == 'not-a-backup-folder-name' and
  not d['restore_usable']"
run restore "$d" --json
expect "renamed aside: Restore does not use it" json "d['outcome'] == 'restoreMismatch' and d['reason'] == 'no_backup'"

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
expect "backups: text listing" contains "$out" "template missing: Gone.tpf"

# ---- The change record of an Apply Fix run ----
# A template whose layout holds markup and quotes right after a Calibri
# reference (so they show in a sample's context), under a name with & and '
# (allowed on Windows); natively also a name with < and ".
d="$work/record"
new_sample "$d" --templates 2 --kb 8 --seed 11
record_template() {
  "$python" - "$1" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("layout.xml", '<f n="Calibri"/><script>alert(1)</script>"x"<f n="calibri light"/>')
PY
}
record_template "$d/files/template/R&D's.tpf"
[ "$under_wine" -eq 1 ] || record_template "$d/files/template/a<b\"c.tpf"
run apply "$d" --json
applied_folder=$(printf '%s' "$out" | "$python" -c 'import json,sys; print(json.load(sys.stdin)["backup_folder"])')
export APPLIED="$applied_folder"
before=$(tree_digest "$d")
run record "$d" --json
expect "record --json: 0" test "$rc" -eq 0
expect "record --json: nothing on standard error" test -z "$err"
expect "record --json: the facts" json 'd["outcome"] == "recorded" and d["backup_folder"] == os.environ["APPLIED"] and d["finished"] and
  d["tool_version"] == "'"$version"'" and hex64(d["core_fingerprint"]) and d["core_matches"] and d["created"] and d["recorded_at"] and
  d["restore_usable"] and d["restore_verdict"] == "usable" and d["all_proven"] and len(d["templates"]) >= 3 and
  all(t["state"] == "rewritten" and t["proven"] is True and t["current"] == t["patched"] == sha(os.environ["APPLIED"] + "/../../../../files/template/" + t["name"]) and
      list(t["replaced"]) == ["Calibri Light", "Calibri", "calibri light", "calibri"] and t["first_difference"] is None for t in d["templates"]) and
  d["total_replaced"] == sum(sum(t["replaced"].values()) for t in d["templates"])'
expect "record --json: the counts and a sample of the template with markup" json '[(t["replaced"], t["samples"][0]["spelling"], t["samples"][0]["after"]) for t in d["templates"] if t["name"] == "R&D'"'"'s.tpf"] ==
  [({"Calibri Light": 0, "Calibri": 1, "calibri light": 1, "calibri": 0}, "Calibri", "\"/><script>alert(1)</script>\"x\"<")]'
# Where, by whom and of which folder: the PC's name, the account and the
# folder's real path, against the system's own answers (under Wine, Windows'
# host name and account are this machine's), also for the folder given with
# "." and "..", and natively through a link and as another user.
export RECORD_PC="$(uname -n)" RECORD_BY="$(id -un)" RECORD_REAL="$(readlink -f "$d")"
expect "record --json: the PC, the account, the folder's real path" json 'd["computer"] == os.environ["RECORD_PC"] and
  d["recorded_by"] == os.environ["RECORD_BY"] and host(d["real_folder"]) == os.environ["RECORD_REAL"]'
record_given=("$d/files/./template/../..")
if [ "$under_wine" -eq 0 ]; then
  ln -s "$d" "$work/record-link"
  record_given+=("$work/record-link" "$work/record-link/files/..")
fi
# One state, one id, however the folder is given.
run record "$d" --json
export RECORD_ID="$(printf '%s' "$out" | "$python" -c 'import json,sys; print(json.load(sys.stdin)["record_id"])')"
pushd "$(dirname "$d")" >/dev/null
for given in "$(basename "$d")" "./$(basename "$d")/" "$d/"; do
  run record "$given" --json
  expect "record --json of $given: the same record_id" json 'd["record_id"] == os.environ["RECORD_ID"]'
done
popd >/dev/null
for given in "${record_given[@]}"; do
  run record "$given" --json
  expect "record --json of $given: 0" test "$rc" -eq 0
  expect "record --json of $given: the same record_id" json 'd["record_id"] == os.environ["RECORD_ID"]' 
  export RECORD_GIVEN="$given"
  expect "record --json of $given: the folder as given, its real path" json 'host(d["folder"]) == os.environ["RECORD_GIVEN"] and
    host(d["real_folder"]) == os.environ["RECORD_REAL"] and
    os.path.realpath(host(d["backup_folder"])) == os.path.realpath(host(os.environ["APPLIED"]))'
done
if [ "$under_wine" -eq 0 ]; then
  chmod a+rx "$work"  # mktemp -d made it for its owner alone
  # nobody may not reach the build tree (a clone under /root, mode 700): the
  # program and the runner's scripts go to a folder it can read.
  mkdir -m 755 "$work/as-nobody"
  cp "$fontmend" "$work/as-nobody/"
  nobody_run=()
  for part in "${runner[@]}"; do
    if [ -f "$part" ]; then
      cp "$(dirname "$part")"/*.sh "$work/as-nobody/"
      part="$work/as-nobody/$(basename "$part")"
    fi
    nobody_run+=("$part")
  done
  chmod -R a+rX "$work/as-nobody"
  out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups "${nobody_run[@]}" "$work/as-nobody/$(basename "$fontmend")" record "$d" --json 2>"$work/err")
  rc=$? err=$(cat "$work/err")
  chmod 700 "$work"
  expect "record --json as nobody: 0" test "$rc" -eq 0
  expect "record --json as nobody: recorded by nobody, on this PC" json 'd["recorded_by"] == "nobody" and
    d["computer"] == os.environ["RECORD_PC"] and host(d["real_folder"]) == os.environ["RECORD_REAL"]'
fi
run record "$d" --lang en
expect "record: 0" test "$rc" -eq 0
expect "record: an HTML document in UTF-8" contains "$out" '<meta charset="utf-8">'
expect "record: for A4" contains "$out" "@page { size: A4;"
expect "record: no script" not_contains "$out" "<script"
no_match() { ! grep -Eq "$1" <<<"$2"; }
expect "record: no external resource" no_match '<link|src=|url\(|@import|https?:' "$out"
expect "record: the markup of the template escaped" contains "$out" "&lt;script&gt;alert(1)&lt;/script&gt;&quot;x&quot;"
expect "record: the name with & and ' escaped" contains "$out" "R&amp;D&#39;s.tpf"
if [ "$under_wine" -eq 0 ]; then
  expect "record: the name with < and \" escaped" contains "$out" "a&lt;b&quot;c.tpf"
  expect "record: the name with < and \" never raw" not_contains "$out" 'a<b"c'
fi
expect "record: the digests" contains "$out" "$(sha256sum "$d/files/template/Report001.tpf" | cut -c1-64)"
run record "$d" --lang zh-TW --out "$work/record.html"
expect "record --out: 0" test "$rc" -eq 0
expect "record --out: says where, zh-TW" contains "$out" "已寫入變更記錄："
expect "record --out: the file" grep -q "變更記錄：修正" "$work/record.html"
expect "record --out: no temporary file left" test -z "$(ls "$work" | grep halvoran_tmp)"
run record "$d" --json --out "$work/record.json"
expect "record --json --out: the same document in the file" test "$out" = "$(tr -d '\r' <"$work/record.json")"
expect "record: nothing in the folder changed" test "$before" = "$(tree_digest "$d")"
# record --out never lands on what the tool keeps (a template, a backup
# copy, a manifest, anything in the template folder or a backup store, also
# reached through a link) nor on what is not a file (a folder, a FIFO, a
# device): exit status 3, the reason in the user's language, nothing written.
kept="$d/Halvoran_LIS_Tools/backups/print/${applied_folder##*[\\/]}"
mkdir "$work/out-folder"
refused_outs=("kept:$d/files/template/Report001.tpf" "kept:$kept/Report001.tpf" "kept:$kept/manifest.json"
  "kept:$d/files/template/new.html" "kept:$d/Halvoran_LIS_Tools/backups/print/new.html"
  "kept:$d/Halvoran_Maintenance/backups/print/new.html" "file:$work/out-folder")
if [ "$under_wine" -eq 0 ]; then
  mkfifo "$work/out.fifo"
  ln -s "$d/files/template" "$work/template-link"
  refused_outs+=("file:$work/out.fifo" "file:/dev/null" "file:/dev/full" "kept:$work/template-link/Report001.tpf")
fi
for row in "${refused_outs[@]}"; do
  kind=${row%%:*} target=${row#*:}
  run record "$d" --lang en --out "$target"
  expect "record --out $target: refused, 3" test "$rc" -eq 3
  if [ "$kind" = kept ]; then
    expect "record --out $target: why" contains "$err" "The change record was not written: "
    expect "record --out $target: where it is kept" contains "$err" "where the report templates or their backups are kept"
  else
    expect "record --out $target: why" contains "$err" "is not a regular file"
  fi
  expect "record --out $target: nothing on standard output" test -z "$out"
  run record "$d" --json --lang zh-TW --out "$target"
  expect "record --json --out $target: the refusal" json "d['outcome'] == d['error_code'] == {'kept': 'recordOutKept', 'file': 'recordOutNotFile'}['$kind'] and d['error'].startswith('未寫入變更記錄')"
done
expect "record --out refused: nothing in the folder changed" test "$before" = "$(tree_digest "$d")"
expect "record --out refused: the folder is a folder still" test -d "$work/out-folder" -a -z "$(ls -A "$work/out-folder")"
if [ "$under_wine" -eq 0 ]; then
  expect "record --out refused: the FIFO and the devices stay" test -p "$work/out.fifo" -a -c /dev/null -a -c /dev/full
fi
expect "record --out refused: no temporary file" test -z "$(find "$d" "$work" -maxdepth 1 -name '*halvoran_tmp')"

# The run by its name; names that are no plain name or name no folder.
run record "$d" --backup "${applied_folder##*[\\/]}" --json
expect "record --backup NAME: that run" json 'd["backup_folder"] == os.environ["APPLIED"]'
for row in "..:recordBadName:Not the name of a backup folder" "a/b:recordBadName:Not the name of a backup folder" \
  "nothing_here:recordNotFound:No backup folder named nothing_here"; do
  IFS=: read -r name key message <<<"$row"
  run record "$d" --backup "$name" --lang en
  expect "record --backup $name: 1" test "$rc" -eq 1
  expect "record --backup $name: the message" contains "$err" "$message"
  run record "$d" --backup "$name" --json
  expect "record --backup $name --json: $key" json "d['outcome'] == '$key' and d['error'] and list(d) == ['folder', 'outcome', 'error_code', 'error'] and d['error_code'] == '$key'"
done
# Wrong usage: an option without its value, an option of record elsewhere.
for row in "record x --backup:--backup needs the name" "record x --out --json:--out needs a file name" \
  "scan x --out y:--out is only for the command record" "backups x --backup y --json:--backup is only for the command record"; do
  args=${row%%:*} message=${row#*:}
  run $args
  expect "record usage, $args: 2" test "$rc" -eq 2
  if contains "$args" "--json"; then
    expect "record usage, $args: the document" json "d['outcome'] == 'usage' and d['error'].startswith('$message')"
  else
    expect "record usage, $args: the message" contains "$err" "fontmend: $message"
  fi
done
# A backup copy damaged since: the rewritten template is no longer the
# rewrite of its copy, which the record says, with exit status 1. Its
# recovery data can mend it, so Restore can still use the backup.
"$python" - "$(printf '%s' "$applied_folder" | sed -E 's#^[A-Za-z]:##; s#\\#/#g')/Report001.tpf" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
data[len(data) // 2] ^= 0xFF
open(path, "wb").write(data)
PY
run record "$d" --json
expect "record, damaged copy: 1" test "$rc" -eq 1
expect "record, damaged copy: not proven" json '[(t["name"], t["proven"], bool(t["first_difference"])) for t in d["templates"] if not t["proven"]] ==
  [("Report001.tpf", False, True)] and d["outcome"] == "recorded" and not d["all_proven"] and d["restore_usable"]'
run record "$d" --lang en --out "$work/damaged.html"
expect "record, damaged copy: 1 also with the page" test "$rc" -eq 1
expect "record, damaged copy: says so" contains "$err" "Not proven: Report001.tpf"
expect "record, damaged copy: the page is written" grep -q "NOT proven" "$work/damaged.html"
# A run that was cut off: recorded as such, by its name; without a name
# there is no finished run to record.
d="$work/record_cut"
new_sample "$d" --templates 2 --kb 8 --seed 12
run apply "$d" --json
cut_off
cp "$CUT_FOLDER/Report002.tpf" "$d/files/template/Report002.tpf"
run record "$d" --backup "$(basename "$CUT_FOLDER")" --json
expect "record, cut off: 0" test "$rc" -eq 0
expect "record, cut off: what it swapped and what is back" json 'not d["finished"] and d["created"] is None and
  [(t["name"], t["state"]) for t in d["templates"]] == [("Report001.tpf", "rewritten"), ("Report002.tpf", "original")] and
  d["restore_verdict"] == "unfinished" and d["restore_usable"]'
run record "$d" --lang en
expect "record, cut off, no name: 1" test "$rc" -eq 1
expect "record, cut off, no name: no finished run" contains "$err" "No finished Apply Fix run was found"

# ---- apply --json and restore --json: one document, also on failure ----
# Each case runs on a folder of its own, made from one sample.
new_sample "$work/base" --templates 3 --kb 16 --seed 3
sample() { cp -r "$work/base" "$1"; }
applied() { sample "$1" && "${runner[@]}" "$fontmend" apply "$1" >/dev/null 2>&1 </dev/null; }
only_report003() { sample "$1" && rm "$1/files/template/Report001.tpf" "$1/files/template/Report002.tpf"; }
no_lis_exe() { mkdir -p "$1"; }
no_template_folder() { mkdir -p "$1" && : >"$1/LIS.exe"; }
no_templates() { sample "$1" && rm "$1"/files/template/*.tpf; }
unreadable_template() { sample "$1" && printf 'not an archive' >"$1/files/template/Report002x.tpf"; }
# After Report001 and Report002, a template that reads whole but that the
# rewrite cannot write: an entry's extra data leaves no room for the
# rewrite's own field within its 16-bit length.
unwritable_template() {
  sample "$1" && "$python" - "$1/files/template/Report002x.tpf" <<'PY'
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("layout.xml", '<font name="Calibri"/>', compress_type=zipfile.ZIP_DEFLATED)
    data = zipfile.ZipInfo("data.bin", (2024, 3, 21, 14, 25, 6))
    data.compress_type = zipfile.ZIP_DEFLATED
    data.extra = struct.pack("<HH", 0xCAFE, 65526) + b"e" * 65526
    z.writestr(data, b"x" * 100)
PY
}
backup_root_is_a_file() { sample "$1" && : >"$1/Halvoran_LIS_Tools"; }
# flip_stored TEMPLATE ENTRY: one bit flipped in the middle of a stored
# entry's data, its CRC-32 left as it was.
flip_stored() {
  "$python" - "$1" "$2" <<'PY'
import struct, sys, zipfile
path, name = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(path) as z:
    info = z.getinfo(name)
assert info.compress_type == zipfile.ZIP_STORED and info.file_size > 100
with open(path, "r+b") as f:
    f.seek(info.header_offset + 26)
    name_size, extra_size = struct.unpack("<HH", f.read(4))
    at = info.header_offset + 30 + name_size + extra_size + info.file_size // 2
    f.seek(at)
    byte = f.read(1)[0]
    f.seek(at)
    f.write(bytes([byte ^ 0x10]))
PY
}
# Report002.tpf with a bit flipped in its stored image (not an XML entry).
flipped_image() { sample "$1" && flip_stored "$1/files/template/Report002.tpf" images/logo.png; }
# to_utf16 TEMPLATE ENTRY: the XML entry rewritten in UTF-16 (little-endian,
# with a byte-order mark), naming Calibri twice more.
to_utf16() {
  "$python" - "$1" "$2" <<'PY'
import sys, zipfile
path, name = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(path) as z:
    items = [(i, z.read(i.filename)) for i in z.infolist()]
with zipfile.ZipFile(path, "w") as z:
    for info, data in items:
        if info.filename == name:
            data = (data.decode("utf-8") + '<font name="Calibri"/><font name="CALIBRI"/>').encode("utf-16")
        z.writestr(info, data)
PY
}
# Only Report003.tpf, which names Calibri only in its layout written in
# UTF-16.
utf16_only() { only_report003 "$1" && to_utf16 "$1/files/template/Report003.tpf" layout/Report.xml; }
# Report001 and Report002 with their extension in other letter cases.
upper_case() {
  sample "$1" && mv "$1/files/template/Report001.tpf" "$1/files/template/REPORT001.TPF" &&
    mv "$1/files/template/Report002.tpf" "$1/files/template/Report002.Tpf"
}
# Report002.tpf's copy cannot be written: a folder stands where it goes
# first.
unwritable_copy() { applied "$1" && mkdir -p "$1/files/template/Report002.tpf.halvoran_tmp/x"; }
# PC LIS running, as the stand-in tasklist says: its folder first on the
# search path (under Wine through WINEPATH, on drive Z:).
running=("PATH=$fake_tasklist_dir:$PATH" "FAKE_TASKLIST_OUTPUT=LIS.exe   4242 Console  1  52,120 K")
if [ "$under_wine" -eq 1 ]; then
  running[0]="WINEPATH=Z:${fake_tasklist_dir//\//\\}"
fi

# Whether PC LIS runs cannot be told: tasklist missing, refused or failing.
# scan and verify say so with the reason (JSON null); apply and restore go
# on, and say that they could not tell. Rows: NAME|WHY (the reason in
# English, after the tasklist's path where it names one)|VAR=VALUE...
unknown_rows=("refused|ended with exit status 1: ERROR: Access denied|${not_running[*]}|FAKE_TASKLIST_STATUS=1|FAKE_TASKLIST_ERROR=ERROR: Access denied"
  "failing|ended with exit status 3 and wrote nothing|${not_running[*]}|FAKE_TASKLIST_STATUS=3")
# Without any tasklist on the search path (Wine has one of its own).
[ "$under_wine" -eq 0 ] && unknown_rows+=("missing|tasklist was not found on the search path (PATH)|PATH=/nonexistent")
for row in "${unknown_rows[@]}"; do
  IFS='|' read -r name why vars <<<"$row"
  IFS='|' read -r -a run_env <<<"$vars"
  export W="$why"
  sample "$work/unknown-$name"
  run scan "$work/unknown-$name" --lang en
  expect "running unknown, $name: scan says so" contains "$out" "PC LIS running: cannot be told ("
  expect "running unknown, $name: scan gives the reason" contains "$out" "$why)"
  run scan "$work/unknown-$name" --lang zh-TW
  expect "running unknown, $name: scan in zh-TW" contains "$out" "PC LIS 正在執行：無法判斷（"
  run scan "$work/unknown-$name" --json
  expect "running unknown, $name: scan --json" json 'd["lis_running"] is None and d["lis_running_reason"].endswith(os.environ["W"]) and d["apply_would_refuse"] is None'
  run verify "$work/unknown-$name" --lang zh-CN
  expect "running unknown, $name: verify says so" contains "$out" "PC LIS 正在运行：无法判断（"
  run verify "$work/unknown-$name" --json
  expect "running unknown, $name: verify --json" json 'd["lis_running"] is None and d["lis_running_reason"].endswith(os.environ["W"])'
  for command in apply restore; do
    run "$command" "$work/unknown-$name" --lang en
    expect "running unknown, $name: $command goes on" test "$rc" -eq 0
    expect "running unknown, $name: $command says it could not tell" \
      test "$err" = "Whether PC LIS is running could not be told (${err#*could not be told (}"
    expect "running unknown, $name: $command gives the reason" contains "$err" "$why); the run went on as if it were not."
  done
  run apply "$work/unknown-$name" --json
  expect "running unknown, $name: apply --json" json 'd["lis_running"] is None and d["lis_running_reason"].endswith(os.environ["W"]) and d["outcome"] in ("fixDone", "noNeed")'
  run_env=()
done
# A tasklist that answers: no line about it.
run_env=("${not_running[@]}")
run scan "$work/unknown-refused" --json
expect "running told: scan --json" json 'd["lis_running"] is False and d["lis_running_reason"] is None'
run restore "$work/unknown-refused" --lang en
expect "running told: restore says nothing of it" not_contains "$err" "could not be told"
run_env=()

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
  fields="$fields, 'lis_running', 'lis_running_reason'"
  [ "$command" = apply ] && fields="$fields, 'total_handled'"
  [ "$command" = restore ] && fields="$fields, 'passed_through', 'mended'"
  # A failure's document also carries its stable code, and what became of
  # the folder (Apply Fix) or why Restore refused.
  if [ "$want_rc" -ne 0 ]; then
    fields="$fields, 'error_code'"
    [ "$command" = apply ] && fields="$fields, 'failed_at', 'rolled_back', 'not_back', 'what_became'"
    [ "$command" = restore ] && fields="$fields, 'reason', 'reason_text'"
  fi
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
  "Failed to patch Report002x.tpf: zip: FileHeader.Extra too long" \
  "[t['name'] for t in d['templates']] == ['Report001.tpf', 'Report002.tpf'] and d['backup_folder'] is not None and
   all(t['put_back'] and t['original'] == sha($tpl + t['name']) == sha($base + t['name']) for t in d['templates']) and
   not os.path.exists(host(d['backup_folder']) + '/apply.journal')"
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
# ---- What scan says Apply Fix would do, and what Apply Fix then does ----
# predict_case NAME SETUP REFUSAL WOULD_CHANGE LAST_LINE [VAR=VALUE...]
# scan's last text line, its apply_would_refuse (REFUSAL, or null when
# empty) and apply_would_change (yes or no), then apply on the same folder:
# it ends with REFUSAL, else fixDone or noNeed.
predict_case() {
  local name="$1" setup="$2" line="$5"
  export D="$work/predict$checks" R="$3" C="$4"
  shift 5
  "$setup" "$D"
  run_env=("$@")
  run scan "$D" --lang en
  expect "$name: scan's last line" test "$(printf '%s\n' "$out" | tail -1)" = "$line"
  run scan "$D" --json
  expect "$name: scan --json" json "d['apply_would_refuse'] == (os.environ['R'] or None) and
    d['apply_would_change'] == (os.environ['C'] == 'yes') and
    d['total_to_replace'] == d['total_references'] - d['total_left_alone'] ==
    sum(t['to_replace'] for t in d['templates'] if 'error' not in t)"
  run apply "$D" --json
  run_env=()
  expect "$name: what apply did" json "d['outcome'] == (os.environ['R'] or ('fixDone' if os.environ['C'] == 'yes' else 'noNeed'))"
}
predict_case "predict: templates to rewrite" sample "" yes "Apply Fix would rewrite the templates."
predict_case "predict: no Calibri" only_report003 "" no "Apply Fix would change nothing."
predict_case "predict: only spellings left alone" applied "" yes "Apply Fix would rewrite the templates."
predict_case "predict: no templates" no_templates noTemplate no \
  "Apply Fix would stop: No .tpf report templates were found."
predict_case "predict: a template that cannot be read" unreadable_template readFail no \
  "Apply Fix would stop at the template that cannot be read."
predict_case "predict: a flipped bit in a stored image" flipped_image readFail no \
  "Apply Fix would stop at the template that cannot be read."
predict_case "predict: references only in UTF-16" utf16_only "" no "Apply Fix would change nothing."
predict_case "predict: extensions in other letter cases" upper_case "" yes "Apply Fix would rewrite the templates."
predict_case "predict: PC LIS running" sample runningFix no \
  "Apply Fix would refuse: PC LIS is currently running. Close LIS.exe before applying the fix." "${running[@]}"
# After one run only spellings that the rewrite leaves alone remain: nothing
# to replace, which the fleet examples decide on.
applied "$work/fleet"
run scan "$work/fleet" --json
expect "after apply: nothing to replace" json 'd["total_to_replace"] == 0 < d["total_left_alone"] == d["total_references"] and all(t["to_replace"] == 0 for t in d["templates"])'
run scan "$work/fleet" --lang en
expect "after apply: the count to replace, text" contains "$out" "References the rewrite would replace: 0"

# ---- Whether this PC has Calibri and Arial ----
# fonts_case NAME CALIBRI ARIAL SUBSTITUTE TEXT: the JSON values (Python
# literals) and the text line of scan.
fonts_case() {
  run scan "$work/base" --json
  expect "fonts, $1: JSON" json "d['fonts'] == {'calibri': $2, 'arial': $3, 'calibri_substitute': $4}"
  run scan "$work/base" --lang en
  expect "fonts, $1: text" contains "$out" "$5"
}
if [ "$under_wine" -eq 1 ]; then
  # Wine's font replacements make a family visible to GDI when they name an
  # installed one; its prefix has neither Calibri nor Arial of its own.
  replacements='HKCU\Software\Wine\Fonts\Replacements'
  substitutes='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  reg() { "${runner[@]}" reg "$@" </dev/null >/dev/null 2>&1; }
  forget_fonts() {
    reg delete "$replacements" /v Calibri /f
    reg delete "$replacements" /v Arial /f
    reg delete "$substitutes" /v Calibri /f
  }
  trap 'forget_fonts; rm -rf "$work"' EXIT
  forget_fonts
  fonts_case "neither" False False None "Fonts: Calibri missing, Arial missing"
  reg add "$replacements" /v Calibri /t REG_SZ /d 'No Such Family' /f
  fonts_case "a replacement that names no installed family" False False None "Fonts: Calibri missing, Arial missing"
  reg add "$replacements" /v Calibri /t REG_SZ /d 'DejaVu Sans' /f
  fonts_case "Calibri only" True False None "Fonts: Calibri present, Arial missing"
  reg add "$replacements" /v Arial /t REG_SZ /d 'DejaVu Sans' /f
  fonts_case "both" True True None "Fonts: Calibri present, Arial present"
  reg add "$substitutes" /v Calibri /t REG_SZ /d 'Arial' /f
  fonts_case "a substitute" True True "'Arial'" "FontSubstitutes maps Calibri to Arial"
  run scan "$work/base" --lang zh-TW
  expect "fonts: zh-TW text" contains "$out" "字型：Calibri 已安裝，Arial 已安裝"
  forget_fonts
  fonts_case "all taken back" False False None "Fonts: Calibri missing, Arial missing"
else
  fonts_case "Linux cannot tell" None None None "Fonts: Calibri unknown, Arial unknown"
fi

# ---- The same bytes for any number of threads ----
# scan, apply and restore on copies of one installation with 1, 2 and 5
# threads: the same documents (the folder's own path and the backup's time
# set aside), templates, backup copies and manifests.
new_sample "$work/threads" --templates 11 --kb 48 --seed 9
# The document in $out with the folder and the backup's time replaced.
normalized() {
  printf '%s' "$out" | F="$1" "$python" -c '
import os, re, sys
f = os.environ["F"]
text = sys.stdin.read()
# As given, as Windows writes it, and that in a JSON string.
for form in (f, f.replace("/", chr(92)), f.replace("/", chr(92) * 2)):
    text = re.sub(r"(?:[A-Za-z]:)?" + re.escape(form), "FOLDER", text)
print(re.sub(r"_[0-9]{8}_[0-9]{6}", "_TIME", text))'
}
# Every file under a folder with its digest, the backup folders' times and
# the manifests' "created" set aside, and so the recovery data, which covers
# manifest.json (its sameness across thread counts is an engine test's).
tree_digests() {
  (cd "$1" && find . -type f | LC_ALL=C sort | while read -r f; do
    if [[ "$f" == *.par2 ]]; then
      printf 'recovery-data %s\n' "$f"
    elif [[ "$f" == */manifest.json ]]; then
      printf '%s %s\n' "$(grep -v '"created"' "$f" | sha256sum | cut -c1-64)" "$f"
    else
      printf '%s %s\n' "$(sha256sum <"$f" | cut -c1-64)" "$f"
    fi
  done) | sed -E 's/_[0-9]{8}_[0-9]{6}/_TIME/'
}
for n in 1 2 5; do
  cp -r "$work/threads" "$work/threads$n"
  for step in scan apply tree restore; do
    if [ "$step" = tree ]; then
      tree_digests "$work/threads$n" >"$work/threads$n.$step"
      continue
    fi
    run "$step" "$work/threads$n" --json --threads "$n"
    expect "--threads $n, $step: 0" test "$rc" -eq 0
    normalized "$work/threads$n" >"$work/threads$n.$step"
  done
done
for step in scan apply tree restore; do
  for n in 2 5; do
    expect "--threads $n, $step: the same as with one thread" cmp -s "$work/threads1.$step" "$work/threads$n.$step"
  done
done
expect "--threads: the templates are the originals again" diff -r "$work/threads/files" "$work/threads5/files"

# ---- A Chinese reader sees no English sentence ----
# english_words: the runs of Latin letters in $out and $err other than the
# names that stay as they are (program, commands, options, languages, files,
# fonts, verdicts) and the paths and digests of the run.
english_words() {
  printf '%s\n%s' "$out" "$err" | W="$work" "$python" -c '
import os, re, sys
work = os.environ["W"]
# The paths of the run, as this machine or (under Wine) Windows writes them.
paths = "|".join(re.escape(w) for w in (work, work.replace("/", chr(92))))
text = sys.stdin.read()
# A page: its text only, without the style sheet, the tags and entities.
# The samples of template text it quotes are template content.
text = re.sub(r"(?s)<style>.*?</style>|<div class=\"sample\">.*?</div>|<[^>]*>|&[a-z#0-9]+;", " ", text)
# The names of the PC and the account, and the path of this program.
import getpass, socket
for said in (socket.gethostname(), getpass.getuser()):
    text = re.sub(r"(?<![A-Za-z])" + re.escape(said) + r"(?![A-Za-z])", " ", text, flags=re.I)
for folder in filter(None, os.environ.get("F", "").split("|")):
    text = re.sub(r"(?:[A-Za-z]:)?(?:" + re.escape(folder) + "|" + re.escape(folder.replace("/", chr(92))) + r")\S*", " ", text)
# The system'"'"'s own messages that the case names (OS_TEXT, split by "|").
for said in filter(None, os.environ.get("OS_TEXT", "").split("|")):
    text = text.replace(said, " ")
text = re.sub(r"(?:[A-Za-z]:)?(?:" + paths + r")\S*", " ", text)
names = ["Halvoran LIS Fontmend", "Fontmend", "Windows Update", "DLL", "SHA-256", "fontmend", "tasklist", "ZIP", "Zip64", "CRC-32", "layout.xml", "data.bin", "PATH", "scan", "apply", "restore", "backups", "verify", "if-needed", "PC LIS", "LIS.exe", "FontSubstitutes",
         "Calibri Light", "calibri light", "LIS", "Calibri", "calibri", "CALIBRI", "Arial", "JSON",
         "zh-CN", "zh-TW", "en", "--lang", "--threads", "--json", "--help", "--version", "--bogus", "files\\template",
         "record", "--backup", "--out", "HTML",
         "Windows", "VirtualStore", "UAC", ".NET", "CLI", "CPU", "x86", "x64", "arm64", "EnableLUA",
         "EnableVirtualization", "PreferExternalManifest", "RUNASADMIN", "requestedExecutionLevel", "level",
         "asInvoker", "highestAvailable", "requireAdministrator", "LIS.exe.manifest", "Program Files (x86)",
         "Program Files", "ProgramData"]
text = re.sub(r"[0-9a-f]{64}|[0-9a-f]{16}_[0-9_]+|(?<![0-9A-Za-z])[0-9a-f]{16}(?![0-9A-Za-z])|Report[0-9]+x?\.tpf|\.tpf|(?<![A-Za-z])[A-Za-z]:(?=[\\/])", " ", text)
for name in sorted(names, key=len, reverse=True):
    text = text.replace(name, " ")
print(" ".join(re.findall(r"[A-Za-z]{2,}", text)))'
}
sample "$work/zh"
for args in "--help" "scan $work/zh" "scan $work/zh/files" "backups $work/zh" "scan" "apply $work/zh --bogus"; do
  run $args --lang zh-TW
  expect "zh-TW, $args: no English words (found: $(english_words))" test -z "$(english_words)"
done
run apply "$work/zh" --lang zh-TW
run backups "$work/zh" --lang zh-TW
expect "zh-TW, backups after apply: no English words (found: $(english_words))" test -z "$(english_words)"
no_templates "$work/zh-none"
run scan "$work/zh-none" --lang zh-TW
expect "zh-TW, scan without templates: no English words (found: $(english_words))" test -z "$(english_words)"
run_env=("${running[@]}")
run scan "$work/zh" --lang zh-TW
run_env=()
expect "zh-TW, scan with PC LIS running: no English words (found: $(english_words))" test -z "$(english_words)"
expect "zh-TW, scan with PC LIS running: would refuse" contains "$out" "修正會被拒絕：PC LIS 目前正在執行。"

# Every refusal and failure in both Chinese languages: no English word of
# the program's own, outside codes, paths and the system's own message.
# Rows: COMMAND|SETUP|OS_TEXT|VAR=VALUE...
refused_tasklist=("${not_running[@]}" "FAKE_TASKLIST_STATUS=1" "FAKE_TASKLIST_ERROR=ERROR: Access denied")
words_rows=("apply|no_lis_exe|" "apply|no_template_folder|" "apply|no_templates|" "apply|unreadable_template|"
  "apply|unwritable_template|" "apply|sample||$(IFS='|'; echo "${running[*]}")" "restore|sample|" "restore|refuse_twice|"
  "restore|sample||$(IFS='|'; echo "${running[*]}")" "scan|unreadable_template|" "verify|unreadable_template|"
  "backups|refuse_twice|" "record|refuse_twice|" "record|applied|" "scan|sample|ERROR: Access denied|$(IFS='|'; echo "${refused_tasklist[*]}")"
  "apply|sample|ERROR: Access denied|$(IFS='|'; echo "${refused_tasklist[*]}")" "verify|sample|ERROR: Access denied|$(IFS='|'; echo "${refused_tasklist[*]}")")
refuse_twice() { applied "$1" && "${runner[@]}" "$fontmend" restore "$1" >/dev/null 2>&1 </dev/null; }
for lang in zh-CN zh-TW; do
  for row in "${words_rows[@]}"; do
    IFS='|' read -r command setup os_text vars <<<"$row"
    d="$work/words-$lang-$command-$setup-$checks"
    "$setup" "$d"
    IFS='|' read -r -a run_env <<<"$vars"
    run "$command" "$d" --lang "$lang"
    run_env=()
    found=$(OS_TEXT="$os_text" F="$(dirname "$fontmend")|$fake_tasklist_dir" english_words)
    expect "$lang, $command on $setup: no English words (found: $found)" test -z "$found"
  done
done

run apply "$work/LIS" --json --lang zh-TW
expect "apply --json: the message in the language asked for" json 'd["message"].startswith("修正完成。")'
expect "--json: ASCII only, whatever the language" test -z "$(LC_ALL=C tr -d '\0-\177' <"$work/out")"

# ---- The progress line, on a terminal only (native run; script gives a pty) ----
# The native run needs script and flock (util-linux, which the test command
# installs): without them it fails, never leaves these parts out as passed.
if [ "${#runner[@]}" -eq 0 ]; then
  for tool in script flock; do
    expect "the native run's tool $tool is there" hash "$tool"
  done
fi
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
  run_env=("${not_running[@]}")
  run restore "$work/tty" --lang en
  run_env=()
  wait "$holder"
  expect "lock held, not a terminal: restored" test "$rc" -eq 0
  expect "lock held, not a terminal: no wait text" test "$err" = ""
fi

# ---- scan and backups while a run holds the folder (native: the Linux lock
# is flock on the folder) ----
if [ "${#runner[@]}" -eq 0 ] && command -v flock >/dev/null; then
  sample "$work/busy"
  run apply "$work/busy" --lang en
  busy_store="$work/busy/Halvoran_LIS_Tools/backups/print"
  filling="$(ls "$busy_store" | head -1)"
  filling="${filling%_*}_29991231_235959"
  mkdir -p "$busy_store/$filling"
  : >"$busy_store/$filling/apply.journal"
  # flock -o: flock itself holds the lock until it is ended; its sleep does not.
  flock -o "$work/busy" sleep 20 >/dev/null 2>&1 </dev/null & holder=$!
  sleep 0.3
  run backups "$work/busy" --json
  expect "backups during a run: says so" json 'd["operation_running"] is True'
  expect "backups during a run: the folder being filled is running" \
    json '[b["verdict"] for b in d["backups"]] == ["running", "usable"] and d["backups"][1]["restore_uses"]'
  run backups "$work/busy" --lang en
  expect "backups during a run, text: says so" contains "$out" "An Apply Fix or Restore is running on this folder now"
  expect "backups during a run, text: running" contains "$out" "${filling}  being written now"
  run scan "$work/busy" --json
  expect "scan during a run: says so" json 'd["operation_running"] is True'
  run verify "$work/busy" --json
  expect "verify during a run: running, no run waiting to be undone" json '[r["code"] for r in d["reasons"]] == ["operation_running"]'
  expect "verify during a run: exit 1" test "$rc" -eq 1
  run record "$work/busy" --backup "$filling" --json
  expect "record during a run: running" json 'd["operation_running"] and d["restore_verdict"] == "running"'
  run scan "$work/busy" --lang zh-CN
  expect "scan during a run, zh-CN: says so" contains "$out" "此文件夹当前正在运行修复或还原"
  kill "$holder"
  wait "$holder"
  run backups "$work/busy" --json
  expect "backups after the run: no run" json 'd["operation_running"] is False'
  expect "backups after the run: a run that did not finish" json 'd["backups"][0]["verdict"] == "unfinished"'
  run verify "$work/busy" --json
  expect "verify after the run: a run waits to be undone" json '[r["code"] for r in d["reasons"]] == ["unfinished_run"]'
  run scan "$work/busy" --lang en
  expect "scan after the run: no run line" not_contains "$out" "is running on this folder"
fi

# ---- A folder that is no PC LIS folder ----
mkdir -p "$work/empty"
run apply "$work/empty" --lang en
expect "badroot: 1" test "$rc" -eq 1
expect "badroot: text" contains "$err" "LIS.exe was not found in the selected folder."
run scan "$work/empty" --lang zh-TW --json
expect "badroot --json: error in zh-TW" json '"error" in d and d["error"].startswith("所選資料夾找不到 LIS.exe")'
# Every command's JSON error carries its outcome, as apply and restore do.
mkdir -p "$work/notemplates" "$work/unreadablecore/files/template"
: >"$work/notemplates/LIS.exe"
: >"$work/unreadablecore/LIS.exe"
mkdir "$work/unreadablecore/Ng.Data.dll"
for command in scan backups apply restore; do
  run $command "$work/empty" --json
  expect "$command --json, no LIS.exe: outcome badroot" json 'd["outcome"] == "badroot" and (d.get("error") or d.get("message"))'
  run $command "$work/notemplates" --json
  expect "$command --json, no files\\template: outcome badtemplate" json 'd["outcome"] == "badtemplate"'
done
for command in scan backups; do
  run $command "$work/unreadablecore" --json
  expect "$command --json, a core file that cannot be read: 1" test "$rc" -eq 1
  expect "$command --json, a core file that cannot be read: outcome error" \
    json 'list(d) == ["folder", "outcome", "error_code", "error"] and d["outcome"] == "error" and d["error_code"].startswith("file_") and "Ng.Data.dll" in d["error"]'
done

# ---- Backup copies that Restore would put back ----
new_sample "$work/copies" --templates 2 --kb 16 --seed 7
run apply "$work/copies" --lang en
copies_root="$work/copies/Halvoran_LIS_Tools/backups/print"
made=$(ls "$copies_root")
# Without recovery data, as an earlier version made backups (the mend has
# tests of its own, tests/interop/par2_interop.sh).
rm "$copies_root/$made"/*.par2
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
expect "backups: copy missing, text" contains "$out" "copy missing: Report001.tpf"

# A backup of an earlier version in the older store, whose manifest records
# no original digests: its copies are checked only for being there, and
# backups says so.
new_sample "$work/unverified" --templates 2 --kb 8 --seed 9
run apply "$work/unverified" --json
older_root="$work/unverified/Halvoran_Maintenance/backups/print"
mkdir -p "$older_root"
mv "$work/unverified/Halvoran_LIS_Tools/backups/print/"* "$older_root/"
"$python" - "$older_root"/*/manifest.json <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
for t in m["templates"].values():
    del t["original"]
json.dump(m, open(sys.argv[1], "w"))
PY
run backups "$work/unverified" --json
expect "backups: copies not verified" json 'd["backups"][0]["verdict"] == "usable" and d["backups"][0]["restore_uses"] and not d["backups"][0]["copies_verified"] and d["backups"][0]["detail"] == "copies not verified: Report001.tpf, Report002.tpf"'
run backups "$work/unverified" --lang en
expect "backups: copies not verified, text" contains "$out" "usable: copies not verified: Report001.tpf, Report002.tpf  (Restore uses this one)"
run restore "$work/unverified" --lang en
expect "restore without original digests: 0" test "$rc" -eq 0
new_sample "$work/unverified.original" --templates 2 --kb 8 --seed 9
diff -r "$work/unverified.original/files/template" "$work/unverified/files/template" >/dev/null
identical=$?
expect "restore without original digests: the originals" test "$identical" -eq 0

# ---- A template with an entry over the reader's size cap ----
# 1 GiB and one byte of zeros, over the cap of 32-bit and 64-bit builds
# alike: a Deflate stream of about a megabyte, one flushed chunk repeated.
new_sample "$work/big" --templates 2 --kb 16 --seed 9
"$python" - "$work/big/files/template/Report003.tpf" <<'PY'
import struct, sys, zlib
mib = 1 << 20
chunk = zlib.compressobj(9, zlib.DEFLATED, -15)
chunk = chunk.compress(bytes(mib)) + chunk.flush(zlib.Z_FULL_FLUSH)
tail = zlib.compressobj(9, zlib.DEFLATED, -15)
data = chunk * 1024 + tail.compress(bytes(1)) + tail.flush()
crc = 0
for _ in range(1024):
    crc = zlib.crc32(bytes(mib), crc)
crc = zlib.crc32(bytes(1), crc)
name, size = b"photo.bin", 1024 * mib + 1
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x5875, crc, len(data), size, len(name), 0) + name
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x5875, crc, len(data), size,
                      len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
with open(sys.argv[1], "wb") as f:
    f.write(local + data + central + end)
PY
big_before=$(cd "$work/big/files/template" && sha256sum ./*)
run scan "$work/big" --lang en
expect "entry too large: scan 1" test "$rc" -eq 1
expect "entry too large: scan names the entry and its size" contains "$out" "Report003.tpf  Failed to read template Report003.tpf: zip: entry too large: photo.bin (1073741825 bytes)"
expect "entry too large: scan says Apply Fix would stop" contains "$out" "Apply Fix would stop at the template that cannot be read."
run apply "$work/big" --lang zh-TW
expect "entry too large: apply 1" test "$rc" -eq 1
expect "entry too large: the reader's text in the language asked for" contains "$err" "項目過大：photo.bin（1073741825 位元組）"
expect "entry too large: no template rewritten" test "$big_before" = "$(cd "$work/big/files/template" && sha256sum ./*)"
expect "entry too large: no backup made" test ! -e "$work/big/Halvoran_LIS_Tools"

# ---- Copies in the VirtualStore and whether Windows sends PC LIS to them
# (under Wine: the folders and profiles planted in the prefix, the policy
# values and compatibility layers set with reg). They are those of 64-bit
# Windows, PC LIS under Program Files (x86): a 32-bit prefix (the one under
# QEMU) is 32-bit Windows, and they run in the 64-bit prefix instead ----
# The runner's prefix, or the one the runner is told to use instead (the
# 32-bit prefix under QEMU).
prefix="${FONTMEND_WINE_PREFIX:-${runner[1]:-}}"
prefix_win32=0
grep -qs '^#arch=win32' "$prefix/system.reg" && prefix_win32=1
if [ "$under_wine" -eq 1 ] && [ "$prefix_win32" -eq 1 ]; then
  echo "cli: NOTE: a 32-bit Wine prefix: the VirtualStore checks of 64-bit Windows are left out here"
fi
if [ "$under_wine" -eq 1 ] && [ "$prefix_win32" -eq 0 ]; then
  reg_() { "${runner[@]}" reg "$@" >/dev/null 2>&1; }
  policies='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System'
  layers='Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers'
  profiles='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList'
  # The registry's settings of a run, from lines of a .reg file (one Wine
  # start for all of them).
  reg_import() {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n' >"$work/settings.reg"
    printf '%s\r\n' "$@" >>"$work/settings.reg"
    reg_ import "Z:${work//\//\\}\\settings.reg" /reg:64
  }
  # PC LIS under Program Files (x86), and a second folder outside the
  # protected ones; both with a 32-bit LIS.exe asking for no level.
  lis_win='C:\Program Files (x86)\PC LIS'
  lis_host="$prefix/drive_c/Program Files (x86)/PC LIS"
  new_sample "$lis_win" --templates 2 --kb 16 --seed 9
  "${runner[@]}" "$FONTMEND_MAKE_EXE" "$lis_win\\LIS.exe" x86
  new_sample "$work/virt" --templates 2 --kb 16 --seed 9
  "${runner[@]}" "$FONTMEND_MAKE_EXE" "$work/virt/LIS.exe" x86
  local_app=$(ls -d "$prefix"/drive_c/users/*/AppData/Local 2>/dev/null | grep -v /Public/ | head -1)
  own_user=$(basename "$(dirname "$(dirname "$local_app")")")
  # This account's copies of both folders: one as the folder's, one the
  # lab's own edit that still names Calibri.
  for store in "$local_app/VirtualStore/Program Files (x86)/PC LIS/files/template" \
               "$local_app/VirtualStore$work/virt/files/template"; do
    mkdir -p "$store"
    cp "$lis_host/files/template/Report001.tpf" "$store/"
    cp "$lis_host/files/template/Report001.tpf" "$store/Report002.tpf"
  done
  store="$local_app/VirtualStore/Program Files (x86)/PC LIS/files/template"
  # Other users: lab2 whose store cannot be read (a file where its folder
  # should be); lab3, signed in (its hive loaded), and lab4, not signed in,
  # whose copies name Calibri.
  lab2="$work/profiles/lab2" lab3="$work/profiles/lab3" lab4="$work/profiles/lab4"
  below='AppData/Local/VirtualStore/Program Files (x86)/PC LIS/files'
  mkdir -p "$lab2/$below" "$lab3/$below/template" "$lab4/$below/template"
  : >"$lab2/$below/template"
  cp "$lis_host/files/template/Report002.tpf" "$lab3/$below/template/"
  cp "$lis_host/files/template/Report002.tpf" "$lab4/$below/template/"
  # Wine ships EnableLUA = 0: Windows' defaults first. The three profiles
  # in the list, lab3's registry loaded.
  settings=("[HKEY_LOCAL_MACHINE\\${policies#HKLM\\}]" '"EnableLUA"=dword:00000001'
            '"EnableVirtualization"=dword:00000001')
  for n in 2 3 4; do
    lab="Z:$work/profiles/lab$n"
    settings+=("[HKEY_LOCAL_MACHINE\\${profiles#HKLM\\}\\S-1-5-21-27-27-27-200$n]"
               "\"ProfileImagePath\"=\"${lab//\//\\\\}\"")
  done
  reg_import "${settings[@]}" "[HKEY_USERS\\S-1-5-21-27-27-27-2003\\$layers]"
  stores_are='{s["user"]: (s["error"] is not None, [(f["name"], f["differs"]) for f in s["files"]], s["naming_calibri"], s["runs_virtualized"]) for s in d["virtual_stores"]}'

  run scan "$lis_win" --json
  expect "scan --json, protected folder: writes not redirected under Wine" json 'd["writes_redirected"] is False'
  expect "scan --json, protected folder: virtualized, and why" json 'd["lis_exe"]["runs_virtualized"] is True and [r["fact"] for r in d["lis_exe"]["reasons"]] == ["image32", "noManifest", "luaOn", "virtOn", "noAdminAll", "folderProtected"] or print(d["lis_exe"])'
  expect "scan --json, protected folder: the running account's copies" json 'sorted(d["virtual_store_copies"]) == ["Report001.tpf", "Report002.tpf"]'
  expect "scan --json, protected folder: every user's store" json "$stores_are"' == {"lab2": (True, [], 0, None), "lab3": (False, [("Report002.tpf", False)], 1, True), "lab4": (False, [("Report002.tpf", False)], 1, None), "'"$own_user"'": (False, [("Report001.tpf", False), ("Report002.tpf", True)], 2, True)} or print(d["virtual_stores"])'
  expect "scan --json, protected folder: lab4 not signed in" json '[r["fact"] for s in d["virtual_stores"] if s["user"] == "lab4" for r in s["reasons"]] == ["layersUserNotLoaded"]'
  expect "scan --json, protected folder: where the fix does not reach" json 'sorted(d["fix_does_not_reach"]) == sorted(["lab3", "'"$own_user"'"]) and d["fix_may_not_reach"] == ["lab4"]'
  run scan "$lis_win" --lang en
  expect "scan, protected folder: virtualized" contains "$out" "PC LIS: Windows runs LIS.exe from this folder with file virtualization"
  expect "scan, protected folder: the folder's real path shown" contains "$out" "The folder's real path C:\\Program Files (x86)\\PC LIS lies under C:\\Program Files (x86)"
  expect "scan, protected folder: lab4 per user" contains "$out" "For lab4, whether Windows runs PC LIS with file virtualization cannot be told:"
  expect "scan, protected folder: the unreadable store named" contains "$out" "The VirtualStore of lab2 cannot be read: "
  not_reached=$(grep "^PC LIS started by " <<<"$out")
  expect "scan, protected folder: the fix does not reach lab3 nor this account" \
    grep -Eq "^PC LIS started by ($own_user, lab3|lab3, $own_user) reads" <<<"$not_reached"
  expect "scan, protected folder: it may not reach lab4" contains "$not_reached" "PC LIS started by lab4 may read"
  expect "scan, protected folder: not lab2" not_contains "$not_reached" "lab2"
  expect "scan, protected folder: never advises deleting" not_contains "$out" "delete"
  # The same folder through its 8.3 spelling: the same stores and answer.
  short=$("${runner[@]}" cmd /c 'dir /x C:\' | tr -d '\r' | awk '/ Program Files \(x86\)$/ {print $5}')
  short="C:\\$short\\PC LIS"
  run scan "$short" --json
  expect "scan --json, 8.3 spelling ($short): the real path judged" json 'd["lis_exe"]["system"]["folder_real_path"] == "C:\\Program Files (x86)\\PC LIS" and d["lis_exe"]["runs_virtualized"] is True'
  expect "scan --json, 8.3 spelling: the same copies found" json 'sorted(d["fix_does_not_reach"]) == sorted(["lab3", "'"$own_user"'"]) and d["fix_may_not_reach"] == ["lab4"] and sorted(d["virtual_store_copies"]) == ["Report001.tpf", "Report002.tpf"]'
  # RUNASADMIN for this account (its own hive) and for lab3: their PC LIS
  # runs elevated.
  lis_exe="$lis_win\\LIS.exe"
  reg_ add "HKCU\\$layers" /v "$lis_exe" /t REG_SZ /d "~ RUNASADMIN" /f
  reg_ add "HKU\S-1-5-21-27-27-27-2003\\$layers" /v "$short\\LIS.exe" /t REG_SZ /d "RUNASADMIN WIN7RTM" /f
  run scan "$lis_win" --json
  expect "scan --json, RUNASADMIN for two users: elevated for them" json "$stores_are"'["lab3"][3] is False and '"$stores_are"'["'"$own_user"'"][3] is False and [r["fact"] for s in d["virtual_stores"] if s["user"] == "lab3" for r in s["reasons"]] == ["adminUser"] or print(d["virtual_stores"])'
  expect "scan --json, RUNASADMIN for two users: the fix reaches them" json 'd["fix_does_not_reach"] == [] and d["fix_may_not_reach"] == ["lab4"]'
  reg_ delete "HKCU\\$layers" /v "$lis_exe" /f
  reg_ delete "HKU\S-1-5-21-27-27-27-2003\\$layers" /v "$short\\LIS.exe" /f
  # RUNASADMIN for all users.
  reg_ add "HKLM\\$layers" /v "$lis_exe" /t REG_SZ /d "~ RUNASADMIN" /f /reg:64
  run scan "$lis_win" --json
  expect "scan --json, RUNASADMIN for all users: never virtualized" json 'd["lis_exe"]["runs_virtualized"] is False and [r["fact"] for r in d["lis_exe"]["reasons"]] == ["adminAll"] and d["fix_does_not_reach"] == [] and d["fix_may_not_reach"] == [] and all(s["runs_virtualized"] is False for s in d["virtual_stores"])'
  reg_ delete "HKLM\\$layers" /v "$lis_exe" /f /reg:64
  # UAC and virtualization off, as Wine ships them.
  reg_ add "$policies" /v EnableLUA /t REG_DWORD /d 0 /f
  reg_ add "$policies" /v EnableVirtualization /t REG_DWORD /d 0 /f
  run scan "$lis_win" --json
  expect "scan --json, EnableLUA and EnableVirtualization 0: never virtualized" json 'd["lis_exe"]["runs_virtualized"] is False and [r["fact"] for r in d["lis_exe"]["reasons"]] == ["luaOff", "virtOff"] and d["fix_does_not_reach"] == [] and d["lis_exe"]["system"]["enable_lua"] == 0'
  reg_ add "$policies" /v EnableLUA /t REG_DWORD /d 1 /f
  reg_ add "$policies" /v EnableVirtualization /t REG_DWORD /d 1 /f
  # Apply Fix's outcome names the users, and leaves the copies as they were.
  copies_before=$(cd "$store" && sha256sum ./*)
  run apply "$lis_win" --lang zh-TW
  expect "apply, protected folder: fixed" contains "$out" "修正完成。"
  expect "apply, protected folder: the outcome names the users, zh-TW" grep -Eq "由 ($own_user, lab3|lab3, $own_user) 啟動的 PC LIS 會優先讀取該使用者 VirtualStore 中的模板副本" <<<"$out"
  expect "apply, protected folder: and the user it may not reach" contains "$out" "由 lab4 啟動的 PC LIS 可能會優先讀取"
  expect "apply: the copies stay as they were" test "$copies_before" = "$(cd "$store" && sha256sum ./*)"
  # The folder outside the protected ones: PC LIS never reads the copies.
  run scan "$work/virt" --lang en
  expect "scan, outside folder: not virtualized, and why" contains "$out" "lies outside Program Files, Program Files (x86), the Windows folder and ProgramData"
  expect "scan, outside folder: copies PC LIS does not see" contains "$out" "left (PC LIS does not see them): Report00"
  expect "scan, outside folder: no line about the fix not reaching" not_contains "$out" "PC LIS started by"
  # A manifest that asks for a level: never virtualized, in any folder.
  "${runner[@]}" "$FONTMEND_MAKE_EXE" "$lis_win\\LIS.exe" x86-asInvoker
  run scan "$lis_win" --lang en
  expect "scan, asInvoker: runs without virtualization" contains "$out" "The manifest inside LIS.exe asks for the execution level asInvoker"
  expect "scan, asInvoker: copies PC LIS does not see" contains "$out" "left (PC LIS does not see them): Report00"
  expect "scan, asInvoker: no line about the fix not reaching" not_contains "$out" "PC LIS started by"
  # The prefix as Wine made it.
  reg_import "[HKEY_LOCAL_MACHINE\\${policies#HKLM\\}]" '"EnableLUA"=dword:00000000' '"EnableVirtualization"=-' \
    "[-HKEY_LOCAL_MACHINE\\${profiles#HKLM\\}\\S-1-5-21-27-27-27-2002]" \
    "[-HKEY_LOCAL_MACHINE\\${profiles#HKLM\\}\\S-1-5-21-27-27-27-2003]" \
    "[-HKEY_LOCAL_MACHINE\\${profiles#HKLM\\}\\S-1-5-21-27-27-27-2004]" "[-HKEY_USERS\\S-1-5-21-27-27-27-2003]"
  rm -rf "$local_app/VirtualStore" "$lis_host"
fi

# ---- A failed Apply Fix says what became of the folder ----
# The fourth of six templates may not be replaced (chattr +i: the system
# refuses the rename). Every template the run had rewritten goes back; the
# JSON says so (rolled_back, total_handled 0), the text says it in each
# language, and backups names the run's folder for what it is. Natively and
# in the 64-bit Wine prefix: the 32-bit Wine under qemu-i386 replaced the
# file the kernel marks immutable, so the refusal never reaches the program
# there.
if [ "$prefix_win32" -eq 1 ]; then
  echo "cli: NOTE: a 32-bit Wine prefix under qemu-i386: the refused rename (chattr +i) is left out here"
else
d="$work/immutable"
new_sample "$d" --templates 6 --kb 8 --seed 12
fourth=$(ls "$d/files/template" | sort | sed -n 4p)
before=$(cd "$d/files/template" && sha256sum ./*)
expect "chattr +i on $fourth" chattr +i "$d/files/template/$fourth"
export FOURTH="$fourth"
run apply "$d" --json --lang en
expect "failed apply --json: exit 1" test "$rc" -eq 1
expect "failed apply --json: rolled back, nothing handled" json "d['rolled_back'] is True and d['total_handled'] == 0 and
  d['not_back'] == [] and d['failed_at'] == os.environ['FOURTH'] and d['error_code'] == 'file_denied' and
  len(d['templates']) == 3 and all(t['put_back'] for t in d['templates']) and
  d['what_became'].startswith('Apply Fix failed at ' + os.environ['FOURTH'])"
expect "failed apply: the templates as before" test "$before" = "$(cd "$d/files/template" && sha256sum ./*)"
for lang_text in "en|Every template it had rewritten (3) was put back" "zh-CN|它改写过的每个模板（3 个）都已放回" \
  "zh-TW|它改寫過的每個模板（3 個）都已放回"; do
  lang=${lang_text%%|*}
  run apply "$d" --lang "$lang"
  expect "failed apply, $lang: exit 1" test "$rc" -eq 1
  expect "failed apply, $lang: what became of the folder" contains "$err" "${lang_text#*|}"
  expect "failed apply, $lang: names the template" contains "$err" "$fourth"
done
run backups "$d" --json
expect "backups: the failed runs' folders are rolled back" json "len(d['backups']) == 4 and
  all(b['verdict'] == 'rolled-back' and not b['restore_uses'] for b in d['backups']) and
  d['restore']['reason'] == 'no_backup' and d['restore']['uses'] is None"
run backups "$d" --lang zh-TW
expect "backups, zh-TW: rolled back, in Chinese" contains "$out" "已放回: 一次失敗並已放回所有模板的「修正」"
expect "backups, zh-TW: no English verdict" not_contains "$out" "rolled-back"
expect "backups, zh-TW: why Restore would refuse" contains "$out" "「還原」會被拒絕：此資料夾從未完成過「修正」"
chattr -i "$d/files/template/$fourth"
fi

# ---- Restore's refusals say why ----
# No backup ever made; the originals already back; a template changed since
# the backup; a vendor update of the core files.
refusal_case() {  # refusal_case NAME SETUP REASON TEXT
  local name="$1" setup="$2" reason="$3" text="$4"
  d="$work/refuse_$reason"
  new_sample "$d" --templates 3 --kb 8 --seed 4
  "$setup" "$d"
  export REASON="$reason"
  run restore "$d" --json --lang en
  expect "$name: restore --json exit 1" test "$rc" -eq 1
  expect "$name: the reason" json "d['outcome'] == 'restoreMismatch' and d['reason'] == os.environ['REASON'] and
    d['error_code'] == 'restoreMismatch' and d['reason_text'] and d['backup_folder'] is None"
  run backups "$d" --json
  expect "$name: backups gives the same reason" json "d['restore']['reason'] == os.environ['REASON'] and
    not any(b['restore_uses'] or b['restore_passes_through'] for b in d['backups'])"
  run restore "$d" --lang en
  expect "$name: the text says why" contains "$err" "Why: $text"
}
refuse_none() { :; }
refuse_restored() { run apply "$1"; run restore "$1"; }
refuse_changed() {
  run apply "$1"
  cp "$1/files/template/Report003.tpf" "$1/files/template/Report001.tpf"
}
refuse_update() { run apply "$1"; printf 'vendor update' >>"$1/LIS.exe"; }
refusal_case "restore, nothing to restore from" refuse_none no_backup "No Apply Fix has finished on this folder"
refusal_case "restore, originals in place" refuse_restored already_restored "The original templates are already in place"
refusal_case "restore, a template changed" refuse_changed template_changed "The template Report001.tpf was changed"
refusal_case "restore, a vendor update" refuse_update other_core_files "Every backup was made for other PC LIS core files"

# ---- Small things ----
run scan "$work/LIS" --lang ZH-tw
expect "--lang in any letter case" test "$rc" -eq 0
expect "--lang zh-tw: Traditional Chinese" contains "$out" "修正"
d="$work/named"
new_sample "$d" --templates 2 --kb 8 --seed 5
run apply "$d" --lang en
expect "apply: the text names its backup folder" grep -Eq "^Backup folder: .*Halvoran_LIS_Tools.backups.print.[0-9a-f]{16}_[0-9]{8}_[0-9]{6}$" <<<"$out"

# ---- What is no template file, and names without room ----
# A FIFO named like a template is a template that cannot be read, at once
# (no command waits for a writer); a name that leaves no room for the
# temporary file of the swap (250 bytes and ".halvoran_tmp") is refused by
# Apply Fix's preflight, which scan shows, before any backup is made.
d="$work/odd"
new_sample "$d" --templates 2 --kb 4 --seed 9
odd_cases=()
[ "$under_wine" -eq 1 ] || odd_cases+=(fifo)
odd_cases+=(long)
for odd in "${odd_cases[@]}"; do
  if [ "$odd" = fifo ]; then
    name="X.tpf"
    mkfifo "$d/files/template/$name"
  else
    name="$(printf 'L%.0s' $(seq 246)).tpf"
    cp "$d/files/template/Report001.tpf" "$d/files/template/$name"
  fi
  odd_before=$(cd "$d" && find . -print | sort)
  run scan "$d" --json --lang en
  expect "scan, $odd template: 1" test "$rc" -eq 1
  if [ "$odd" = fifo ]; then
    expect "scan, FIFO: unreadable with the reason" json "d['apply_would_refuse'] == 'readFail' and
      [t['error'] for t in d['templates'] if t['name'] == 'X.tpf'][0].endswith('X.tpf: not a regular file')"
  else
    expect "scan, long name: Apply Fix would refuse it" json "d['apply_would_refuse'] == 'nameTooLong' and not d['apply_would_change']"
  fi
  run scan "$d" --lang en
  expect "scan text, $odd template: the template named" contains "$out" "$name"
  run verify "$d" --json --lang en
  expect "verify, $odd template: not fixed" test "$rc" -eq 1
  run apply "$d" --json --lang en
  expect "apply, $odd template: 1" test "$rc" -eq 1
  want=$([ "$odd" = fifo ] && echo readFail || echo nameTooLong)
  expect "apply, $odd template: refused, naming it" json "d['error_code'] == '$want' and '$name' in d['message']"
  expect "apply, $odd template: nothing made or changed" test "$odd_before" = "$(cd "$d" && find . -print | sort)"
  rm -f "$d/files/template/$name"
done

# ---- verify: the one yes or no for scripts ----
# Before Apply Fix, after it, "Calibri" back in a template, a rewrite that
# the manifest vouches for but is damaged, a folder that is not PC LIS, a
# template that cannot be read (a folder in its place).
d="$work/verify"
new_sample "$d" --templates 3 --kb 8 --seed 6
verify_case() {  # verify_case NAME WANT_RC CODES (a Python list of reason codes, in order)
  run verify "$d" --json --lang en
  expect "verify, $1: exit $2" test "$rc" -eq "$2"
  expect "verify, $1: the reasons" json "d['fixed'] == ($2 == 0) and [r['code'] for r in d['reasons']] == $3 and
    all(r['text'] for r in d['reasons'])"
}
verify_case "before Apply Fix" 1 '["references_to_replace", "references_to_replace"]'
run apply "$d"
verify_case "after Apply Fix" 0 '[]'
expect "verify after Apply Fix: every rewrite proven" json "d['proven'] == 3 and d['in_force'] and d['templates'] == 3"
run verify "$d" --lang zh-CN
expect "verify, zh-CN text" contains "$out" "修复已到位"
cp "$d/files/template/Report001.tpf" "$work/verify_saved.tpf"
python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("layout.xml", "<font name=\"Calibri\"/>")' \
  "$d/files/template/Report001.tpf"
verify_case "Calibri back in a template" 1 '["references_to_replace"]'
# The rewrite in place, one byte of an entry's data changed and its CRC-32
# made to fit: the manifest's digest is no longer it, so Restore stops
# vouching for the backup; the record of that backup cannot prove it.
cp "$work/verify_saved.tpf" "$d/files/template/Report001.tpf"
python3 - "$d" <<'PY'
import hashlib, json, os, sys, zipfile, glob
root = sys.argv[1]
folder = sorted(glob.glob(root + "/Halvoran_LIS_Tools/backups/print/*"))[-1]
path = root + "/files/template/Report002.tpf"
with zipfile.ZipFile(path) as z:
    items = [(i, z.read(i.filename)) for i in z.infolist()]
with zipfile.ZipFile(path, "w") as z:
    for info, data in items:
        if info.filename.endswith(".xml"):
            data = data.replace(b"Arial", b"Arian", 1)
        z.writestr(info, data)
# The manifest vouches for the damaged rewrite: the digest a lying disk
# would have given back.
with open(folder + "/manifest.json") as f:
    manifest = json.load(f)
with open(path, "rb") as f:
    manifest["templates"]["Report002.tpf"]["patched"] = hashlib.sha256(f.read()).hexdigest()
with open(folder + "/manifest.json", "w") as f:
    json.dump(manifest, f)
# Without recovery data (as an earlier version made backups): its record of
# manifest.json would show that this one is not the one written.
for par2 in glob.glob(folder + "/*.par2"):
    os.remove(par2)
PY
verify_case "a damaged rewrite the manifest vouches for" 1 '["not_proven"]'
run verify "$work/not_there_at_all" --json
expect "verify, not a PC LIS folder: exit 1" test "$rc" -eq 1
expect "verify, not a PC LIS folder: the reason" json "not d['fixed'] and d['reasons'][0]['code'] == 'not_lis_folder'"
d="$work/verify_unreadable"
new_sample "$d" --templates 2 --kb 8 --seed 7
run apply "$d"
mkdir "$d/files/template/Folder.tpf"
verify_case "a template that cannot be read" 1 '["template_unreadable"]'
run verify "$d" x
expect "verify, wrong usage: exit 2" test "$rc" -eq 2
# A bit flipped in the stored image of a rewritten template: verify reads
# every entry, so the template is named as one that cannot be read whole;
# scan says so and that Apply Fix would stop there, which it then does.
d="$work/verify_flipped"
applied "$d"
flip_stored "$d/files/template/Report002.tpf" images/logo.png
verify_case "a flipped bit in a rewritten template's image" 1 '["template_unreadable"]'
expect "verify, flipped bit: names the template and the error" json "d['reasons'][0]['name'] == 'Report002.tpf' and
  d['reasons'][0]['text'] == 'Report002.tpf cannot be read: zip: checksum error'"
run scan "$d" --json
expect "scan, flipped bit: unreadable, and Apply Fix would refuse" json "[t.get('error') for t in d['templates']] ==
  [None, 'Failed to read template Report002.tpf: zip: checksum error', None] and
  d['apply_would_refuse'] == 'readFail' and not d['apply_would_change']"
before=$(tree_digest "$d")
run apply "$d" --json
expect "apply, flipped bit: readFail before writing anything" json "d['outcome'] == 'readFail' and
  d['message'] == 'Failed to read template Report002.tpf: zip: checksum error' and d['failed_at'] == 'Report002.tpf' and
  d['backup_folder'] is None"
expect "apply, flipped bit: nothing written" test "$before" = "$(tree_digest "$d")"
# A layout in UTF-16 naming Calibri: scan names it, verify says no (also
# after Apply Fix, which leaves it as it is), and apply --if-needed writes
# nothing, run after run.
d="$work/verify_utf16"
sample "$d"
to_utf16 "$d/files/template/Report003.tpf" layout/Report.xml
run scan "$d" --json
expect "scan, UTF-16: the template's count apart" json "[(t['name'], t['utf16_references'], t['utf16_entries']) for t in d['templates']][2] ==
  ('Report003.tpf', 2, ['layout/Report.xml']) and d['total_utf16_references'] == 2 and d['apply_would_change']"
run scan "$d" --lang en
expect "scan, UTF-16: the template's line" contains "$out" "Report003.tpf  0  (2 in UTF-16 entries, which the fix cannot rewrite: layout/Report.xml)"
expect "scan, UTF-16: the total" contains "$out" "References in XML entries written in UTF-16, which the fix cannot rewrite: 2"
run apply "$d"
verify_case "UTF-16 after Apply Fix" 1 '["utf16_references"]'
expect "verify, UTF-16: the rest proven" json "d['proven'] == 3 and d['reasons'][0]['name'] == 'Report003.tpf' and
  d['reasons'][0]['text'] == 'Report003.tpf holds 2 references in XML entries written in UTF-16 (layout/Report.xml), which the fix cannot rewrite'"
before=$(tree_digest "$d")
for again in 1 2; do
  run apply "$d" --if-needed --json --lang en
  expect "apply --if-needed, UTF-16 ($again): noNeed, nothing written" json "d['outcome'] == 'noNeed' and
    d['backup_folder'] is None and 'UTF-16' in d['message']"
  expect "apply --if-needed, UTF-16 ($again): the folder as it was" test "$before" = "$(tree_digest "$d")"
done
# Extensions in other letter cases: listed, rewritten, verified, restored.
d="$work/verify_upper"
upper_case "$d"
tpl="$d/files/template"
originals=$(cd "$tpl" && sha256sum -- *)
verify_case "upper-case extensions before Apply Fix" 1 '["references_to_replace", "references_to_replace"]'
expect "verify, upper-case: the templates named" json "[r['name'] for r in d['reasons']] == ['REPORT001.TPF', 'Report002.Tpf']"
run apply "$d" --json
expect "apply, upper-case: every template rewritten" json "d['outcome'] == 'fixDone' and
  [t['name'] for t in d['templates']] == ['REPORT001.TPF', 'Report002.Tpf', 'Report003.tpf']"
verify_case "upper-case extensions after Apply Fix" 0 '[]'
expect "verify, upper-case: every rewrite proven" json "d['proven'] == 3 and d['templates'] == 3"
run restore "$d" --json
expect "restore, upper-case: restored" json "d['outcome'] == 'restoreDone' and
  [t['name'] for t in d['templates'] if t['restored']] == ['REPORT001.TPF', 'Report002.Tpf', 'Report003.tpf']"
expect "restore, upper-case: the originals back" test "$originals" = "$(cd "$tpl" && sha256sum -- *)"

# ---- apply --if-needed: nothing written when nothing would be replaced ----
d="$work/ifneeded"
new_sample "$d" --templates 3 --kb 8 --seed 8
run apply "$d" --if-needed --json
expect "apply --if-needed, first: fixDone" json "d['outcome'] == 'fixDone'"
before=$(cd "$d" && find . -type f | sort | xargs sha256sum)
run apply "$d" --if-needed --json --lang en
expect "apply --if-needed, after Apply Fix: exit 0" test "$rc" -eq 0
expect "apply --if-needed, after Apply Fix: noNeed, no backup" json "d['outcome'] == 'noNeed' and
  d['backup_folder'] is None and d['templates'] == [] and 'other letter cases' in d['message']"
expect "apply --if-needed: nothing written" test "$before" = "$(cd "$d" && find . -type f | sort | xargs sha256sum)"
run apply "$d" --json
expect "apply without --if-needed: rewrites again, as the window does" json "d['outcome'] == 'fixDone'"
run scan "$d" --if-needed
expect "--if-needed with scan: wrong usage" test "$rc" -eq 2
for command in scan apply restore record verify; do
  run $command "$d" --mend --json --lang en
  expect "--mend with $command: wrong usage" json "d['outcome'] == 'usage' and d['error'] == '--mend is only for the command backups'"
done

# ---- record: the undo line, pasted into the shell as printed ----
# Folder names that a shell would expand or split: the line names the
# program by its full path and the folder whole, and nothing in it expands.
# Natively the line runs through bash as printed (and undoes the run);
# under Wine PowerShell's single-quote rule reads it back.
ps_words='
import re, sys
line = sys.stdin.read().strip()
q = "\u0027\u2018\u2019\u201a\u201b"
assert line.startswith("& "), line
rest, words = line[2:], []
while rest:
    bare = re.match(r"[A-Za-z]+(?= |$)", rest)
    if bare:
        words.append(bare.group(0))
        rest = rest[bare.end() + 1:]
        continue
    assert rest[0] in q, rest
    i, word = 1, ""
    while True:
        assert i < len(rest), "not closed"
        if rest[i] in q:
            if i + 1 < len(rest) and rest[i + 1] in q:
                word += rest[i + 1]; i += 2; continue
            break
        word += rest[i]; i += 1
    words.append(word)
    rest = rest[i + 1:]
    assert rest == "" or rest.startswith(" "), rest
    rest = rest[1:]
print("\n".join(words))'
for name in 'd13 $HOME `id`' 'PC LIS %USERNAME% $env:TEMP' "O'Brien's LIS" 'two  blanks ; & ^ !'; do
  u="$work/undo/$name"
  mkdir -p "$work/undo"
  applied "$u"
  run record "$u" --json
  undo=$(printf '%s' "$out" | "$python" -c 'import json, sys; print(json.load(sys.stdin)["undo"] or "")')
  run record "$u" --lang en
  expect "undo line, $name: the same in the HTML" contains "$out" "$(printf '%s' "$undo" | sed "s/&/\\&amp;/g; s/</\\&lt;/g; s/>/\\&gt;/g; s/\"/\\&quot;/g; s/'/\\&#39;/g")"
  if [ "$under_wine" -eq 0 ]; then
    bash -c "printf '%s\n' $undo" >"$work/words" 2>&1
    expect "undo line, $name: bash reads the program, restore and the folder" \
      test "$(cat "$work/words")" = "$(realpath "$fontmend")"$'\n'"restore"$'\n'"$(realpath "$u")"
    (cd / && bash -c "$undo" >"$work/undo.out" 2>&1)
    rc=$?
    expect "undo line, $name: run as printed, it undoes the run" test "$rc" -eq 0
    expect "undo line, $name: the templates are the originals again" diff -r "$u/files/template" "$work/base/files/template"
  else
    words=$(printf '%s' "$undo" | "$python" -c "$ps_words")
    expect "undo line, $name: PowerShell reads the program, restore and the folder" \
      test "$(printf '%s' "$words" | tail -n +2)" = "restore"$'\n'"Z:${u//\//\\}"
    expect "undo line, $name: the program by its full path" \
      test "$(printf '%s' "$words" | head -1 | tr 'A-Z' 'a-z')" = "$(printf 'z:%s' "${fontmend//\//\\}" | tr 'A-Z' 'a-z')"
  fi
done

# ---- record: the path backups prints, and no undo that cannot work ----
run backups "$d" --json
printed=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["backups"][0]["path"])' <<<"$out")
run record "$d" --backup "$printed" --json
export PRINTED="$printed"
expect "record --backup with the path backups prints" json "d['outcome'] == 'recorded' and d['backup_folder'] == os.environ['PRINTED']"
expect "record: the undo line where Restore undoes the run" json "d['undo'] and
  d['undo_not_possible'] is None and d['restore_usable']"
run restore "$d"
run record "$d" --json --lang en
expect "record after Restore: no undo line, the reason instead" json "d['undo'] is None and not d['restore_usable'] and
  d['undo_not_possible'].startswith('Restore, as it would run now, does not undo this run: The original templates')"
run record "$d" --lang zh-TW
expect "record after Restore, zh-TW page: the reason" contains "$out" "依目前的狀況執行「還原」，不會復原這次執行"
# The page's identity in every printed page's margin (also from the shipped
# program under Wine): the record's id and the page counters.
run record "$d" --json
record_id=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["record_id"])' <<<"$out")
run record "$d" --lang en
expect "record page: its id in the page margin" grep -q "@bottom-left { content: \"Change record $record_id" <<<"$out"
expect "record page: page p of M" contains "$out" '"page " counter(page) " of " counter(pages)'

expect "record after Restore, zh-TW page: no undo command" not_contains "$out" "fontmend restore"

echo "cli: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
