FOR i := 1 TO 3
IF i == 1
?? "a"
ELSE
IF i == 2
?? "b"
ELSE
?? "c"
ENDIF
ENDIF
NEXT
?
