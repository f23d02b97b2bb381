#!/usr/bin/python3
"""Writes the empty week's template, byte for byte as the package is laid out, without any of the
program's code: the seven parts from their text, the six example programmes on the half-hour grid, and
the stored archive with every entry dated 2026-03-02 09:30:00. Usage: empty_week_golden.py <file>."""
import struct
import sys
import zlib

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
T_DOC = R + "/officeDocument"
T_SHEET = R + "/worksheet"
T_STYLES = R + "/styles"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
DAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"]

EXAMPLES = [("Morning Devotion", "#ca8a04", range(0, 7), 360, 420), ("Breakfast Show", "#2563eb", range(1, 6), 420, 540),
            ("Sunday Service LIVE", "#9333ea", [0], 420, 630), ("Kids Cartoons", "#16a34a", [6], 420, 600),
            ("News at One", "#dc2626", range(1, 6), 780, 810), ("Gospel Hour", "#0891b2", range(0, 7), 1200, 1290)]
blocks = [(d, s, e, t, c) for t, c, days, s, e in EXAMPLES for d in days]


def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def letters(c):
    out = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        out = chr(65 + r) + out
    return out


def cell(r, c, text, s):
    ref = f"{letters(c)}{r + 1}"
    if text:
        return f'<c r="{ref}" s="{s}" t="inlineStr"><is><t xml:space="preserve">{esc(text)}</t></is></c>'
    return f'<c r="{ref}" s="{s}"/>'


def xf(font, fill, align):
    return (f'<xf numFmtId="0" fontId="{font}" fillId="{fill}" borderId="1" applyFont="1" applyFill="1" '
            f'applyBorder="1" applyAlignment="1"><alignment {align}/></xf>')


def dark(c):
    r, g, b = int(c[1:3], 16), int(c[3:5], 16), int(c[5:7], 16)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b > 150


minutes = sorted(set(range(0, 1440, 30)) | {b[1] for b in blocks} | {b[2] for b in blocks if b[2] < 1440})
index = {m: i + 1 for i, m in enumerate(minutes)}
colours = []
for b in blocks:
    if b[4] not in colours:
        colours.append(b[4])
grid, merges = {}, []
for d, s, e, t, c in blocks:
    top = index[s]
    bottom = index[e] - 1 if e < 1440 else len(minutes)
    style = 4 + colours.index(c)
    grid[(top, d + 1)] = (t, style)
    for r in range(top + 1, bottom + 1):
        grid[(r, d + 1)] = ("", style)
    if top < bottom:
        merges.append(f"{letters(d + 1)}{top + 1}:{letters(d + 1)}{bottom + 1}")

n = len(colours)
styles = (DECL + f'<styleSheet xmlns="{MAIN}">'
          '<fonts count="4"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><color rgb="FFFFFFFF"/><name val="Calibri"/></font><font><b/><sz val="11"/><color rgb="FF111827"/><name val="Calibri"/></font></fonts>'
          f'<fills count="{n + 4}">'
          '<fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill><fill><patternFill patternType="solid"><fgColor rgb="FF1F2937"/><bgColor indexed="64"/></patternFill></fill><fill><patternFill patternType="solid"><fgColor rgb="FFF3F4F6"/><bgColor indexed="64"/></patternFill></fill>'
          + "".join(f'<fill><patternFill patternType="solid"><fgColor rgb="FF{c[1:].upper()}"/><bgColor indexed="64"/></patternFill></fill>' for c in colours)
          + '</fills><borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>'
          '<border><left style="thin"><color rgb="FFD1D5DB"/></left><right style="thin"><color rgb="FFD1D5DB"/></right><top style="thin"><color rgb="FFD1D5DB"/></top><bottom style="thin"><color rgb="FFD1D5DB"/></bottom><diagonal/></border>'
          f'</borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="{n + 4}">'
          '<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>'
          + xf(2, 2, 'horizontal="center" vertical="center"') + xf(1, 3, 'horizontal="center" vertical="top"')
          + xf(0, 0, 'vertical="top" wrapText="1"')
          + "".join(xf(3 if dark(c) else 2, 4 + k, 'horizontal="left" vertical="top" wrapText="1"') for k, c in enumerate(colours))
          + '</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>')

