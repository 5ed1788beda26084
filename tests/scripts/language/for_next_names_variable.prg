FOR i := 1 TO 2
NEXT i
? i
