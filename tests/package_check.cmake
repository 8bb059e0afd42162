# Builds the Debian package into a temporary directory and checks its control
# fields, its contents and that the programs in it run.
# -DBUILD_DIR=<build directory> -DVERSION=<project version> -DLINE_EDITING=<ON|OFF>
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
             ./usr/share/man/man1/lmnwrap.1.gz ./usr/share/doc/lmnconvert/README.md)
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

file(REMOVE_RECURSE "${scratch}")
