#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program under Xvfb: waits for the window "Quillmark", takes a screenshot, checks that a
# second start brings the window forward and ends at once with exit code 0, that the tool refuses to write meanwhile, then leaves by
# File > Exit and checks exit code 0 with the database unchanged.
#
# The X server is started here rather than by xvfb-run: with -noreset it does not reset when its last client
# disconnects (a client connecting during such a reset is refused), and -displayfd makes it pick a free
# display itself and say when it accepts connections, so nothing races for a display number.
set -euo pipefail
source "$(dirname "$0")/../support/system-test.sh"
require_commands dbus-run-session Xvfb xdotool import xwininfo
# A session bus of its own, for the accessibility bus that a screen reader listens on; its caches and
# sockets (the accessibility bus, dconf) go into a folder of the test's own, never the home folder.
if [ -z "${QM_IN_DBUS:-}" ]; then
    private=$(mktemp -d)
    trap 'rm -rf "$private"' EXIT
    mkdir -m 700 "$private/runtime"
    code=0
    QM_IN_DBUS=1 XDG_RUNTIME_DIR="$private/runtime" XDG_CACHE_HOME="$private/cache" \
        XDG_CONFIG_HOME="$private/config" XDG_DATA_HOME="$private/data" dbus-run-session -- "$0" "$@" || code=$?
    exit "$code"
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
app="$1" cli="$2" shots="$3"
mkdir -p "$shots"
work=$(mktemp -d)
cleanup() {
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "end-to-end: $*" >&2; exit 1; }
# Polls a command every 50 ms, for at most $1 seconds.
waitfor() {
    local limit=$(( $1 * 20 )); shift
    for _ in $(seq 1 "$limit"); do "$@" && return 0; sleep 0.05; done
    return 1
}

# A picture of window $1 (an X window id, or "root") as $2, once the window has painted: two pictures in a row
# are the same and not of one colour (a window not yet painted is uniformly black, as the root is).
settled() {
    import -window "$1" "$work/try.png" 2>/dev/null || return 1
    if [ "$(convert "$work/try.png" -format '%[fx:standard_deviation>0]' info:)" = 1 ] && [ -f "$work/last.png" ] &&
        [ "$(compare -metric AE "$work/try.png" "$work/last.png" null: 2>&1)" = 0 ]; then
        return 0
    fi
    mv "$work/try.png" "$work/last.png"
    return 1
}
shot() {
    rm -f "$work/last.png"
    waitfor 10 settled "$1" || fail "the window for $2 did not finish painting"
    mv "$work/try.png" "$2"
}

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" & xvfb=$!
waitfor 20 test -s "$work/display" || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$work/display")"

cd "$work"
# The browser: a script that records the address it is asked to open.
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$work" > "$work/browser"
chmod +x "$work/browser"
export BROWSER="$work/browser"
export XDG_CONFIG_HOME="$work/config" QUILLMARK_LOCK_DIR="$work/run" XDG_DATA_HOME="$work/data"
unset QUILLMARK_DIR
mkdir -p "$QUILLMARK_LOCK_DIR" && chmod 700 "$QUILLMARK_LOCK_DIR"
"$cli" add "Mary Ann" Smith >/dev/null
"$cli" add John "van Dyke" >/dev/null
before=$(sha256sum profiles-db.psf)

# The program's visible windows: the main window "Quillmark", and its menu popups while they are open.
windows() { xdotool search --onlyvisible --classname '^quillmark$' 2>/dev/null || true; }
windowCount() { [ "$(windows | wc -l)" -eq "$1" ]; }
running() { kill -0 "$pid" 2>/dev/null; }
stopped() { ! running; }
# After $1, the program ends with exit code 0.
endedWithZero() {
    waitfor 10 stopped || fail "$1 did not end the program"
    local code=0
    wait "$pid" || code=$?
    pid=""
    [ "$code" -eq 0 ] || fail "after $1 the program ended with $code"
}

"$app" & pid=$!
waitfor 10 windowCount 1 || fail "the window \"Quillmark\" did not appear"
win=$(xdotool search --onlyvisible --name '^Quillmark( - [0-9]+ due)?$' | head -n1)
[ -n "$win" ] || fail "the window is not captioned \"Quillmark\""
xdotool mousemove 0 0
shot root "$shots/main-window.png"

