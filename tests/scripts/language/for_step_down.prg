FOR i := 10 TO 1 STEP -4
?? i, ""
NEXT
?
