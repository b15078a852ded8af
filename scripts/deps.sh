# Installs missing Debian packages: with apt-get as root, through sudo when it is there, else says what to type.
# Sourced by the other scripts: `ensure_packages pkg...`.

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            apt=(sudo env DEBIAN_FRONTEND=noninteractive apt-get)
        else
            echo "Missing packages. Install them with:" >&2
            echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
            exit 1
        fi
    fi
    echo "Installing: ${missing[*]}" >&2
    "${apt[@]}" update -qq >&2
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# What building the demo needs.
BUILD_PACKAGES=(g++ make cmake pkg-config libsdl2-dev)
# What the tests add: GoogleTest, a private X server, Xlib with XTEST to drive it, and valgrind.
TEST_PACKAGES=(googletest libgtest-dev xvfb xauth libx11-dev libxtst-dev valgrind zlib1g-dev)
# What the Windows build and its tests add: the mingw-w64 cross compiler (its
# objdump reads the .exe's headers) and Wine's 64-bit loader to run it.
WINDOWS_PACKAGES=(mingw-w64 wine64)
# The raster core's fuzzer: Debian's clang with its libFuzzer and sanitizer runtimes (scripts/fuzz).
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The long run of the real program (scripts/soak): a private X server and a key to end it.
SOAK_PACKAGES=(xvfb xdotool)
# The benchmark (scripts/bench): MIT-SHM screen grabs, Mesa for the peer's default
# OpenGL renderer (as on a desktop), and gnuplot for the frame-period plot.
BENCH_PACKAGES=(libxext-dev libgl1-mesa-dri gnuplot-nox)
