# Configures the tree with one package the build needs made invisible at a
# time, and checks that the configuration stops there, naming the Debian
# package to install.
#   cmake -DSOURCE=... -DWORK=... -DGENERATOR=... -DCXX=... -P missing_package_test.cmake
file(REMOVE_RECURSE ${WORK})

# Each case: a name, the Debian package the message must name, then how the package is hidden.
set(cases
  "cli11|libcli11-dev|-DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON"
  "json|nlohmann-json3-dev|-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON"
  "gtest|libgtest-dev libgmock-dev|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
  "pybind11|pybind11-dev|-DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON,-DDBV_PYTHON=ON"
  "shapelib|libshp-dev|PKG_CONFIG_LIBDIR=${WORK}/none")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields name debian hiding)
  string(REPLACE "," ";" hiding "${hiding}")
  set(args ${hiding})
  set(env "")
  if(hiding MATCHES "^PKG_CONFIG_LIBDIR=")
    set(env ${hiding})
    set(args "")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/${name} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DDBV_HARBOUR=OFF ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps the message's lines.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(status EQUAL 0)
    string(APPEND failures "${name}: the configuration went through\n")
  elseif(NOT err MATCHES "apt-get install ${debian}`")
    string(APPEND failures "${name}: the message does not name ${debian}:\n${err}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE ${WORK})
