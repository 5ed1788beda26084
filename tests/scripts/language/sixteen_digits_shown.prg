* A number shown with more than 15 significant digits shows 16 of them, then
* zeros; one shown with fewer is rounded from 15.
? 0.1234567890123456, 1.1234567890123456, 0.000001234567890123456789
x := 12345.123456789012
? x, -x, 9.9999999999999999
a := 2
? a / 3 + 0.0000000000000000, a / 3
? 19.99 / a, 5.35 / a, 0.25 / a, -0.25 / a
