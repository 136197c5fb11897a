# Cross-build for 64-bit Windows with mingw-w64 from Debian.
# The -posix compilers: the win32 thread model has no std::thread/std::mutex.
# Everything links statically so the programs need no DLL beyond Windows' own;
# ctest runs the test programs through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Libraries and headers come from the mingw-w64 tree and CMAKE_PREFIX_PATH
# (the cross-built libxml2 and GoogleTest), never from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The packages' own CMake files carry their static link details (libxml2's
# LIBXML_STATIC); the find modules would miss them.
set(CMAKE_FIND_PACKAGE_PREFER_CONFIG ON)
# The build machine's pkg-config would describe its own libxml2.
set(ENV{PKG_CONFIG_LIBDIR} "")
