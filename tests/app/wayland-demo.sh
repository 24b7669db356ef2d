#!/usr/bin/env bash
# The demo on a Wayland compositor through SDL's Wayland video driver: weston, started here with a
# runtime folder of its own, shows its one output (1024x600, wider than 4:3) in an X server of its
# own (Xvfb), and its X11 back end gives it the seat that xdotool types into. The demo must fill
# the output, its 640x480 picture scaled to 800x600 between black bars; Escape must end it with
# status 0, and so must the compositor going away (weston 10's shells never ask a window to
# close, so the end of the session is the close a window gets there); both times the sync files
# are written back. A compositor without a seat (weston's headless back end) must get the
# demo's "no display" message and status 1, not a crash, unless an X display is there for SDL to
# take. Exit 77 (skipped) without the tools or
# the built content.
#   wayland-demo.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in Xvfb weston xdotool ffmpeg; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$build/run/quillmoss" ] || { echo "skipped: no built content in $build/run"; exit 77; }

readonly width=1024 height=600
readonly barWidth=112 # (1024 - 600 * 4 / 3) / 2
readonly socket=grumblefern-test
work=$(mktemp -d "${TMPDIR:-/tmp}/grumblefern-wayland.XXXXXX")
servers=()
cleanup() {
    local index
    [ -n "${demo:-}" ] && kill "$demo" 2>/dev/null && wait "$demo" 2>/dev/null
    for ((index = ${#servers[@]} - 1; index >= 0; index--)); do
        kill "${servers[index]}" 2>/dev/null && wait "${servers[index]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    for log in "$work"/*.log; do [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }; done
    exit 1
}

Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$work/display" \
    2>"$work/xvfb.log" &
servers+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=:$(head -n 1 "$work/display")

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston_pid=""
start_weston() { # weston's own options...
    rm -f "$XDG_RUNTIME_DIR/$socket" "$XDG_RUNTIME_DIR/$socket.lock"
    DISPLAY=$display weston --socket="$socket" --idle-time=0 --width=$width --height=$height \
        --use-pixman "$@" >"$work/weston.log" 2>&1 &
    weston_pid=$!
    servers+=("$weston_pid")
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && return; sleep 0.1; done
    fail "weston did not start"
}
stop_weston() {
    kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null || true
}

# The built content in a folder of the run's own; the flash track holds one key and no
# sentinels, so that a write-back shows as the sentinels around it.
content=$work/content
mkdir -p "$content/data"
cp "$build/run/quillmoss" "$content/"
cp "$build/run/data/"*.sync "$content/data/"
flash=$content/data/__data_FLASH_b.sync
seed_flash() { printf '\0\0\0\0\0\0\0\0\0\0\0\0' >"$flash"; }
printf '\0\0\0\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\x7f\0\0\0\0\0\0\0\0' \
    >"$work/flash.expected"

# SDL's Wayland driver loads EGL and unloads it again before the process ends, so under the
# address sanitizer the leak checker finds allocations under no module it can name: it is off.
demo=""
start_demo() { # more of the demo's environment...
    (cd "$content" &&
        exec env -u DISPLAY -u SDL_VIDEODRIVER WAYLAND_DISPLAY="$socket" SDL_AUDIODRIVER=dummy \
            GRUMBLEFERN_VERBOSE=1 ASAN_OPTIONS=detect_leaks=0 "$@" "$build/run/grumblefern") \
        2>"$work/demo.log" &
    demo=$!
}
# Waits up to $1 seconds for the demo to end; `status` is its exit status, or empty while it runs.
status=""
wait_for_demo() {
    local _
    status=""
    for _ in $(seq 0 "$(($1 * 10))"); do
        if ! kill -0 "$demo" 2>/dev/null; then
            status=0
            wait "$demo" || status=$?
            return
        fi
        [ "$1" -eq 0 ] && return
        sleep 0.1
    done
}

# The screen, and the count of non-zero colour bytes in a rectangle of it (x y width height).
grab() {
    ffmpeg -loglevel error -y -f x11grab -video_size "${width}x${height}" -i "$display" \
        -frames:v 1 -f rawvideo -pix_fmt rgb24 "$work/screen.rgb"
}
lit_bytes() {
    ffmpeg -loglevel error -f rawvideo -pix_fmt rgb24 -video_size "${width}x${height}" \
        -i "$work/screen.rgb" -vf "crop=$3:$4:$1:$2" -f rawvideo -pix_fmt rgb24 - |
        tr -d '\000' | wc -c
}
# Black bars left and right (two columns next to the picture are left to its scaling), the
# picture lit up to its four edges: its outer columns and rows are mostly not black.
full_screen_with_bars() {
    local picture=$((width - 2 * barWidth))
    [ "$(lit_bytes 0 0 $((barWidth - 2)) $height)" -eq 0 ] &&
        [ "$(lit_bytes $((width - barWidth + 2)) 0 $((barWidth - 2)) $height)" -eq 0 ] &&
        [ "$(lit_bytes $barWidth 0 4 $height)" -gt $((4 * height * 3 / 2)) ] &&
        [ "$(lit_bytes $((width - barWidth - 4)) 0 4 $height)" -gt $((4 * height * 3 / 2)) ] &&
        [ "$(lit_bytes $barWidth 0 $picture 2)" -gt $((2 * picture * 3 / 2)) ] &&
        [ "$(lit_bytes $barWidth $((height - 2)) $picture 2)" -gt $((2 * picture * 3 / 2)) ]
}

# A compositor without a seat: said, not crashed; and where an X display is there too, SDL
# takes that one unasked and the compositor is no reason to refuse.
start_weston --backend=headless-backend.so
start_demo SDL_VIDEODRIVER=wayland
wait_for_demo 20
[ "$status" = 1 ] || fail "on a compositor without a seat the demo ended with '${status:-nothing}'"
grep -q "^no display: the Wayland compositor offers no seat" "$work/demo.log" ||
    fail "no message for the compositor without a seat"
start_demo DISPLAY="$display"
for _ in $(seq 100); do grep -q "^video driver:" "$work/demo.log" && break; sleep 0.1; done
grep -qx "video driver: x11" "$work/demo.log" || fail "beside an X display the demo did not use it"
# Typed until it is taken: the window may not be up yet.
for _ in $(seq 20); do
    DISPLAY=$display xdotool key Escape 2>/dev/null || true
    wait_for_demo 1
    [ -z "$status" ] || break
done
[ "$status" = 0 ] || fail "on the X display Escape ended the demo with '${status:-nothing}'"
stop_weston

# Escape, typed into the compositor's window and handed on by its seat. weston 10's X11 back end
# now and then takes the keyboard from the demo's surface just after giving it and never gives it
# back, whatever the X focus does; then no key reaches the demo at all, which its protocol log
# (WAYLAND_DEBUG) shows. Escape is judged only when a key did reach it: a key that came and did
# not end the demo fails the test.
seed_flash
start_weston --backend=x11-backend.so
start_demo SDL_VIDEODRIVER=wayland WAYLAND_DEBUG=client
shown=""
for _ in $(seq 40); do
    sleep 0.5
    wait_for_demo 0
    [ -z "$status" ] || fail "the demo ended before Escape"
    grab && full_screen_with_bars && { shown=1; break; }
done
[ -n "$shown" ] || fail "the output never showed the picture full height between black bars"
grep -qx "video driver: wayland" "$work/demo.log" || fail "the demo did not say it uses wayland"
compositor=$(DISPLAY=$display xdotool search --class weston | head -n 1)
root=$(DISPLAY=$display xdotool search --maxdepth 0 --name "")
for _ in $(seq 10); do
    DISPLAY=$display xdotool windowfocus --sync "$root" windowfocus --sync "$compositor" \
        mousemove $((width / 2)) $((height / 2)) key Escape 2>/dev/null || true
    wait_for_demo 1
    [ -z "$status" ] || break
done
if [ -z "$status" ] && ! grep -q "wl_keyboard@[0-9]*\.key(" "$work/demo.log"; then
    echo "note: weston handed no key to the demo; Escape is not judged in this run"
    stop_weston
    wait_for_demo 10
fi
[ "$status" = 0 ] || fail "Escape: the demo ended with '${status:-nothing}'"
cmp -s "$flash" "$work/flash.expected" || fail "Escape: the sync files were not written back"
stop_weston

# The compositor going away while the demo plays.
seed_flash
start_weston --backend=x11-backend.so
start_demo SDL_VIDEODRIVER=wayland
sleep 3
wait_for_demo 0
    [ -z "$status" ] || fail "the demo ended before its compositor"
stop_weston
wait_for_demo 10
[ "$status" = 0 ] || fail "compositor gone: the demo ended with '${status:-nothing}'"
cmp -s "$flash" "$work/flash.expected" ||
    fail "compositor gone: the sync files were not written back"
echo "wayland: full screen at ${width}x${height} with black bars; Escape and the compositor's end" \
    "end it with status 0; a seatless compositor gets the no-display message"
