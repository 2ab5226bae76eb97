# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the sync tests: two real Syncthing instances, "a" and "b", that share one folder (id "qm") between
# two local folders, as two machines would. They listen on 127.0.0.1 only, at ports picked here; discovery,
# relays, NAT traversal, reporting and upgrades are off, so nothing leaves this machine. Each has a home, HOME
# and XDG folders of its own under the caller's root, so nothing is written to the real home.
#
#   st_start_pair ROOT   starts both, connected; sets ST_A_DIR and ST_B_DIR (the two shared folders)
#   st_pause, st_resume  cut and restore the link between them (both sides pause the other)
#   st_rescan a|b        makes that side scan its folder now
#   st_wait_synced       until both are connected, idle, need nothing and hold the same files, byte for byte
#   st_stop              stops both and removes their homes; also run at exit, by the trap set here
#   st_at_exit COMMAND   a command of the caller's to run at exit after st_stop (the trap here is the only one)
#
# Every wait is bounded by ST_WAIT seconds and fails the test with what did not happen. Each instance also
# runs under `timeout`, so that one orphaned by a killed test ends by itself.

ST_WAIT=${ST_WAIT:-120}
ST_LIFETIME=${ST_LIFETIME:-600}
_st_py="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/syncthing.py"
_st_root="" _st_failed_start=""
declare -A ST_PID=() ST_GUI=() ST_KEY=() ST_ID=() ST_HOME=() ST_DIR=()
_st_exit_commands=()

st_fail() {
    echo "syncthing: $*" >&2
    exit 1
}

st_at_exit() { _st_exit_commands+=("$1"); }

_st_on_exit() {
    local code=$?
    if [ "$code" -ne 0 ]; then
        local side
        for side in "${!ST_HOME[@]}"; do
            [ -f "${ST_HOME[$side]}/syncthing.log" ] || continue
            echo "--- the end of Syncthing $side's log:" >&2
            tail -n 20 "${ST_HOME[$side]}/syncthing.log" >&2
        done
    fi
    st_stop
    local c
    for c in "${_st_exit_commands[@]}"; do eval "$c"; done
    exit "$code"
}
trap _st_on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The environment each instance runs in: its own home and XDG folders, no restarts, no upgrades.
_st_env_of() {
    local home=$1/home
    _st_env=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
        XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" STNODEFAULTFOLDER=1 STNOUPGRADE=1
        STNORESTART=1)
}

# Polls COMMAND (its output kept as the reason) every 0.2 s for at most ST_WAIT seconds; fails naming WHAT.
_st_until() {
    local what=$1 deadline=$((SECONDS + ST_WAIT)) reason side
    shift
    while :; do
        reason=$("$@" 2>&1) && return 0
        for side in "${!ST_PID[@]}"; do
            kill -0 "${ST_PID[$side]}" 2>/dev/null || st_fail "Syncthing $side ended while waiting: $what"
        done
        [ "$SECONDS" -ge "$deadline" ] && st_fail "not within ${ST_WAIT} s: $what (last: ${reason:-no answer})"
        sleep 0.2
    done
}

_st_py() { python3 "$_st_py" "$@"; }
_st_call() { _st_py call "${ST_GUI[$1]}" "${ST_KEY[$1]}" "$2" "$3" >/dev/null; }
_st_peer() { [ "$1" = a ] && echo b || echo a; }
_st_connected() { _st_py connected "${ST_GUI[$1]}" "${ST_KEY[$1]}" "${ST_ID[$(_st_peer "$1")]}" "$2"; }

