#!/usr/bin/env bash
# scripts/run and scripts/test judge a system by what it has: the demo builds and runs with apt-get out of reach, and whatever is missing is named.
#
# Usage: tests/scripts_test.sh SOURCE_DIR
# Works on a copy of the tree in /tmp, with a PATH of its own: every command of
# this PATH, some of them left out, and apt-get, apt, dpkg, dpkg-query and sudo
# either left out too or replaced by stubs that note each call. Nothing here can
# install a package or touch /usr. Prints one line per case and "N passed, N failed" at the end.
set -uo pipefail

source_dir=$(cd "${1:?usage: scripts_test.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d /tmp/seeker-scripts-test-XXXXXX)
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill -KILL "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source-path=SCRIPTDIR source=support/checks.sh
. "$(dirname "$0")/support/checks.sh"

# The tree without its builds, so that nothing here touches the caller's build/.
mkdir "$work/tree" "$work/no-pkgconfig"
tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude=./Testing -cf - . | tar -C "$work/tree" -xf -

calls="$work/package-manager-calls"
: >"$calls"

# make_stubs DIR MODE: apt-get, apt, dpkg, dpkg-query and sudo in DIR.
#   hidden: none of them, as on a system that has no apt.
#   refuse: each one notes its call and fails, so any call at all is seen.
#   apt:    apt-get plays a Debian apt whose install fails after pages of output;
#           sudo runs its command; dpkg and dpkg-query still note and fail.
make_stubs() {
    local dir=$1 mode=$2 name
    [ "$mode" = hidden ] && return
    for name in apt-get apt dpkg dpkg-query sudo; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 100\n' "$name" "$calls" >"$dir/$name"
        chmod +x "$dir/$name"
    done
    if [ "$mode" = apt ]; then
        cat >"$dir/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$calls"
case " \$* " in
    *" update "*) echo "Hit:1 stub bookworm InRelease"; exit 0 ;;
    *" --assume-no "*)
        echo "0 upgraded, 3 newly installed, 0 to remove and 0 not upgraded."
        echo "Need to get 1,234 kB/5,678 kB of archives."
        echo "After this operation, 20.5 MB of additional disk space will be used."
        echo "Abort."
        exit 1 ;;
esac
i=0
while [ \$i -lt 300 ]; do echo "Unpacking chatter line \$i"; i=\$((i + 1)); done
echo "E: the stub refuses to install"
exit 100
STUB
        printf '#!/bin/sh\nexec "$@"\n' >"$dir/sudo"
    fi
}

