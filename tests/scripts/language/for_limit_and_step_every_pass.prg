n := 3
s := 1
FOR i := 1 TO n STEP s
n := 10
s := 5
?? i
NEXT
?
