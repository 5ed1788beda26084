? 1 + ;
  2, ;  // a comment after the mark
  3
