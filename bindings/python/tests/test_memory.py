"""values() hands out one value at a time: walking 10^5 values holds no more
Python memory than one of them needs."""
import tracemalloc

import dbv

COUNT = 100000

SCRIPT = """V_JOURNAL(.F.)
V_COMMIT(.F.)
V_USE("MANY")
FOR i := 1 TO %d
  V_REP("value " + STR(i), SPACE(6))
NEXT
V_CLOSEALL()
""" % COUNT


def test_values_over_many_values_in_bounded_memory(d):
    d.run(SCRIPT)
    with dbv.open(d / "MANY.DBV") as f:
        tracemalloc.start()
        try:
            count = 0
            last = None
            for pointer, value in f.values():
                count += 1
                last = value
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
    assert count == COUNT
    assert last == "value %d" % COUNT
    # A list of the values would take megabytes; one value at a time, a few hundred bytes.
    assert peak < 64 * 1024, peak