st_start_pair() {
    [ -n "$_st_root" ] && st_fail "st_start_pair: a pair is already running"
    _st_root=$1
    local side ports
    mkdir -p "$_st_root" || st_fail "cannot make $_st_root"
    for side in a b; do
        ST_HOME[$side]="$_st_root/syncthing-$side"
        ST_DIR[$side]="$_st_root/shared-$side"
        mkdir -p "${ST_HOME[$side]}/home" "${ST_DIR[$side]}/.stfolder"
        _st_env_of "${ST_HOME[$side]}"
        env "${_st_env[@]}" syncthing generate --home="${ST_HOME[$side]}/config" --no-default-folder \
            >"${ST_HOME[$side]}/generate.log" 2>&1 || st_fail "syncthing generate failed for $side"
        ST_ID[$side]=$(env "${_st_env[@]}" syncthing serve --home="${ST_HOME[$side]}/config" --device-id) ||
            st_fail "no device ID for $side"
        ST_KEY[$side]=$(python3 -c 'import secrets; print(secrets.token_hex(16))')
    done
    read -r -a ports <<<"$(_st_py ports 4)"
    [ ${#ports[@]} -eq 4 ] || st_fail "no free ports"
    declare -A listen=([a]=${ports[0]} [b]=${ports[1]})
    ST_GUI[a]=${ports[2]} ST_GUI[b]=${ports[3]}
    for side in a b; do
        local peer
        peer=$(_st_peer "$side")
        _st_py configure "${ST_HOME[$side]}/config/config.xml" "$side" "${listen[$side]}" "${ST_GUI[$side]}" \
            "${ST_KEY[$side]}" "${ST_ID[$side]}" "$peer" "${ST_ID[$peer]}" "${listen[$peer]}" "${ST_DIR[$side]}" ||
            st_fail "cannot write the config of $side"
    done
    for side in a b; do
        # A simple command, so that $! is timeout's own process (env execs it), the leader of its group.
        _st_env_of "${ST_HOME[$side]}"
        env "${_st_env[@]}" timeout --kill-after=10 "$ST_LIFETIME" \
            syncthing serve --home="${ST_HOME[$side]}/config" --no-browser --no-restart --no-upgrade \
            --logflags=3 >"${ST_HOME[$side]}/syncthing.log" 2>&1 &
        ST_PID[$side]=$!
    done
    # shellcheck disable=SC2034 # for the caller
    ST_A_DIR=${ST_DIR[a]} ST_B_DIR=${ST_DIR[b]}
    for side in a b; do
        _st_until "the REST API of $side answers" _st_call "$side" GET /rest/system/ping
    done
    for side in a b; do
        _st_until "$side connects to its peer" _st_connected "$side" yes
    done
}

# Pauses (pause) or resumes (resume) the link on both sides, and waits until both are cut off or connected.
_st_link() {
    local action=$1 connected=$2 waiting=$3 side
    for side in a b; do
        _st_call "$side" POST "/rest/system/$action?device=${ST_ID[$(_st_peer "$side")]}" || st_fail "$side cannot $action"
    done
    for side in a b; do
        _st_until "$side $waiting its peer" _st_connected "$side" "$connected"
    done
}

st_pause() { _st_link pause no "disconnects from"; }

st_resume() { _st_link resume yes "reconnects to"; }

st_rescan() {
    case "${1:-}" in
    a | b) _st_call "$1" POST "/rest/db/scan?folder=qm" || st_fail "$1 cannot rescan" ;;
    *) st_fail "st_rescan a|b, not '${1:-}'" ;;
    esac
}

# A scan first on both sides, so that what was just written is seen without waiting for the watcher.
st_wait_synced() {
    st_rescan a
    st_rescan b
    _st_until "both sides hold the same files and need nothing" _st_py synced \
        "${ST_GUI[a]}" "${ST_KEY[a]}" "${ST_ID[a]}" "${ST_DIR[a]}" "${ST_GUI[b]}" "${ST_KEY[b]}" "${ST_ID[b]}" "${ST_DIR[b]}"
}

# Asks each to end, waits for it (killing one that does not end in 20 s), then removes the homes.
st_stop() {
    local side pid i
    # Each runs under `timeout`, which leads a process group of its own: the group is signalled.
    for side in "${!ST_PID[@]}"; do kill -TERM -- "-${ST_PID[$side]}" 2>/dev/null || kill -TERM "${ST_PID[$side]}" 2>/dev/null; done
    for side in "${!ST_PID[@]}"; do
        pid=${ST_PID[$side]}
        for ((i = 0; i < 100; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        kill -0 "$pid" 2>/dev/null && { echo "syncthing: $side did not end; killed" >&2; kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null; }
        wait "$pid" 2>/dev/null
        unset "ST_PID[$side]"
    done
    for side in "${!ST_HOME[@]}"; do rm -rf "${ST_HOME[$side]}"; done
    ST_HOME=()
    _st_root=""
}
