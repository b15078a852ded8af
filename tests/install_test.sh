#!/usr/bin/env bash
# The release files tested as users install them: the .deb in fresh Debian roots, the zips unpacked and run under Wine or inspected, the source tarball built offline, the page and SHA256SUMS.
#
# Usage: tests/install_test.sh SOURCE_DIR [DIST_DIR]
#   SOURCE_DIR  the source tree: its test programs judge the artifacts, built
#               here in SOURCE_DIR/build/installs and build/installs-arm64
#   DIST_DIR    what scripts/package wrote; without it, SOURCE_DIR's HEAD is packaged first
# The checks:
#   - SHA256SUMS verifies (sha256sum -c), and the page is the web build's page, byte for byte,
#     with the license inside;
#   - each .deb in fresh roots (scripts/root makes them with mmdebstrap): the amd64 one in
#     Debian 12 and unstable, the arm64 one in Debian 12 with arm64 as a foreign
#     architecture. In each, piuparts installs it (with what it recommends, as apt
#     does, but for arm64) and purges it, leaving no file behind; its scripts in
#     tests/piuparts check that it brought in runtime packages of its own architecture
#     only. Then autopkgtest runs debian/tests against it in an unshare testbed: the
#     window tests and the menu entry's Exec on Xvfb, the arm64 program through
#     qemu-aarch64-static;
#   - each zip holds one top folder with seeker.exe, README.txt and LICENSE.txt
#     (CRLF line ends), and is unpacked under a path with a space and non-ASCII
#     letters; there the 64-bit seeker.exe runs under Wine (wine_test), and both
#     pass pe_test (headers, system DLLs only, icon and version resources);
#   - the source tarball, unpacked where there is no git, configures and builds
#     with the network cut (unshare), and its raster, loop and icon tests pass;
#     then `cmake --install` from that build lays out a correct tree under /usr and
#     /opt/seeker (tests/cmake_install_test.sh).
# Needs root for the roots and the cut network (scripts/root uses sudo when not root),
# and subordinate ids for the unshare testbed (given to root when it has none).
# The zips, each .deb and the source are checked side by side (parts, below),
# each part's lines shown together once all are done. Prints one line per case,
# with the time each step took, and "N passed, N failed" at the end; exits 1 if any failed.
set -uo pipefail

source_dir=$(cd "${1:?usage: install_test.sh SOURCE_DIR [DIST_DIR]}" && pwd)
work=$(mktemp -d /tmp/seeker-install-test-XXXXXX)

# shellcheck source-path=SCRIPTDIR source=support/checks.sh
. "$(dirname "$0")/support/checks.sh"
# shellcheck source=../scripts/deps.sh
. "$source_dir/scripts/deps.sh"
# The logs stay when a case failed.
finish() {
    echo "$passed passed, $failed failed"
    if [ "$failed" -eq 0 ]; then
        rm -rf "$work"
        exit 0
    fi
    echo "the logs are kept in $work" >&2
    exit 1
}
# lap: sets $took to the time since the last lap.
started=$SECONDS
lap() {
    took="$((SECONDS - started)) s"
    started=$SECONDS
}

