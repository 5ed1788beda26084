FOR x := 0 TO 1 STEP 0.25
?? x, ""
NEXT
?
