#!/usr/bin/env bash
# The SDL2 backend builds where no X11 or Wayland headers exist: the seeker is built with those folders and files hidden in a mount namespace.
#
# Usage: tests/sdl2_portable_build_test.sh SOURCE_DIR [BUILD_DIR]
#   SOURCE_DIR  the source tree
#   BUILD_DIR   where to configure and build (default SOURCE_DIR/build/sdl2-portable); emptied first
# Inside bwrap, /usr/include is a fresh tmpfs into which every entry of the real
# one is bound back but X11, xcb, xkbcommon, libdecor-* and wayland-*: what a
# system without either window system (macOS, say) lacks. SDL2's own headers stay.
# Before building, the namespace is checked to hide them (each of <X11/Xlib.h>
# and <wayland-client.h> must fail to compile there), so the check never passes
# because nothing was hidden. Then `-DSEEKER_BACKEND=sdl2` configures with its
# warnings as errors, without tests (they drive X servers), and the seeker builds.
# Exits 0 when it builds, 1 with the compiler's words when it does not.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: tests/sdl2_portable_build_test.sh SOURCE_DIR [BUILD_DIR]" >&2
    exit 2
fi
source_dir=$(cd "$1" && pwd)
build_dir=${2:-$source_dir/build/sdl2-portable}
command -v bwrap >/dev/null || { echo "sdl2_portable_build_test: bwrap (bubblewrap) is needed" >&2; exit 2; }

# The real /usr/include, entry by entry, but the window systems' headers.
hide='^(X11|xcb|xkbcommon|libdecor-.*|wayland-.*)$'
args=(--bind / / --dev /dev --proc /proc --tmpfs /usr/include)
hidden=()
for entry in /usr/include/*; do
    name=${entry##*/}
    if [[ $name =~ $hide ]]; then
        hidden+=("$name")
    else
        args+=(--ro-bind "$entry" "$entry")
    fi
done
echo "hidden from /usr/include: ${hidden[*]:-nothing}"

# Runs its arguments with the headers hidden.
hidden_run() { bwrap "${args[@]}" -- "$@"; }

for header in X11/Xlib.h wayland-client.h; do
    if echo "#include <$header>" | hidden_run c++ -x c++ -fsyntax-only - 2>/dev/null; then
        echo "sdl2_portable_build_test: <$header> is still found with the headers hidden: nothing would be checked" >&2
        exit 1
    fi
done

rm -rf "$build_dir"
mkdir -p "$build_dir"
if ! hidden_run cmake -S "$source_dir" -B "$build_dir" -DSEEKER_BACKEND=sdl2 -DSEEKER_BUILD_TESTS=OFF \
        -DSEEKER_WARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=Release >"$build_dir/configure.log" 2>&1; then
    cat "$build_dir/configure.log" >&2
    echo "sdl2_portable_build_test: FAILED: -DSEEKER_BACKEND=sdl2 does not configure without X11 and Wayland headers" >&2
    exit 1
fi
if ! hidden_run cmake --build "$build_dir" --target seeker -j2 >"$build_dir/build.log" 2>&1; then
    grep -E 'error|Error' "$build_dir/build.log" >&2 || cat "$build_dir/build.log" >&2
    echo "sdl2_portable_build_test: FAILED: the sdl2 backend does not build without X11 and Wayland headers" >&2
    exit 1
fi
echo "sdl2_portable_build_test: the sdl2 seeker builds without X11 and Wayland headers"
