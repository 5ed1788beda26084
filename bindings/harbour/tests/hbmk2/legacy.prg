* A program in the style of the original application: memory variables
* without declarations, commands instead of functions, a table whose NOTE
* field keeps the pointer. It compiles as legacy code does: -w0, or with
* warnings shown but not counted as errors.
REQUEST HB_GT_CGI_DEFAULT

PROCEDURE Main
   PRIVATE mtitle, mnote, mptr, unused
   CREATE legstru
   APPEND BLANK
   REPLACE field_name WITH "TITLE", field_type WITH "C", field_len WITH 20, field_dec WITH 0
   APPEND BLANK
   REPLACE field_name WITH "NOTE", field_type WITH "C", field_len WITH 6, field_dec WITH 0
   CREATE legacy FROM legstru
   USE legacy
   V_USE("LEGACY")
   mtitle = "Middlemarch"
   mnote = "a study of provincial life"
   mptr = V_REP(mnote, SPACE(6))
   APPEND BLANK
   REPLACE title WITH mtitle, note WITH mptr
   GO TOP
   count = 0
   DO WHILE .NOT. EOF()
      count = count + 1
      ? TRIM(title) + ": " + V_RETRIEVE(note)
      SKIP
   ENDDO
   ? "records:", LTRIM(STR(count))
   USE
   V_CLOSEALL()
RETURN
