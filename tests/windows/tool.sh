#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quillmark-cli.exe under Wine: profiles added and read back from the file, the settings in the registry,
# a CSV export's bytes exact, sealing and the journal, a brief and who is due, contacts imported and taken
# back, and names beyond the ANSI code page.
# $1: quillmark-cli.exe. Runs in the Wine prefix scripts/test-windows made.
set -euo pipefail
cli="$1"
work=$(mktemp -d)
# The settings' key is left to no test after this one (the views' tests read the registry as they find it).
trap 'wine reg delete "HKCU\\Software\\Corvane" /f >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }
q() { wine "$cli" "$@"; }
wine reg delete 'HKCU\Software\Corvane' /f >/dev/null 2>&1 || true

q add Ann Lee >/dev/null
q add "Zoë" Brandt >/dev/null
[ "$(q list | tr -d '\r')" = "$(printf '0\tAnn Lee\n1\tZoë Brandt')" ] || fail "list: $(q list)"
[ -f profiles-db.psf ] || fail "no database file"
head -c 18 profiles-db.psf | grep -q '^0 0 0 N/A Ann Lee' || fail "the file does not begin with Ann's record"
# A name typed beyond ASCII is stored as peers read the file, in Windows-1252; one Windows-1252 lacks, in UTF-8.
grep -q $'N/A Zo\xeb Brandt ' profiles-db.psf || fail "Zoë is not stored in Windows-1252"
q add "明" "王" >/dev/null
grep -q $'N/A \xe6\x98\x8e \xe7\x8e\x8b ' profiles-db.psf || fail "明 王 is not stored in UTF-8"
[ "$(q show "明 王" | tr -d '\r' | grep -c 'First Name(s): 明')" = 1 ] || fail "明 王 not found as typed"
[ "$(q show "Zoë Brandt" | tr -d '\r' | grep -c 'First Name(s): Zoë')" = 1 ] || fail "Zoë Brandt not found as typed"
q delete "明 王" >/dev/null || fail "delete 明 王"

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

# A value of the settings' key of another type than a text or a number is named and stops every write, as
# a settings file that cannot be read does on Linux: never taken for a missing value and its default used.
for type in REG_BINARY REG_MULTI_SZ REG_QWORD; do
    case $type in REG_BINARY) data=01 ;; REG_MULTI_SZ) data=1 ;; REG_QWORD) data=1 ;; esac
    wine reg add 'HKCU\Software\Corvane' /v Compress /t $type /d $data /f >/dev/null 2>&1 || fail "reg add $type"
    before=$(md5sum < profiles-db.psf)
    if q add Cleo Marsh >/dev/null 2>err.txt; then fail "a $type Compress did not stop a write"; fi
    tr -d '\r' < err.txt | grep -qF "Software\\Corvane\\Compress is $type" || fail "$type not named: $(cat err.txt)"
    [ "$(md5sum < profiles-db.psf)" = "$before" ] || fail "written under a $type Compress"
    if q config Compress 0 >/dev/null 2>&1; then fail "the $type value was overwritten"; fi
done
wine reg delete 'HKCU\Software\Corvane' /v Compress /f >/dev/null 2>&1
[ "$(q list | tr -d '\r')" = "$(printf '0\tAnn Lee\n1\tZoë Brandt')" ] || fail "list once the value is gone"

# A name ending in a dot or a blank, which Windows drops, is refused here as on Linux.
for name in "trailing.psf." "trailing.psf "; do
    if q config DatabaseName "$name" >/dev/null 2>err.txt; then fail "\"$name\" was taken"; fi
    grep -q "ending in a dot or a blank" err.txt || fail "\"$name\": $(cat err.txt)"
done
[ ! -e trailing.psf ] || fail "a database was written as trailing.psf"
# A name whose longest file beside it (a temporary file of the waiting entries) would pass the 255 characters
# Windows takes in a name is refused with how long it may be.
long=$(printf 'w%.0s' $(seq 211))
if q config DatabaseName "$long" >/dev/null 2>err.txt; then fail "a name of 211 characters was taken"; fi
grep -q "may be at most 210 characters" err.txt || fail "211 characters: $(cat err.txt)"

# Sealing: a file sealed on Linux opens here with its passphrase and with no other; a file sealed here opens
# again; the journal, sealed with it, holds what was done.
sealed="$(dirname "$0")/../data/sealed-sesame.psf"
mkdir linux
cp "$sealed" linux/profiles-db.psf
[ "$(echo sesame | q -C linux --passphrase-fd 0 list | tr -d '\r')" = "$(printf '0\tAnn Lee\n1\tZoë Brandt')" ] ||
    fail "the file sealed on Linux did not open"
if echo wrong | q -C linux --passphrase-fd 0 list >/dev/null 2>&1; then fail "a wrong passphrase opened it"; fi
printf 'sesame\nsesame\n' | q seal --passphrase-fd 0 >/dev/null 2>&1 || fail "seal"
head -c 8 profiles-db.psf | grep -q '^QMSEALED' || fail "the file was not sealed"
[ "$(echo sesame | q --passphrase-fd 0 list | tr -d '\r')" = "$(printf '0\tAnn Lee\n1\tZoë Brandt')" ] ||
    fail "the file sealed here did not open"
