* Two minus signs inside an expression still subtract a negative number.
? 1--2, 5--1
