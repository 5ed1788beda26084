# Wraps a call script into a Harbour program:
#   cmake -DSCRIPT=in.prg -DPROGRAM=out.prg -P to_program.cmake
# The script's statements become the body of PROCEDURE Main, after the header
# that gives them the call scripts' printing and helpers; ARGV is the
# program's arguments, as `dbv run FILE ARG...` gives them.
file(READ "${SCRIPT}" body)
file(WRITE "${PROGRAM}"
  "#include \"dbvscript.ch\"\n"
  "PROCEDURE Main( ... )\n"
  "PRIVATE ARGV := hb_AParams()\n"
  "${body}\n"
  "RETURN\n")
