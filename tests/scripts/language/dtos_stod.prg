? DTOS(0d20240131), "[" + DTOS(0d00000000) + "]", STOD("20240131"), STOD("20241301"), STOD("        ")
* A longer text gives the date its first eight bytes spell.
? STOD("20240131  "), STOD("202401311200"), STOD("20240229xyz"), STOD("2024013"), STOD("")
