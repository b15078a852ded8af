# Test support for the shell tests: a PASS or FAIL line per case, and the counts; sourced, never run.
# fail CASE [DETAIL...]: each detail line indented under the case, however many lines each argument holds.
passed=0
failed=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() {
    echo "FAIL: $1" >&2
    shift
    [ $# -eq 0 ] || printf '%s\n' "$@" | sed '/^$/d; s/^/  /' >&2
    failed=$((failed + 1))
}
# finish: prints the counts and ends the script, with status 1 if any case failed.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}
