#!/usr/bin/env python3
"""Writes the release zip, byte for byte the same from the same inputs.

Usage: make-release.py OUT_ZIP EXE... -- GUIDE...

The zip holds, in this order: the programs (EXE), the texts (GUIDE: the user
guides, the command-line references and the third-party licence notices,
stored with Windows line ends and a UTF-8 byte-order mark so that Notepad
shows them right), and SHA256SUMS, one
line per file ("DIGEST  NAME", as sha256sum writes). Every entry has the same fixed time and permissions; no
other metadata from the build machine goes in.
"""

import hashlib
import os
import sys
import zipfile

FIXED_TIME = (2026, 12, 1, 0, 0, 0)


def entry(name):
    info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3  # Unix, so that the permissions below are read
    info.external_attr = 0o644 << 16
    return info


def guide_bytes(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    # A text that already has the mark (taken from a release zip) keeps one.
    text = text.removeprefix("\ufeff")
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    return "\ufeff".encode("utf-8") + text.encode("utf-8")


def main(argv):
    if len(argv) < 4 or "--" not in argv:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    split = argv.index("--")
    exes, guides = argv[2:split], argv[split + 1:]
    files = [(os.path.basename(p), open(p, "rb").read()) for p in exes]
    files += [(os.path.basename(p), guide_bytes(p)) for p in guides]
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files)
    files.append(("SHA256SUMS", sums.encode("ascii")))
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    temp = out + ".part"
    with zipfile.ZipFile(temp, "w", compresslevel=9) as archive:
        for name, data in files:
            archive.writestr(entry(name), data)
    os.replace(temp, out)
    print(f"{out}: {', '.join(name for name, _ in files)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
