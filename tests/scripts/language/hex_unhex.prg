? HEX("AZ" + CHR(0) + CHR(255)), UNHEX("414a"), LEN(UNHEX(""))
