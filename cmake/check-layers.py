#!/usr/bin/env python3
"""Checks that the engine's layers use only the layers engine/layers.txt allows.

Usage: check-layers.py SOURCE_DIR

Every .h and .cpp file of the engine sits in the folder of a layer of the
table; an #include "engine/LAYER/..." in it names its own layer or one the
table lets it use. No file of the engine includes the catalogue or anything
else of i18n/: the engine says nothing, it hands up values (kinds and their
arguments) that the front ends say. Prints every file that breaks this and
exits 1; exits 2 when the table cannot be read.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"engine/([^/"]+)/')
WORDS = re.compile(r'^\s*#\s*include\s+"i18n/')


def read_table(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if ":" not in line:
                raise ValueError(f"{path}:{number}: not LAYER: USES")
            layer, uses = line.split(":", 1)
            table[layer.strip()] = set(uses.split())
    for layer, uses in table.items():
        unknown = uses - set(table)
        if unknown:
            raise ValueError(f"{path}: layer {layer} uses unknown layers {sorted(unknown)}")
    return table


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    engine = os.path.join(sys.argv[1], "engine")
    try:
        table = read_table(os.path.join(engine, "layers.txt"))
    except (OSError, ValueError) as e:
        print(f"check-layers: {e}", file=sys.stderr)
        return 2
    faults = []
    for root, _, files in os.walk(engine):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            shown = os.path.relpath(path, sys.argv[1])
            layer = os.path.relpath(root, engine).split(os.sep)[0]
            if layer not in table:
                faults.append(f"{shown}: not in the folder of a layer of engine/layers.txt")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and m.group(1) != layer and m.group(1) not in table[layer]:
                        faults.append(f"{shown}:{number}: layer {layer} may not use layer {m.group(1)}")
                    if WORDS.match(line):
                        faults.append(f"{shown}:{number}: the engine makes no text: only the front ends use i18n/")
    for fault in faults:
        print(fault)
    print(f"check-layers: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
