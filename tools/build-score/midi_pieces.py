#!/usr/bin/env python3
"""MIDI pieces of real size for build-score, turned into note lists as a user
would, and the score read back compared with the MIDI part by part.

  midi_pieces.py make FOLDER        writes quartet.mid, invention.mid and
                                    song.mid (generated, fixed seeds)
  midi_pieces.py list MIDI [DECIMALS]
                                    the note list of a MIDI file on standard
                                    output, seconds with DECIMALS decimals (4)
  midi_pieces.py compare MIDI READBACK
                                    per part: notes of the MIDI found in the
                                    read-back (read_back.py xml lines) with
                                    their pitch, onset and length; prints
                                    "part N NAME RIGHT/ALL PERCENT" lines

The pieces: a string quartet in D minor (four parts, 30 bars at 84, every
part with rests inside its bars, entries on every beat, ties over bar lines),
a two-part invention for piano (two hands, 16th runs, ties over bar lines,
20 bars at 72) and a piano song in 3/4 (melody with triplets over left-hand
chords, 16 bars at 100).

A MIDI track becomes a list track named for its program; two tracks of the
same piano program become the two staves of one piano track (right hand
above).  Notes sounding together with the same span are one chord; a note
that overlaps another of its staff goes into the next voice.  Values are
written bar by bar, tied over bar lines, from the MIDI's own ticks."""
import random
import sys
from fractions import Fraction

import mido

TICKS = 480  # per quarter
NAMES = {41: "Violin", 42: "Viola", 43: "Cello", 1: "Piano"}
D_MINOR = [62, 64, 65, 67, 69, 70, 73]  # D E F G A Bb C#


def scale_walk(rng, pitch, low, high, scale):
    degrees = sorted({p + 12 * k for p in scale for k in range(-4, 4) if low <= p + 12 * k <= high})
    at = min(range(len(degrees)), key=lambda i: abs(degrees[i] - pitch))
    at = max(0, min(len(degrees) - 1, at + rng.choice([-2, -1, -1, 1, 1, 2])))
    return degrees[at]


def write_midi(path, tempo, numerator, tracks):
    """tracks: (program, name, [(start_ticks, end_ticks, pitch)])."""
    midi = mido.MidiFile(ticks_per_beat=TICKS)
    meta = mido.MidiTrack()
    meta.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(tempo), time=0))
    meta.append(mido.MetaMessage("time_signature", numerator=numerator, denominator=4, time=0))
    midi.tracks.append(meta)
    for channel, (program, name, notes) in enumerate(tracks):
        track = mido.MidiTrack()
        track.append(mido.MetaMessage("track_name", name=name, time=0))
        track.append(mido.Message("program_change", channel=channel, program=program - 1, time=0))
        events = []
        for start, end, pitch in notes:
            events.append((end, 0, pitch))
            events.append((start, 1, pitch))
        events.sort()
        now = 0
        for at, on, pitch in events:
            track.append(mido.Message("note_on" if on else "note_off", channel=channel,
                                      note=pitch, velocity=80 if on else 0, time=at - now))
            now = at
        midi.tracks.append(track)
    midi.save(path)


# One-bar rhythms of 4/4 in eighths: positive a note, negative a rest; a
# final "~" ties the bar's last note into the next bar's first.
QUARTET_BARS = [
    [2, -2, 2, 2], [1, 1, 2, -2, 2], [4, 2, -2], [-2, 2, 4], [3, 1, 2, 2],
    [-1, 1, 2, 2, 2], [2, 2, 2, 2], [2, 2, 4, "~"], [-4, 2, 2], [-6, 2], [2, -6],
    [1, 1, 1, 1, -2, 2], [8], [-2, 1, 1, 2, -2],
]


def quartet(rng):
    bar = 4 * TICKS
    ranges = [(41, 67, 86), (41, 62, 81), (42, 53, 72), (43, 38, 60)]
    tracks = []
    for part, (program, low, high) in enumerate(ranges):
        notes = []
        pitch = (low + high) // 2
        # Entries on every beat: part k enters on beat k + 1 of bar k.
        for b in range(30):
            if b < part:
                continue
            rhythm = [-2 * part, 2 * (4 - part)] if b == part and part else rng.choice(QUARTET_BARS)
            at = b * bar
            for item in rhythm:
                if item == "~":
                    continue
                length = abs(item) * TICKS // 2
                if item > 0:
                    pitch = scale_walk(rng, pitch, low, high, D_MINOR)
                    notes.append([at, at + length, pitch])
                at += length
            if rhythm[-1] == "~" and b + 1 < 30:
                notes[-1][1] += TICKS  # tied into the next bar's first beat
                notes.append(None)  # the next bar starts after the tie
        clean = []
        skip_to = 0
        for note in notes:
            if note is None:
                skip_to = clean[-1][1]
                continue
            if note[0] < skip_to:
                if note[1] <= skip_to:
                    continue
                note[0] = skip_to
            clean.append(tuple(note))
        tracks.append((program, NAMES[program], clean))
    return tracks


