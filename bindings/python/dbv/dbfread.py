"""dbfread tables whose pointer fields give the values they designate.

    import dbv, dbv.dbfread
    with dbv.open("NOTES.DBV") as notes:
        for record in dbv.dbfread.DBF("BOOKS.DBF", notes):
            record["NOTE"]      # the value, not its six characters

Everything else is dbfread's own: the fields are parsed by the parser class
it is given (``parserclass``, FieldParser by default), and only the pointer
fields go to the DBV file instead.
"""
import dbfread as _dbfread

from . import DbvError

__all__ = ["DBF", "InvalidPointer", "pointer_fields"]


class InvalidPointer(_dbfread.InvalidValue):
    """A pointer field the store refuses: the field's bytes, with ``field``,
    ``code`` and ``sentence`` saying why (as dbfread's InvalidValue marks a
    field it cannot parse)."""

    def __new__(cls, data, field, error):
        self = super().__new__(cls, data)
        self.field = field
        self.code = error.code
        self.sentence = error.sentence
        return self

    def __repr__(self):
        return "InvalidPointer(%s, field %r, %d: %s)" % (bytes.__repr__(self), self.field, self.code, self.sentence)


def pointer_fields(fields, names=None):
    """The names of the fields that hold pointers: those named, or else
    every character field six bytes wide (as ``dbv export --table`` takes
    them)."""
    if names is None:
        return {f.name for f in fields if f.type == "C" and f.length == 6}
    names = set(names)
    missing = names - {f.name for f in fields}
    if missing:
        raise ValueError("the table has no field %s" % ", ".join(sorted(missing)))
    return names


def _parser(base, dbv_file, names):
    class PointerFieldParser(base):
        def __init__(self, table, *args, **kwargs):
            super().__init__(table, *args, **kwargs)
            self._pointers = pointer_fields(table.fields, names)

        def parse(self, field, data):
            if field.name not in self._pointers:
                return super().parse(field, data)
            try:
                return dbv_file.get(data)
            except DbvError as e:
                return InvalidPointer(data, field.name, e)

    return PointerFieldParser


class DBF(_dbfread.DBF):
    """A dbfread table (every keyword of dbfread.DBF works) whose pointer
    fields yield the values they designate in `dbv_file`: None for a blank
    pointer, an InvalidPointer for one the store refuses. `pointer_fields`
    names them; by default every character field six bytes wide."""

    def __init__(self, table, dbv_file, pointer_fields=None, **kwargs):
        self.dbv_file = dbv_file
        base = kwargs.pop("parserclass", _dbfread.FieldParser)
        names = None if pointer_fields is None else list(pointer_fields)
        super().__init__(table, parserclass=_parser(base, dbv_file, names), **kwargs)