version=$(sed -n 's/^project(seeker VERSION \([0-9][0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
name=seeker-$version
for tool in unzip cmake sha256sum; do
    command -v "$tool" >/dev/null 2>&1 || { fail "$tool is missing (scripts/test installs it)"; finish; }
done

if [ -n "${2:-}" ]; then
    dist=$(cd "$2" && pwd)
else
    dist=$work/dist
    if "$source_dir/scripts/package" "$dist" >"$work/package.log" 2>&1; then
        lap
        pass "packaged $(git -C "$source_dir" rev-parse --short HEAD) ($took)"
    else
        fail "scripts/package failed" "$(tail -n 20 "$work/package.log")"
        finish
    fi
fi
for file in "${name/-/_}_amd64.deb" "${name/-/_}_arm64.deb" "$name-windows-x86_64.zip" "$name-windows-x86.zip" \
            "$name.html" "$name.tar.gz" SHA256SUMS; do
    [ -s "$dist/$file" ] || { fail "$dist has no $file"; finish; }
done

# SHA256SUMS: as a user checks the downloads beside it.
if (cd "$dist" && sha256sum --strict -c SHA256SUMS) >"$work/sums.log" 2>&1; then
    pass "sha256sum -c SHA256SUMS: $(grep -c ': OK$' "$work/sums.log") files OK"
else
    fail "sha256sum -c SHA256SUMS failed" "$(cat "$work/sums.log")"
fi

# The page: the web preset's build of this tree (built if it is not yet), byte for byte.
web=$source_dir/build/web
if { [ -f "$web/CMakeCache.txt" ] || (cd "$source_dir" && cmake --preset web >"$work/web.log" 2>&1); } &&
    (cd "$source_dir" && cmake --build --preset web >>"$work/web.log" 2>&1); then
    if cmp "$dist/$name.html" "$web/seeker.html" >"$work/cmp.log" 2>&1; then
        pass "$name.html is the web build's page, byte for byte"
    else
        fail "$name.html differs from the web build's page (the package is HEAD's; the web build this tree's)" \
            "$(cat "$work/cmp.log")"
    fi
else
    fail "the web build failed" "$(tail -n 20 "$work/web.log")"
fi
# The page is one file, so the license travels inside it, word for word.
# It is the comment that opens with a line of its own: "<!--", the text, "-->".
if sed -n '/^<!--$/,/^-->$/p' "$dist/$name.html" | sed '1d;$d' |
    cmp -s - <(tar -xzOf "$dist/$name.tar.gz" "$name/LICENSE"); then
    pass "$name.html carries the license, word for word"
else
    fail "$name.html does not carry the text of LICENSE"
fi

# The zips, as Windows users get them: unpacked under a path with a space and
# non-ASCII letters, as "C:\Program Files\..." and a user's own names are. The
# folder is inside the test build, whose programs are built with its paths in them.
windows_part() {
    build=$source_dir/build/installs
    unpacked=$build/unpacked
    rm -rf "$unpacked"
    for label in x86_64 x86; do
        zip=$dist/$name-windows-$label.zip
        case $label in
            x86_64) folder="$unpacked/Program Files/Sökér" ;;
            x86) folder="$unpacked/Program Files (x86)/Sökér" ;;
        esac
        entries=$(unzip -Z1 "$zip" 2>&1 | sort)
        expected=$(printf '%s\n' "$name/" "$name/LICENSE.txt" "$name/README.txt" "$name/seeker.exe" | sort)
        if [ "$entries" = "$expected" ]; then
            pass "$(basename "$zip") holds $name/ with seeker.exe, README.txt and LICENSE.txt, nothing else"
        else
            fail "$(basename "$zip") does not hold exactly $name/ and its three files" "$entries"
        fi
        mkdir -p "$folder"
        if ! unzip -q "$zip" -d "$folder" >"$work/unzip.log" 2>&1; then
            fail "unzip $(basename "$zip") failed" "$(cat "$work/unzip.log")"
            continue
        fi
        # CRLF: every line ends in CR LF, the last one too; LICENSE.txt is LICENSE.
        wrong=()
        for text in README.txt LICENSE.txt; do
            f=$folder/$name/$text
            if [ ! -s "$f" ] || [ "$(LC_ALL=C grep -c -v $'\r$' "$f")" -ne 0 ] || [ "$(tail -c 2 "$f" | od -An -c | tr -d ' ')" != '\r\n' ]; then
                wrong+=("$text has a line that does not end in CRLF")
            fi
        done
        tr -d '\r' <"$folder/$name/LICENSE.txt" | cmp -s - <(tar -xzOf "$dist/$name.tar.gz" "$name/LICENSE") ||
            wrong+=("LICENSE.txt is not the source's LICENSE with CRLF line ends")
        if [ "${#wrong[@]}" -eq 0 ]; then
            pass "$(basename "$zip"): README.txt and LICENSE.txt end every line in CRLF; LICENSE.txt is the project's LICENSE"
        else
            fail "$(basename "$zip"): its text files are not as Windows users get them" "${wrong[@]}"
        fi
    done
    exe64="$unpacked/Program Files/Sökér/$name/seeker.exe"
    exe32="$unpacked/Program Files (x86)/Sökér/$name/seeker.exe"

    # The test build: this tree's tests, pointed at the unpacked .exe files.
    configure_build() {  # configure_build DIR CMAKE-ARGS...
        local dir=$1
        shift
        cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSEEKER_BUILD_TESTS=ON \
            -DSEEKER_WARNINGS_AS_ERRORS=ON -DSEEKER_TEST_SCRIPTS=OFF "$@"
    }
    if { configure_build "$build" -DSEEKER_WINDOWS_EXE="$exe64" -DSEEKER_WINDOWS32_EXE="$exe32" &&
         cmake --build "$build" --target pe_test wine_test; } >"$work/build.log" 2>&1; then
        lap
        pass "the test programs built ($took)"
    else
        fail "the test programs did not build" "$(tail -n 30 "$work/build.log")"
        return
    fi

    # gtest PROGRAM DESCRIPTION: runs a GoogleTest program, one line for all its cases.
    gtest() {
        local program=$1 what=$2 log
        log=$work/$(basename "$program").log
        if "$program" >"$log" 2>&1; then
            lap
            pass "$what: $(sed -n 's/^\[  PASSED  \] //p' "$log") ($took)"
        else
            fail "$what failed" "$(grep -v '^\[ \(RUN\|      OK\) ' "$log" | tail -n 60)"
        fi
    }
    gtest "$build/tests/pe_test" "pe_test on both unpacked seeker.exe files (PE machine, console subsystem, system DLLs only, icon, version)"
    gtest "$build/tests/wine_test" "wine_test on the unpacked 64-bit seeker.exe, from .../Program Files/Sökér/"
}

