# cmake -DCLI=updater-cli -DHELP2MAN=... -DGZIP=... -DVERSION=... -DINCLUDE=FILE
#       -DOUTPUT=updater-cli.1 -P ManPage.cmake
# The manual page comes from the program's own help, so that the two cannot
# drift apart: help2man makes the page of the overview, and every command
# listed there follows with its own help as printed. Writes OUTPUT and
# OUTPUT.gz.

# A command's --help-all, where the program has it, adds the options that
# its --help leaves out.
execute_process(COMMAND "${CLI}" --help-all OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
if(status EQUAL 0)
  set(command_help --help-all)
else()
  set(command_help --help)
endif()

# run_help(OUT ARGUMENT...): what `CLI ARGUMENT...` prints.
function(run_help out)
  execute_process(COMMAND "${CLI}" ${ARGN}
    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CLI} ${ARGN} ended with ${status}: ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_help(overview --help)
# The block of commands: a heading ending in "commands:", then one indented
# line per command.
string(REGEX MATCH "\n[A-Za-z ]*[Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:[ ]*\n(  +[a-z][^\n]*\n)+"
       block "${overview}")
string(REGEX MATCHALL "\n  +[a-z][a-z0-9-]*" names "${block}")
if(NOT names)
  message(FATAL_ERROR "no list of commands in the help of ${CLI}:\n${overview}")
endif()

set(page "[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  run_help(text ${name} ${command_help})
  # Shown as printed; roff must not read the text's own backslashes or a
  # line's leading dot or quote as requests.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(APPEND page ".SS ${name}\n.nf\n${text}.fi\n")
endforeach()
set(commands_include "${OUTPUT}.commands.h2m")
file(WRITE "${commands_include}" "${page}")

execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
    "--version-string=${VERSION}"
    "--name=write a firmware image into the flash of a USB HID device"
    "--include=${INCLUDE}" "--include=${commands_include}"
    "--output=${OUTPUT}" "${CLI}"
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status}): ${errors}")
endif()
# -n: no time stamp in the archive, so that the same page packs the same.
execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.gz")
  message(FATAL_ERROR "gzip of ${OUTPUT} failed (${status})")
endif()
