// At run time a quotient and a remainder have the SET DECIMALS decimals,
// whole or not; the compiler folds an operation of two constants, and there
// two integers give an integer when the division comes out whole.
a := 7
b := 4
x := 6
? a % b, x / 2, a / b, x / 3 * 2, -a % b, x % 3
? 7 % 4, 6 / 2, 7 / 2, -6 / 2, (2 + 4) / 2, (6 / 2) / 3, 2 + 4 / 2
? 6.0 / 2, 7.5 % 2, 1 / 3 * 3, x / x
x /= 2
? x, VALTYPE(x)
