#!/usr/bin/python3
"""Recording and analysis helpers for the desktop proof (scripts/e2e) and bench/bench_e2e.

Standard library only.

  lq_audio.py record DIR           record the sound server's null-sink monitor into DIR/rec.raw
                                   (s16le, mono, 48 kHz) and log arrival times into DIR/rec.times
                                   until SIGTERM/SIGINT. PULSE_SERVER names the server.
  lq_audio.py click DIR FILE T...  play FILE with paplay at each wall-clock time T (epoch seconds);
                                   logs the launch times into DIR/clicks.txt
  lq_audio.py play DIR LOG FILE T...
                                   as click, logging into DIR/LOG (not a reference click)
  lq_audio.py tone FILE HZ SECONDS write a sine tone (wav or mp3 through sox)
  lq_audio.py segments DIR         print the sounds found in the recording (wall-clock onset, end,
                                   pitch) after calibrating the recording clock
  lq_audio.py check DIR PLAN.json  check the recording against a plan (see check_plan); exit 1 on
                                   a failed check
  lq_audio.py delays DIR PLAN.json print p50/p99/max of due-second-to-onset delays
  lq_audio.py bench DIR PLAN.json  the program against paplay launched at the second: onsets,
                                   heard lengths, the gap between two tracks of a pass
"""

import array
import json
import math
import os
import signal
import subprocess
import sys
import threading
import time

RATE = 48000
FRAME = 48  # 1 ms
# Amplitude (of 32767) a sample must exceed to count as sound; tones are made at -6 dBFS.
THRESHOLD = 1500
# A sound ends after this much silence; shorter quiet spans belong to the same sound.
GAP_MS = 15
# paplay launched at a wall-clock moment is heard about this much later on this set-up; a
# reference click heard much earlier or later than that means the recording clock is off.
CLICK_FLOOR_MS = 18.0
CLICK_TOLERANCE_MS = 25.0
CLICK_HZ = 5000
# How far the recording can place a sound before its true onset. The null sink renders (and its
# monitor hands over) each block as far ahead of its time as the sink's configured latency,
# which the recording's own latency sets: the recorder reads that latency off the server and the
# recording's clock is moved by it (sink_latency_s). What is left is the spread of the arrival
# times the clock is estimated from; anything earlier than this is a real early start.
EARLY_TOLERANCE_MS = 10.0


# ---- recording ----------------------------------------------------------------------------


def configured_latency_us(sink):
    """The sink's configured latency as `pactl list sinks` reports it, or None."""
    try:
        text = subprocess.run(["pactl", "list", "sinks"], capture_output=True, text=True,
                              timeout=5).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    name = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("Name:"):
            name = line.split(":", 1)[1].strip()
        elif line.startswith("Latency:") and name == sink and "configured" in line:
            try:
                return int(line.split("configured", 1)[1].split()[0])
            except (IndexError, ValueError):
                return None
    return None


def note_sink_latency(out_dir, source):
    """Writes the monitored sink's configured latency (in microseconds) beside the recording,
    once the recording runs (the recording's own latency request has set it by then), and
    again at each later look so a change shows; sink.latency holds the first reading."""
    if not source.endswith(".monitor"):
        return
    sink = source[: -len(".monitor")]
    time.sleep(2.5)
    us = configured_latency_us(sink)
    if us is not None:
        with open(os.path.join(out_dir, "sink.latency"), "w") as f:
            f.write("%d\n" % us)


def sink_latency_s(rec_dir):
    """The monitored sink's configured latency noted by the recorder, in seconds (0 if none)."""
    try:
        with open(os.path.join(rec_dir, "sink.latency")) as f:
            return int(f.read().split()[0]) / 1e6
    except (OSError, ValueError, IndexError):
        return 0.0