sheet1 = (DECL + f'<worksheet xmlns="{MAIN}" xmlns:r="{R}">'
          '<sheetViews><sheetView workbookViewId="0"><pane xSplit="1" ySplit="1" topLeftCell="B14" activePane="bottomRight" state="frozen"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight="20"/><cols><col min="1" max="1" width="9" customWidth="1"/><col min="2" max="8" width="24" customWidth="1"/></cols><sheetData>'
          '<row r="1" ht="24" customHeight="1">' + cell(0, 0, "Time", 1) + "".join(cell(0, d + 1, DAYS[d], 1) for d in range(7)) + "</row>")
for i, m in enumerate(minutes):
    sheet1 += f'<row r="{i + 2}" ht="20" customHeight="1">' + cell(i + 1, 0, f"{m // 60:02d}:{m % 60:02d}", 2)
    for c in range(1, 8):
        t, s = grid.get((i + 1, c), ("", 3))
        sheet1 += cell(i + 1, c, t, s)
    sheet1 += "</row>"
sheet1 += "</sheetData>"
if merges:
    sheet1 += f'<mergeCells count="{len(merges)}">' + "".join(f'<mergeCell ref="{m}"/>' for m in merges) + "</mergeCells>"
sheet1 += '<pageMargins left="0.4" right="0.4" top="0.5" bottom="0.5" header="0.3" footer="0.3"/><pageSetup orientation="landscape" fitToHeight="0"/></worksheet>'

LINES = ["How to fill in this programme schedule (Tavonel Scheduler)", "",
         "1. Keep the first row (Time, Sunday \u2026 Saturday) and the Time column as they are.",
         "2. Type a programme name in the cell of its day and start time.",
         "3. A programme longer than one row: select its cells down the column and use Merge Cells, or type the same name in each row.",
         "4. A programme on several days: fill each day (copy and paste the cells).",
         "5. Colour a programme by filling its cells with a colour: the Scheduler uses the same colour.",
         "6. Other start times (for example 06:15): insert a row and type the time in column A (06:15, 6:15 AM or 6:15 pm all work).",
         "7. A second line in a cell (Alt+Enter) becomes the programme notes (episode, guest, producer\u2026).",
         "8. Rows after midnight belong to the next day, so a sheet can start at 06:00 and end at 05:30.", "",
         "Then in Tavonel: Scheduler \u2192 Import Excel / CSV, choose this file, and pick what plays in each programme",
         "(a playlist, a video or an input). Tavonel remembers those links for the next import.", "",
         "Save as .xlsx (Excel Workbook) or CSV. Only the first sheet is read."]
sheet2 = DECL + f'<worksheet xmlns="{MAIN}"><cols><col min="1" max="1" width="120" customWidth="1"/></cols><sheetData>'
for n_, line in enumerate(LINES, 1):
    sheet2 += f'<row r="{n_}">'
    if line:
        sheet2 += f'<c r="A{n_}" t="inlineStr"' + (' s="2"' if n_ == 1 else "") + f'><is><t xml:space="preserve">{esc(line)}</t></is></c>'
    sheet2 += "</row>"
sheet2 += "</sheetData></worksheet>"

parts = [
    ("[Content_Types].xml", DECL + f'<Types xmlns="{CT}"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>'),
    ("_rels/.rels", DECL + f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{T_DOC}" Target="xl/workbook.xml"/></Relationships>'),
    ("xl/workbook.xml", DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{R}"><bookViews><workbookView/></bookViews><sheets><sheet name="Weekly schedule" sheetId="1" r:id="rId1"/><sheet name="How to fill it in" sheetId="2" r:id="rId2"/></sheets></workbook>'),
    ("xl/_rels/workbook.xml.rels", DECL + f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{T_SHEET}" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="{T_SHEET}" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="{T_STYLES}" Target="styles.xml"/></Relationships>'),
    ("xl/styles.xml", styles),
    ("xl/worksheets/sheet1.xml", sheet1),
    ("xl/worksheets/sheet2.xml", sheet2),
]

dos_time = 9 * 2048 + 30 * 32 + 0 // 2
dos_date = (2026 - 1980) * 512 + 3 * 32 + 2
out, cd = b"", b""
for name, text in parts:
    nm, data = name.encode(), text.encode()
    crc = zlib.crc32(data) & 0xFFFFFFFF
    offset = len(out)
    out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x0800, 0, dos_time, dos_date, crc, len(data), len(data), len(nm), 0) + nm + data
    cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0x0800, 0, dos_time, dos_date, crc, len(data), len(data),
                      len(nm), 0, 0, 0, 0, 0, offset) + nm
out += cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(parts), len(parts), len(cd), len(out), 0)
with open(sys.argv[1], "wb") as f:
    f.write(out)
