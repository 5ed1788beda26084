"""DBV files from Python, through the store's own library.

    import dbv
    with dbv.open("NOTES.DBV", "r+") as f:
        p = f.put("a note")
        f.get(p)            # 'a note'
        for pointer, value in f.values():
            ...
        with f.batch():     # one commit at the end, not one a put
            pointers = [f.put(text) for text in texts]

Pointers are the six bytes a DBF field holds (``bytes``); ``str`` is taken
too, in the file's code page, or as the twelve hexadecimal digits that the
``dbv`` command prints.
"""
import collections
import contextlib
import io
import math
import threading
import warnings

from . import _dbv

__all__ = ["open", "DbvFile", "DbvError", "RawValue", "Finding", "EMPTY_DATE", "BLANK"]

#: The pointer of no value.
BLANK = b" " * 6
#: Stores the empty date (which reads back as None).
EMPTY_DATE = _dbv.EMPTY_DATE

_MODES = {"r": _dbv.READ, "r+": _dbv.READ_WRITE, "shared": _dbv.SHARED}


class DbvError(Exception):
    """The store refused: ``code`` is its error code, ``sentence`` what it means."""

    def __init__(self, code, sentence):
        super().__init__(code, sentence)
        self.code = code
        self.sentence = sentence

    def __str__(self):
        return "%d: %s" % (self.code, self.sentence) if self.code else self.sentence


#: A value with no Python form: a raw type, an addressed record, a slot
#: table, or a block whose bytes are not what its type says (``problem``).
RawValue = collections.namedtuple("RawValue", "type data problem")

#: One finding of the verifier: the file offset it stands at, and what it is.
Finding = collections.namedtuple("Finding", "offset sentence")

_dbv._register(DbvError, RawValue)


def open(path, mode="r", codepage="cp437", lock_wait=0, commit=True, journal=True):
    """Opens a DBV file.

    mode: "r" reads, sharing the file with writers (a missing file is an
    error, 5027); "r+" reads and writes, keeping the file to itself; "shared"
    reads and writes beside other programs, under the header lock around
    every operation. "r+" and "shared" create a missing file, as the store
    does. codepage: the Python codec of the application's strings, or None
    to keep them as bytes. lock_wait: seconds to wait for the header lock
    of a shared file before 5201, 0 to wait without limit.

    commit: False leaves each write uncommitted (V_COMMIT(.F.)): commit()
    and close() commit what was written. journal: False writes the file
    without the journal (V_JOURNAL(.F.)): a crash in the middle of an
    operation can then damage the file. Both concern writing only.
    """
    if mode not in _MODES:
        raise ValueError("mode must be 'r', 'r+' or 'shared', not %r" % (mode,))
    if codepage is not None:
        "".encode(codepage)  # an unknown codec fails here, before the file is opened
    if lock_wait < 0:
        raise ValueError("lock_wait is seconds, 0 or more")
    for name, switch in (("commit", commit), ("journal", journal)):
        if not isinstance(switch, bool):
            raise TypeError("%s is True or False, not %r" % (name, switch))
    # The store counts whole seconds, and 0 would mean no limit at all.
    file = _dbv.File(str(path), _MODES[mode], math.ceil(lock_wait))
    if mode != "r":
        file.set_switches(commit, journal)
    return DbvFile(file, mode, codepage)


