#!/usr/bin/python3
"""Workbooks and archives for the workbook tests, written into the folder given as the only argument.

Made by openpyxl where a spreadsheet program's own output is wanted, and by hand (XML strings packed
with zipfile) where a form openpyxl never writes is needed: shared strings with rich and phonetic
runs, the three spellings of a relationship target, a cell at the sheet's far corner.
"""
import os
import sys
import zipfile
import zlib

import openpyxl
from openpyxl.styles import PatternFill
from openpyxl.styles.colors import Color

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def openpyxl_books():
    # Fills by direct colour, theme with tint, indexed colour; a merge; numbers, a boolean, a time.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Week"
    ws["A1"] = "Time"
    ws["B1"] = "Monday"
    ws["C1"] = "Tuesday"
    ws["A2"] = 0.25
    ws["A3"] = 7
    ws["B2"] = "News\nLocal edition"
    ws["B2"].fill = PatternFill("solid", fgColor="FFFF0000")
    ws.merge_cells("B2:B3")
    ws["C2"] = "Kids"
    ws["C2"].fill = PatternFill("solid", fgColor=Color(theme=4, tint=0.6))
    ws["C3"] = True
    ws["C3"].fill = PatternFill("solid", fgColor=Color(indexed=10))
    ws["D4"] = 44927
    ws["D5"] = 1e20
    wb.save(os.path.join(out, "week.xlsx"))

    # The first sheet hidden; the reader still takes it.
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "Old"
    first["A1"] = "hidden sheet"
    first.sheet_state = "hidden"
    second = wb.create_sheet("New")
    second["A1"] = "visible sheet"
    wb.active = 1
    wb.save(os.path.join(out, "hidden-first.xlsx"))


def handmade(name, sheet, target="worksheets/sheet1.xml", part="xl/worksheets/sheet1.xml", shared=None,
             styles=None, theme=None, compress=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(os.path.join(out, name), "w", compress) as z:
        z.writestr("[Content_Types].xml", DECL + "<Types/>")
        z.writestr("xl/workbook.xml", DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                   '<sheet name="Week" sheetId="7" r:id="rId3"/><sheet name="Other" sheetId="1" r:id="rId1"/>'
                   "</sheets></workbook>")
        z.writestr("xl/_rels/workbook.xml.rels", DECL + f'<Relationships xmlns="{PKG}">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/other.xml"/>'
                   f'<Relationship Id="rId3" Type="{REL}/worksheet" Target="{target}"/></Relationships>')
        z.writestr(part, DECL + f'<worksheet xmlns="{MAIN}"><cols><col min="1" max="1"/></cols>'
                   f"<sheetData>{sheet}</sheetData></worksheet>")
        z.writestr("xl/worksheets/other.xml", DECL + '<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr">'
                   "<is><t>wrong sheet</t></is></c></row></sheetData></worksheet>")
        if shared is not None:
            z.writestr("xl/sharedStrings.xml", DECL + f'<sst xmlns="{MAIN}">{shared}</sst>')
        if styles is not None:
            z.writestr("xl/styles.xml", DECL + f'<styleSheet xmlns="{MAIN}">{styles}</styleSheet>')
        if theme is not None:
            z.writestr("xl/theme/theme1.xml", DECL + f'<a:theme><a:themeElements><a:clrScheme name="x">{theme}'
                       "</a:clrScheme></a:themeElements></a:theme>")


def handmade_books():
    cells = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>9</v></c>'
             '<c r="D1" t="inlineStr"><is><r><t>in</t></r><r><t xml:space="preserve">line </t></r></is></c>'
             '<c r="E1" t="str"><v>a&amp;b</v></c><c r="F1" t="e"><v>#N/A</v></c></row>'
             '<row r="2"><c r="A2"><v>0.375</v></c><c r="B2" t="d"><v>2024-03-01</v></c><c r="C2"><v>abc</v></c>'
             '<c r="D2" t="b"><v>0</v></c><c r="E2" t="b"/><c r="F2" s="1"/><c r="G2" s="2"><v>1</v></c>'
             '<c r="H2" s="3"><v>2</v></c><c r="I2" s="4"><v>3</v></c><c r="J2" s="5"><v>4</v></c>'
             '<c r="K2" s="6"><v>5</v></c><c r="L2" s="7"><v>6</v></c><c r="M2" s="99"><v>7</v></c></row>'
             '<row r="3"><c r="b3"><v>1</v></c><c r="$B$3"><v>1</v></c><c><v>1</v></c><c r="B0"><v>1</v></c>'
             '<c r="C3"><v>-7</v></c><c r="C3"><v>8</v></c><c r="AZ3"><v>-0</v></c></row>'
             '<row r="1048576"><c r="XFD1048576" t="inlineStr"><is><t>far</t></is></c></row>')
    sheet = cells + '</sheetData><mergeCells><mergeCell ref="C2:A1"/><mergeCell ref="A1"/><mergeCell ref="B5:B7"/>' \
        '</mergeCells><sheetData>'
    shared = ('<si><t>News</t></si><si><r><t>Break</t></r><r><rPr><b/></rPr><t>fast</t></r>'
              '<rPh sb="0" eb="1"><t>ph</t></rPh></si><si/>')
    fills = ('<fills count="8"><fill><patternFill patternType="none"><fgColor rgb="FFFF0000"/></patternFill></fill>'
             '<fill><patternFill patternType="gray125"/></fill>'
             '<fill><patternFill patternType="solid"><fgColor rgb="FFFF0000"/></patternFill></fill>'
             '<fill><patternFill patternType="solid"><fgColor rgb="00FF0000"/></patternFill></fill>'
             '<fill><gradientFill><stop position="0"><color rgb="FF00B050"/></stop>'
             '<stop position="1"><color rgb="FF0000FF"/></stop></gradientFill></fill>'
             '<fill><patternFill patternType="darkGrid"><fgColor theme="4" tint="0.6"/></patternFill></fill>'
             '<fill><patternFill patternType="solid"><fgColor rgb="FF12345" theme="0"/></patternFill></fill>'
             '<fill><patternFill patternType="solid"><fgColor indexed="64"/></patternFill></fill></fills>')
    xfs = ('<cellXfs count="8"><xf/><xf fillId="2"/><xf fillId="0"/><xf fillId="3"/><xf fillId="4"/>'
           '<xf fillId="5"/><xf fillId="6"/><xf fillId="9"/></cellXfs>')
    theme = ('<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>'
             '<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>'
             '<a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2>'
             '<a:accent1><a:srgbClr val="4472C4"/></a:accent1><a:accent2><a:srgbClr val="ED7D31"/></a:accent2>'
             '<a:accent3><a:srgbClr val="A5A5A5"/></a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4>'
             '<a:accent5><a:srgbClr val="5B9BD5"/></a:accent5><a:accent6><a:srgbClr val="70AD47"/></a:accent6>'
             '<a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink/>')
    handmade("cells.xlsx", sheet, shared=shared, styles=fills + xfs, theme=theme)

    one = '<row r="2"><c r="B2" t="inlineStr"><is><t>found</t></is></c></row>'
    handmade("target-absolute.xlsx", one, target="/xl/sheets/week.xml", part="xl/sheets/week.xml")
    handmade("target-dot.xlsx", one, target="./sheets/week.xml", part="xl/sheets/week.xml",
             compress=zipfile.ZIP_STORED)
    handmade("target-bare.xlsx", one, target="sheets/week.xml", part="xl/sheets/week.xml")
    handmade("target-missing.xlsx", one, target="sheets/gone.xml", part="xl/sheets/week.xml")

    # Nothing but a workbook part: no sheet anywhere.
    with zipfile.ZipFile(os.path.join(out, "no-sheet.xlsx"), "w") as z:
        z.writestr("xl/workbook.xml", DECL + "<workbook/>")


