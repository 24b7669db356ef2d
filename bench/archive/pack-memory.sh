#!/usr/bin/env bash
# Peak memory and CPU time of packing one large entry with grumblefern-archive a, per level:
# a 32 MiB file of mixed pieces (sound, text, picture, noise) and a 21 MB 16-bit stereo WAV.
#   bench/archive/pack-memory.sh BUILD_DIR [TOOL]
# TOOL defaults to the build's grumblefern-archive; give another build's to compare the two on
# the same inputs. Prints, per file and level: peak resident memory in MiB and as a multiple of
# the entry, CPU seconds (user + system) and the archive's size.
set -euo pipefail
build=$1
find_in_build() { find "$build" -type f -name "$1" -perm -u+x | head -n 1; }
tool=${2:-$(find_in_build grumblefern-archive)}
maker=$(find_in_build archive_pack_data)
[ -x "$tool" ] && [ -x "$maker" ] || { echo "build grumblefern-archive and archive_pack_data first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$maker" "$work"
printf '%-10s %5s %9s %7s %8s %10s\n' file level "peak MiB" "x entry" "CPU s" "archive"
for file in mixed.bin music.wav; do
    size=$(stat -c %s "$work/$file")
    for level in 1 2 3 4 5; do
        rm -f "$work/out.rar"
        /usr/bin/time -f '%M %U %S' -o "$work/time" "$tool" a "$work/out.rar" -C "$work" "$file" "-m$level" >/dev/null
        read -r kib user system <"$work/time"
        awk -v f="$file" -v l="$level" -v k="$kib" -v s="$size" -v u="$user" -v y="$system" \
            -v a="$(stat -c %s "$work/out.rar")" \
            'BEGIN { printf "%-10s %5s %9.1f %7.2f %8.2f %10d\n", f, "-m" l, k / 1024, k * 1024 / s, u + y, a }'
    done
done
