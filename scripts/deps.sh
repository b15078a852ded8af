# Finds what a script needs (commands, pkg-config modules, headers, libraries); installs what is missing with apt-get on Debian and Ubuntu, elsewhere names it and stops.
# Sourced by the other scripts: `ensure_needs NEED...`, with the need names of the table below.
#
# What is present is judged by the thing itself (a command on PATH, a header the
# compiler finds, a module pkg-config finds), never by a package manager, so a
# system that has it all is never asked to install anything. Debian package names
# are used only to install, and only where apt-get is there.

# The presets fix no job count, so that a build takes the cores a machine has:
# the scripts build with all of them unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
# nproc counts the cores this process may use (a taskset's), getconf the machine's (macOS has no nproc).
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}
export CMAKE_BUILD_PARALLEL_LEVEL

# The table: one need a row, "name|what it is|how it is found|Debian package".
#   what it is   as the message names it
#   how found    "command A B..." (any of them, on PATH or an absolute path),
#                "pkgconfig MODULE", "header FILE.h" (the C++ compiler finds it),
#                "library NAME" (the compiler's linker finds libNAME), "file PATH..."
#                (any exists; globs allowed), "libfuzzer" (clang++ links a fuzz target)
#   package      the Debian package that brings it; "NAME:ARCH" for another
#                architecture's (multiarch), which dpkg is told of before apt-get update
# Plain arrays and no associative ones: macOS still ships bash 3.2.
NEEDS=(
    "cxx|a C++17 compiler (c++, g++ or clang++)|command ${CXX:-c++} c++ g++ clang++|g++"
    "cmake|CMake (cmake)|command cmake|cmake"
    "build-tool|a build tool (make or ninja)|command make ninja|make"
    "pkg-config|pkg-config|command pkg-config|pkg-config"
    "sdl2|SDL2's development files (pkg-config module sdl2)|pkgconfig sdl2|libsdl2-dev"
    "gtest-headers|GoogleTest's headers (gtest/gtest.h)|header gtest/gtest.h|libgtest-dev"
    "gtest-library|GoogleTest's library (libgtest)|library gtest|libgtest-dev"
    "xvfb|Xvfb, the virtual X server|command Xvfb|xvfb"
    "xauth|xauth|command xauth|xauth"
    "xlib-headers|Xlib's headers (X11/Xlib.h)|header X11/Xlib.h|libx11-dev"
    "xtst-headers|the XTEST extension's headers (X11/extensions/XTest.h)|header X11/extensions/XTest.h|libxtst-dev"
    "xdamage-headers|the DAMAGE extension's headers (X11/extensions/Xdamage.h)|header X11/extensions/Xdamage.h|libxdamage-dev"
    "gif-headers|giflib's headers (gif_lib.h)|header gif_lib.h|libgif-dev"
    "cmark-headers|cmark's headers (cmark.h)|header cmark.h|libcmark-dev"
    "valgrind|valgrind|command valgrind|valgrind"
    "weston|weston, the Wayland compositor|command weston|weston"
    "xdotool|xdotool|command xdotool|xdotool"
    "sway|sway, the Wayland compositor, and swaymsg|command swaymsg|sway"
    "grim|grim, which takes pictures of a wlroots compositor's outputs|command grim|grim"
    # util-linux is essential on Debian; sway refuses to run as root, and the tests run it as nobody.
    "setpriv|setpriv (util-linux)|command setpriv|util-linux"
    "mingw64-gxx|the 64-bit Windows cross compiler (x86_64-w64-mingw32-g++)|command x86_64-w64-mingw32-g++|g++-mingw-w64-x86-64-win32"
    # Debian keeps the 64-bit loader out of PATH, in /usr/lib/wine.
    "wine64|Wine's 64-bit loader (wine64)|command wine64 /usr/lib/wine/wine64|wine64"
    "mingw32-gxx|the 32-bit Windows cross compiler (i686-w64-mingw32-g++)|command i686-w64-mingw32-g++|g++-mingw-w64-i686-win32"
    "emcc|Emscripten (emcc)|command emcc|emscripten"
    # Any node and npm will do; Debian's own node comes without npm, which is a package of its own.
    "node|Node.js (node)|command node nodejs|nodejs"
    "npm|npm|command npm|npm"
    "chromium|Chromium|command chromium chromium-browser|chromium"
    "firefox|Firefox|command firefox-esr firefox|firefox-esr"
    "clang|clang++|command clang++|clang"
    "i686-gxx|the 32-bit x86 Linux cross compiler (i686-linux-gnu-g++)|command i686-linux-gnu-g++|g++-i686-linux-gnu"
    "qemu-i386|qemu-i386-static, to run 32-bit x86 programs|command qemu-i386-static|qemu-user-static"
    "arm-gxx|the 32-bit ARM Linux cross compiler (arm-linux-gnueabihf-g++)|command arm-linux-gnueabihf-g++|g++-arm-linux-gnueabihf"
    "qemu-arm|qemu-arm-static, to run 32-bit ARM programs|command qemu-arm-static|qemu-user-static"
    "gtest-source|GoogleTest's source (/usr/src/googletest)|file /usr/src/googletest/CMakeLists.txt|googletest"
    "libfuzzer|clang's libFuzzer runtime (clang++ -fsanitize=fuzzer)|libfuzzer|libclang-rt-dev"
    "xext-headers|the MIT-SHM extension's headers (X11/extensions/XShm.h)|header X11/extensions/XShm.h|libxext-dev"
    "mesa-dri|Mesa's software OpenGL driver (swrast_dri.so)|file /usr/lib/*/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so|libgl1-mesa-dri"
    "gnuplot|gnuplot|command gnuplot|gnuplot-nox"
    # Debian keeps it in /usr/sbin, outside a user's PATH.
    "aarch64-gxx|the 64-bit ARM Linux cross compiler (aarch64-linux-gnu-g++)|command aarch64-linux-gnu-g++|g++-aarch64-linux-gnu"
    # The native pair's libraries for 64-bit ARM, found where multiarch puts them (the
    # headers are shared with amd64's, so only the arm64 library or .pc file tells).
    "xcb-arm64|libxcb's development files for 64-bit ARM (libxcb1-dev:arm64)|file /usr/lib/aarch64-linux-gnu/pkgconfig/xcb.pc|libxcb1-dev:arm64"
    "xcb-shm-arm64|libxcb-shm's development files for 64-bit ARM (libxcb-shm0-dev:arm64)|file /usr/lib/aarch64-linux-gnu/pkgconfig/xcb-shm.pc|libxcb-shm0-dev:arm64"
    "xcb-xinput-arm64|libxcb-xinput's development files for 64-bit ARM (libxcb-xinput-dev:arm64)|file /usr/lib/aarch64-linux-gnu/pkgconfig/xcb-xinput.pc|libxcb-xinput-dev:arm64"
    "xcb-keysyms-arm64|xcb-util-keysyms' development files for 64-bit ARM (libxcb-keysyms1-dev:arm64)|file /usr/lib/aarch64-linux-gnu/pkgconfig/xcb-keysyms.pc|libxcb-keysyms1-dev:arm64"
    "xcb-xrm-arm64|xcb-util-xrm's development files for 64-bit ARM (libxcb-xrm-dev:arm64)|file /usr/lib/aarch64-linux-gnu/pkgconfig/xcb-xrm.pc|libxcb-xrm-dev:arm64"
    "xcb-icccm-arm64|xcb-util-wm's ICCCM development files for 64-bit ARM (libxcb-icccm4-dev:arm64)|file /usr/lib/aarch64-linux-gnu/pkgconfig/xcb-icccm.pc|libxcb-icccm4-dev:arm64"
    "wayland-client-arm64|libwayland-client's development files for 64-bit ARM (libwayland-dev:arm64)|file /usr/lib/aarch64-linux-gnu/pkgconfig/wayland-client.pc|libwayland-dev:arm64"
    "xkbcommon-arm64|libxkbcommon's development files for 64-bit ARM (libxkbcommon-dev:arm64)|file /usr/lib/aarch64-linux-gnu/pkgconfig/xkbcommon.pc|libxkbcommon-dev:arm64"
    "libdecor-arm64|libdecor's development files for 64-bit ARM (libdecor-0-dev:arm64)|file /usr/lib/aarch64-linux-gnu/pkgconfig/libdecor-0.pc|libdecor-0-dev:arm64"
    "qemu-aarch64|qemu-aarch64-static, to run 64-bit ARM programs|command qemu-aarch64-static|qemu-user-static"
    "git|git|command git|git"
    "python3|Python 3 (python3)|command python3|python3"
    "zip|zip|command zip|zip"
    "unzip|unzip|command unzip|unzip"
    "dpkg-dev|dpkg-shlibdeps and dpkg-buildflags (dpkg-dev)|command dpkg-shlibdeps|dpkg-dev"
    "lintian|lintian|command lintian|lintian"
    "appstreamcli|appstreamcli|command appstreamcli|appstream"
    "desktop-file-validate|desktop-file-validate|command desktop-file-validate|desktop-file-utils"
    # What libdbus runs to start a session bus where none is set up.
    "dbus-launch|dbus-launch (dbus-x11)|command dbus-launch|dbus-x11"
    "openbox|openbox, a window manager|command openbox|openbox"
    "wmctrl|wmctrl|command wmctrl|wmctrl"
    "setxkbmap|setxkbmap (x11-xkb-utils)|command setxkbmap|x11-xkb-utils"
    "libpng-headers|libpng's development files (png.h)|header png.h|libpng-dev"
    "icotool|icotool (icoutils)|command icotool|icoutils"
    "debhelper|debhelper (dh)|command dh|debhelper"
    # A cross build's pkg-config is the host architecture's package (Multi-Arch: same), which
    # brings only the aarch64-linux-gnu-pkg-config that debhelper hands CMake; Debian 12's
    # dpkg-checkbuilddeps -a arm64 takes amd64's pkg-config for it, so it is looked for here.
    "pkg-config-arm64|pkg-config for 64-bit ARM cross builds (aarch64-linux-gnu-pkg-config)|command aarch64-linux-gnu-pkg-config|pkg-config:arm64"
    # dpkg-shlibdeps writes the arm64 package's Depends from arm64's own libraries, the C++
    # runtime too (the cross compiler's copy in /usr/aarch64-linux-gnu has no shlibs); the
    # native pair's arm64 packages do not bring it, as SDL2's did.
    "libstdcxx-arm64|the C++ runtime for 64-bit ARM (libstdc++6:arm64)|file /usr/lib/aarch64-linux-gnu/libstdc++.so.6|libstdc++6:arm64"
    "arm64-crossbuild|the arm64 cross-build toolchain for Debian packages (crossbuild-essential-arm64)|file /usr/share/doc/crossbuild-essential-arm64|crossbuild-essential-arm64"
    "mmdebstrap|mmdebstrap|command mmdebstrap|mmdebstrap"
    "bwrap|bubblewrap (bwrap)|command bwrap|bubblewrap"
    # Debian keeps it in /usr/sbin, outside a user's PATH.
    "piuparts|piuparts|command piuparts /usr/sbin/piuparts|piuparts"
    "autopkgtest|autopkgtest|command autopkgtest|autopkgtest"
    # unshare maps a user namespace's ids through them (autopkgtest's unshare testbed).
    "newuidmap|newuidmap and newgidmap (uidmap)|command newuidmap|uidmap"
    "man|man (man-db)|command man|man-db"
    "wayland-client|libwayland-client's development files (pkg-config module wayland-client)|pkgconfig wayland-client|libwayland-dev"
    "wayland-scanner|wayland-scanner|command wayland-scanner|libwayland-bin"
    "wayland-protocols|the Wayland protocols' XML files (pkg-config module wayland-protocols)|pkgconfig wayland-protocols|wayland-protocols"
    "xkbcommon|libxkbcommon's development files (pkg-config module xkbcommon)|pkgconfig xkbcommon|libxkbcommon-dev"
    "libdecor|libdecor's development files (pkg-config module libdecor-0)|pkgconfig libdecor-0|libdecor-0-dev"
    "xcb|libxcb's development files (pkg-config module xcb)|pkgconfig xcb|libxcb1-dev"
    "xcb-shm|libxcb-shm's development files (pkg-config module xcb-shm)|pkgconfig xcb-shm|libxcb-shm0-dev"
    "xcb-xinput|libxcb-xinput's development files (pkg-config module xcb-xinput)|pkgconfig xcb-xinput|libxcb-xinput-dev"
    "xcb-keysyms|xcb-util-keysyms' development files (pkg-config module xcb-keysyms)|pkgconfig xcb-keysyms|libxcb-keysyms1-dev"
    "xcb-xrm|xcb-util-xrm's development files (pkg-config module xcb-xrm)|pkgconfig xcb-xrm|libxcb-xrm-dev"
    "xcb-icccm|xcb-util-wm's ICCCM development files (pkg-config module xcb-icccm)|pkgconfig xcb-icccm|libxcb-icccm4-dev"
    "libdecor-plugin|a libdecor plugin that draws decorations (libdecor-0-plugin-1-cairo)|file /usr/lib/*/libdecor/plugins-1/libdecor-*.so|libdecor-0-plugin-1-cairo"
    "waypipe|waypipe, the Wayland proxy|command waypipe|waypipe"
)

