# Toolchain: 64-bit ARM Linux programs (Raspberry Pi OS 64-bit, other arm64 Debian) built with Debian's cross compiler against arm64 libraries installed through multiarch.
#
# The compiler already searches /usr/include/aarch64-linux-gnu and /usr/lib/aarch64-linux-gnu;
# naming the library architecture makes find_package look in the same folders (SDL2's
# CMake files are in /usr/lib/aarch64-linux-gnu/cmake/SDL2), never in the build machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
