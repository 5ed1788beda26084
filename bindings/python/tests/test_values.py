"""Values written by `dbv run` read back through the module, values the
module writes read back by the dbv command, and every refusal as the store
makes it."""
import datetime
import io
import json

import pytest

import dbv

# Every kind of value a call script stores, with what Python reads back.
CASES = [
    ('"plain"', "plain"),
    ('CHR(154) + "ber die B" + CHR(129) + "cher"', "Über die Bücher"),
    ('REPLICATE("x", 65535)', "x" * 65535),
    ("12.5", 12.5),
    ("-3", -3.0),
    ("123456789012.25", 123456789012.25),
    ("0d20261222", datetime.date(2026, 12, 22)),
    ("0d00000000", None),
    (".T.", True),
    (".F.", False),
    ('{"a", 0, 255, -1, -128, -129, 65535, 65536, -32769, 2147483647, 2147483648, 1.5, '
     '.T., 0d19991231, 0d00000000, NIL, {"lost"}}',
     ["a", 0, 255, -1, -128, -129, 65535, 65536, -32769, 2147483647, 2147483648.0, 1.5,
      True, datetime.date(1999, 12, 31), None, None, None]),
    ("{}", []),
]


def script(lines):
    return 'V_USE("VALUES")\n' + "".join("? HEX(V_REP(%s, SPACE(6)))\n" % e for e in lines) + "V_CLOSEALL()\n"


@pytest.mark.parametrize("mode", ["r", "r+", "shared"])
def test_reads_what_dbv_run_stored(d, mode):
    pointers = d.pointers(script([e for e, _ in CASES]))
    with dbv.open(d / "VALUES.DBV", mode) as f:
        for p, (expression, want) in zip(pointers, CASES):
            got = f.get(p)
            assert got == want, expression
            assert type(got) is type(want), expression
        assert [v for _, v in f.values()] == [w for _, w in CASES]
        assert [p for p, _ in f.values()] == pointers


def test_integers_come_back_as_integers_only_inside_arrays(d):
    with dbv.open(d / "N", "r+") as f:
        assert type(f.get(f.put(7))) is float
        assert [type(e) for e in f.get(f.put([7, 7.0, 7.5]))] == [int, int, float]


def test_what_the_module_stores_the_dbv_command_reads(d):
    values = ["Über", 12.5, -7, datetime.date(2026, 12, 22), dbv.EMPTY_DATE, True, False,
              ["x", 3, 1.5, False, datetime.date(2000, 2, 29), dbv.EMPTY_DATE, None], b"\x00\xff raw"]
    with dbv.open(d / "PY.DBV", "r+") as f:
        pointers = [f.put(v) for v in values]
    printed = [d.dbv("get", "--codepage", "none", "PY.DBV", p.hex()).stdout for p in pointers]
    assert printed == ["Über".encode("cp437"), b"12.5\n", b"-7\n", b"0d20261222\n", b"0d00000000\n", b".T.\n", b".F.\n",
                       b'{"x", 3, 1.50, .F., 0d20000229, 0d00000000, NIL}\n', b"\x00\xff raw"]
    export = [json.loads(line) for line in d.dbv("export", "PY.DBV").stdout.splitlines()]
    assert [bytes.fromhex(e["pointer"]) for e in export] == pointers
    d.dbv("check", "PY.DBV")


def test_replace_delete_and_the_blank_pointer(d):
    with dbv.open(d / "R", "r+") as f:
        old = f.put("first")
        new = f.put("second", old)
        assert f.get(new) == "second"
        with pytest.raises(dbv.DbvError) as e:
            f.get(old)
        assert e.value.code == 6207
        f.delete(new)
        with pytest.raises(dbv.DbvError) as e:
            f.get(new)
        assert e.value.code == 6213
        assert f.put("") == dbv.BLANK, "an empty string is no value"
        assert f.get(dbv.BLANK) is None
        f.delete(dbv.BLANK)


