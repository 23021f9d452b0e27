// INTERIM: the MIDI writers' texts, registered beside the desktop library's
// interim table until the shell's whole string table exists.
#pragma once

enum : unsigned {
    IDS_SCORE_MIDI_CREDIT = 10271,  // copyright text of the score's MIDI files
    IDS_TRACK_MIDI_CREDIT = 10313,  // copyright text of the tracks' MIDI files
    IDS_GENERATING_MIDI = 10418,    // "Generating MIDI..."
};

void RegisterMidiStringsInterim();
