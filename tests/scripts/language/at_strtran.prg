? AT("b", "abcb"), AT("cb", "abcb"), AT("", "abc"), AT("z", "abc"), AT("abcd", "abc")
? STRTRAN("aXbXc", "X", "--"), "[" + STRTRAN("aaa", "a", "") + "]", STRTRAN("abc", "", "x"), STRTRAN("abc", "b")
? STRTRAN("aaaa", "aa", "a"), STRTRAN("hello world", "o", "0")