# Another window covers Quillmark's; a second start brings Quillmark's forward and ends.
# xwininfo lists the root's children from the top of the stack down.
above() { # $1 above $2, both X window ids in decimal
    local list; list=$(xwininfo -root -children | grep -oE '^ +0x[0-9a-f]+' | tr -d ' ')
    local a b; a=$(printf '0x%x' "$1"); b=$(printf '0x%x' "$2")
    [ "$(printf '%s\n' "$list" | grep -nx "$a" | cut -d: -f1)" -lt "$(printf '%s\n' "$list" | grep -nx "$b" | cut -d: -f1)" ]
}
xmessage -name cover -geometry 1024x768+0+0 "a window over Quillmark's" 2>/dev/null & cover=$!
coverWindow() { xdotool search --onlyvisible --name '^cover$' 2>/dev/null | head -n1; }
coverShown() { [ -n "$(coverWindow)" ]; }
waitfor 10 coverShown || fail "the covering window did not appear"
coverId=$(coverWindow)
waitfor 5 above "$coverId" "$win" || fail "the covering window is not above Quillmark's"
start=$(date +%s%N)
set +e
timeout 10 "$app"; second=$?
set -e
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$second" -eq 0 ] || fail "the second instance ended with $second"
[ "$elapsed" -lt 5000 ] || fail "the second instance took ${elapsed} ms to end"
windowCount 1 || fail "the second instance showed a window"
waitfor 10 above "$win" "$coverId" || fail "a second start did not bring Quillmark's window forward"
kill "$cover"; wait "$cover" 2>/dev/null || true

set +e
"$cli" add Extra Person 2>/dev/null; refused=$?
set -e
[ "$refused" -eq 1 ] || fail "the tool wrote while the program runs"

# The File menu: open it, wait for its popup (a second window of the program), then the keys given.
fileMenu() {
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove $((X + 15)) $((Y + 10)) click 1
    waitfor 10 windowCount 2 || fail "the File menu did not open"
    xdotool key "$@"
    xdotool mousemove 0 0
}
dialogId() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
hasDialog() { [ -n "$(dialogId "$1")" ]; }
# Waits for the dialog captioned $1 and gives it the keyboard.
openedDialog() {
    waitfor 10 hasDialog "$1" || fail "the dialog \"$1\" did not open"
    xdotool windowfocus --sync "$(dialogId "$1")"
}
# A picture of the dialog captioned $1 as $2.png.
picture() {
    shot "$(dialogId "$1")" "$shots/$2.png"
}

# Through the real window with the keyboard: File > Manage Profiles > Add, then File > Select Profile.
fileMenu Down Down Return
openedDialog "Manage Profiles"
xdotool key Tab space # from the list to Add
openedDialog "Add Profile"
xdotool type "Grace"
xdotool key Tab
xdotool type "Hopper"
picture "Add Profile" add-profile
xdotool key Tab space # Add Profile
waitfor 10 bash -c "'$cli' list | grep -q 'Grace Hopper'" || fail "the added profile was not saved"
waitfor 10 windowCount 2 || fail "the Add Profile dialog did not close"
# Without a window manager nobody gives the keyboard back to the dialog beneath: given here.
xdotool windowfocus --sync "$(dialogId "Manage Profiles")"
picture "Manage Profiles" manage-profiles
xdotool key Tab Tab space # from Add to Close
waitfor 10 windowCount 1 || fail "the Manage Profiles dialog did not close"
fileMenu Down Return
openedDialog "Select Profile"
xdotool type "g" # type-ahead to the name
picture "Select Profile" select-profile
xdotool key Tab space
waitfor 10 windowCount 1 || fail "the Select Profile dialog did not close"
[ "$("$cli" list)" = "$(printf '0\tMary Ann Smith\n1\tJohn van Dyke\n2\tGrace Hopper')" ] ||
    fail "the file holds $("$cli" list)"

