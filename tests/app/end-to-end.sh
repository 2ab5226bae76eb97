#!/usr/bin/env bash
# Starts the real program under Xvfb: waits for the window "Quillmark", takes a screenshot, checks that a
# second start ends at once with exit code 0 and that the tool refuses to write meanwhile, then leaves by
# File > Exit and checks exit code 0 with the database unchanged.
set -euo pipefail
if [ -z "${QM_IN_XVFB:-}" ]; then
    QM_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
app="$1" cli="$2" shots="$3"
mkdir -p "$shots"
work=$(mktemp -d)
trap '[ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$cli" add "Mary Ann" Smith >/dev/null
"$cli" add John "van Dyke" >/dev/null
before=$(sha256sum profiles-db.psf)
fail() { echo "end-to-end: $*" >&2; exit 1; }

"$app" & pid=$!
win=""
for _ in $(seq 1 100); do
    win=$(xdotool search --onlyvisible --name '^Quillmark$' 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || fail "the window \"Quillmark\" did not appear"
sleep 0.5
import -window root "$shots/main-window.png"

start=$(date +%s%N)
set +e
timeout 10 "$app"; second=$?
set -e
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$second" -eq 0 ] || fail "the second instance ended with $second"
[ "$elapsed" -lt 5000 ] || fail "the second instance took ${elapsed} ms to end"
[ "$(xdotool search --onlyvisible --name '^Quillmark$' | wc -l)" -eq 1 ] || fail "the second instance showed a window"

set +e
"$cli" add Extra Person 2>/dev/null; refused=$?
set -e
[ "$refused" -eq 1 ] || fail "the tool wrote while the program runs"

# File > Exit: open the File menu, go up to its last entry, press Enter.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 15)) $((Y + 10)) click 1
sleep 0.3
xdotool key Up key Return
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "File > Exit did not end the program"
set +e
wait "$pid"; code=$?
set -e
pid=""
[ "$code" -eq 0 ] || fail "the program ended with $code"
[ "$(sha256sum profiles-db.psf)" = "$before" ] || fail "the database changed"

# A crashed first instance never blocks the next start.
"$app" & pid=$!
sleep 1
kill -9 "$pid"; wait "$pid" 2>/dev/null || true
"$app" & pid=$!
for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name '^Quillmark$' >/dev/null 2>&1 && break
    sleep 0.1
done
xdotool search --onlyvisible --name '^Quillmark$' >/dev/null || fail "no window after a crashed instance"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
echo "end-to-end: passed; screenshot in $shots/main-window.png"
