? "b" $ "abc", "abc" $ "abc", "d" $ "abc", "" $ "abc", "abc" $ "ab"
? "b" + "c" $ "abcd", .NOT. "z" $ "abc"
