#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two machines, each with its own home, settings, database and working folder, whose sync folders a real
# Syncthing pair carries between them. A profile added on one reaches the other; then, with the link cut,
# both score the same profile and both add the same new name; once the link is back and both have synced
# until nothing changes, the two databases are the same bytes, every score counts once and the name is
# there once.
#
# Usage: syncthing-e2e.sh QUILLMARK_CLI
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/system-test.sh"
cli=${1:?usage: syncthing-e2e.sh QUILLMARK_CLI}
fail() {
    echo "syncthing-e2e: $*" >&2
    exit 1
}
[ -x "$cli" ] || fail "$cli is not a program"
# A tool without `sync` has nothing to test here: skipped, even where every system test is required.
if ! "$cli" sync --help >/dev/null 2>&1; then
    echo "$(basename "$0"): cannot run here: $cli has no sync command" >&2
    exit 77
fi
require_commands syncthing python3 timeout cmp
source "$here/syncthing.sh"
root=$(mktemp -d)
st_at_exit 'rm -rf "$root"'

# ---------------------------------------------------------------------------------------------------------
# What the tool is expected to store and show: the one place to adjust to its file names and wording.

# The database a machine's tool works on: its working folder's, else the desktop's folder's.
db_of() {
    local m="$root/machine-$1"
    if [ -f "$m/work/profiles-db.psf" ]; then
        echo "$m/work/profiles-db.psf"
    elif [ -f "$m/data/Quillmark/profiles-db.psf" ]; then
        echo "$m/data/Quillmark/profiles-db.psf"
    else
        fail "machine $1 has no database"
    fi
}

# `list` shows the profile (one line per profile: slot, tab, name).
expect_listed() {
    qm "$1" list
    cut -f2- "$out" | grep -qxF "$2" || fail "machine $1 does not list $2: $(cat "$out")"
}

# The export (JSON) has Ann Lee with towardsScore 8 and Bob Ray once.
expect_export() {
    qm "$1" export
    python3 - "$out" "$1" <<'EOF' || fail "machine $1's export is not as expected"
import json, sys
profiles = json.load(open(sys.argv[1], encoding="utf-8"))
def named(first, last):
    return [p for p in profiles if p["firstNames"] == first and p["lastName"] == last]
problems = []
ann = named("Ann", "Lee")
if len(ann) != 1:
    problems.append(f"{len(ann)} profiles named Ann Lee")
elif ann[0]["towardsScore"] != 8:
    problems.append(f"Ann Lee's towardsScore is {ann[0]['towardsScore']}, not 8 (3 from a and 5 from b)")
bob = named("Bob", "Ray")
if len(bob) != 1:
    problems.append(f"{len(bob)} profiles named Bob Ray, not 1")
for p in problems:
    print(f"machine {sys.argv[2]}: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
}

# Ann Lee's journal (CSV) has the 8 scores, each once.
expect_journal() {
    qm "$1" journal "Ann Lee" --csv
    python3 - "$out" "$1" <<'EOF' || fail "machine $1's journal of Ann Lee is not as expected"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding="utf-8", newline="")))
scored = [r for r in rows if r["kind"] == "scored" and r["what"] == "towardsScore"]
if len(scored) != 8:
    print(f"machine {sys.argv[2]}: {len(scored)} towardsScore entries, not 8:", file=sys.stderr)
    for r in rows:
        print("  " + ",".join(r.values()), file=sys.stderr)
    sys.exit(1)
EOF
}
# ---------------------------------------------------------------------------------------------------------

# Runs the tool as machine $1 would, in its working folder; its output is in "$out". A failure fails the test.
out="$root/out"
qm() {
    local side=$1 m="$root/machine-$1" code=0
    shift
    (cd "$m/work" && env -u QUILLMARK_DIR HOME="$m/home" XDG_CONFIG_HOME="$m/config" XDG_DATA_HOME="$m/data" \
        "$cli" "$@") >"$out" 2>"$out.err" </dev/null || code=$?
    [ "$code" -eq 0 ] || fail "machine $side: '$*' ended with exit code $code: $(cat "$out.err")"
}

# Both sync, both sides' Syncthing settle, and again, until a round changes neither database nor the shared
# folder: two machines that answer each other's changes forever would fail here rather than pass by luck.
settle() {
    local before="" now db_a db_b
    for _ in 1 2 3 4 5 6; do
        qm a sync
        qm b sync
        st_wait_synced
        db_a=$(db_of a)
        db_b=$(db_of b)
        now=$(cat "$db_a" "$db_b" | sha256sum)$(cd "$ST_A_DIR" && find . -path ./.stfolder -prune -o \
            -type f ! -name '.syncthing.*.tmp' -print0 | sort -z | xargs -0r sha256sum | sha256sum)
        [ "$now" = "$before" ] && return 0
        before=$now
    done
    fail "the machines still change each other's files after 6 rounds of sync"
}

st_start_pair "$root/syncthing"
for side in a b; do
    mkdir -p "$root/machine-$side/"{home,config,data,work}
done
qm a config SyncFolder "$ST_A_DIR"
qm b config SyncFolder "$ST_B_DIR"

qm a add Ann Lee
qm a sync
st_wait_synced
qm b sync
expect_listed b "Ann Lee"
st_wait_synced

st_pause
for _ in 1 2 3; do qm a score "Ann Lee" towardsScore; done
for _ in 1 2 3 4 5; do qm b score "Ann Lee" towardsScore; done
qm b add Bob Ray
qm a add Bob Ray
qm a sync
qm b sync
st_resume
st_wait_synced
settle

db_a=$(db_of a)
db_b=$(db_of b)
cmp "$db_a" "$db_b" || fail "the two databases differ"
for side in a b; do
    expect_listed "$side" "Bob Ray"
    expect_export "$side"
    expect_journal "$side"
done
echo "syncthing-e2e: ok"
