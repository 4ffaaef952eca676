#!/usr/bin/env python3
"""Differential campaign: templates written by other ZIP writers, rewritten by
fontmend, checked by other ZIP readers.

Usage: differential.py FONTMEND [--rounds N] [--first F] [--seed S]
                       [--jobs J] [--keep DIR] [--verbose]

Each seed makes one archive with one of the writers below, puts it as a .tpf
template into a generated PC LIS folder and runs the real command line on it:

  python             Python zipfile to a file: Store and Deflate at every
                     level 0-9, force_zip64 entries, folder entries stored
                     and deflated, odd DOS fields, extra fields with times,
                     entry and archive comments, duplicate names
  python-unseekable  the same to a stream zipfile cannot seek in (data
                     descriptors, also on folder entries)
  infozip            Info-ZIP zip at levels 0-9, with and without its extra
                     fields, -fd (forced data descriptors), stdin entries
  infozip-pipe       zip - (and zip -fd -) writing to a pipe
  7zip               7z a -tzip at -mx 0/1/3/5/7/9, with NTFS times or not
  bsdtar             libarchive's bsdtar --format zip: store or deflate,
                     levels, zip64, to a file or a pipe

Entry sizes are mostly powers of two from 1 KiB to 32 MiB (exactly, +-1,
+-16, +-4096), otherwise random; contents run from zeros to random bytes,
with Calibri references in many letter cases (U+0130 included) in .xml
entries and elsewhere. For every archive:

  - fontmend scan --json counts what an independent count gives (the text
    lower-cased by the simple Unicode mapping, "calibri" counted without
    overlap, bytes that are not UTF-8 standing for themselves);
  - fontmend apply succeeds, reports the handled count the chain implies and
    keeps the source byte for byte in its backup folder (without references
    it changes nothing);
  - every entry of the rewrite, read by Python's zipfile, is the source
    entry after the replacement chain (.xml entries) or byte for byte;
  - unzip -t and 7z t accept the rewrite;
  - the rewrite's headers, parsed here with struct: method (Store for
    folders), flags (bit 3, bit 11), versions, attributes, extra data (the
    source's central extra plus one 9-byte 0x5455 field), DOS date and time
    from the carried-over time, CRC-32 and sizes, data descriptors, entry
    order and layout, no archive comment;
  - a second scan counts what is left.

A failing archive is kept as DIR/seed-S-WRITER.tpf with its findings in
seed-S.txt (DIR from --keep, else a temporary folder printed at the end).
The default run (seeds 1-60) takes about a minute; --rounds N runs N seeds
from --first on; --seed S reruns one. Exit status 0 when nothing failed.
"""

import argparse
import collections
import datetime
import json
import multiprocessing
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback
import warnings
import zipfile
import zlib

from make_python_zips import Unseekable

WRITERS = ["python", "python-unseekable", "infozip", "infozip-pipe", "7zip", "bsdtar"]

# ---------------------------------------------------------------------------
# The definitions the rewrite is checked against
# ---------------------------------------------------------------------------

CHAIN = ((b"Calibri Light", b"Arial"), (b"Calibri", b"Arial"), (b"calibri light", b"Arial"), (b"calibri", b"Arial"))


def chain(data):
    for old, new in CHAIN:
        data = data.replace(old, new)
    return data


def count_by_definition(data):
    """The reference count as defined: the text read as UTF-8 (other bytes
    stand for themselves), lower-cased character by character with the simple
    mapping, "calibri" counted without overlap. Python's lower() is the full
    mapping; its only multi-character case is U+0130, whose simple mapping is
    "i"."""
    text = data.decode("utf-8", "surrogateescape")
    return text.replace("\u0130", "i").lower().count("calibri")


# The same count on bytes: only ASCII letters and U+0130 (C4 B0, always one
# character, since C4 never continues a sequence) lower-case to the letters of
# "calibri", and an ASCII byte is always a character of its own.
_I = rb"(?:[Ii]|\xc4\xb0)"
CALIBRI_BYTES = re.compile(rb"[Cc][Aa][Ll]" + _I + rb"[Bb][Rr]" + _I)
DEFINITION_LIMIT = 256 << 10  # larger texts are counted on bytes only (speed)


def reference_count(data):
    if b"\xc4\xb0" in data:
        n = len(CALIBRI_BYTES.findall(data))
    else:
        n = data.lower().count(b"calibri")  # bytes.lower() changes A-Z only
    if len(data) <= DEFINITION_LIMIT:
        d = count_by_definition(data)
        if d != n:
            raise AssertionError(f"campaign: byte count {n} != definition count {d}")
    return n


def is_xml(name):
    return not name.endswith(b"/") and name.lower().endswith(b".xml")


def valid_utf8(b):
    try:
        b.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


# ---- Times ----

EPOCH = datetime.datetime(1970, 1, 1)
SECOND = datetime.timedelta(seconds=1)


def dos_to_unix(date, time):
    """DOS date and time read as UTC, out-of-range fields normalised the way
    a calendar does (month 0 is December before, day 0 the last day before)."""
    year, month, day = 1980 + (date >> 9), (date >> 5) & 0xF, date & 0x1F
    y, m0 = divmod(year * 12 + month - 1, 12)
    t = datetime.datetime(y, m0 + 1, 1) + datetime.timedelta(
        days=day - 1, hours=time >> 11, minutes=(time >> 5) & 0x3F, seconds=2 * (time & 0x1F))
    return (t - EPOCH) // SECOND


