#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quillmark-cli import of N contacts (default 2,000) from one vCard file, each card with a photograph (a JPEG of
# SIZE x SIZE pixels, default 720, the largest a phone keeps for a contact; base64, folded), into an empty database,
# side by side with the JSON import of the same people. Runs alternate; the medians are compared. Prints the seconds of the vCard import and
# "ratio contacts R" (vCard import over JSON import).
set -euo pipefail
build="$(cd "$1" && pwd)"
cards="${2:-2000}"
runs="${3:-3}"
size="${4:-720}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config" QUILLMARK_LOCK_DIR="$work/run" XDG_DATA_HOME="$work/data"
unset QUILLMARK_DIR
mkdir -p "$QUILLMARK_LOCK_DIR" cards json
cli="$build/src/cli/quillmark-cli"
"$cli" config MaxProfiles "$(( cards + 10 ))" >/dev/null
# A picture with detail everywhere, so that its JPEG is at least as large as a photograph of that size.
convert -size "${size}x${size}" plasma:fractal -quality 85 photo.jpg
python3 - "$cards" photo.jpg <<'PY'
import base64, json, sys
n, photo = int(sys.argv[1]), open(sys.argv[2], 'rb').read()
b64 = base64.b64encode(photo).decode()
folded = '\r\n '.join(b64[i:i + 74] for i in range(0, len(b64), 74))
with open('contacts.vcf', 'w', newline='') as v:
    people = []
    for i in range(n):
        first, last = f'Person{i}', f'Family{i % 97}x{i}'
        v.write('BEGIN:VCARD\r\nVERSION:3.0\r\n'
                f'UID:bench-{i}\r\nN:{last};{first};;;\r\nFN:{first} {last}\r\n'
                f'TEL;TYPE=CELL:+44 7700 {i:06d}\r\nEMAIL;TYPE=HOME:p{i}@example.org\r\n'
                f'ADR;TYPE=HOME:;;{i} High Street;Bristol;;BS1;United Kingdom\r\n'
                f'ORG:Acme {i % 50}\r\nTITLE:Engineer\r\nBDAY:1980-{1 + i % 12:02d}-{1 + i % 28:02d}\r\n'
                f'NOTE:Met at the conference\\, table {i}\r\n'
                f'PHOTO;ENCODING=b;TYPE=JPEG:{folded}\r\nEND:VCARD\r\n')
        people.append({'firstNames': first, 'lastName': last, 'location': 'Bristol',
                       'work': f'Engineer, Acme {i % 50}'})
    json.dump(people, open('people.json', 'w'))
PY
echo "contacts: $cards cards, $(( $(stat -c %s contacts.vcf) >> 20 )) MiB, a $(( $(stat -c %s photo.jpg) >> 10 )) KiB photograph each" >&2

us() { local s=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - s) / 1000 )); }
ours=() floor=()
for _ in $(seq 1 "$runs"); do
    rm -rf cards/* json/*
    ours+=("$(us "$cli" -C cards import "$work/contacts.vcf")")
    [ "$("$cli" -C cards list | wc -l)" -eq "$cards" ] || { echo "contacts: not every card arrived" >&2; exit 1; }
    [ "$(ls cards/images | wc -l)" -eq "$cards" ] || { echo "contacts: not every photograph was made" >&2; exit 1; }
    floor+=("$(us "$cli" -C json import "$work/people.json")")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours[@]}") mf=$(median "${floor[@]}")
echo "contacts: $cards cards with photographs ${mo} us, the JSON import of the same people ${mf} us (medians of $runs)" >&2
awk -v o="$mo" 'BEGIN {printf "seconds contacts %.3f\n", o / 1e6}'
awk -v o="$mo" -v f="$mf" 'BEGIN {printf "ratio contacts %.3f\n", o / f}'
