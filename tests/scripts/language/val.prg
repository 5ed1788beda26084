? VAL("12"), VAL("12abc"), VAL("  12  "), VAL("+4"), VAL("-0"), VAL("00012")
? VAL(" -3.5x"), VAL("1.50"), VAL("3.5abc"), VAL("3.5  "), VAL("12.345.6"), VAL("-.5")
? VAL(""), VAL("abc"), VAL("-"), VAL("  -  5"), VAL("1e3x"), VAL("0x1A"), VAL("1,5"), VAL("1.")
? VAL("abc.de"), VAL("1 .5"), VAL(CHR(9) + "7"), VAL("--1")
