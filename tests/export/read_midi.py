#!/usr/bin/env python3
"""Dumps a Standard MIDI File as text through mido, an outside reader, so a
test can check that what we write is what other programs read."""
import sys

import mido


def main(path):
    midi = mido.MidiFile(path)
    print(f"type {midi.type} tracks {len(midi.tracks)} ticks {midi.ticks_per_beat}")
    for index, track in enumerate(midi.tracks):
        print(f"track {index}")
        for message in track:
            print(f"  {message!r}" if message.is_meta else f"  {message}")


if __name__ == "__main__":
    main(sys.argv[1])
