? "ab" + "cd", "ab  " - "cd"
