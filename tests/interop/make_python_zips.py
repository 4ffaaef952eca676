"""Writes archives with Python's zipfile: deflated, stored, a folder, Zip64
local headers, streamed entries with data descriptors, and one with more
entries than the end record can count (a Zip64 end record).

usage: make_python_zips.py FOLDER
"""
import io
import os
import sys
import zipfile

LAYOUT = b'<?xml version="1.0"?><report><font name="Calibri"/><font name="Calibri Light"/>' \
         b'<font name="CALIBRI"/><text>\xe5\xa0\xb1\xe8\xa1\xa8 calibri light</text></report>'


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek in, so that it writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def main():
    folder = sys.argv[1]
    with zipfile.ZipFile(os.path.join(folder, "python.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("layout.xml", LAYOUT)
        z.writestr(zipfile.ZipInfo("images/"), b"")
        z.writestr("images/logo.bin", os.urandom(5000), compress_type=zipfile.ZIP_STORED)
        info = zipfile.ZipInfo("docs/Page.XML", date_time=(2001, 2, 3, 4, 5, 6))
        info.comment = b"an entry comment"
        z.writestr(info, b"<p font='calibri'/>")
        with z.open("forced64.xml", "w", force_zip64=True) as w:
            w.write(LAYOUT)
    with open(os.path.join(folder, "streamed.zip"), "wb") as f:
        with zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("layout.xml", LAYOUT * 100)
            z.writestr("plain.txt", b"Calibri stays here")
    with zipfile.ZipFile(os.path.join(folder, "many.zip"), "w", zipfile.ZIP_STORED) as z:
        for i in range(70000):
            z.writestr(f"e/{i}.txt", b"")
        z.writestr("layout.xml", LAYOUT)


if __name__ == "__main__":
    main()
