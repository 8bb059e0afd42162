# Builds the Debian package into a temporary directory and checks its control
# fields, its contents, the hardening of its programs and that they run; then,
# where lintian is installed, that it finds nothing in a release build's
# package; and that without dpkg-shlibdeps no package is made.
# -DBUILD_DIR=<build directory> -DVERSION=<project version> -DLINE_EDITING=<ON|OFF>
# -DSTATIC_RUNTIME=<ON|OFF> -DHARDENED=<ON|OFF> [-DLINTIAN=<lintian>]
# -DCONTACT_LINE=<the banner's last contact line, {docdir} for the folder>
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE)

function(Fail message)
  file(REMOVE_RECURSE "${scratch}")
  message(FATAL_ERROR "${message}")
endfunction()

execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${scratch}/out
  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB packages ${scratch}/out/*.deb)
list(LENGTH packages count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  Fail("cpack -G DEB: status ${status}, packages: ${packages}\n${log}")
endif()
get_filename_component(name ${packages} NAME)
if(NOT name MATCHES "^lmnconvert_${VERSION}_[a-z0-9]+\\.deb$")
  Fail("package file name ${name}")
endif()

execute_process(COMMAND dpkg-deb --info ${packages} control OUTPUT_VARIABLE control RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  Fail("dpkg-deb --info failed")
endif()
set(fields "(^|\n)Package: lmnconvert\n" "\nVersion: ${VERSION}\n" "\nSection: utils\n" "\nMaintainer: [^\n]+<[^\n]+>\n"
           "\nDescription: convert notes archives \\(\\.lmn files\\) into text files\n Two console programs"
           "\nDepends: [^\n]*libc6")
# A statically linked C++ runtime is no dependency; a shared one is.
if(NOT STATIC_RUNTIME)
  list(APPEND fields "\nDepends: [^\n]*libstdc\\+\\+6")
endif()
if(LINE_EDITING)
  list(APPEND fields "\nDepends: [^\n]*libedit2")
endif()
foreach(field ${fields})
  if(NOT control MATCHES "${field}")
    Fail("control file lacks ${field}:\n${control}")
  endif()
endforeach()
if(NOT LINE_EDITING AND control MATCHES "libedit")
  Fail("a build without line editing depends on libedit:\n${control}")
endif()

execute_process(COMMAND dpkg-deb --contents ${packages} OUTPUT_VARIABLE contents)
foreach(path ./usr/bin/lmnplain ./usr/bin/lmnwrap ./usr/share/man/man1/lmnplain.1.gz
             ./usr/share/man/man1/lmnwrap.1.gz ./usr/share/doc/lmnconvert/README.md
             ./usr/share/doc/lmnconvert/copyright ./usr/share/doc/lmnconvert/changelog.gz
             ./usr/share/bash-completion/completions/lmnplain ./usr/share/bash-completion/completions/lmnwrap
             ./usr/share/zsh/vendor-completions/_lmnplain ./usr/share/zsh/vendor-completions/_lmnwrap
             ./usr/share/fish/vendor_completions.d/lmnplain.fish ./usr/share/fish/vendor_completions.d/lmnwrap.fish)
  string(FIND "${contents}" " ${path}\n" at)
  if(at EQUAL -1)
    Fail("package lacks ${path}:\n${contents}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb -x ${packages} ${scratch}/root RESULT_VARIABLE status)
foreach(program lmnplain lmnwrap)
  execute_process(COMMAND ${scratch}/root/usr/bin/${program} --version RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^${program} ${VERSION}\n")
    Fail("packaged ${program} --version: status ${status}, ${out}")
  endif()
endforeach()

# Whatever prefix the build was configured with, the packaged programs' closing
# banner names the package's documentation folder.
string(REPLACE "{docdir}" "/usr/share/doc/lmnconvert/" contact "${CONTACT_LINE}")
foreach(program lmnplain lmnwrap)
  execute_process(COMMAND ${scratch}/root/usr/bin/${program} -y ${CMAKE_CURRENT_LIST_DIR}/../examples/sample.lmn
                          ${scratch}/out.txt
    RESULT_VARIABLE status OUTPUT_VARIABLE shown)
  string(FIND "${shown}" "\n   ${contact}\n" at)
  if(NOT status EQUAL 0 OR at EQUAL -1)
    Fail("packaged ${program}'s banner does not name /usr/share/doc/lmnconvert/: status ${status}\n${shown}")
  endif()
endforeach()

# The copyright file is the licence in Debian's machine-readable format.
file(READ ${scratch}/root/usr/share/doc/lmnconvert/copyright copyright)
foreach(field "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
              "\nFiles: \\*\nCopyright: [0-9]+ the lmnconvert authors\nLicense: Expat\n"
              "\nLicense: Expat\n Permission is hereby granted, free of charge,")
  if(NOT copyright MATCHES "${field}")
    Fail("copyright file lacks ${field}:\n${copyright}")
  endif()
endforeach()

# The programs carry no compiler notes and, in a release build, are
# position-independent, with full RELRO, and use the fortified functions.
foreach(program lmnplain lmnwrap)
  set(binary ${scratch}/root/usr/bin/${program})
  execute_process(COMMAND readelf -W --file-header --program-headers --section-headers --dynamic --dyn-syms ${binary}
    OUTPUT_VARIABLE elf RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR elf MATCHES " \\.comment ")
    Fail("packaged ${program} keeps a .comment section (readelf status ${status})")
  endif()
  if(HARDENED)
    foreach(mark "Type: +DYN " "GNU_RELRO" "\\(FLAGS_1\\)[^\n]* NOW" "\\(FLAGS_1\\)[^\n]* PIE" "__[a-z_]+_chk")
      if(NOT elf MATCHES "${mark}")
        Fail("packaged ${program} lacks hardening: ${mark}")
      endif()
    endforeach()
  endif()
endforeach()

# A package is made from a release build: a debug or sanitized one is not
# hardened, and lintian would rightly say so.
if(LINTIAN AND HARDENED)
  execute_process(COMMAND ${LINTIAN} --display-level ">=pedantic" --fail-on error,warning,info,pedantic ${packages}
    RESULT_VARIABLE status OUTPUT_VARIABLE tags ERROR_VARIABLE lintian_log)
  if(NOT status EQUAL 0 OR NOT tags STREQUAL "")
    Fail("lintian on ${name}: status ${status}\n${tags}${lintian_log}")
  endif()
endif()

# Without dpkg-shlibdeps (dpkg-dev) the package's dependencies are unknown:
# cpack must fail, not make a package that depends on nothing.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=${scratch}/no-tools ${CMAKE_CPACK_COMMAND}
                        -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${scratch}/without
  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB made ${scratch}/without/*.deb)
if(status EQUAL 0 OR made OR NOT log MATCHES "install dpkg-dev")
  Fail("cpack without dpkg-shlibdeps: status ${status}, packages: ${made}\n${log}")
endif()

file(REMOVE_RECURSE "${scratch}")
