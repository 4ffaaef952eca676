#!/usr/bin/env python3
"""Runs the check of the imports (cmake/check-imports.py) and requires of each
run its exit status and its lines, since a check judged by one of the two
could pass with the other wrong.

Usage:
  imports_test.py CHECK OBJDUMP TABLE gate SOURCES REFUSED PROGRAM...
      The shipped programs pass against TABLE, with the sources' look-ups
      (exit status 0, an "ok" line for each program and for the sources, no
      FAIL line); first, so that a check that passes everything cannot pass
      this, the program REFUSED (tests/helpers/newer_imports.cpp) must be
      refused (exit status 1).
  imports_test.py CHECK OBJDUMP TABLE cases NEWER FEW ORDINAL
      The refusals, case by case: NEWER against TABLE; FEW
      (tests/helpers/few_imports.c, ExitProcess alone) and ORDINAL
      (tests/helpers/ordinal_import.c, ExitProcess and an import by ordinal)
      against small tables and source trees written here: a newer import,
      an import by ordinal, a look-up without its row, a row without its
      look-up, damaged tables and programs that cannot be read.

Prints one line per case; exits 0 when every case held, 1 otherwise.
"""

import os
import subprocess
import sys
import tempfile

HEADER = "# A table of the test's own.\n"
EXIT = "kernel32.dll\tExitProcess\tWindows XP\timport\n"
WOW = "kernel32.dll\tIsWow64Process2\tWindows 10 1709\tlookup, else GetNativeSystemInfo\n"
PRECISE = "kernel32.dll\tGetSystemTimePreciseAsFileTime\tWindows 8\tlookup, else GetSystemTimeAsFileTime\n"
LOOKUP_WOW = 'auto f = win::newerFunction(L"kernel32.dll", "IsWow64Process2");\n'
LOOKUP_WOW_UPPER = 'auto f = win::newerFunction(\n    L"KERNEL32.DLL", "IsWow64Process2");\n'
LOOKUP_TICK = 'auto g = win::newerFunction(L"kernel32.dll", "GetTickCount64");\n'


def run(check, args):
    done = subprocess.run([sys.executable, check] + args, capture_output=True, text=True, errors="replace")
    return done.returncode, done.stdout.splitlines(), done.stderr


def judge(name, status, lines, stderr, want_status, want_lines, extra_fails=False):
    """The faults of one run: its status, each wanted line present whole, and (unless extra_fails) no FAIL
    line beyond the wanted ones."""
    faults = []
    if status != want_status:
        faults.append(f"exit status {status}, expected {want_status}")
    for want in want_lines:
        if want.endswith("*"):
            if not any(line.startswith(want[:-1]) for line in lines):
                faults.append(f"no line starting '{want[:-1]}'")
        elif want not in lines:
            faults.append(f"no line '{want}'")
    wanted_fails = {w for w in want_lines if w.startswith("FAIL ")}
    others = [line for line in lines if line.startswith("FAIL ") and line not in wanted_fails
              and not any(w.endswith("*") and line.startswith(w[:-1]) for w in wanted_fails)]
    if others and not extra_fails:
        faults.append(f"other faults: {others}")
    if faults:
        print(f"FAIL {name}: " + "; ".join(faults))
        for line in lines:
            print(f"       | {line}")
        for line in stderr.splitlines()[:10]:
            print(f"       ! {line}")
        return 1
    print(f"ok   {name}")
    return 0


def gate(check, objdump, table, sources, refused, programs):
    failures = 0
    status, lines, stderr = run(check, [objdump, table, refused])
    failures += judge("a program with newer imports is refused", status, lines, stderr, 1,
                      [f"FAIL {os.path.basename(refused)} imports *"], extra_fails=True)
    status, lines, stderr = run(check, [objdump, table, "--sources", sources] + programs)
    failures += judge("the programs start on the oldest Windows, the sources' look-ups are the table's",
                      status, lines, stderr, 0,
                      [f"ok   {os.path.basename(p)}: *" for p in programs] + ["ok   the sources look up *"])
    return failures


