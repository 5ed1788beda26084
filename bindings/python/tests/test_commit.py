"""The commit and journal switches, and batches: what is committed when, and
that a file written with commits off, or by a batch that raised, is sound."""
import io

import pytest

import dbv


def commits(f):
    """The commits of the DBV file itself so far."""
    return f._file.file_commits


@pytest.mark.parametrize("commit, journal, per_put", [
    (True, True, 1),
    (True, False, 1),
    (False, True, 0),
    (False, False, 0),
])
def test_the_switches(d, commit, journal, per_put):
    with dbv.open(d / "S.DBV", "r+", commit=commit, journal=journal) as f:
        before = commits(f)
        pointers = [f.put("value %d" % i) for i in range(20)]
        assert commits(f) - before == 20 * per_put
        assert (d / "S.DBJ").exists() == journal
    assert commits(f) >= before + 20 * per_put + 1, "close commits what the puts did not"
    assert d.dbv("check", "S.DBV").stdout == b"ok\n"
    with dbv.open(d / "S.DBV") as f:
        assert [f.get(p) for p in pointers] == ["value %d" % i for i in range(20)]


def test_commit_commits_once(d):
    with dbv.open(d / "C.DBV", "r+", commit=False) as f:
        f.put("a")
        f.put("b")
        before = commits(f)
        f.commit()
        assert commits(f) == before + 1
        f.commit()  # nothing written since: committed again all the same


@pytest.mark.parametrize("mode", ["r+", "shared"])
def test_a_batch_commits_once_at_its_end(d, mode):
    with dbv.open(d / "B.DBV", mode) as f:
        before = commits(f)
        with f.batch() as batch:
            assert batch is f
            pointers = [f.put(i * 1.5) for i in range(200)]
            assert commits(f) == before, "nothing is committed inside the batch"
        assert commits(f) == before + 1, "the batch's end commits the file once"
        # Every put commits again after it.
        f.put("after")
        assert commits(f) == before + 2
        assert [f.get(p) for p in pointers] == [i * 1.5 for i in range(200)]
    assert d.dbv("check", "B.DBV").stdout == b"ok\n"


def test_a_batch_inside_a_batch_is_part_of_it(d):
    with dbv.open(d / "N.DBV", "r+") as f:
        before = commits(f)
        with f.batch():
            with f.batch():
                f.put("inner")
            assert commits(f) == before
            f.put("outer")
        assert commits(f) == before + 1


def test_a_batch_keeps_commits_off_when_they_were(d):
    with dbv.open(d / "K.DBV", "r+", commit=False) as f:
        with f.batch():
            f.put("in")
        before = commits(f)
        f.put("after")
        assert commits(f) == before


def test_a_batch_that_raises_leaves_the_file_sound(d):
    with dbv.open(d / "R.DBV", "r+") as f:
        kept = f.put("kept")
        before = commits(f)
        written = []
        with pytest.raises(ZeroDivisionError):
            with f.batch():
                for i in range(50):
                    written.append(f.put("written %d" % i))
                f.put(["half", 1 / 0])
        assert commits(f) == before + 1, "what the batch wrote is committed at its end"
        assert f.check() == []
        assert f.get(kept) == "kept"
        assert [f.get(p) for p in written] == ["written %d" % i for i in range(50)]
        # A refusal of the store inside a batch is no different.
        with pytest.raises(dbv.DbvError):
            with f.batch():
                f.put("replaced", kept)
                f.get(kept)
        f.put("after")
    assert d.dbv("check", "R.DBV").stdout == b"ok\n"
    with dbv.open(d / "R.DBV") as f:
        assert sorted(v for _, v in f.values()) == sorted(["replaced", "after"] + ["written %d" % i for i in range(50)])


def test_switches_and_batches_need_a_writable_file(d):
    d.run('V_USE("RO")\nV_CLOSEALL()\n')
    with dbv.open(d / "RO.DBV") as f:
        with pytest.raises(io.UnsupportedOperation):
            with f.batch():
                pass
        with pytest.raises(io.UnsupportedOperation):
            f.commit()
    with pytest.raises(TypeError, match="commit"):
        dbv.open(d / "RO.DBV", "r+", commit=0)