def invention(rng):
    bar = 4 * TICKS
    hands = []
    for hand, (low, high) in enumerate(((64, 84), (40, 60))):
        notes = []
        pitch = (low + high) // 2
        for b in range(20):
            at = b * bar
            if (b + hand) % 2 == 0:
                pattern = [1] * 8 + [2] * 4  # 16th run, then eighths
            else:
                pattern = [4, 2, 2, 4, -2, 2] if hand else [2, 2, 4, 4, 4]
            for item in pattern:
                length = abs(item) * TICKS // 4
                if item > 0:
                    pitch = scale_walk(rng, pitch, low, high, [60, 62, 64, 65, 67, 69, 71])
                    notes.append([at, at + length, pitch])
                at += length
            if b % 5 == 4 and b < 19 and notes:
                notes[-1][1] += 2 * TICKS  # tied over the bar line
                # the next bar then starts on its beat 3
        clean = []
        for start, end, pitch in notes:
            if clean and start < clean[-1][1]:
                continue
            clean.append((start, end, pitch))
        hands.append((1, "Right" if hand == 0 else "Left", clean))
    return hands


def song(rng):
    bar = 3 * TICKS
    right, left = [], []
    pitch = 72
    for b in range(16):
        at = b * bar
        if b % 4 == 3:  # triplet eighths on beat 1, then a half
            for k in range(3):
                pitch = scale_walk(rng, pitch, 65, 84, [60, 62, 64, 65, 67, 69, 71])
                right.append((at + k * TICKS // 3, at + (k + 1) * TICKS // 3, pitch))
            right.append((at + TICKS, at + 3 * TICKS, pitch))
        elif b % 4 == 1:  # a chord of the melody
            pitch = scale_walk(rng, pitch, 65, 84, [60, 62, 64, 65, 67, 69, 71])
            for p in (pitch, pitch - 4 if pitch - 4 > 60 else pitch + 3):
                right.append((at, at + 2 * TICKS, p))
            right.append((at + 2 * TICKS, at + 3 * TICKS, pitch + 2))
        else:
            for k, length in enumerate((TICKS, TICKS // 2, TICKS // 2, TICKS)):
                start = at + sum((TICKS, TICKS // 2, TICKS // 2, TICKS)[:k])
                pitch = scale_walk(rng, pitch, 65, 84, [60, 62, 64, 65, 67, 69, 71])
                right.append((start, start + length, pitch))
        root = [48, 53, 55, 48][b % 4]
        left.append((at, at + TICKS, root - 12 + 12))
        for beat in (1, 2):
            for p in (root + 4 if root != 53 else root + 3, root + 7):
                left.append((at + beat * TICKS, at + (beat + 1) * TICKS, p))
    return [(1, "Right", right), (1, "Left", left)]


def make(folder):
    write_midi(f"{folder}/quartet.mid", 84, 4, quartet(random.Random(142)))
    write_midi(f"{folder}/invention.mid", 72, 4, invention(random.Random(7)))
    write_midi(f"{folder}/song.mid", 100, 3, song(random.Random(3)))


def read_midi(path):
    """Tempo, numerator, and per track (program, name, [(start, end, pitch)])
    in ticks (this file's resolution)."""
    midi = mido.MidiFile(path)
    tempo, numerator, tracks = 500000, 4, []
    for track in midi.tracks:
        now, program, name, sounding, notes = 0, None, "", {}, []
        for message in track:
            now += message.time
            if message.type == "set_tempo":
                tempo = message.tempo
            elif message.type == "time_signature":
                numerator = message.numerator
            elif message.type == "track_name":
                name = message.name
            elif message.type == "program_change":
                program = message.program + 1
            elif message.type == "note_on" and message.velocity > 0:
                sounding[message.note] = now
            elif message.type in ("note_on", "note_off") and message.note in sounding:
                notes.append((sounding.pop(message.note), now, message.note))
        if notes:
            tracks.append((program or 1, name, sorted(notes)))
    return mido.tempo2bpm(tempo), numerator, midi.ticks_per_beat, tracks


VALUES = [(8, "7.", 12), (4, "7", 8), (3, "6.", 6), (2, "6", 4), (3, "5.", 2), (1, "5", 1)]


def value_words(length, at_in_bar, bar_length, first_bar):
    """The '+'-joined values of a note of `length` quarters starting `at_in_bar`
    quarters into bar `first_bar` (Fractions), tied over bar lines."""
    words = []
    bar = first_bar
    left = length
    position = at_in_bar
    first = True
    while left > 0:
        piece = min(left, bar_length - position)
        for word in piece_values(piece, position):
            words.append(word + ("" if first and not words else f"/b{bar}"))
        left -= piece
        position = Fraction(0)
        bar += 1
        first = False
    return "+".join(words)


def piece_values(piece, position):
    """Values of one bar's piece: triplet eighths, else dotted and plain
    values from the whole down to the 32nd."""
    third = Fraction(1, 3)
    if piece == third:
        kind = int((position % 1) / third)
        return [f"4/t3:2:{kind}:4"]
    if piece == 2 * third:
        kind = int((position % 1) / third)
        return [f"5/t3:2:{kind}:4"]
    words = []
    for code in range(7, 1, -1):  # whole .. 32nd
        quarters = Fraction(2) ** (code - 5)
        for dots, factor in ((1, Fraction(3, 2)), (0, Fraction(1))):
            size = quarters * factor
            while piece >= size:
                words.append(str(code) + "." * dots)
                piece -= size
    if piece:
        raise ValueError(f"a value of {piece} quarters cannot be written")
    return words


def to_list(path, decimals):
    tempo, numerator, per_quarter, tracks = read_midi(path)
    seconds_per_tick = 60.0 / tempo / per_quarter
    bar_ticks = numerator * per_quarter
    end = max(n[1] for _, _, notes in tracks for n in notes)
    bars = -(-end // bar_ticks)
    # Two piano tracks are one piano of two staves.
    staves = []
    for program, name, notes in tracks:
        if program == 1 and staves and staves[-1][0] == 1 and len(staves[-1][1]) == 1:
            staves[-1][1].append(notes)
        else:
            staves.append((program, [notes]))
    out = []
    fmt = f"{{:.{decimals}f}}"
    for program, halves in staves:
        name = NAMES.get(program, "Piano")
        out.append(f"track {name} halves {len(halves)} time {numerator}/4 "
                   f"tempo {round(tempo)} bars {bars}")
        lines = []
        for half, notes in enumerate(halves):
            # Chords: the same span.  Voices: the first whose last note ended.
            chords = {}
            for start, stop, pitch in notes:
                chords.setdefault((start, stop), []).append(pitch)
            voice_end = []
            for (start, stop), pitches in sorted(chords.items()):
                voice = next((v for v, e in enumerate(voice_end) if e <= start), len(voice_end))
                if voice == len(voice_end):
                    voice_end.append(0)
                voice_end[voice] = stop
                quarters = Fraction(stop - start, per_quarter)
                bar = start // bar_ticks
                at = Fraction(start - bar * bar_ticks, per_quarter)
                values = value_words(quarters, at, Fraction(numerator), bar)
                names = ",".join(str(p) for p in sorted(pitches))
                lines.append((start, half, voice, f"note {half} {voice} {names} "
                               f"{fmt.format(start * seconds_per_tick)} "
                               f"{fmt.format(stop * seconds_per_tick)} {values}"))
        out += [line for *_, line in sorted(lines)]
    return "\n".join(out) + "\n"


def compare(path, readback):
    tempo, numerator, per_quarter, tracks = read_midi(path)
    read = {}
    for line in open(readback):
        words = line.split()
        if words and words[0] == "note":
            read.setdefault(int(words[1]), []).append(
                (float(words[4]), float(words[5]), int(words[6])))
    # Parts as the list makes them: the piano's hands are one part.
    parts = []
    for program, name, notes in tracks:
        if program == 1 and parts and parts[-1][0] == 1 and parts[-1][2] == 1:
            parts[-1] = (1, parts[-1][1] + " and " + name, 2, parts[-1][3] + notes)
        else:
            parts.append((program, name, 1, list(notes)))
    worst = 100.0
    for index, (program, name, _, notes) in enumerate(parts, start=1):
        got = list(read.get(index, []))
        right = 0
        for start, stop, pitch in notes:
            onset, length = start / per_quarter, (stop - start) / per_quarter
            for i, (o, l, p) in enumerate(got):
                if p == pitch and abs(o - onset) < 0.01 and abs(l - length) < 0.01:
                    right += 1
                    del got[i]
                    break
        percent = 100.0 * right / len(notes)
        worst = min(worst, percent)
        print(f"part {index} {name.replace(' ', '_')} {right}/{len(notes)} {percent:.1f}")
    print(f"worst {worst:.1f}")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) in (3, 4) and sys.argv[1] == "list":
        sys.stdout.write(to_list(sys.argv[2], int(sys.argv[3]) if len(sys.argv) == 4 else 4))
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        compare(sys.argv[2], sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