# The Debian packages, each in a fresh root: piuparts, then autopkgtest.
mkdir "$work/tree"
tar -C "$work/tree" -xzf "$dist/$name.tar.gz"
# root_of SUITE: sets $tarball and $mirror to the cached bare root's (made once).
root_of() {
    local lines
    lines=$("$source_dir/scripts/root" --make "$1" 2>>"$work/roots.log") || return 1
    tarball=$(sed -n 1p <<<"$lines")
    mirror=$(sed -n 2p <<<"$lines")
    [ -s "$tarball" ] && [ -n "$mirror" ]
}
# deb_checks LABEL SUITE DEB [--foreign ARCH]: piuparts and autopkgtest on DEB in SUITE.
deb_checks() {
    local label=$1 suite=$2 deb=$3 foreign=${5:-}
    local log=$work/piuparts-$suite-$foreign.log status
    if ! root_of "$suite"; then
        fail "no bare $suite root to test $deb in" "$(tail -n 20 "$work/roots.log")"
        return
    fi
    # piuparts: install, purge, and nothing left behind. With what the packages
    # recommend, as apt installs by default, but for another architecture's
    # package: there Debian's libraries recommend helpers (dbus, fontconfig) that
    # this machine's architecture provides, with their own libraries, where an
    # arm64 system would have them in arm64; they would tell nothing of this package.
    # Unstable's recommends bring in systemd (through dbus and PAM), whose purge
    # leaves files of its own, as piuparts' own lists leave others' system
    # state: none of them is this package's, which has no maintainer scripts.
    local -a options=(--scriptsdir="$source_dir/tests/piuparts"
                      -I '/etc/default/locale' -I '/etc/vconsole\.conf' -I '/root/\.ssh/' -I '/var/cache/debconf/tmp\.ci/'
                      -I '/var/(cache|lib|log)/private/' -I '/var/lib/tpm(2-tss)?/.*')
    if [ -n "$foreign" ]; then
        options+=(--scriptsdir="$source_dir/tests/piuparts/foreign-$foreign")
    else
        options+=(--install-recommends)
    fi
    piuparts --basetgz="$tarball" --mirror="$mirror main" --distribution="$suite" --no-check-valid-until \
        --no-upgrade-test "${options[@]}" "$dist/$deb" >"$log" 2>&1
    status=$?
    sed -n 's/^ *\(seeker for .* added [0-9]* packages\):.*/  '"$label"': \1/p' "$log" | head -n 1
    lap
    if [ "$status" -eq 0 ] && grep -q 'PASS: Installation and purging test' "$log"; then
        pass "piuparts: $deb installs and purges cleanly in $label, bringing in runtime packages of its architecture only ($took)"
    else
        fail "piuparts: $deb in $label (status $status; the whole log: $log)" \
            "$(grep -E 'FAIL|ERROR' "$log" | head -n 20)" "$(tail -n 15 "$log")"
    fi

    # autopkgtest: debian/tests against the package, in a copy of the bare root.
    # dpkg skips its syncs there (the copy is thrown away); apt's lists are fetched first.
    log=$work/autopkgtest-$suite-$foreign.log
    local setup="echo force-unsafe-io >/etc/dpkg/dpkg.cfg.d/unsafe-io"
    local -a copies=(--copy /etc/resolv.conf:/etc/resolv.conf)
    if [ -n "$foreign" ]; then
        setup+="; dpkg --add-architecture $foreign"
        copies+=(--copy "$(command -v qemu-aarch64-static):/usr/bin/qemu-aarch64-static")
    fi
    autopkgtest -B "$dist/$deb" "$work/tree/$name" "${copies[@]}" --setup-commands "$setup; apt-get update" \
        -- unshare --release "$suite" --arch amd64 --tarball "$tarball" >"$log" 2>&1
    status=$?
    sed -n '/@@@@ summary/,$p' "$log" | sed '1d; s/^/  '"$label"': /'
    lap
    if [ "$status" -eq 0 ]; then
        pass "autopkgtest: debian/tests pass against $deb in $label ($took)"
    else
        fail "autopkgtest: debian/tests against $deb in $label (status $status; the whole log: $log)" \
            "$(grep -v '^\[ \(RUN\|      OK\) ' "$log" | tail -n 40)"
    fi
}

