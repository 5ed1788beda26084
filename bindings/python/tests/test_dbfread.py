"""A table written by another program (Perl's XBase module), read through
dbfread with its pointer fields resolved in a DBV file written by dbv run."""
import datetime
import json
import os
import pathlib
import subprocess
import sys

import pytest

import dbv
import dbv.dbfread

VALUES = """V_USE("NOTES")
? HEX(V_REP("A note on " + CHR(132) + "sthetics", SPACE(6)))
? HEX(V_REP(1.25, SPACE(6)))
? HEX(V_REP({"x", 2, .F.}, SPACE(6)))
old := V_REP("first", SPACE(6))
? HEX(old)
? HEX(V_REP("second", old))
gone := V_REP("released", SPACE(6))
? HEX(gone)
V_DELETE(gone)
V_CLOSEALL()
"""

# TITLE C(20), NOTE C(6), YEAR N(4), OK L, WHEN D, EXTRA C(10); the pointers as hex arguments.
WRITE_TABLE = r"""
my $t = XBase->create(name => "REFS.dbf",
  field_names => ["TITLE", "NOTE", "YEAR", "OK", "WHEN", "EXTRA"],
  field_types => ["C", "C", "N", "L", "D", "C"],
  field_lengths => [20, 6, 4, 1, 8, 10], field_decimals => [0, 0, 0, 0, 0, 0]) or die XBase->errstr;
my @titles = ("text", "number", "array", "stale", "replaced", "released", "blank", "junk");
my @notes = ((map { pack("H*", $_) } @ARGV[0 .. 5]), "      ", "ABCDEF");
for my $i (0 .. $#titles) {
  $t->set_record($i, $titles[$i], $notes[$i], 1990 + $i, $i % 2, "2024010" . ($i + 1),
                 $i == 0 ? pack("H*", $ARGV[1]) : "") or die $t->errstr;
}
$t->delete_record(7);
$t->close;
"""

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "migrate_table.py"


@pytest.fixture
def table(d, perl_xbase):
    pointers = [line.strip() for line in d.run(VALUES)]
    subprocess.run(["perl", "-MXBase", "-e", WRITE_TABLE, *pointers], cwd=d.path, check=True)
    return [bytes.fromhex(p) for p in pointers]


def test_pointer_fields_give_their_values(d, table):
    text, number, array, stale, replaced, released = table
    # NOTE holds junk in a deleted record, so only naming it makes it a pointer field.
    with dbv.open(d / "NOTES.DBV") as notes:
        records = list(dbv.dbfread.DBF(d / "REFS.dbf", notes, pointer_fields=["NOTE"], encoding="cp437"))
    assert [r["TITLE"] for r in records] == ["text", "number", "array", "stale", "replaced", "released", "blank"]
    assert records[0]["NOTE"] == "A note on ästhetics"
    assert records[0]["YEAR"] == 1990 and records[0]["OK"] is False
    assert records[0]["WHEN"] == datetime.date(2024, 1, 1), "dbfread parses the other fields as ever"
    assert isinstance(records[0]["EXTRA"], str), "a C(10) field is no pointer by default"
    assert records[1]["NOTE"] == 1.25
    assert records[2]["NOTE"] == ["x", 2, False]
    assert records[4]["NOTE"] == "second"
    assert records[6]["NOTE"] is None, "a blank pointer is no value"
    for record, pointer, code in [(records[3], stale, 6207), (records[5], released, 6213)]:
        invalid = record["NOTE"]
        assert isinstance(invalid, dbv.dbfread.InvalidPointer) and isinstance(invalid, dbv.dbfread._dbfread.InvalidValue)
        assert (bytes(invalid), invalid.field, invalid.code) == (pointer, "NOTE", code)


def test_deleted_records_and_other_dbfread_features(d, table):
    with dbv.open(d / "NOTES.DBV") as notes:
        t = dbv.dbfread.DBF(d / "REFS.dbf", notes, pointer_fields=["Note"], encoding="cp437", lowernames=True,
                            load=True)
        assert t.pointer_fields == {"note"}, "named in any letter case"
        assert [r["title"] for r in t.deleted] == ["junk"]
        assert t.deleted[0]["note"].code == 6201
        assert t.records[1]["note"] == 1.25
        raw = list(dbv.dbfread.DBF(d / "REFS.dbf", notes, pointer_fields=["NOTE"], raw=True))
        assert raw[1]["NOTE"] == table[1], "raw records keep the pointer's bytes"


def test_named_fields_are_the_only_pointer_fields(d, table):
    with dbv.open(d / "NOTES.DBV") as notes:
        records = list(dbv.dbfread.DBF(d / "REFS.dbf", notes, pointer_fields=["NOTE"], encoding="cp437"))
        assert isinstance(records[0]["EXTRA"], str), "a field not named is no pointer field"
        # A pointer field is six characters wide: EXTRA is C(10), YEAR N(4).
        for named in ("EXTRA", "YEAR", "NOPE"):
            with pytest.raises(ValueError, match=named):
                dbv.dbfread.DBF(d / "REFS.dbf", notes, pointer_fields=["NOTE", named])


