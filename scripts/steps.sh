# Runs a script's steps, some side by side, times each and ends with their table; sourced by scripts/test and .ci/run.
#
#   steps_begin              once, before any step: the records go to $SEEKER_STEPS (a
#                            folder; made here, or an outer script's when it hands it on
#                            with SEEKER_STEPS_OUTER=yes: then the outer one shows the table)
#   step NAME COMMAND...     runs COMMAND as the step NAME. In the foreground its output
#                            is shown as it comes; inside a lane it goes to NAME's log,
#                            shown whole once the step is over. A step that fails stops
#                            its lane, and the run, naming itself.
#   lane [--idle] NAME FUNCTION [ARG...]
#                            runs FUNCTION (its steps one after another) beside the other
#                            lanes. With --idle, at the idle scheduling class (SCHED_IDLE,
#                            chrt --idle): its processes only get what the others leave,
#                            and give way the moment one of those wakes
#   after NAME...            inside a lane: waits until the steps NAME have passed
#                            (a lane whose awaited step failed stops there)
#   lanes_wait               waits until every lane has ended, showing each step's log as it
#                            ends; when a lane fails, it stops the others and names the step
#   quiet_slot [--all] COMMAND...
#                            runs COMMAND holding one of as many slots as this machine has
#                            cores (with --all, every slot): at most one timing run a core
#   steps_table              the table of every step: when it began, how long it took,
#                            the processor time it took, its status
#
# Each step's log is $SEEKER_STEPS/logs/NAME.log (spaces and slashes in NAME
# become dashes). A step runs in a process of its own, so that `set -e` holds
# inside a function run as a step.

steps_begin() {
    if [ -z "${SEEKER_STEPS:-}" ]; then
        SEEKER_STEPS=$PWD/build/steps
        rm -rf "$SEEKER_STEPS"
    fi
    # Only a script handed it on purpose shares the records, never one a step
    # runs on its way (tests/scripts_test.sh runs scripts/test in a copy of the tree).
    export -n SEEKER_STEPS SEEKER_STEPS_OUTER
    mkdir -p "$SEEKER_STEPS/logs" "$SEEKER_STEPS/done" "$SEEKER_STEPS/running" "$SEEKER_STEPS/cpu"
    [ -s "$SEEKER_STEPS/began" ] || date +%s >"$SEEKER_STEPS/began"
}