def record(out_dir):
    """Runs parec on the monitor with a short latency so that data arrives steadily (every
    ~10 ms) instead of in 2-second bursts, and logs when each piece arrived."""
    os.makedirs(out_dir, exist_ok=True)
    raw = open(os.path.join(out_dir, "rec.raw"), "wb")
    log = open(os.path.join(out_dir, "rec.times"), "w")
    source = os.environ.get("LQ_MONITOR", "lqnull.monitor")
    parec = subprocess.Popen(
        ["parec", "-d", source, "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=1",
         "--latency-msec=" + os.environ.get("LQ_REC_LATENCY_MS", "10") + ""],
        stdout=subprocess.PIPE)
    threading.Thread(target=note_sink_latency, args=(out_dir, source), daemon=True).start()
    stopping = []

    def stop(_sig, _frm):
        stopping.append(True)
        try:
            parec.terminate()
        except OSError:
            pass

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    total = 0
    fd = parec.stdout.fileno()
    while True:
        try:
            data = os.read(fd, 8192)
        except InterruptedError:
            continue
        now = time.time()
        if not data:
            break
        raw.write(data)
        total += len(data)
        log.write("%.6f %d\n" % (now, total // 2))
        if stopping:
            continue
    raw.close()
    log.close()
    parec.wait()


def read_times(rec_dir):
    times = []
    with open(os.path.join(rec_dir, "rec.times")) as f:
        for line in f:
            t, n = line.split()
            times.append((float(t), int(n)))
    return times


def sample_zero_time(times):
    """Wall-clock time of the recording's first sample, from the steady part of the arrivals.

    Sample n arrives no earlier than t0 + n/RATE; the smallest arrival - n/RATE over the steady
    part (after the first 2 s, when parec has settled) is that bound plus the smallest delivery
    lag. The first pieces come in a burst and are left out."""
    if not times:
        raise SystemExit("the recording is empty: parec delivered nothing")
    first = times[0][0]
    steady = [(t, n) for t, n in times if t - first > 2.0]
    if len(steady) < 50:
        steady = times
    return min(t - n / RATE for t, n in steady)


def load_samples(rec_dir):
    samples = array.array("h")
    path = os.path.join(rec_dir, "rec.raw")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


# ---- tones and clicks ---------------------------------------------------------------------


def tone(path, hz, seconds):
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", path, "synth", str(seconds), "sine",
                    str(hz), "gain", "-6"], check=True)


def click(rec_dir, path, at_times, log_name="clicks.txt"):
    """Plays `path` at each wall-clock time; waits until the given moment by sleeping and then
    spinning for the last milliseconds, so the launch is within a fraction of a millisecond."""
    log = open(os.path.join(rec_dir, log_name), "a")
    procs = []
    for at in sorted(at_times):
        while True:
            left = at - time.time()
            if left <= 0:
                break
            time.sleep(left - 0.003 if left > 0.004 else 0)
        launched = time.time()
        procs.append(subprocess.Popen(["paplay", path]))
        log.write("%.6f %.6f\n" % (at, launched))
        log.flush()
    for p in procs:
        p.wait()
    log.close()


# ---- analysis -----------------------------------------------------------------------------


def pitch(samples, start, count):
    """Frequency from zero crossings over `count` samples (sine tones only)."""
    end = min(len(samples), start + count)
    crossings = 0
    prev = samples[start] if start < end else 0
    first = last = None
    for i in range(start + 1, end):
        s = samples[i]
        if (prev < 0) != (s < 0):
            crossings += 1
            if first is None:
                first = i
            last = i
        prev = s
    if crossings < 2:
        return 0.0
    return (crossings - 1) / 2.0 / ((last - first) / RATE)