# Options > Update Profile Psychology: score Goal Pattern twice with the keyboard, close with the close box.
fileMenu Right Return # the Options menu opens with its first entry active
openedDialog "Update Profile Psychology"
xdotool key Tab space space # from the Goal Pattern list to its Score (+): Towards Pleasure on a tie
picture "Update Profile Psychology" psychology
# What a screen reader hears, read through the accessibility bus: the rows by their names.
names="$(dirname "$0")/accessible-names.py"
waitfor 20 timeout 10 "$names" "Score (+) Goal Pattern" "Goal Pattern" "Score (+) Visual" "Visual: 0" ||
    fail "the accessibility bus does not name the psychology dialog's controls ($(timeout 10 "$names" "Score (+) Goal Pattern" 2>&1))"
"$(dirname "$0")/close-window.py" "$(dialogId "Update Profile Psychology")"
waitfor 10 windowCount 1 || fail "the psychology dialog did not close"
today=$(date +%-d/%-m/%Y)
shown=$("$cli" show "Grace Hopper")
case "$shown" in
    *"Last Maintained: $today"*"Goal Pattern: Towards Pleasure"*) ;;
    *) fail "the file holds $shown" ;;
esac
"$cli" export | grep -q '"towardsScore": 2' || fail "the scores were not saved"

# Options > Edit Profile: type a location, Save.
fileMenu Right Down Return
openedDialog "Edit Profile"
xdotool key Tab Tab Tab Tab Tab Tab # first names, last name, gender, day, month, year: to Location
xdotool type "London"
picture "Edit Profile" edit-profile
xdotool key Tab Tab Tab Tab Tab Tab Tab Tab space # past the other fields to Save
waitfor 10 windowCount 1 || fail "the Edit Profile dialog did not close"
"$cli" show "Grace Hopper" | grep -q 'Current Location: London' || fail "the edit was not saved"

# Options > Application Settings: turn compression on, Save; the file on disk is gzip from then on.
fileMenu Right Down Down Return
openedDialog "Settings"
xdotool key space # the first box: Compress Profile Database
picture "Settings" settings
xdotool key Tab Tab Tab Tab Tab space # to Save
waitfor 10 windowCount 1 || fail "the Settings dialog did not close"
[ "$(head -c 2 profiles-db.psf | od -An -tx1 | tr -d ' ')" = "1f8b" ] || fail "the database is not gzip"
"$cli" list | grep -q 'Grace Hopper' || fail "the compressed database does not read back"

# Options > Brief... (the fifth entry): the page of the profile on the sheet, its controls named; Close.
fileMenu Right Down Down Down Down Return
openedDialog "Brief: Grace Hopper"
picture "Brief: Grace Hopper" brief
waitfor 20 timeout 10 "$names" "About the page" "Print" "Save PDF..." "Close" ||
    fail "the accessibility bus does not name the brief window's controls"
xdotool key Tab Tab space # from Print past Save PDF... to Close
waitfor 10 windowCount 1 || fail "the Brief window did not close"

# Options > Sync Folder... (the sixth entry): a folder typed, then Cancel: nothing is stored.
fileMenu Right Down Down Down Down Down Return
openedDialog "Sync Folder"
xdotool type "/home/ann/Sync/Quillmark"
picture "Sync Folder" sync-folder
waitfor 20 timeout 10 "$names" "Folder" "Sync Now" "Turn Off" "State: Off: nothing is published or merged." ||
    fail "the accessibility bus does not name the sync folder dialog's controls"
xdotool key Tab Tab Tab space # Sync Now and Turn Off wait for a folder: past Browse... and OK to Cancel
waitfor 10 windowCount 1 || fail "the Sync Folder dialog did not close"
[ -z "$("$cli" config SyncFolder)" ] || fail "Cancel stored a sync folder"

# Options > Seal Database... (the seventh entry): the passphrase typed twice, then Cancel: nothing is sealed.
fileMenu Right Down Down Down Down Down Down Return
openedDialog "Seal Database"
xdotool type "open sesame"
xdotool key Tab
xdotool type "open sesame"
picture "Seal Database" seal-database
waitfor 20 timeout 10 "$names" "Passphrase" "The same passphrase again" "Seal" "Cancel" ||
    fail "the accessibility bus does not name the seal dialog's controls"
