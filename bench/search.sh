#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `quillmark-cli search` over a journal of ENTRIES notes (default 1,000,000, about 20 everyday words each, over
# 1,000 profiles), its index made by a first search beforehand, side by side with a floor: a bare program that
# asks an FTS5 index of the same notes (SQLite's own tokenizer) the same question and prints the rowids.
# - "ratio search_rare": a word in five notes;
# - "ratio search_common": the 20 newest of the third of the notes that hold a common word (--limit 20 against
#   LIMIT 20).
# Whole commands are timed, alternating sides; the medians are compared. Also told: the journal's size before
# and after its index, the first search (which makes it), a note added before and after it (what keeping it
# costs a write), the tool's start alone (--version), and a sealed database's search (its index made in memory
# at each run).
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
entries="${2:-1000000}"
runs="${3:-11}"
profiles=1000 rare=sailing common=coffee
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config" QUILLMARK_LOCK_DIR="$work/run" XDG_DATA_HOME="$work/data"
unset QUILLMARK_DIR
mkdir -p "$QUILLMARK_LOCK_DIR" db
cli="$build/src/cli/quillmark-cli" floor="$build/bench/bench_search_floor"
"$cli" config MaxProfiles "$profiles" >/dev/null
python3 "$here/make_db.py" "$profiles" db/profiles-db.psf
"$build/bench/bench_search_data" db/profiles-db.psf floor.fts "$entries" "$rare" "$common"
journal=db/profiles-db.psf.journal
before=$(stat -c %s "$journal")
# A command that fails is no time: the caller stops.
ms() { local s=$(date +%s%N); "$@" >/dev/null || return 1; echo $(( ($(date +%s%N) - s) / 1000000 )); }
us() { local s=$(date +%s%N); "$@" >/dev/null || return 1; echo $(( ($(date +%s%N) - s) / 1000 )); }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# What the index costs a write: a note added (the whole command), before the index is made and after.
notes() {
    local t=()
    for _ in 1 2 3 4 5 6 7; do t+=("$(us "$cli" -C db note --slot 1 "a short note of the benchmark")") || exit 1; done
    median "${t[@]}"
}
unindexed=$(notes)
first=$(ms "$cli" -C db search "$rare")
indexed=$(notes)
after=$(stat -c %s "$journal")
echo "search: journal of $entries entries: $before bytes, $after with its index (+$(( (after - before) * 100 / before ))%); floor's index $(stat -c %s floor.fts) bytes" >&2
echo "search: the first search (making the index) ${first} ms" >&2
echo "search: a note added: ${unindexed} us without the index, ${indexed} us with it (medians of 7)" >&2

# Both sides must find the same entries.
found() { "$cli" -C db search --json "$@" | sed -n 's/.*"entry": \([0-9]*\).*/\1/p'; }
[ "$(found "$rare")" = "$("$floor" floor.fts "\"$rare\"")" ] && [ "$(found "$rare" | wc -l)" -eq 5 ] ||
    { echo "search: the tool and the floor found different entries for $rare" >&2; exit 1; }
[ "$(found --limit 20 "$common")" = "$("$floor" floor.fts "\"$common\"" 20)" ] ||
    { echo "search: the tool and the floor found different entries for $common" >&2; exit 1; }

python3 - "$runs" "$cli" "$floor" "$rare" "$common" <<'PY'
import os, sys, time
runs, cli, floor, rare, common = int(sys.argv[1]), *sys.argv[2:]
null = [(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0), (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
def us(argv):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=null)
    _, status = os.waitpid(pid, 0)
    took = (time.perf_counter_ns() - start) / 1000
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("search: %s exited %d" % (" ".join(argv), os.waitstatus_to_exitcode(status)))
    return took
sides = {
    "search_rare": ([cli, "-C", "db", "search", rare], [floor, "floor.fts", '"%s"' % rare]),
    "search_common": ([cli, "-C", "db", "search", "--limit", "20", common], [floor, "floor.fts", '"%s"' % common, "20"]),
}
median = lambda v: sorted(v)[len(v) // 2]
# The part of either run that is the tool's start alone, for where the time goes.
start = median([us([cli, "--version"]) for _ in range(runs)])
print("search: quillmark-cli --version %.0f us (median of %d)" % (start, runs), file=sys.stderr)
for name, (ours, bare) in sides.items():
    o, f = [], []
    for run in range(runs):
        if run % 2:
            f.append(us(bare)); o.append(us(ours))
        else:
            o.append(us(ours)); f.append(us(bare))
    print("search: %s: quillmark-cli %.0f us, floor %.0f us (medians of %d)" % (name, median(o), median(f), runs),
          file=sys.stderr)
    print("ratio %s %.3f" % (name, median(o) / median(f)), flush=True)
PY

# A sealed copy: its index is made in memory by every run.
cp -r db sealed
printf 'bench passphrase\n' >pass
"$cli" -C sealed --passphrase-fd 3 seal 3<pass >/dev/null 2>seal.txt || { cat seal.txt >&2; exit 1; }
sealed=()
for _ in 1 2 3; do sealed+=("$(ms "$cli" -C sealed --passphrase-fd 3 search "$rare" 3<pass)") || exit 1; done
echo "search: a sealed database's search $(median "${sealed[@]}") ms (median of 3)" >&2
