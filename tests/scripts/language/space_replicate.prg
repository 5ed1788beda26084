? "[" + SPACE(3) + "]", REPLICATE("ab", 3), LEN(SPACE(-1)), REPLICATE("x", 0)