# What each job needs.
# Building the demo (scripts/run).
BUILD_NEEDS=(cxx cmake build-tool pkg-config)
# The native X11 window: libxcb with MIT-SHM and XInput 2, and the xcb-util libraries for the
# keyboard map (keysyms), the resources (xrm) and the window manager's properties (icccm).
BUILD_NEEDS+=(xcb xcb-shm xcb-xinput xcb-keysyms xcb-xrm xcb-icccm)
# The native Wayland window: libwayland-client and the scanner that writes its
# protocol code from wayland-protocols, libxkbcommon for the keymap, libdecor.
BUILD_NEEDS+=(wayland-client wayland-scanner wayland-protocols xkbcommon libdecor)
# The portable SDL2 backend (-DSEEKER_BACKEND=sdl2), which CI builds and tests beside the native pair.
SDL2_NEEDS=(sdl2)
# The native tests: GoogleTest, the real program on a private X server (Xvfb)
# and under a Wayland compositor (weston, with Mesa for SDL's OpenGL ES renderer
# there) driven by real keys (XTEST, xdotool), its window's updates counted
# (DAMAGE), PNG pictures (libpng) and valgrind; the README's animation written
# and read back with giflib, and the docs' links found by cmark, the Markdown parser.
NATIVE_TEST_NEEDS=(gtest-headers gtest-library xvfb xauth xlib-headers xtst-headers xdamage-headers libpng-headers valgrind weston xdotool mesa-dri
                   gif-headers cmark-headers)
