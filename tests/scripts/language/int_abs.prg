? INT(7.9), INT(-7.9), INT(5), INT(-0.5), INT(1.50)
? ABS(-3), ABS(-3.25), ABS(2), ABS(0)
