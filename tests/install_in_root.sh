#!/usr/bin/env bash
# Inside a fresh Debian root (scripts/root): installs a seeker .deb as a user would, runs it from where it landed and from its menu entry, then purges it.
#
# Usage: install_in_root.sh DEB TEST_BUILD [LAUNCHER...]
#   DEB         the package to install, with apt-get install ./DEB as the README says
#   TEST_BUILD  a test build configured with SEEKER_TEST_PROGRAM naming /usr/games/seeker
#               (through LAUNCHER), copied here at the absolute path it was built at:
#               its x11_window_test finds the reference program seeker_recorded there
#   LAUNCHER    words put before the program to run it, such as qemu-aarch64-static
#               for an arm64 package on an amd64 machine
# Checks, in order: apt adds only runtime packages of the package's own architecture
# (or architecture-independent ones): nothing named -dev, no compiler, no binutils;
# the window tests' frames and Escape cases pass against /usr/games/seeker on
# Xvfb; the desktop entry's Exec line starts it, and Escape ends it with status 0
# and nothing printed; apt-get purge leaves none of the package's paths behind
# but directories other packages own. Prints one line per case and "N passed,
# N failed"; exits 1 if any failed. The packages apt added are printed on the line
# "added (N):". What the checks themselves need (Xvfb, xdotool, the test program's
# libraries) is installed only after the package's own list is taken.
set -uo pipefail

deb=${1:?usage: install_in_root.sh DEB TEST_BUILD [LAUNCHER...]}
build=${2:?usage: install_in_root.sh DEB TEST_BUILD [LAUNCHER...]}
shift 2
launcher=("$@")

# shellcheck source-path=SCRIPTDIR source=support/checks.sh
. "$(dirname "$0")/support/checks.sh"
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -q -o DPkg::Lock::Timeout=900)
work=$(mktemp -d /tmp/seeker-install-XXXXXX)
log=$work/apt.log

arch=$(dpkg-deb -f "$deb" Architecture)
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-unstable}")
echo "Debian $suite ($(dpkg --print-architecture)$(dpkg --print-foreign-architectures | sed 's/^/, /' | tr -d '\n')), seeker for $arch"

if ! "${apt[@]}" update >>"$log" 2>&1; then
    fail "apt-get update failed" "$(tail -n 20 "$log")"
    finish
fi

installed() { dpkg-query -W -f '${db:Status-Abbrev} ${Package}:${Architecture}\n' | awk '$1 == "ii" { print $2 }' | sort; }
# As the README says, with what the packages recommend, as apt does by default.
# Not for another architecture's package: there Debian's libraries recommend
# helpers (dbus, fontconfig) that this machine's architecture provides, with
# their own libraries, where an arm64 system would have them in arm64; they
# would tell nothing of this package, whose own dependencies are what is checked.
recommends=()
[ "$arch" = "$(dpkg --print-architecture)" ] || recommends=(--no-install-recommends)
installed >"$work/before"
# apt takes a file for a package name only as a path with a slash.
case "$deb" in
    */*) file=$deb ;;
    *) file=./$deb ;;
esac
if "${apt[@]}" install -y "${recommends[@]}" "$file" >>"$log" 2>&1 && [ -x /usr/games/seeker ]; then
    pass "apt-get install ${recommends[*]:+${recommends[*]} }./$(basename "$deb") installs /usr/games/seeker"
else
    fail "apt-get install ./$(basename "$deb") failed" "$(tail -n 20 "$log")"
    finish
fi
installed >"$work/after"
added=$(comm -13 "$work/before" "$work/after" | grep -v '^seeker:')
echo "added ($(grep -c . <<<"$added")): $(tr '\n' ' ' <<<"$added")"
sed -n 's/^Fetched /apt fetched /p' "$log"
# Runtime only: no development files, compilers, assemblers or linkers (gcc-N-base
# is the compiler runtime's documentation folder), and nothing of another machine's.
bad=$(grep -E -e '-dev(-bin)?:' -e '^(gcc|g\+\+|cpp|clang|llvm|binutils|make|cmake|build-essential|dpkg-dev)(-.*)?:' \
    <<<"$added" | grep -v -E '^gcc-[0-9]+-base:')
foreign=$(grep -v -E ":($arch|all)\$" <<<"$added")
if [ -z "$bad" ] && [ -z "$foreign" ]; then
    pass "apt added runtime packages for $arch only"
else
    fail "apt added build tools or another architecture's packages" "$bad" "$foreign"
fi

# What the checks need, from here on: the test program's libraries, Xvfb and xdotool.
if ! "${apt[@]}" install -y --no-install-recommends xvfb xdotool libx11-6 libxtst6 libxdamage1 zlib1g \
    libstdc++6 >>"$log" 2>&1; then
    fail "installing what the checks need failed" "$(tail -n 20 "$log")"
    finish
fi

# The window tests that show the program as installed works: its window and
# icon, the exact frames at two depths, Escape, the window manager's close
# request, and the one line it prints without a display.
filter='SeekerOnX.OpensAFixedSize640x480WindowTitledSeekerWithItsIconAtTheTopLeft'
filter+=':Depths/SeekerOnXAtDepth.*:SeekerOnX.EscapePressedAndReleasedEndsItWithStatus0'
filter+=':SeekerOnX.TheWindowManagersCloseRequestEndsItWithStatus0:Cases/WithoutADisplay.*'
# Each pattern must have matched a case that passed: a filter that selects
# nothing would pass vacuously.
"$build/tests/x11_window_test" --gtest_filter="$filter" >"$work/e2e.log" 2>&1
status=$?
unmatched=()
IFS=: read -r -a patterns <<<"$filter"
for pattern in "${patterns[@]}"; do
    found=0
    while read -r name; do
        # shellcheck disable=SC2053  # the pattern is a glob on purpose
        [[ "$name" == $pattern ]] && found=1
    done < <(sed -n 's/^\[       OK \] \([^ ]*\) .*/\1/p' "$work/e2e.log")
    [ "$found" -eq 1 ] || unmatched+=("$pattern")