# And MIT-SHM's client calls, to ask a test's X server whether it attaches shared memory.
NATIVE_TEST_NEEDS+=(xext-headers)
# And dbus-launch, which a run with no session bus must never start.
NATIVE_TEST_NEEDS+=(dbus-launch)
# And sway, headless, for what weston 10 cannot do: send a window the close
# request (swaymsg kill) and offer xdg-decoration.
NATIVE_TEST_NEEDS+=(sway setpriv)
# And a real window manager, openbox, which wmctrl drives as a taskbar does;
# setxkbmap for a keyboard layout that moves Escape.
NATIVE_TEST_NEEDS+=(openbox wmctrl setxkbmap)
# And grim, for the pictures of sway's outputs (at 200 %, 150 % and about 167 %).
NATIVE_TEST_NEEDS+=(grim)
# And libdecor's cairo plugin (which libdecor-0-0 recommends): the window is
# decorated by it under weston's desktop shell, and loads it nowhere else.
NATIVE_TEST_NEEDS+=(libdecor-plugin)
# 64-bit seeker.exe, run under Wine; 32-bit seeker.exe, built and inspected.
WINDOWS_NEEDS=(mingw64-gxx wine64 mingw32-gxx)
# A window manager, to resize and maximise the program under Wine as a user would.
WINDOWS_NEEDS+=(openbox)
# The web page, built with Emscripten and driven in real browsers from node.
WEB_NEEDS=(emcc node npm chromium firefox)
# The suite built with clang.
CLANG_NEEDS=(clang)
# The 32-bit x86 and ARM tests under qemu-user, with GoogleTest built for each from its source.
I386_NEEDS=(i686-gxx qemu-i386 gtest-source)
ARM32_NEEDS=(arm-gxx qemu-arm gtest-source)
# Planting the listed faults and running their tests (scripts/faults), and the list's check in the native suite.
FAULTS_NEEDS=(python3)
NATIVE_TEST_NEEDS+=(python3)
# The raster core's fuzzer (scripts/fuzz).
FUZZ_NEEDS=(clang libfuzzer)
# Rewriting the committed icon files (scripts/icons): PNGs through libpng, the .ico by icotool.
ICONS_NEEDS=(libpng-headers icotool)
# The long run of the real program (scripts/soak): a private X server and a key to end it.
SOAK_NEEDS=(xvfb xdotool)
# The benchmark (scripts/bench): private displays (Xvfb, weston) with MIT-SHM screen
# grabs, Mesa for the peer's default OpenGL renderer (as on a desktop), the floors'
# libraries (XCB and its resource database; Wayland's, in BUILD_NEEDS), waypipe and
# libdecor's plugin for the Wayland start-up, and gnuplot for the plots.
BENCH_NEEDS=(sdl2 xvfb weston xext-headers mesa-dri xcb xcb-xrm waypipe libdecor-plugin gnuplot)
# Fresh Debian roots to test in (scripts/root makes them with mmdebstrap and enters them with bubblewrap).
ROOT_NEEDS=(mmdebstrap bwrap)
# The program cross-built for 64-bit ARM against the native pair's arm64 libraries (multiarch),
# with pkg-config reading their .pc files and the build machine's wayland-scanner writing
# the protocol code, and run under qemu-user.
ARM64_NEEDS=(aarch64-gxx pkg-config xcb-arm64 xcb-shm-arm64 xcb-xinput-arm64 xcb-keysyms-arm64 xcb-xrm-arm64 xcb-icccm-arm64
             wayland-client-arm64 xkbcommon-arm64 libdecor-arm64
             wayland-scanner wayland-protocols qemu-aarch64)
