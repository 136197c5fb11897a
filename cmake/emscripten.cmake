# WebAssembly with Debian's Emscripten (package emscripten): the web page's
# core, and the core's test programs run under Node.
#
# UPDATER_WEB_THREADS=ON builds for worker threads (shared memory), which
# the test programs need and run under Node; OFF, the page's build, runs on
# the browser's main thread and needs no special headers from its server.
# Libraries built one way cannot be linked into programs of the other.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# try_compile projects see the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPDATER_WEB_THREADS)
if(UPDATER_WEB_THREADS)
  set(CMAKE_C_FLAGS_INIT "-pthread")
  set(CMAKE_CXX_FLAGS_INIT "-pthread")
  # main() on a worker of its own, so that it may block (join a thread,
  # wait on a condition) while Node's own thread serves the workers; the
  # workers made up front, as a blocked main thread could not start one.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-pthread -sPROXY_TO_PTHREAD -sPTHREAD_POOL_SIZE=4 -sEXIT_RUNTIME=1")
endif()

# Debian's emcc runs its JavaScript tools with Debian's modules (acorn),
# which a node from elsewhere does not look for: every link says where.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(ENV{NODE_PATH} /usr/share/nodejs)

# Test programs run under Node. Node 20's fetch cannot read the .wasm beside
# the loader by its path, so the loader falls back to reading the file.
set(CMAKE_CROSSCOMPILING_EMULATOR node --no-experimental-fetch)

# Libraries and headers from Emscripten's own tree and CMAKE_PREFIX_PATH
# (the libxml2 and GoogleTest built for it), never from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_PACKAGE_PREFER_CONFIG ON)
set(ENV{PKG_CONFIG_LIBDIR} "")
