#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What syncthing.sh does better in Python than in bash: free ports, each instance's config.xml, the REST
questions (with their JSON answers) and comparing the two shared folders byte for byte."""
import hashlib
import json
import os
import socket
import sys
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

FOLDER_ID = "qm"
# Syncthing's own files in a shared folder, never part of what is shared.
OWN_NAMES = {".stfolder", ".stignore", ".stversions"}


def is_own(name):
    return name in OWN_NAMES or (name.startswith("~syncthing~") or name.startswith(".syncthing.")) and name.endswith(
        ".tmp")


def ports(count):
    """Ports free on 127.0.0.1, all held at once so that they differ (another process may still take one before
    Syncthing does; the instance then fails to start and says so in its log)."""
    held = []
    for _ in range(int(count)):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        held.append(s)
    print(" ".join(str(s.getsockname()[1]) for s in held))
    for s in held:
        s.close()


def set_text(parent, tag, text):
    found = parent.findall(tag)
    for extra in found[1:]:
        parent.remove(extra)
    node = found[0] if found else ET.SubElement(parent, tag)
    node.text = str(text)


def configure(config, name, listen_port, gui_port, api_key, self_id, peer_name, peer_id, peer_port, folder):
    """Only this machine's loopback, nothing announced or reported, the peer at a fixed address and the one
    shared folder, watched and rescanned often so that a change travels in seconds."""
    tree = ET.parse(config)
    root = tree.getroot()
    for device in root.findall("device"):
        if device.get("id") == self_id:
            device.set("name", name)
    peer = ET.SubElement(root, "device", {"id": peer_id, "name": peer_name, "compression": "metadata",
                                          "introducer": "false", "skipIntroductionRemovals": "false",
                                          "introducedBy": ""})
    set_text(peer, "address", f"tcp://127.0.0.1:{peer_port}")
    set_text(peer, "paused", "false")
    set_text(peer, "autoAcceptFolders", "false")

    gui = root.find("gui")
    gui.set("enabled", "true")
    gui.set("tls", "false")
    set_text(gui, "address", f"127.0.0.1:{gui_port}")
    set_text(gui, "apikey", api_key)

    options = root.find("options")
    for tag, value in [("listenAddress", f"tcp://127.0.0.1:{listen_port}"), ("globalAnnounceEnabled", "false"),
                       ("localAnnounceEnabled", "false"), ("relaysEnabled", "false"), ("natEnabled", "false"),
                       ("urAccepted", "-1"), ("urSeen", "3"), ("crashReportingEnabled", "false"),
                       ("autoUpgradeIntervalH", "0"), ("startBrowser", "false"), ("stunKeepaliveStartS", "0"),
                       ("announceLANAddresses", "false"), ("restartOnWakeup", "false"),
                       ("reconnectionIntervalS", "5"), ("setLowPriority", "false"), ("minHomeDiskFree", "0")]:
        set_text(options, tag, value)
    for notice in options.findall("unackedNotificationID"):
        options.remove(notice)

    shared = ET.SubElement(root, "folder", {"id": FOLDER_ID, "label": FOLDER_ID, "path": folder,
                                            "type": "sendreceive", "rescanIntervalS": "5",
                                            "fsWatcherEnabled": "true", "fsWatcherDelayS": "1",
                                            "ignorePerms": "false", "autoNormalize": "true"})
    set_text(shared, "filesystemType", "basic")
    for device_id in (self_id, peer_id):
        ET.SubElement(shared, "device", {"id": device_id, "introducedBy": ""})
    free = ET.SubElement(shared, "minDiskFree", {"unit": "%"})
    free.text = "0"
    set_text(shared, "markerName", ".stfolder")
    tree.write(config, encoding="unicode")


def rest(port, key, method, path, timeout=30):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", method=method,
                                     headers={"X-API-Key": key})
    with urllib.request.urlopen(request, timeout=timeout) as answer:
        body = answer.read()
    return json.loads(body) if body.strip() else None


def call(port, key, method, path):
    """One REST call; exit code 1 with the reason when it fails."""
    try:
        answer = rest(port, key, method, path, timeout=90)
    except (OSError, urllib.error.URLError, ValueError) as e:
        print(f"{method} {path}: {e}", file=sys.stderr)
        sys.exit(1)
    if answer is not None:
        print(json.dumps(answer))


def connected(port, key, peer_id, want):
    """Exit 0 when the peer's connection is as wanted ("yes" or "no"); else prints how it is."""
    try:
        answer = rest(port, key, "GET", "/rest/system/connections", timeout=10)
    except (OSError, urllib.error.URLError, ValueError) as e:
        print(f"no answer from the REST API on port {port}: {e}")
        sys.exit(1)
    now = bool(answer.get("connections", {}).get(peer_id, {}).get("connected"))
    if now != (want == "yes"):
        print("connected" if now else "not connected")
        sys.exit(1)


def files_of(top):
    found = {}
    for folder, dirs, names in os.walk(top):
        dirs[:] = sorted(d for d in dirs if not is_own(d))
        for name in names:
            if is_own(name):
                continue
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, top)] = hashlib.sha256(f.read()).hexdigest()
    return found


def difference(dir_a, dir_b):
    """The first way the two folders differ, or None."""
    try:
        a, b = files_of(dir_a), files_of(dir_b)
    except OSError as e:  # a file renamed away while it is read: not the same yet
        return f"a folder changed while read ({e})"
    for name in sorted(set(a) | set(b)):
        if name not in b:
            return f"{name} only on a"
        if name not in a:
            return f"{name} only on b"
        if a[name] != b[name]:
            return f"{name} differs"
    return None


def folder_state(port, key, peer_id):
    """Why this side is not settled, or None when its folder is idle, needs nothing and believes that the peer
    needs nothing either."""
    status = rest(port, key, "GET", f"/rest/db/status?folder={FOLDER_ID}", timeout=10)
    if status.get("state") != "idle":
        return f"folder is {status.get('state')} {status.get('error') or ''}".strip()
    if status.get("needTotalItems", 0) or status.get("pullErrors", 0):
        return f"needs {status.get('needTotalItems')} items, {status.get('pullErrors')} pull errors"
    completion = rest(port, key, "GET", f"/rest/db/completion?folder={FOLDER_ID}&device={peer_id}", timeout=10)
    if completion.get("needItems", 0) or completion.get("completion") != 100:
        return f"the peer is {completion.get('completion')}% complete, needing {completion.get('needItems')} items"
    return None


def synced(port_a, key_a, id_a, dir_a, port_b, key_b, id_b, dir_b):
    """Exit 0 when both sides are connected and settled and their folders hold the same files with the same
    bytes; else prints the first reason why not."""
    try:
        for side, port, key, peer in (("a", port_a, key_a, id_b), ("b", port_b, key_b, id_a)):
            answer = rest(port, key, "GET", "/rest/system/connections", timeout=10)
            if not answer.get("connections", {}).get(peer, {}).get("connected"):
                print(f"{side} is not connected to its peer")
                sys.exit(1)
            reason = folder_state(port, key, peer)
            if reason:
                print(f"on {side}: {reason}")
                sys.exit(1)
    except (OSError, urllib.error.URLError, ValueError) as e:
        print(f"no answer from a REST API: {e}")
        sys.exit(1)
    reason = difference(dir_a, dir_b)
    if reason:
        print(reason)
        sys.exit(1)


if __name__ == "__main__":
    commands = {"ports": ports, "configure": configure, "call": call, "connected": connected, "synced": synced}
    commands[sys.argv[1]](*sys.argv[2:])
