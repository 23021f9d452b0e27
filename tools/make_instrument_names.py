#!/usr/bin/env python3
"""Writes the six instrument-name texts into resources/ (layout:
resources/instrument-names.md).

Each language's instrument text holds the same instruments in the same order,
so entry i names one instrument in every language.  An entry is its full name,
then its short name or the no-short-name token (1, 1), then the token
(2, General MIDI program + 1); each section ends with the token (3, section
number); a 0 byte ends the text.

Usage: make_instrument_names.py [RESOURCES-FOLDER]
"""

import os
import sys

# Section names: English, German, Italian.
SECTIONS = [
    ("Keyboards", "Tasteninstrumente", "Tastiere"),
    ("Strings", "Streicher", "Archi"),
    ("Woodwind", "Holzbläser", "Legni"),
    ("Brass", "Blechbläser", "Ottoni"),
    ("Pitched percussion", "Stabspiele", "Percussioni intonate"),
    ("Voices", "Stimmen", "Voci"),
    ("Guitars", "Gitarren", "Chitarre"),
    ("Plucked strings", "Zupfinstrumente", "Corde pizzicate"),
    ("Other", "Sonstige", "Altri"),
]

# Per section: (General MIDI program, (full, short) per language); an empty
# short name means none.
INSTRUMENTS = [
    [
        (0, ("Piano", "Pno."), ("Klavier", "Klav."), ("Pianoforte", "Pf.")),
        (6, ("Harpsichord", "Hpsd."), ("Cembalo", "Cemb."), ("Clavicembalo", "Clav.")),
        (19, ("Organ", "Org."), ("Orgel", "Org."), ("Organo", "Org.")),
        (8, ("Celesta", "Cel."), ("Celesta", "Cel."), ("Celesta", "Cel.")),
        (21, ("Accordion", "Acc."), ("Akkordeon", "Akk."), ("Fisarmonica", "Fisarm.")),
        (4, ("Electric Piano", "E. Pno."), ("E-Piano", ""), ("Pianoforte elettrico", "")),
    ],
    [
        (40, ("Violin", "Vln."), ("Violine", "Vl."), ("Violino", "Vl.")),
        (41, ("Viola", "Vla."), ("Bratsche", "Br."), ("Viola", "Vla.")),
        (42, ("Cello", "Vc."), ("Violoncello", "Vc."), ("Violoncello", "Vc.")),
        (43, ("Double Bass", "Cb."), ("Kontrabass", "Kb."), ("Contrabbasso", "Cb.")),
        (48, ("Strings", "Str."), ("Streichorchester", ""), ("Archi", "")),
    ],
    [
        (73, ("Flute", "Fl."), ("Flöte", "Fl."), ("Flauto", "Fl.")),
        (72, ("Piccolo", "Picc."), ("Piccoloflöte", "Picc."), ("Ottavino", "Ott.")),
        (68, ("Oboe", "Ob."), ("Oboe", "Ob."), ("Oboe", "Ob.")),
        (69, ("English Horn", "E.H."), ("Englischhorn", "Eh."), ("Corno inglese", "C. ingl.")),
        (71, ("Clarinet", "Cl."), ("Klarinette", "Klar."), ("Clarinetto", "Cl.")),
        (70, ("Bassoon", "Bsn."), ("Fagott", "Fag."), ("Fagotto", "Fg.")),
        (65, ("Alto Saxophone", "A. Sax."), ("Altsaxophon", "A.-Sax."),
         ("Sassofono contralto", "Sax. c.")),
        (66, ("Tenor Saxophone", "T. Sax."), ("Tenorsaxophon", "T.-Sax."),
         ("Sassofono tenore", "Sax. t.")),
        (74, ("Recorder", "Rec."), ("Blockflöte", "Blfl."), ("Flauto dolce", "Fl. d.")),
    ],
    [
        (56, ("Trumpet", "Tpt."), ("Trompete", "Trp."), ("Tromba", "Tr.")),
        (60, ("Horn", "Hn."), ("Horn", "Hr."), ("Corno", "Cor.")),
        (57, ("Trombone", "Tbn."), ("Posaune", "Pos."), ("Trombone", "Trb.")),
        (58, ("Tuba", "Tba."), ("Tuba", "Tb."), ("Tuba", "Tb.")),
        (56, ("Cornet", "Cnt."), ("Kornett", "Kor."), ("Cornetta", "Ctta.")),
    ],
    [
        (47, ("Timpani", "Timp."), ("Pauken", "Pk."), ("Timpani", "Timp.")),
        (9, ("Glockenspiel", "Glock."), ("Glockenspiel", "Glsp."), ("Campanelli", "Camp.")),
        (13, ("Xylophone", "Xyl."), ("Xylophon", "Xyl."), ("Xilofono", "Xil.")),
        (12, ("Marimba", "Mar."), ("Marimba", "Mar."), ("Marimba", "Mar.")),
        (11, ("Vibraphone", "Vib."), ("Vibraphon", "Vib."), ("Vibrafono", "Vib.")),
        (14, ("Tubular Bells", ""), ("Röhrenglocken", ""), ("Campane tubolari", "")),
    ],
    [
        (52, ("Soprano", "S."), ("Sopran", "S."), ("Soprano", "S.")),
        (52, ("Alto", "A."), ("Alt", "A."), ("Contralto", "C.")),
        (52, ("Tenor", "T."), ("Tenor", "T."), ("Tenore", "T.")),
        (52, ("Baritone", "Bar."), ("Bariton", "Bar."), ("Baritono", "Bar.")),
        (52, ("Bass Voice", "B."), ("Bassstimme", "B."), ("Basso", "B.")),
        (52, ("Choir", ""), ("Chor", ""), ("Coro", "")),
        (53, ("Voice", ""), ("Singstimme", ""), ("Voce", "")),
    ],
    [
        (24, ("Classical Guitar", "Guit."), ("Konzertgitarre", "Git."),
         ("Chitarra classica", "Chit.")),
        (25, ("Acoustic Guitar", "A. Guit."), ("Westerngitarre", "Git."),
         ("Chitarra acustica", "Chit.")),
        (27, ("Electric Guitar", "E. Guit."), ("E-Gitarre", "E-Git."),
         ("Chitarra elettrica", "Chit. el.")),
        (33, ("Bass Guitar", "Bass"), ("E-Bass", "Bass"), ("Basso elettrico", "B. el.")),
    ],
    [
        (46, ("Harp", "Hp."), ("Harfe", "Hfe."), ("Arpa", "Arp.")),
        (105, ("Banjo", "Bjo."), ("Banjo", "Bjo."), ("Banjo", "Bjo.")),
        (24, ("Mandolin", "Mand."), ("Mandoline", "Mand."), ("Mandolino", "Mand.")),
        (24, ("Lute", "Lt."), ("Laute", "Lt."), ("Liuto", "Li.")),
    ],
    [
        (22, ("Harmonica", "Harm."), ("Mundharmonika", "Mundh."), ("Armonica", "Arm.")),
        (80, ("Synthesizer", "Synth."), ("Synthesizer", "Synth."), ("Sintetizzatore", "Sint.")),
        (79, ("Whistle", ""), ("Pfeifen", ""), ("Fischio", "")),
    ],
]


def name_bytes(text):
    data = text.encode("cp1252")
    if not data or data[0] < 4 or data[0] > 127 or b"\0" in data:
        raise ValueError("name cannot start a token stream entry: %r" % text)
    return data + b"\0"


def section_text(language):
    return b"".join(name_bytes(names[language]) for names in SECTIONS)


def instrument_text(language):
    out = bytearray()
    for number, section in enumerate(INSTRUMENTS, start=1):
        for program, *names in section:
            full, short = names[language]
            out += name_bytes(full)
            out += name_bytes(short) if short else bytes([1, 1])
            out += bytes([2, program + 1])
        out += bytes([3, number])
    out += b"\0"
    return bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    assert len(SECTIONS) == 9 and len(INSTRUMENTS) == 9
    for suffix, language in (("", 0), ("D", 1), ("I", 2)):
        with open(os.path.join(folder, "insttypetext" + suffix), "wb") as out:
            out.write(section_text(language))
        with open(os.path.join(folder, "instrtext" + suffix), "wb") as out:
            out.write(instrument_text(language))


if __name__ == "__main__":
    main()