# The source tarball: unpacked where no git repository is, built with the network cut.
source_part() {
    tar -tzf "$dist/$name.tar.gz" >"$work/tar.list"
    if ! grep -q -v "^$name/" "$work/tar.list" && ! grep -q -E "^$name/(build|dist|node_modules|\.git)(/|$)" "$work/tar.list"; then
        pass "$name.tar.gz has one top folder, $name/, and no build output or .git"
    else
        fail "$name.tar.gz has files outside $name/, or build output or .git" \
            "$(grep -v "^$name/" "$work/tar.list" | head; grep -E "^$name/(build|dist|node_modules|\.git)(/|$)" "$work/tar.list" | head)"
    fi
    mkdir "$work/unpacked"
    tar -C "$work/unpacked" -xzf "$dist/$name.tar.gz"
    src=$work/unpacked/$name
    offline=()
    how="with the network cut"
    if [ "$(id -u)" -eq 0 ]; then
        offline=(unshare --net --)
    elif unshare -rn true 2>/dev/null; then
        offline=(unshare -rn --)
    else
        how="with the network up (cutting it takes root or user namespaces)"
    fi
    if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
        fail "the unpacked source is inside a git repository, so the build would not show it needs none"
    elif "${offline[@]}" bash -c '
            cmake -S "$1" -B "$1/build" -DCMAKE_BUILD_TYPE=Release -DSEEKER_BUILD_TESTS=ON -DSEEKER_WARNINGS_AS_ERRORS=ON &&
            cmake --build "$1/build" --target seeker raster_test loop_test icon_test &&
            for t in raster_test loop_test icon_test; do "$1/build/tests/$t" || exit 1; done' bash "$src" \
            >"$work/source.log" 2>&1 && [ -x "$src/build/src/seeker" ]; then
        lap
        pass "$name.tar.gz, unpacked with no git, builds $how and its raster, loop and icon tests pass ($took)"
    else
        fail "$name.tar.gz, unpacked with no git, did not build $how, or its tests failed" "$(tail -n 40 "$work/source.log")"
    fi
    # What packagers outside Debian take: `cmake --install` from that build, still offline.
    if [ -x "$src/build/src/seeker" ]; then
        "${offline[@]}" bash "$source_dir/tests/cmake_install_test.sh" "$src" "$src/build" >"$work/cmake-install.log" 2>&1
        status=$?
        sed -n -e 's/^\(PASS\|FAIL\): /  cmake --install: &/p' -e t -e '/^  /p' "$work/cmake-install.log"
        lap
        if [ "$status" -eq 0 ]; then
            pass "$name.tar.gz: cmake --install lays out a valid tree under /usr and /opt/seeker ($took)"
        else
            fail "$name.tar.gz: cmake --install (the whole log: $work/cmake-install.log)"
        fi
    fi
}

# part NAME FUNCTION [ARG...]: runs FUNCTION beside the other parts, its
# output and its counts kept under $work until parts_done shows them in order.
# (The parts' functions read $name, the release's: these names are others.)
parts=()
part() {
    local part=$1
    shift
    parts+=("$part")
    (
        passed=0
        failed=0
        started=$SECONDS
        "$@"
        echo "$passed $failed" >"$work/counts-$part"
    ) >"$work/part-$part.log" 2>&1 &
}
parts_done() {
    local part p f
    wait
    for part in "${parts[@]}"; do
        cat "$work/part-$part.log"
        if read -r p f <"$work/counts-$part" 2>/dev/null; then
            passed=$((passed + p))
            failed=$((failed + f))
        else
            fail "the part $part ended without its counts (its log: $work/part-$part.log)"
        fi
    done
}

# Each part is a few minutes of waiting on Wine, apt and dpkg: they go side by side.
ensure_subordinate_ids
part windows windows_part
part debian-12 deb_checks "Debian 12" bookworm "${name/-/_}_amd64.deb"
part debian-unstable deb_checks "Debian unstable" sid "${name/-/_}_amd64.deb"
part debian-12-arm64 deb_checks "Debian 12 with arm64" bookworm "${name/-/_}_arm64.deb" --foreign arm64
part source source_part
parts_done

finish
