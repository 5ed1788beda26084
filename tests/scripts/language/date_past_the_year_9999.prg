// A date past 9999-12-31 keeps the last four digits of its year, as xBase
// writes it; the year 0 (9999-12-31 + 1) is no date the store keeps, so it
// is the empty date.
d := 0d99991231
? d + 1, d + 2, d + 400, 0d99991231 + 1
? 0d00010101 - 1, 0d00010101 - 400
