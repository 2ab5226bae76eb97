#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main window's dialog as Windows makes it from the resource script, under Wine on the X display this
# runs on: shown, photographed into $2, closed. $1: test_resources.exe.
set -euo pipefail
wine "$1" --show &
showing=$!
shown=""
for _ in $(seq 1 200); do
    shown=$(xdotool search --name '^Quillmark$' 2>/dev/null | head -1 || true)
    [ -n "$shown" ] && break
    sleep 0.1
done
[ -n "$shown" ] || { echo "FAILED: the main window did not appear" >&2; exit 1; }
# Painted once it is mapped; xdotool waits for that.
xdotool windowmap --sync "$shown" >/dev/null 2>&1 || true
sleep 0.5 # the dialog manager paints its controls after the frame: there is no event to wait for from here
import -window "$shown" "$2"
kill "$showing" 2>/dev/null || true
wait "$showing" 2>/dev/null || true
