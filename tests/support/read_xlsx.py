"""Prints an XLSX workbook's first sheet as JSON, each cell with the type a reader sees."""
import datetime
import json
import sys

import openpyxl


def cell(c):
    value = c.value
    if value is None:
        # An empty cell may still carry a note of what it stands for.
        return {"t": "note", "v": c.comment.text} if c.comment else None
    if isinstance(value, datetime.datetime):
        return {"t": "d", "v": value.isoformat()}
    if isinstance(value, (int, float)):
        return {"t": "n", "v": value}
    return {"t": "s", "v": str(value)}


sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [[cell(c) for c in row] for row in sheet.iter_rows()]
widths = {key: dim.width for key, dim in sheet.column_dimensions.items()}
print(json.dumps({"freeze": sheet.freeze_panes, "rows": rows, "widths": widths,
                  "bold": [c.font.b for c in sheet[1]],
                  "comments": [c.comment.text if c.comment else None for c in sheet[1]]}))
