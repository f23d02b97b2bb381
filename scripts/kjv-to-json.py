#!/usr/bin/env python3
"""Writes Debian's King James text (bible-kjv-text, read through its `bible` reader) as a translation
file: {"name", "shortname", "verses": [{"book", "chapter", "verse", "text", "book_name"}]}. The build runs
it once into the built-in "bibles" folder beside the programs, so a fresh machine lists the KJV.
    kjv-to-json.py OUT.json     exits 2 when the reader is not installed
The file is written beside OUT and renamed into place, so a stopped build never leaves half a Bible."""
import json, os, re, shutil, subprocess, sys

def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 1
    reader = shutil.which("bible")
    if not reader:
        print("the bible-kjv reader is not installed", file=sys.stderr)
        return 2
    text = subprocess.run([reader, "-l100000", "Gen1:1-Rev22:21"], capture_output=True, text=True,
                          check=True, timeout=120).stdout
    verses, book, name, chapter = [], 0, None, 0
    heading = re.compile(r"^(\S.*?) (\d+)$")
    verse = re.compile(r"^\s+(\d+) (.*)$")
    for line in text.splitlines():
        h = heading.match(line)
        if h:
            if h.group(1) != name:
                name, book = h.group(1), book + 1
            chapter = int(h.group(2))
            continue
        v = verse.match(line)
        if v and book:
            verses.append({"book": book, "chapter": chapter, "verse": int(v.group(1)),
                           "text": v.group(2).strip(), "book_name": name})
    if book != 66 or len(verses) < 31000:
        print("unexpected text: %d books, %d verses" % (book, len(verses)), file=sys.stderr)
        return 3
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    part = sys.argv[1] + ".part"
    with open(part, "w", encoding="utf-8") as out:
        json.dump({"name": "King James Version", "shortname": "KJV", "verses": verses}, out, ensure_ascii=False)
    os.replace(part, sys.argv[1])
    return 0

if __name__ == "__main__":
    sys.exit(main())
