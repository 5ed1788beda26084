a := {1, NIL}
a[2] := a
? a
