# Writes one workbook with every kind of value as xls (xlwt) and xlsx
# (openpyxl), and prints, as xlrd reads the xls, the text each cell should
# show: one line "sheet<TAB>row<TAB>column<TAB>text" per cell.
import datetime
import sys

import openpyxl
import xlrd
import xlwt

folder = sys.argv[1]
values = [
    "héllo wörld ✓",
    42,
    -7,
    3.25,
    1e20,
    0.1,
    True,
    False,
    datetime.date(2023, 3, 15),
    datetime.datetime(2023, 3, 15, 6, 0, 0),
    datetime.date(1900, 3, 1),
]

book = xlwt.Workbook()
first = book.add_sheet("Values")
date_style = xlwt.easyxf(num_format_str="YYYY-MM-DD")
stamp_style = xlwt.easyxf(num_format_str="YYYY-MM-DD HH:MM:SS")
for row, value in enumerate(values):
    first.write(row, 0, "kind %d" % row)
    if isinstance(value, datetime.datetime):
        first.write(row, 1, value, stamp_style)
    elif isinstance(value, datetime.date):
        first.write(row, 1, value, date_style)
    else:
        first.write(row, 1, value)
first.write(len(values), 1, xlwt.Formula("1+2"))
book.add_sheet("Second").write(0, 0, "b1")
# Enough distinct texts, some of them wide, that the shared texts run on
# over several continuation records.
many = book.add_sheet("Many")
for row in range(3000):
    many.write(row, 0, ("text %05d " % row) + ("ü✓" if row % 3 else "plain") * 3)
book.save(folder + "/values.xls")

modern = openpyxl.Workbook()
sheet = modern.active
sheet.title = "Values"
for row, value in enumerate(values):
    sheet.cell(row=row + 1, column=1, value="kind %d" % row)
    cell = sheet.cell(row=row + 1, column=2, value=value)
    if isinstance(value, datetime.datetime):
        cell.number_format = "yyyy-mm-dd hh:mm:ss"
    elif isinstance(value, datetime.date):
        cell.number_format = "yyyy-mm-dd"
modern.create_sheet("Second")["A1"] = "b1"
modern.save(folder + "/values.xlsx")


def shown(cell, mode):
    if cell.ctype == xlrd.XL_CELL_TEXT:
        return cell.value
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return "true" if cell.value else "false"
    if cell.ctype == xlrd.XL_CELL_DATE:
        stamp = xlrd.xldate_as_datetime(cell.value, mode)
        text = stamp.strftime("%Y-%m-%d")
        if stamp.time() != datetime.time(0):
            text += stamp.strftime(" %H:%M:%S")
        return text
    value = cell.value
    if value == int(value) and abs(value) < 1e15:
        return str(int(value))
    if value == int(value):
        return str(int(value))
    return repr(value)


read = xlrd.open_workbook(folder + "/values.xls", formatting_info=True)
for index in range(read.nsheets):
    oracle = read.sheet_by_index(index)
    for row in range(oracle.nrows):
        for column in range(oracle.ncols):
            cell = oracle.cell(row, column)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            print("%d\t%d\t%d\t%s" % (index, row, column, shown(cell, read.datemode)))
