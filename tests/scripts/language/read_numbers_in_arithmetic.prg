* A number read back from a value block has no decimal count and prints in
* its shortest form; in arithmetic it counts as a number of two decimals
* (SET DECIMALS), as the number the run time hands back does in xBase.
V_USE("ARITH")
x := V_RETRIEVE(V_REP(1.5, SPACE(6)))
? x, x + 1, x * 2, x * 1.5, x - x, -x, ABS(x), x / 2
? MAX(x, 1), MIN(x, 1), INT(x), ROUND(x, 1)
V_CLOSEALL()
