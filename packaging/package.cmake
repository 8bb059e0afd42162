# The Debian package: cpack -G DEB in a build directory makes
# lmnconvert_VERSION_ARCH.deb with the installed tree under /usr.
# Whoever publishes the package names themselves with -DLMN_PACKAGE_MAINTAINER;
# the default points at the project, whose README says where problems go.
set(LMN_PACKAGE_MAINTAINER "lmnconvert developers <issues@lmnconvert.invalid>"
  CACHE STRING "Maintainer named by the Debian package: Name <address>")

# The change log is the record of releases: its latest entry must be this
# version, and its date is the release date the manual pages show.
set(changelog ${CMAKE_CURRENT_LIST_DIR}/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog} ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${changelog} changelog_lines)
list(GET changelog_lines 0 latest_heading)
if(NOT latest_heading MATCHES "^lmnconvert \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the latest entry is not version ${PROJECT_VERSION}: ${latest_heading}")
endif()
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
    if(month LESS 10)
      set(month 0${month})
    endif()
    set(LMN_RELEASE_DATE "${CMAKE_MATCH_3}-${month}-${CMAKE_MATCH_1}")
    break()
  endif()
endforeach()
if(NOT LMN_RELEASE_DATE)
  message(FATAL_ERROR "packaging/changelog: the latest entry has no date")
endif()

# Debian keeps change logs compressed at the highest level; -n leaves name and
# time out, so the same log always gives the same bytes.
find_program(LMN_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${LMN_GZIP} -9 -n -c ${changelog} > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${changelog}
  COMMENT "Compressing the change log")
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)

# The licence, in Debian's machine-readable copyright format: LICENSE's
# notice as the Copyright field, the permission text below it as the licence.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$" found "${license}")
set(copyright_holder "${CMAKE_MATCH_1}")
set(LMN_COPYRIGHT_HOLDER "${copyright_holder}")
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n" "\n " license_text " ${license_text}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: lmnconvert

Files: *
Copyright: ${copyright_holder}
License: Expat

License: Expat
${license_text}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The compiler's version notes (.comment) are of no use in an installed program.
# The closing banner's last contact line names the folder the documentation is
# installed in, under the prefix of this install (cpack's /usr for the
# package): written into its section of fixed size (converter/banners.h).
install(CODE "
  set(docdir \"${CMAKE_INSTALL_DOCDIR}\")
  if(NOT IS_ABSOLUTE \"\${docdir}\")
    set(docdir \"\${CMAKE_INSTALL_PREFIX}/\${docdir}\")
  endif()
  string(REPLACE \"{docdir}\" \"\${docdir}/\" line \"${LMN_CONTACT_ONLINE_LINE2}\")
  string(LENGTH \"\${line}\" length)
  set(slot \"${PROJECT_BINARY_DIR}/contact-line.bin\")
  foreach(program lmnplain lmnwrap)
    set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
    # The section as built: its size is the slot's (a sanitizer may pad it).
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --dump-section .lmn_contact_line=\${slot} \"\${installed}\"
                    RESULT_VARIABLE status)
    file(SIZE \"\${slot}\" size)
    if(NOT status EQUAL 0 OR NOT length LESS size)
      message(FATAL_ERROR \"\${program} has no room for the banner's contact line: \${line}\")
    endif()
    file(WRITE \"\${slot}\" \"\${line}\")
    execute_process(COMMAND truncate -s \${size} \"\${slot}\" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"truncate could not size \${slot}\")
    endif()
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            --update-section .lmn_contact_line=\${slot} \"\${installed}\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"objcopy could not remove .comment from \${program} or write its contact line\")
    endif()
  endforeach()
  file(REMOVE \"\${slot}\")")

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
# dpkg-shlibdeps, which reads them off the programs; without it the package
# would have no Depends at all, so packaging.cmake refuses to go on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
