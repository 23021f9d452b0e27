#!/usr/bin/env python3
"""Writes the short help documents the Help menu opens (resources/*.pdf) and
the page the "Orlevant Web Site" command opens.  Plain one-page PDFs in
Helvetica; run once, the results are committed."""
import os
import sys

DOCUMENTS = {
    "OMV Help.pdf": ("Orlevant Melvanta Help", [
        "Open Music opens an audio file, a MIDI file, a project or a score.",
        "Record New Track records from the chosen input into a new track.",
        "Transcribe turns the tracks' notes into a score: File > Create Score.",
        "Edit notes in the track window; edit the score in the score window.",
        "Print or save the score as MusicXML from the score window's File menu."]),
    "OMV QuickGuide.pdf": ("Quick Start Guide", [
        "1. Set Time Signature for the track.",
        "2. Transcribe & Edit: check the notes, fix wrong ones.",
        "3. Create Score, then print or save it."]),
    "OMV Help_D.pdf": ("Hilfe zu Orlevant Melvanta", [
        "Musik oeffnen: Audio-, MIDI-, Projekt- oder Partiturdatei oeffnen.",
        "Neue Spur aufnehmen: vom gewaehlten Eingang in eine neue Spur.",
        "Partitur erstellen: aus den Noten der Spuren wird eine Partitur."]),
    "OMV QuickGuide_D.pdf": ("Schnellstartanleitung", [
        "1. Taktart der Spur festlegen.",
        "2. Transkribieren und bearbeiten.",
        "3. Partitur erstellen, drucken oder speichern."]),
    "OMV Help_F.pdf": ("Aide Orlevant Melvanta", [
        "Ouvrir la musique : fichier audio, MIDI, projet ou partition.",
        "Enregistrer une nouvelle piste depuis l'entree choisie.",
        "Creer la partition a partir des notes des pistes."]),
    "OMV QuickGuide_F.pdf": ("Guide de prise en main", [
        "1. Choisir la mesure de la piste.",
        "2. Transcrire et corriger les notes.",
        "3. Creer la partition, l'imprimer ou l'enregistrer."]),
    "Inkvale Guide.pdf": ("Inkvale user guide", [
        "Write notes with the pen or the mouse on the staves.",
        "Each stroke is read as a symbol when the pen lifts.",
        "Create Formatted Score turns the handwriting into a score."]),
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


def write_pdf(path, title, lines):
    stream = ["BT /F1 18 Tf 72 760 Td (%s) Tj ET" % escape(title)]
    y = 720
    for line in lines:
        stream.append("BT /F1 11 Tf 72 %d Td (%s) Tj ET" % (y, escape(line)))
        y -= 18
    content = "\n".join(stream).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def main(folder):
    for name, (title, lines) in DOCUMENTS.items():
        write_pdf(os.path.join(folder, name), title, lines)
    with open(os.path.join(folder, "Orlevant.html"), "w") as f:
        f.write(PAGE)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources"))
