#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Each Windows program given imports only DLLs that every supported Windows has: a DLL of the compiler or of a
# library (libstdc++, libgcc, libwinpthread, zlib) would be missing on a machine where Wine does not put one in.
# $@: the .exe files as they are shipped.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: imports.sh PROGRAM.exe..." >&2; exit 2; }
# Windows' own, as Windows names them (compared without regard to case).
allowed="advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winspool.drv ws2_32.dll bcrypt.dll crypt32.dll"
status=0
for program in "$@"; do
    imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
    [ -n "$imports" ] || { echo "FAILED: $program imports nothing (not a program?)" >&2; status=1; continue; }
    for dll in $imports; do
        case "$dll" in
        api-ms-win-*) continue ;; # the Universal C runtime's API sets, part of Windows
        esac
        if ! tr -s " \n" "\n\n" <<<"$allowed" | grep -qxF -- "$dll"; then
            echo "FAILED: $(basename "$program") imports $dll, which Windows does not have" >&2
            status=1
        fi
    done
done
[ $status = 0 ] && echo "imports: only Windows' own DLLs"
exit $status
