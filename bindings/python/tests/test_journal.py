"""A file whose writer died in the middle of an operation: reading it shows
what the store will see once the journal is applied, and leaves both files
as they are; a writer's open applies it."""
import pytest

import dbv


def test_a_crashed_writers_journal(d):
    d.run('V_JOURNAL(.F.)\nV_USE("CRASH")\nV_REP("kept", SPACE(6))\nV_CLOSEALL()\n')
    before = (d / "CRASH.DBV").read_bytes()
    # With the journal-only commit the record stays in the journal until close.
    added, record = d.pointers(
        'V_JCOMMIT(.T.)\nV_USE("CRASH")\n? HEX(V_REP("added", SPACE(6)))\n'
        '? FILEHEX("CRASH.DBJ", 0, FILESIZE("CRASH.DBJ"))\nV_CLOSEALL()\n')
    after = (d / "CRASH.DBV").read_bytes()
    # The writer died once its record was complete, before it touched the file.
    (d / "CRASH.DBV").write_bytes(before)
    (d / "CRASH.DBJ").write_bytes(record)
    with dbv.open(d / "CRASH.DBV") as f:
        assert f.get(added) == "added"
        with pytest.warns(UserWarning, match="journal"):
            assert [v for _, v in f.values()] == ["kept", "added"]
        assert f.check() == []
        assert f.info()["size"] == len(after)
    assert (d / "CRASH.DBV").read_bytes() == before, "reading leaves the file as it is"
    assert (d / "CRASH.DBJ").read_bytes() == record, "and its journal"
    with dbv.open(d / "CRASH.DBV", "r+") as f:
        assert f.get(added) == "added"
    assert (d / "CRASH.DBV").read_bytes() == after, "a writer's open applies it"
