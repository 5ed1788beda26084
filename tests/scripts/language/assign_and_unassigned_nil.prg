a := 5
? a, b
