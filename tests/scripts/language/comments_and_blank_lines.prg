* a comment line
   * indented

? 1 // after
? 2 && after
? "// and && in a string"
