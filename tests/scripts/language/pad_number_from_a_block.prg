* A number read back from a value block is padded with two decimals, as xBase
* pads a number of the default decimals; ? still shows it in its shortest form.
V_USE("PADS")
x := V_RET(V_REP(507.223, SPACE(6)))
w := V_RET(V_REP(666, SPACE(6)))
? "[" + PADL(x, 10) + "]", "[" + PADR(x, 8, "*") + "]", "[" + PADL(w, 8) + "]", "[" + PADR(-0.005, 7) + "]"
? x, w, STR(x)
V_CLOSEALL()
