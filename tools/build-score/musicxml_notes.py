#!/usr/bin/env python3
"""Lists the notes of a MusicXML file, one line each: part, measure, staff,
voice, pitch and length in quarter notes (rests and layout left out), so that
two exports of the same music can be compared note by note."""
import sys
import xml.etree.ElementTree as ElementTree
from fractions import Fraction


def notes(path):
    lines = []
    root = ElementTree.parse(path).getroot()
    for part in root.findall("part"):
        divisions = 1
        for measure in part.findall("measure"):
            for element in measure:
                if element.tag == "attributes" and element.find("divisions") is not None:
                    divisions = int(element.find("divisions").text)
                if element.tag != "note" or element.find("pitch") is None:
                    continue
                pitch = element.find("pitch")
                duration = element.find("duration")
                length = Fraction(int(duration.text), divisions) if duration is not None else 0
                lines.append(" ".join([
                    part.get("id"), measure.get("number"),
                    element.findtext("staff", "1"), element.findtext("voice", "1"),
                    ":".join([pitch.findtext("step"), pitch.findtext("alter", "0"),
                              pitch.findtext("octave")]),
                    str(length), "grace" if element.find("grace") is not None else ""]))
    return lines


if __name__ == "__main__":
    print("\n".join(notes(sys.argv[1])))
