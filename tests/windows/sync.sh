#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A sync folder shared by a Windows machine (quillmark-cli.exe under Wine) and a Linux one: what each scored
# while apart arrives on the other, and both hold the same database file, byte for byte.
# $1: quillmark-cli.exe; the Linux tool is $QM_LINUX_CLI. Runs in the Wine prefix scripts/test-windows made.
set -euo pipefail
source "$(dirname "$0")/../support/system-test.sh"
cli="$1"
linux="${QM_LINUX_CLI:-}"
[ -x "$linux" ] || cannot_run "the Linux quillmark-cli is not built (QM_LINUX_CLI: '${linux}')"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{win,linux,sync,config}
fail() { echo "FAILED: $*" >&2; exit 1; }
w() { (cd "$work/win" && wine "$cli" "$@" | tr -d '\r'); }
l() { (cd "$work/linux" && XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" "$linux" "$@"); }
wine reg delete 'HKCU\Software\Corvane' /f >/dev/null 2>&1 || true

w add Ann Lee >/dev/null
w config SyncFolder "$(winepath -w "$work/sync")" >/dev/null
w score "Ann Lee" towardsScore >/dev/null
w score "Ann Lee" towardsScore >/dev/null
l config SyncFolder "$work/sync" >/dev/null
[ "$(l export | grep -c '"towardsScore": 2')" = 1 ] || fail "Linux did not receive Windows's scores: $(l export)"
# Apart: each scores and adds, then each merges the other's.
w score "Ann Lee" towardsScore >/dev/null
l score "Ann Lee" towardsScore >/dev/null
l score "Ann Lee" towardsScore >/dev/null
l add "Zoë" Brandt >/dev/null
w sync >/dev/null
l sync >/dev/null
w sync >/dev/null
[ "$(w export | grep -c '"towardsScore": 5')" = 1 ] || fail "Windows does not hold all five scores: $(w export)"
w list | grep -q "Zoë Brandt" || fail "Windows does not list Zoë Brandt: $(w list)"
cmp "$work/win/profiles-db.psf" "$work/linux/profiles-db.psf" || fail "the two databases differ"
[ "$(w journal "Ann Lee" --csv | grep -c ',scored,')" = 5 ] || fail "Windows's journal lacks scores: $(w journal "Ann Lee" --csv)"
[ "$(l journal "Ann Lee" --csv | grep -c ',scored,')" = 5 ] || fail "Linux's journal lacks scores"
wine reg delete 'HKCU\Software\Corvane' /f >/dev/null 2>&1 || true
echo "sync between Windows and Linux: ok"
