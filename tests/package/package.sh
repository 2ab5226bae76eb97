#!/usr/bin/env bash
# Installing like a desktop program: the desktop entry and the metainfo validate, an install into a DESTDIR
# holds the expected tree, and the Debian package installs, runs and removes again.
set -euo pipefail
source="$1" build="$2"
fail() { echo "package: $*" >&2; exit 1; }
work=$(mktemp -d)
installed=""
cleanup() {
    [ -n "$installed" ] && dpkg -r quillmark >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

desktop-file-validate "$build/org.corvane.Quillmark.desktop" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$source/resources/org.corvane.Quillmark.metainfo.xml" >"$work/appstream.out" ||
    { cat "$work/appstream.out" >&2; fail "the metainfo does not validate"; }

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
DESTDIR="$work/root" cmake --install "$build" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for f in bin/quillmark bin/quillmark-cli libexec/quillmark/quillmark-desktop "$libdir/quillmark/libquillmark_printer.so" \
         share/applications/org.corvane.Quillmark.desktop share/metainfo/org.corvane.Quillmark.metainfo.xml \
         share/icons/hicolor/16x16/apps/org.corvane.Quillmark.png share/icons/hicolor/256x256/apps/org.corvane.Quillmark.png \
         share/icons/hicolor/scalable/apps/org.corvane.Quillmark.svg share/man/man1/quillmark.1 share/man/man1/quillmark-cli.1 \
         share/bash-completion/completions/quillmark-cli; do
    [ -e "$work/root$prefix/$f" ] || fail "the install lacks $f"
done
grep -qx "Exec=$prefix/libexec/quillmark/quillmark-desktop" "$work/root$prefix/share/applications/org.corvane.Quillmark.desktop" ||
    fail "the desktop entry does not start the launcher"

# The launcher names the data folder; the program (and the tool, by the same rule) works there, making it
# for its owner only.
mkdir -p "$work/home" "$work/bin"
printf '#!/bin/sh\nprintf "%%s" "$QUILLMARK_DIR" > "%s/ran-in"\n' "$work" > "$work/bin/quillmark" && chmod +x "$work/bin/quillmark"
sed "s|exec \".*\"|exec \"$work/bin/quillmark\"|" "$work/root$prefix/libexec/quillmark/quillmark-desktop" > "$work/launcher"
HOME="$work/home" XDG_DATA_HOME="" sh "$work/launcher"
data="$work/home/.local/share/Quillmark"
[ "$(cat "$work/ran-in")" = "$data" ] || fail "the launcher named $(cat "$work/ran-in")"
QUILLMARK_DIR="$data" XDG_CONFIG_HOME="$work/config" QUILLMARK_LOCK_DIR="$work" "$work/root$prefix/bin/quillmark-cli" list ||
    fail "quillmark-cli could not work in the data folder"
[ "$(stat -c %a "$data")" = 700 ] || fail "the data folder is not the owner's only"
bash -c "source '$work/root$prefix/share/bash-completion/completions/quillmark-cli' && complete -p quillmark-cli" >/dev/null ||
    fail "the bash completion does not load"

[ "$(id -u)" -eq 0 ] || fail "installing the package needs root"
if dpkg -s quillmark >/dev/null 2>&1; then fail "a quillmark package is installed already; remove it first"; fi
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.out" 2>&1) ||
    { cat "$work/cpack.out" >&2; fail "cpack failed"; }
deb=$(ls "$work"/deb/quillmark_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "the package's dependencies were not computed"
dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
installed=1
"$prefix/bin/quillmark-cli" --help | grep -q "usage: quillmark-cli" || fail "the installed quillmark-cli does not run"
for page in quillmark quillmark-cli; do
    man -l "$prefix/share/man/man1/$page.1" 2>/dev/null | grep -q "^NAME" || fail "man -l $page.1 shows nothing"
done
dpkg -r quillmark >/dev/null || fail "dpkg -r failed"
installed=""
[ ! -e "$prefix/bin/quillmark" ] || fail "the package left $prefix/bin/quillmark behind"
echo "package: $(basename "$deb") validates, installs, runs and removes"
