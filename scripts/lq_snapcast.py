#!/usr/bin/python3
"""Helpers of the Snapcast proof (scripts/e2e-snapcast). Standard library only.

  lq_snapcast.py connected HOST PORT N   exit 0 when the server's status shows N players connected
  lq_snapcast.py check WORK TOL SPREAD   read WORK/bells.txt (bench_snapcast's lines) and the
                                         recordings WORK/recA, WORK/recB; print the onsets per
                                         player against each bell's second and the spread between
                                         the players; exit 1 when a bell is missed, a median onset
                                         is beyond ±TOL ms, the players are apart by more than
                                         SPREAD ms in the median (15 ms on any one bell), or
                                         something nobody rang is heard
"""

import json
import os
import socket
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lq_audio  # noqa: E402

BELL_HZ = 880
# No single bell's players further apart than this (under a server's block: a player a block off
# is a fault, a few milliseconds on one bell are a load spike of this shared machine); the median
# over the bells is held to the given spread.
SPREAD_ONE_MS = 15.0
PLAYERS = "AB"


def connected(host, port, want):
    s = socket.create_connection((host, port), 2)
    s.settimeout(2)
    s.sendall(b'{"id":1,"jsonrpc":"2.0","method":"Server.GetStatus"}\r\n')
    buf = b""
    while not buf.endswith(b"\n"):
        piece = s.recv(65536)
        if not piece:
            return False
        buf += piece
    server = json.loads(buf)["result"]["server"]
    n = sum(1 for g in server["groups"] for c in g["clients"] if c["connected"])
    return n == want


def check(work, tolerance, spread_max):
    dues = []
    with open(os.path.join(work, "bells.txt")) as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] == "bell":
                dues.append((int(fields[1]), float(fields[2])))
    problems = []
    if not dues:
        problems.append("no bell was rung")
    onsets = {}
    for p in PLAYERS:
        _t0, sounds, clicks = lq_audio.calibrated(os.path.join(work, "rec" + p))
        sounds = [s for s in sounds if not lq_audio.is_click(s)]
        heard = [d for _at, d in clicks if d is not None]
        if heard:
            print("player %s: reference clicks heard %s ms after launch"
                  % (p, ", ".join("%+.1f" % d for d in heard)))
        lq_audio.check_clock(clicks, problems)
        onsets[p] = []
        used = []
        for due, _placed in dues:
            near = [s for s in sounds if abs(s[2] - BELL_HZ) < 60 and -0.5 < s[0] - due < 0.5]
            if not near:
                problems.append("player %s: the bell of %s not heard" % (p, lq_audio.fmt_time(due)))
                onsets[p].append(None)
                continue
            used.append(near[0])
            onsets[p].append((near[0][0] - due) * 1000.0)
        for s in sounds:
            if s not in used:
                problems.append("player %s: a sound nobody rang at %s (%.0f Hz)"
                                % (p, lq_audio.fmt_time(s[0]), s[2]))
    for p in PLAYERS:
        heard = [d for d in onsets[p] if d is not None]
        if heard:
            med = statistics.median(heard)
            print("player %s: onset against the second: median %+.1f ms, min %+.1f, max %+.1f (n=%d)"
                  % (p, med, min(heard), max(heard), len(heard)))
            if abs(med) > tolerance:
                problems.append("player %s: median onset %+.1f ms, beyond ±%.0f ms" % (p, med, tolerance))
    spreads = [abs(a - b) for a, b in zip(onsets["A"], onsets["B"]) if a is not None and b is not None]
    if spreads:
        print("spread between the players: median %.1f ms, max %.1f ms"
              % (statistics.median(spreads), max(spreads)))
        if statistics.median(spreads) > spread_max:
            problems.append("players apart by %.1f ms in the median (over %.0f ms)"
                            % (statistics.median(spreads), spread_max))
        if max(spreads) > SPREAD_ONE_MS:
            problems.append("players apart by %.1f ms on one bell (over %.0f ms)" % (max(spreads), SPREAD_ONE_MS))
    placed = [(pl - due) * 1000.0 for due, pl in dues if pl > 0]
    if placed:
        print("the device placed the first sample %+.1f ms from the second (median)"
              % statistics.median(placed))
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


def main(argv):
    if len(argv) >= 5 and argv[1] == "connected":
        try:
            return 0 if connected(argv[2], int(argv[3]), int(argv[4])) else 1
        except (OSError, ValueError, KeyError):
            return 1
    if len(argv) >= 5 and argv[1] == "check":
        return check(argv[2], float(argv[3]), float(argv[4]))
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
