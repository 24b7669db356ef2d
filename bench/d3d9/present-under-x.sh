#!/usr/bin/env bash
# Runs the presenting benchmarks (present_bench: BM_Present through SDL's renderer, SDL's software
# renderer and our scaler into the window's surface, at 1280x720, 1920x1080 and 2560x1440; and
# BM_ScalePicture) in an X server of their own (Xvfb, 2560x1440), whose CPU time per frame is
# reported as server_cpu_ms. Extra arguments go to the benchmark (e.g. --benchmark_filter=).
#
# Usage: bench/d3d9/present-under-x.sh <build folder> [benchmark arguments...]
set -u
if [ $# -lt 1 ]; then
    echo "usage: $0 <build folder> [benchmark arguments...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
shift
executable=$build/bench/d3d9/present_bench
if [ ! -x "$executable" ]; then
    echo "no benchmark at $executable (build the present_bench target)" >&2
    exit 2
fi
. "$(dirname "$0")/../demo-under-x.sh"
require_tools Xvfb
work=$(mktemp -d "${TMPDIR:-/tmp}/grumblefern-present-XXXXXX")
trap cleanup EXIT
trap 'exit 130' INT TERM
start_xvfb 2560 1440
GRUMBLEFERN_BENCH_SERVER_PID=$xvfb_pid "$executable" "$@"
