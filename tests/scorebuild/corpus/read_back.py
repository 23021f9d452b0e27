#!/usr/bin/env python3
"""Reads a written score back as sounding notes, one line each, for the
corpus test to compare with its note list.

  read_back.py xml FILE   MusicXML (ours, or what MuseScore 3 wrote from it)
  read_back.py midi FILE  Standard MIDI File, through mido

xml lines:  note INSTRUMENT STAFF VOICE ONSET DURATION PITCH STEM BEAM
            instrument INSTRUMENT STAVES
            key INSTRUMENT FIFTHS  (its first key signature; 0 without one)
An instrument is a part, its staves the part's <staves> (a grand staff is one
part of two staves; two parts under a brace are two instruments).
midi lines: note TRACK CHANNEL ONSET PITCH
            tempo ONSET BPM
            program TRACK CHANNEL PROGRAM
ONSET and DURATION are in quarter notes from the start of the piece; PITCH is
the sounding MIDI pitch (a part's <transpose> applied; an unpitched drum
note's midi-unpitched key, from its instrument); tied notes are one note.
A file that cannot be read ends with status 1."""
import sys
import xml.etree.ElementTree as ElementTree
from fractions import Fraction

STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def number(element, tag, default=0):
    found = element.find(tag)
    return int(found.text) if found is not None and found.text else default


def read_xml(path):
    root = ElementTree.parse(path).getroot()
    # Part id -> (instrument, first staff of the part in it).
    placement = {}
    parts_in = []  # parts of each instrument so far
    part_list = root.find("part-list")
    for item in part_list if part_list is not None else []:
        if item.tag == "score-part":
            parts_in.append(1)
            placement[item.get("id")] = (len(parts_in), 0)
    # A drum's sounding key: midi-unpitched (1-based) of its instrument id.
    unpitched = {}
    for item in part_list.iter("midi-instrument") if part_list is not None else []:
        key = item.findtext("midi-unpitched")
        if key:
            unpitched[item.get("id")] = int(key) - 1
    instruments = [0] * len(parts_in)  # staves of each instrument
    keys = [None] * len(parts_in)  # first key signature of each instrument
    lines = []
    for part in root.findall("part"):
        instrument, staff_base = placement[part.get("id")]
        divisions = 1
        transpose = 0
        staves = 1
        measure_start = Fraction(0)
        open_ties = {}
        bar = Fraction(4)
        for index, measure in enumerate(part.findall("measure")):
            first_line = len(lines)
            position = Fraction(0)
            longest = Fraction(0)
            last_onset = Fraction(0)
            for item in measure:
                if item.tag == "attributes":
                    divisions = number(item, "divisions", divisions)
                    key = item.find("key")
                    if key is not None and keys[instrument - 1] is None:
                        keys[instrument - 1] = number(key, "fifths")
                    staves = number(item, "staves", staves)
                    time = item.find("time")
                    if time is not None and time.find("beats") is not None:
                        bar = Fraction(4 * number(time, "beats"), number(time, "beat-type"))
                    chromatic = item.find("transpose")
                    if chromatic is not None:
                        transpose = number(chromatic, "chromatic") + 12 * number(
                            chromatic, "octave-change")
                elif item.tag == "backup":
                    position -= Fraction(number(item, "duration"), divisions)
                elif item.tag == "forward":
                    position += Fraction(number(item, "duration"), divisions)
                    longest = max(longest, position)
                elif item.tag == "note":
                    if item.find("grace") is not None:
                        continue
                    length = Fraction(number(item, "duration"), divisions)
                    chord = item.find("chord") is not None
                    onset = last_onset if chord else position
                    if not chord:
                        position += length
                        longest = max(longest, position)
                    last_onset = onset
                    pitch = item.find("pitch")
                    drum = item.find("instrument")
                    if pitch is not None:
                        midi = (STEPS[pitch.findtext("step")] + number(pitch, "alter") +
                                12 * (number(pitch, "octave") + 1) + transpose)
                    elif item.find("unpitched") is not None and drum is not None and \
                            drum.get("id") in unpitched:
                        midi = unpitched[drum.get("id")]
                    else:
                        continue
                    staff = staff_base + number(item, "staff", 1)
                    voice = number(item, "voice", 1)
                    ties = {tie.get("type") for tie in item.findall("tie")}
                    key = (staff, voice, midi)
                    absolute = measure_start + onset
                    tied = open_ties.get(key)
                    if "stop" in ties and tied is not None and tied[3] + tied[4] == absolute:
                        tied[4] += length
                        if "start" not in ties:
                            del open_ties[key]
                        continue
                    stem = item.findtext("stem") or "none"
                    beam = item.findtext("beam") or "none"
                    note = [instrument, staff, voice, absolute, length, midi, stem, beam]
                    lines.append(note)
                    if "start" in ties:
                        open_ties[key] = note
            if index == 0 and measure.get("implicit") == "yes" and longest < bar:
                # A pickup: the piece's time starts a whole bar before its end.
                for note in lines[first_line:]:
                    note[3] += bar - longest
                measure_start = bar
            else:
                measure_start += longest
        instruments[instrument - 1] += staves
    for index, staves in enumerate(instruments, start=1):
        print(f"instrument {index} {staves}")
        print(f"key {index} {keys[index - 1] or 0}")
    for instrument, staff, voice, onset, length, midi, stem, beam in lines:
        print(f"note {instrument} {staff} {voice} {float(onset):.4f} {float(length):.4f} {midi} "
              f"{stem} {beam}")


def read_midi(path):
    import mido

    midi = mido.MidiFile(path)
    per_quarter = midi.ticks_per_beat
    for index, track in enumerate(midi.tracks):
        ticks = 0
        for message in track:
            ticks += message.time
            onset = ticks / per_quarter
            if message.type == "set_tempo":
                print(f"tempo {onset:.4f} {mido.tempo2bpm(message.tempo):.2f}")
            elif message.type == "program_change":
                print(f"program {index} {message.channel} {message.program}")
            elif message.type == "note_on" and message.velocity > 0:
                print(f"note {index} {message.channel} {onset:.4f} {message.note}")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("xml", "midi"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        (read_xml if sys.argv[1] == "xml" else read_midi)(sys.argv[2])
    except Exception as error:  # any reader error: the file is unreadable
        print(f"{sys.argv[2]}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
