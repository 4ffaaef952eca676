"""Checks a rewritten archive against its source with Python's zipfile.

usage: check_zip.py SOURCE REWRITTEN HANDLED

The rewritten archive must pass testzip, hold the same entries in the same
order with the same names, comments, times and attributes, contents equal to
the source's with the replacement chain applied to the .xml entries, and the
handled count must be what the chain changed.
"""
import datetime
import sys
import zipfile


def chain(data):
    for old in (b"Calibri Light", b"Calibri", b"calibri light", b"calibri"):
        data = data.replace(old, b"Arial")
    return data


def count(data):
    return data.decode("utf-8", "replace").lower().count("calibri")


def main():
    source, rewritten, handled = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(rewritten) as out:
        bad = out.testzip()
        if bad is not None:
            sys.exit(f"testzip: bad entry {bad!r}")
        a, b = src.infolist(), out.infolist()
        if [i.filename for i in a] != [i.filename for i in b]:
            sys.exit("entry names or order differ")
        expected = 0
        for x, y in zip(a, b):
            # The DOS time is recomputed from the entry's extended time where
            # it has one, rounded down to even seconds; some producers round
            # their DOS time up instead.
            dx, dy = datetime.datetime(*x.date_time), datetime.datetime(*y.date_time)
            if abs((dx - dy).total_seconds()) > 2:
                sys.exit(f"{x.filename}: date_time {x.date_time} != {y.date_time}")
            for field in ("comment", "external_attr"):
                if getattr(x, field) != getattr(y, field):
                    sys.exit(f"{x.filename}: {field} {getattr(x, field)!r} != {getattr(y, field)!r}")
            want = src.read(x)
            if x.filename.lower().endswith(".xml"):
                changed = chain(want)
                if changed != want:
                    expected += count(want)
                want = changed
            if out.read(y) != want:
                sys.exit(f"{x.filename}: content differs")
            if x.is_dir() and y.compress_type != zipfile.ZIP_STORED:
                sys.exit(f"{x.filename}: folder not stored")
        if expected != handled:
            sys.exit(f"handled {handled}, expected {expected}")


main()
