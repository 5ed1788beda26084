* As in xBase, where ? is a call of QOut, every value is evaluated before
* any is printed: an array changed by a later expression prints as it ends.
a := {1, 2}
? a, AADD(a, 3), a
? ASIZE(a, 1), a