done
if [ "$status" -eq 0 ] && [ "${#unmatched[@]}" -eq 0 ]; then
    pass "the window tests against ${launcher[*]:+${launcher[*]} }/usr/games/seeker: $(sed -n 's/^\[  PASSED  \] //p' "$work/e2e.log")"
else
    fail "the window tests against /usr/games/seeker failed (status $status)" \
        "${unmatched[@]/#/no passing case for }" "$(grep -v '^\[ \(RUN\|      OK\) ' "$work/e2e.log" | tail -n 60)"
fi

# The menu entry, as a desktop would start it: its Exec line, an absolute path
# with no field codes to fill in, on a private X server; Escape ends it.
desktop=/usr/share/applications/seeker.desktop
exec_line=$(sed -n 's/^Exec=//p' "$desktop" 2>/dev/null | head -n 1)
read -r -a exec_words <<<"$exec_line"
if [[ "$exec_line" != /* || "$exec_line" == *%* || "$exec_line" == *[\"\'\\]* ]]; then
    fail "the desktop entry's Exec line is not a plain absolute command: '$exec_line'"
else
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    for _ in $(seq 300); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    DISPLAY=:$(head -n 1 "$work/display")
    export DISPLAY
    "${launcher[@]}" "${exec_words[@]}" >"$work/exec.out" 2>"$work/exec.err" &
    program=$!
    # xdotool's --sync search waits for the window; the timeout only catches a hang.
    window=$(timeout 60 xdotool search --sync --name '^Seeker$' 2>/dev/null | head -n 1)
    if [ -n "$window" ]; then
        xdotool windowfocus "$window" key Escape
    fi
    for _ in $(seq 600); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$program" 2>/dev/null
    wait "$program"
    status=$?
    if [ -n "$window" ] && [ "$status" -eq 0 ] && [ ! -s "$work/exec.out" ] && [ ! -s "$work/exec.err" ]; then
        pass "the desktop entry's Exec ($exec_line) opens the Seeker window; Escape ends it with status 0, nothing printed"
    else
        fail "the desktop entry's Exec ($exec_line) did not open a window that Escape ends cleanly" \
            "window: ${window:-none}, status $status" "$(cat "$work/exec.out" "$work/exec.err")" "$(cat "$work/xvfb.log")"
    fi
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
fi

# Purge: every path the package listed is gone, but directories other packages own too.
dpkg-query -L seeker >"$work/files"
if "${apt[@]}" purge -y seeker >>"$log" 2>&1 && ! dpkg-query -W seeker >/dev/null 2>&1; then
    left=()
    while IFS= read -r path; do
        [ "$path" != /. ] || continue  # the package's list starts with the root folder itself
        [ -e "$path" ] || [ -L "$path" ] || continue
        if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
            continue
        fi
        left+=("$path")
    done <"$work/files"
    if [ "${#left[@]}" -eq 0 ] && grep -qx /usr/games/seeker "$work/files"; then
        pass "apt-get purge seeker leaves none of its $(grep -c . "$work/files") paths but shared directories"
    else
        fail "apt-get purge seeker left these behind" "${left[@]}"
    fi
else
    fail "apt-get purge seeker failed" "$(tail -n 20 "$log")"
fi

finish
