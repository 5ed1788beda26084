? "[" + TRIM("  a b  ") + "]", "[" + RTRIM("  a b  ") + "]", "[" + LTRIM("  a b  ") + "]", "[" + ALLTRIM("  a b  ") + "]"
? "[" + RTRIM("") + "]", "[" + ALLTRIM("   ") + "]", "[" + LTRIM(CHR(9) + CHR(10) + CHR(13) + " x") + "]"
? LEN(RTRIM("a " + CHR(9))), LEN(ALLTRIM(CHR(9) + "a" + CHR(9))), LEN(RTRIM("a" + CHR(0)))
