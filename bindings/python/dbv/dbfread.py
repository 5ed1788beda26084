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

from . import DbvError, _dbv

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


def pointer_fields(table, names=None):
    """The names of the table's fields that hold pointers, as ``dbv export
    --table`` chooses them: those named (in any letter case, each six
    characters wide, ValueError otherwise) and no other, or else every
    character field six bytes wide whose every value, deleted records'
    included, is blank or in the pointer form (a field of codes such as
    "ABC123" is text); such a field that holds pointers and other text is
    left out with a UserWarning. `table` is a dbfread.DBF."""
    chosen = _dbv.pointer_fields(str(table.filename), list(names or []))
    by_upper = {f.name.upper(): f.name for f in table.fields}
    return {by_upper[n.upper()] for n in chosen}


def _parser(base, dbv_file):
    class PointerFieldParser(base):
        def parse(self, field, data):
            if field.name not in self.table.pointer_fields:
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
    names them; by default they are chosen as pointer_fields() says."""

    def __init__(self, table, dbv_file, pointer_fields=None, **kwargs):
        self.dbv_file = dbv_file
        self.pointer_fields = set()
        base = kwargs.pop("parserclass", _dbfread.FieldParser)
        load = kwargs.pop("load", False)
        super().__init__(table, parserclass=_parser(base, dbv_file), **kwargs)
        #: The names of the fields read as pointers.
        self.pointer_fields = _pointer_fields(self, pointer_fields)
        if load:
            self.load()


_pointer_fields = pointer_fields
