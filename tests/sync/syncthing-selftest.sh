#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The two-instance Syncthing harness with plain files, so that a fault in the sync tests is told apart from
# one in the harness: a file written on a reaches b; with the link paused, each side writes files of its own
# (and a changes the shared one); once resumed, both hold the same files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/system-test.sh"
require_commands syncthing python3 timeout
source "$here/syncthing.sh"
root=$(mktemp -d)
st_at_exit 'rm -rf "$root"'
fail() { echo "syncthing-selftest: $*" >&2; exit 1; }

st_start_pair "$root"
echo "first" >"$ST_A_DIR/from-a.txt"
st_wait_synced
[ "$(cat "$ST_B_DIR/from-a.txt")" = first ] || fail "the file written on a is not on b as written"

st_pause
echo "only a" >"$ST_A_DIR/only-a.txt"
mkdir "$ST_B_DIR/sub"
echo "only b" >"$ST_B_DIR/sub/only-b.txt"
echo "a's change" >>"$ST_A_DIR/from-a.txt"
st_rescan a
st_rescan b
# Paused, nothing crosses.
if [ -e "$ST_B_DIR/only-a.txt" ] || [ -e "$ST_A_DIR/sub/only-b.txt" ]; then fail "a file crossed while paused"; fi
st_resume
st_wait_synced
for dir in "$ST_A_DIR" "$ST_B_DIR"; do
    [ "$(cat "$dir/only-a.txt")" = "only a" ] || fail "$dir lacks a's file"
    [ "$(cat "$dir/sub/only-b.txt")" = "only b" ] || fail "$dir lacks b's file"
    [ "$(cat "$dir/from-a.txt")" = "$(printf 'first\na%ss change' "'")" ] || fail "$dir lacks a's change"
done
echo "syncthing-selftest: ok"
