#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One version, CMakeLists.txt's, everywhere it is shown: both programs, the About dialog (through the same
# definition), the AppStream release and the Debian changelog; and one release date, the changelog's, in both.
set -euo pipefail
source="$1" version="$2" app="$3" cli="$4"
fail() { echo "version: $*" >&2; exit 1; }
[ "$("$cli" --version)" = "quillmark-cli $version" ] || fail "quillmark-cli --version says $("$cli" --version)"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" --version)" = "quillmark $version" ] || fail "quillmark --version"
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$source/resources/org.corvane.Quillmark.metainfo.xml" | head -n1)
[ "$release" = "$version" ] || fail "the metainfo's newest release is $release"
changelog=$(sed -n '1s/^quillmark (\([^)]*\)).*/\1/p' "$source/debian/changelog")
[ "$changelog" = "$version" ] || fail "debian/changelog's newest entry is $changelog"
# The date as the changelog's entry writes it, in its own offset: a release has one calendar day.
stamp=$(sed -n '0,/^ -- /s/^ -- .*>  [A-Z][a-z][a-z], \([0-9]\{1,2\} [A-Z][a-z][a-z] [0-9]\{4\}\) .*/\1/p' \
    "$source/debian/changelog")
[ -n "$stamp" ] || fail "debian/changelog's newest entry has no date"
day=$(LC_ALL=C date -u -d "$stamp" +%F) || fail "debian/changelog's date $stamp cannot be read"
released=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' \
    "$source/resources/org.corvane.Quillmark.metainfo.xml" | head -n1)
[ "$released" = "$day" ] ||
    fail "the metainfo's newest release is dated ${released:-nowhere}, the changelog's $day"
echo "version: $version everywhere, released $day"
