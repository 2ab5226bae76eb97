#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `quillmark-cli export` of a large database into a file (the whole command: start, load, export), side by
# side with writing the same bytes into a file in a plain loop (the loop alone); runs alternate and the
# medians are compared. Also the peak memory of the export at N and 2N profiles.
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
profiles="${2:-400000}"
runs="${3:-5}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config" QUILLMARK_LOCK_DIR="$work/run"
mkdir -p "$QUILLMARK_LOCK_DIR"
cli="$build/src/cli/quillmark-cli"
"$cli" config MaxProfiles $((2 * profiles)) >/dev/null
make_db() { python3 "$here/make_db.py" "$1" "$2"; } # $1 profiles, $2 file
make_db "$profiles" profiles-db.psf
"$cli" export > expected.json
bytes=$(stat -c %s expected.json)

# Both write into a file, as a scripted backup does.
us() { local s=$(date +%s%N); "$@" >out.json; echo $(( ($(date +%s%N) - s) / 1000 )); }
ours=() floor=()
# Each side starts with the other's file gone and written back (sync), so neither pays for the other's writes.
for _ in $(seq 1 "$runs"); do
    rm -f out.json && sync
    ours+=("$(us "$cli" export)")
    cmp -s out.json expected.json || { echo "export: the output changed between runs" >&2; exit 1; }
    rm -f out.json && sync
    floor+=("$("$build/bench/bench_write_loop" expected.json 2>&1 >out.json)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours[@]}") mf=$(median "${floor[@]}")

peak() { python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"; }
rss1=$(peak "$cli" export)
db1=$(stat -c %s profiles-db.psf)
make_db $((2 * profiles)) profiles-db.psf
rss2=$(peak "$cli" export)
db2=$(stat -c %s profiles-db.psf)

echo "export: $profiles profiles, $((bytes >> 20)) MiB of JSON: quillmark-cli ${mo} us, plain write loop ${mf} us (medians of $runs)" >&2
echo "export: peak memory ${rss1} KiB with a ${db1}-byte database, ${rss2} KiB with ${db2} bytes" >&2
awk -v o="$mo" -v f="$mf" 'BEGIN {printf "ratio export %.3f\n", o / f}'
awk -v r1="$rss1" -v r2="$rss2" -v d1="$db1" -v d2="$db2" \
    'BEGIN {printf "memory export: growth %.2f bytes per byte of database\n", (r2 - r1) * 1024 / (d2 - d1)}'
