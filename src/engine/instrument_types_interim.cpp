// Stand-in for the instrument-type table until the timbre database is read.
#include <iterator>
#include <string>

#include "engine/instrument_types.h"

// This defines the same global as instrument_types.cpp, so a program can link one of the two
// files, not both.
InstrumentType* g_instrumentTypes[kInstrumentTypeSlots] = {};

namespace {

const char16_t* const kBuiltInNames[] = {
    u"Unset",        u"Voice",  u"F. Voice",   u"Piano",        u"Guitar",         u"E. Guitar",
    u"Dist. Guitar", u"Bass",   u"Dbl Bass",   u"Flute",        u"Trumpet",        u"Clarinet",
    u"Sax",          u"Violin", u"Cello",      u"Bass (Synth)", u"Violin (Synth)", u"Cello (Synth)",
    u"Beep",         u"Drums",  u"Percussion",
};

// Rows and names have static storage and must not be passed to free. Fields other than name stay
// zero.
InstrumentType g_builtInRows[std::size(kBuiltInNames)];
// The longest name, "Violin (Synth)", needs 14 units plus the terminator, which fits in 16.
char16_t g_builtInNameText[std::size(kBuiltInNames)][16];

// Initialising this constant runs the lambda before main; static initialisers in other source
// files may still see null rows.
const bool g_rowsMade = [] {
    for (size_t id = 0; id < std::size(kBuiltInNames); ++id) {
        std::char_traits<char16_t>::copy(g_builtInNameText[id], kBuiltInNames[id],
                                         std::char_traits<char16_t>::length(kBuiltInNames[id]) + 1);
        g_builtInRows[id].name = g_builtInNameText[id];
        g_instrumentTypes[id] = &g_builtInRows[id];
    }
    return true;
}();

}  // namespace
