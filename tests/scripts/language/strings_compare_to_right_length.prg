* As in xBase (SET EXACT OFF), every comparison but == looks at the left
* string only as far as the right one is long: a longer left string whose
* start is the right one compares equal.
abc := "abc"
ab := "ab"
empty := ""
? abc != ab, abc > ab, abc >= ab, abc < ab, abc <= ab, abc == ab
? ab != abc, ab < abc, ab > abc, "abd" > abc, "abd" != abc
? abc != empty, empty != abc, empty < abc, abc > empty, empty == empty
