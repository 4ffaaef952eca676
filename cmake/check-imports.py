#!/usr/bin/env python3
"""Checks that Windows programs start on the oldest Windows the tool runs on.

Usage: check-imports.py OBJDUMP TABLE [--sources DIR] EXE...

Every function a program imports must be a row of TABLE (see
cmake/windows-imports.tsv) whose oldest Windows is no newer than the oldest
Windows the tool runs on: a single import that only a newer Windows has
would stop the program from starting there ("The procedure entry point ...
could not be located"). Imports by ordinal are refused too, as they cannot
be checked. The table's look-up rows, the functions the programs ask for at
run time with a fallback, must not be imported; with --sources, every
function the sources look up (win::newerFunction) must be such a row, and
every such row must be looked up.

Prints one line per program and one per fault, each naming the function;
exits 1 on any fault, 2 on a usage or table error or a program that objdump
cannot read (not a PE file, or a damaged one).
"""

import os
import re
import subprocess
import sys

OLDEST = "Windows 7"
# Microsoft's "Minimum supported client" values as the table writes them,
# oldest first.
# The folders of the programs' own code, where run-time look-ups are made.
SOURCE_FOLDERS = ["platform", "engine", "ui", "cli", "i18n", "zip"]
RELEASES = ["Windows NT 4.0", "Windows 2000", "Windows XP", "Windows Vista", "Windows 7", "Windows 8", "Windows 8.1",
            "Windows 10", "Windows 10 1511", "Windows 10 1607", "Windows 10 1703", "Windows 10 1709",
            "Windows 10 1803", "Windows 10 1809", "Windows 11"]


def read_table(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4:
                raise ValueError(f"{path}:{number}: expected 4 tab-separated fields, found {len(fields)}")
            dll, function, oldest, how = fields
            if oldest not in RELEASES:
                raise ValueError(f"{path}:{number}: unknown Windows '{oldest}'")
            if how != "import" and not how.startswith("lookup, else "):
                raise ValueError(f"{path}:{number}: how is 'import' or 'lookup, else FALLBACK', not '{how}'")
            if dll != dll.lower() or not dll.endswith(".dll"):
                raise ValueError(f"{path}:{number}: DLL '{dll}' is not a lower-case .dll name")
            key = (dll, function)
            if key in rows:
                raise ValueError(f"{path}:{number}: {dll} {function} is listed twice")
            rows[key] = (oldest, how)
    return rows


class Unreadable(Exception):
    """A program whose headers objdump cannot read whole."""


def imports(objdump, exe):
    """The (dll, function) pairs exe imports, and its imports by ordinal."""
    try:
        done = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, errors="replace")
    except OSError as e:
        raise Unreadable(f"{objdump} cannot be run: {e}") from e
    # objdump reports a damaged section on standard error, and may still
    # exit 0 with the imports it could not read left out.
    complaints = [line.strip() for line in done.stderr.splitlines() if line.strip()]
    if done.returncode != 0 or complaints:
        raise Unreadable("; ".join(complaints) or f"{objdump} exited with status {done.returncode}")
    out = done.stdout
    named, ordinals = [], []
    dll = None
    for line in out.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        if dll is None:
            continue
        # "\t1f5e0\t  123  Name" by name (the hint, then the name),
        # "\t800004d2\t 1234  <none>" by ordinal; a 64-bit program's line
        # gives the ordinal in hex ("\t80000000000004d2\t    0000004d2
        # <none>"), so it is taken from the thunk, whose low 16 bits hold it.
        m = re.match(r"\t([0-9a-f]+)\t\s+[0-9a-f]+\s+<none>", line)
        if m:
            ordinals.append((dll, str(int(m.group(1), 16) & 0xFFFF)))
            continue
        m = re.match(r"\t[0-9a-f]+\t\s+\d+\s+(\S+)\s*$", line)
        if m:
            named.append((dll, m.group(1)))
    return named, ordinals


def looked_up(sources):
    """Functions the sources look up at run time: win::newerFunction(DLL, "NAME")."""
    found = {}
    pattern = re.compile(r'newerFunction\(\s*L"([^"]+)"\s*,\s*"([^"]+)"\s*\)')
    for folder in SOURCE_FOLDERS:
        for root, _, files in os.walk(os.path.join(sources, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as f:
                    for m in pattern.finditer(f.read()):
                        found[(m.group(1).lower(), m.group(2))] = os.path.relpath(path, sources)
    return found


def main(argv):
    args = argv[1:]
    sources = None
    if "--sources" in args:
        at = args.index("--sources")
        if at + 1 == len(args):
            sys.stderr.write(__doc__)
            return 2
        sources = args[at + 1]
        del args[at:at + 2]
    if len(args) < 3:
        sys.stderr.write(__doc__)
        return 2
    objdump, table_path, exes = args[0], args[1], args[2:]
    try:
        table = read_table(table_path)
    except (OSError, ValueError) as e:
        print(f"FAIL the table: {e}")
        return 2
    newest = RELEASES.index(OLDEST)
    faults = 0
    unreadable = 0

    def fault(text):
        nonlocal faults
        faults += 1
        print(f"FAIL {text}")

    for exe in exes:
        name = os.path.basename(exe)
        try:
            named, ordinals = imports(objdump, exe)
        except Unreadable as e:
            unreadable += 1
            print(f"FAIL {name} cannot be read as a Windows program: {e}")
            continue
        named.sort()
        if not named:
            fault(f"{name}: no imports found (is it a Windows program?)")
            continue
        bad_before = faults
        for dll, number in ordinals:
            fault(f"{name} imports ordinal {number} of {dll}, which cannot be checked; import it by name")
        for dll, function in named:
            row = table.get((dll, function))
            if row is None:
                fault(f"{name} imports {function} from {dll}, which is not in {os.path.basename(table_path)}: "
                      f"add it with the oldest Windows that has it (Microsoft's \"Minimum supported client\")")
                continue
            oldest, how = row
            if how != "import":
                fault(f"{name} imports {function} from {dll}, which it must look up at run time ({how})")
            elif RELEASES.index(oldest) > newest:
                fault(f"{name} imports {function} from {dll}, which needs {oldest}: "
                      f"the program would not start on {OLDEST}")
        if faults == bad_before:
            dlls = sorted({dll for dll, _ in named})
            print(f"ok   {name}: {len(named)} functions from {', '.join(dlls)}, each on {OLDEST} SP1")

    if sources is not None:
        lookups = looked_up(sources)
        for (dll, function), path in sorted(lookups.items()):
            row = table.get((dll, function))
            if row is None or row[1] == "import":
                fault(f"{path} looks up {function} of {dll} at run time, which the table does not list as a look-up")
        for (dll, function), (oldest, how) in sorted(table.items()):
            if how != "import" and (dll, function) not in lookups:
                fault(f"the table lists a look-up of {function} of {dll}, which no source makes")
        if faults == 0 and unreadable == 0:
            print(f"ok   the sources look up {len(lookups)} newer function(s), each with a fallback: "
                  + ", ".join(function for _, function in sorted(lookups)))
    if unreadable:
        return 2
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