def test_pointers_as_str(d):
    with dbv.open(d / "S", "r+") as f:
        p = f.put("value")
        assert f.get(p.decode("cp437")) == "value"
        assert f.get(p.hex().upper()) == "value"
    with dbv.open(d / "S", "r", codepage=None) as f:
        assert f.get(p.decode("latin-1")) == b"value"


def test_codepage_none_keeps_bytes(d):
    pointers = d.pointers(script(['CHR(154) + "x"', '{CHR(129)}']))
    with dbv.open(d / "VALUES.DBV", codepage=None) as f:
        assert f.get(pointers[0]) == b"\x9ax"
        assert f.get(pointers[1]) == [b"\x81"]
    with dbv.open(d / "VALUES.DBV", "r+", codepage=None) as f:
        with pytest.raises(TypeError):
            f.put("text")
    with dbv.open(d / "VALUES.DBV", codepage="cp850") as f:
        assert f.get(pointers[0]) == "Üx"


def test_refusals_carry_the_stores_code_and_sentence(d):
    pointers = d.pointers("""V_USE("E")
old := V_REP("old", SPACE(6))
? HEX(V_REP("new", old))
gone := V_REP("released", SPACE(6))
V_DELETE(gone)
? HEX(old)
? HEX(gone)
? HEX(V_REP("raw", SPACE(6), , "B"))
V_CLOSEALL()
""")
    new, old, gone, raw = pointers
    cases = [(old, 6207), (gone, 6213), (b"ABCDEF", 6201), (b"AB", 6201), (raw, 8301)]
    before = (d / "E.DBV").read_bytes()
    sentences = {}
    with dbv.open(d / "E.DBV", "r+") as f:
        for pointer, code in cases:
            # A raw value can be replaced, though not read.
            for operation in (f.get, lambda p: f.put("x", p), f.delete)[:1 if code == 8301 else 3]:
                with pytest.raises(dbv.DbvError) as e:
                    operation(pointer)
                assert e.value.code == code, pointer
                assert str(e.value) == "%d: %s" % (code, e.value.sentence)
                sentences[pointer] = e.value.sentence
        assert f.get(new) == "new"
    assert (d / "E.DBV").read_bytes() == before, "a refusal changes nothing"
    for pointer, code in cases[:3]:
        err = d.dbv("get", "E.DBV", pointer.hex(), status=1).stderr.decode()
        assert err.startswith("dbv get: %d: %s" % (code, sentences[pointer])), err


def test_values_it_cannot_store_are_refused_before_the_store(d):
    with dbv.open(d / "U", "r+") as f:
        p = f.put("kept")
        before = (d / "U.DBV").read_bytes()
        for value, error in [(None, TypeError), ({"a": 1}, TypeError), (object(), TypeError),
                             (["nested", ["array"]], ValueError), ("x" * 65536, ValueError),
                             (2 ** 53 + 1, ValueError), ([0] * 4097, ValueError),
                             (datetime.datetime(2020, 1, 1, 12, 0), TypeError)]:
            with pytest.raises(error):
                f.put(value, p)
        assert f.get(p) == "kept"
    assert (d / "U.DBV").read_bytes() == before


def test_opening_refusals(d):
    with pytest.raises(dbv.DbvError) as e:
        dbv.open(d / "MISSING.DBV")
    assert e.value.code == 5027
    assert not (d / "MISSING.DBV").exists(), "reading never creates a file"
    (d / "JUNK.DBV").write_bytes(b"not a DBV file at all" * 10)
    for mode in ("r", "r+", "shared"):
        with pytest.raises(dbv.DbvError) as e:
            dbv.open(d / "JUNK.DBV", mode)
        assert e.value.code == 8102
    with dbv.open(d / "HELD", "r+"):
        for mode in ("r", "r+", "shared"):
            with pytest.raises(dbv.DbvError) as e:
                dbv.open(d / "HELD", mode)
            assert e.value.code == 5327, "the file is held exclusively"
    with pytest.raises(ValueError):
        dbv.open(d / "HELD", "w")
    with pytest.raises(LookupError):
        dbv.open(d / "HELD", codepage="no such codec")


