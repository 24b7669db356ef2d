# Shared by the scripts that run the real demo in an X server of its own (soak/soak.sh,
# editor/screens.sh); sourced, not run. Gives a scratch copy of the built content (the demo
# writes its sync files back when it ends, and the build's own must stay as they are), an Xvfb
# on a display number it picks itself, and one clean-up of both and of the demo at exit. A
# caller that starts the demo puts its process id in `demo_pid`.

# Ends the script with status 2 unless every named program is on the PATH.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null; then
            echo "needs $tool" >&2
            exit 2
        fi
    done
}

xvfb_pid=
demo_pid=
cleanup() {
    if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2> /dev/null; then
        kill -KILL "$demo_pid" 2> /dev/null
        wait "$demo_pid" 2> /dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill -TERM "$xvfb_pid" 2> /dev/null
        wait "$xvfb_pid" 2> /dev/null
    fi
    rm -rf "$work"
}

# demo_ends_within SECONDS: waits up to that long for the demo (`demo_pid`) to end; fails if it
# still runs.
demo_ends_within() {
    local _
    for _ in $(seq 1 $(($1 * 10))); do
        kill -0 "$demo_pid" 2> /dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$demo_pid" 2> /dev/null
}

# make_scratch_run NAME BUILD: `work`, a scratch folder removed at exit, with `$work/run`
# holding a copy of BUILD/run's sync files and content archive.
make_scratch_run() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/grumblefern-$1-XXXXXX")
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    mkdir -p "$work/run"
    cp -r "$2/run/data" "$work/run/" 2> /dev/null
    if [ -f "$2/run/quillmoss" ]; then
        cp "$2/run/quillmoss" "$work/run/"
    fi
}

# start_xvfb WIDTH HEIGHT: an X server of that screen size as DISPLAY, with SDL's dummy audio
# output and SDL's own choice of video driver; ends the script with status 1 if it does not start.
start_xvfb() {
    # The display number Xvfb picks is written to the file on descriptor 5.
    Xvfb -displayfd 5 -screen 0 "$1x$2x24" -nolisten tcp 5> "$work/display" > /dev/null 2>&1 &
    xvfb_pid=$!
    local _
    for _ in $(seq 1 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$work/display" ]; then
        echo "Xvfb did not start" >&2
        exit 1
    fi
    export DISPLAY=":$(head -n 1 "$work/display")"
    export SDL_AUDIODRIVER=dummy
    unset SDL_VIDEODRIVER
}