steps_file() {  # steps_file NAME: the name as a file name
    local name=${1// /-}
    printf '%s' "${name//\//-}"
}

# The lane a step runs in: empty in the foreground.
steps_lane=""

step() {
    local name=$1 file status=0 started
    shift
    file=$(steps_file "$name")
    started=$(date +%s)
    printf '%s\t%s\t%s\n' "$name" "${steps_lane:--}" "$started" >"$SEEKER_STEPS/running/$file"
    if [ -z "$steps_lane" ]; then
        echo "== $name: $*"
        steps_timed "$file" "$@" 0<&0 &  # the terminal stays its input (sudo may ask for a password)
    else
        echo "== $name: $*" >"$SEEKER_STEPS/logs/$file.log"
        steps_timed "$file" "$@" >>"$SEEKER_STEPS/logs/$file.log" 2>&1 </dev/null &
    fi
    wait $! || status=$?
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "${steps_lane:--}" "$started" "$(date +%s)" "$status" \
        "$(cat "$SEEKER_STEPS/cpu/$file" 2>/dev/null || echo -)" >>"$SEEKER_STEPS/records"
    echo "$status" >"$SEEKER_STEPS/done/$file"
    rm -f "$SEEKER_STEPS/running/$file"
    if [ "$status" -ne 0 ]; then
        if [ -z "$steps_lane" ]; then
            steps_failed "$name" "$status"
        fi
        exit "$status"
    fi
}

# steps_timed FILE COMMAND...: runs COMMAND; the processor time it and what it
# waited for took (user and system, whole seconds) goes to cpu/FILE.
steps_timed() {
    local file=$1 TIMEFORMAT='%0U %0S' user system
    shift
    exec 3>&2
    { time "$@" 2>&3 3>&-; } 2>"$SEEKER_STEPS/cpu/$file.time"
    if read -r user system <"$SEEKER_STEPS/cpu/$file.time"; then
        echo "$((user + system))" >"$SEEKER_STEPS/cpu/$file"
    fi
}

after() {
    local name file
    for name in "$@"; do
        file=$(steps_file "$name")
        while [ ! -e "$SEEKER_STEPS/done/$file" ]; do
            sleep 1
        done
        [ "$(cat "$SEEKER_STEPS/done/$file")" = 0 ] || exit 1
    done
}

steps_lanes=()
steps_lane_pids=()
lane() {
    local idle=no name
    if [ "$1" = --idle ]; then
        idle=yes
        shift
    fi
    name=$1
    shift
    # Each lane in a process group of its own (job control), so that a failure elsewhere stops all it started.
    set -m
    (
        set +m
        steps_lane=$name
        trap - INT TERM
        if [ "$idle" = yes ] && ! chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1; then
            echo "steps: the lane $name runs at the normal scheduling class: chrt --idle failed" >&2
        fi
        "$@"
    ) &
    steps_lane_pids+=("$!")
    steps_lanes+=("$name")
    set +m
}

steps_stop_lanes() {
    local pid
    for pid in "${steps_lane_pids[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    for pid in "${steps_lane_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    steps_lane_pids=()
    steps_lanes=()
}

# Shows the logs of the steps that ended since the last look.
steps_shown=0
steps_show_ended() {
    local lines name lane began ended status cpu
    [ -s "$SEEKER_STEPS/records" ] || return 0
    lines=$(wc -l <"$SEEKER_STEPS/records")
    while IFS=$'\t' read -r name lane began ended status cpu; do
        [ "$lane" != - ] || continue
        cat "$SEEKER_STEPS/logs/$(steps_file "$name").log"
        echo "== $name ($lane): $(steps_outcome "$status") in $((ended - began)) s, $cpu s of processor time"
    done < <(sed -n "$((steps_shown + 1)),${lines}p" "$SEEKER_STEPS/records")
    steps_shown=$lines
}

steps_outcome() {
    if [ "$1" -eq 0 ]; then echo passed; else echo "FAILED (status $1)"; fi
}

lanes_wait() {
    local i failed=""
    trap 'steps_stop_lanes; exit 130' INT
    trap 'steps_stop_lanes; exit 143' TERM
    while [ "${#steps_lane_pids[@]}" -gt 0 ]; do
        sleep 1
        steps_show_ended
        for i in "${!steps_lane_pids[@]}"; do
            if ! kill -0 "${steps_lane_pids[i]}" 2>/dev/null; then
                if ! wait "${steps_lane_pids[i]}"; then
                    failed=${steps_lanes[i]}
                fi
                unset 'steps_lane_pids[i]' 'steps_lanes[i]'
            fi
        done
        steps_lane_pids=("${steps_lane_pids[@]}")
        steps_lanes=("${steps_lanes[@]}")
        if [ -n "$failed" ]; then
            steps_stop_lanes
            steps_show_ended
            steps_failed "lane $failed" 1
        fi
    done
    steps_show_ended
    trap - INT TERM
}

quiet_slot() {
    local cores i fd all=no
    if [ "$1" = --all ]; then
        all=yes
        shift
    fi
    cores=$(nproc)
    if [ "$all" = yes ]; then
        for ((i = 1; i <= cores; i++)); do
            exec {fd}>"$SEEKER_STEPS/slot-$i"
            flock "$fd"
        done
        "$@"
        return 0
    fi
    while :; do
        for ((i = 1; i <= cores; i++)); do
            exec {fd}>"$SEEKER_STEPS/slot-$i"
            if flock -n "$fd"; then
                "$@"
                return 0
            fi
            exec {fd}>&-
        done
        sleep 1
    done
}

# The step that failed first is the one named: the others were stopped by it,
# and an outer step fails because an inner one did.
steps_failed() {
    local name=$1 status=$2 first
    first=$(awk -F '\t' '$5 != 0 { print $1 "\t" $5; exit }' "$SEEKER_STEPS/records" 2>/dev/null || true)
    if [ -n "$first" ]; then
        name=${first%$'\t'*}
        status=${first##*$'\t'}
    fi
    steps_table
    echo "FAILED: the step \"$name\" (status $status; its log: $SEEKER_STEPS/logs/$(steps_file "$name").log)" >&2
    exit 1
}

steps_table() {
    local began now name lane start ended status cpu running
    began=$(cat "$SEEKER_STEPS/began")
    now=$(date +%s)
    echo
    printf '%-44s %-14s %6s %6s %6s  %s\n' step lane "from s" "took s" "cpu s" status
    if [ -s "$SEEKER_STEPS/records" ]; then
        sort -t $'\t' -k3,3n -s "$SEEKER_STEPS/records" |
            while IFS=$'\t' read -r name lane start ended status cpu; do
                printf '%-44s %-14s %6d %6d %6s  %s\n' "$name" "$lane" "$((start - began))" "$((ended - start))" \
                    "$cpu" "$(steps_outcome "$status")"
            done
    fi
    # Steps that a failure elsewhere stopped.
    for running in "$SEEKER_STEPS"/running/*; do
        [ -e "$running" ] || continue
        IFS=$'\t' read -r name lane start <"$running"
        printf '%-44s %-14s %6d %6d %6s  %s\n' "$name" "$lane" "$((start - began))" "$((now - start))" - stopped
    done
    printf '%-44s %-14s %6s %6d\n' "all" "" "" "$((now - began))"
}
