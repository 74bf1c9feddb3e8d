# Cross-build for 64-bit Windows with Debian's mingw-w64 compilers.
#
#   cmake -S . -B build-win -DTAVREL_PLATFORM_ONLY=ON \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The -posix compilers are used because the default (win32) thread model of
# mingw-w64 has no std::mutex or std::thread. Programs are linked statically
# (libgcc, libstdc++, winpthread), so the .exe files run on Windows or under
# Wine without any of the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVREL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVREL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVREL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVREL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run through Wine when it is there. Debian's wine64 package installs
# its loader outside PATH, so look in its own folder too.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TAVREL_WINE_LOADER NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(TAVREL_WINE_LOADER)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVREL_WINE_LOADER})
  endif()
endif()
