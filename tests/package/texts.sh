#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The texts the package installs beside the programs say what the program has: the manual page names every
# entry of the main menu (read from the templates, so that a new one is not forgotten), the passphrase asked for
# at start and the settings as they are; the AppStream metainfo tells the sync folder, and validates offline.
set -euo pipefail
source="$1"
page="$source/docs/man/quillmark.1"
metainfo="$source/resources/org.corvane.Quillmark.metainfo.xml"
fail() { echo "texts: $*" >&2; exit 1; }

# The main menu's popups and items, in the templates' one-line form: {"text": "File", "items": [ and
# {"text": "Print", "id": ...}.
entries=$(sed -n '/"menus"/,$p' "$source/resources/templates.json" | awk '
    /"items"/ { match($0, /"text": "[^"]*"/); popup = substr($0, RSTART + 9, RLENGTH - 10); next }
    /"text": "[^"]*", "id"/ { match($0, /"text": "[^"]*"/); print popup " > " substr($0, RSTART + 9, RLENGTH - 10) }')
[ "$(printf '%s\n' "$entries" | wc -l)" -ge 10 ] || fail "the main menu's entries were not found: $entries"
while IFS= read -r entry; do
    grep -qF "$entry" "$page" || fail "quillmark(1) does not name $entry"
done <<<"$entries"
grep -qxF '.B Options > Sync Folder...' "$page" || fail "quillmark(1) does not describe the Sync Folder dialog"
grep -qF 'When the program finds one, it asks for the passphrase before its window' "$page" ||
    fail "quillmark(1) does not tell the sealed database's passphrase prompt"
! grep -qi 'five settings' "$page" || fail "quillmark(1) counts five settings"
grep -qF '.B SyncFolder' "$page" || fail "quillmark(1) does not name the SyncFolder setting"

grep -qxF '      <li>Keep one set of profiles on several machines through a sync folder</li>' "$metainfo" ||
    fail "the metainfo does not tell the sync folder"
# Offline: the addresses it names are not fetched (this machine, and a build machine, may have no network).
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" >/dev/null || fail "the metainfo does not validate"
fi
echo "texts: quillmark(1) names the $(printf '%s\n' "$entries" | wc -l) menu entries; the metainfo tells sync"