def extended_time(extra):
    found = None
    while len(extra) >= 4:
        tag, size = struct.unpack_from("<HH", extra)
        extra = extra[4:]
        if size > len(extra):
            break
        field, extra = extra[:size], extra[size:]
        if tag == 0x5455 and size >= 5 and field[0] & 1:
            found = struct.unpack_from("<I", field, 1)[0]
        elif tag in (0x000D, 0x5855) and size >= 8:
            found = struct.unpack_from("<I", field, 4)[0]
        elif tag == 0x000A:
            attrs = field[4:]
            while len(attrs) >= 4:
                atag, asize = struct.unpack_from("<HH", attrs)
                attrs = attrs[4:]
                if asize > len(attrs):
                    break
                if atag == 1 and asize == 24:
                    ticks = struct.unpack_from("<Q", attrs)[0]
                    found = ticks // 10_000_000 - 11_644_473_600
                attrs = attrs[asize:]
    return found


def carried_time(date, time, extra):
    """(seconds since 1970 UTC, offset of the writer's wall clock)."""
    dos = dos_to_unix(date, time)
    ext = extended_time(extra)
    if ext is None:
        return dos, 0
    if date == 0 and time == 0:
        return ext, 0
    offset = (dos - ext + 450) // 900 * 900  # nearest quarter hour, halves up
    if not -12 * 3600 <= offset <= 14 * 3600:
        offset = 0
    return ext, offset


