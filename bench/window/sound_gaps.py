#!/usr/bin/env python3
"""What a sound server's sink played, against the program's trace (or, without one, alone).

  sound_gaps.py SAMPLES_FILE [TRACE_FILE]

SAMPLES_FILE is what sink_recorder wrote (48 kHz mono 16-bit). Stretches of sound are split at
10 ms of silence; a dropout is a run of at least 0.5 ms (24 samples) of exact zeros inside one.
With the trace (--trace), each stretch is matched to the traced stretch that starts nearest to
it (the recording aligned on the first one), and one that is not as long as traced to 2 samples
counts as wrong; a run of zeros where the trace rests between two notes (keys a little more than
a note apart) is the program's own silence, not a dropout, but one longer than traced is a late
rest. Prints "name value" lines.
"""
import array
import json
import sys

RATE = 48000
SPLIT = 480
DROPOUT = 24


def stretches(samples):
    found, start, last = [], None, None
    for index, value in enumerate(samples):
        if value == 0:
            continue
        if start is None:
            start = index
        elif index - last > SPLIT:
            found.append((start, last + 1))
            start = index
        last = index
    if start is not None:
        found.append((start, last + 1))
    return found


def zero_runs(samples, first, end):
    """The runs of zeros inside [first, end) long enough to be heard, as (start, end)."""
    runs, zeros = [], 0
    for index in range(first, end):
        if samples[index] == 0:
            zeros += 1
            continue
        if zeros >= DROPOUT:
            runs.append((index - zeros, index))
        zeros = 0
    return runs


def classify(samples, first, end, notes):
    """(dropouts, late rests) in a stretch that should play `notes`, the stretch's traced notes.

    The stretch is placed on the trace by its first sample. A run of zeros where the trace rests
    between two notes (keys a little more than a note apart) is the program's own silence; if it
    is longer than traced, the notes after it came late (a late rest), and the rest of the stretch
    is placed that much later. Any other run is a dropout.
    """
    if not notes:
        return zero_runs(samples, first, end), []
    offset = first - notes[0][0]
    rests = [(off, on) for (_, off), (on, _) in zip(notes, notes[1:]) if on > off]
    dropped, late = [], []
    for run_start, run_end in zero_runs(samples, first, end):
        rest = next(((a, b) for a, b in rests if abs(a + offset - run_start) <= 2), None)
        if rest is None:
            dropped.append(run_end - run_start)
            continue
        surplus = (run_end - run_start) - (rest[1] - rest[0])
        if abs(surplus) > 2:
            late.append(surplus)
            offset += surplus
    return dropped, late


def traced_notes(path):
    notes = []
    with open(path) as trace:
        for line in trace:
            try:
                call = json.loads(line)
            except ValueError:
                continue
            if call.get("call") == "speaker_on":
                notes.append([round(call["t"] * RATE / 1000), None])
            elif call.get("call") == "speaker_off" and notes:
                notes[-1][1] = round(call["t"] * RATE / 1000)
    return [(on, off) for on, off in notes if off is not None]


def traced_stretches(notes):
    joined = []
    for on, off in notes:
        if joined and on - joined[-1][1] < SPLIT:
            joined[-1][1] = off
        else:
            joined.append([on, off])
    return joined


def main():
    samples = array.array("h")
    with open(sys.argv[1], "rb") as raw:
        samples.frombytes(raw.read())
    found = stretches(samples)
    notes = traced_notes(sys.argv[2]) if len(sys.argv) >= 3 else []
    traced = traced_stretches(notes)
    print(f"stretches {len(found)}")
    if not traced or not found:
        print(f"stretches_with_dropouts {sum(1 for first, end in found if zero_runs(samples, first, end))}")
        return
    # The recording starts before the program and stops once the keys are in, before its last
    # notes may have sounded: the first stretch (the jingle) places the trace in it, near enough
    # to match each stretch to its traced one, which then places it exactly.
    offset = found[0][0] - traced[0][0]
    wrong, with_dropouts, with_late_rests, matched = 0, 0, 0, set()
    for first, end in found:
        nearest = min(range(len(traced)), key=lambda k: abs(traced[k][0] + offset - first))
        on, off = traced[nearest]
        if abs(on + offset - first) > RATE // 10:
            wrong += 1
            with_dropouts += 1 if zero_runs(samples, first, end) else 0
            continue
        matched.add(nearest)
        dropped, late = classify(samples, first, end, [n for n in notes if on <= n[0] and n[1] <= off])
        with_dropouts += 1 if dropped else 0
        with_late_rests += 1 if late else 0
        if abs((end - first) - (off - on)) > 2 or dropped or late:
            wrong += 1
    print(f"stretches_with_dropouts {with_dropouts}")
    print(f"stretches_with_late_rests {with_late_rests}")
    print(f"traced_stretches {len(traced)}")
    print(f"traced_stretches_missing {len(traced) - len(matched)}")
    print(f"stretches_not_as_traced {wrong}")


if __name__ == "__main__":
    main()
