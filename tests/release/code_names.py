#!/usr/bin/env python3
"""The names scripts read, as the code writes them, one a line.

Usage: code_names.py SOURCE_DIR LIST

LIST is one of:
  commands         the commands of fontmend (cli/commands.cpp's table)
  options          the options it takes (cli/options.cpp)
  json_keys        every key of a JSON document the command line writes: each
                   "key" of a {"key", value} pair or a ["key"] subscript in the
                   cli/ files that build documents (those that use Json)
  codes            the stable values of the engine's code tables (refusalCode,
                   findingCode, verdictName, templateStateName, effectName,
                   machineName): what reason, code, verdict, state, effect and
                   machine hold
  error_codes      every error_code a failure can carry: the code of every
                   kind of error the program raises (platform/kinds.h), the
                   codes the command line gives itself, and the kinds of an
                   error of the system
  apply_outcomes   the outcomes of apply --json and restore --json: the
                   operations' own, the code of every error raised outside the
                   change record, and "error"
  record_outcomes  the outcomes of record --json: "recorded", the change
                   record's errors, the folder checks' errors, and "error"

The reference documents must name each of them (tests/release/release_test.sh);
a field or code added to the code thus needs its lines in the references.
"""
import pathlib
import re
import sys

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
NAME = re.compile(r"[A-Za-z][A-Za-z0-9_-]*\Z")
TABLES = ["refusalCode", "findingCode", "verdictName", "templateStateName", "effectName", "machineName"]


def code_of(path):
    """The file's text without its comments (string literals kept)."""
    text = path.read_text(encoding="utf-8")
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def sources(root, folders):
    for folder in folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".cpp", ".h"):
                yield path, code_of(path)


def balanced(code, start):
    """The text from code[start] (an opening bracket) to its closing one."""
    pairs = {"(": ")", "{": "}"}
    opening, closing, depth = code[start], pairs[code[start]], 0
    for i in range(start, len(code)):
        if code[i] == '"':
            continue
        if code[i] == opening:
            depth += 1
        elif code[i] == closing:
            depth -= 1
            if depth == 0:
                return code[start : i + 1]
    return code[start:]


def first_argument(call):
    """The first argument of a call's bracketed text "(a, b)"."""
    depth, i = 0, 1
    while i < len(call) - 1:
        c = call[i]
        if c == '"':
            i = call.index('"', i + 1) + 1
            continue
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == "," and depth == 0:
            return call[1:i]
        i += 1
    return call[1:-1]


def literals(text):
    return [m.group(1) for m in LITERAL.finditer(text) if NAME.match(m.group(1))]


def function_body(code, name):
    m = re.search(r"\b" + name + r"\s*\([^;{]*\)\s*(?:const\s*)?\{", code)
    return balanced(code, m.end() - 1) if m else None


def body_in(root, folders, name):
    for _, code in sources(root, folders):
        body = function_body(code, name)
        if body is not None:
            return body
    sys.exit(f"code_names.py: no function {name} in {', '.join(folders)}")


def kind_codes(root):
    """Kind -> its stable code, from the table beside the kinds
    (platform/kinds.h); a kind outside the table's rows has the code
    "error"."""
    return dict(re.findall(r'X\((\w+),\s*"([A-Za-z0-9_-]+)"\)', code_of(root / "platform/kinds.h")))


def raised_kinds(code):
    """The kinds of the errors made in code: Kind::NAME in the first argument
    of each Error(...)."""
    kinds = []
    for m in re.finditer(r"\bError\s*\(", code):
        kinds += re.findall(r"\bKind::(\w+)", first_argument(balanced(code, m.end() - 1)))
    return kinds


def keyed_errors(root, where):
    """The codes of the errors raised in the program's sources, with the
    folder each is raised in."""
    codes = kind_codes(root)
    found = []
    for path, code in sources(root, ["engine", "cli", "i18n", "platform", "ui", "zip"]):
        for kind in raised_kinds(code):
            found.append((path.relative_to(root).as_posix(), codes.get(kind, "error")))
    return [key for path, key in found if where(path)]


def pair_values(root, key):
    """The literal values of {"key", "value"} pairs in cli/."""
    values = []
    for _, code in sources(root, ["cli"]):
        values += re.findall(r'\{\s*"' + key + r'"\s*,\s*"([A-Za-z_-]+)"\s*\}', code)
    return values


def returned(body):
    return [m.group(1) for m in re.finditer(r'return\s+"([A-Za-z0-9_-]+)"\s*;', body)]


def main():
    root, which = pathlib.Path(sys.argv[1]), sys.argv[2]
    names = []
    if which == "commands":
        table = re.search(r"kCommands\[\]\s*=\s*\{", code_of(root / "cli/commands.cpp"))
        body = balanced(code_of(root / "cli/commands.cpp"), table.end() - 1)
        names = re.findall(r'\{\s*"([a-z]+)"\s*,', body)
    elif which == "options":
        names = re.findall(r'"(--[a-z][a-z-]*)"', code_of(root / "cli/options.cpp"))
    elif which == "json_keys":
        for _, code in sources(root, ["cli"]):
            if "Json" in code:
                names += re.findall(r'\{\s*"([a-z][a-z0-9_]*)"\s*,', code)
                names += re.findall(r'\[\s*"([a-z][a-z0-9_]*)"\s*\]', code)
    elif which == "codes":
        for table in TABLES:
            names += returned(body_in(root, ["engine"], table))
    elif which == "error_codes":
        names = keyed_errors(root, lambda path: True) + pair_values(root, "error_code")
        names += returned(body_in(root, ["cli"], "errorCode"))
    elif which == "apply_outcomes":
        for _, code in sources(root, ["engine/operations"]):
            for m in re.finditer(r"\.outcome\s*=([^;]*);", code):
                names += literals(m.group(1))
        names += keyed_errors(
            root, lambda path: not path.startswith("engine/report/") and not path.startswith("cli/record_"))
        names += literals(body_in(root, ["cli"], "outcomeKey"))
    elif which == "record_outcomes":
        record = code_of(root / "cli/record_json.cpp")
        names = re.findall(r'\{\s*"outcome"\s*,\s*"([A-Za-z]+)"\s*\}', record)
        names += keyed_errors(root, lambda path: path.startswith("engine/report/"))
        codes = kind_codes(root)
        names += [codes.get(kind, "error") for kind in raised_kinds(body_in(root, ["engine"], "validateRoot"))]
        names += literals(body_in(root, ["cli"], "outcomeKey"))
    else:
        sys.exit(f"code_names.py: no list {which}")
    names = sorted(set(names))
    if not names:
        sys.exit(f"code_names.py: the list {which} is empty")
    print("\n".join(names))


if __name__ == "__main__":
    main()
