#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/run builds only the targets it names, but the program loads some of its code at run time: every
# module must be among what those targets build, or File > Print and "Save Picture" as SVG fail in a program
# started that way. Asks Ninja for the inputs of scripts/run's targets in this build tree.
set -euo pipefail
source="$1" build="$2"
shift 2
fail() { echo "run-builds-modules: $*" >&2; exit 1; }
[ $# -gt 0 ] || fail "no module targets were given"
# The targets of scripts/run's build command; with no --target it builds everything.
targets=$(sed -n 's/.*cmake --build[^)]*--target \([^)]*\)).*/\1/p' "$source/scripts/run")
if [ -z "$targets" ]; then
    grep -q 'cmake --build' "$source/scripts/run" || fail "scripts/run has no cmake --build command"
    targets=all
fi
# shellcheck disable=SC2086 # the targets are separate words
inputs=$(ninja -C "$build" -t inputs $targets) || fail "ninja does not know the targets: $targets"
for module in "$@"; do
    grep -qxF "${module#"$build"/}" <<<"$inputs" || fail "scripts/run ($targets) does not build $module"
done
echo "run-builds-modules: $targets build $*"