echo sesame | q --passphrase-fd 0 journal "Ann Lee" | grep -q "added" || fail "the journal has not Ann's addition"
# A name long enough that the sealed file's random bytes do not hold it by chance.
grep -q "Brandt" profiles-db.psf.journal && fail "the journal beside a sealed file holds a name in the clear"
echo sesame | q --passphrase-fd 0 unseal >/dev/null 2>&1 || fail "unseal"
head -c 18 profiles-db.psf | grep -q '^QMSEALED' && fail "the file is still sealed"

# The search, with SQLite's full-text index built into the program: accents and case set aside, each CJK
# character a word, and the exit codes scripts go by.
q add "Renée" "Müller" >/dev/null
q note "Renée Müller" "Café au lait near the Straße in 東京駅" >/dev/null || fail "note"
for query in muller RENEE cafe strasse 京 "東京"; do
    q search "$query" >out.txt 2>err.txt || fail "search $query exited $?: $(cat err.txt)"
    grep -q "Renée Müller" out.txt || fail "search $query: $(cat out.txt)"
done
q search cafe | tr -d '\r' | grep -q $'\tCafé au lait near the Straße in 東京駅$' || fail "the note's snippet: $(q search cafe)"
set +e
q search zeppelin >/dev/null 2>&1
nothing=$?
q search "" >/dev/null 2>&1
empty=$?
set -e
[ "$nothing" = 1 ] || fail "a word found nowhere exited $nothing"
[ "$empty" = 2 ] || fail "an empty query exited $empty"
# Before a meeting: Renée's brief has today's note, and due lists those never met (here, everyone else).
q brief "Renée Müller" >out.txt 2>err.txt || fail "brief exited $?: $(cat err.txt)"
tr -d '\r' <out.txt >brief.txt
grep -qx "Last met today" brief.txt || fail "brief: $(cat brief.txt)"
grep -qx "Café au lait near the Straße in 東京駅" brief.txt || fail "the brief's note: $(cat brief.txt)"
q due --days 0 | tr -d '\r' | grep -qx "Ann Lee (slot 0): never met" || fail "due: $(q due --days 0)"
q due --json | tr -d '\r' | grep -q '{"name": "Zoë Brandt", "slot": 1, "last": null, "days": null}' ||
    fail "due --json: $(q due --json)"
q due | grep -q "Renée" && fail "Renée, met today, is due"
set +e
q brief --meetings 0 "Renée Müller" >/dev/null 2>&1
zero=$?
q brief "Nobody Here" >/dev/null 2>&1
nobody=$?
set -e
[ "$zero" = 2 ] || fail "brief --meetings 0 exited $zero"
[ "$nobody" = 1 ] || fail "the brief of nobody exited $nobody"
q delete "Renée Müller" >/dev/null || fail "delete Renée Müller"

# Contacts from a phone: a vCard 2.1 card with quoted-printable UTF-8 and a JPEG photograph, which the Imaging
# Component makes into the sheet's bitmap; a dry run changes nothing, and undo --import takes it all back.
photo=$(base64 -w 0 "$(dirname "$0")/../data/card-photo.jpg")
printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=B6rg;;;\r\nTEL;CELL:+49 170 000\r\nPHOTO;ENCODING=BASE64;JPEG:%s\r\n\r\nEND:VCARD\r\n' "$photo" > phone.vcf
before=$(md5sum profiles-db.psf*)
q import --dry-run phone.vcf | tr -d '\r' | grep -qx "add: Jörg Müller (card 1 (line 1))" || fail "dry run: $(q import --dry-run phone.vcf)"
[ "$(md5sum profiles-db.psf*)" = "$before" ] || fail "a dry run changed a file"
q import phone.vcf >out.txt 2>err.txt || fail "import exited $?: $(cat err.txt)"
[ -f "images/Jörg Müller.bmp" ] || fail "no photograph written: $(ls images 2>&1) $(cat out.txt err.txt)"
[ "$(head -c 2 "images/Jörg Müller.bmp")" = BM ] || fail "the photograph is no bitmap"
q export | grep -qF '"photoPath": "images/Jörg Müller.bmp"' || fail "photograph path: $(q export)"
q journal "Jörg Müller" | grep -q '+49 170 000' || fail "the telephone is not in the note: $(q journal "Jörg Müller")"
q undo --import >/dev/null 2>&1 || fail "undo --import"
[ ! -f "images/Jörg Müller.bmp" ] || fail "the photograph was not removed"
q list | grep -q Jörg && fail "the import was not taken back"

# Names beyond the ANSI code page: a database, a folder and a file to import, each found under its own name.
q config DatabaseName "Zoë-Ωmega.psf" >/dev/null
[ -f "Zoë-Ωmega.psf" ] || fail "the database was not written under its name: $(ls)"
q export > "Grüße.json"
mkdir "Müller"
QUILLMARK_DIR="$work/Müller" q import "Z:$work/Grüße.json" >/dev/null || fail "import from a file named beyond ASCII"
[ -f "Müller/Zoë-Ωmega.psf" ] || fail "QUILLMARK_DIR beyond ASCII: $(ls Müller)"
[ "$(QUILLMARK_DIR="$work/Müller" q list | tr -d '\r')" = "$(printf '0\tAnn Lee\n1\tZoë Brandt')" ] || fail "read back in Müller"
echo "tool: all passed"
