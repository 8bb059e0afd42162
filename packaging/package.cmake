# The Debian package: cpack -G DEB in a build directory makes
# lmnconvert_VERSION_ARCH.deb with the installed tree under /usr.
set(LMN_PACKAGE_MAINTAINER "lmnconvert maintainers <maintainers@example.invalid>"
  CACHE STRING "Maintainer named by the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lmnconvert)
set(CPACK_PACKAGE_VENDOR "lmnconvert")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert notes archives (.lmn files) into text files")
# The summary heads the package's description; this is the rest of it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Two console programs turn a notes archive, the .lmn file of an old desktop
notes program, into a text file, so that years of notes can be read, searched
and printed with ordinary tools. lmnplain copies every note as stored;
lmnwrap re-flows each note's text into lines of 60 to 100 characters.
The input is only read, never changed. The output has CR LF line ends and
keeps the notes program's 8-bit character set.")
set(CPACK_PACKAGE_CONTACT "${LMN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LMN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The run-time libraries (C, C++, and libedit when it is used) come from
# dpkg-shlibdeps, which reads them off the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
