"""Threads on one DbvFile take turns; two DbvFiles on one shared file are two
handles of the store. Nothing is lost either way."""
import threading

import dbv

ROUNDS = 100


def worker(f, name, results, errors):
    try:
        mine = {}
        for i in range(ROUNDS):
            value = "%s %d" % (name, i) if i % 2 else [name, i, "x" * (i % 7)]
            p = f.put(value)
            mine[p] = value
            if i % 3 == 0:  # replace now and then: the old pointer goes
                del mine[p]
                value = value + " again" if i % 2 else value + ["again"]
                p = f.put(value, p)
                mine[p] = value
            assert f.get(p) == mine[p]
        results[name] = mine
    except Exception as e:  # reported by the main thread
        errors.append(e)


def run(files, names):
    results, errors = {}, []
    threads = [threading.Thread(target=worker, args=(f, n, results, errors)) for f, n in zip(files, names)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    everything = {}
    for mine in results.values():
        everything.update(mine)
    assert len(everything) == ROUNDS * len(names), "every pointer is new"
    return everything


def test_four_threads_on_one_file(d):
    with dbv.open(d / "T", "r+") as f:
        stored = run([f] * 4, ["a", "b", "c", "d"])
        # A walk and a check in the middle of the traffic see a whole file.
        assert dict(f.values()) == stored
        assert f.check() == []


def test_a_walk_between_writers(d):
    with dbv.open(d / "W", "r+") as f:
        stop = threading.Event()
        seen = []

        def walker():
            while not stop.is_set():
                seen.append(f.check())

        t = threading.Thread(target=walker)
        t.start()
        try:
            run([f] * 2, ["a", "b"])
        finally:
            stop.set()
            t.join()
        assert seen and all(findings == [] for findings in seen)


def test_two_handles_of_one_shared_file(d):
    with dbv.open(d / "S", "shared") as one, dbv.open(d / "S", "shared") as two:
        stored = run([one, two, one, two], ["a", "b", "c", "d"])
        for f in (one, two):
            assert dict(f.values()) == stored
            for p, value in stored.items():
                assert f.get(p) == value
    d.dbv("check", "S.DBV")
    with dbv.open(d / "S") as f:
        assert dict(f.values()) == stored


def test_a_reader_beside_a_writer_sees_each_value_whole(d):
    """The reader follows the writer's latest pointer: each read gives the
    value that pointer designates, or the store's refusal once it is replaced."""
    with dbv.open(d / "F", "shared") as writer:
        latest = [writer.put(["v", 0] + ["x"] * 20)]
        done = threading.Event()
        problems = []

        def read():
            with dbv.open(d / "F") as reader:
                while not done.is_set():
                    p = latest[0]
                    try:
                        value = reader.get(p)
                    except dbv.DbvError as e:
                        if e.code not in (6207, 6213):
                            problems.append(e)
                        continue
                    if value[2:] != ["x"] * 20 or value[0] != "v":
                        problems.append(value)

        t = threading.Thread(target=read)
        t.start()
        try:
            for i in range(1, 60):
                latest[0] = writer.put(["v", i] + ["x"] * 20, latest[0])
        finally:
            done.set()
            t.join()
        assert problems == []
