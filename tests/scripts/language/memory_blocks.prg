a := MEMALLOC(4)
? a > 0, HEX(MEMREAD(a, 4)), MEMWRITE(a + 1, "xy"), MEMREAD(a, 4) == CHR(0) + "xy" + CHR(0)
? MEMWRITE(a + 3, "xy"), MEMFREE(a), MEMFREE(a), MEMWRITE(a, "x")
