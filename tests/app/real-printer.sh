#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A page through a real CUPS server: starts a private cupsd (its own folder, a socket only), makes a cups-pdf
# queue the default destination, prints through the program's Print command (the RealPrinter tests of
# test_ui, offscreen, or of the Windows build's test_views.exe under Wine) and reads back the PDF that the
# queue writes. Fails when it did not print. $@: the test program, after the command that runs it (wine).
set -euo pipefail
source "$(dirname "$0")/../support/system-test.sh"
test_ui=("$@")
fail() { echo "real-printer: $*" >&2; [ -n "${QM_KEEP:-}" ] && cp "$dir"/page-*.png "$QM_KEEP"/ 2>/dev/null; exit 1; }
waitfor() {
    local limit=$(( $1 * 20 )); shift
    for _ in $(seq 1 "$limit"); do "$@" && return 0; sleep 0.05; done
    return 1
}
require_commands cupsd lpadmin lpstat
[ "$(id -u)" -eq 0 ] || cannot_run "a private cupsd runs only as root (it changes to the user lp)"

dir=$(mktemp -d)
chmod 755 "$dir"
# cups-pdf writes into the user's PDF folder; when it made that folder for this test, it goes again.
out="$(getent passwd "$(id -un)" | cut -d: -f6)/PDF"
[ -e "$out" ] && outExisted=1 || outExisted=""
cleanup() {
    [ -n "${cupsd:-}" ] && kill "$cupsd" 2>/dev/null && wait "$cupsd" 2>/dev/null
    rm -rf "$dir"
    [ -n "$outExisted" ] || rmdir "$out" 2>/dev/null || true
}
trap cleanup EXIT
mkdir -p "$dir"/{spool,cache,state,tmp,log}
chown lp "$dir"/{spool,cache,state,tmp}
cat > "$dir/cups-files.conf" <<CONF
ServerRoot $dir
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
User lp
Group lp
CONF
cat > "$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
cupsd -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" -f >"$dir/log/cupsd.out" 2>&1 & cupsd=$!
export CUPS_SERVER="$dir/cups.sock"
waitfor 20 test -S "$CUPS_SERVER" || { cat "$dir/log/cupsd.out" >&2; fail "cupsd did not start"; }
waitfor 20 lpstat -r >/dev/null 2>&1 || fail "cupsd does not answer"
# Two queues: the PPD's default of 300 dots per inch, and one set to 600.
lpadmin -p quillmark-300 -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
lpadmin -p quillmark-600 -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -o Resolution=600dpi 2>/dev/null

# cups-pdf names the PDF after the job: a name of our own finds our page.
# The gray levels (0-255) of one row or one column of a page rendered at 100 dots per inch.
levels() { convert "$1" -crop "$2" -depth 8 gray:- | od -An -v -tu1 | tr -s ' ' '\n' | grep -v '^$'; }

# Prints the test page on queue $1 into $dir/page-$1.png (100 dots per inch).
printOn() {
    local queue="$1" name="Printed$$x$RANDOM$1"
    lpadmin -d "$queue"
    QM_PRINT_LAST_NAME="$name" "${test_ui[@]}" --gtest_also_run_disabled_tests --gtest_filter='RealPrinter.*Prints*' \
        >"$dir/log/test-$queue.out" 2>&1 || { cat "$dir/log/test-$queue.out" >&2; fail "the print command failed on $queue"; }
    jobDone() { [ -z "$(lpstat -o 2>/dev/null)" ] && lpstat -W completed -o 2>/dev/null | grep -q "$queue"; }
    waitfor 60 jobDone || { lpstat -o >&2; tail "$dir/log/error_log" >&2; fail "the job on $queue did not complete"; }
    pdf() { ls -t "$out"/*"$name"*.pdf 2>/dev/null | head -n1; }
    waitfor 20 test -n "$(pdf)" || fail "no PDF named after the job in $out"
    mv "$(pdf)" "$dir/page-$queue.pdf"
    pdfinfo "$dir/page-$queue.pdf" | grep -q '^Pages: *1$' || fail "the PDF of $queue is not one page"
    pdftoppm -r 100 -gray -singlefile "$dir/page-$queue.pdf" "$dir/page-$queue" 2>/dev/null
    convert "$dir/page-$queue.pgm" "$dir/page-$queue.png"
}

# The photograph's printed width in pixels at 100 dots per inch: the run of black across the row through it.
photoWidth() {
    local png="$1" top
    top=$(levels "$png" "1x400+40+0" | awk '$1 < 64 {print NR - 1; exit}') # down the photograph's left part
    [ -n "$top" ] || { echo 0; return; }
    levels "$png" "827x1+0+$((top + 10))" | awk '$1 < 64 {n++; seen = 1; next} seen {exit} END {print n + 0}'
}
# The line pitch in pixels at 100 dots per inch: the median distance between the tops of the side text's lines.
linePitch() {
    local png="$1" left="$2"
    convert "$png" -crop "300x900+$left+0" -resize '1x900!' -depth 8 gray:- | od -An -v -tu1 | tr -s ' ' '\n' |
        grep -v '^$' | awk '{ink = $1 < 245} ink && !was {if (n++) print NR - top; top = NR} {was = ink}' |
        sort -n | awk '{d[NR] = $1} END {print d[int((NR + 1) / 2)] + 0}'
}

# The page at each printer's own resolution (QM_PRINT_RESOLUTIONS: which of the two queues; Wine's
# PostScript driver prints at 300 dots per inch whatever the queue's default).
report=""
for dpi in ${QM_PRINT_RESOLUTIONS:-600 300}; do
    printOn "quillmark-$dpi"
    png="$dir/page-quillmark-$dpi.png"
    w=$(photoWidth "$png")
    # 199 photograph pixels, 8 device pixels each: 2.65 inches at 600 dots per inch, 5.31 at 300. Lines 130
    # device pixels apart: 0.217 inch at 600 dots per inch, 0.433 at 300.
    if [ "$dpi" = 600 ]; then
        p=$(linePitch "$png" 290)
        [ "$w" -ge 261 ] && [ "$w" -le 270 ] || fail "at 600 dpi the photograph is $w/100 of an inch wide, not 2.65"
        [ "$p" -ge 20 ] && [ "$p" -le 23 ] || fail "at 600 dpi the lines are $p/100 of an inch apart, not 0.217"
    else
        p=$(linePitch "$png" 575)
        [ "$w" -ge 526 ] && [ "$w" -le 536 ] || fail "at 300 dpi the photograph is $w/100 of an inch wide, not 5.31"
        [ "$p" -ge 41 ] && [ "$p" -le 46 ] || fail "at 300 dpi the lines are $p/100 of an inch apart, not 0.433"
    fi
    report+=" at $dpi dpi: photograph $w, lines $p (1/100 inch);"
done
# A queue that stops accepting jobs: the failure message, and no job.
lpadmin -p quillmark-refuses -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
cupsreject quillmark-refuses
lpadmin -d quillmark-refuses
"${test_ui[@]}" --gtest_also_run_disabled_tests --gtest_filter='RealPrinter.*Refusing*' >"$dir/log/test-refuses.out" 2>&1 ||
    { cat "$dir/log/test-refuses.out" >&2; fail "a refusing queue did not give the failure message"; }
[ -z "$(lpstat -W all -o quillmark-refuses 2>/dev/null)" ] || fail "a job reached the refusing queue"
echo "real-printer:$report a refusing queue told"
