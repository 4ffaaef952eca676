#!/usr/bin/env python3
"""Checks the resources and the logo of a Windows build of Fontmend.

Usage: check-resources.py EXE LOGO_BMP

EXE (PE32 or PE32+) must carry exactly these resources, all in US English
(language 1033), and nothing else:
  RT_GROUP_ICON (14) ID 1: seven 32-bit images of 16, 24, 32, 48, 64, 128
                           and 256 px, which are icons 1 to 7 in that order
  RT_ICON (3) IDs 1 to 7:  each a PNG of its image (8-bit RGBA)
so no manifest (24), no version information (16) and no other type.

LOGO_BMP must be the program's logo as a file: a 280 x 180, 24-bit, BI_RGB,
bottom-up Windows BMP of 151,254 bytes with the usual 54-byte headers; and
its exact bytes must occur in EXE, which carries the logo in its data.

Prints what it finds. Exit status 0 when all of that holds, 1 with a message
naming the first thing that does not, 2 on wrong usage.
"""

import struct
import sys

RT_ICON = 3
RT_GROUP_ICON = 14
TYPE_NAMES = {
    1: "RT_CURSOR",
    2: "RT_BITMAP",
    3: "RT_ICON",
    4: "RT_MENU",
    5: "RT_DIALOG",
    6: "RT_STRING",
    7: "RT_FONTDIR",
    8: "RT_FONT",
    9: "RT_ACCELERATOR",
    10: "RT_RCDATA",
    11: "RT_MESSAGETABLE",
    12: "RT_GROUP_CURSOR",
    14: "RT_GROUP_ICON",
    16: "RT_VERSION",
    17: "RT_DLGINCLUDE",
    19: "RT_PLUGPLAY",
    20: "RT_VXD",
    21: "RT_ANICURSOR",
    22: "RT_ANIICON",
    23: "RT_HTML",
    24: "RT_MANIFEST",
}
LANGUAGE = 1033  # US English
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

LOGO_SIZE = 151254
LOGO_FIELDS = (
    # (offset, struct format, name, wanted value)
    (0, "2s", "signature", b"BM"),
    (2, "<I", "file size", LOGO_SIZE),
    (6, "<H", "reserved 1", 0),
    (8, "<H", "reserved 2", 0),
    (10, "<I", "pixel data offset", 54),
    (14, "<I", "info header size", 40),
    (18, "<i", "width", 280),
    (22, "<i", "height (positive: bottom-up)", 180),
    (26, "<H", "planes", 1),
    (28, "<H", "bits per pixel", 24),
    (30, "<I", "compression (0: BI_RGB)", 0),
    (34, "<I", "image size", 151200),
    (38, "<i", "horizontal pixels per metre", 3780),
    (42, "<i", "vertical pixels per metre", 3780),
    (46, "<I", "colours used", 0),
    (50, "<I", "important colours", 0),
)


class Failure(Exception):
    pass


def type_name(rtype):
    if isinstance(rtype, str):
        return f'named type "{rtype}"'
    return f"{TYPE_NAMES.get(rtype, 'type')} ({rtype})"


def entry_name(name):
    return f'"{name}"' if isinstance(name, str) else str(name)


def unpack(fmt, data, offset, what):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise Failure(f"{what} lies outside the file")
    return struct.unpack_from(fmt, data, offset)


# ---------------------------------------------------------------------------
# The logo file.


def check_logo(path):
    try:
        with open(path, "rb") as f:
            logo = f.read()
    except OSError as e:
        raise Failure(f"cannot read the logo {path}: {e.strerror}")
    if len(logo) != LOGO_SIZE:
        raise Failure(f"logo {path} has {len(logo)} bytes, expected {LOGO_SIZE}")
    for offset, fmt, name, wanted in LOGO_FIELDS:
        (value,) = struct.unpack_from(fmt, logo, offset)
        if value != wanted:
            raise Failure(f"logo {path}: {name} is {value!r}, expected {wanted!r}")
    print(f"logo {path}: BMP 280 x 180, 24 bits per pixel, BI_RGB, bottom-up, {len(logo)} bytes")
    return logo


# ---------------------------------------------------------------------------
# The executable.


