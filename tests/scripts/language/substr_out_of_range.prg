? "[" + SUBSTR("hello", 9) + SUBSTR("hello", 2, 0) + SUBSTR("hello", 4, 99) + SUBSTR("hi", -9) + "]"
