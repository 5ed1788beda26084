# Compiles a Harbour program to C:
#   cmake -DHARBOUR=harbour -DPROGRAM=p.prg -DOUTPUT=p.c "-DFLAGS=-n;-q0" "-DINCLUDES=-Idir;..." -P compile_program.cmake
# A call script that is no Harbour program must not stop the build of
# everything else: it becomes a program that says why and fails, so that its
# cross-check fails instead.
execute_process(COMMAND ${HARBOUR} ${PROGRAM} ${FLAGS} ${INCLUDES} -o${OUTPUT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  return()
endif()
string(REPLACE "\n" " " why "${out}${err}")
string(REPLACE "\"" "'" why "${why}")
get_filename_component(stub_dir ${OUTPUT} DIRECTORY)
get_filename_component(stub_name ${OUTPUT} NAME_WE)
set(stub ${stub_dir}/${stub_name}_not_harbour.prg)
file(WRITE ${stub}
  "REQUEST HB_GT_CGI_DEFAULT\n"
  "PROCEDURE Main()\n"
  "   OutErr( \"${PROGRAM} does not compile as a Harbour program: ${why}\" + hb_eol() )\n"
  "   ErrorLevel( 3 )\n"
  "   RETURN\n")
execute_process(COMMAND ${HARBOUR} ${stub} -n -q0 ${INCLUDES} -o${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} does not compile as a Harbour program: ${why}")
endif()
message(WARNING "${PROGRAM} does not compile as a Harbour program; its test fails: ${why}")
