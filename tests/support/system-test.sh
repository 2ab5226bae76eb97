# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the system tests (the label "system"). A test whose machine lacks what it needs says why and is
# skipped with exit 77, which ctest shows as "Skipped"; where QM_SYSTEM_TESTS=required (CI), it fails instead,
# so a green CI has run every one of them.
cannot_run() {
    echo "$(basename "$0"): cannot run here: $*" >&2
    [ "${QM_SYSTEM_TESTS:-}" = required ] && exit 1
    exit 77
}
# Each command named must be on the PATH.
require_commands() {
    local c
    for c in "$@"; do
        command -v "$c" >/dev/null || cannot_run "$c is missing (scripts/setup installs it)"
    done
}
