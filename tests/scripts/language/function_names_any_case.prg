? len("abc"), Len({1})
