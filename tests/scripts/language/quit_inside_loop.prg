FOR i := 1 TO 5
? i
IF i == 2
QUIT
ENDIF
NEXT