class Image:
    """A PE file: its kind and a mapping from addresses to file offsets."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise Failure("not a Windows executable: no MZ header")
        (pe_offset,) = unpack("<I", data, 0x3C, "the PE header's offset")
        if data[pe_offset : pe_offset + 4] != b"PE\0\0":
            raise Failure("not a Windows executable: no PE signature")
        coff = pe_offset + 4
        machine, sections, _, _, _, optional_size, _ = unpack("<HHIIIHH", data, coff, "the COFF header")
        optional = coff + 20
        (magic,) = unpack("<H", data, optional, "the optional header")
        if magic == 0x10B:
            self.kind, directories_at = "PE32", 96
        elif magic == 0x20B:
            self.kind, directories_at = "PE32+", 112
        else:
            raise Failure(f"optional header magic 0x{magic:x} is neither PE32 nor PE32+")
        self.machine = {0x14C: "i386", 0x8664: "x86-64"}.get(machine, f"machine 0x{machine:x}")
        (directory_count,) = unpack("<I", data, optional + directories_at - 4, "the directory count")
        if directory_count > 2 and directories_at + 8 * 3 <= optional_size:
            self.resource_rva, self.resource_size = unpack(
                "<II", data, optional + directories_at + 8 * 2, "the resource directory entry"
            )
        else:
            self.resource_rva, self.resource_size = 0, 0
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw_at = unpack("<8sIIII", data, table + 40 * i, "the section table")
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), rva, max(vsize, raw_size), raw_size, raw_at))

    def read(self, rva, size, what):
        """size bytes at address rva, from the file."""
        for _, start, span, raw_size, raw_at in self.sections:
            if start <= rva and rva + size <= start + span:
                if rva + size > start + raw_size:
                    raise Failure(f"{what} lies past its section's data in the file")
                offset = raw_at + rva - start
                if offset + size > len(self.data):
                    raise Failure(f"{what} lies outside the file")
                return self.data[offset : offset + size]
        raise Failure(f"{what} (address 0x{rva:x}, {size} bytes) lies in no section")


def read_resources(image):
    """Every resource as (type, name, language, data); type, name and
    language are numbers, or strings for named entries."""
    if image.resource_rva == 0 or image.resource_size == 0:
        raise Failure("the program has no resources")
    section = image.read(image.resource_rva, image.resource_size, "the resource section")

    def directory(offset, level):
        count_named, count_ids = unpack("<HH", section, offset + 12, "a resource directory")
        entries = []
        for i in range(count_named + count_ids):
            name, target = unpack("<II", section, offset + 16 + 8 * i, "a resource directory entry")
            if name & 0x80000000:
                (length,) = unpack("<H", section, name & 0x7FFFFFFF, "a resource name")
                start = (name & 0x7FFFFFFF) + 2
                if start + 2 * length > len(section):
                    raise Failure("a resource name lies outside the resource section")
                key = section[start : start + 2 * length].decode("utf-16-le", "replace")
            else:
                key = name & 0xFFFF
            is_directory = bool(target & 0x80000000)
            if is_directory != (level < 2):
                raise Failure("the resource tree is not three levels deep (type, name, language)")
            entries.append((key, target & 0x7FFFFFFF))
        return entries

    resources = []
    for rtype, names_at in directory(0, 0):
        for name, languages_at in directory(names_at, 1):
            for language, leaf_at in directory(languages_at, 2):
                rva, size, _, _ = unpack("<IIII", section, leaf_at, "a resource data entry")
                data = image.read(rva, size, f"the data of {type_name(rtype)} {entry_name(name)}")
                resources.append((rtype, name, language, data))
    return resources


def describe(resources):
    by_type = {}
    for rtype, name, language, data in resources:
        by_type.setdefault(rtype, []).append(f"{entry_name(name)} [{entry_name(language)}, {len(data)} bytes]")
    for rtype, entries in by_type.items():
        print(f"  {type_name(rtype)}: " + ", ".join(entries))


def check_resources(resources):
    types = []
    for rtype, _, _, _ in resources:
        if rtype not in types:
            types.append(rtype)
    for rtype in types:
        if rtype not in (RT_ICON, RT_GROUP_ICON):
            raise Failure(
                f"resource type {type_name(rtype)} is present; the program must have only RT_ICON (3)"
                " and RT_GROUP_ICON (14)"
            )
    for rtype, name, language, _ in resources:
        if language != LANGUAGE:
            raise Failure(
                f"resource {type_name(rtype)} {entry_name(name)} is in language {entry_name(language)},"
                f" expected {LANGUAGE} (US English)"
            )

    def named(rtype):
        out = {}
        for t, name, _, data in resources:
            if t != rtype:
                continue
            if name in out:
                raise Failure(f"{type_name(rtype)} {entry_name(name)} is there in more than one language")
            out[name] = data
        return out

    groups = named(RT_GROUP_ICON)
    if list(groups) != [1]:
        found = ", ".join(entry_name(n) for n in groups) or "none"
        raise Failure(f"expected one RT_GROUP_ICON with ID 1, found: {found}")
    icons = named(RT_ICON)
    wanted_ids = list(range(1, len(ICON_SIZES) + 1))
    if any(isinstance(n, str) for n in icons) or sorted(icons) != wanted_ids:
        found = ", ".join(entry_name(n) for n in icons) or "none"
        raise Failure(f"expected RT_ICON IDs 1 to {len(ICON_SIZES)}, found: {found}")

    group = groups[1]
    reserved, kind, count = unpack("<HHH", group, 0, "the icon group's header")
    if reserved != 0 or kind != 1:
        raise Failure(f"the icon group's header is not an icon directory (reserved {reserved}, type {kind})")
    if count != len(ICON_SIZES):
        raise Failure(f"the icon group lists {count} images, expected {len(ICON_SIZES)}")
    if len(group) != 6 + 14 * count:
        raise Failure(f"the icon group has {len(group)} bytes, expected {6 + 14 * count} for {count} images")
    print(f"icon group 1: {count} images")
    for i, size in enumerate(ICON_SIZES):
        width, height, colours, reserved, planes, bits, length, icon_id = unpack(
            "<BBBBHHIH", group, 6 + 14 * i, "an icon group entry"
        )
        width, height = width or 256, height or 256
        where = f"icon group image {i + 1}"
        if (width, height) != (size, size):
            raise Failure(f"{where} is {width} x {height} px, expected {size} x {size}")
        if bits != 32 or planes != 1 or colours != 0 or reserved != 0:
            raise Failure(
                f"{where} ({size} px) has {bits} bits, {planes} planes, {colours} colours, reserved {reserved};"
                " expected 32 bits, 1 plane, 0 colours, reserved 0"
            )
        if icon_id != i + 1:
            raise Failure(f"{where} ({size} px) points to icon {icon_id}, expected {i + 1}")
        data = icons[icon_id]
        if length != len(data):
            raise Failure(f"{where} ({size} px) gives {length} bytes, but RT_ICON {icon_id} has {len(data)}")
        if not data.startswith(PNG_SIGNATURE):
            raise Failure(f"RT_ICON {icon_id} ({size} px) is not a PNG: it does not start with the PNG signature")
        if data[12:16] != b"IHDR" or len(data) < 33:
            raise Failure(f"RT_ICON {icon_id} ({size} px) is a PNG without a header chunk")
        png_width, png_height, depth, colour_type = struct.unpack_from(">IIBB", data, 16)
        if (png_width, png_height) != (size, size) or (depth, colour_type) != (8, 6):
            raise Failure(
                f"RT_ICON {icon_id} is a {png_width} x {png_height} PNG of depth {depth}, colour type"
                f" {colour_type}; expected {size} x {size}, 8-bit RGBA (depth 8, colour type 6)"
            )
        print(f"  {size:3} px, 32 bits -> RT_ICON {icon_id}: PNG {png_width} x {png_height} RGBA, {len(data)} bytes")


def check(exe_path, logo_path):
    logo = check_logo(logo_path)
    try:
        with open(exe_path, "rb") as f:
            exe = f.read()
    except OSError as e:
        raise Failure(f"cannot read the program {exe_path}: {e.strerror}")
    image = Image(exe)
    print(f"program {exe_path}: {image.kind}, {image.machine}")
    resources = read_resources(image)
    print(f"resources: {len(resources)}")
    describe(resources)
    check_resources(resources)
    at = exe.find(logo)
    if at < 0:
        raise Failure(f"the program does not carry the logo: the bytes of {logo_path} do not occur in it")
    print(f"logo found in the program at file offset 0x{at:x}")


def main(argv):
    if len(argv) != 3:
        print("usage: check-resources.py EXE LOGO_BMP", file=sys.stderr)
        return 2
    try:
        check(argv[1], argv[2])
    except Failure as e:
        print(f"FAIL {argv[1]}: {e}")
        return 1
    print(f"ok   {argv[1]}: icon resources and logo as they should be")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