def find_sounds(samples):
    """Sounds as (onset sample, end sample, pitch in Hz). A sound starts at the first sample
    above the threshold after at least GAP_MS of quiet; within a sound, a change of pitch (one
    track cut off by the next without a gap) also starts a new sound."""
    n_frames = len(samples) // FRAME
    loud = []
    for f in range(n_frames):
        base = f * FRAME
        frame = samples[base:base + FRAME]
        loud.append(max(frame) > THRESHOLD or -min(frame) > THRESHOLD)
    runs = []
    f = 0
    while f < n_frames:
        if not loud[f]:
            f += 1
            continue
        start = f
        quiet = 0
        g = f
        while g < n_frames and quiet <= GAP_MS:
            quiet = 0 if loud[g] else quiet + 1
            g += 1
        end = g - quiet
        runs.append((start, end))
        f = g
    sounds = []
    for start, end in runs:
        onset = start * FRAME
        while onset < start * FRAME + FRAME and abs(samples[onset]) <= THRESHOLD:
            onset += 1
        # Pitch over 20 ms windows every 10 ms; split where it moves by more than 8 %.
        step = RATE // 100
        window = RATE // 50
        pieces = []
        cur_start = onset
        cur_pitch = None
        pos = onset
        stop = end * FRAME
        while pos + window <= stop:
            p = pitch(samples, pos, window)
            if cur_pitch is None:
                cur_pitch = p
            elif p > 0 and abs(p - cur_pitch) > 0.08 * cur_pitch:
                # Confirm over the next window so one disturbed window does not split.
                p2 = pitch(samples, pos + step, window) if pos + step + window <= stop else p
                if abs(p2 - cur_pitch) > 0.08 * cur_pitch:
                    pieces.append((cur_start, pos + window // 2, cur_pitch))
                    cur_start = pos + window // 2
                    cur_pitch = p2
            pos += step
        if cur_pitch is None:
            cur_pitch = pitch(samples, onset, stop - onset)
        pieces.append((cur_start, stop, cur_pitch))
        for a, b, p in pieces:
            if b - a >= 10 * FRAME:  # shorter pieces are transients of a switch
                sounds.append((a, b, measured_pitch(samples, a, b, p)))
    return sounds


def measured_pitch(samples, a, b, rough):
    # The middle of the sound, away from its edges.
    mid = (a + b) // 2
    span = min(RATE // 5, (b - a) // 2)
    p = pitch(samples, mid - span // 2, span)
    return p if p > 0 else rough


# Quiet spans shorter than this inside a tone are dropouts of the sound path (a busy machine),
# not a new start: a track starts again only after the player's next poll, a second later.
DROPOUT_S = 0.15


def merge_dropouts(sounds):
    """Joins the pieces of one tone that a dropout split (same pitch, or a short transient
    between), and returns the sounds with the sample positions of the dropouts found."""
    merged = []
    dropouts = []
    for a, b, p in sounds:
        if merged:
            pa, pb, pp = merged[-1]
            close = a - pb < DROPOUT_S * RATE
            if close and (abs(p - pp) <= max(25.0, 0.05 * pp) or b - a < 0.04 * RATE):
                merged[-1] = (pa, max(pb, b), pp)
                dropouts.append(pb)
                continue
            # A short transient followed by the tone it interrupted.
            if close and pb - pa < 0.04 * RATE and len(merged) >= 2:
                qa, qb, qp = merged[-2]
                if abs(p - qp) <= max(25.0, 0.05 * qp) and a - qb < DROPOUT_S * RATE:
                    merged.pop()
                    merged[-1] = (qa, b, qp)
                    dropouts.append(qb)
                    continue
        merged.append((a, b, p))
    return merged, dropouts


def calibrated(rec_dir):
    """The sounds with wall-clock onsets, the reference clicks and the clock's check."""
    times = read_times(rec_dir)
    # Each block reached the monitor that much ahead of its time at the sink.
    t0 = sample_zero_time(times) + sink_latency_s(rec_dir)
    samples = load_samples(rec_dir)
    found, dropouts = merge_dropouts(find_sounds(samples))
    calibrated.dropouts = len(dropouts)
    calibrated.dropout_times = [t0 + d / RATE for d in dropouts]
    sounds = [(t0 + a / RATE, t0 + b / RATE, p) for a, b, p in found]
    clicks = []
    path = os.path.join(rec_dir, "clicks.txt")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                at, launched = map(float, line.split())
                clicks.append((at, launched))
    click_delays = []
    for at, _launched in clicks:
        near = [s for s in sounds if abs(s[2] - CLICK_HZ) < 0.1 * CLICK_HZ and -0.2 < s[0] - at < 0.5]
        click_delays.append((at, (near[0][0] - at) * 1000.0 if near else None))
    return t0, sounds, click_delays


def is_click(sound):
    return abs(sound[2] - CLICK_HZ) < 0.1 * CLICK_HZ


def fmt_time(t):
    return time.strftime("%H:%M:%S", time.localtime(t)) + ".%03d" % int((t % 1) * 1000)


def check_clock(click_delays, problems):
    """Every reference click must be heard, and the earliest of them about CLICK_FLOOR_MS after
    its launch: a later launch only adds delay (a busy machine starts paplay late), so the
    earliest click is the one that says where the recording's clock stands."""
    if not click_delays:
        problems.append("no reference clicks were played: the recording clock is unchecked")
        return
    heard = []
    for at, d in click_delays:
        if d is None:
            problems.append("reference click at %s not heard in the recording" % fmt_time(at))
        else:
            heard.append(d)
    if heard and abs(min(heard) - CLICK_FLOOR_MS) > CLICK_TOLERANCE_MS:
        problems.append("the earliest reference click was heard %+.1f ms after its launch (expected "
                        "about %+.0f ms): the recording clock is off" % (min(heard), CLICK_FLOOR_MS))


def cmd_segments(rec_dir):
    t0, sounds, click_delays = calibrated(rec_dir)
    print("recording starts %s" % fmt_time(t0))
    for at, d in click_delays:
        print("click %s heard %s" % (fmt_time(at), "never" if d is None else "%+.1f ms" % d))
    for a, b, p in sounds:
        print("%s  %6.3f s  %7.1f Hz" % (fmt_time(a), b - a, p))


def match_pitch(sound, hz):
    return abs(sound[2] - hz) <= max(25.0, 0.05 * hz)


def check_plan(rec_dir, plan):
    """Checks the recording against a plan:

    {"bound_ms": 150,
     "entries": [{"name": ..., "due": EPOCH, "pitches": [Hz...], "passes": N, "order": "seq"|"random",
                  "cut_at": EPOCH or null, "bound_ms": N, "min_ms": N},
                 {"name": ..., "due": EPOCH, "silent": [Hz...]}],
     "window": [FROM, TO]}

    A playing entry's sounds are the sounds from its due second up to the next entry's due
    second (or the end of the window). Its first sound must begin after the due second (less
    EARLY_TOLERANCE_MS, the recording's own error) and within bound_ms (an entry's own bound_ms
    and min_ms, where given, for one heard late on purpose); every pass must play
    every pitch once (in list order for "seq"); the
    number of sounds must be passes * tracks (nothing plays twice, nothing is left out). A
    silent entry's pitches must not be heard anywhere in the window. Every sound in the window
    must belong to an entry or a reference click."""
    problems = []
    t0, sounds, click_delays = calibrated(rec_dir)
    check_clock(click_delays, problems)
    lo, hi = plan["window"]
    bound = plan.get("bound_ms", 150)
    in_window = [s for s in sounds if lo <= s[0] <= hi and not is_click(s)]
    playing = sorted([e for e in plan["entries"] if "pitches" in e], key=lambda e: e["due"])
    report = []
    claimed = set()
    for i, e in enumerate(playing):
        until = playing[i + 1]["due"] if i + 1 < len(playing) else hi
        until -= EARLY_TOLERANCE_MS / 1000.0
        mine = [s for s in in_window if e["due"] - 0.5 <= s[0] < until]
        for s in mine:
            claimed.add(s)
        if not mine:
            problems.append("%s: nothing heard after its second %s" % (e["name"], fmt_time(e["due"])))
            continue
        first = mine[0]
        delay = (first[0] - e["due"]) * 1000.0
        report.append((e["name"], delay))
        if delay < -EARLY_TOLERANCE_MS:
            problems.append("%s: first tone at %s, %.1f ms BEFORE its second began"
                            % (e["name"], fmt_time(first[0]), -delay))
        elif delay > e.get("bound_ms", bound):
            problems.append("%s: first tone %.1f ms after its second (bound %d ms)"
                            % (e["name"], delay, e.get("bound_ms", bound)))
        elif delay < e.get("min_ms", -EARLY_TOLERANCE_MS):
            problems.append("%s: first tone %.1f ms after its second, sooner than the %d ms it cannot beat"
                            % (e["name"], delay, e["min_ms"]))
        tracks = e["pitches"]
        passes = e.get("passes", 1)
        heard = []
        for s in mine:
            hit = [h for h in tracks if match_pitch(s, h)]
            heard.append(hit[0] if hit else None)
        if None in heard:
            odd = [("%.0f Hz" % s[2]) for s, h in zip(mine, heard) if h is None]
            problems.append("%s: unexpected sounds %s" % (e["name"], ", ".join(odd)))
            heard = [h for h in heard if h is not None]
        want = len(tracks) * passes
        if len(heard) != want:
            problems.append("%s: %d tones heard, %d expected (%d passes of %d): %s"
                            % (e["name"], len(heard), want, passes, len(tracks),
                               " ".join("%.0f" % h for h in heard)))
        for p in range(passes):
            chunk = heard[p * len(tracks):(p + 1) * len(tracks)]
            if len(chunk) < len(tracks):
                break
            if e.get("order", "seq") == "seq":
                if chunk != tracks:
                    problems.append("%s: pass %d played %s, expected %s" % (e["name"], p + 1, chunk, tracks))
            elif sorted(chunk) != sorted(tracks):
                problems.append("%s: pass %d played %s, expected each of %s once"
                                % (e["name"], p + 1, chunk, sorted(tracks)))
        if e.get("cut_at"):
            last = mine[-1]
            # The track still playing when the next entry's second comes must sound until then.
            if last[1] < e["cut_at"] - 0.05:
                problems.append("%s: its track stopped at %s, before the next entry's second %s"
                                % (e["name"], fmt_time(last[1]), fmt_time(e["cut_at"])))
    for e in plan["entries"]:
        for hz in e.get("silent", []):
            for s in in_window:
                if match_pitch(s, hz):
                    problems.append("%s: heard at %s although it must stay silent" % (e["name"], fmt_time(s[0])))
                    claimed.add(s)
    for s in in_window:
        if s not in claimed:
            problems.append("a sound nobody planned: %s, %.3f s, %.0f Hz" % (fmt_time(s[0]), s[1] - s[0], s[2]))
    return problems, report, click_delays


def bench(rec_dir, plan):
    """The program's entries and paplay's launches of the same files, from one recording:

    {"entries": [{"due": EPOCH, "file": NAME, "pitch": HZ, "length": S, "next_pitch": HZ or null}],
     "paplay": [{"at": EPOCH, "file": NAME, "pitch": HZ}]}

    Each entry's first sound of its pitch from its second on is its first track. Prints onset
    p50/p99/max per kind of file for both, the heard length of each first track without a
    second one against paplay's for the same file, and for an entry with a second track (of
    next_pitch, right after a first track of `length` seconds with no silence at either end):
    the gap, the second track's onset minus the first one's minus `length`. Measured from the
    onsets because a switch without a gap shows only as a change of pitch."""
    _t0, sounds, click_delays = calibrated(rec_dir)
    problems = []
    check_clock(click_delays, problems)

    def first_after(at, hz, within=1.0):
        hit = [s for s in sounds if match_pitch(s, hz) and at - 0.2 <= s[0] < at + within]
        return hit[0] if hit else None

    def broken(first, hz, length):
        """Whether the tone that began with `first` was heard in more than one piece: a
        dropout joined inside it, or a second piece of its pitch before it could have ended."""
        pieces = [s for s in sounds if match_pitch(s, hz) and first[0] <= s[0] < first[0] + length + 0.3]
        # Only inside the tone's own length: where one track of a pass gives way to the next, the
        # switch (a short transient, then the next pitch) is joined onto the first tone's end.
        inside = [t for t in getattr(calibrated, "dropout_times", [])
                  if first[0] <= t <= min(first[1], first[0] + length - 0.03)]
        return len(pieces) > 1 or bool(inside)

    onsets = {}   # (who, ext) -> [ms]
    lengths = {}  # (who, file) -> [s]
    gaps = []
    broken_tones = {"program": [], "paplay": []}
    first_tracks = {"program": 0, "paplay": 0}
    for e in plan["entries"]:
        ext = os.path.splitext(e["file"])[1]
        s = first_after(e["due"], e["pitch"])
        if not s:
            problems.append("entry at %s: first track not heard" % fmt_time(e["due"]))
            continue
        first_tracks["program"] += 1
        if broken(s, e["pitch"], e["length"]):
            broken_tones["program"].append(e["due"])
        onsets.setdefault(("program", ext), []).append((s[0] - e["due"]) * 1000.0)
        if not e.get("next_pitch"):
            lengths.setdefault(("program", e["file"]), []).append(s[1] - s[0])
            continue
        n = first_after(s[0], e["next_pitch"], within=e["length"] + 1.0)
        if not n:
            problems.append("entry at %s: second track not heard" % fmt_time(e["due"]))
            continue
        gaps.append((n[0] - s[0] - e["length"]) * 1000.0)
    for p in plan["paplay"]:
        ext = os.path.splitext(p["file"])[1]
        s = first_after(p["at"], p["pitch"])
        if not s:
            problems.append("paplay at %s: not heard" % fmt_time(p["at"]))
            continue
        first_tracks["paplay"] += 1
        if broken(s, p["pitch"], p.get("length", 0.5)):
            broken_tones["paplay"].append(p["at"])
        onsets.setdefault(("paplay", ext), []).append((s[0] - p["at"]) * 1000.0)
        lengths.setdefault(("paplay", p["file"]), []).append(s[1] - s[0])

    heard = [d for _a, d in click_delays if d is not None]
    if heard:
        print("reference clicks: heard %s ms after launch" % ", ".join("%+.1f" % d for d in heard))
    print("due second (or launch) to the first sample heard:")
    for ext in sorted({k[1] for k in onsets}):
        for who in ("program", "paplay"):
            v = onsets.get((who, ext), [])
            if v:
                print("  %-8s %-5s n=%2d p50=%6.1f ms p99=%6.1f ms max=%6.1f ms"
                      % (who, ext, len(v), percentile(v, 0.5), percentile(v, 0.99), max(v)))
        prog, ref = onsets.get(("program", ext), []), onsets.get(("paplay", ext), [])
        if prog:
            print("  %-14s program, in order: %s ms" % (ext, " ".join("%+.1f" % d for d in prog)))
        if prog and ext == ".wav":
            # A file that starts with sound: its first sample is due at the second itself.
            print("  %-14s program: p50 %+.1f ms (target within +-3), p99 %.1f ms (target <= 10)"
                  % (ext, percentile(prog, 0.5), percentile(prog, 0.99)))
        if prog and ref:
            print("  %-14s program/paplay: p50 %.2fx (target <= 1.0), p99 %.2fx (target <= 1.5)"
                  % (ext, percentile(prog, 0.5) / max(0.1, percentile(ref, 0.5)),
                     percentile(prog, 0.99) / max(0.1, percentile(ref, 0.99))))
    print("heard length of a first track alone, program minus paplay (same file):")
    worst = 0.0
    for f in sorted({k[1] for k in lengths}):
        prog, ref = lengths.get(("program", f), []), lengths.get(("paplay", f), [])
        if not prog or not ref:
            continue
        ref_len = percentile(ref, 0.5)
        diffs = [(x - ref_len) * 1000.0 for x in prog]
        worst = max(worst, max(abs(d) for d in diffs))
        print("  %-10s paplay %.1f ms; program %s ms" % (f, ref_len * 1000.0,
                                                        " ".join("%+.1f" % d for d in diffs)))
    print("  largest difference %.1f ms (target <= 10)" % worst)
    if gaps:
        print("gap between the two tracks of a pass (+-10 ms): n=%d p50=%.1f ms p99=%.1f ms max=%.1f ms (target < 50)"
              % (len(gaps), percentile(gaps, 0.5), percentile(gaps, 0.99), max(gaps)))
    if getattr(calibrated, "dropouts", 0):
        print("note: %d dropout(s) inside tones (a busy machine)" % calibrated.dropouts)
    for who in ("program", "paplay"):
        if first_tracks[who]:
            print("first tracks heard with a gap (in more than one piece): %-7s %d of %d%s"
                  % (who, len(broken_tones[who]), first_tracks[who],
                     "" if not broken_tones[who] else " (at " + ", ".join(fmt_time(t) for t in broken_tones[who]) + ")"))
    all_onsets = [d for (who, _ext), v in onsets.items() if who == "program" for d in v]
    if all_onsets:
        print("program, every first track: n=%d p50=%.1f ms p99=%.1f ms max=%.1f ms"
              % (len(all_onsets), percentile(all_onsets, 0.5), percentile(all_onsets, 0.99), max(all_onsets)))
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(p * (len(v) - 1) + 0.5))]


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    cmd = argv[1]
    if cmd == "record":
        record(argv[2])
        return 0
    if cmd == "click":
        click(argv[2], argv[3], [float(t) for t in argv[4:]])
        return 0
    if cmd == "play":
        click(argv[2], argv[4], [float(t) for t in argv[5:]], argv[3])
        return 0
    if cmd == "bench":
        with open(argv[3]) as f:
            return bench(argv[2], json.load(f))
    if cmd == "tone":
        tone(argv[2], float(argv[3]), float(argv[4]))
        return 0
    if cmd == "segments":
        cmd_segments(argv[2])
        return 0
    if cmd in ("check", "delays"):
        with open(argv[3]) as f:
            plan = json.load(f)
        problems, report, click_delays = check_plan(argv[2], plan)
        heard = [d for _a, d in click_delays if d is not None]
        if heard:
            print("reference clicks: heard %s ms after launch"
                  % ", ".join("%+.1f" % d for d in heard))
        for name, delay in report:
            print("%-28s first tone %+7.1f ms after its second" % (name, delay))
        if getattr(calibrated, "dropouts", 0):
            print("note: %d dropout(s) inside tones (gaps under %.0f ms; a busy machine)"
                  % (calibrated.dropouts, DROPOUT_S * 1000))
        if cmd == "delays":
            delays = [d for _n, d in report]
            if delays:
                print("n=%d p50=%.1f ms p99=%.1f ms max=%.1f ms"
                      % (len(delays), percentile(delays, 0.5), percentile(delays, 0.99), max(delays)))
        for p in problems:
            print("FAIL: " + p)
        return 1 if problems else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
