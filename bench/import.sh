#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quillmark-cli import of N profiles (default 400,000) from their JSON export into an empty database, side by
# side with the export of the same profiles. Runs alternate; the medians are compared. Prints "ratio import R".
set -euo pipefail
build="$(cd "$1" && pwd)"
profiles="${2:-400000}"
runs="${3:-3}"
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config" QUILLMARK_LOCK_DIR="$work/run" XDG_DATA_HOME="$work/data"
unset QUILLMARK_DIR
mkdir -p "$QUILLMARK_LOCK_DIR" full empty
cli="$build/src/cli/quillmark-cli"
"$cli" config MaxProfiles "$profiles" >/dev/null
python3 "$here/make_db.py" "$profiles" full/profiles-db.psf
"$cli" -C full export > profiles.json

us() { local s=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - s) / 1000 )); }
ours=() floor=()
for _ in $(seq 1 "$runs"); do
    rm -f empty/profiles-db.psf empty/profiles-db.psf.* # the database, its journal and what waits for it
    ours+=("$(us "$cli" -C empty import "$work/profiles.json")")
    [ "$("$cli" -C empty list | wc -l)" -eq "$profiles" ] || { echo "import: not every profile arrived" >&2; exit 1; }
    floor+=("$(us "$cli" -C full export)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours[@]}") mf=$(median "${floor[@]}")
echo "import: $profiles profiles: import ${mo} us, export ${mf} us (medians of $runs)" >&2
awk -v o="$mo" -v f="$mf" 'BEGIN {printf "ratio import %.3f\n", o / f}'
