#!/usr/bin/python3
"""Reads a workbook we wrote the way another program would and prints what it finds, one line each:
whether every part is intact and well-formed XML, then per sheet its name, its cells (reference, value
as JSON, solid fill as ARGB or "-", bold or not) and its merged ranges."""
import json
import sys
import zipfile
from xml.dom import minidom

import openpyxl

path = sys.argv[1]
with zipfile.ZipFile(path) as z:
    bad = z.testzip()
    for name in z.namelist():
        minidom.parseString(z.read(name))
print("intact" if bad is None else f"damaged {bad}")
wb = openpyxl.load_workbook(path)
for ws in wb.worksheets:
    print(f"sheet {ws.title}")
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and c.fill.patternType != "solid":
                continue
            fill = c.fill.fgColor.rgb if c.fill.patternType == "solid" else "-"
            print(f"cell {c.coordinate} {json.dumps(c.value, ensure_ascii=False)} {fill} {'bold' if c.font.b else 'plain'}")
    for m in ws.merged_cells.ranges:
        print(f"merge {m.coord}")
