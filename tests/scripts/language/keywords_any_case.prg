for i := 1 to 2
if i == 2
? "two"
else
? "one"
endif
next
quit
