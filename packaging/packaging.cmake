# Read by cpack before each package is made. A Debian package's dependencies
# come from dpkg-shlibdeps (dpkg-dev): without it, stop rather than make a
# package that depends on nothing.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Looked for on PATH only, as a shell would.
  find_program(LMN_DPKG_SHLIBDEPS dpkg-shlibdeps NO_CACHE NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
  if(NOT LMN_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps not found: install dpkg-dev to make the Debian package")
  endif()
endif()
