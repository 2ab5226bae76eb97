#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quillmark.exe under Wine on the X display this runs on, used with the keyboard as a person would: a
# profile added through Manage Profiles (an ampersand in its name), selected onto the sheet, About, Edit
# Profile, Profile Journal (a note added), Find (Ctrl+F), Import (a file chosen), Brief and Sync Folder opened and
# closed, the settings changed in their dialog, the program ended from its menu; then the file read back with the tool and the settings found in the registry;
# last a database sealed on Linux opened with its passphrase.
# $1: quillmark.exe, $2: quillmark-cli.exe, $3 (optional): where to keep a picture of the window with the
# profile shown (About's, Edit Profile's, Profile Journal's, Find's, Import's and Brief's are kept beside it). Runs in the Wine prefix
# scripts/test-windows made.
set -euo pipefail
program="$1"
cli="$2"
picture="${3:-}"
work=$(mktemp -d)
running=""
trap '[ -n "$running" ] && kill "$running" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
wine reg delete 'HKCU\Software\Corvane' /f >/dev/null 2>&1 || true

# The main window's caption: the title bar counts the people due once the window has painted.
quillmark='Quillmark( - [0-9]+ due)?'
# Waits (at most 20 s) until the window with this caption (an extended regular expression) is there, and prints
# its X id.
appeared() {
    local window=""
    for _ in $(seq 1 200); do
        window=$(xdotool search --name "^$1\$" 2>/dev/null | head -1 || true)
        [ -n "$window" ] && { echo "$window"; return 0; }
        sleep 0.1
    done
    fail "\"$1\" did not appear"
}
# Waits until the window with this caption is there, then gives it the keyboard (with no window manager,
# the X focus stays where Wine last put it when a dialog closes).
focused() {
    local window
    window=$(appeared "$1")
    for _ in $(seq 1 200); do
        xdotool windowfocus "$window" >/dev/null 2>&1 || true
        [[ "$(xdotool getwindowfocus getwindowname 2>/dev/null || true)" =~ ^$1$ ]] && return 0
        sleep 0.1
    done
    fail "\"$1\" did not get the keyboard (it has: $(xdotool getwindowfocus getwindowname 2>/dev/null || true))"
}
gone() {
    for _ in $(seq 1 200); do
        xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "\"$1\" did not close"
}
keys() { xdotool key --delay 50 "$@"; }

wine "$program" &
running=$!
main=$(appeared "$quillmark")
# A second start ends at once, with success, and brings the running window forward instead of a second one.
wine "$program" || fail "a second start ended with $?"
[ "$(xdotool search --name "^$quillmark\$" | wc -l)" = 1 ] || fail "a second start opened a window of its own"
focused "$quillmark"

# File > Manage Profiles; Add (the list has the focus first); two names, then Add Profile.
keys F10 Down Down Return
focused "Manage Profiles"
keys Tab Return
focused "Add Profile"
xdotool type --delay 50 Ann
keys Tab
xdotool type --delay 50 "Lee & Co" # an ampersand shows as typed
keys Tab Return
gone "Add Profile"
focused "Manage Profiles"
[ -f profiles-db.psf ] || fail "no database file after Add Profile"
head -c 40 profiles-db.psf | grep -q '^0 0 0 N/A Ann .Lee%20&%20Co ' ||
    fail "the file does not hold Ann Lee & Co: $(head -c 40 profiles-db.psf)"
# Close (two buttons on from Add).
keys Tab Tab Return
gone "Manage Profiles"

# File > Select Profile: the first entry, then Select; the sheet shows her.
focused "$quillmark"
keys F10 Down Return
focused "Select Profile"
keys Down Tab Return
gone "Select Profile"
focused "$quillmark"
if [ -n "$picture" ]; then
    # The dialog manager paints the sheet after the dialog closes: taken once two pictures in a row are the same.
    mkdir -p "$(dirname "$picture")"
    rm -f "$picture"
    for _ in $(seq 1 200); do
        import -window "$main" "$picture.try.png"
        if [ -f "$picture" ] && [ "$(compare -metric AE "$picture" "$picture.try.png" null: 2>&1)" = 0 ]; then break; fi
        mv "$picture.try.png" "$picture"
        sleep 0.1
    done
    rm -f "$picture.try.png"
fi
# A picture of the dialog captioned $1, once it is drawn, as $2 beside the main window's.
dialogPicture() {
    [ -n "$picture" ] || return 0
    local window at
    window=$(appeared "$1")
    at="$(dirname "$picture")/$2"
    rm -f "$at"
    for _ in $(seq 1 200); do
        import -window "$window" "$at.try.png"
        if [ -f "$at" ] && [ "$(compare -metric AE "$at" "$at.try.png" null: 2>&1)" = 0 ]; then break; fi
        mv "$at.try.png" "$at"
        sleep 0.1
    done
    rm -f "$at.try.png"
}

