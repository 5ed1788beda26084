* A number too large for a double is infinite, one too small is 0.
big := VAL(REPLICATE("9", 400))
? big, -big, big > 1, VAL("-" + REPLICATE("9", 400)) < 0
? VAL("0." + REPLICATE("0", 400) + "1") == 0
