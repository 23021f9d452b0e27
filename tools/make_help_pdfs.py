#!/usr/bin/env python3
"""Writes the help documents the Help menu opens (resources/*.pdf) and the
page the "Orlevant Web Site" command opens.  Plain PDFs in Helvetica, as many
pages as the text takes; run once, the results are committed."""
import os
import sys

# Each document: its title, then sections of a heading and paragraphs.
# The texts describe the program as a user meets it; keep them in step with
# the menus and dialogs when those change.
HELP_EN = [
    ("Opening music", [
        "File > Open (Ctrl+O) opens a WAV or MP3 recording, an audio-CD track, "
        "a MIDI file (type 1), a project (.omv) or a score (.opt). Type the "
        "file's path into the name field or pick it from the list. A file can "
        "also be dropped on the window.",
        "For a new recording the program first asks for the tempo and the time "
        "signature. \"Calculated from performance\" lets it find the tempo "
        "itself. The notes then appear in the track window while the audio is "
        "analysed; the program is busy until the last note is in.",
        "Record New Track (*) records from the chosen input device into a new "
        "track; Select Devices in the File menu chooses it."]),
    ("The track window", [
        "Each track has a lane: the notes as bars against a piano keyboard, the "
        "recording's waveform above them and the bar lines as numbered marks. "
        "The read-out at the bottom shows the time, the pitch and the tempo "
        "under the pointer.",
        "Transcription Mode shows the notes as they will be written; Sonivell "
        "Mode shows them as they were played, with their pitch traces. Switch "
        "in the View menu.",
        "The instruments panel at the bottom right assigns an instrument to the "
        "selected notes."]),
    ("The note filter", [
        "A recording leaves weak leftovers beside the notes that were played. "
        "The note filter slider hides notes below a level: raise it until only "
        "the notes you want remain. Hidden notes are not written into the "
        "score."]),
    ("Editing notes", [
        "Click a note to select it, drag to select several; Ctrl+A selects all. "
        "Drag a note up or down to change its pitch, sideways to move it, and "
        "drag its ends to change its length. Delete removes the selection.",
        "The Notes menu joins notes (Ctrl+1), splits a note in two, three or "
        "four (Ctrl+2 to Ctrl+4), changes their pitch and volume, inserts bars "
        "and transposes (Shift+T). Project > Time Signature (T) sets the metre "
        "of all tracks.",
        "Edit > Undo (Ctrl+Z) and Redo (Ctrl+Y) step through the changes."]),
    ("Creating the score", [
        "1. Set the time signature and check that the bar lines fit the music. "
        "2. Notes > Transcribe (\"2. Transcribe & Edit\") writes the notes out "
        "for the instruments. 3. File > Create Score (\"3. Create Score\") lays "
        "the music out on pages and opens the score window.",
        "In the score window click a note to select it and move it with the "
        "arrow keys; the keypad and the Create menu add symbols, text, chord "
        "symbols and lines. Ctrl+Z undoes a score edit."]),
    ("Playback", [
        "In the track window, Play > Play/Pause Original (O) plays the "
        "recording, Play/Pause Performance plays the notes as heard and "
        "Play/Pause Score Preview (Space) plays them as they will be written. "
        "In the score window Space plays the score. S stops. The MIDI output "
        "is chosen in File > Preferences."]),
    ("Printing and export", [
        "File > Print (Ctrl+P) in the score window prints the pages; without a "
        "printer the pages are written as a PDF file named after the score in "
        "your Documents folder.",
        "File > Save As writes the score as a score document, a MIDI file, "
        "MusicXML (for other notation programs), NIFF or PDF. Save MusicXML in "
        "the File menu goes straight to MusicXML. In the track window Save As "
        "writes the project or the tracks as MIDI, MusicXML or NIFF."]),
]

