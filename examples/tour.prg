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
V_SELECT("tour")
? "V_LASTERR(0) returns the code and clears it:", V_LASTERR(0), V_LASTERR()

* The store's generator, seeded with 1, gives a fixed sequence.
? "Random numbers:", V_RANDOM(0, 1), V_RANDOM(), V_RANDOM(10)