def test_a_read_only_file_refuses_writes_and_a_closed_one_everything(d):
    with dbv.open(d / "W", "r+") as f:
        p = f.put("v")
    with dbv.open(d / "W") as f:
        with pytest.raises(io.UnsupportedOperation):
            f.put("w")
        with pytest.raises(io.UnsupportedOperation):
            f.delete(p)
        assert f.get(p) == "v"
    assert f.closed
    for call in (lambda: f.get(p), f.check, f.info, lambda: list(f.values())):
        with pytest.raises(ValueError):
            call()



def test_a_walk_stops_with_its_file(d):
    d.run('V_COMMIT(.F.)\nV_USE("LONG")\nFOR i := 1 TO 2000\n  V_REP("v", SPACE(6))\nNEXT\nV_CLOSEALL()\n')
    with dbv.open(d / "LONG") as f:
        walk = f.values()
        for _ in range(1000):
            next(walk)
    with pytest.raises(ValueError):
        list(walk)


def test_check_and_info_are_the_commands(d):
    d.run('V_USE("C")\nV_REP("one", SPACE(6))\nd := V_REP(REPLICATE("d", 60), SPACE(6))\n'
          'V_REP(2, SPACE(6))\nV_DELETE(d)\nV_CLOSEALL()\n')
    info = json.loads(d.dbv("info", "--json", "C.DBV").stdout)
    for mode in ("r", "r+", "shared"):
        with dbv.open(d / "C.DBV", mode) as f:
            assert f.check() == []
            assert f.info() == dict(info, file=f.path)
    image = bytearray((d / "C.DBV").read_bytes())
    image[1108 + 3] = 0x80  # the first block's length made negative
    (d / "C.DBV").write_bytes(bytes(image))
    lines = d.dbv("check", "C.DBV", status=1).stdout.decode().splitlines()
    with dbv.open(d / "C.DBV", "r+") as f:
        findings = f.check()
        assert ["%d: %s" % x for x in findings] == lines
        assert findings[0].offset == 1108
        with pytest.warns(UserWarning, match="findings"):
            list(f.values())


def test_values_match_the_export(d):
    d.run('V_USE("X")\nV_REP("a", SPACE(6))\nV_REP({1, "b"}, SPACE(6))\nV_REP("raw", SPACE(6), , "Y")\n'
          'g := V_REP("gone", SPACE(6))\nV_DELETE(g)\nV_REP(0d20000101, SPACE(6))\n'
          'V_REP("fixed", SPACE(6), , "F")\nV_CLOSEALL()\n')
    export = [json.loads(line) for line in d.dbv("export", "X.DBV").stdout.splitlines()]
    with dbv.open(d / "X.DBV") as f:
        got = list(f.values())
    assert [p.hex().upper() for p, _ in got] == [e["pointer"] for e in export]
    by_value = {repr(v): p for p, v in got}
    assert sorted(by_value) == sorted(repr(v) for v in [
        "a", [1, "b"], dbv.RawValue(25, b"raw", ""), datetime.date(2000, 1, 1), "fixed"])
    with dbv.open(d / "X.DBV") as f:
        assert f.get(by_value["'fixed'"]) == "fixed", "a value of type F reads as a string"
        with pytest.raises(dbv.DbvError) as e:
            f.get(by_value[repr(dbv.RawValue(25, b"raw", ""))])
        assert e.value.code == 8301
    assert [e.get("hex") for e in export if e["type"] == 25] == [b"raw".hex().upper()]


def test_a_block_the_store_never_releases_is_refused_loudly(d):
    with dbv.open(d / "T21", "r+") as f:
        p = f.put("abc")
    image = bytearray((d / "T21.DBV").read_bytes())
    image[1108 + 5] = 21  # the first block's type code: one no value carries
    (d / "T21.DBV").write_bytes(bytes(image))
    with dbv.open(d / "T21", "r+") as f:
        with pytest.raises(dbv.DbvError) as e:
            f.delete(p)
        assert e.value.code == 6204
        assert list(f.values()) == [(p, dbv.RawValue(21, b"abc", ""))]
