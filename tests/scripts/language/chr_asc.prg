? ASC(CHR(65)), ASC(""), ASC(CHR(256)), ASC("zeta")
