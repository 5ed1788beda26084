a := {1}
? AADD(a, 5), LEN(a), a
? VALTYPE(ASIZE(a, 4)), LEN(a), a
ASIZE(a, -1)
? LEN(a)
b := {1, {2}}
c := ACLONE(b)
c[2][1] := 9
? b, c, c == b, ACLONE(5)
