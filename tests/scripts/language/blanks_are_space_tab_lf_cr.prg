// LTRIM, ALLTRIM, VAL and EMPTY take the blank, the tab, the line feed and
// the carriage return for blanks, and not the vertical tab or the form feed;
// RTRIM and TRIM take blanks only.
? HEX(LTRIM(CHR(11) + "a")), HEX(LTRIM(CHR(12) + "a")), HEX(LTRIM(CHR(9) + CHR(10) + CHR(13) + " a"))
? HEX(ALLTRIM(CHR(11) + "a" + CHR(11))), HEX(ALLTRIM(CHR(9) + "a" + CHR(9)))
? VAL(CHR(11) + "5"), VAL(CHR(12) + "5"), VAL(CHR(9) + CHR(10) + CHR(13) + "5")
? EMPTY(CHR(11)), EMPTY(CHR(12)), EMPTY(CHR(9) + CHR(10) + CHR(13) + " ")