def test_the_example_migrates_the_table_as_the_export_does(d, table):
    package = pathlib.Path(dbv.__file__).resolve().parents[1]
    out = subprocess.run([sys.executable, EXAMPLE, "NOTES.DBV", "REFS.dbf", "NOTE"], cwd=d.path, capture_output=True,
                         check=True, env=dict(os.environ, PYTHONPATH=str(package)))
    rows = json.loads(out.stdout)
    export = d.dbv("export", "NOTES.DBV", "--table", "REFS.dbf", "--field", "NOTE", status=None).stdout
    export = [json.loads(line) for line in export.splitlines()]
    live = [e for e in export if not e["_deleted"]]
    assert [r["NOTE"] for r in rows] == [e["NOTE"] for e in live]
    assert [r.get("_errors") for r in rows] == [e.get("_errors") for e in live]
    assert rows[0]["WHEN"] == "2024-01-01"


WHOLE = """V_USE("WHOLE")
? HEX(V_REP(1987, SPACE(6)))
? HEX(V_REP({1987, 2.5, -3, 0}, SPACE(6)))
? HEX(V_REP(-0.5, SPACE(6)))
? HEX(V_REP(9007199254740993.0 * 4, SPACE(6)))
V_CLOSEALL()
"""

# YEAR N(4), PRICE N(8,2), NOTE C(6) pointing at the values above.
WRITE_WHOLE = r"""
my $t = XBase->create(name => "WHOLE.dbf", field_names => ["YEAR", "PRICE", "NOTE"], field_types => ["N", "N", "C"],
  field_lengths => [4, 8, 6], field_decimals => [0, 2, 0]) or die XBase->errstr;
$t->set_record($_, 1987 + $_, 12 + $_ / 2, pack("H*", $ARGV[$_])) or die $t->errstr for 0 .. 3;
$t->close;
"""


def test_the_example_prints_numbers_as_the_export_does(d, perl_xbase):
    pointers = [line.strip() for line in d.run(WHOLE)]
    subprocess.run(["perl", "-MXBase", "-e", WRITE_WHOLE, *pointers], cwd=d.path, check=True)
    package = pathlib.Path(dbv.__file__).resolve().parents[1]
    out = subprocess.run([sys.executable, EXAMPLE, "WHOLE.DBV", "WHOLE.dbf", "NOTE"], cwd=d.path, capture_output=True,
                         check=True, env=dict(os.environ, PYTHONPATH=str(package)))
    export = d.dbv("export", "WHOLE.DBV", "--table", "WHOLE.dbf", "--field", "NOTE").stdout
    export = [json.loads(line) for line in export.splitlines()]
    for e in export:
        del e["_deleted"], e["_record"]
    # Compared as JSON text: 1987.0 equals 1987 in Python, not on the page.
    assert json.dumps(json.loads(out.stdout), sort_keys=True) == json.dumps(export, sort_keys=True)
    assert b'"NOTE": 1987\n' in out.stdout


# CODE C(6) holds codes, NOTE C(6) pointers (the first three of the fixture and a blank one).
WRITE_CODES = r"""
my $t = XBase->create(name => "CODES.dbf", field_names => ["CODE", "NOTE"], field_types => ["C", "C"],
  field_lengths => [6, 6], field_decimals => [0, 0]) or die XBase->errstr;
my @codes = ("ABC123", "      ", "X", "Q-7");
my @notes = ((map { pack("H*", $_) } @ARGV[0 .. 2]), "      ");
$t->set_record($_, $codes[$_], $notes[$_]) or die $t->errstr for 0 .. 3;
$t->close;
"""


def test_a_six_byte_field_of_codes_is_text(d, table):
    subprocess.run(["perl", "-MXBase", "-e", WRITE_CODES, *(p.hex() for p in table)], cwd=d.path, check=True)
    with dbv.open(d / "NOTES.DBV") as notes:
        codes = dbv.dbfread.DBF(d / "CODES.dbf", notes, encoding="cp437")
        assert codes.pointer_fields == {"NOTE"}
        assert [(r["CODE"], r["NOTE"]) for r in codes] == [
            ("ABC123", "A note on ästhetics"), ("", 1.25), ("X", ["x", 2, False]), ("Q-7", None)]
        with pytest.warns(UserWarning, match=r"field NOTE holds pointers in 6 records and other text in 1 record "
                                              r"\(the first: record 8\)"):
            refs = dbv.dbfread.DBF(d / "REFS.dbf", notes, encoding="cp437")
        assert refs.pointer_fields == set(), "NOTE holds junk in a deleted record"
        assert list(refs)[6]["NOTE"] == ""