def archives():
    # The end record behind a long comment; and a comment that itself holds an end record (of no
    # entries), which, being nearest the end, is the one taken.
    for name, comment in (("comment.zip", b"made by hand " * 5000),
                          ("comment-record.zip", b"made by hand PK\x05\x06" + b"\x00" * 18)):
        with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a.txt", "alpha " * 100)
            z.writestr(zipfile.ZipInfo("b.txt"), "beta", compress_type=zipfile.ZIP_STORED)
            z.comment = comment
    # Two entries of one name: the later one counts.
    with zipfile.ZipFile(os.path.join(out, "dupe.zip"), "w") as z:
        z.writestr("x", "first")
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            z.writestr("x", "second")

    # Zip bombs: 300 MiB of zeros in each of 50 entries that declare 4 GiB. Built by hand since the
    # declared size is a lie no archiver writes.
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    zero = b"\x00" * (1 << 20)
    packed = b"".join(c.compress(zero) for _ in range(300)) + c.flush()
    for name, count in (("bomb.zip", 1), ("bombs.zip", 50)):
        body, directory = b"", b""
        for i in range(count):
            n = f"xl/part{i}.xml".encode()
            off = len(body)
            head = (b"PK\x03\x04" + (20).to_bytes(2, "little") + b"\x00" * 2 + (8).to_bytes(2, "little") +
                    b"\x00" * 8 + len(packed).to_bytes(4, "little") + (0xFFFFFFFF).to_bytes(4, "little") +
                    len(n).to_bytes(2, "little") + b"\x00\x00")
            body += head + n + packed
            directory += (b"PK\x01\x02" + (20).to_bytes(2, "little") * 2 + b"\x00\x00" + (8).to_bytes(2, "little") +
                          b"\x00" * 8 + len(packed).to_bytes(4, "little") + (0xFFFFFFFF).to_bytes(4, "little") +
                          len(n).to_bytes(2, "little") + b"\x00" * 12 + off.to_bytes(4, "little") + n)
        end = (b"PK\x05\x06" + b"\x00" * 4 + count.to_bytes(2, "little") * 2 + len(directory).to_bytes(4, "little") +
               len(body).to_bytes(4, "little") + b"\x00\x00")
        with open(os.path.join(out, name), "wb") as f:
            f.write(body + directory + end)


openpyxl_books()
handmade_books()
archives()
open(os.path.join(out, "done"), "w").close()