xdotool key Tab Tab space # past Seal to Cancel
waitfor 10 windowCount 1 || fail "the Seal Database dialog did not close"
[ "$(head -c 2 profiles-db.psf | od -An -tx1 | tr -d ' ')" = "1f8b" ] || fail "Cancel changed the database"

# Options > Find... by its shortcut: the results follow the typing; Enter in the text shows the first, a fact
# (her location), and ends the window.
xdotool windowfocus --sync "$win"
xdotool key ctrl+f
openedDialog "Find"
xdotool type "london"
picture "Find" find
waitfor 20 timeout 10 "$names" "Find what" "Results: name, date, what, said or noted" "Show" "Close" ||
    fail "the accessibility bus does not name the Find dialog's controls"
xdotool key Return
waitfor 10 windowCount 1 || fail "Enter on a fact did not end the Find dialog"

# Help > Instructions: type a term, Lookup >; the browser gets the search address, the term encoded.
fileMenu Right Right Return
openedDialog "Instructions"
xdotool key Tab # from More Information > to the term
xdotool type "Away from Pain"
picture "Instructions" instructions
xdotool key Tab space # Lookup >
expected="https://www.google.com/search?&&q=define:Away%20from%20Pain&&sa=X&&oi=glossary_definition"
waitfor 10 grep -qxF "$expected" "$work/opened" || fail "the browser was asked for $(cat "$work/opened" 2>/dev/null)"
xdotool key Tab space # from Lookup > to Close
waitfor 10 windowCount 1 || fail "the Instructions dialog did not close"
# Help > About: Website, then Superb.
fileMenu Right Right Down Return
openedDialog "About"
picture "About" about
xdotool key space # Website has the focus
waitfor 10 grep -qxF "https://www.corvane.com/" "$work/opened" || fail "the web site was not opened"
xdotool key Tab space # Superb
waitfor 10 windowCount 1 || fail "the About dialog did not close"
shot "$win" "$shots/sheet-after-select.png"
before=$(sha256sum profiles-db.psf)

# File > Exit: the last entry of the File menu.
fileMenu Up Return
endedWithZero "File > Exit"
[ "$(sha256sum profiles-db.psf)" = "$before" ] || fail "the database changed"

# A crashed first instance never blocks the next start.
"$app" & pid=$!
waitfor 10 windowCount 1 || fail "the window did not appear before the crash"
kill -9 "$pid"; wait "$pid" 2>/dev/null || true
waitfor 10 windowCount 0 || fail "the crashed instance's window stayed"
# The program has no command line: Qt's own options change nothing either.
"$app" -reverse -style windows & pid=$!
waitfor 10 windowCount 1 || fail "no window after a crashed instance"
xdotool mousemove 0 0
shot root "$work/with-options.png"
differ=$(compare -metric AE "$shots/main-window.png" "$work/with-options.png" null: 2>&1 || true)
[ "$differ" = "0" ] || fail "Qt's command-line options changed the window ($differ pixels differ)"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# A sealed database: its passphrase is asked for before the main window opens.
printf 'sesame\n' | "$cli" --passphrase-fd 0 seal 2>/dev/null || fail "quillmark-cli seal failed"
sealed=$(sha256sum profiles-db.psf)
"$app" & pid=$!
openedDialog "Sealed Database"
xdotool type "sesame"
picture "Sealed Database" passphrase
xdotool key Tab space # to Open
mainWindow() { [ -n "$(xdotool search --onlyvisible --name '^Quillmark( - [0-9]+ due)?$' 2>/dev/null)" ]; }
waitfor 10 mainWindow || fail "the main window did not open after the passphrase"
[ "$(sha256sum profiles-db.psf)" = "$sealed" ] || fail "opening the sealed database wrote it"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# Cancel of the passphrase ends the program with exit 0 and nothing written (it used to abort).
"$app" & pid=$!
openedDialog "Sealed Database"
xdotool key Tab Tab space # to Cancel
endedWithZero "Cancel of the passphrase"
[ "$(sha256sum profiles-db.psf)" = "$sealed" ] || fail "Cancel of the passphrase wrote the database"
echo "end-to-end: passed; screenshots in $shots"
