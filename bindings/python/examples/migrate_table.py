"""Migrates a table of the application to a list of dicts, its pointer
fields replaced by the values they designate, and prints it as JSON.

    python3 migrate_table.py NOTES.DBV REFS.dbf [FIELD ...]

A pointer the store refuses becomes null, with the reason under "_errors".
Numbers print as `dbv export` prints them: a whole number as an integer
(1987, not 1987.0).
"""
import datetime
import json
import math
import sys

import dbv
import dbv.dbfread


def number(value):
    """A stored number as the export writes it: whole numbers that a double
    holds exactly as integers, NaN and the infinities as strings."""
    if isinstance(value, list):
        return [number(v) for v in value]
    if not isinstance(value, float):
        return value
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "Infinity" if value > 0 else "-Infinity"
    if value.is_integer() and abs(value) <= 2 ** 53 and not (value == 0 and math.copysign(1, value) < 0):
        return int(value)
    return value


def migrate(dbv_path, table_path, fields=None):
    rows = []
    with dbv.open(dbv_path) as values:
        table = dbv.dbfread.DBF(table_path, values, pointer_fields=fields, encoding="cp437")
        for record in table:
            row, errors = {}, []
            for name, value in record.items():
                if isinstance(value, dbv.dbfread.InvalidPointer):
                    errors.append({"field": name, "pointer": bytes(value).hex().upper(),
                                   "code": value.code, "error": value.sentence})
                    value = None
                elif name in table.pointer_fields:
                    value = number(value)
                row[name] = value
            if errors:
                row["_errors"] = errors
            rows.append(row)
    return rows


def _json(value):
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, dbv.RawValue):
        return {"type": value.type, "hex": value.data.hex().upper()}
    raise TypeError(type(value).__name__)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    rows = migrate(sys.argv[1], sys.argv[2], sys.argv[3:] or None)
    json.dump(rows, sys.stdout, default=_json, ensure_ascii=False, indent=1)
    print()
