# Runs a Harbour program in a fresh directory; it must end with status 0 and
# print exactly the expected file.
#   cmake -DPROGRAM=prog -DEXPECTED=prog.out -DWORK=dir -P run_program.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${PROGRAM} WORKING_DIRECTORY ${WORK}
  OUTPUT_FILE ${WORK}.out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}:\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${WORK}.out RESULT_VARIABLE differ)
if(differ)
  file(READ ${WORK}.out got)
  message(FATAL_ERROR "${PROGRAM} printed other lines than ${EXPECTED}:\n${got}")
endif()
