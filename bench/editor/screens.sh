#!/usr/bin/env bash
# Screenshots of the edit mode as a person sees it: runs <build>/run/grumblefern --edit in an X
# server of its own (Xvfb) with SDL's dummy audio output, from a copy of the content in
# <build>/run (the build's own sync files are not rewritten), types keys into its window with
# xdotool and saves a PNG of the screen after each step (ffmpeg's X11 grabber) into <out folder>:
#   1-start.png     paused on row 0, the panel over the picture
#   2-row64.png     two bars down in the index track (img.gak)
#   3-typing.png    "12" typed, not yet set
#   4-set.png       Enter: picture 12 shows at once
#   5-no-panel.png  Tab: the picture alone
#   6-undone.png    Tab, Ctrl+Z: the picture of before
# Then Escape leaves the editor, which must exit with status 0.
#
# Usage: bench/editor/screens.sh <build folder> <out folder>
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 <build folder> <out folder>" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
mkdir -p "$2" && out=$(cd "$2" && pwd) || exit 2
executable=$build/run/grumblefern
if [ ! -x "$executable" ]; then
    echo "no executable at $executable" >&2
    exit 2
fi
. "$(dirname "$0")/../demo-under-x.sh"
require_tools Xvfb xdotool ffmpeg
make_scratch_run screens "$build"
width=1280
height=960
start_xvfb "$width" "$height"

(cd "$work/run" && exec "$executable" --edit) > "$work/stdout.txt" 2> "$work/stderr.txt" &
demo_pid=$!

window=
for _ in $(seq 1 100); do
    window=$(xdotool search --name GRUMBLEFERN 2> /dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "the editor's window did not appear" >&2
    cat "$work/stderr.txt" >&2
    exit 1
fi
sleep 2 # the content loads

shot() {
    sleep 0.5
    ffmpeg -loglevel error -y -f x11grab -video_size ${width}x${height} -i "$DISPLAY" \
        -frames:v 1 "$out/$1.png" || exit 1
    echo "$out/$1.png"
}
keys() { xdotool key --window "$window" "$@"; }

shot 1-start
keys Right Next Next
shot 2-row64
keys 1 2
shot 3-typing
keys Return
shot 4-set
keys Tab
shot 5-no-panel
keys Tab ctrl+z
shot 6-undone
keys Escape

if ! demo_ends_within 10; then
    echo "the editor did not end on Escape" >&2
    exit 1
fi
wait "$demo_pid"
status=$?
demo_pid=
echo "exit status: $status"
[ "$status" -eq 0 ]
