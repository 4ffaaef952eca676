#!/usr/bin/env python3
"""Every relative link of the repository's Markdown documents leads somewhere.

Usage: doc_links.py SOURCE_DIR

Reads README.md, CHANGELOG.md and docs/*.md. Each link [text](target) or
image ![alt](target) outside code blocks and code spans whose target is not a
URL must name a file or folder that exists, relative to the document, and its
#anchor, if any, must be a heading of that file as GitHub names it (lower
case, punctuation dropped, spaces as hyphens, a repeated heading numbered).
Prints one line per broken link and exits 1 when there is any.
"""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[((?:[^\[\]]|\[[^\[\]]*\])*)\]\(([^()\s]*)\)")


def without_code_blocks(text):
    """The document's lines, those of code blocks left empty."""
    out, fence = [], False
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fence = not fence
            out.append("")
        else:
            out.append("" if fence else line)
    return out


def prose(text):
    """The document without its code blocks and code spans."""
    return re.sub(r"`[^`]*`", lambda m: " " * len(m.group(0)), "\n".join(without_code_blocks(text)))


def anchors(path):
    found, seen = set(), {}
    for line in without_code_blocks(path.read_text(encoding="utf-8")):
        m = re.match(r"#{1,6}\s+(.*?)\s*$", line)
        if not m:
            continue
        slug = re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else f"{slug}-{n}")
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    documents = [root / "README.md", root / "CHANGELOG.md"] + sorted((root / "docs").glob("*.md"))
    broken = 0
    for doc in documents:
        if not doc.is_file():
            print(f"FAIL: {doc.relative_to(root)} is not there")
            broken += 1
            continue
        for m in LINK.finditer(prose(doc.read_text(encoding="utf-8"))):
            target = m.group(2)
            if not target or re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue
            file_part, _, anchor = target.partition("#")
            path = (doc.parent / file_part).resolve() if file_part else doc
            where = f"{doc.relative_to(root)}: [{' '.join(m.group(1).split())}]({target})"
            if not path.exists():
                print(f"FAIL: {where}: {file_part} does not exist")
                broken += 1
            elif anchor and (not path.is_file() or path.suffix != ".md" or anchor not in anchors(path)):
                print(f"FAIL: {where}: no heading #{anchor} in {file_part or doc.name}")
                broken += 1
    print(f"links: {len(documents)} documents, {broken} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