# The release artifacts (scripts/package): both Windows programs, the page, the
# source tarball, and the checks the .deb must pass. The Debian packages' own
# needs are debian/control's Build-Depends (ensure_build_depends), for amd64 and,
# cross-built with crossbuild-essential-arm64, for arm64.
PACKAGE_NEEDS=(cxx cmake build-tool mingw64-gxx mingw32-gxx emcc git zip dpkg-dev arm64-crossbuild pkg-config-arm64
               libstdcxx-arm64 lintian appstreamcli desktop-file-validate)
# The release files tested as users install them (tests/install_test.sh): the zips
# unpacked, the 64-bit program under Wine, `cmake --install` from the source
# tarball checked by the validators and man, the .deb installed and purged by
# piuparts and its window checks run by autopkgtest (an unshare testbed, which maps
# ids through uidmap) in fresh roots, the arm64 one through qemu; the test
# programs are the native tests' (NATIVE_TEST_NEEDS).
INSTALL_TEST_NEEDS=(unzip wine64 xvfb mmdebstrap piuparts autopkgtest newuidmap qemu-aarch64 appstreamcli
                    desktop-file-validate man)

# need_field NAME N: field N of NAME's row (2 words, 3 check, 4 package); status 1 for an unknown name.
need_field() {
    local row
    for row in "${NEEDS[@]}"; do
        if [ "${row%%|*}" = "$1" ]; then
            echo "$row" | cut -d'|' -f"$2"
            return 0
        fi
    done
    return 1
}

