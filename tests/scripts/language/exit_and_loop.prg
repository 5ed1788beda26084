* EXIT leaves and LOOP continues the innermost loop only, from inside an IF too.
i := 0
DO WHILE .T.
  i++
  IF i > 5
    EXIT
  ELSEIF i % 2 == 0
    LOOP
  ENDIF
  ?? i
ENDDO
?
FOR i := 1 TO 10
  IF i == 4
    EXIT
  ENDIF
  FOR j := 1 TO 3
    IF j == 2
      LOOP
    ENDIF
    ?? i * 10 + j, ""
  NEXT
NEXT
? i
FOR k := 1 TO 3
  LOOP
NEXT
? k
