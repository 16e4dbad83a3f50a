#!/usr/bin/python3
"""The desktop proof's check of the ring journal against the recording.

  lq_journal.py check DIR PLAN.json HISTORY.tsv [--require-lateness]

HISTORY.tsv is what `lingquanctl history` printed after the run (tab-separated: when, event,
key, late-ms, tracks, note). Checks, for the plan of scripts/e2e:
  - every entry the recording heard has a "start" line for its due second;
  - where the line gives the first track's lateness (the media device measured it), it lies
    within 50 ms of the recording's onset for that entry; with --require-lateness a start
    without it fails too;
  - an entry of several passes has an "end" line with that many passes; an entry cut off by
    the next one has a "cut-off" line;
  - each silent entry has a "silent" line for its second with the plan's reason;
  - the program's start and end and the automatic shutdown (armed, countdown, command run).
Exit 1 on a failed check.
"""

import datetime
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lq_audio  # noqa: E402

TOLERANCE_MS = 50.0


def read_history(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 6:
                continue
            when = datetime.datetime.fromisoformat(fields[0]).timestamp()
            late = None if fields[3] == "-" else float(fields[3])
            rows.append({"when": when, "event": fields[1], "key": fields[2], "late": late,
                         "tracks": fields[4], "note": fields[5]})
    return rows


def check(rec_dir, plan, history, require_lateness):
    problems = []
    _t0, sounds, _clicks = lq_audio.calibrated(rec_dir)
    lo, hi = plan["window"]
    heard = [s for s in sounds if lo <= s[0] <= hi and not lq_audio.is_click(s)]
    playing = sorted([e for e in plan["entries"] if "pitches" in e], key=lambda e: e["due"])
    at_second = lambda ev, due: [r for r in history if r["event"] == ev and abs(r["when"] - due) < 0.001]
    compared, unreported, diffs = 0, 0, []
    for i, e in enumerate(playing):
        until = playing[i + 1]["due"] if i + 1 < len(playing) else hi
        mine = [s for s in heard if e["due"] - 0.5 <= s[0] < until]
        if not mine:
            continue  # the recording's own check reports it
        measured = (mine[0][0] - e["due"]) * 1000.0
        starts = at_second("start", e["due"])
        if len(starts) != 1:
            problems.append("%s: %d 'start' lines in the journal for its second, 1 expected"
                            % (e["name"], len(starts)))
            continue
        late = starts[0]["late"]
        if late is None:
            unreported += 1
            if require_lateness:
                problems.append("%s: the journal gives no lateness (the device did not report it)" % e["name"])
            print("journal: %-28s start listed; lateness not reported by the device "
                  "(recording: %+.1f ms)" % (e["name"], measured))
        else:
            compared += 1
            diffs.append(abs(late - measured))
            print("journal: %-28s start listed %+5.0f ms late, recording %+7.1f ms (difference %.1f ms)"
                  % (e["name"], late, measured, abs(late - measured)))
            # A plan may allow an entry more: a start made at once on a sound output opened
            # cold (not got ready ahead) is timed from the pipeline's clock, before the output's
            # own start-up.
            tolerance = e.get("journal_tolerance_ms", TOLERANCE_MS)
            if abs(late - measured) > tolerance:
                problems.append("%s: the journal says %+.0f ms late, the recording %+.1f ms (more than %.0f ms "
                                "apart)" % (e["name"], late, measured, tolerance))
        key = starts[0]["key"]
        if e.get("passes", 1) > 1:
            ends = [r for r in at_second("end", e["due"]) if r["key"] == key]
            if not ends or ends[0]["note"] != "%d passes" % e["passes"]:
                problems.append("%s: no 'end' line after %d passes (got %s)"
                                % (e["name"], e["passes"], [r["note"] for r in ends]))
        if e.get("cut_at"):
            if not [r for r in at_second("cut-off", e["due"]) if r["key"] == key]:
                problems.append("%s: no 'cut-off' line although the next entry cut it off" % e["name"])
    for e in plan["entries"]:
        if "silent" not in e:
            continue
        lines = at_second("silent", e["due"])
        if not lines:
            problems.append("%s: no 'silent' line for its second" % e["name"])
        elif e.get("reason") and lines[0]["note"] != e["reason"]:
            problems.append("%s: silent because of '%s', expected '%s'" % (e["name"], lines[0]["note"], e["reason"]))
    # The plan names the program events its run must leave (the window program's day by default).
    for ev in plan.get("journal_events", ("program-start", "shutdown-armed", "shutdown-countdown",
                                          "shutdown-run", "program-end")):
        if not [r for r in history if r["event"] == ev and r["when"] >= lo - 120]:
            problems.append("no '%s' line in the journal" % ev)
    print("journal: lateness compared for %d start(s)%s; %d start(s) without the device's figure"
          % (compared, " (largest difference %.1f ms)" % max(diffs) if diffs else "", unreported))
    return problems


def main(argv):
    if len(argv) < 5 or argv[1] != "check":
        print(__doc__)
        return 2
    with open(argv[3]) as f:
        plan = json.load(f)
    problems = check(argv[2], plan, read_history(argv[4]), "--require-lateness" in argv[5:])
    for p in problems:
        print("FAIL: journal: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