QUICK_EN = [
    ("Three steps to a score", [
        "Open a recording with File > Open, choose the tempo and time "
        "signature and wait for the notes. Then use the buttons of the track "
        "window from left to right:",
        "1. Set Time Signature: check the metre and drag bar lines that do "
        "not fit the music.",
        "2. Transcribe & Edit: the notes are written out per instrument. Lower "
        "the note filter or delete notes you do not want; drag wrong notes to "
        "their pitch.",
        "3. Create Score: the score window opens. Print it (Ctrl+P) or save "
        "it as MusicXML, MIDI or PDF (File > Save As)."]),
    ("Keys worth knowing", [
        "Ctrl+O open, Ctrl+S save, Ctrl+Z undo, Space play, S stop, T time "
        "signature, Ctrl+1 join notes, Ctrl+2 split a note, F1 this help."]),
]

HELP_DE = [
    ("Musik oeffnen", [
        "Datei > Oeffnen (Strg+O) oeffnet eine WAV- oder MP3-Aufnahme, einen "
        "Audio-CD-Titel, eine MIDI-Datei (Typ 1), ein Projekt (.omv) oder eine "
        "Partitur (.opt). Bei einer Aufnahme fragt das Programm zuerst nach "
        "Tempo und Taktart; danach erscheinen die Noten im Spurfenster."]),
    ("Das Spurfenster und der Notenfilter", [
        "Jede Spur zeigt ihre Noten vor einer Klaviatur, darueber die "
        "Wellenform und die Taktstriche. Der Notenfilter blendet leise "
        "Restnoten aus; ausgeblendete Noten kommen nicht in die Partitur."]),
    ("Noten bearbeiten", [
        "Klicken waehlt eine Note, Ziehen aendert Tonhoehe, Lage und Laenge; "
        "Entf loescht. Das Menue Noten verbindet (Strg+1) und teilt Noten "
        "(Strg+2 bis Strg+4). Strg+Z macht rueckgaengig."]),
    ("Partitur, Wiedergabe, Druck und Export", [
        "1. Taktart festlegen, 2. Transkribieren, 3. Partitur erstellen. "
        "Leertaste spielt, S haelt an. Datei > Drucken (Strg+P) druckt oder "
        "schreibt eine PDF-Datei in den Ordner Dokumente; Datei > Speichern "
        "unter schreibt MusicXML, MIDI, NIFF oder PDF."]),
]

QUICK_DE = [
    ("In drei Schritten zur Partitur", [
        "Aufnahme mit Datei > Oeffnen laden, Tempo und Taktart waehlen. "
        "1. Taktart festlegen. 2. Transkribieren und bearbeiten. "
        "3. Partitur erstellen, dann drucken (Strg+P) oder speichern."]),
]

HELP_FR = [
    ("Ouvrir de la musique", [
        "Fichier > Ouvrir (Ctrl+O) ouvre un enregistrement WAV ou MP3, une "
        "piste de CD audio, un fichier MIDI (type 1), un projet (.omv) ou une "
        "partition (.opt). Pour un enregistrement, le programme demande le "
        "tempo et la mesure, puis les notes apparaissent dans la fenetre des "
        "pistes."]),
    ("La fenetre des pistes et le filtre de notes", [
        "Chaque piste montre ses notes devant un clavier, avec la forme "
        "d'onde et les barres de mesure. Le filtre de notes masque les notes "
        "faibles ; les notes masquees ne vont pas dans la partition."]),
    ("Modifier les notes", [
        "Un clic choisit une note ; en la faisant glisser on change sa "
        "hauteur, sa place et sa duree ; Suppr l'efface. Le menu Notes joint "
        "(Ctrl+1) et coupe les notes (Ctrl+2 a Ctrl+4). Ctrl+Z annule."]),
    ("Partition, lecture, impression et export", [
        "1. Choisir la mesure, 2. Transcrire, 3. Creer la partition. Espace "
        "joue, S arrete. Fichier > Imprimer (Ctrl+P) imprime ou ecrit un "
        "fichier PDF dans le dossier Documents ; Fichier > Enregistrer sous "
        "ecrit MusicXML, MIDI, NIFF ou PDF."]),
]

