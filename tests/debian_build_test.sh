#!/usr/bin/env bash
# The Debian package builds from a clean checkout as its users build it: in a bare root, `apt-get build-dep` installs debian/control's Build-Depends, and nothing else, then `dpkg-buildpackage -us -uc -b` builds it and runs its tests.
#
# Usage: tests/debian_build_test.sh SOURCE_DIR
#   SOURCE_DIR  a clean checkout (no build output); it is copied, never written to
# Meant for a fresh root (scripts/test runs it in one made by scripts/root), where
# Build-Depends is all the build can find: a build need missing from it fails here.
# Prints one line per case and "N passed, N failed"; exits 1 if any failed.
set -uo pipefail

source_dir=$(cd "${1:?usage: debian_build_test.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d /tmp/seeker-debian-build-XXXXXX)
trap 'rm -rf "$work"' EXIT

# shellcheck source-path=SCRIPTDIR source=support/checks.sh
. "$(dirname "$0")/support/checks.sh"

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -q -o DPkg::Lock::Timeout=900)
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-unstable}")
if "${apt[@]}" update >"$work/apt.log" 2>&1 && "${apt[@]}" build-dep -y "$source_dir" >>"$work/apt.log" 2>&1; then
    pass "apt-get build-dep installed the Build-Depends in Debian $suite: $(sed -n 's/^\([0-9]* upgraded, [0-9]* newly installed\).*/\1/p' "$work/apt.log")"
else
    fail "apt-get build-dep failed" "$(tail -n 20 "$work/apt.log")"
    finish
fi

mkdir "$work/src"
cp -a "$source_dir/." "$work/src/seeker"
if (cd "$work/src/seeker" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
    deb=$(find "$work/src" -maxdepth 1 -name 'seeker_*.deb' | head -n 1)
    tests=$(sed -n 's/^\(100% tests passed, 0 tests failed out of [0-9]*\)$/\1/p' "$work/build.log")
    if [ -n "$deb" ] && [ -n "$tests" ]; then
        pass "dpkg-buildpackage -us -uc -b built $(basename "$deb"); its build-time tests: $tests"
    else
        fail "dpkg-buildpackage made no package, or ran no tests" "$(tail -n 30 "$work/build.log")"
    fi
else
    fail "dpkg-buildpackage -us -uc -b failed" "$(grep -A 8 -E '^CMake Error|^make.*Error|error:' "$work/build.log" | head -n 40)"
fi

finish
