#!/usr/bin/python3
"""Writes tests/data/cells.xls, the .xls fixture of the cell types a clerk's sheet holds.

Run with the system python (python3-xlwt): /usr/bin/python3 tests/data/make_cells_xls.py
The expected texts live in tests/excelimport/test_xlsreader.cpp; change both together.
"""
import datetime
import os
import sys

import xlwt

# xlwt maps '#VALUE!' to the code of #NUM!, so errors go in by their codes.
NA, DIV0, VALUE = 0x2A, 0x07, 0x0F

LONG_TEXT = ("长文本" * 60 + "abcdefghij" * 12)[:300]


def main(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("员工")
    date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    date_time = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
    time = xlwt.easyxf(num_format_str="hh:mm:ss")
    money = xlwt.easyxf(num_format_str="#,##0.00")

    header = ["工号", "姓名", "标志", "金额", "日期", "日期时间", "时间", "说明"]
    for c, title in enumerate(header):
        sheet.write(0, c, title)

    # Row 1: integers, a true flag, a date, a date-time and a time.
    sheet.write(1, 0, "E001")
    sheet.write(1, 1, "张三")
    sheet.write(1, 2, True)
    sheet.write(1, 3, 3000)
    sheet.write(1, 4, datetime.date(2012, 5, 3), date)
    sheet.write(1, 5, datetime.datetime(2012, 5, 3, 8, 30, 0), date_time)
    sheet.write(1, 6, datetime.time(8, 30, 0), time)
    sheet.write(1, 7, "普通员工")

    # Row 2: a false flag, a number kept as hundredths, a leap day, a long text.
    sheet.write(2, 0, "E002")
    sheet.write(2, 1, "李四")
    sheet.write(2, 2, False)
    sheet.write(2, 3, 1234.5, money)
    sheet.write(2, 4, datetime.date(2000, 2, 29), date)
    sheet.write(2, 5, datetime.datetime(1999, 12, 31, 23, 59, 59), date_time)
    sheet.write(2, 6, datetime.time(12, 0, 0), time)
    sheet.write(2, 7, LONG_TEXT)

    # Row 3: an error, a twelve-digit number, numbers no date can show under date formats.
    sheet.write(3, 0, "E003")
    sheet.write(3, 1, "王五")
    sheet.row(3).set_cell_error(2, NA)
    sheet.write(3, 3, 123456789012)
    sheet.write(3, 4, 1e300, date)
    sheet.write(3, 5, -1.25, date_time)
    sheet.write(3, 6, 0.1)
    sheet.write(3, 7, "Ünïcødé ✓ 𠀀")

    sheet.write(4, 0, "E004")
    sheet.row(4).set_cell_error(2, DIV0)
    sheet.write(4, 3, -12)

    sheet.write(5, 0, "E005")
    sheet.row(5).set_cell_error(2, VALUE)
    sheet.write(5, 3, 0.015)

    second = book.add_sheet("第二页")
    second.write(0, 0, "编号")
    second.write(1, 0, 1)

    book.save(path)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "cells.xls"))
