FOR i := 1 TO 3
?? i
NEXT
? "", i
