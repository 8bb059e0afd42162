# Renders a manual page with groff, all warnings on: any warning fails, and the
# rendered text must hold the sections and examples a reader looks for.
# Where mandoc is installed, its lint must find nothing either.
# -DPAGE=<page> -DPROGRAM=<name> -DGROFF=<groff> -DLINE_EDITING=<ON|OFF> [-DMANDOC=<mandoc>]
execute_process(COMMAND ${GROFF} -ww -mandoc -z ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT "${out}${warnings}" STREQUAL "")
  message(FATAL_ERROR "groff -ww on ${PAGE}: status ${status}\n${out}${warnings}")
endif()

if(MANDOC)
  execute_process(COMMAND ${MANDOC} -T lint -W all ${PAGE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT "${out}${warnings}" STREQUAL "")
    message(FATAL_ERROR "mandoc -T lint on ${PAGE}: status ${status}\n${out}${warnings}")
  endif()
endif()

execute_process(COMMAND ${GROFF} -ww -mandoc -Tascii -P-cbou -rLL=80n -rHY=0 ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT "${warnings}" STREQUAL "")
  message(FATAL_ERROR "rendering ${PAGE}: status ${status}\n${warnings}")
endif()
# Phrases may be broken across lines; inside a line, filling may widen a blank.
string(REGEX REPLACE "[ \n]+" " " text "${text}")
foreach(expected "NAME" "SYNOPSIS" "DESCRIPTION" "DIALOGUE" "OUTPUT" "EXIT STATUS" "ENVIRONMENT" "EXAMPLES"
                 "BUGS" "COPYRIGHT" "SEE ALSO" "TERM" "LC_CTYPE" "first zero byte" "tr(1)" "iconv(1)" "DIAGNOSTICS"
                 "${PROGRAM} [option]... [input [output]]" "OK to replace?" "echo y | ${PROGRAM} notes.lmn notes.txt"
                 "CR LF" "iconv -f CP1252 -t UTF-8" "255" "Runtime error NNN at SSSS:OOOO."
                 "-u, --utf8" "-c, --charset=NAME" "--eol=crlf|lf" "-y, --yes" "-n, --no-clobber" "-q, --quiet"
                 "${PROGRAM} -u --eol=lf notes.lmn notes.txt" "${PROGRAM} -qy notes.lmn" "xargs -0 -P 4"
                 "parallel ${PROGRAM}" "for f in *.lmn" "DAMAGED FILES" "--list" "--json" "--check"
                 "${PROGRAM} --salvage notes.lmn rescued.txt" "[damaged note N: reason]" "[skipped bytes X to Y]")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} does not show \"${expected}\":\n${text}")
  endif()
endforeach()

# Tab completion is told of exactly when the build has it.
string(FIND "${text}" "Tab completes" at)
if(LINE_EDITING AND at EQUAL -1)
  message(FATAL_ERROR "${PAGE} does not tell of Tab completion")
elseif(NOT LINE_EDITING AND NOT at EQUAL -1)
  message(FATAL_ERROR "${PAGE} tells of Tab completion, which this build lacks")
endif()