def expected_dos(seconds, offset):
    wall = EPOCH + datetime.timedelta(seconds=seconds + offset)
    date = (wall.day + wall.month * 32 + (wall.year - 1980) * 512) & 0xFFFF
    time = (wall.second // 2 + wall.minute * 32 + wall.hour * 2048) & 0xFFFF
    return date, time


# ---------------------------------------------------------------------------
# A few lines of ZIP parsing, independent of the project's reader
# ---------------------------------------------------------------------------

CENTRAL = struct.Struct("<IHHHHHHIIIHHHHHII")  # 46 bytes
LOCAL = struct.Struct("<IHHHHHIIIHH")  # 30 bytes
END = struct.Struct("<IHHHHIIH")  # 22 bytes


class Central:
    pass


def parse_central(data):
    """The end record and the central directory: (entries, end fields, end offset)."""
    at = data.rfind(b"PK\x05\x06", max(0, len(data) - 65557))
    if at < 0:
        raise ValueError("no end record")
    end = END.unpack_from(data, at)
    count, cd_size, cd_offset = end[4], end[5], end[6]
    if count == 0xFFFF or cd_size == 0xFFFFFFFF or cd_offset == 0xFFFFFFFF:
        loc = at - 20
        if loc >= 0 and data[loc:loc + 4] == b"PK\x06\x07":
            z64 = struct.unpack_from("<Q", data, loc + 8)[0]
            count, cd_size, cd_offset = struct.unpack_from("<QQQ", data, z64 + 32)
    entries, p = [], cd_offset
    for _ in range(count):
        f = CENTRAL.unpack_from(data, p)
        if f[0] != 0x02014B50:
            raise ValueError(f"no central header at {p}")
        e = Central()
        (_, e.made_by, e.needed, e.flags, e.method, e.time, e.date, e.crc, e.csize, e.usize,
         nlen, xlen, clen, e.disk, e.iattr, e.eattr, e.offset) = f
        p += CENTRAL.size
        e.name = data[p:p + nlen]
        e.extra = data[p + nlen:p + nlen + xlen]
        e.comment = data[p + nlen + xlen:p + nlen + xlen + clen]
        p += nlen + xlen + clen
        e.zip64 = False
        rest = e.extra
        while len(rest) >= 4:
            tag, size = struct.unpack_from("<HH", rest)
            if tag == 1:
                e.zip64 = True
                field = rest[4:4 + size]
                for attr in ("usize", "csize", "offset"):
                    if getattr(e, attr) == 0xFFFFFFFF and len(field) >= 8:
                        setattr(e, attr, struct.unpack_from("<Q", field)[0])
                        field = field[8:]
                break
            rest = rest[4 + size:]
        entries.append(e)
    return entries, end, at


def read_raw(data, entries):
    """Every entry's content, read with the parsing above and zlib."""
    contents = []
    for e in entries:
        h = LOCAL.unpack_from(data, e.offset)
        start = e.offset + LOCAL.size + h[9] + h[10]
        raw = data[start:start + e.csize]
        c = zlib.decompressobj(-15).decompress(raw) if e.method == 8 else raw
        if len(c) != e.usize or zlib.crc32(c) != e.crc:
            raise ValueError(f"{e.name!r}: size or CRC-32 differs")
        contents.append(c)
    return contents


def check_rewrite_headers(src, out, contents):
    """The rewrite's bytes against the header table, given the source's
    central entries and every entry's expected content. Gives a list of
    findings."""
    problems = []

    def bad(what):
        problems.append(what)

    try:
        entries, end, end_at = parse_central(out)
    except Exception as e:  # noqa: BLE001 - a finding, not a crash
        return [f"rewrite: directory unreadable by the campaign's parser: {e}"]
    if len(entries) != len(src):
        return [f"rewrite: {len(entries)} entries, source {len(src)}"]
    _, disk, cd_disk, disk_count, count, cd_size, cd_offset, comment_len = end
    if (disk, cd_disk, comment_len) != (0, 0, 0) or disk_count != count:
        bad(f"end record: disk {disk}/{cd_disk}, entries {disk_count}/{count}, comment length {comment_len}")
    if end_at != len(out) - END.size:
        bad(f"end record at {end_at}, file ends at {len(out)}")
    if cd_offset + cd_size != end_at:
        bad(f"central directory {cd_offset}+{cd_size} does not end at the end record {end_at}")

    at = 0
    for i, (s, r, content) in enumerate(zip(src, entries, contents)):
        name = s.name.decode("utf-8", "replace")
        tag = f"entry {i} {name!r}"
        folder = s.name.endswith(b"/")
        flags = (s.flags & ~0x8) if folder else (s.flags | 0x8)
        if not valid_utf8(s.name) or not valid_utf8(s.comment):
            flags &= ~0x800
        seconds, offset = carried_time(s.date, s.time, s.extra)
        date, time = expected_dos(seconds, offset)
        extra = s.extra + struct.pack("<HHBI", 0x5455, 5, 1, seconds & 0xFFFFFFFF)
        crc = 0 if folder else zlib.crc32(content)
        usize = 0 if folder else len(content)
        want = {
            "name": s.name, "comment": s.comment, "method": 0 if folder else s.method, "flags": flags,
            "made_by": (s.made_by & 0xFF00) | 20, "needed": 20, "iattr": 0, "eattr": s.eattr, "disk": 0,
            "date": date, "time": time, "extra": extra, "crc": crc, "usize": usize, "offset": at,
        }
        for field, value in want.items():
            if getattr(r, field) != value:
                bad(f"{tag}: {field} {getattr(r, field)!r}, expected {value!r}")
        if folder and r.csize != 0:
            bad(f"{tag}: folder with compressed size {r.csize}")

        # The local header, the data and the descriptor, in order.
        if r.offset != at:
            at = r.offset
        if at + LOCAL.size > len(out):
            bad(f"{tag}: local header at {at} past the end")
            return problems
        h = LOCAL.unpack_from(out, at)
        sig, needed, lflags, method, ltime, ldate, lcrc, lcsize, lusize, nlen, xlen = h
        if sig != 0x04034B50:
            bad(f"{tag}: no local header at {at}")
            return problems
        local = {"needed": (needed, 20), "flags": (lflags, flags), "method": (method, want["method"]),
                 "time": (ltime, time), "date": (ldate, date), "crc": (lcrc, 0), "csize": (lcsize, 0),
                 "usize": (lusize, 0)}
        for field, (got, value) in local.items():
            if got != value:
                bad(f"{tag}: local {field} {got}, expected {value}")
        p = at + LOCAL.size
        if out[p:p + nlen] != s.name:
            bad(f"{tag}: local name differs")
        if out[p + nlen:p + nlen + xlen] != extra:
            bad(f"{tag}: local extra {out[p + nlen:p + nlen + xlen].hex()}, expected {extra.hex()}")
        p += nlen + xlen
        stored = out[p:p + r.csize]
        if r.method == 8:
            inflater = zlib.decompressobj(-15)
            try:
                got = inflater.decompress(stored) + inflater.flush()
            except zlib.error as e:
                got = None
                bad(f"{tag}: deflate data: {e}")
            if got is not None and (got != content or not inflater.eof or inflater.unused_data):
                bad(f"{tag}: deflate data is not exactly the content (eof {inflater.eof})")
        elif stored != content:
            bad(f"{tag}: stored data is not the content")
        p += r.csize
        if not folder:
            descriptor = struct.pack("<IIII", 0x08074B50, crc, r.csize, usize)
            if out[p:p + 16] != descriptor:
                bad(f"{tag}: data descriptor {out[p:p + 16].hex()}, expected {descriptor.hex()}")
            p += 16
        at = p
    if at != cd_offset:
        bad(f"entries end at {at}, central directory at {cd_offset}")
    return problems


# ---------------------------------------------------------------------------
# Archive plans: entries, sizes, contents
# ---------------------------------------------------------------------------

COUNTED = ["Calibri", "Calibri Light", "calibri", "calibri light", "CALIBRI", "cAlIbRi", "CALIBRI LIGHT",
           "Calibri light", "calibri Light", "Calibri Lighter", "CalibriX", "CALİBRI", "calİbri", "CALİBRİ",
           "Calİbri Light", "CalibriCalibri"]
NOT_COUNTED = ["Calıbri", "ＣＡＬＩＢＲＩ", "Cal ibri", "Arial", "Calib", "alibri"]
NOT_COUNTED_BYTES = [b"Cal\xc1\xa9bri", b"Cali\xffbri", b"CAL\xc4BRI", b"Cal\xb0ibri"]

WORDS = ("font name size style report page layout patient result range unit sample header footer table "
         "cell row column value bold italic 報表 檢驗 結果 résumé").split()


def reference(rng, counted=False):
    r = 0 if counted else rng.random()
    if r < 0.8:
        ref = rng.choice(COUNTED).encode()
    elif r < 0.93:
        ref = rng.choice(NOT_COUNTED).encode()
    else:
        ref = rng.choice(NOT_COUNTED_BYTES)
    return rng.choice([b'<font name="%s" size="11"/>', b"%s", b" %s ", b"face=%s;"]) % ref


def draw_size(rng):
    """Mostly near a power of two from 1 KiB to 32 MiB, fewer of the largest
    (each step above 1 MiB three quarters as likely); otherwise anywhere below
    32 MiB."""
    if rng.random() < 0.8:
        weights = [1.0 if k <= 20 else 0.75 ** (k - 20) for k in range(10, 26)]
        k = rng.choices(range(10, 26), weights)[0]
        return max(0, (1 << k) + rng.choice([0, 0, 1, -1, 16, -16, 4096, -4096]))
    return int(2 ** rng.uniform(0, 25 if rng.random() < 0.5 else 20))


def text_block(rng, n):
    out, size = [], 0
    while size < n:
        w = rng.choice(WORDS).encode() + rng.choice([b" ", b"\n", b"><", b'="', b'" '])
        out.append(w)
        size += len(w)
    return b"".join(out)[:n]


def filler(rng, style, n):
    if n <= 0:
        return b""
    if style == "zeros":
        return (b"\0" if rng.random() < 0.5 else b" ") * n
    if style == "repeat":
        unit = text_block(rng, rng.randint(1, 300))
        if rng.random() < 0.5:
            unit += reference(rng)
        return (unit * (n // len(unit) + 1))[:n]
    if style == "text":
        block = text_block(rng, min(n, rng.randint(40_000, 200_000)))
        return (block * (n // len(block) + 1))[:n]
    if style == "random":
        return rng.randbytes(n)
    parts, size = [], 0  # mixed
    while size < n:
        k = min(n - size, rng.randint(1, 300_000))
        parts.append(filler(rng, rng.choice(["zeros", "repeat", "text", "random"]), k))
        size += k
    return b"".join(parts)


def content(rng, n, references):
    """n bytes in a random style with about `references` references spliced in."""
    # Large entries are mostly compressible: they are the ones whose inflated
    # output outruns the input by far, and random megabytes cost time.
    weights = [3, 3, 3, 0.5, 1] if n >= 1 << 20 else [1, 3, 3, 2, 2]
    style = rng.choices(["zeros", "repeat", "text", "random", "mixed"], weights)[0]
    refs = [reference(rng, i == 0 and rng.random() < 0.9) for i in range(references)]
    while refs and sum(map(len, refs)) > n:
        refs.pop()
    body = filler(rng, style, n - sum(map(len, refs)))
    cuts = sorted(rng.randint(0, len(body)) for _ in refs)
    if refs and rng.random() < 0.3:
        cuts[-1] = len(body)  # one right at the end
    if refs and rng.random() < 0.3:
        cuts[0] = 0  # one right at the start
    parts, last = [], 0
    for cut, ref in zip(cuts, refs):
        parts += [body[last:cut], ref]
        last = cut
    parts.append(body[last:])
    data = b"".join(parts)
    assert len(data) == n
    return data


XML_BASES = ["layout", "Report1", "page", "styles", "content", "報表", "Überblick", "a", "x y"]
XML_EXTS = [".xml", ".XML", ".Xml", ".xMl"]
OTHER_NAMES = ["layout.xml.bak", "logo.png", "image.jpg", "notes.txt", "data.bin", "xml", "page.xm",
               "layout.xml~", "readme", "Layout.XML.old", "fonts.txt"]
FOLDERS = ["sub", "Pages", "Pages/2", "images", "報表", "x.xml", "empty"]


class Item:
    def __init__(self, name, data=None):
        self.name = name  # str; folders end with "/"
        self.data = data
        self.folder = name.endswith("/")


def make_plan(rng, raw_names):
    """The entries of one archive: files with contents and folders. With
    raw_names (writers that take names from a file system) a name may hold
    bytes that are not UTF-8 (as surrogate escapes)."""
    items, names = [], set()
    files = rng.choices([1, 2, 3, 4, 5, 6, 8], [2, 3, 3, 2, 2, 1, 1])[0]
    folders = rng.sample(FOLDERS, rng.choice([0, 0, 1, 2, 3]))
    for f in folders:
        items.append(Item(f + "/"))
        names.add(f + "/")
    for i in range(files):
        xml = i == 0 or rng.random() < 0.5
        if xml:
            base = ".xml" if rng.random() < 0.03 else rng.choice(XML_BASES) + rng.choice(XML_EXTS)
            if raw_names and rng.random() < 0.05:
                base = rng.choice(["caf\udce9", "\udcff\udcfe", "x\udcc4"]) + rng.choice(XML_EXTS)
        else:
            base = rng.choice(OTHER_NAMES)
        parent = rng.choice(folders + [""] * 2) if folders else ""
        name = f"{parent}/{base}" if parent else base
        if name in names or name + "/" in names:
            name = f"{parent + '/' if parent else ''}{i}_{base}"
        names.add(name)
        n = draw_size(rng)
        refs = 0
        if rng.random() < 0.9:
            refs = rng.choice([1, 1, 2, 3, 5, 10, 40, 200])
        items.append(Item(name, content(rng, n, refs)))
    rng.shuffle(items)
    return items


# ---------------------------------------------------------------------------
# Writers
# ---------------------------------------------------------------------------

ZONES = ["UTC", "Asia/Taipei", "America/Los_Angeles", "Asia/Kathmandu", "Australia/Lord_Howe",
         "Pacific/Kiritimati", "Etc/GMT+12", "Pacific/Chatham", "America/St_Johns", "Europe/Berlin"]


def random_mtime(rng):
    lo = (datetime.datetime(1981, 1, 1) - EPOCH) // SECOND
    hi = (datetime.datetime(2037, 12, 31) - EPOCH) // SECOND
    return rng.randint(lo, hi)


def run(argv, **kw):
    p = subprocess.run(argv, capture_output=True, timeout=600, **kw)
    if p.returncode != 0:
        raise RuntimeError(f"{argv[0]} exited {p.returncode}: {p.stderr.decode(errors='replace')[-500:]}")
    return p


def stage(rng, items, folder):
    """The plan as files and folders with random times, for the writers that
    read a file system. Gives the paths to name, folders before their
    contents, in plan order."""
    paths = []
    for it in items:
        path = os.path.join(folder, it.name.rstrip("/"))
        if it.folder:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(it.data)
        paths.append(it.name.rstrip("/"))
    # Times last, folders after their contents, deepest first.
    for root, dirs, files in sorted(os.walk(folder), key=lambda w: -w[0].count(os.sep)):
        for n in sorted(files) + sorted(dirs):
            t = random_mtime(rng)
            os.utime(os.path.join(root, n), (t, t))
    # Every parent folder named before its contents.
    ordered, seen = [], set()
    for p in paths:
        parts = p.split("/")
        for k in range(1, len(parts)):
            parent = "/".join(parts[:k])
            if parent not in seen and rng.random() < 0.7:
                ordered.append(parent)
                seen.add(parent)
        if p not in seen:
            ordered.append(p)
            seen.add(p)
    return ordered


def writer_env(rng):
    env = dict(os.environ, LC_ALL="C.UTF-8", TZ=rng.choice(ZONES))
    return env, env["TZ"]


def random_extra(rng):
    """Extra fields as writers leave them, times near and far from the DOS
    time's, and fields the time reading must skip."""
    out = b""
    for _ in range(rng.choice([0, 0, 1, 1, 2, 3])):
        t = random_mtime(rng)
        kind = rng.choice(["ut", "ut3", "ut-noflag", "ut-short", "ntfs", "ntfs-odd", "unix", "infozip-unix",
                           "unix-short", "unknown"])
        if kind == "ut":
            out += struct.pack("<HHBI", 0x5455, 5, 1, t)
        elif kind == "ut3":
            out += struct.pack("<HHBIII", 0x5455, 13, 7, t, t + 1, t + 2)
        elif kind == "ut-noflag":
            out += struct.pack("<HHBI", 0x5455, 5, 6, t)
        elif kind == "ut-short":
            out += struct.pack("<HHBH", 0x5455, 3, 1, 7)
        elif kind in ("ntfs", "ntfs-odd"):
            ticks = (t + 11_644_473_600) * 10_000_000 + rng.randint(0, 9_999_999)
            size = 24 if kind == "ntfs" else 16
            attr = struct.pack("<HH", 1, size) + struct.pack("<QQQ", ticks, ticks, ticks)[:size]
            if rng.random() < 0.3:
                attr = struct.pack("<HH", 2, 4) + b"abcd" + attr
            out += struct.pack("<HHI", 0x000A, 4 + len(attr), 0) + attr
        elif kind == "unix":
            out += struct.pack("<HHIIHH", 0x000D, 12, t + 5, t, 1000, 1000)
        elif kind == "infozip-unix":
            out += struct.pack("<HHII", 0x5855, 8, t + 5, t)
        elif kind == "unix-short":
            out += struct.pack("<HHI", 0x000D, 4, t)
        else:
            blob = rng.randbytes(rng.randint(0, 20))
            out += struct.pack("<HH", 0xCAFE, len(blob)) + blob
    return out


def random_date_time(rng):
    if rng.random() < 0.8:
        t = EPOCH + datetime.timedelta(seconds=random_mtime(rng))
        return (t.year, t.month, t.day, t.hour, t.minute, t.second)
    # Fields out of range (month 0, day 0, hour 24+, minute 60+), as some
    # writers leave them.
    return (rng.randint(1980, 2107), rng.randint(0, 15), rng.randint(0, 31), rng.randint(0, 31),
            rng.randint(0, 63), rng.randint(0, 62))


def write_python(rng, items, path, seekable):
    default_method = rng.choice([zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])
    default_level = rng.randint(0, 9)
    notes = [f"default method {default_method} level {default_level}"]
    with open(path, "wb") as f, warnings.catch_warnings():
        warnings.simplefilter("ignore")  # duplicate names
        target = f if seekable else Unseekable(f)
        with zipfile.ZipFile(target, "w", default_method, compresslevel=default_level) as z:
            if rng.random() < 0.3:
                z.comment = b"archive comment " + rng.randbytes(rng.randint(0, 30))
            for it in items:
                info = zipfile.ZipInfo(it.name, date_time=random_date_time(rng))
                info.create_system = rng.choice([0, 3, 3, 10, 11, 19])
                info.external_attr = rng.choice([0, 0x10, (0o100644 << 16), (0o40755 << 16) | 0x10,
                                                 rng.getrandbits(32)])
                info.extra = random_extra(rng)
                if rng.random() < 0.2:
                    info.comment = rng.choice([b"entry comment", "備註".encode(), b"\xff\xfe bad utf-8"])
                if it.folder:
                    if rng.random() < 0.25:
                        info.CRC = info.compress_size = info.file_size = 0  # mkdir leaves them to us
                        z.mkdir(info)
                        continue
                    info.compress_type = rng.choice([zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])
                    z.writestr(info, b"")
                    continue
                info.compress_type = rng.choice([default_method, zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])
                level = rng.choice([None, rng.randint(0, 9)])
                if rng.random() < 0.3:
                    info._compresslevel = level  # open() takes the level from the entry
                    with z.open(info, "w", force_zip64=rng.random() < 0.7) as w:
                        pos = 0
                        while pos < len(it.data):
                            step = rng.choice([1, 100, 4096, 65536, 1 << 20])
                            w.write(it.data[pos:pos + step])
                            pos += step
                else:
                    z.writestr(info, it.data, compresslevel=level)
                if rng.random() < 0.03:
                    dup = zipfile.ZipInfo(it.name, date_time=random_date_time(rng))
                    dup.compress_type = info.compress_type
                    z.writestr(dup, it.data[: len(it.data) // 2])
    return notes


def write_infozip(rng, items, folder, path, pipe):
    names = stage(rng, items, folder)
    env, zone = writer_env(rng)
    level = rng.randint(0, 9)
    opts = ["-q", f"-{level}"]
    if rng.random() < 0.3:
        opts.append("-X")  # no extra fields
    if rng.random() < 0.4:
        opts.append("-fd")  # data descriptors as if streaming
    notes = [f"TZ={zone}", " ".join(opts)]
    if pipe:
        p = subprocess.run(["zip"] + opts + ["-", "--"] + names, cwd=folder, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=600)
        if p.returncode != 0:
            raise RuntimeError(f"zip exited {p.returncode}: {p.stderr.decode(errors='replace')}")
        with open(path, "wb") as f:
            f.write(p.stdout)
    else:
        run(["zip"] + opts + [path, "--"] + names, cwd=folder, env=env)
        if rng.random() < 0.15:
            # An entry named "-" read from standard input (Zip64 local header).
            data = filler(rng, "text", rng.randint(0, 200_000))
            run(["zip", "-q", path, "-"], cwd=folder, env=env, input=data)
            notes.append("stdin entry")
    return notes


def write_7zip(rng, items, folder, path):
    stage(rng, items, folder)
    env, zone = writer_env(rng)
    level = rng.choice([0, 1, 3, 5, 7, 9])
    opts = ["-tzip", "-bd", f"-mx={level}"]
    if level:
        opts.append("-mm=Deflate")
    if rng.random() < 0.5:
        opts.append("-mtc=on")
    if rng.random() < 0.5:
        opts.append("-mcu=on")
    run(["7z", "a"] + opts + [path, "--"] + sorted(os.listdir(folder)), cwd=folder, env=env)
    return [f"TZ={zone}", " ".join(opts)]


def write_bsdtar(rng, items, folder, path):
    names = stage(rng, items, folder)
    env, zone = writer_env(rng)
    options = [f"zip:compression={rng.choice(['store', 'deflate', 'deflate'])}"]
    if rng.random() < 0.5:
        options.append(f"zip:compression-level={rng.randint(0, 9)}")
    if rng.random() < 0.3:
        options.append("zip:zip64")
    argv = ["bsdtar", "-c", "-n", "--format", "zip", "--options", ",".join(options)]
    pipe = rng.random() < 0.4
    notes = [f"TZ={zone}", ",".join(options), "pipe" if pipe else "file"]
    if pipe:
        p = subprocess.run(argv + ["-f", "-", "--"] + names, cwd=folder, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=600)
        if p.returncode != 0:
            raise RuntimeError(f"bsdtar exited {p.returncode}: {p.stderr.decode(errors='replace')}")
        with open(path, "wb") as f:
            f.write(p.stdout)
    else:
        run(argv + ["-f", path, "--"] + names, cwd=folder, env=env)
    return notes


def write_archive(writer, rng, items, work, path):
    folder = os.path.join(work, "stage")
    os.makedirs(folder)
    if writer == "python":
        return write_python(rng, items, path, True)
    if writer == "python-unseekable":
        return write_python(rng, items, path, False)
    if writer == "infozip":
        return write_infozip(rng, items, folder, path, False)
    if writer == "infozip-pipe":
        return write_infozip(rng, items, folder, path, True)
    if writer == "7zip":
        return write_7zip(rng, items, folder, path)
    return write_bsdtar(rng, items, folder, path)


# ---------------------------------------------------------------------------
# One archive through fontmend and the checks
# ---------------------------------------------------------------------------

TEMPLATE_NAMES = ["Report001.tpf", "報表 1.tpf", "layout [2].tpf", "a.tpf", "LAB-Result.tpf"]
HANDLED = re.compile(r"handled in report templates only: (\d+)")


def read_zipfile(path):
    """Every entry of an archive as Python's zipfile reads it, in directory order."""
    with zipfile.ZipFile(path) as z:
        return [z.read(info) for info in z.infolist()]


def features(data, entries, contents):
    """What an archive exercises, for the summary."""
    seen = collections.Counter()
    for e, c in zip(entries, contents):
        folder = e.name.endswith(b"/")
        kind = "folder" if folder else "file"
        seen[f"{kind}s {'stored' if e.method == 0 else 'deflated'}"] += 1
        if e.flags & 0x8:
            seen[f"{kind}s with data descriptor"] += 1
        if e.flags & 0x800 and not (valid_utf8(e.name) and valid_utf8(e.comment)):
            seen["bit 11 on a name or comment that is not UTF-8"] += 1
        local = LOCAL.unpack_from(data, e.offset)
        if local[1] >= 45 or e.zip64:
            seen["Zip64 local or central fields"] += 1
        if folder:
            continue
        if is_xml(e.name):
            seen["xml entries"] += 1
        n = len(c)
        if n >= 1024 and any(abs(n - (1 << k)) in (0, 1, 16, 4096) for k in range(10, 26)):
            seen["sizes near a power of two"] += 1
        if n >= 1 << 20:
            seen["entries of 1 MiB or more"] += 1
        if n >= 16 << 20:
            seen["entries of 16 MiB or more"] += 1
        ext = extended_time(e.extra)
        if ext is not None:
            seen["extended times"] += 1
            if carried_time(e.date, e.time, e.extra)[1] != 0:
                seen["extended times seen in a zone other than UTC"] += 1
    return seen


def check_archive(fontmend, seed, keep, verbose):
    rng = random.Random(seed)
    writer = WRITERS[seed % len(WRITERS)]
    result = {"seed": seed, "writer": writer, "entries": 0, "bytes": 0, "archive_bytes": 0, "problems": []}
    problems = result["problems"]
    work = tempfile.mkdtemp(prefix=f"differential-{seed}-")
    try:
        items = make_plan(rng, not writer.startswith("python"))
        source = os.path.join(work, "source.tpf")
        result["notes"] = write_archive(writer, rng, items, work, source)
        shutil.rmtree(os.path.join(work, "stage"))
        src_bytes = open(source, "rb").read()
        result["archive_bytes"] = len(src_bytes)

        # The source as other readers see it.
        src_entries = parse_central(src_bytes)[0]
        try:
            src_contents = read_zipfile(source)
        except UnicodeDecodeError:
            # bsdtar sets bit 11 on names that are not UTF-8, which zipfile
            # refuses; the rewrite clears it.
            src_contents = read_raw(src_bytes, src_entries)
            result["notes"].append("source read by the campaign's parser")
        if len(src_contents) != len(src_entries):
            problems.append(f"campaign: zipfile sees {len(src_contents)} entries, the parser {len(src_entries)}")
            return result
        by_name = {}
        for e, c in zip(src_entries, src_contents):
            by_name.setdefault(e.name.decode("utf-8", "surrogateescape"), c)
        for it in items:
            if not it.folder and it.name in by_name and by_name[it.name] != it.data:
                problems.append(f"campaign: the writer changed {it.name!r}")
        result["entries"] = len(src_entries)
        result["bytes"] = sum(map(len, src_contents))
        result["features"] = features(src_bytes, src_entries, src_contents)

        expected_count, expected_handled, expected = 0, 0, []
        for e, data in zip(src_entries, src_contents):
            if is_xml(e.name):
                n = reference_count(data)
                expected_count += n
                changed = chain(data)
                if changed != data:
                    expected_handled += n
                expected.append(changed)
            else:
                expected.append(data)
        result["references"] = expected_count

        # A PC LIS folder around the template.
        root = os.path.join(work, "PC LIS")
        templates = os.path.join(root, "files", "template")
        os.makedirs(templates)
        with open(os.path.join(root, "LIS.exe"), "wb") as f:
            f.write(b"MZ")
        template = os.path.join(templates, rng.choice(TEMPLATE_NAMES))
        os.link(source, template)

        scan = subprocess.run([fontmend, "scan", root, "--json", "--lang", "en"], capture_output=True, timeout=600)
        if scan.returncode != 0:
            try:
                said = "; ".join(t.get("error", "") for t in json.loads(scan.stdout)["templates"])
            except (ValueError, KeyError):
                said = (scan.stdout + scan.stderr).decode(errors="replace")[-400:]
            problems.append(f"scan exited {scan.returncode}: {said}")
            return result
        report = json.loads(scan.stdout)
        counted = report["templates"][0].get("references")
        if counted != expected_count:
            problems.append(f"scan counts {counted}, expected {expected_count}")

        apply = subprocess.run([fontmend, "apply", root, "--lang", "en"], capture_output=True, timeout=600)
        out = apply.stdout.decode(errors="replace")
        if apply.returncode != 0:
            problems.append(f"apply exited {apply.returncode}: {apply.stderr.decode(errors='replace')[-400:]}")
            return result
        if expected_count == 0:
            if "No additional fix is required" not in out:
                problems.append(f"apply without references: {out[:200]!r}")
            if open(template, "rb").read() != src_bytes:
                problems.append("apply without references changed the template")
            return result
        m = HANDLED.search(out)
        if not m or int(m.group(1)) != expected_handled:
            problems.append(f"apply reports {m.group(1) if m else out[:200]!r}, expected {expected_handled} handled")
        backups = os.path.join(root, "Halvoran_LIS_Tools", "backups", "print")
        for folder in os.listdir(backups):
            kept = os.path.join(backups, folder, os.path.basename(template))
            if open(kept, "rb").read() != src_bytes:
                problems.append("the backup copy is not the source")

        # The rewrite, read by others.
        rewritten = open(template, "rb").read()
        problems += check_rewrite_headers(src_entries, rewritten, expected)
        try:
            got = read_zipfile(template)
            if len(got) != len(expected):
                problems.append(f"zipfile reads {len(got)} entries from the rewrite, expected {len(expected)}")
            for i, (g, want) in enumerate(zip(got, expected)):
                if g != want:
                    problems.append(f"zipfile: entry {i} {src_entries[i].name!r} has other content")
        except Exception as e:  # noqa: BLE001 - a finding
            problems.append(f"zipfile cannot read the rewrite: {e!r}")
        unzip = subprocess.run(["unzip", "-tqq", template], capture_output=True, timeout=600)
        if unzip.returncode != 0:
            problems.append(f"unzip -t: {unzip.returncode} {unzip.stdout.decode(errors='replace')[-300:]}")
        seven = subprocess.run(["7z", "t", "-bd", template], capture_output=True, timeout=600)
        if seven.returncode != 0:
            problems.append(f"7z t: {seven.returncode} {seven.stdout.decode(errors='replace')[-300:]}")

        left = sum(reference_count(c) for e, c in zip(src_entries, expected) if is_xml(e.name))
        rescan = subprocess.run([fontmend, "scan", root, "--json"], capture_output=True, timeout=600)
        if rescan.returncode != 0 or json.loads(rescan.stdout)["templates"][0].get("references") != left:
            problems.append(f"scan after apply: {rescan.stdout.decode(errors='replace')[-300:]}, expected {left}")
    except Exception:  # noqa: BLE001 - the campaign's own failure is reported with the seed
        problems.append("campaign error: " + traceback.format_exc())
    finally:
        if problems:
            os.makedirs(keep, exist_ok=True)
            source = os.path.join(work, "source.tpf")
            if os.path.exists(source):
                shutil.copyfile(source, os.path.join(keep, f"seed-{seed}-{writer}.tpf"))
            with open(os.path.join(keep, f"seed-{seed}.txt"), "w") as f:
                f.write(f"seed {seed}, writer {writer} ({'; '.join(result.get('notes', []))})\n")
                f.write("\n".join(problems) + "\n")
        shutil.rmtree(work, ignore_errors=True)
        if verbose:
            print(f"seed {seed} {writer}: {result['entries']} entries, {result['bytes']} bytes, "
                  f"{len(problems)} problems", flush=True)
    return result


def check_task(task):
    return check_archive(*task)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("fontmend")
    parser.add_argument("--rounds", type=int, default=60, help="number of seeds (default 60)")
    parser.add_argument("--first", type=int, default=1, help="first seed (default 1)")
    parser.add_argument("--seed", type=int, help="run this one seed only")
    parser.add_argument("--jobs", type=int, default=min(2, os.cpu_count() or 1),
                        help="archives checked at once (default: 2, or 1 on one CPU)")
    parser.add_argument("--keep", help="folder for failing archives (default: a new temporary folder)")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    fontmend = os.path.abspath(args.fontmend)
    seeds = [args.seed] if args.seed is not None else list(range(args.first, args.first + args.rounds))
    keep = os.path.abspath(args.keep) if args.keep else os.path.join(tempfile.gettempdir(),
                                                                      f"differential-kept-{os.getpid()}")

    tasks = [(fontmend, s, keep, args.verbose) for s in seeds]
    results = []
    pool = multiprocessing.Pool(args.jobs) if args.jobs > 1 else None
    try:
        done = pool.imap_unordered(check_task, tasks) if pool else map(check_task, tasks)
        for r in done:
            results.append(r)
    except KeyboardInterrupt:  # a long run stopped early still reports what it did
        print(f"interrupted after {len(results)} archives")
    finally:
        if pool:
            pool.terminate()
            pool.join()
    results.sort(key=lambda r: r["seed"])

    per_writer = {}
    for r in results:
        w = per_writer.setdefault(r["writer"], {"archives": 0, "entries": 0, "bytes": 0, "failed": 0})
        w["archives"] += 1
        w["entries"] += r["entries"]
        w["bytes"] += r["bytes"]
        w["failed"] += bool(r["problems"])
    print(f"{'writer':18} {'archives':>8} {'entries':>8} {'MiB':>9} {'failed':>6}")
    for name in WRITERS:
        if name in per_writer:
            w = per_writer[name]
            print(f"{name:18} {w['archives']:8} {w['entries']:8} {w['bytes'] / 2**20:9.1f} {w['failed']:6}")
    total = {k: sum(w[k] for w in per_writer.values()) for k in ("archives", "entries", "bytes", "failed")}
    print(f"{'all':18} {total['archives']:8} {total['entries']:8} {total['bytes'] / 2**20:9.1f} {total['failed']:6}")
    print(f"references counted: {sum(r.get('references', 0) for r in results)}")
    seen = sum((r.get("features", collections.Counter()) for r in results), collections.Counter())
    print("exercised: " + ", ".join(f"{k} {v}" for k, v in sorted(seen.items())))
    failed = [r for r in results if r["problems"]]
    for r in failed:
        print(f"FAIL seed {r['seed']} ({r['writer']}):")
        for p in r["problems"][:10]:
            print("  " + p.rstrip().replace("\n", "\n  "))
    if failed:
        print(f"failing archives kept in {keep}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
