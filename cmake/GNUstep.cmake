# Objective-C++ on Linux through GNUstep and gcc's gobjc++, so that the macOS
# sources build and run here unchanged. Included by the top level when
# UPDATER_GNUSTEP is on; never part of a real macOS build.
#
# Gives:
#   GNUstep::Base, GNUstep::Gui   imported targets: compile flags for .mm/.m
#                                  sources, include paths and libraries
#   updater_gnustep_test(TARGET)  registers a GoogleTest executable with ctest
#                                  under the label "gnustep" and adds it to
#                                  gnustep_checks, the target the stage builds
#
# A target mixes .cpp and .mm freely: .mm files are OBJCXX and get the
# GNUstep flags, .cpp files stay plain C++.

enable_language(OBJCXX)
set(CMAKE_OBJCXX_STANDARD 17)
set(CMAKE_OBJCXX_STANDARD_REQUIRED ON)
set(CMAKE_OBJCXX_EXTENSIONS OFF)

find_program(GNUSTEP_CONFIG gnustep-config REQUIRED)

function(_gnustep_query out flag)
  execute_process(COMMAND ${GNUSTEP_CONFIG} ${flag}
                  OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(text UNIX_COMMAND "${text}")
  set(${out} ${text} PARENT_SCOPE)
endfunction()

# gnustep-config mixes in its own optimisation, debug, warning and dependency
# flags, and "-I."; the build type and the project's warnings decide those.
_gnustep_query(_gs_objc_flags --objc-flags)
set(_gs_compile_options)
set(_gs_include_dirs)
foreach(flag IN LISTS _gs_objc_flags)
  if(flag MATCHES "^-I(.+)$")
    if(NOT CMAKE_MATCH_1 STREQUAL "." AND IS_DIRECTORY "${CMAKE_MATCH_1}")
      list(APPEND _gs_include_dirs "${CMAKE_MATCH_1}")
    endif()
  elseif(NOT flag MATCHES "^-(MMD|MP|g|O[0-9s]?|Wall|Wno-import)$")
    list(APPEND _gs_compile_options "${flag}")
  endif()
endforeach()
# Without this, C++ members of Objective-C objects are never constructed or
# destroyed.
list(APPEND _gs_compile_options -fobjc-call-cxx-cdtors)

# Libraries go to the link line after the objects, everything else before.
function(_gnustep_link_flags libs_out options_out flag)
  _gnustep_query(items ${flag})
  set(libs)
  set(options)
  foreach(item IN LISTS items)
    if(item MATCHES "^-l")
      list(APPEND libs "${item}")
    else()
      list(APPEND options "${item}")
    endif()
  endforeach()
  set(${libs_out} ${libs} PARENT_SCOPE)
  set(${options_out} ${options} PARENT_SCOPE)
endfunction()
_gnustep_link_flags(_gs_base_libs _gs_base_link_options --base-libs)
_gnustep_link_flags(_gs_gui_libs _gs_gui_link_options --gui-libs)

foreach(kind Base Gui)
  add_library(GNUstep::${kind} INTERFACE IMPORTED GLOBAL)
  set_target_properties(GNUstep::${kind} PROPERTIES
    INTERFACE_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:OBJCXX,OBJC>:${_gs_compile_options}>"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_gs_include_dirs}"
    INTERFACE_INCLUDE_DIRECTORIES "${_gs_include_dirs}")
endforeach()
set_target_properties(GNUstep::Base PROPERTIES
  INTERFACE_LINK_OPTIONS "${_gs_base_link_options}"
  INTERFACE_LINK_LIBRARIES "${_gs_base_libs}")
set_target_properties(GNUstep::Gui PROPERTIES
  INTERFACE_LINK_OPTIONS "${_gs_gui_link_options}"
  INTERFACE_LINK_LIBRARIES "${_gs_gui_libs}")

add_custom_target(gnustep_checks)

function(updater_gnustep_test target)
  add_dependencies(gnustep_checks ${target})
  gtest_discover_tests(${target} PROPERTIES LABELS gnustep DISCOVERY_TIMEOUT 60)
endfunction()
