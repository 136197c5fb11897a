# Writes a C++ source whose builtinConfigDocument() returns every byte of
# INPUT unchanged (byte-order mark and CR LF included) into OUTPUT.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -P EmbedDocument.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line, so that the generated file stays readable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
math(EXPR byte_count "${hex_length} / 2")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.
#include \"core/config/ConfigLoader.h\"

namespace {
const unsigned char kDocument[${byte_count}] = {
  ${bytes}
};
}  // namespace

const std::string& builtinConfigDocument() {
  static const std::string document(reinterpret_cast<const char*>(kDocument), sizeof kDocument);
  return document;
}
")