# Help > About (the last entry of the last menu), then Superb (Website has the focus first).
keys F10 Right Right Down Down Return
focused About
dialogPicture About windows-about.png
keys Tab Return
gone About
# Options > Edit Profile, then Cancel (the last control, one back from the first).
focused "$quillmark"
keys F10 Right Down Down Return
focused "Edit Profile"
dialogPicture "Edit Profile" windows-edit-profile.png
keys shift+Tab Return
gone "Edit Profile"
# Options > Profile Journal (the fourth entry): the profile's history, a note added from the field after the
# list; Close is the last control, three back from Add Note.
focused "$quillmark"
keys F10 Right Down Down Down Down Return
focused "Profile Journal"
dialogPicture "Profile Journal" windows-profile-journal.png
keys Tab
xdotool type --delay 20 "met at the harbour"
keys Tab Return shift+Tab shift+Tab shift+Tab Return
gone "Profile Journal"
# Options > Find... by its shortcut: the note found as it is typed; Tab to the results, Enter on the first
# opens the journal at it; back in Find, Close is two on from the results.
focused "$quillmark"
keys ctrl+f
focused Find
xdotool type --delay 50 harbour
dialogPicture Find windows-find.png
keys Tab Return
focused "Profile Journal"
keys shift+Tab Return
gone "Profile Journal"
focused Find
keys Tab Tab Return
gone Find
# A fact: Enter in the text shows the first result, the profile, and ends the window.
focused "$quillmark"
keys ctrl+f
focused Find
xdotool type --delay 50 lee
keys Return
gone Find

# File > Import... (the third entry): the chooser takes the file's name typed, the preview shows every card with
# what an import would do; Cancel (the last control, one back from the list) changes nothing.
printf '%s\r\n' BEGIN:VCARD VERSION:3.0 'N:Lee & Co;Ann;;;' ORG:Harbour\ Works END:VCARD \
    BEGIN:VCARD VERSION:3.0 'N:Roe;Bob;;;' 'TEL:+44 20 7946 0000' END:VCARD \
    BEGIN:VCARD VERSION:3.0 'N:Doe;Cy;;;' BDAY:1990-04-02 END:VCARD >contacts.vcf
focused "$quillmark"
keys F10 Down Down Down Return
focused "Import From"
xdotool type --delay 20 "Z:${work//\//\\}\\contacts.vcf"
keys Return
focused Import
dialogPicture Import windows-import.png
keys shift+Tab Return
gone Import

# Options > Brief... (the fifth entry): the page of the profile on the sheet; Save PDF... (Tab from Print) asks
# for a file, then tells that this Windows has no printer into PDF files; Close (Tab from Save PDF..., which has
# the focus again once the message is gone).
focused "$quillmark"
keys F10 Right Down Down Down Down Down Return
focused "Brief: Ann Lee & Co"
dialogPicture "Brief: Ann Lee & Co" windows-brief.png
keys Tab Return
focused "Save PDF"
xdotool type --delay 20 "Z:${work//\//\\}\\brief.pdf"
keys Return
focused Error
keys Return
focused "Brief: Ann Lee & Co"
keys Tab Return
gone "Brief: Ann Lee & Co"
[ ! -e brief.pdf ] || fail "Save PDF wrote a file without a printer into PDF files"

# Options > Sync Folder... (the sixth entry): a folder typed, then Cancel (the last control, one back from the
# folder): nothing is stored.
focused "$quillmark"
keys F10 Right Down Down Down Down Down Down Return
focused "Sync Folder"
xdotool type --delay 20 'C:\Users\Ann\Sync\Quillmark'
dialogPicture "Sync Folder" windows-sync-folder.png
keys shift+Tab Return
gone "Sync Folder"

# Options > Application Settings: scrambling on with a password, then Save.
keys F10 Right Down Down Down Return
focused Settings
keys Tab space Tab
xdotool type --delay 50 sesame
keys Tab Tab Tab Return
gone Settings
reg=$(wine reg query 'HKCU\Software\Corvane' | tr -d '\r')
echo "$reg" | grep -Eq 'Crypt +REG_SZ +1' || fail "Crypt is not in the registry: $reg"
echo "$reg" | grep -Eq 'XORPass +REG_SZ +sesame' || fail "XORPass is not in the registry: $reg"
echo "$reg" | grep -q SyncFolder && fail "Cancel stored a sync folder: $reg"
head -c 18 profiles-db.psf | grep -q '^0 0 0 N/A' && fail "the file was not scrambled"

# File > Exit (the last entry): the program ends, and says it ended well.
focused "$quillmark"
keys F10 Down Up Return
wait "$running" || fail "the program ended with $?"
running=""

# The tool reads what the program wrote, under the same settings.
[ "$(wine "$cli" list | tr -d '\r')" = "$(printf '0\tAnn Lee & Co')" ] || fail "read back: $(wine "$cli" list)"

# A database sealed on Linux, in the folder QUILLMARK_DIR names: a wrong passphrase is told and asked again,
# the right one opens the main window.
wine reg delete 'HKCU\Software\Corvane' /f >/dev/null 2>&1 || true
mkdir sealed
cp "$(dirname "$0")/../data/sealed-sesame.psf" sealed/profiles-db.psf
QUILLMARK_DIR="$work/sealed" wine "$program" &
running=$!
focused "Sealed Database"
xdotool type --delay 50 wrong
keys Tab Return
focused Error
keys Return
focused "Sealed Database"
xdotool type --delay 50 sesame
keys Tab Return
gone "Sealed Database"
focused "$quillmark"
keys F10 Down Up Return
wait "$running" || fail "the program on the sealed database ended with $?"
running=""
echo "program: all passed"
