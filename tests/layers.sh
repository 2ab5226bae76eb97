#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layers depend one way only: each folder of src/ may include only the folders listed for it here (the
# map in ARCHITECTURE.md). An include of a higher layer, or of a sibling front end, fails this test.
set -euo pipefail
# The project folder is the argument, or the one this script lives in.
src="${1:-$(cd "$(dirname "$0")/.." && pwd)}/src"
declare -A allowed=(
    [base]="base"
    [model]="base model"
    [io]="base io"
    [settings]="base model io settings"
    [format]="base model io settings format"
    [journal]="base model io journal"
    [contacts]="base model contacts"
    [sync]="base model io settings format journal sync"
    [workspace]="base model io settings format journal sync contacts workspace"
    [ui]="base model io ui"
    [print]="base model io print"
    [cli]="base model io settings format journal sync contacts workspace print cli"
    [views]="base model io settings format journal contacts workspace ui print views"
    [app]="base model io settings format journal contacts workspace ui print views app"
)
status=0
for dir in "$src"/*/; do
    layer=$(basename "$dir")
    [ -n "${allowed[$layer]+x}" ] || { echo "layers: src/$layer is not in the map"; status=1; continue; }
    while IFS=: read -r file line include; do
        target=${include#*\"}
        target=${target%%/*}
        case " ${allowed[$layer]} " in
            *" $target "*) ;;
            *) echo "layers: ${file#"$1"/}:$line includes \"${include#*\"} ($layer may not use $target)"; status=1 ;;
        esac
    done < <(grep -rn --include='*.h' --include='*.cpp' -E '^#include "[a-z]+/' "$dir" | sed -E 's/^([^:]+):([0-9]+):(.*)$/\1:\2:\3/')
done
# Headers that are a layer's inside: only that layer includes them (the front ends see the workspace's use cases,
# never its sync session, so that nothing above it reaches the sync layer through it).
declare -A private=(
    [workspace/SyncSession.h]="workspace"
)
for header in "${!private[@]}"; do
    while IFS=: read -r file line _; do
        layer=${file#"$src"/}
        layer=${layer%%/*}
        [ "$layer" = "${private[$header]}" ] ||
            { echo "layers: ${file#"$src"/}:$line includes $header, which only ${private[$header]} may"; status=1; }
    done < <(grep -rn --include='*.h' --include='*.cpp' -F "#include \"$header\"" "$src" || true)
done
# The workspace's other headers are what the front ends include: none of them brings the sync layer in with it.
while IFS=: read -r file line include; do
    case " ${private[*]+${!private[*]}} " in *" ${file#"$src"/} "*) continue ;; esac
    target=${include#*\"}
    echo "layers: ${file#"$src"/}:$line includes ${target%\"}: the front ends would see the sync layer through it"
    status=1
done < <(grep -rn --include='*.h' -E '^#include "sync/' "$src/workspace" || true)
# Every include of our own names its layer.
if bare=$(grep -rn --include='*.h' --include='*.cpp' -E '^#include "[A-Za-z0-9_]+\.h"' "$src"); then
    echo "layers: includes that do not name their layer:"; echo "$bare"; status=1
fi
[ "$status" -eq 0 ] && echo "layers: every include points down"
exit "$status"
