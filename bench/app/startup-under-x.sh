#!/usr/bin/env bash
# Start-up as people see it: runs <build>/run/grumblefern N times (default 5) in an X server of
# its own (Xvfb, 1920x1080 unless -s WxH) with SDL's dummy audio output, from a copy of the
# content, and prints for each run the time from exec to the first presented loading picture
# and to the first presented frame of the demo (startup_timer), then the medians.
#
# Usage: bench/app/startup-under-x.sh [-n runs] [-s WIDTHxHEIGHT] <build folder>
set -u
runs=5
size=1920x1080
while getopts "n:s:" option; do
    case $option in
    n) runs=$OPTARG ;;
    s) size=$OPTARG ;;
    *) echo "usage: $0 [-n runs] [-s WIDTHxHEIGHT] <build folder>" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -ne 1 ]; then
    echo "usage: $0 [-n runs] [-s WIDTHxHEIGHT] <build folder>" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
executable=$build/run/grumblefern
timer=$build/bench/app/startup_timer
for file in "$executable" "$timer"; do
    if [ ! -x "$file" ]; then
        echo "no $file (build the grumblefern, content_archive and startup_timer targets)" >&2
        exit 2
    fi
done
. "$(dirname "$0")/../demo-under-x.sh"
require_tools Xvfb
make_scratch_run startup "$build"
start_xvfb "${size%x*}" "${size#*x}"
cd "$work/run" && "$timer" "$runs" "$executable"
