#!/usr/bin/env bash
# `cmake --install` lays out the program with its manual page, desktop entry, AppStream metadata, icons and license under any prefix and DESTDIR, as packagers outside Debian take it.
#
# Usage: tests/cmake_install_test.sh SOURCE_DIR [BUILD_DIR]
#   SOURCE_DIR  the source tree (tests/install_test.sh gives the unpacked source tarball)
#   BUILD_DIR   a build of SOURCE_DIR that this script may configure anew (only the
#               install paths change, so nothing is rebuilt); without it, the program
#               is built alone in a folder of its own
# Each case configures the install paths, installs into a fresh DESTDIR and checks the
# tree: exactly the expected files, each under the prefix; the program runs (with no
# display it says so and ends with status 1); desktop-file-validate prints nothing;
# `appstreamcli validate --no-net` passes on the metadata and `appstreamcli
# validate-tree --no-net` on the installed tree, with no error or warning; the
# desktop entry's Exec is the installed program's absolute path, also where
# CMAKE_INSTALL_BINDIR is absolute; the manual page renders with no warnings and
# names the version; the icons and the license are the source's. Prints one line
# per case and "N passed, N failed"; exits 1 if any failed.
#
# Traps: desktop-file-validate prints its errors "will be fatal in the future"
# and its hints yet ends with status 0, so its output is read, and any line of it
# fails. validate-tree finds the tree's metadata under ROOT/usr/share or
# ROOT/share, so it is given DESTDIR/PREFIX (a tree under /opt/seeker has no
# usr/); where it finds none at all it says only "dir-no-metadata-found", an
# info, and passes, so that is a failure here. Its errors (E) and warnings (W)
# fail, as they fail validation and make AppStream's collectors drop or flag the
# component; its infos (I) and pedantic hints (P) are advice that does not fail
# validation, and each appstream release adds some, so they would fail a correct
# tree on a newer system (Debian 12's appstream 0.16 prints none for ours).
set -uo pipefail

source_dir=$(cd "${1:?usage: cmake_install_test.sh SOURCE_DIR [BUILD_DIR]}" && pwd)
work=$(mktemp -d /tmp/seeker-cmake-install-XXXXXX)
trap 'rm -rf "$work"' EXIT

# shellcheck source-path=SCRIPTDIR source=support/checks.sh
. "$(dirname "$0")/support/checks.sh"
for tool in cmake desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null 2>&1 || { fail "$tool is missing (scripts/test installs it)"; finish; }
done

