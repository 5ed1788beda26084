* As in xBase, MOD by zero hands back the dividend as it is.
? MOD(5, 0), MOD(5.5, 0), MOD(-5, 0), MOD(0, 0)
