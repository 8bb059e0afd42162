# Installs the build into a fresh temporary prefix and checks the tree: the two
# programs, their compressed manual pages, the README, the copyright file, the
# compressed change log and the shells' completions (zsh's in site-functions,
# outside /usr), and nothing else; then
# runs the installed programs and, where man is there, reads a page with it.
# The closing banner names the prefix's documentation folder.
# -DBUILD_DIR=<build directory> -DVERSION=<project version>
# -DCONTACT_LINE=<the banner's last contact line, {docdir} for the folder>
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE)

function(Fail message)
  file(REMOVE_RECURSE "${prefix}")
  message(FATAL_ERROR "${message}")
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  Fail("cmake --install failed:\n${log}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
set(expected
  bin/lmnplain
  bin/lmnwrap
  share/bash-completion/completions/lmnplain
  share/bash-completion/completions/lmnwrap
  share/doc/lmnconvert/README.md
  share/doc/lmnconvert/changelog.gz
  share/doc/lmnconvert/copyright
  share/fish/vendor_completions.d/lmnplain.fish
  share/fish/vendor_completions.d/lmnwrap.fish
  share/man/man1/lmnplain.1.gz
  share/man/man1/lmnwrap.1.gz
  share/zsh/site-functions/_lmnplain
  share/zsh/site-functions/_lmnwrap)
if(NOT installed STREQUAL expected)
  Fail("installed tree:\n  ${installed}\nexpected:\n  ${expected}")
endif()

foreach(program lmnplain lmnwrap)
  execute_process(COMMAND test -x ${prefix}/bin/${program} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    Fail("bin/${program} is not executable")
  endif()
  execute_process(COMMAND ${prefix}/bin/${program} --version RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^${program} ${VERSION}\n")
    Fail("installed ${program} --version: status ${status}, ${out}")
  endif()

  # The page is gzip data that unpacks to the built page.
  set(page ${prefix}/share/man/man1/${program}.1.gz)
  file(READ ${page} magic LIMIT 2 HEX)
  if(NOT magic STREQUAL "1f8b")
    Fail("${page} is not gzip-compressed")
  endif()
  execute_process(COMMAND gzip -dc ${page} OUTPUT_VARIABLE unpacked RESULT_VARIABLE status)
  file(READ ${BUILD_DIR}/docs/${program}.1 built)
  if(NOT status EQUAL 0 OR NOT unpacked STREQUAL built)
    Fail("${page} does not unpack to docs/${program}.1")
  endif()

  # As a user reads it after installing.
  find_program(MAN man)
  if(MAN)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPATH=${prefix}/share/man MANWIDTH=80
                            ${MAN} -P cat ${program}
      RESULT_VARIABLE status OUTPUT_VARIABLE shown ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT shown MATCHES "EXIT STATUS" OR NOT shown MATCHES "${program} notes.lmn notes.txt")
      Fail("man ${program} from the prefix: status ${status}\n${shown}${warnings}")
    endif()
  endif()
endforeach()

# The banner of a run of the installed programs names the folder of the
# prefix they were installed under, not the build's.
string(REPLACE "{docdir}" "${prefix}/share/doc/lmnconvert/" contact "${CONTACT_LINE}")
foreach(program lmnplain lmnwrap)
  execute_process(COMMAND ${prefix}/bin/${program} -y ${CMAKE_CURRENT_LIST_DIR}/../examples/sample.lmn ${prefix}/out.txt
    RESULT_VARIABLE status OUTPUT_VARIABLE shown)
  string(FIND "${shown}" "\n   ${contact}\n" at)
  if(NOT status EQUAL 0 OR at EQUAL -1)
    Fail("installed ${program}'s banner does not name ${prefix}'s folder: status ${status}\n${shown}")
  endif()
endforeach()
file(REMOVE ${prefix}/out.txt)

# The completions lie where each shell looks under the prefix: bash-completion's
# loader and fish find them through XDG_DATA_DIRS, where they are installed.
set(bash_completion /usr/share/bash-completion/bash_completion)
find_program(FISH fish)
foreach(program lmnplain lmnwrap)
  if(EXISTS ${bash_completion})
    execute_process(COMMAND env XDG_DATA_DIRS=${prefix}/share bash --norc --noprofile -c
                            "source ${bash_completion} && __load_completion ${program} && complete -p ${program}"
      RESULT_VARIABLE status OUTPUT_VARIABLE loaded ERROR_VARIABLE problems)
    if(NOT status EQUAL 0 OR NOT loaded STREQUAL "complete -F _${program} ${program}\n")
      Fail("bash-completion does not load the installed completion of ${program}: ${status}\n${loaded}${problems}")
    endif()
  endif()
  if(FISH)
    execute_process(COMMAND env XDG_DATA_DIRS=${prefix}/share PATH=${prefix}/bin:$ENV{PATH} HOME=${prefix}
                            XDG_CONFIG_HOME=${prefix}/config ${FISH} -c "complete -C '${program} --markd'"
      RESULT_VARIABLE status OUTPUT_VARIABLE offered ERROR_VARIABLE problems)
    if(NOT status EQUAL 0 OR NOT offered MATCHES "^--markdown\t")
      Fail("fish does not load the installed completion of ${program}: ${status}\n${offered}${problems}")
    endif()
  endif()
endforeach()

file(READ ${prefix}/share/doc/lmnconvert/README.md readme)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../README.md source_readme)
if(NOT readme STREQUAL source_readme)
  Fail("the installed README is not the project's")
endif()

file(REMOVE_RECURSE "${prefix}")
