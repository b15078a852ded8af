# Toolchain: cross-build the 32-bit Windows program on Linux with Debian's mingw-w64 (i686-w64-mingw32-*).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(SEEKER_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${SEEKER_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SEEKER_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${SEEKER_MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross sysroot only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SEEKER_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
