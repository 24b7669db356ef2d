#!/usr/bin/env bash
# The Debian package: CPack's DEB generator run on the build folder's configuration into a
# scratch folder. The package must hold the demo, its tools, the content archive, the first
# copies of the sync files and the desktop entry under /usr, name the shared libraries' packages
# it needs, and work where it is unpacked: the unpacked capture tool, started from another
# folder, reads the unpacked content and writes its frames there. Exit 77 (skipped) without
# cpack, dpkg-deb or the built content.
#   debian-package.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$build/run/quillmoss" ] || { echo "skipped: no built content in $build/run"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/grumblefern-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack did not make the package"; }
package=$(find "$work/package" -maxdepth 1 -name 'grumblefern_*.deb' | head -n 1)
[ -n "$package" ] || fail "no grumblefern_*.deb in $work/package"

dpkg-deb -c "$package" | awk '{ print $NF }' | sed 's|^\./|/|' >"$work/contents"
for file in /usr/bin/grumblefern /usr/bin/grumblefern-capture /usr/bin/grumblefern-archive \
    /usr/bin/grumblefern-sync /usr/share/grumblefern/quillmoss \
    /usr/share/grumblefern/data/__data_value_my.sync /usr/share/grumblefern/data/__data_gak_img.sync \
    /usr/share/grumblefern/data/__data_FLASH_b.sync /usr/share/applications/grumblefern.desktop; do
    grep -qx "$file" "$work/contents" || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$package" Depends)
for library in libsdl2-2.0-0 libpulse0 libvorbisfile3; do
    [[ $depends == *"$library"* ]] || fail "the package does not depend on $library: $depends"
done

dpkg-deb -x "$package" "$work/root"
grep -qx "Exec=grumblefern" "$work/root/usr/share/applications/grumblefern.desktop" ||
    fail "the desktop entry does not start grumblefern"
cmp -s "$build/run/quillmoss" "$work/root/usr/share/grumblefern/quillmoss" ||
    fail "the packaged content archive is not the built one"
mkdir "$work/elsewhere" "$work/home"
(cd "$work/elsewhere" &&
    exec env HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
        "$work/root/usr/bin/grumblefern-capture" -o frames --fps 10 --seconds 0.2) \
    >/dev/null 2>"$work/capture.log" || { cat "$work/capture.log"; fail "the packaged capture tool failed"; }
[ -f "$work/elsewhere/frames/music.wav" ] || fail "the packaged capture tool wrote no music"
echo "debian package: $(basename "$package") holds the demo, its tools, content and desktop entry"
