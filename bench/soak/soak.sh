#!/usr/bin/env bash
# Soak run of the real demo: runs <build>/run/grumblefern for N minutes (default 10) in an X
# server of its own (Xvfb) with SDL's dummy audio output, well past the end of the music, from a
# copy of the content in <build>/run (so the build's own sync files are not rewritten). Every
# 10 seconds it samples the resident memory (VmRSS) and the CPU time of the process, and the
# picture on the screen; at the end it presses Escape and expects exit status 0.
#
# Usage: bench/soak/soak.sh [-m minutes] [-i seconds] <build folder>
#
# Frames count as coming while the process's CPU time keeps growing in every interval (the
# frame loop renders in software on the main thread; a stalled loop uses no CPU). The number of
# distinct screenshots is printed as well; after the music's last sync key the picture may stand
# still, so it is reported, not required.
#
# Prints one line per sample and a summary with the resident memory at 1 minute and at the end;
# exits 1 when the demo ended early, frames stopped, or the exit status was not 0.
set -u

minutes=10
interval=10
while getopts "m:i:" option; do
    case $option in
    m) minutes=$OPTARG ;;
    i) interval=$OPTARG ;;
    *) echo "usage: $0 [-m minutes] [-i seconds] <build folder>" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -ne 1 ]; then
    echo "usage: $0 [-m minutes] [-i seconds] <build folder>" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
executable=$build/run/grumblefern
if [ ! -x "$executable" ]; then
    echo "no executable at $executable" >&2
    exit 2
fi
if [ ! -f "$build/run/data/plumwhist1.ogg" ] && [ ! -f "$build/run/quillmoss" ]; then
    echo "no content in $build/run (build the content target first)" >&2
    exit 2
fi
. "$(dirname "$0")/../demo-under-x.sh"
require_tools Xvfb xdotool xwd md5sum
make_scratch_run soak "$build"
start_xvfb 640 480

(cd "$work/run" && exec "$executable") > "$work/stdout.txt" 2> "$work/stderr.txt" &
demo_pid=$!
start=$(date +%s)

clock_ticks=$(getconf CLK_TCK)
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$demo_pid/status" 2> /dev/null; }
# User plus system CPU time of the process, in clock ticks (fields 14 and 15 of stat, counted
# after the command name, which may hold spaces).
cpu_ticks() {
    sed -e 's/^.*) //' "/proc/$demo_pid/stat" 2> /dev/null | awk '{ print $12 + $13 }'
}

failed=0
samples=$((minutes * 60 / interval))
rss_one_minute=
rss_last=
previous_cpu=$(cpu_ticks)
stalled=0
screens=()
printf '%6s %10s %12s %8s\n' "time/s" "VmRSS/kB" "CPU/s in int" "screen"
for sample in $(seq 1 "$samples"); do
    target=$((start + sample * interval))
    now=$(date +%s)
    [ "$target" -gt "$now" ] && sleep $((target - now))
    if ! kill -0 "$demo_pid" 2> /dev/null; then
        echo "the demo ended early, after $(( $(date +%s) - start )) s" >&2
        failed=1
        break
    fi
    rss=$(rss_kb)
    cpu=$(cpu_ticks)
    delta=$((cpu - previous_cpu))
    previous_cpu=$cpu
    if [ "$delta" -le 0 ]; then
        stalled=$((stalled + 1))
    fi
    screen=$(xwd -root -silent 2> /dev/null | md5sum | cut -c1-8)
    screens+=("$screen")
    elapsed=$((sample * interval))
    printf '%6d %10s %12s %8s\n' "$elapsed" "$rss" \
        "$(awk -v t="$delta" -v hz="$clock_ticks" 'BEGIN { printf "%.2f", t / hz }')" "$screen"
    if [ "$elapsed" -eq 60 ]; then
        rss_one_minute=$rss
    fi
    rss_last=$rss
done

status=
if kill -0 "$demo_pid" 2> /dev/null; then
    xdotool key Escape
fi
if ! demo_ends_within 30; then
    echo "Escape did not end the demo" >&2
    failed=1
else
    wait "$demo_pid"
    status=$?
fi
demo_pid=

distinct=$(printf '%s\n' "${screens[@]}" | sort -u | wc -l)
echo
echo "minutes:            $minutes"
echo "VmRSS at 1 min:     ${rss_one_minute:-n/a} kB"
echo "VmRSS at $minutes min:    ${rss_last:-n/a} kB"
echo "intervals without CPU time: $stalled of ${#screens[@]}"
echo "distinct screenshots:       $distinct of ${#screens[@]}"
echo "exit status:        ${status:-n/a}"
if [ -s "$work/stderr.txt" ]; then
    echo "standard error of the demo:"
    sed 's/^/    /' "$work/stderr.txt"
fi
if [ "$stalled" -gt 0 ] || [ "${status:-1}" != 0 ]; then
    failed=1
fi
[ "$failed" -eq 0 ] && echo "soak: passed" || echo "soak: FAILED"
exit "$failed"
