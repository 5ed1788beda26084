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
endif()
