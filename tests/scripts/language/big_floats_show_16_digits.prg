* A floating number of more than 15 whole digits shows its first 16
* significant digits and zeros after them, as xBase shows it; a whole number
* keeps every digit.
? 123456789012345678 * 1.0, 100000000000000000000 * 1.50, 9007199254740992 * 2
