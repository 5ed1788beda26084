# The packages the build needs, found at configure time: a missing one stops
# the configuration with the Debian package that gives it (scripts/setup
# installs them all), rather than the build failing halfway on a header.

# Stops the configuration when FOUND is false, naming WHAT and the Debian package.
function(dbv_require found what debian)
  if(NOT ${found})
    message(FATAL_ERROR "${what} not found: install it with `apt-get install ${debian}` "
      "(scripts/setup installs every package the build needs)${ARGN}")
  endif()
endfunction()

# Says at configure time what the build leaves out when an optional package is missing.
function(dbv_optional found what debian skipped)
  if(NOT ${found})
    message(STATUS "${what} not found (Debian ${debian}): ${skipped}")
  endif()
endfunction()
