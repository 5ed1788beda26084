"""A file whose writer died in the middle of an operation: reading it shows
what the store will see once the journal is applied, and leaves both files
as they are; a writer's open applies it."""
import struct

import pytest

import dbv


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def journal(before, after):
    """A record of the runs where `after` differs from `before`, in the
    journal's earlier form, which the store still reads."""
    runs, i = [], 0
    while i < len(after):
        if i < len(before) and before[i] == after[i]:
            i += 1
            continue
        j = i
        while j < len(after) and not (j < len(before) and before[j] == after[j]):
            j += 1
        runs.append((i, after[i:j]))
        i = j
    body = b"".join(struct.pack("<II", offset, len(data)) + data for offset, data in runs)
    return b"DBVJRNL1" + struct.pack("<IIQ", len(body), len(runs), fnv1a(body)) + body


def test_a_crashed_writers_journal(d):
    d.run('V_JOURNAL(.F.)\nV_USE("CRASH")\nV_REP("kept", SPACE(6))\nV_CLOSEALL()\n')
    before = (d / "CRASH.DBV").read_bytes()
    added = d.pointers('V_JOURNAL(.F.)\nV_USE("CRASH")\n? HEX(V_REP("added", SPACE(6)))\nV_CLOSEALL()\n')[0]
    after = (d / "CRASH.DBV").read_bytes()
    # The writer died once its record was complete, before it touched the file.
    (d / "CRASH.DBV").write_bytes(before)
    (d / "CRASH.DBJ").write_bytes(journal(before, after))
    record = (d / "CRASH.DBJ").read_bytes()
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
