#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./bench/brief.sh BUILD brief|due [RUNS]: the tool's whole run, side by side with the command it is held to.
# - "ratio brief": `brief NAME` of a profile with 100,000 journal entries (among 1,000 profiles) against
#   `journal NAME` of the same profile, its output thrown away;
# - "ratio due": `due` over 10,000 profiles with 1,000,000 entries against `list` of the same database.
# Whole commands are timed, alternating sides; the medians are compared. A sealed copy's figures are told too.
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
what="$2"
runs="${3:-11}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config" QUILLMARK_LOCK_DIR="$work/run" XDG_DATA_HOME="$work/data"
unset QUILLMARK_DIR
mkdir -p "$QUILLMARK_LOCK_DIR" db
cli="$build/src/cli/quillmark-cli"
case "$what" in
    brief) profiles=1000 entries=200000 first=100000 ;;
    due) profiles=10000 entries=1000000 first=100 ;;
    *) echo "usage: bench/brief.sh BUILD brief|due [RUNS]" >&2; exit 2 ;;
esac
"$cli" config MaxProfiles "$profiles" >/dev/null
python3 "$here/make_db.py" "$profiles" db/profiles-db.psf
"$build/bench/bench_brief_data" db/profiles-db.psf "$entries" "$first"
name=$("$cli" -C db list | awk -F '\t' 'NR == 1 { print $2 }')
if [ "$what" = brief ]; then
    ours=(brief "$name") floor=(journal "$name")
else
    ours=(due) floor=(list)
fi
"$cli" -C db "${ours[@]}" >/dev/null || { echo "brief: $what failed" >&2; exit 1; }
cp -r db sealed
printf 'bench passphrase\n' >pass
"$cli" -C sealed --passphrase-fd 3 seal 3<pass >/dev/null 2>seal.txt || { cat seal.txt >&2; exit 1; }

python3 - "$runs" "$what" "$cli" "${#ours[@]}" "${ours[@]}" "${floor[@]}" <<'PY'
import os, sys, time
runs, what, cli, n = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
ours, floor = sys.argv[5:5 + n], sys.argv[5 + n:]
null = [(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0), (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
def us(argv, db="db", sealed=False):
    argv = [cli, "-C", db] + (["--passphrase-fd", "3"] if sealed else []) + argv
    actions = null + ([(os.POSIX_SPAWN_OPEN, 3, "pass", os.O_RDONLY, 0)] if sealed else [])
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    took = (time.perf_counter_ns() - start) / 1000
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("brief: %s exited %d" % (" ".join(argv), os.waitstatus_to_exitcode(status)))
    return took
median = lambda v: sorted(v)[len(v) // 2]
for label, db, sealed in (("", "db", False), ("sealed ", "sealed", True)):
    o, f = [], []
    for run in range(runs):
        if run % 2:
            f.append(us(floor, db, sealed)); o.append(us(ours, db, sealed))
        else:
            o.append(us(ours, db, sealed)); f.append(us(floor, db, sealed))
    print("%s: %s%s %.0f us, %s %.0f us (medians of %d)" % (what, label, " ".join(ours[:1]), median(o),
          " ".join(floor[:1]), median(f), runs), file=sys.stderr)
    if not sealed:
        print("ratio %s %.3f" % (what, median(o) / median(f)), flush=True)
PY