version=$(sed -n 's/^project(seeker VERSION \([0-9][0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
date=$(sed -n 's/^set(SEEKER_RELEASE_DATE \([0-9-]*\))$/\1/p' "$source_dir/CMakeLists.txt")
build=${2:-$work/build}
if [ -z "${2:-}" ]; then
    if ! { cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSEEKER_BUILD_TESTS=OFF &&
           cmake --build "$build" --target seeker; } >"$work/build.log" 2>&1; then
        fail "the program did not build" "$(tail -n 30 "$work/build.log")"
        finish
    fi
fi

# One case a row: name | configure arguments | install arguments | the prefix the files must land under | the program's path
cases=(
    "prefix /usr|-DCMAKE_INSTALL_PREFIX=/usr||/usr|/usr/bin/seeker"
    "prefix /opt/seeker|-DCMAKE_INSTALL_PREFIX=/opt/seeker||/opt/seeker|/opt/seeker/bin/seeker"
    "prefix /usr, program in games as Debian has it|-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games||/usr|/usr/games/seeker"
    "prefix /usr, program in an absolute /usr/games|-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=/usr/games||/usr|/usr/games/seeker"
    "configured for /usr/local, installed with --prefix /opt/seeker|-DCMAKE_INSTALL_PREFIX=/usr/local|--prefix /opt/seeker|/opt/seeker|/opt/seeker/bin/seeker"
)
sizes=(16 24 32 48 64 128 256)
n=0
for row in "${cases[@]}"; do
    IFS='|' read -r name configure install prefix program <<<"$row"
    n=$((n + 1))
    dest=$work/dest$n
    log=$work/install$n.log
    # shellcheck disable=SC2086  # each is a list of words
    if ! { cmake -S "$source_dir" -B "$build" -DCMAKE_INSTALL_BINDIR=bin $configure &&
           DESTDIR=$dest cmake --install "$build" $install; } >"$log" 2>&1; then
        fail "$name: cmake --install failed" "$(tail -n 20 "$log")"
        continue
    fi
    problems=()
    # Exactly these files, and no folder outside the prefix.
    expected=("$program" "$prefix/share/man/man6/seeker.6" "$prefix/share/applications/seeker.desktop"
              "$prefix/share/metainfo/org.example.seeker.metainfo.xml" "$prefix/share/doc/seeker/LICENSE")
    for size in "${sizes[@]}"; do
        expected+=("$prefix/share/icons/hicolor/${size}x$size/apps/seeker.png")
    done
    found=$(cd "$dest" && find . -type f -o -type l | sed 's|^\.||' | sort)
    if [ "$found" != "$(printf '%s\n' "${expected[@]}" | sort)" ]; then
        problems+=("the installed files are not the expected ones:" "$(diff <(printf '%s\n' "${expected[@]}" | sort) - <<<"$found")")
    fi
    outside=$(cd "$dest" && find . -type d | sed 's|^\.||' | while read -r d; do
        case "$prefix/" in "$d/"*) ;; *) case "$d/" in "$prefix/"*) ;; *) echo "$d" ;; esac ;; esac
    done)
    [ -z "$outside" ] || problems+=("folders outside $prefix: $outside")

    # The program: with no display it names the problem and ends with status 1.
    if [ -x "$dest$program" ]; then
        status=0
        env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$dest$program" >"$work/out" 2>"$work/err" </dev/null || status=$?
        [ "$status" -eq 1 ] && grep -q '^seeker: the graphics window could not be opened' "$work/err" ||
            problems+=("$program, with no display, ended with status $status: $(cat "$work/out" "$work/err")")
    else
        problems+=("$program is not an executable file")
    fi

    desktop=$dest$prefix/share/applications/seeker.desktop
    if [ -f "$desktop" ]; then
        status=0
        desktop-file-validate "$desktop" >"$work/dfv" 2>&1 || status=$?
        [ "$status" -eq 0 ] && [ ! -s "$work/dfv" ] ||
            problems+=("desktop-file-validate (status $status): $(cat "$work/dfv")")
        exec_line=$(sed -n 's/^Exec=//p' "$desktop")
        [ "$exec_line" = "$program" ] || problems+=("the desktop entry's Exec is '$exec_line', not $program")
    fi
    metainfo=$dest$prefix/share/metainfo/org.example.seeker.metainfo.xml
    if [ -f "$metainfo" ]; then
        appstreamcli validate --no-net "$metainfo" >"$work/as" 2>&1 || problems+=("appstreamcli validate: $(cat "$work/as")")
        grep -q "<release version=\"$version\" date=\"$date\"/>" "$metainfo" ||
            problems+=("the metadata names no release $version of $date: $(grep '<release ' "$metainfo")")
    fi
    # The whole installed tree: the metadata with the desktop entry it launches.
    if [ -d "$dest$prefix" ]; then
        status=0
        appstreamcli validate-tree --no-net --explain "$dest$prefix" >"$work/tree" 2>&1 || status=$?
        if [ "$status" -ne 0 ] || grep -Eq '^ *[EW]: |dir-no-metadata-found' "$work/tree"; then
            problems+=("appstreamcli validate-tree on the installed $prefix (status $status): $(cat "$work/tree")")
        fi
    fi
    page=$dest$prefix/share/man/man6/seeker.6
    if [ -f "$page" ]; then
        # man's renderer prints its warnings on stderr and still ends with status 0.
        LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err"
        [ ! -s "$work/man.err" ] || problems+=("the manual page renders with warnings: $(cat "$work/man.err")")
        grep -q "^seeker $version  *$date  *SEEKER(6)\$" "$work/man.txt" ||
            problems+=("the rendered page's footer does not name seeker $version and $date: $(tail -n 1 "$work/man.txt")")
    fi
    cmp -s "$dest$prefix/share/doc/seeker/LICENSE" "$source_dir/LICENSE" || problems+=("the installed LICENSE is not the source's")
    for size in "${sizes[@]}"; do
        cmp -s "$dest$prefix/share/icons/hicolor/${size}x$size/apps/seeker.png" \
            "$source_dir/packaging/icons/hicolor/${size}x$size/apps/seeker.png" ||
            problems+=("the ${size}x$size icon is not packaging/icons' file")
    done
    if [ "${#problems[@]}" -eq 0 ]; then
        pass "$name: $program with its manual page, desktop entry, metadata, ${#sizes[@]} icons and license; the validators pass"
    else
        fail "$name" "${problems[@]}"
    fi
done

finish
