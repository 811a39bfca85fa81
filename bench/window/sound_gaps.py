#!/usr/bin/env python3
"""What a sound server's sink played, against the program's trace (or, without one, alone).

  sound_gaps.py SAMPLES_FILE [TRACE_FILE]

SAMPLES_FILE is what sink_recorder wrote (48 kHz mono 16-bit). Stretches of sound are split at
10 ms of silence; a dropout is a run of at least 0.5 ms (24 samples) of exact zeros inside one.
With the trace (--trace), each stretch is matched to the traced stretch that starts nearest to
it (the recording aligned on the last one), and one that is not as long as traced to 2 samples
counts as wrong. Prints "name value" lines.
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


def dropouts(samples, first, end):
    runs, zeros = [], 0
    for index in range(first, end):
        if samples[index] == 0:
            zeros += 1
            continue
        if zeros >= DROPOUT:
            runs.append(zeros)
        zeros = 0
    return runs


def traced_stretches(path):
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
    joined = []
    for on, off in notes:
        if off is None:
            continue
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
    with_dropouts = sum(1 for first, end in found if dropouts(samples, first, end))
    print(f"stretches {len(found)}")
    print(f"stretches_with_dropouts {with_dropouts}")
    if len(sys.argv) < 3 or not found:
        return
    traced = traced_stretches(sys.argv[2])
    # The recording starts before the program and stops once the keys are in, before its last
    # notes may have sounded: the first stretch (the jingle) places the trace in it.
    offset = found[0][0] - traced[0][0]
    wrong, matched = 0, set()
    for first, end in found:
        nearest = min(range(len(traced)), key=lambda k: abs(traced[k][0] + offset - first))
        on, off = traced[nearest]
        if abs(on + offset - first) > RATE // 10:
            wrong += 1
            continue
        matched.add(nearest)
        if abs((end - first) - (off - on)) > 2 or dropouts(samples, first, end):
            wrong += 1
    print(f"traced_stretches {len(traced)}")
    print(f"traced_stretches_missing {len(traced) - len(matched)}")
    print(f"stretches_not_as_traced {wrong}")


if __name__ == "__main__":
    main()
