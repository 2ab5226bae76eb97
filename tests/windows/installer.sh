#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer under Wine: the setup program carries the product's version information and the program's
# icon; a silent install puts the program and the tool, their Start menu entries and its uninstall entry in place,
# the installed tool runs, the program's Start menu entry starts it in the user's Documents as they are when it
# starts, and the uninstaller takes it all away again.
# $1: Quillmark-VERSION-setup.exe, $2: test_program_files.exe. Runs in the Wine prefix scripts/test-windows made,
# on its X display.
set -euo pipefail
setup=$(realpath "$1")
program_files="$2"
fail() { echo "FAILED: $*" >&2; exit 1; }
drive=$(winepath -u 'C:\' | tr -d '\r')
dir="${drive}Quillmark-test"
menu="${drive}ProgramData/Microsoft/Windows/Start Menu/Programs/Quillmark"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmark'

# NSIS takes /D= as the last argument, unquoted.
wine "$setup" /S '/D=C:\Quillmark-test' || fail "the installer failed"
for f in quillmark.exe quillmark-cli.exe README.txt LICENSE.txt THIRD-PARTY.txt uninstall.exe; do
    [ -f "$dir/$f" ] || fail "$f was not installed"
done
for f in "Quillmark.lnk" "Quillmark command line.lnk" "Read me.lnk" "Uninstall Quillmark.lnk"; do
    [ -f "$menu/$f" ] || fail "no Start menu entry $f"
done
entry=$(wine reg query "$key" | tr -d '\r') || fail "no uninstall entry"
version=$(sed -n 's/^project(Quillmark VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
has() { grep -Eq "^ +$1 +$2 +$3\$" <<<"$entry" || fail "the uninstall entry has no $1 $3: $entry"; }
has DisplayName REG_SZ Quillmark
has DisplayVersion REG_SZ "${version//./\\.}"
has Publisher REG_SZ Corvane
has DisplayIcon REG_SZ '"C:\\Quillmark-test\\quillmark\.exe",0'
# In KiB, no less than the two programs take.
size=$(sed -nE 's/^ +EstimatedSize +REG_DWORD +0x([0-9a-fA-F]+)$/\1/p' <<<"$entry")
[ -n "$size" ] || fail "the uninstall entry has no EstimatedSize: $entry"
least=$(( ($(stat -c %s "$dir/quillmark.exe") + $(stat -c %s "$dir/quillmark-cli.exe")) / 1024 ))
(( 16#$size >= least )) || fail "EstimatedSize is $((16#$size)) KiB, less than the programs' $least KiB"
# What is installed is what Windows can start: no DLL it lacks.
bash "$(dirname "$0")/imports.sh" "$dir/quillmark.exe" "$dir/quillmark-cli.exe" || fail "the installed programs need DLLs Windows lacks"
wine "$dir/quillmark-cli.exe" --version | grep -q '^quillmark-cli ' || fail "the installed tool does not run"
# What Explorer shows of the setup program: the product's version information, the program's icon.
wine "$program_files" --gtest_filter='Setup.*' "--setup=Z:$setup" 'C:\Quillmark-test\quillmark.exe' >/dev/null ||
    fail "the setup program's version information or icon: $(wine "$program_files" --gtest_filter='Setup.*' \
        "--setup=Z:$setup" 'C:\Quillmark-test\quillmark.exe' 2>&1 | grep -A3 Failure)"

# The Start menu's entry, for all users, starts the program where its user's Documents are when it starts: here
# moved after the install (as another user's are elsewhere), and the program takes its lock beside its database there.
folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
wine reg add "$folders" /v Personal /t REG_EXPAND_SZ /d 'C:\Quillmark-documents' /f >/dev/null
documents="${drive}Quillmark-documents"
mkdir -p "$documents"
# Started as Explorer starts it, from another folder.
(cd "$dir" && wine start "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillmark\\Quillmark.lnk")
for _ in $(seq 1 200); do
    compgen -G "$documents/.quillmark-*.lock" >/dev/null && break
    sleep 0.1
done
compgen -G "$documents/.quillmark-*.lock" >/dev/null ||
    fail "the Start menu's entry did not start the program in the user's Documents: $(ls -A "$documents")"
# Ended as a person ends it: File > Exit, the menu's last entry.
window=""
for _ in $(seq 1 200); do
    window=$(xdotool search --name '^Quillmark( - [0-9]+ due)?$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && xdotool windowfocus "$window" >/dev/null 2>&1 &&
        [[ "$(xdotool getwindowfocus getwindowname 2>/dev/null || true)" =~ ^Quillmark( - [0-9]+ due)?$ ]] && break
    sleep 0.1
done
xdotool key --delay 50 F10 Down Up Return
# Ended once its process is gone (Wine's start cannot wait for a shortcut's program), before the uninstaller runs.
for _ in $(seq 1 200); do
    pgrep -f 'Quillmark-test.quillmark\.exe' >/dev/null || break
    sleep 0.1
done
! pgrep -f 'Quillmark-test.quillmark\.exe' >/dev/null || fail "the program started from the Start menu did not end"
wine reg add "$folders" /v Personal /t REG_EXPAND_SZ /d '%USERPROFILE%\Documents' /f >/dev/null
rm -rf "$documents"

# _?= runs the uninstaller in place, so that this waits for it.
wine "$dir/uninstall.exe" /S '_?=C:\Quillmark-test' || fail "the uninstaller failed"
rm -f "$dir/uninstall.exe" # left by a run in place, as NSIS documents
for f in quillmark.exe quillmark-cli.exe README.txt LICENSE.txt THIRD-PARTY.txt; do
    [ ! -e "$dir/$f" ] || fail "$f was left behind"
done
[ ! -e "$menu" ] || fail "the Start menu folder was left behind"
if wine reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry was left behind"; fi
echo "installer: all passed"
