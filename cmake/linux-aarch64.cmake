# Toolchain: 64-bit ARM Linux programs (Raspberry Pi OS 64-bit, other arm64 Debian) built with Debian's cross compiler against arm64 libraries installed through multiarch.
#
# The compiler already searches /usr/include/aarch64-linux-gnu and /usr/lib/aarch64-linux-gnu;
# naming the library architecture makes find_package and find_library look in the same
# folders, never in the build machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config reads only arm64's .pc files (libxcb and its extensions and utilities,
# libwayland-client, libxkbcommon, libdecor) and the
# architecture-independent ones (wayland-protocols): left to its default path, it would
# hand the compiler the build machine's amd64 libraries. Set here, the configure and every
# try_compile see it.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
# wayland-scanner runs at build time, so it is the build machine's (libwayland-bin is
# Multi-Arch: foreign): find_program searches the host's PATH, as nothing here sets a find root.
