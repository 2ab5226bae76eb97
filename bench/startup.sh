#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up to the first painted main window with a 512-profile scrambled and gzipped database, side by side
# with a minimal Qt program that shows one empty dialog ("startup"), and with the same dialog showing one line of
# text ("startup_text": what is left once the cost of showing any text is in the floor too). Runs alternate;
# the medians are compared.
set -euo pipefail
# -noreset: the server must not reset between the runs, when its last client disconnects; a run that
# connected during a reset would be refused.
# Both sides talk to a session bus of their own, as on a desktop (the accessibility bridge connects to it);
# without one, each run would start one.
if [ -z "${QM_IN_XVFB:-}" ]; then
    QM_IN_XVFB=1 exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" dbus-run-session -- "$0" "$@" 2> >(grep -v "Failed to set fd limit" >&2)
fi
build="$(cd "$1" && pwd)"
runs="${2:-21}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config" QUILLMARK_LOCK_DIR="$work/run"
mkdir -p "$QUILLMARK_LOCK_DIR" && chmod 700 "$QUILLMARK_LOCK_DIR"
cli="$build/src/cli/quillmark-cli"
python3 - > profiles.json <<'PY'
import json, random
random.seed(3)
first = ["Anna", "Ben", "Clara", "David", "Mary Ann", "Felix"]
out = []
for i in range(512):
    r = {"firstNames": random.choice(first), "lastName": "Smith%d" % i, "gender": i % 5,
         "birthDate": {"day": 1 + i % 28, "month": 1 + i % 12, "year": 1950 + i % 50},
         "maintained": {"day": 3, "month": 4, "year": 2026}, "photoPath": "N/A",
         "location": "London", "birthOrigin": "Leeds", "nationality": "British", "work": "Engineer",
         "education": "BSc", "primaryGoals": "Run a marathon\nand travel", "secondaryGoals": "Write a book"}
    for k in ["optionsScore", "awayScore", "visualScore", "judgerScore", "internalScore"]:
        r[k] = random.randint(0, 40)
    out.append(r)
print(json.dumps(out))
PY
"$cli" import profiles.json 2>/dev/null
"$cli" config XORPass sesame && "$cli" config Crypt 1 && "$cli" config Compress 1
"$cli" check | grep -q "profiles read: 512"

export QUILLMARK_EXIT_AFTER_FIRST_PAINT=1
ms() { local s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; echo $(( ($(date +%s%N) - s) / 1000 )); }
ours=() floor=() text=()
ms "$build/src/app/quillmark" >/dev/null; ms "$build/bench/bench_minimal_dialog" >/dev/null # warm caches
ms "$build/bench/bench_minimal_dialog" --text >/dev/null
for _ in $(seq 1 "$runs"); do
    ours+=("$(ms "$build/src/app/quillmark")")
    floor+=("$(ms "$build/bench/bench_minimal_dialog")")
    text+=("$(ms "$build/bench/bench_minimal_dialog" --text)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours[@]}") mf=$(median "${floor[@]}") mt=$(median "${text[@]}")
echo "startup: quillmark ${mo} us, minimal dialog ${mf} us, with a line of text ${mt} us (medians of $runs)" >&2
awk -v o="$mo" -v f="$mf" -v t="$mt" 'BEGIN {printf "ratio startup %.3f\nratio startup_text %.3f\n", o / f, o / t}'
