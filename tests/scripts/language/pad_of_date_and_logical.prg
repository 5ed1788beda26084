// PADR and PADL pad a date in its SET DATE form (MM/DD/YY), and give ""
// for a logical, NIL or an array.
d := 0d20270103
? "[" + PADR(d, 12) + "]", "[" + PADL(d, 10) + "]", "[" + PADR(d, 4) + "]"
? "[" + PADR(0d00000000, 10) + "]", "[" + PADL(0d19991231, 8, "*") + "]"
? "[" + PADR(.T., 5) + "]", "[" + PADL(.F., 3) + "]", "[" + PADR(NIL, 2) + "]", "[" + PADR({1}, 2) + "]"
