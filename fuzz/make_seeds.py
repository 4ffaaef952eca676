#!/usr/bin/env python3
"""Writes seed archives for the ZIP fuzz targets (zip_reader, template_scan):
deflated entries whose output ends just past the reader's buffer sizes,
stored and streamed entries (data descriptors from an unseekable output),
Zip64 records, and folder entries stored, deflated and streamed. Each seed is
small enough for the fuzzer's input limit (64 KiB). Seeds are named by their
content's SHA-1, as libFuzzer names its own inputs.

Usage: fuzz/make_seeds.py [CORPUS_ROOT]   (default: each target's own corpus,
tests/zip/corpus/zip_reader and fuzz/corpus/template_scan; with CORPUS_ROOT,
CORPUS_ROOT/zip_reader and CORPUS_ROOT/template_scan)"""
import hashlib
import io
import os
import sys
import zipfile

CALIBRI = b'<f n="Calibri"/>'


class Unseekable(io.RawIOBase):
    """An output that cannot seek, so zipfile streams with data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def padded(size, fill=b" "):
    body = fill * ((size - len(CALIBRI)) // len(fill) + 1)
    return CALIBRI + body[: size - len(CALIBRI)]


def archive(entries, streamed=False, zip64=False):
    """entries: (name, bytes, method, level) tuples; a name ending in / is a folder."""
    out = Unseekable() if streamed else io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, method, level in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 21, 14, 25, 6))
            info.compress_type = method
            if level is not None:
                info._compresslevel = level
            if name.endswith("/"):
                info.external_attr = 0o40755 << 16 | 0x10
                z.writestr(info, b"")
            else:
                with z.open(info, "w", force_zip64=zip64) as f:
                    f.write(data)
    return bytes(out.data if streamed else out.getvalue())


def seeds():
    D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
    mib = 1 << 20
    for size in (mib - 1, mib, mib + 1, 2 * mib + 1, 3 * mib + 16, 4 * mib + 4096):
        yield archive([("layout.xml", padded(size), D, 6)])
    yield archive([("a.xml", padded(mib + 1), D, 1), ("b.XML", padded(2 * mib + 1, b"Calibri Light "), D, 9)])
    yield archive([("layout.xml", padded(mib + 1), D, 6)], streamed=True)
    yield archive([("d/", b"", D, None), ("d/layout.xml", padded(5000), D, 6)])
    yield archive([("d/", b"", S, None), ("d/layout.xml", padded(5000), S, None)])
    yield archive([("d/", b"", D, None), ("e/", b"", S, None), ("e/p.xml", padded(mib + 1), D, 6)], streamed=True)
    yield archive([("big.xml", padded(mib + 1), D, 6), ("img.bin", os.urandom(20000), S, None)], zip64=True)
    yield archive([("s.xml", padded(60000, b"calibri light "), S, None)], streamed=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    roots = {"zip_reader": os.path.normpath(os.path.join(here, os.pardir, "tests", "zip", "corpus")),
             "template_scan": os.path.join(here, "corpus")}
    if len(sys.argv) > 1:
        roots = {target: sys.argv[1] for target in roots}
    count = 0
    for data in seeds():
        assert len(data) <= 65536, len(data)
        for target, root in roots.items():
            folder = os.path.join(root, target)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as f:
                f.write(data)
        count += 1
    print(f"{count} seeds in each of zip_reader and template_scan")


if __name__ == "__main__":
    main()
