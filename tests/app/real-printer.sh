#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A page through a real CUPS server: starts a private cupsd (its own folder, a socket only), makes a cups-pdf
# queue the default destination, prints through the program's Print command (test_ui's RealPrinter test,
# offscreen) and reads back the PDF that the queue writes. Fails when it did not print.
set -euo pipefail
test_ui="$1"
fail() { echo "real-printer: $*" >&2; exit 1; }
waitfor() {
    local limit=$(( $1 * 20 )); shift
    for _ in $(seq 1 "$limit"); do "$@" && return 0; sleep 0.05; done
    return 1
}
command -v cupsd >/dev/null || fail "cupsd is missing: scripts/setup installs cups"
[ "$(id -u)" -eq 0 ] || fail "a private cupsd runs only as root here (it changes to the user lp)"

dir=$(mktemp -d)
chmod 755 "$dir"
cleanup() {
    [ -n "${cupsd:-}" ] && kill "$cupsd" 2>/dev/null && wait "$cupsd" 2>/dev/null
    rm -rf "$dir"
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
lpadmin -p quillmark-test -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
lpadmin -d quillmark-test

# cups-pdf writes into the user's PDF folder, named after the job: a name of our own finds our page.
name="Printed$$x$RANDOM"
out="$(getent passwd "$(id -un)" | cut -d: -f6)/PDF"
export QM_PRINT_LAST_NAME="$name"
"$test_ui" --gtest_also_run_disabled_tests --gtest_filter='RealPrinter.*' >"$dir/log/test.out" 2>&1 ||
    { cat "$dir/log/test.out" >&2; fail "the print command failed"; }
jobDone() { [ -z "$(lpstat -o 2>/dev/null)" ] && lpstat -W completed -o 2>/dev/null | grep -q quillmark-test; }
waitfor 60 jobDone || { lpstat -o >&2; tail "$dir/log/error_log" >&2; fail "the job did not complete"; }
pdf() { ls -t "$out"/*"$name"*.pdf 2>/dev/null | head -n1; }
waitfor 20 test -n "$(pdf)" || fail "no PDF named after the job in $out"
mv "$(pdf)" "$dir/page.pdf"
# One page, with the side text where the geometry puts it: dark pixels from about 1697 / 600 of an inch
# (plus the printer's margin) in the top band, none at the very left where no photograph was printed.
pdfinfo "$dir/page.pdf" | grep -q '^Pages: *1$' || fail "the PDF is not one page"
pdftoppm -r 100 -gray -singlefile "$dir/page.pdf" "$dir/page" && convert "$dir/page.pgm" "$dir/page.png"
dark() { convert "$dir/page.png" -crop "$1" -format '%[fx:minima.intensity < 0.5 ? 1 : 0]' info:; }
[ "$(dark 400x80+140+0)" = 1 ] || fail "no text to the right of the photograph's place"
[ "$(dark 120x120+0+0)" = 0 ] || fail "something printed where no photograph was"
echo "real-printer: printed through CUPS into $(basename "$out")"
