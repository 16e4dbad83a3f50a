#!/usr/bin/python3
"""Checks of `lingquanctl status` for the desktop proof of the sound output (scripts/e2e-output).

Standard library only.

  lq_status.py lines STATUS.txt CODE SOUND [RINGER]
      STATUS.txt is what `lingquanctl status` printed, CODE its exit code, SOUND the sound line
      expected after "sound: ", RINGER "running" (default) or "stopped". Checks that the sound
      line is SOUND, the ringer line says what RINGER says, and that CODE is the level the
      lines call for, worked out here from each line on its own: a ringer not running or a
      failed bell is CRITICAL (2); a late bell, a clock that is unsynchronised or over a
      second off, and a problem in parentheses on the sound line are WARNING (1); else OK (0).
      The verdict line must name that level, and list the sound line's problems among its
      reasons exactly when there are any. Prints the clock line, which decides between OK and
      WARNING where the machine's clock is not synchronised (a container, say).
  lq_status.py metrics METRICS.tsv CODE NAME=VALUE...
      METRICS.tsv is what tests/health/exposition_check printed for `lingquanctl status
      --metrics` (NAME, VALUE, TYPE per line), CODE the command's exit code. Checks that every
      metric is a lingquan_ gauge, lingquan_status equals CODE, and each NAME has VALUE.
Exit 1 on a failed check.
"""

import re
import sys

LEVELS = ["OK", "WARNING", "CRITICAL", "UNKNOWN"]
# A clock off by more than this is a warning (health/core/ClockHealth.h, kOffsetWarnSeconds).
OFFSET_WARN_S = 1.0


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def subject(lines, name):
    hits = [line[len(name) + 2:] for line in lines if line.startswith(name + ": ")]
    return hits[0] if len(hits) == 1 else None


def clock_level(text):
    """WARNING for "unsynchronised", or for "synchronised" with an offset or error over a
    second; "unknown" says nothing either way."""
    if text.startswith("unsynchronised"):
        return 1
    for figure in re.findall(r"(?:offset|error) ([+-]?[0-9.]+) s", text):
        if text.startswith("synchronised") and abs(float(figure)) > OFFSET_WARN_S:
            return 1
    return 0


def check_lines(path, code, sound, ringer):
    problems = []
    lines = read_lines(path)
    if not lines:
        return ["status printed nothing"]
    verdict = re.match(r"^LINGQUAN (OK|WARNING|CRITICAL|UNKNOWN) - (.*)$", lines[0])
    if not verdict:
        return ["the first line is no verdict: %r" % lines[0]]
    expected = 0
    reasons_for_sound = []

    got_ringer = subject(lines, "ringer")
    if ringer == "running":
        if not got_ringer or not got_ringer.startswith("running, pid "):
            problems.append("ringer line %r, a running ringer expected" % got_ringer)
    else:
        if got_ringer != "not running":
            problems.append("ringer line %r, 'not running' expected" % got_ringer)
        expected = max(expected, 2)

    failures = subject(lines, "failures today")
    m = re.match(r"^(\d+) failed, (\d+) late$", failures or "")
    if not m:
        problems.append("failures line %r unreadable" % failures)
    else:
        if int(m.group(1)) > 0:
            expected = max(expected, 2)
        if int(m.group(2)) > 0:
            expected = max(expected, 1)

    clock = subject(lines, "clock")
    if clock is None:
        problems.append("no clock line")
    else:
        expected = max(expected, clock_level(clock))

    got_sound = subject(lines, "sound")
    if got_sound != sound:
        problems.append("sound line %r, expected %r" % (got_sound, sound))
    m = re.search(r" \((.*)\)$", sound)
    if m:
        reasons_for_sound = [m.group(1)]
        expected = max(expected, 1)

    reasons = [] if verdict.group(2) == "bells ready" else verdict.group(2).split("; ")
    for r in reasons_for_sound:
        if r not in reasons:
            problems.append("the verdict's reasons %r leave out the sound output's %r" % (reasons, r))
    sound_words = ("muted", "volume", "chosen output", "no sound server", "no output")
    if not reasons_for_sound:
        stray = [r for r in reasons if r.startswith(sound_words)]
        if stray:
            problems.append("the verdict blames the sound output (%r) although its line is fine" % stray)
    if code != expected:
        problems.append("exit code %d, expected %d (%s) from the lines" % (code, expected, LEVELS[expected]))
    if verdict.group(1) != LEVELS[code if 0 <= code < 4 else 3]:
        problems.append("verdict %s does not match exit code %d" % (verdict.group(1), code))
    print("status: exit %d, %s; clock: %s; sound: %s" % (code, lines[0], clock, got_sound))
    return problems


def check_metrics(path, code, wanted):
    problems = []
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 3:
                problems.append("unreadable line %r" % line)
                continue
            name, value, kind = fields
            values[name] = float(value)
            if not name.startswith("lingquan_"):
                problems.append("metric %s outside lingquan_" % name)
            if kind != "gauge":
                problems.append("metric %s is a %s, not a gauge" % (name, kind))
    if values.get("lingquan_status") != float(code):
        problems.append("lingquan_status %s, but status exited %d" % (values.get("lingquan_status"), code))
    for item in wanted:
        name, value = item.split("=", 1)
        if name not in values:
            problems.append("%s missing" % name)
        elif values[name] != float(value):
            problems.append("%s is %g, expected %s" % (name, values[name], value))
    print("metrics: " + ", ".join("%s %g" % (n[len("lingquan_"):], v) for n, v in sorted(values.items())
                                  if n in ("lingquan_status", "lingquan_ringer_running", "lingquan_output_muted",
                                           "lingquan_output_volume_ratio", "lingquan_sound_server_up")))
    return problems


def main(argv):
    if len(argv) >= 5 and argv[1] == "lines":
        problems = check_lines(argv[2], int(argv[3]), argv[4], argv[5] if len(argv) > 5 else "running")
    elif len(argv) >= 4 and argv[1] == "metrics":
        problems = check_metrics(argv[2], int(argv[3]), argv[4:])
    else:
        print(__doc__)
        return 2
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
