#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Exits 0 when every name given is the accessible name of an object of the running Quillmark, as assistive
# technology reads it through the accessibility bus (AT-SPI); else prints what is missing and exits 1.
import sys

import pyatspi

wanted = set(sys.argv[1:])
found = set()


def walk(node, depth):
    if node is None or depth > 40:
        return
    try:
        name = node.name
        count = node.childCount
    except Exception:
        return
    if name in wanted:
        found.add(name)
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1)


for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.name.lower() == "quillmark":
        walk(application, 0)
missing = sorted(wanted - found)
if missing:
    print("not heard: " + ", ".join(missing), file=sys.stderr)
sys.exit(1 if missing else 0)
