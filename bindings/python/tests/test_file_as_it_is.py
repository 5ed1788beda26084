"""What the module says of a file is what the file holds: a file another
program shrank under an "r+" handle is checked as it now is, and a value too
large for the store is refused as one, before anything is written."""
import os

import pytest

import dbv

MAKE = """V_USE("SHRUNK")
ps := ARRAY(300)
FOR i := 1 TO 300
  ps[i] := V_REP(REPLICATE("v", 50 + i), SPACE(6))
NEXT
FOR i := 1 TO 300 STEP 3
  V_DELETE(ps[i])
NEXT
V_CLOSEALL()
"""


def test_check_and_info_read_the_file_another_program_shrank(d):
    d.run(MAKE)
    path = d / "SHRUNK.DBV"
    size = path.stat().st_size
    with dbv.open(path, "r+") as f:
        assert f.check() == []
        assert f.info()["size"] == size
        # Another program, heedless of the share lock, cuts the file in two.
        os.truncate(path, size // 2)
        findings = f.check()
        info = f.info()
        # And the store goes on from the file as it is: nothing is written into the damage.
        cut = path.read_bytes()
        with pytest.raises(dbv.DbvError):
            f.put("x" * 100)
        assert path.read_bytes() == cut
    lines = d.dbv("check", "SHRUNK.DBV", status=1).stdout.decode().splitlines()
    assert ["%d: %s" % x for x in findings] == lines
    assert info["size"] == size // 2


def test_an_array_larger_than_one_operation_writes_is_refused_as_too_large(d):
    with dbv.open(d / "BIG", "r+") as f:
        kept = f.put("kept")
        before = (d / "BIG.DBV").read_bytes()
        with pytest.raises(dbv.DbvError) as e:
            f.put(["x" * 65535] * 4096, kept)
        assert e.value.code == 7103
        assert f.get(kept) == "kept"
        assert (d / "BIG.DBV").read_bytes() == before
