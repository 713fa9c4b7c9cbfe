# Cross-compiling for 64-bit Windows with Debian's mingw-w64, e.g.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DMIROVA_PLATFORM_ONLY=ON
# Test programs run under wine through CMAKE_CROSSCOMPILING_EMULATOR (scripts/test-windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MIROVA_MINGW_TRIPLE x86_64-w64-mingw32)

# The "-posix" compilers carry std::thread and std::mutex; fall back to the default alternative.
find_program(CMAKE_C_COMPILER NAMES ${MIROVA_MINGW_TRIPLE}-gcc-posix ${MIROVA_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MIROVA_MINGW_TRIPLE}-g++-posix ${MIROVA_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MIROVA_MINGW_TRIPLE}-windres REQUIRED)

# MIROVA_WIN_DEPS_PREFIX: the prefix of the Windows libraries built by scripts/windows-deps.sh
# (Qt, OpenSSL, libcurl, glog, zlib), searched before the mingw-w64 system root.
set(CMAKE_FIND_ROOT_PATH /usr/${MIROVA_MINGW_TRIPLE})
if(MIROVA_WIN_DEPS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${MIROVA_WIN_DEPS_PREFIX} ${MIROVA_WIN_DEPS_PREFIX}/qt)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MIROVA_WIN_DEPS_PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's run-time libraries go into each executable and library: no libstdc++-6.dll or
# libgcc_s_seh-1.dll has to lie beside a program (nor could be planted there in its place).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(MIROVA_WINE NAMES wine wine64)
if(MIROVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIROVA_WINE})
endif()
