* A copy has the shape of the original: an array held twice is copied once, and a cycle stays a cycle.
b := {1, {2}}
AADD(b, b)
? LEN(b), b[3] == b
d := ACLONE(b)
? LEN(d), d[3] == b, d[3] == d, d == b
c := {1}
e := ACLONE({c, c})
? e[1] == e[2], e[1] == c