# The first C++ compiler on PATH, for the header and library checks; empty when there is none.
deps_cxx() {
    local c
    for c in ${CXX:-} c++ g++ clang++; do
        if command -v "$c" >/dev/null 2>&1; then
            echo "$c"
            return
        fi
    done
}

# need_present NAME: status 0 when what NAME stands for is there.
need_present() {
    local -a check
    read -r -a check <<<"$(need_field "$1" 3)"
    local kind=${check[0]} arg cxx
    case "$kind" in
        command)
            for arg in "${check[@]:1}"; do
                if [[ "$arg" == /* ]]; then
                    [ -x "$arg" ] && return 0
                elif command -v "$arg" >/dev/null 2>&1; then
                    return 0
                fi
            done
            return 1 ;;
        pkgconfig)
            command -v pkg-config >/dev/null 2>&1 && pkg-config --exists "${check[1]}" ;;
        header)
            cxx=$(deps_cxx)
            if [ -n "$cxx" ]; then
                printf '#include <%s>\n' "${check[1]}" | "$cxx" -x c++ -E -o /dev/null - >/dev/null 2>&1
            else
                # No compiler to ask: look where systems keep headers.
                for arg in /usr/include /usr/local/include /opt/homebrew/include; do
                    [ -e "$arg/${check[1]}" ] && return 0
                done
                return 1
            fi ;;
        library)
            cxx=$(deps_cxx)
            local path
            for arg in "lib${check[1]}.so" "lib${check[1]}.a" "lib${check[1]}.dylib"; do
                if [ -n "$cxx" ]; then
                    # -print-file-name answers with the bare name when the linker cannot find it.
                    [[ "$("$cxx" -print-file-name="$arg" 2>/dev/null)" == /* ]] && return 0
                else
                    # No compiler to ask: look where systems keep libraries.
                    for path in /usr/lib/"$arg" /usr/lib/*/"$arg" /usr/local/lib/"$arg" /opt/homebrew/lib/"$arg"; do
                        [ -e "$path" ] && return 0
                    done
                fi
            done
            return 1 ;;
        file)
            local path
            for arg in "${check[@]:1}"; do
                # Unquoted on purpose: an argument may be a glob.
                for path in $arg; do
                    [ -e "$path" ] && return 0
                done
            done
            return 1 ;;
        libfuzzer)
            command -v clang++ >/dev/null 2>&1 || return 1
            local dir
            dir=$(mktemp -d /tmp/seeker-deps-XXXXXX) || return 1
            printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
                'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' >"$dir/f.cpp"
            clang++ -fsanitize=fuzzer "$dir/f.cpp" -o "$dir/f" >/dev/null 2>&1
            local status=$?
            rm -rf "$dir"
            return "$status" ;;
        *)
            echo "deps.sh: unknown check '$kind' for need '$1'" >&2
            exit 2 ;;
    esac
}

