Total := 1
? TOTAL, total
