#!/usr/bin/python3
"""Weekly grids as a spreadsheet program saves them, for the schedule import tests, written into the
folder given as the only argument: week.xlsx (a heading, then the day names across row 2 and the times
down column A) and week-turned.xlsx (the same grid with rows and columns swapped)."""
import datetime
import os
import sys

import openpyxl
from openpyxl.styles import PatternFill

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

RED = PatternFill(patternType="solid", fgColor="FFFF0000")

# (row, column) from 1, value; merges as (first row, first column, last row, last column); fills.
CELLS = {
    (1, 1): "Programme week",
    (2, 1): "Time", (2, 2): "MON", (2, 3): "Tue.", (2, 4): "wednesday", (2, 5): "Friday 12 June",
    (2, 6): "Saturday", (2, 7): "Sunday",
    (3, 1): "06:00", (4, 1): datetime.time(7, 0), (5, 1): "9 AM", (6, 1): "21:56", (7, 1): "22:00",
    (8, 1): "23:00", (9, 1): "00:00", (10, 1): "01:00",
    # Monday: a merged programme with notes and a fill; the same title twice with a gap; a programme
    # repeated over midnight.
    (3, 2): "Morning Show\n  with Ann \n", (5, 2): "News", (7, 2): "News", (8, 2): "Late", (9, 2): "Late",
    # Tuesday: two spellings of one title share a colour; a programme after midnight is Wednesday's.
    (3, 3): "Kids Time", (5, 3): "kids  time", (9, 3): "Night",
    # Wednesday: a programme of four minutes is left out without a word.
    (6, 4): "Promo",
    # Sunday, merged over two columns: two programmes at one time; the second is left out.
    (3, 7): "Service", (3, 8): "Other",
}
MERGES = [(3, 2, 4, 2), (2, 7, 2, 8)]
FILLS = {(3, 2): RED}


def book(path, turned):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Grid"
    at = (lambda r, c: (c, r)) if turned else (lambda r, c: (r, c))
    for (r, c), v in CELLS.items():
        rr, cc = at(r, c)
        ws.cell(row=rr, column=cc, value=v)
        if isinstance(v, datetime.time):
            ws.cell(row=rr, column=cc).number_format = "hh:mm"
    for (r, c), f in FILLS.items():
        rr, cc = at(r, c)
        ws.cell(row=rr, column=cc).fill = f
    for r1, c1, r2, c2 in MERGES:
        a, b = at(r1, c1)
        d, e = at(r2, c2)
        ws.merge_cells(start_row=a, start_column=b, end_row=d, end_column=e)
    wb.save(path)


book(os.path.join(out, "week.xlsx"), False)
book(os.path.join(out, "week-turned.xlsx"), True)
