#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quillmark-cli.exe under Wine: profiles added and read back from the file, the settings in the registry,
# a CSV export's bytes exact, and what this build cannot do refused with a message and a failing exit code.
# $1: quillmark-cli.exe. Runs in the Wine prefix scripts/test-windows made.
set -euo pipefail
cli="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }
q() { wine "$cli" "$@"; }
wine reg delete 'HKCU\Software\Corvane' /f >/dev/null 2>&1 || true

q add Ann Lee >/dev/null
q add "Zoë" Brandt >/dev/null
[ "$(q list | tr -d '\r')" = "$(printf '0\tAnn Lee\n1\tZoë Brandt')" ] || fail "list: $(q list)"
[ -f profiles-db.psf ] || fail "no database file"
head -c 18 profiles-db.psf | grep -q '^0 0 0 N/A Ann Lee' || fail "the file does not begin with Ann's record"

# The settings are the registry key's string values, and the file is rewritten under them.
q config XORPass sesame >/dev/null
q config Crypt 1 >/dev/null
wine reg query 'HKCU\Software\Corvane' | tr -d '\r' | grep -Eq 'Crypt +REG_SZ +1' || fail "Crypt is not in the registry"
wine reg query 'HKCU\Software\Corvane' | tr -d '\r' | grep -Eq 'XORPass +REG_SZ +sesame' || fail "XORPass is not in the registry"
head -c 18 profiles-db.psf | grep -q '^0 0 0 N/A' && fail "the file was not scrambled"
q export | grep -q '"lastName": "Brandt"' || fail "export after scrambling"

# CSV goes out byte for byte: every line ends in CR LF, never CR CR LF.
q export --format csv > out.csv
[ "$(grep -c $'\r\r' out.csv || true)" = 0 ] || fail "CR CR LF in the CSV"
[ "$(grep -c $'\r$' out.csv)" = 3 ] || fail "the CSV's lines do not end in CR LF"

# What this build cannot do: refused, named, nothing changed.
cp profiles-db.psf before.psf
set +e
out=$(echo secret | q seal --passphrase-fd 0 2>&1); code=$?
set -e
[ "$code" -ne 0 ] || fail "seal reported success"
echo "$out" | grep -q "built without libsodium" || fail "seal: $out"
cmp -s profiles-db.psf before.psf || fail "a refused seal changed the file"
set +e
out=$(q journal "Ann Lee" 2>&1); code=$?
set -e
[ "$code" -ne 0 ] || fail "journal reported success"
echo "$out" | grep -q "keeps no journal" || fail "journal: $out"
# Names beyond the ANSI code page: a database, a folder and a file to import, each found under its own name.
q config DatabaseName "Zoë-Ωmega.psf" >/dev/null
[ -f "Zoë-Ωmega.psf" ] || fail "the database was not written under its name: $(ls)"
q export > "Grüße.json"
mkdir "Müller"
QUILLMARK_DIR="$work/Müller" q import "Z:$work/Grüße.json" >/dev/null || fail "import from a file named beyond ASCII"
[ -f "Müller/Zoë-Ωmega.psf" ] || fail "QUILLMARK_DIR beyond ASCII: $(ls Müller)"
[ "$(QUILLMARK_DIR="$work/Müller" q list | tr -d '\r')" = "$(printf '0\tAnn Lee\n1\tZoë Brandt')" ] || fail "read back in Müller"
echo "tool: all passed"
