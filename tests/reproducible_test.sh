#!/usr/bin/env bash
# scripts/package gives the same bytes twice: two clones in different folders, packaged side by side with different umasks, time zones and locales, compared file by file.
#
# Usage: tests/reproducible_test.sh SOURCE_DIR [KEEP_DIR]
# Packages SOURCE_DIR's HEAD (what scripts/package always packages) from two
# fresh clones under /tmp, one of them in a folder whose path has a space and
# non-ASCII letters. Also checks that the comparison itself sees a changed byte
# and a missing file, and that SHA256SUMS verifies. Prints one line per case
# and "N passed, N failed" at the end; exits 1 if any failed. With KEEP_DIR, the
# first packaging's files are copied there when the two agree (for tests/install_test.sh,
# so that the whole suite packages twice, not three times).
set -uo pipefail

source_dir=$(cd "${1:?usage: reproducible_test.sh SOURCE_DIR [KEEP_DIR]}" && pwd)
keep=${2:-}
work=$(mktemp -d /tmp/seeker-reproducible-XXXXXX)
trap 'rm -rf "$work"' EXIT

# shellcheck source-path=SCRIPTDIR source=support/checks.sh
. "$(dirname "$0")/support/checks.sh"

# same_dists A B: prints one line per difference (a file only in one, or
# differing bytes); status 0 when the two folders hold the same files, byte for byte.
same_dists() {
    local a=$1 b=$2 f status=0
    while IFS= read -r f; do
        if [ ! -e "$a/$f" ]; then
            echo "$f: only in the second"
            status=1
        elif [ ! -e "$b/$f" ]; then
            echo "$f: only in the first"
            status=1
        elif ! cmp -s "$a/$f" "$b/$f"; then
            echo "$f: differs ($(stat -c %s "$a/$f") and $(stat -c %s "$b/$f") bytes; $(cmp "$a/$f" "$b/$f" 2>&1 | sed 's/^.* differ: //'))"
            status=1
        fi
    done < <( (ls -A "$a"; ls -A "$b") | sort -u)
    return "$status"
}

# Whatever an earlier run kept goes first: only files both packagings agree on are kept.
if [ -n "$keep" ]; then
    rm -f "$keep"/seeker_*.deb "$keep"/seeker-*.zip "$keep"/seeker-*.html "$keep"/seeker-*.tar.gz "$keep"/SHA256SUMS
fi

head=$(git -C "$source_dir" rev-parse HEAD)
version=$(git -C "$source_dir" show HEAD:CMakeLists.txt | sed -n 's/^project(seeker VERSION \([0-9][0-9.]*\).*/\1/p')

# package NAME CLONE-FOLDER UMASK TZ LOCALE: a fresh clone at HEAD, packaged into $work/dist-NAME.
package() {
    local name=$1 clone=$2 mask=$3 zone=$4 locale=$5
    (
        umask "$mask"
        git clone -q --no-local "$source_dir" "$clone" &&
            git -C "$clone" checkout -q --detach "$head" &&
            TZ=$zone LC_ALL=$locale "$clone/scripts/package" "$work/dist-$name"
    ) >"$work/package-$name.log" 2>&1
}

# Both at once: neither reads what the other writes, and each waits on
# single-threaded tools (dpkg-deb, lintian) much of the time.
start=$(date +%s)
package one "$work/one/seeker" 0002 America/Los_Angeles C.UTF-8 &
one=$!
package two "$work/the other place/Sökér" 0077 Pacific/Kiritimati C &
two=$!
if wait "$one"; then
    pass "packaged from a first clone in $(($(date +%s) - start)) s"
else
    fail "packaging the first clone failed" "$(tail -n 20 "$work/package-one.log")"
fi
if wait "$two"; then
    pass "packaged again from a second clone, in a folder with a space and non-ASCII letters, beside the first"
else
    fail "packaging the second clone failed" "$(tail -n 20 "$work/package-two.log")"
fi

expected=("seeker_${version}_amd64.deb" "seeker_${version}_arm64.deb" "seeker-$version-windows-x86_64.zip"
          "seeker-$version-windows-x86.zip" "seeker-$version.html" "seeker-$version.tar.gz" SHA256SUMS)
actual=$(find "$work/dist-one" -mindepth 1 -printf '%f\n' 2>/dev/null | sort)
if [ "$actual" = "$(printf '%s\n' "${expected[@]}" | sort)" ]; then
    pass "the artifacts of seeker $version, and nothing else"
else
    fail "the output folder does not hold exactly the artifacts" "expected: ${expected[*]}" "found: $(tr '\n' ' ' <<<"$actual")"
fi

if differences=$(same_dists "$work/dist-one" "$work/dist-two"); then
    pass "both packagings are the same, byte for byte"
    if [ -n "$keep" ]; then
        mkdir -p "$keep"
        cp -p "$work/dist-one"/* "$keep"/
    fi
else
    fail "the two packagings differ" "$differences"
fi

if (cd "$work/dist-one" && sha256sum --quiet --strict -c SHA256SUMS) >"$work/sums.log" 2>&1 &&
    [ "$(awk '{ print $2 }' "$work/dist-one/SHA256SUMS" | sort)" = "$(printf '%s\n' "${expected[@]:0:6}" | sort)" ]; then
    pass "SHA256SUMS verifies with sha256sum -c and names every artifact by its bare name"
else
    fail "SHA256SUMS does not verify or does not name every artifact" "$(cat "$work/sums.log" "$work/dist-one/SHA256SUMS" 2>&1)"
fi

# The comparison must see what it is there to see: one changed byte inside
# a package, and a file missing from one side.
cp -a "$work/dist-one" "$work/planted"
deb="$work/planted/seeker_${version}_amd64.deb"
if [ -s "$deb" ]; then
    offset=$(($(stat -c %s "$deb") / 2))
    byte=$(od -An -tu1 -j "$offset" -N1 "$deb" | tr -d ' ')
    printf '%b' "\\0$(printf '%03o' $(((byte + 1) % 256)))" | dd of="$deb" bs=1 seek="$offset" conv=notrunc status=none
fi
rm -f "$work/planted/SHA256SUMS"
if differences=$(same_dists "$work/dist-one" "$work/planted"); then
    fail "the comparison missed a changed byte and a missing file"
elif [[ "$differences" == *"seeker_${version}_amd64.deb: differs"* && "$differences" == *"SHA256SUMS: only in the first"* &&
    "$(wc -l <<<"$differences")" -eq 2 ]]; then
    pass "the comparison names a package with one changed byte, and a missing file"
else
    fail "the comparison did not name exactly the changed and the missing file" "$differences"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
