* A tour of the dbv value store, one entry point at a time.
* Run it with:  dbv run tour.prg   (it works in the current directory)

* --- Files and areas -------------------------------------------------------
? "A new DBV file:", V_NEWFILE("TOUR.DBV"), "bytes:", FILESIZE("TOUR.DBV")
? "Its header begins", LEFT(FILEHEX("TOUR.DBV", 0, 4), 8), "(the signature)"

* V_USE opens a file in the current area (creating it when it is missing);
* "NEW" asks for the first free area. The result is the area's number.
? "TOUR opened in area", V_USE("TOUR", "tour", "NEW")
? "NOTES opened in area", V_USE("NOTES", "notes", "NEW")
? "V_SELECT by alias returns the area current before:", V_SELECT("tour")
? "now current:", V_SELECT()

* Every failure is reported through the last error code only.
? "Selecting area 99:", V_SELECT(99), "last error", V_LASTERR()
? "V_LASTERR(0) returns the code and clears it:", V_LASTERR(0), V_LASTERR()
V_SELECT("tour")

* The store's generator, seeded with 1, gives a fixed sequence.
? "Random numbers:", V_RANDOM(0, 1), V_RANDOM(), V_RANDOM(10)

* --- Values ----------------------------------------------------------------
* V_REP stores a value and returns its pointer, six characters to keep in a
* field of the application's own table; six blanks stand for "no value yet".
p := V_REP("Hello, value store", SPACE(6), "tour")
? "Stored; the pointer is", HEX(p), "in hex"
? "Read back whole:", V_RETRIEVE(p, "tour")
? "From the 8th character:", V_RETRIEVE(p, "tour", 8)
? "Five characters from the 1st:", V_RETRIEVE(p, "tour", 1, 5)
? "The last five:", V_RETRIEVE(p, "tour", -5)

* A value is never changed in place: V_REP writes a new block and the old
* pointer is refused from then on.
q := V_REP("Goodbye", p, "tour")
? "Replaced:", V_RETRIEVE(q, "tour"), "- the old pointer gives", LEN(V_RETRIEVE(p, "tour")), ;
  "characters and error", V_LASTERR()

* Numbers, dates and logicals come back with their own type.
n := V_REP(1.5, SPACE(6), "tour")
d := V_REP(0d20261222, SPACE(6), "tour")
t := V_REP(.T., SPACE(6), "tour")
? "A number, a date, a logical:", V_RETRIEVE(n, "tour"), V_RETRIEVE(d, "tour"), V_RETRIEVE(t, "tour")

* V_DELETE gives the block's space back to the file; a second release of the
* same pointer is refused.
? "Released:", V_DELETE(q, "tour") == "", "- again:", V_DELETE(q, "tour"), V_LASTERR()

* --- Arrays ------------------------------------------------------------------
* An array is stored as one block of self-describing elements; numbers take
* the smallest form that holds them exactly, a nested array is not kept.
arr := {7, -129, 65536, 1.5, "text", .T., 0d20240229, {1, 2}}
arrptr := V_REP(arr, SPACE(6), "tour")
? "An array of", LEN(arr), "elements stored, last error", V_LASTERR()
* V_ARRSTART positions the file at the first element and gives the count;
* V_LOADARR fills an array of that length through a reference.
back := ARRAY(V_ARRSTART(arrptr))
V_LOADARR(@back)
? "Read back:", back
* A shorter array takes the first elements only; the next call goes on from there.
V_ARRSTART(arrptr)
head := ARRAY(2)
tail := ARRAY(6)
V_LOADARR(@head)
V_LOADARR(@tail)
? "In two parts:", head, tail

* --- Space is reused --------------------------------------------------------
* Released blocks go into the file's free-space tree and the next value of a
* fitting size takes their place, so the file does not grow.
big := V_REP(REPLICATE("x", 500), SPACE(6), "tour")
size := FILESIZE("TOUR.DBV")
V_DELETE(big, "tour")
again := V_REP(REPLICATE("y", 500), SPACE(6), "tour")
? "Same place reused:", LEFT(HEX(big), 8) == LEFT(HEX(again), 8), ;
  "- the file grew by", FILESIZE("TOUR.DBV") - size, "bytes"

* --- Sharing a file ---------------------------------------------------------
* Opened shared (.F.), every operation locks the header region for its own
* length; V_FLOCK holds that lock across a batch of operations.
V_CLOSE("notes")
? "NOTES shared in area", V_USE("NOTES", "notes", "NEW", .F.)
? "Whole-file lock:", V_FLOCK("notes")
FOR i := 1 TO 3
  V_REP("entry " + STR(i), SPACE(6), "notes")
NEXT
? "Released:", V_FUNLOCK("notes"), "last error", V_LASTERR()

V_CLOSEALL()
? "All files closed."
