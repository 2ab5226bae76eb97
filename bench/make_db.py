#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A database of N realistic profiles in the stored form: make_db.py N FILE
import random, sys
n, path = int(sys.argv[1]), sys.argv[2]
random.seed(5)
first = ["Anna", "Ben", "Clara", "David", "Emma", "Felix", "\x01Mary%20Ann"]
place = ["London", "Leeds", "Manchester", "N/A", "\x01New%20York"]
with open(path, "wb") as f:
    for i in range(n):
        t = [str(random.randint(1, 28)), str(random.randint(1, 12)), "2025", "images/%d.bmp" % i,
             random.choice(first), "Smith%d" % i, str(i % 5), str(random.randint(1, 28)), str(random.randint(1, 12)),
             str(random.randint(1940, 2010)), random.choice(place), random.choice(place), "British", "Engineer", "BSc",
             "\x01Run%20a%20marathon%0D%0Aand%20travel", "N/A"] + [str(random.randint(0, 40)) for _ in range(23)]
        f.write((" ".join(t) + " \r\n").encode("latin-1"))