QUICK_FR = [
    ("Une partition en trois etapes", [
        "Ouvrir l'enregistrement avec Fichier > Ouvrir, choisir le tempo et la "
        "mesure. 1. Choisir la mesure. 2. Transcrire et corriger. 3. Creer la "
        "partition, puis l'imprimer (Ctrl+P) ou l'enregistrer."]),
]

DOCUMENTS = {
    "OMV Help.pdf": ("Orlevant Melvanta Help", HELP_EN),
    "OMV QuickGuide.pdf": ("Quick Start Guide", QUICK_EN),
    "OMV Help_D.pdf": ("Hilfe zu Orlevant Melvanta", HELP_DE),
    "OMV QuickGuide_D.pdf": ("Schnellstartanleitung", QUICK_DE),
    "OMV Help_F.pdf": ("Aide Orlevant Melvanta", HELP_FR),
    "OMV QuickGuide_F.pdf": ("Guide de prise en main", QUICK_FR),
    "Inkvale Guide.pdf": ("Inkvale user guide", [
        ("Writing notes", [
            "Write notes with the pen or the mouse on the staves. Each stroke "
            "is read as a symbol when the pen lifts. Create Formatted Score "
            "turns the handwriting into a score."])]),
}

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Orlevant Melvanta</title></head>
<body><h1>Orlevant Melvanta</h1>
<p>Melvanta turns performed music into notes and a printed score.</p>
<p>The help documents are in this folder: OMV Help.pdf and OMV QuickGuide.pdf.</p>
</body></html>
"""


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


# Helvetica's advance widths in thousandths of the size, roughly by class:
# enough to wrap lines inside the margins.
def text_width(text, size):
    narrow, wide = set("iljtf.,;:'!|()[] "), set("mwMW")
    units = sum(280 if c in narrow else 830 if c in wide else 560 for c in text)
    return units * size / 1000.0


def wrap(text, size, width):
    lines, line = [], ""
    for word in text.split():
        candidate = word if not line else line + " " + word
        if text_width(candidate, size) <= width:
            line = candidate
        else:
            lines.append(line)
            line = word
    if line:
        lines.append(line)
    return lines


def layout(title, sections):
    """Pages of drawing commands: (font, size, y, text)."""
    pages, page = [], [("F2", 18, 740, title)]
    y = 704
    for heading, paragraphs in sections:
        if y < 160:
            pages.append(page)
            page, y = [], 740
        page.append(("F2", 13, y, heading))
        y -= 20
        for paragraph in paragraphs:
            for line in wrap(paragraph, 11, 468):
                if y < 72:
                    pages.append(page)
                    page, y = [], 740
                page.append(("F1", 11, y, line))
                y -= 15
            y -= 7
        y -= 10
    pages.append(page)
    return pages


def write_pdf(path, title, sections):
    pages = layout(title, sections)
    fonts = b"<< /F1 3 0 R /F2 4 0 R >>"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        None,  # the page tree, once the pages are numbered
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
        b"<< /Title (%s) >>" % escape(title).encode("cp1252"),
    ]
    kids = []
    for number, page in enumerate(pages, 1):
        stream = ["BT /%s %d Tf 72 %d Td (%s) Tj ET" % (font, size, y, escape(text))
                  for font, size, y, text in page]
        stream.append("BT /F1 9 Tf 290 40 Td (%d) Tj ET" % number)
        content = "\n".join(stream).encode("cp1252")
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        contents = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font " + fonts + b" >> /Contents %d 0 R >>" % contents)
        kids.append(len(objects))
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Info 5 0 R >>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objects) + 1, xref))
    with open(path, "wb") as f:
        f.write(out)


def main(folder):
    for name, (title, sections) in DOCUMENTS.items():
        write_pdf(os.path.join(folder, name), title, sections)
    with open(os.path.join(folder, "Orlevant.html"), "w") as f:
        f.write(PAGE)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources"))
