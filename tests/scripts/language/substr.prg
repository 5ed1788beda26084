? SUBSTR("hello", 2, 3), SUBSTR("hello", 2), SUBSTR("hello", -3), SUBSTR("hello", -3, 2), SUBSTR("hello", 0, 2)