def write(folder, name, text):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def cases(check, objdump, table, newer, few, ordinal):
    few_name, ordinal_name = os.path.basename(few), os.path.basename(ordinal)
    ok_few = f"ok   {few_name}: 1 functions from kernel32.dll, each on Windows 7 SP1"
    with open(few, "rb") as f:
        few_bytes = f.read()
    with tempfile.TemporaryDirectory(prefix="fontmend_imports_") as work:
        # Tables: (file name, text).
        tables = {
            "exit.tsv": HEADER + EXIT + WOW,
            "exit-newer.tsv": HEADER + EXIT.replace("Windows XP", "Windows 8") + WOW,
            "exit-lookup.tsv": HEADER + EXIT.replace("\timport", "\tlookup, else nothing") + WOW,
            "no-exit.tsv": HEADER + WOW,
            "two-lookups.tsv": HEADER + EXIT + WOW + PRECISE,
            "three-fields.tsv": HEADER + EXIT + "kernel32.dll\tGetTickCount\tWindows 2000\n",
            "unknown-windows.tsv": HEADER + EXIT.replace("Windows XP", "Windows 9"),
            "unknown-how.tsv": HEADER + EXIT.replace("\timport", "\tmaybe"),
            "upper-case-dll.tsv": HEADER + EXIT.replace("kernel32.dll", "KERNEL32.dll"),
            "twice.tsv": HEADER + EXIT + WOW + EXIT,
        }
        t = {name: write(work, name, text) for name, text in tables.items()}
        # Source trees: (folder, {path: text}).
        trees = {
            "wow": {"platform/lookups.cpp": LOOKUP_WOW},
            "wow-upper": {"ui/lookups.h": LOOKUP_WOW_UPPER},
            "wow-and-tick": {"platform/lookups.cpp": LOOKUP_WOW, "engine/more.cpp": LOOKUP_TICK},
            "none": {"platform/other.cpp": "int x;\n"},
            # A look-up outside the programs' folders is no look-up of theirs.
            "wow-in-tests": {"platform/lookups.cpp": LOOKUP_WOW, "tests/t.cpp": LOOKUP_TICK},
        }
        s = {}
        for tree, files in trees.items():
            s[tree] = os.path.join(work, "src-" + tree)
            for path, text in files.items():
                write(s[tree], path, text)
        garbage = write(work, "garbage.exe", "MZ but nothing of a program\n" * 40)
        cut = os.path.join(work, "cut.exe")
        with open(cut, "wb") as f:
            f.write(few_bytes[:len(few_bytes) // 3])
        missing = os.path.join(work, "missing.exe")
        sources_ok = "ok   the sources look up 1 newer function(s), each with a fallback: IsWow64Process2"
        not_in = "which is not in windows-imports.tsv: add it with the oldest Windows that has it"
        table_case = [
            # (what, arguments, exit status, lines)
            ("newer imports, by name, with the project's table", [table, newer], 1, [
                f"FAIL {os.path.basename(newer)} imports Beep from kernel32.dll, {not_in} "
                "(Microsoft's \"Minimum supported client\")",
                f"FAIL {os.path.basename(newer)} imports GetSystemTimePreciseAsFileTime from kernel32.dll, which "
                "needs Windows 8: the program would not start on Windows 7",
                f"FAIL {os.path.basename(newer)} imports IsWow64Process2 from kernel32.dll, which it must look up "
                "at run time (lookup, else GetNativeSystemInfo)"]),
            ("a program whose imports its table allows", [t["exit.tsv"], few], 0, [ok_few]),
            ("the look-ups of the sources, each a row", [t["exit.tsv"], "--sources", s["wow"], few], 0,
             [ok_few, sources_ok]),
            ("a look-up found whatever the DLL's letter case and line breaks",
             [t["exit.tsv"], "--sources", s["wow-upper"], few], 0, [ok_few, sources_ok]),
            ("a look-up outside the programs' folders is left out",
             [t["exit.tsv"], "--sources", s["wow-in-tests"], few], 0, [ok_few, sources_ok]),
            ("an import newer than the oldest Windows", [t["exit-newer.tsv"], few], 1, [
                f"FAIL {few_name} imports ExitProcess from kernel32.dll, which needs Windows 8: "
                "the program would not start on Windows 7"]),
            ("an import the table says to look up", [t["exit-lookup.tsv"], few], 1, [
                f"FAIL {few_name} imports ExitProcess from kernel32.dll, which it must look up at run time "
                "(lookup, else nothing)"]),
            ("an import the table lacks", [t["no-exit.tsv"], few], 1, [
                f"FAIL {few_name} imports ExitProcess from kernel32.dll, which is not in no-exit.tsv: add it with "
                "the oldest Windows that has it (Microsoft's \"Minimum supported client\")"]),
            ("an import by ordinal", [t["exit.tsv"], ordinal], 1, [
                f"FAIL {ordinal_name} imports ordinal 1234 of kernel32.dll, which cannot be checked; "
                "import it by name"]),
            ("a look-up that is no row of the table", [t["exit.tsv"], "--sources", s["wow-and-tick"], few], 1, [
                ok_few, "FAIL engine/more.cpp looks up GetTickCount64 of kernel32.dll at run time, which the table "
                "does not list as a look-up"]),
            ("a look-up row that no source looks up", [t["two-lookups.tsv"], "--sources", s["wow"], few], 1, [
                ok_few, "FAIL the table lists a look-up of GetSystemTimePreciseAsFileTime of kernel32.dll, which "
                "no source makes"]),
            ("no source looks up the table's look-up", [t["exit.tsv"], "--sources", s["none"], few], 1, [
                ok_few, "FAIL the table lists a look-up of IsWow64Process2 of kernel32.dll, which no source makes"]),
            ("a row of three fields", [t["three-fields.tsv"], few], 2, [
                f"FAIL the table: {t['three-fields.tsv']}:3: expected 4 tab-separated fields, found 3"]),
            ("an unknown Windows", [t["unknown-windows.tsv"], few], 2, [
                f"FAIL the table: {t['unknown-windows.tsv']}:2: unknown Windows 'Windows 9'"]),
            ("an unknown how", [t["unknown-how.tsv"], few], 2, [
                f"FAIL the table: {t['unknown-how.tsv']}:2: how is 'import' or 'lookup, else FALLBACK', "
                "not 'maybe'"]),
            ("a DLL in capitals", [t["upper-case-dll.tsv"], few], 2, [
                f"FAIL the table: {t['upper-case-dll.tsv']}:2: DLL 'KERNEL32.dll' is not a lower-case .dll name"]),
            ("a row listed twice", [t["twice.tsv"], few], 2, [
                f"FAIL the table: {t['twice.tsv']}:4: kernel32.dll ExitProcess is listed twice"]),
            ("no table", [os.path.join(work, "none.tsv"), few], 2, ["FAIL the table: *"]),
            ("a file that is no program", [t["exit.tsv"], garbage, few], 2, [
                "FAIL garbage.exe cannot be read as a Windows program: *", ok_few]),
            ("a program cut short", [t["exit.tsv"], cut], 2, ["FAIL cut.exe cannot be read as a Windows program: *"]),
            ("a program that is not there", [t["exit.tsv"], missing], 2,
             ["FAIL missing.exe cannot be read as a Windows program: *"]),
            ("no program", [t["exit.tsv"]], 2, []),
            ("--sources without its folder", [t["exit.tsv"], few, "--sources"], 2, []),
        ]
        failures = 0
        for what, args, want_status, want_lines in table_case:
            status, lines, stderr = run(check, [objdump] + args)
            failures += judge(what, status, lines, stderr, want_status, want_lines)
        return failures


def main(argv):
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    check, objdump, table, mode, rest = argv[1], argv[2], argv[3], argv[4], argv[5:]
    if mode == "gate" and len(rest) >= 3:
        failures = gate(check, objdump, table, rest[0], rest[1], rest[2:])
    elif mode == "cases" and len(rest) == 3:
        failures = cases(check, objdump, table, *rest)
    else:
        sys.stderr.write(__doc__)
        return 2
    print(f"imports: {'ok' if failures == 0 else f'{failures} failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
