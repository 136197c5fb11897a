# cmake -DPROGRAM=... -DARGUMENTS="a;b" -DOUTPUT=FILE -P RunToFile.cmake
# Writes what PROGRAM prints, byte for byte, to OUTPUT; a program that fails
# leaves no file behind, so that the build stops instead of installing half
# a file.
execute_process(COMMAND "${PROGRAM}" ${ARGUMENTS}
  OUTPUT_FILE "${OUTPUT}.part" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.part")
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENTS} ended with ${status}: ${errors}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
