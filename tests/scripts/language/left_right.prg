? LEFT("hello", 2), RIGHT("hello", 3), LEFT("hi", 9), "[" + RIGHT("hi", -1) + "]"
