"""Migrates a table of the application to a list of dicts, its pointer
fields replaced by the values they designate, and prints it as JSON.

    python3 migrate_table.py NOTES.DBV REFS.dbf [FIELD ...]

A pointer the store refuses becomes null, with the reason under "_errors".
"""
import datetime
import json
import sys

import dbv
import dbv.dbfread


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
