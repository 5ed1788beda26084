# Installation for Harbour users: the binding's and the helpers' static
# libraries (with the call-script library they reuse), their headers with
# dbvscript.ch, and dbv.hbc, whose plain lines name them for hbmk2 or any
# build that reads them. Its paths are relative to the .hbc file itself.
set(DBV_HBC_DIR ${CMAKE_INSTALL_LIBDIR}/dbv/harbour)
install(TARGETS dbv_harbour dbv_harbour_script dbv_script ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES dbv_harbour.h dbvscript.ch DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dbv/harbour)
file(RELATIVE_PATH dbv_hbc_to_prefix /prefix/${DBV_HBC_DIR} /prefix)
string(REGEX REPLACE "/$" "" dbv_hbc_to_prefix "${dbv_hbc_to_prefix}")
configure_file(dbv.hbc.in ${CMAKE_CURRENT_BINARY_DIR}/dbv.hbc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dbv.hbc DESTINATION ${DBV_HBC_DIR})

if(DBV_BUILD_TESTS)
  # Installs into a scratch prefix, then compiles and links the notes example
  # with exactly what dbv.hbc names, as a build without hbmk2 would.
  add_test(NAME harbour/hbc_link
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/hbc_link
      -DHBC=${DBV_HBC_DIR}/dbv.hbc -DHARBOUR=${DBV_HARBOUR_COMPILER} -DHARBOUR_INCLUDE=${dbv_harbour_include}
      -DHARBOUR_LIBDIR=${dbv_harbour_libdir} "-DHARBOUR_RUNTIME=${DBV_HARBOUR_RUNTIME}"
      -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER}
      -DPROGRAM=${PROJECT_SOURCE_DIR}/examples/harbour/notes.prg
      -DEXPECTED=${PROJECT_SOURCE_DIR}/examples/harbour/notes.out
      -P ${DBV_HARBOUR_DIR}/hbc_link.cmake)
  # The same two steps for a program with tables: the DBF drivers instead of
  # the null driver, and a legacy program's warning flags.
  set(dbv_harbour_table_runtime ${DBV_HARBOUR_RUNTIME})
  list(REMOVE_ITEM dbv_harbour_table_runtime hbnulrdd)
  list(APPEND dbv_harbour_table_runtime ${DBV_HARBOUR_TABLE_DRIVERS})
  add_test(NAME harbour/hbc_link_tables
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/hbc_link_tables
      -DHBC=${DBV_HBC_DIR}/dbv.hbc -DHARBOUR=${DBV_HARBOUR_COMPILER} -DHARBOUR_INCLUDE=${dbv_harbour_include}
      -DHARBOUR_LIBDIR=${dbv_harbour_libdir} "-DHARBOUR_RUNTIME=${dbv_harbour_table_runtime}"
      "-DFLAGS=-n;-q0;-w0" -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER}
      -DPROGRAM=${DBV_HARBOUR_DIR}/tests/hbmk2/legacy.prg
      -DEXPECTED=${DBV_HARBOUR_DIR}/tests/hbmk2/legacy.out
      -P ${DBV_HARBOUR_DIR}/hbc_link.cmake)

  # Applications built as Harbour users build them: hbmk2 and the installed
  # dbv.hbc, from one scratch installation.
  find_program(DBV_HBMK2 hbmk2 HINTS "${HARBOUR_ROOT}/bin" NO_DEFAULT_PATH NO_CACHE)
  if(NOT DBV_HBMK2)
    message(STATUS "Harbour: no hbmk2 in ${HARBOUR_ROOT}/bin, so the programs built with hbmk2 are not tested")
    return()
  elseif(NOT DBV_BUILD_CLI)
    return()
  endif()
  set(prefix ${CMAKE_CURRENT_BINARY_DIR}/hbmk2/prefix)
  set(hbc ${prefix}/${DBV_HBC_DIR}/dbv.hbc)
  add_test(NAME harbour/hbmk2/install COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${prefix})
  set_tests_properties(harbour/hbmk2/install PROPERTIES FIXTURES_SETUP dbv_hbmk2_prefix)
  # Every program of examples/harbour/ and tests/hbmk2/ with the output it must print.
  file(GLOB dbv_hbmk2_outputs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/harbour/*.out
    ${DBV_HARBOUR_DIR}/tests/hbmk2/*.out)
  set(dbv_hbmk2_tests)
  foreach(expected IN LISTS dbv_hbmk2_outputs)
    get_filename_component(program ${expected} NAME_WE)
    get_filename_component(dir ${expected} DIRECTORY)
    set(tables)
    if(program STREQUAL "customers")
      set(tables CUSTOMER.dbf)
    endif()
    add_test(NAME harbour/hbmk2/${program}
      COMMAND ${CMAKE_COMMAND} -DHBMK2=${DBV_HBMK2} -DHBC=${hbc} -DSOURCE=${dir}/${program}.prg
        -DEXPECTED=${expected} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/hbmk2/${program}
        -DDBV=$<TARGET_FILE:dbv_cli> -DTABLES=${tables} -P ${DBV_HARBOUR_DIR}/hbmk2_program.cmake)
    list(APPEND dbv_hbmk2_tests harbour/hbmk2/${program})
  endforeach()
  add_test(NAME harbour/hbmk2/workstations
    COMMAND bash ${DBV_HARBOUR_DIR}/tests/hbmk2/workstations.sh ${DBV_HBMK2} ${hbc}
      ${DBV_HARBOUR_DIR}/tests/hbmk2/workstation.prg $<TARGET_FILE:dbv_cli>
      ${CMAKE_CURRENT_BINARY_DIR}/hbmk2/workstations)
  list(APPEND dbv_hbmk2_tests harbour/hbmk2/workstations)
  set_tests_properties(${dbv_hbmk2_tests} PROPERTIES FIXTURES_REQUIRED dbv_hbmk2_prefix)
endif()
