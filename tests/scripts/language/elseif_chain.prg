FOR x := 1 TO 4
  IF x == 1
    ?? "one "
  ELSEIF x == 2
    ?? "two "
  ELSEIF x == 3
    ?? "three "
  ENDIF
NEXT
?
IF .F.
  ? "no"
ELSEIF .F.
  ? "no"
ELSE
  ? "else"
ENDIF
