// VAL and numeric literals convert digits as xBase does: an integer while
// it fits 64 bits, then each further digit multiplied in as a double, and
// the decimals divided out at the end. So 30 digits can differ from the
// nearest double in the last bit; a number read back from a value block
// prints in its shortest form, which shows every bit.
V_USE("DIGITS")
? V_RETRIEVE(V_REP(VAL("123456789012345678901234567890"), SPACE(6)))
? V_RETRIEVE(V_REP(VAL("99999999999999999999.99999"), SPACE(6)))
? V_RETRIEVE(V_REP(123456789012345678901234567890, SPACE(6)))
? VAL("123456789012345678901234567890") == 123456789012345678901234567890
V_CLOSEALL()
