# Installs the build tree into a fresh prefix, builds examples/cpp against
# that prefix alone, as a program outside the tree would be built, runs it and
# compares what it prints with notes.out.
#   cmake -DBUILD=... -DSOURCE=... -DWORK=... -DGENERATOR=... -DCXX=... [-DCXX_FLAGS=...] -P installed_example.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()

run("installing dbv" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix --component Library)
run("configuring the example" ${CMAKE_COMMAND} -S ${SOURCE}/examples/cpp -B ${WORK}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${CXX_FLAGS} -DCMAKE_PREFIX_PATH=${WORK}/prefix
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run("building the example" ${CMAKE_COMMAND} --build ${WORK}/build)
file(MAKE_DIRECTORY ${WORK}/data)
execute_process(COMMAND ${WORK}/build/notes ${WORK}/data RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example failed (${status}):\n${out}${err}")
endif()
file(READ ${SOURCE}/examples/cpp/notes.out expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the example printed\n${out}instead of\n${expected}")
endif()
file(REMOVE_RECURSE ${WORK})
