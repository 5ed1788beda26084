# Builds a program as Harbour users build it, `hbmk2 app.prg path/to/dbv.hbc`
# with the installed dbv.hbc, and runs it in a fresh folder, with DBV naming
# the dbv command in its environment: it must end with status 0 and print
# EXPECTED. Then every DBV file it left must pass
# `dbv check`, and with TABLES (NAME.dbf;...) every pointer those tables hold
# must be exported by `dbv export NAME.DBV --table NAME.dbf`.
#   cmake -DHBMK2=hbmk2 -DHBC=dbv.hbc -DSOURCE=app.prg -DEXPECTED=app.out -DWORK=dir
#         -DDBV=dbv [-DTABLES=A.dbf;...] -P hbmk2_program.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/run)
get_filename_component(name ${SOURCE} NAME_WE)
execute_process(COMMAND ${HBMK2} ${SOURCE} ${HBC} -q0 -o${WORK}/${name}
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hbmk2 ${SOURCE} ${HBC} failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env DBV=${DBV} ${WORK}/${name} WORKING_DIRECTORY ${WORK}/run
  OUTPUT_FILE ${WORK}/run.out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} ended with ${status}:\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${WORK}/run.out RESULT_VARIABLE differ)
if(differ)
  file(READ ${WORK}/run.out got)
  message(FATAL_ERROR "${name} printed other lines than ${EXPECTED}:\n${got}")
endif()
file(GLOB files RELATIVE ${WORK}/run ${WORK}/run/*.DBV)
foreach(file IN LISTS files)
  execute_process(COMMAND ${DBV} check ${file} WORKING_DIRECTORY ${WORK}/run
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dbv check ${file}:\n${out}${err}")
  endif()
endforeach()
foreach(table IN LISTS TABLES)
  string(REGEX REPLACE "\\.dbf$" ".DBV" file ${table})
  execute_process(COMMAND ${DBV} export ${file} --table ${table} WORKING_DIRECTORY ${WORK}/run
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dbv export ${file} --table ${table} ended with ${status}:\n${err}")
  endif()
endforeach()
