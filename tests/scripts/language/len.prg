? LEN(""), LEN("abc"), LEN({}), LEN({1, 2})
