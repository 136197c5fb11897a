# The header-only libraries of the command line, from their Debian packages:
# CLI11 (libcli11-dev) and nlohmann-json (nlohmann-json3-dev). Gives the
# targets CLI11::CLI11 and nlohmann_json::nlohmann_json.
#
# A cross build must not search the build machine's /usr/include, where the
# C library and every other header of the machine live too. The packages'
# header folders are copied into the build tree instead, and the cross
# compiler sees those two folders and nothing else of the machine.

if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json CONFIG REQUIRED)
  return()
endif()

set(_header_root "${CMAKE_BINARY_DIR}/header-libraries")
foreach(entry "CLI11|CLI/CLI.hpp|CLI|libcli11-dev"
              "nlohmann_json|nlohmann/json.hpp|nlohmann|nlohmann-json3-dev")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 probe)
  list(GET parts 2 folder)
  list(GET parts 3 package)
  find_path(${name}_HOST_INCLUDE ${probe} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${name}_HOST_INCLUDE)
    message(FATAL_ERROR "${probe} not found in /usr/include: install the Debian package ${package}")
  endif()
  file(COPY "${${name}_HOST_INCLUDE}/${folder}" DESTINATION "${_header_root}/${name}")
  add_library(${name}::${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name}::${name} PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_header_root}/${name}"
    INTERFACE_INCLUDE_DIRECTORIES "${_header_root}/${name}")
endforeach()
