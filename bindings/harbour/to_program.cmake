# Wraps a call script into a Harbour program:
#   cmake -DSCRIPT=in.prg -DPROGRAM=out.prg -P to_program.cmake
# The script's statements become the body of PROCEDURE Main, after the header
# that gives them the call scripts' printing and helpers. ARGV is the
# program's arguments, as `dbv run FILE ARG...` gives them; and a variable
# read before it was ever assigned is NIL, as in call scripts, where Harbour
# would stop with "variable does not exist": the error handler makes it a
# public variable holding NIL and has the read retried.
file(READ "${SCRIPT}" body)
file(WRITE "${PROGRAM}"
  "#include \"dbvscript.ch\"\n"
  "PROCEDURE Main( ... )\n"
  "LOCAL bDbvError := ErrorBlock()\n"
  "PRIVATE ARGV := hb_AParams()\n"
  "ErrorBlock( {| e | iif( e:genCode == 14 .AND. e:canRetry, ;\n"
  "   ( __mvPublic( e:operation ), __mvPut( e:operation, NIL ), .T. ), Eval( bDbvError, e ) ) } )\n"
  "${body}\n"
  "RETURN\n")
