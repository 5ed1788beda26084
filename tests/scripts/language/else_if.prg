x := 2
IF x == 1
? 1
ELSEIF x == 2
? 2
ELSE
? 3
ENDIF
