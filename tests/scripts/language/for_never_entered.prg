FOR i := 5 TO 1
? "in"
NEXT
? i
