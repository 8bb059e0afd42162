# Read by cpack before each package is made. A Debian package's dependencies
# come from dpkg-shlibdeps (dpkg-dev), which cpack runs only on the files that
# the file utility (file) calls programs: without either, stop rather than
# make a package that depends on nothing.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Looked for on PATH only, as a shell would.
  find_program(LMN_DPKG_SHLIBDEPS dpkg-shlibdeps NO_CACHE NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
  if(NOT LMN_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps not found: install dpkg-dev to make the Debian package")
  endif()
  find_program(LMN_FILE_UTILITY file NO_CACHE NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
  if(NOT LMN_FILE_UTILITY)
    message(FATAL_ERROR "file not found: install file to make the Debian package")
  endif()
endif()
