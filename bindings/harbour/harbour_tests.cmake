# Tests of the Harbour binding: every call script of the corpus and of
# examples/ run through `dbv run` and as a Harbour program, which must print
# the same lines and leave the same DBV files; and Harbour programs of the
# binding's own, each with the output it must print.
if(NOT DBV_BUILD_TESTS OR NOT DBV_BUILD_CLI)
  return()
endif()

# Both runs see one frozen wall clock, so the store seeds its generator alike
# and the update counters in the files agree.
find_file(DBV_FAKETIME_LIBRARY libfaketime.so.1
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/faketime /usr/lib/faketime /usr/local/lib/faketime
  NO_DEFAULT_PATH)
if(NOT DBV_FAKETIME_LIBRARY)
  message(STATUS "Harbour cross-check: no libfaketime (Debian: faketime), so the DBV files of the two runs are not compared")
  set(DBV_FAKETIME_LIBRARY "")
endif()

file(GLOB_RECURSE dbv_cross_scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/scripts/*.prg)
file(GLOB dbv_cross_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.prg)
# Scripts that are no Harbour program (docs/cli.md lists why): a bare
# expression that calls nothing is no Harbour statement.
set(dbv_cross_not_programs
  tests/scripts/language/bare_expression_discarded.prg)
foreach(script IN LISTS dbv_cross_scripts dbv_cross_examples)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${script})
  if(rel IN_LIST dbv_cross_not_programs)
    continue()
  endif()
  string(REGEX REPLACE "\\.prg$" "" id ${rel})
  string(MAKE_C_IDENTIFIER ${id} cid)
  dbv_harbour_program(hbx_${cid} ${script} SCRIPT)
  # Named as the corpus's gtest cases are: language/NAME, store/NAME, examples/NAME.
  string(REGEX REPLACE "^tests/scripts/" "" short ${id})
  add_test(NAME harbour_cross/${short}
    COMMAND ${CMAKE_COMMAND} -DDBV=$<TARGET_FILE:dbv_cli> -DPROGRAM=$<TARGET_FILE:hbx_${cid}>
      -DSCRIPT=${script} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/cross/${cid}
      -DFAKETIME=${DBV_FAKETIME_LIBRARY} -P ${DBV_HARBOUR_DIR}/cross_check.cmake)
endforeach()

# Programs that use what call scripts lack (LOCAL, functions with parameters,
# arrays filled through references from a function), and the example.
file(GLOB dbv_harbour_test_programs CONFIGURE_DEPENDS ${DBV_HARBOUR_DIR}/tests/*.prg)
foreach(source IN LISTS dbv_harbour_test_programs ITEMS ${PROJECT_SOURCE_DIR}/examples/harbour/notes.prg)
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(dir ${source} DIRECTORY)
  dbv_harbour_program(hb_${name} ${source})
  add_test(NAME harbour/${name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:hb_${name}> -DEXPECTED=${dir}/${name}.out
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/runs/${name} -P ${DBV_HARBOUR_DIR}/run_program.cmake)
endforeach()

# A Harbour function for every entry point of the store's table.
add_executable(dbv_entry_names ${DBV_HARBOUR_DIR}/tests/entry_names.cc)
target_link_libraries(dbv_entry_names PRIVATE dbv dbv_warnings)
add_test(NAME harbour/every_entry_defined
  COMMAND ${CMAKE_COMMAND} -DNAMES=$<TARGET_FILE:dbv_entry_names> -DLIBRARY=$<TARGET_FILE:dbv_harbour>
    -DNM=${CMAKE_NM} -P ${DBV_HARBOUR_DIR}/every_entry_defined.cmake)