# make_path NAME MODE HIDDEN...: a directory of links to every command of this
# PATH except HIDDEN..., plus the stubs; prints its path.
make_path() {
    local dir="$work/path-$1" mode=$2 d base
    shift 2
    mkdir "$dir"
    make_stubs "$dir" "$mode"
    local -a dirs
    IFS=: read -r -a dirs <<<"$PATH"
    # In PATH order, without -f: the first of a name wins, as in a lookup, and the stubs stay.
    for d in "${dirs[@]}"; do
        [ -d "$d" ] && ln -s "$d"/* "$dir"/ 2>/dev/null
    done
    [ "$mode" = hidden ] && set -- "$@" apt-get apt dpkg dpkg-query sudo
    for base in "$@"; do rm -f "${dir:?}/$base"; done
    echo "$dir"
}

# One case a row: name | script and its word | commands taken out of PATH | env | words the message must hold
# (Hiding pkg-config's modules is an empty PKG_CONFIG_LIBDIR; hiding a compiler hides all three names.)
missing_cases=(
    "no cmake|run|cmake||CMake (cmake)"
    "no wayland-client for pkg-config|run||PKG_CONFIG_LIBDIR=$work/no-pkgconfig|libwayland-client's development files"
    "no pkg-config|run|pkg-config||pkg-config;libwayland-client's development files"
    "no C++ compiler|run|c++ g++ clang++|CXX=|a C++17 compiler"
    "no make, no ninja|run|make ninja||a build tool (make or ninja)"
    "native tests without Xvfb and xdotool|test native|Xvfb xdotool||Xvfb, the virtual X server;xdotool"
    "all tests without emcc and chromium|test|emcc chromium chromium-browser||Emscripten (emcc);Chromium"
)

n=0
for row in "${missing_cases[@]}"; do
    IFS='|' read -r name script hidden envs words <<<"$row"
    n=$((n + 1))
    # shellcheck disable=SC2086  # hidden is a list of names
    path=$(make_path "missing$n" hidden $hidden)
    status=0
    # shellcheck disable=SC2086  # script is a script name and its word; envs is empty or one assignment
    out=$(cd "$work/tree" && env PATH="$path" $envs bash scripts/$script 2>&1) || status=$?
    problems=()
    [ "$status" -eq 1 ] || problems+=("status $status, expected 1")
    IFS=';' read -r -a expect <<<"$words"
    for word in "${expect[@]}"; do
        grep -qF -- "$word" <<<"$out" || problems+=("the message does not name: $word")
    done
    grep -qF "package manager" <<<"$out" || problems+=("the message does not say to use the package manager")
    if [ "${#problems[@]}" -eq 0 ]; then
        pass "scripts/$script, $name: named, status 1"
    else
        fail "scripts/$script, $name" "${problems[@]}" "output:" "$out"
    fi
done

# On Debian and Ubuntu a missing need is installed: one line with apt's sizes,
# apt's pages kept in a log, and only the log's tail shown when it fails.
debian_like=no
if [ -r /etc/os-release ]; then
    case " $(. /etc/os-release && echo "${ID:-} ${ID_LIKE:-}") " in
        *" debian "* | *" ubuntu "*) debian_like=yes ;;
    esac
fi
if [ "$debian_like" = yes ]; then
    path=$(make_path apt apt cmake)
    : >"$calls"
    status=0
    out=$(cd "$work/tree" && env PATH="$path" bash scripts/run 2>&1) || status=$?
    problems=()
    [ "$status" -eq 1 ] || problems+=("status $status, expected 1")
    grep -q '^apt-get .*install -y --no-install-recommends cmake$' "$calls" ||
        problems+=("apt-get was not asked to install the package cmake")
    line=$(grep '^scripts/run: installing' <<<"$out" || true)
    [ "$(grep -c . <<<"$line")" -eq 1 ] || problems+=("not exactly one line saying what is installed")
    for word in cmake "3 packages" "5,678 kB to download" "20.5 MB on disk" build/apt.log; do
        grep -qF -- "$word" <<<"$line" || problems+=("the install line lacks: $word")
    done
    grep -qF "E: the stub refuses to install" <<<"$out" || problems+=("the log's tail is not shown")
    grep -qF "Unpacking chatter line 0" <<<"$out" && problems+=("apt's whole output reached the terminal")
    grep -qF "Unpacking chatter line 0" "$work/tree/build/apt.log" || problems+=("build/apt.log lacks apt's output")
    if [ "${#problems[@]}" -eq 0 ]; then
        pass "scripts/run, no cmake, on Debian: one line with the sizes, the log's tail on failure"
    else
        fail "scripts/run, no cmake, on Debian" "${problems[@]}" "output:" "$out"
    fi
else
    echo "SKIP: the apt-get installer case (this system is not Debian or Ubuntu)"
fi

# Everything present, apt-get and dpkg out of reach: scripts/run builds the demo,
# showing its steps, and runs it in a private X server until Escape ends it.
path=$(make_path all refuse)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
disown "$xvfb_pid"  # ended by cleanup; no job notice
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
display=":$(head -n1 "$work/display" 2>/dev/null)"
: >"$calls"
# Once the window shows, Escape; the program's status is scripts/run's.
(
    window=$(DISPLAY="$display" timeout 900 xdotool search --sync --onlyvisible --name '^Seeker$' | head -n1)
    [ -n "$window" ] && DISPLAY="$display" xdotool windowfocus "$window" key Escape
) &
presser=$!
status=0
out=$(cd "$work/tree" && env PATH="$path" DISPLAY="$display" WAYLAND_DISPLAY= SDL_VIDEODRIVER= \
      timeout 900 bash scripts/run 2>&1) || status=$?
wait "$presser" 2>/dev/null || true
problems=()
[ "$status" -eq 0 ] || problems+=("status $status, expected 0")
[ -s "$calls" ] && problems+=("called the package manager: $(tr '\n' ';' <"$calls")")
# make prints "[ 50%] Building ...", ninja "[3/8] Building ...".
grep -qE '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]' <<<"$out" || problems+=("the build showed no progress")
[ -x "$work/tree/build/default/src/seeker" ] || problems+=("no build/default/src/seeker")
if [ "${#problems[@]}" -eq 0 ]; then
    pass "scripts/run with every need present and no apt-get or dpkg: built, ran, Escape -> status 0"
else
    fail "scripts/run with every need present and no apt-get or dpkg" "${problems[@]}" "output:" "$out"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
