# Toolchain for the web page: Debian's emscripten package (its prebuilt library cache; nothing is downloaded).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# The program throws nothing, and leaving exceptions out keeps the page small.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")

# emcc's JavaScript optimiser runs on node and needs acorn, which Debian keeps in
# /usr/share/nodejs; a node that is not Debian's does not look there.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
