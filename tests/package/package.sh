#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a packager and a user meet it, without changing this machine: built with Debian's own
# tools into a temporary folder, accepted by lintian (the source package too), unpacked into a throwaway root and
# run from there.
set -euo pipefail
source "$(dirname "$0")/../support/system-test.sh"
require_commands dpkg-buildpackage dpkg-checkbuilddeps dpkg-source lintian
source="$1" version="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# lintian, the build and the programs leave files of their own in TMPDIR: here, they go with the rest.
mkdir "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
export TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" # Qt's runtime folder too, else /tmp/runtime-USER
fail() { echo "package: $*" >&2; exit 1; }

(cd "$source" && dpkg-checkbuilddeps) >/dev/null 2>&1 || cannot_run "the build dependencies are missing (scripts/setup installs them)"

# The source package, as a distribution would take it: made from the tracked files in seconds, before the build.
mkdir -p "$work/src/quillmark-$version"
(cd "$source" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$work/src/quillmark-$version") ||
    fail "the sources could not be copied"
(cd "$work/src" && dpkg-source -b "quillmark-$version") >"$work/source.out" 2>&1 ||
    { cat "$work/source.out" >&2; fail "dpkg-source -b failed"; }
dsc="$work/src/quillmark_${version}.dsc"
[ -f "$dsc" ] || fail "no $(basename "$dsc")"
# Tags are judged below; lintian failing for any other reason fails the test.
lintian --fail-on none -I --pedantic "$dsc" >"$work/lintian-source.out" 2>&1 ||
    { cat "$work/lintian-source.out" >&2; fail "lintian could not check the source package"; }
if grep -E '^[EW]: ' "$work/lintian-source.out"; then fail "lintian reports errors or warnings on the source package"; fi
rm -rf "$work/src/quillmark-$version"
# The unit tests dh_auto_test runs are the suite's own, run before this test; the package is built without them
# here (nocheck), and the rules are checked to run them otherwise.
(cd "$source" && make -s -n -f debian/rules override_dh_auto_test DEB_BUILD_OPTIONS=parallel=2) | grep -q "ctest -L unit" ||
    fail "dh_auto_test does not run the unit tests"
(cd "$source" && make -s -n -f debian/rules override_dh_auto_test DEB_BUILD_OPTIONS=nocheck) | grep -q ctest &&
    fail "dh_auto_test runs the tests under nocheck"
# Built without optimisation and debug information: what is checked here is the packaging (its files, lintian, that
# the programs run), and the suite's own builds test the code; optimised with debug information, it was the
# longest step of CI.
DEB_BUILD_OPTIONS="nocheck noopt" DEB_CFLAGS_STRIP=-g DEB_CXXFLAGS_STRIP=-g QM_PACKAGE_DIR="$work/out" \
    QM_PACKAGE_NO_INSTALL=1 "$source/scripts/package" >/dev/null || fail "scripts/package failed"
deb="$work/out/quillmark_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb")"

lintian -I --pedantic "$deb" >"$work/lintian.out" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.out"; then fail "lintian reports errors or warnings"; fi

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "the package's dependencies were not computed"
dpkg-deb -f "$deb" Recommends | grep -q xdg-utils || fail "the package does not recommend xdg-utils"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/quillmark usr/bin/quillmark-cli usr/libexec/quillmark/quillmark-desktop \
         usr/share/applications/org.corvane.Quillmark.desktop usr/share/metainfo/org.corvane.Quillmark.metainfo.xml \
         usr/share/icons/hicolor/16x16/apps/org.corvane.Quillmark.png usr/share/icons/hicolor/256x256/apps/org.corvane.Quillmark.png \
         usr/share/icons/hicolor/scalable/apps/org.corvane.Quillmark.svg usr/share/man/man1/quillmark.1.gz \
         usr/share/man/man1/quillmark-cli.1.gz usr/share/bash-completion/completions/quillmark-cli \
         usr/share/doc/quillmark/copyright usr/share/doc/quillmark/changelog.gz; do
    [ -e "$root/$f" ] || fail "the package lacks /$f"
done
ls "$root"/usr/lib/*/quillmark/libquillmark_printer.so >/dev/null 2>&1 || fail "the package lacks the printer module"
ls "$root"/usr/lib/*/quillmark/libquillmark_cli_pdf.so >/dev/null 2>&1 || fail "the package lacks the tool's printing module"
ls "$root"/usr/lib/*/quillmark/libquillmark_svg.so >/dev/null 2>&1 || fail "the package lacks the SVG module"
desktop-file-validate "$root/usr/share/applications/org.corvane.Quillmark.desktop" || fail "the desktop entry does not validate"
grep -qx "Exec=/usr/libexec/quillmark/quillmark-desktop" "$root/usr/share/applications/org.corvane.Quillmark.desktop" ||
    fail "the desktop entry does not start the launcher"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.corvane.Quillmark.metainfo.xml" >"$work/appstream.out" ||
    { cat "$work/appstream.out" >&2; fail "the metainfo does not validate"; }
for page in quillmark quillmark-cli; do
    man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" || fail "man -l $page.1.gz shows nothing"
done
bash -c "source '$root/usr/share/bash-completion/completions/quillmark-cli' && complete -p quillmark-cli" >/dev/null ||
    fail "the bash completion does not load"

# The unpacked programs run: the tool works in the data folder the launcher names, making it its owner's only.
[ "$("$root/usr/bin/quillmark-cli" --version)" = "quillmark-cli $version" ] || fail "quillmark-cli --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/quillmark" --version)" = "quillmark $version" ] || fail "quillmark --version"
mkdir -p "$work/home" "$work/bin"
printf '#!/bin/sh\nprintf "%%s" "$QUILLMARK_DIR" > "%s/ran-in"\n' "$work" > "$work/bin/quillmark" && chmod +x "$work/bin/quillmark"
sed "s|exec \".*\"|exec \"$work/bin/quillmark\"|" "$root/usr/libexec/quillmark/quillmark-desktop" > "$work/launcher"
HOME="$work/home" XDG_DATA_HOME="" sh "$work/launcher"
data="$work/home/.local/share/Quillmark"
[ "$(cat "$work/ran-in")" = "$data" ] || fail "the launcher named $(cat "$work/ran-in")"
QUILLMARK_DIR="$data" XDG_CONFIG_HOME="$work/config" QUILLMARK_LOCK_DIR="$work" "$root/usr/bin/quillmark-cli" add Ann Lee >/dev/null ||
    fail "quillmark-cli could not work in the data folder"
[ "$(stat -c %a "$data")" = 700 ] || fail "the data folder is not the owner's only"
echo "package: $(basename "$dsc") and $(basename "$deb") build and pass lintian; the package unpacks and runs"