# deps_installer: sets DEPS_APT to the apt-get command line when this system can
# install Debian packages (Debian or Ubuntu, apt-get on PATH, root or sudo).
deps_installer() {
    DEPS_APT=()
    DEPS_SUDO=()
    command -v apt-get >/dev/null 2>&1 || return 1
    local id="" id_like=""
    if [ -r /etc/os-release ]; then
        # shellcheck disable=SC1091
        id=$(. /etc/os-release && echo "${ID:-}")
        id_like=$(. /etc/os-release && echo "${ID_LIKE:-}")
    fi
    case " $id $id_like " in
        *" debian "* | *" ubuntu "*) ;;
        *) return 1 ;;
    esac
    if [ "$(id -u)" -eq 0 ]; then
        DEPS_APT=(env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=900)
    elif command -v sudo >/dev/null 2>&1; then
        DEPS_SUDO=(sudo)
        DEPS_APT=(sudo env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=900)
    else
        return 2
    fi
}

# deps_apt_get SCRIPT WHAT ARCHES VERB ARG...: runs `apt-get VERB ARG...` (install,
# build-dep) after deps_installer said it can, with ARCHES (space-separated) known
# to dpkg first. apt's own output goes to build/apt.log; the terminal gets one line
# with what it takes, and the log's tail on failure (then it exits 1).
deps_apt_get() {
    local script=$1 what=$2 arches=$3 verb=$4
    shift 4
    mkdir -p build
    local log=build/apt.log
    local how="as root"
    [ "${DEPS_APT[0]}" = sudo ] && how="through sudo"
    : >"$log"
    # Another architecture's packages (multiarch) need dpkg to know that architecture first.
    local arch
    for arch in $arches; do
        if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            echo "$script: adding $arch as a foreign architecture (dpkg --add-architecture $arch)" >&2
            "${DEPS_SUDO[@]}" dpkg --add-architecture "$arch"
        fi
    done
    if ! "${DEPS_APT[@]}" update >>"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "$script: apt-get update failed (the whole log: $log)" >&2
        exit 1
    fi
    local plan count download disk
    plan=$("${DEPS_APT[@]}" "$verb" --assume-no "$@" 2>&1) || true
    printf '%s\n' "$plan" >>"$log"
    count=$(sed -n 's/^.* upgraded, \([0-9]*\) newly installed.*$/\1/p' <<<"$plan")
    download=$(sed -n 's/^Need to get \(.*\) of archives\.$/\1/p' <<<"$plan")
    download=${download#*/}  # "N kB/M kB" when some are in apt's cache: M is the whole
    disk=$(sed -n 's/^After this operation, \(.*\) of additional disk space will be used\.$/\1/p' <<<"$plan")
    echo "$script: installing $what with apt-get $how:" \
         "${count:-?} packages with what they pull in, ${download:-?} to download, ${disk:-?} on disk (log: $log)" >&2
    if ! "${DEPS_APT[@]}" "$verb" -y "$@" >>"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "$script: apt-get $verb failed (the whole log: $log)" >&2
        exit 1
    fi
}

# ensure_build_depends DIR [OPTION...]: returns when the Build-Depends of
# DIR/debian/control are installed, installing them with `apt-get build-dep`
# where it can; otherwise names what is unmet and exits 1. The OPTIONs go to
# both dpkg-checkbuilddeps and apt-get build-dep: "-a ARCH" for a cross build,
# "-P PROFILE,..." for build profiles (cross, nocheck). That file is the one
# list a Debian build installs from: nothing here repeats it.
ensure_build_depends() {
    local dir script unmet
    dir=$(cd "$1" && pwd)
    shift
    script=${0#"$PWD"/}
    script=${script#./}
    unmet=$(cd "$dir" && dpkg-checkbuilddeps "$@" 2>&1) && return 0
    unmet=$(sed -n 's/^dpkg-checkbuilddeps: error: //p' <<<"$unmet")
    local can=0
    deps_installer || can=$?
    if [ "$can" -ne 0 ]; then
        echo "$script cannot go on: $unmet" >&2
        echo "Install them as root with: apt-get build-dep $* $dir" >&2
        exit 1
    fi
    local arch=""
    [ "${1:-}" != -a ] || arch=$2
    deps_apt_get "$script" "the Build-Depends of debian/control${arch:+ for $arch}" "$arch" build-dep "$@" "$dir"
    if ! unmet=$(cd "$dir" && dpkg-checkbuilddeps "$@" 2>&1); then
        echo "$script: after apt-get build-dep, $unmet" >&2
        exit 1
    fi
}

# ensure_needs NEED...: returns when all are there, installing the missing ones
# where it can; otherwise names what is missing and exits 1.
ensure_needs() {
    local script name
    # The script as the user would type it from the top of the tree (.ci/run, scripts/test).
    script=${0#"$PWD"/}
    script=${script#./}
    local -a missing=() packages=()
    local package
    for name in "$@"; do
        if ! need_field "$name" 1 >/dev/null; then
            echo "deps.sh: unknown need '$name'" >&2
            exit 2
        fi
        need_present "$name" || missing+=("$name")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0

    for name in "${missing[@]}"; do
        package=$(need_field "$name" 4)
        [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
    done
    local can=0
    deps_installer || can=$?
    if [ "$can" -ne 0 ]; then
        echo "$script cannot go on: this system lacks" >&2
        for name in "${missing[@]}"; do
            echo "  - $(need_field "$name" 2)" >&2
        done
        if [ "$can" -eq 2 ]; then
            echo "Install them as root with:" >&2
            for package in "${packages[@]}"; do
                [[ "$package" == *:* ]] && echo "  dpkg --add-architecture ${package#*:}" >&2
            done
            echo "  apt-get install --no-install-recommends ${packages[*]}" >&2
        else
            echo "Install them with this system's package manager, then run $script again." >&2
        fi
        exit 1
    fi

    local -a arches=()
    for package in "${packages[@]}"; do
        [[ "$package" != *:* ]] || arches+=("${package#*:}")
    done
    deps_apt_get "$script" "${packages[*]}" "${arches[*]}" install --no-install-recommends "${packages[@]}"

    # A package of this name may not bring the thing on every release: say so plainly.
    local -a still=()
    for name in "${missing[@]}"; do
        need_present "$name" || still+=("$name")
    done
    if [ "${#still[@]}" -ne 0 ]; then
        echo "$script: after installing, this system still lacks" >&2
        for name in "${still[@]}"; do
            echo "  - $(need_field "$name" 2) (from the package $(need_field "$name" 4))" >&2
        done
        exit 1
    fi
}

# ensure_subordinate_ids: returns when this user has subordinate user and group
# ids (/etc/subuid, /etc/subgid), which unshare --map-auto maps a user namespace
# through (autopkgtest's unshare testbed). Root is given 65536 of them, from
# 100000, when it has none; another user is told the command and it exits 1.
ensure_subordinate_ids() {
    local user script
    user=$(id -un)
    script=${0#"$PWD"/}
    script=${script#./}
    if grep -qs "^$user:" /etc/subuid && grep -qs "^$user:" /etc/subgid; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "$script cannot go on: $user has no subordinate ids in /etc/subuid and /etc/subgid; as root:" >&2
        echo "  usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user" >&2
        exit 1
    fi
    echo "$script: giving root the subordinate ids 100000-165535 (usermod --add-subuids --add-subgids)" >&2
    usermod --add-subuids 100000-165535 --add-subgids 100000-165535 root
}