class DbvFile:
    """An open DBV file; a context manager. Safe to share between threads:
    its calls take turns."""

    def __init__(self, file, mode, codepage):
        self._file = file
        self.mode = mode
        self.codepage = codepage
        self._batch_lock = threading.Lock()
        self._batches = 0
        self._commit_before = True

    @property
    def path(self):
        return self._file.path

    @property
    def closed(self):
        return self._file.closed

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        state = "closed" if self.closed else "open"
        return "<dbv.DbvFile %s %r mode %r>" % (state, self.path, self.mode)

    def close(self):
        """Writes everything, commits it, and closes the file."""
        self._file.close()

    def commit(self):
        """Commits what was written since the last commit (the file and its
        journal): after it returns, a power failure loses none of it."""
        self._writable().commit()

    @contextlib.contextmanager
    def batch(self):
        """A block of writes committed once, at its end, rather than each
        write on its own: ``with f.batch(): ...``. A batch is no transaction:
        each write stays whole, and those before an exception stay written
        (and are committed at the block's end all the same). Batches of
        several threads on one DbvFile end with the last of them; a batch
        inside a batch is part of it."""
        file = self._writable()
        with self._batch_lock:
            if self._batches == 0:
                self._commit_before = file.set_commit(False)
            self._batches += 1
        try:
            yield self
        finally:
            with self._batch_lock:
                self._batches -= 1
                last = self._batches == 0
                if last and not file.closed:
                    file.set_commit(self._commit_before)
                    file.commit()

    def get(self, pointer):
        """The value the pointer designates: str (bytes without a code page),
        float, int inside arrays, datetime.date (None for the empty date),
        bool, list, RawValue; None for a blank pointer."""
        return self._text(self._open().get(self._pointer(pointer)))

    def put(self, value, pointer=None):
        """Stores the value, replacing the one `pointer` designates, and
        returns the new pointer (the old one is then refused). An empty
        string stores nothing and returns the blank pointer."""
        stored = self._bytes(value)
        return self._writable().put(stored, BLANK if pointer is None else self._pointer(pointer))

    def delete(self, pointer):
        """Releases the value; a blank pointer releases nothing."""
        self._writable().delete(self._pointer(pointer))

    def values(self):
        """Iterates (pointer, value) over the live values, in file order, one
        at a time: those one walk of the file finds, read in batches that are
        each a snapshot; a value replaced or released after the walk is left
        out. Nothing is locked between two values."""
        walk = _dbv.Values(self._open())
        self._warn(walk)
        for pointer, value in walk:
            yield pointer, self._text(value)

    def check(self, max_findings=10000):
        """The verifier's findings on the file, in file order; [] when sound."""
        return [Finding(o, s) for o, s in self._open().check(max_findings)]

    def info(self):
        """The file's header fields and figures, as ``dbv info --json`` gives them."""
        import json
        return json.loads(self._open().info())

    def _open(self):
        if self._file.closed:
            raise ValueError("I/O operation on a closed DBV file")
        return self._file

    def _writable(self):
        if self.mode == "r":
            raise io.UnsupportedOperation("%s was opened for reading only" % self.path)
        return self._open()

    def _warn(self, walk):
        if walk.lock_busy:
            warnings.warn("%s: read without the header lock; another program may be writing it" % self.path)
        if walk.journal_pending:
            warnings.warn("%s: its journal holds an operation not yet applied; read as the store will see it"
                          " once the journal is applied" % self.path)
        if walk.findings:
            warnings.warn("%s: %d findings (see check()); the values the walk could place follow"
                          % (self.path, walk.findings))

    def _pointer(self, pointer):
        if isinstance(pointer, (bytes, bytearray, memoryview)):
            return bytes(pointer)
        if isinstance(pointer, str):
            if len(pointer) == 12:
                try:
                    return bytes.fromhex(pointer)
                except ValueError:
                    pass
            return pointer.encode(self.codepage or "latin-1")
        raise TypeError("a pointer is bytes or str, not %s" % type(pointer).__name__)

    def _bytes(self, value):
        if isinstance(value, str):
            if self.codepage is None:
                raise TypeError("a str needs a code page: this file was opened with codepage=None")
            return value.encode(self.codepage)
        if isinstance(value, (list, tuple)):
            return [self._bytes(v) for v in value]
        return value

    def _text(self, value):
        if isinstance(value, bytes) and self.codepage is not None:
            return value.decode(self.codepage)
        if isinstance(value, list):
            return [self._text(v) for v in value]
        return value
