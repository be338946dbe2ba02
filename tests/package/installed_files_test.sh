#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR: the program, its desktop entry, metainfo and icons
# land in the standard places and pass the freedesktop validators; the manual page and the
# Debian documents land where man and Debian look for them.
set -euo pipefail
build=$1
app_id=org.example.ThreadViewer

scratch=$(mktemp -d "${TMPDIR:-/tmp}/viewer-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch" cmake --install "$build" --prefix /usr >"$scratch/install.log" ||
    { cat "$scratch/install.log"; exit 1; }
root=$scratch/usr

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$root/bin/thread-viewer" ] || fail "no executable in bin"
desktop=$root/share/applications/$app_id.desktop
metainfo=$root/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"

# The entry starts the installed binary and shows the program's own icon.
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/bin/$exec_name" ] || fail "Exec=$exec_name is not the installed binary"
grep -qx "Icon=$app_id" "$desktop" || fail "Icon is not $app_id"
grep -qx "StartupNotify=true" "$desktop" || fail "no StartupNotify=true"

icons=$root/share/icons/hicolor
[ -s "$icons/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
    png=$icons/${size}x${size}/apps/$app_id.png
    kind=$(file -b "$png")
    [[ "$kind" == "PNG image data, $size x $size,"* ]] || fail "$png is not a ${size}px PNG: $kind"
done

# Compressed with gzip -n: no file name and no time in the header, so builds give the same bytes.
doc=$root/share/doc/thread-viewer
for gz in "$root"/share/man/{,zh_CN/}man1/thread-viewer.1.gz "$doc/changelog.gz"; do
    header=$(od -An -tx1 -N8 "$gz" | tr -d ' \n')
    [ "$header" = 1f8b080000000000 ] || fail "$gz is not gzip -n output (header $header)"
done
zcat "$root/share/man/man1/thread-viewer.1.gz" | grep -q "^\.TH THREAD" || fail "thread-viewer.1.gz is no manual page"
head -n 1 "$doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
zcat "$doc/changelog.gz" | head -n 1 | grep -q '^thread-viewer (' || fail "changelog.gz is no Debian changelog"
# The program in two parts: the executable without the web engine, which loads only with the
# window module, once the newest-list request is out; and the program's own code, with its state
# (the current thread), in the executable alone, which the module takes it from.
program=$root/bin/thread-viewer
module=$(find "$root/lib" -path '*/thread-viewer/thread-viewer-window.so' -print -quit)
[ -n "$module" ] || fail "no window module under lib/.../thread-viewer/"
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
[[ "$(needed "$program")" != *libQt6WebEngine* ]] || fail "the executable links the web engine itself"
[[ "$(needed "$module")" == *libQt6WebEngineWidgets* ]] ||
    fail "the window module does not link the web engine"
current_thread() { nm -DC --defined-only "$1" | sed -n 's/.* \(viewer::CurrentThread\)\b.*/\1/p'; }
[ -n "$(current_thread "$program")" ] || fail "the executable does not export the current thread"
[ -z "$(current_thread "$module")" ] || fail "the window module has a copy of the current thread"
echo "installed files: ok"
