* A copy refers to the original where the original holds itself, so copying makes no new cycle.
b := {1, {2}}
AADD(b, b)
? LEN(b), b[3] == b
d := ACLONE(b)
? LEN(d), d[3] == b, d == b
