#!/usr/bin/env bash
# The installed demo: `cmake --install` of the build folder into a scratch prefix, then the demo
# run from another folder on an X server of its own (Xvfb) until Escape. It must end with status
# 0, read its content from the prefix, keep its sync files in $XDG_DATA_HOME/grumblefern (seeded
# from the installed copies on the first run, the user's own kept on the next) and write
# nothing into the prefix or the folder it was started from. Exit 77 (skipped) without Xvfb,
# xdotool or the built content.
#   installed-demo.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in Xvfb xdotool cmake; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$build/run/quillmoss" ] || { echo "skipped: no built content in $build/run"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/grumblefern-install.XXXXXX")
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; [ -f "$work/stderr" ] && cat "$work/stderr"; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$prefix/share/grumblefern
for file in "$prefix/bin/grumblefern" "$installed/quillmoss" \
    "$prefix/share/applications/grumblefern.desktop"; do
    [ -f "$file" ] || fail "not installed: $file"
done
(cd "$prefix" && find . -type f -exec sha256sum {} + | sort) >"$work/prefix.before"

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=:$(head -n 1 "$work/display")

mkdir -p "$work/elsewhere" "$work/home"
user=$work/xdg/grumblefern
run_demo() {
    (cd "$work/elsewhere" &&
        exec env -u SDL_VIDEODRIVER HOME="$work/home" XDG_DATA_HOME="$work/xdg" \
            DISPLAY="$display" SDL_AUDIODRIVER=dummy "$prefix/bin/grumblefern") 2>"$work/stderr" &
    local demo=$!
    sleep 3
    local status=""
    for _ in $(seq 30); do
        DISPLAY=$display xdotool key Escape 2>/dev/null || true
        sleep 1
        if ! kill -0 "$demo" 2>/dev/null; then
            wait "$demo" && status=0 || status=$?
            break
        fi
    done
    [ -n "$status" ] || { kill "$demo"; fail "Escape did not end the installed demo"; }
    [ "$status" = 0 ] || fail "the installed demo ended with status $status"
}

# First run: the user's folder is made and seeded; the files written back hold the installed
# keys plus the two sentinel records.
run_demo
for track in gak_img value_my FLASH_b; do
    name=__data_${track}.sync
    [ -f "$user/data/$name" ] || fail "no $name in the user's folder"
    seeded=$(stat -c %s "$installed/data/$name")
    written=$(stat -c %s "$user/data/$name")
    [ "$written" -ge "$seeded" ] && [ "$written" -ge 24 ] ||
        fail "$name written back with $written bytes, seeded with $seeded"
done
[ -z "$(ls -A "$work/elsewhere")" ] || fail "files written where the demo was started"

# The installed capture tool, started from yet another folder, reads the same content and
# writes its frames and music where it was started.
mkdir "$work/captures"
(cd "$work/captures" &&
    exec env HOME="$work/home" XDG_DATA_HOME="$work/xdg" "$prefix/bin/grumblefern-capture" \
        -o frames --fps 10 --seconds 0.2) >/dev/null 2>"$work/stderr" ||
    fail "the installed capture tool failed"
[ -f "$work/captures/frames/music.wav" ] && [ -n "$(ls "$work/captures/frames/"*.png)" ] ||
    fail "the installed capture tool wrote no frames and music in the folder it was started in"
# The installed viewer, from yet another folder, finds the sample scene in the installed archive
# and writes its shot where it was started.
mkdir "$work/shots"
(cd "$work/shots" && exec "$prefix/bin/grumblefern-view" sample.xml --shot front.png \
    --size 160x120) >/dev/null 2>"$work/stderr" ||
    fail "the installed viewer failed"
[ -s "$work/shots/front.png" ] || fail "the installed viewer wrote no shot where it was started"
(cd "$prefix" && find . -type f -exec sha256sum {} + | sort) >"$work/prefix.after"
cmp -s "$work/prefix.before" "$work/prefix.after" || fail "the installation was written"

# Second run: the user's own file stays theirs (two sentinel records only: no flash).
printf '\0\0\0\x80\0\0\0\0\0\0\0\0\xff\xff\xff\x7f\0\0\0\0\0\0\0\0' >"$user/data/__data_FLASH_b.sync"
cp "$user/data/__data_FLASH_b.sync" "$work/own.sync"
run_demo
cmp -s "$work/own.sync" "$user/data/__data_FLASH_b.sync" ||
    fail "the user's own sync file was replaced"
echo "installed demo: ran from another folder twice, sync files in $user"
