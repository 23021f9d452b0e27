// INTERIM: the MIDI writers' texts only; the shell's whole string table
// replaces this.
#include "app/resources/midi_strings_interim.h"

#include "platform/user_resources.h"

void RegisterMidiStringsInterim() {
    platform::user::RegisterStrings({
        {IDS_SCORE_MIDI_CREDIT, u"Created with Orlevant Melvanta - www.example.com"},
        {IDS_TRACK_MIDI_CREDIT, u"Transcribed with Orlevant Melvanta - www.example.com"},
        {IDS_GENERATING_MIDI, u"Generating MIDI..."},
        {11901, u"<32nd>"},
        {11902, u"<16th>"},
    });
}
