// Owner of the four voice-pattern families (see voice_patterns.h).
#include "rhythm/voice_patterns.h"

#include <cstring>

// These globals start out zeroed, so a lookup made before InitVoicePatternTables has run gives a
// table whose count is 0, not a null pointer.
VoicePatternTable g_voicePatterns4[4];
VoicePatternTable g_voicePatterns8[8];
VoicePatternTable g_voicePatterns4Alt[4];
VoicePatternTable g_voicePatterns8Alt[8];

namespace {

// One text per table; rows separated by ';', each row the voices of the
// groups from the highest down.
// g_voicePatterns4, N = 1 first.
constexpr const char* kMain4Rows[] = {
    "0;1",
    "0,1",
    "0,2,1",
    "0,2,3,1",
};

// g_voicePatterns8, N = 1 first.
constexpr const char* kMain8Rows[] = {
    "0;4;1;5",
    "0,1;0,4;0,5;1,4;1,5;4,5",
    "0,1,4;0,1,5;0,4,5;1,4,5",
    "0,1,4,5;0,2,1,4;0,4,6,5;0,2,1,5;1,4,6,5",
    "0,2,1,4,5;0,1,4,6,5;0,2,3,1,4;0,4,6,7,5;0,2,3,1,5;1,4,6,7,5",
    "0,2,1,4,6,5;0,2,3,1,4,5;0,1,4,6,7,5",
    "0,2,3,1,4,6,5;0,2,1,4,6,7,5",
    "0,2,3,1,4,6,7,5",
};

// g_voicePatterns4Alt, N = 1 first.
constexpr const char* kAlt4Rows[] = {
    "",
    "1,0",
    "2,0,1;0,1,2;2,1,0;1,0,2",
    "0,2,1,3;2,0,3,1;2,0,1,3;0,3,2,1",
};

// g_voicePatterns8Alt, N = 1 first.
constexpr const char* kAlt8Rows[] = {
    "",
    "1,0;5,4",
    "1,0,4;1,0,5;0,5,4;1,5,4;0,4,1;0,5,1;4,0,5;4,1,5;2,0,1;2,3,0",
    "1,0,4,5;0,1,5,4;0,4,1,5;2,0,1,4;0,1,2,4;0,2,4,1;0,6,4,5;0,4,5,6;4,0,6,5;1,0,5,4;2,0,4,1;4,0,5,"
    "6;2,0,1,5;2,3,0,1",
    "2,0,1,4,5;0,1,2,4,5;0,2,1,5,4;0,2,4,1,5;1,0,4,6,5;0,1,6,4,5;0,1,4,5,6;0,4,1,6,5;2,0,3,1,4;0,3,"
    "2,1,4;0,2,1,3,4;0,2,3,4,1;0,6,4,7,5;0,4,7,6,5;0,4,6,5,7;4,0,6,7,5;2,0,1,5,4;0,1,2,5,4;2,0,4,1,"
    "5;1,0,6,4,5;1,0,4,5,6;0,4,1,5,6;2,0,1,3,4;2,0,3,4,1;0,3,2,4,1;0,6,4,5,7;4,0,7,6,5;4,0,6,5,7;2,"
    "3,0,1,5",
    "2,0,1,4,6,5;0,1,2,4,6,5;0,2,1,6,4,5;0,2,1,4,5,6;0,2,4,1,6,5;2,0,3,1,4,5;0,3,2,1,4,5;0,2,1,3,4,"
    "5;0,2,3,1,5,4;0,2,3,4,1,5;1,0,4,6,7,5;0,1,6,4,7,5;0,1,4,7,6,5;0,1,4,6,5,7;0,4,1,6,7,5;2,0,1,6,"
    "4,5;2,0,1,4,5,6;0,1,2,6,4,5;0,1,2,4,5,6;2,0,4,1,6,5;0,2,4,1,5,6;2,0,1,3,4,5;2,0,3,1,5,4;0,3,2,"
    "1,5,4;0,2,1,3,5,4;2,0,3,4,1,5;0,3,2,4,1,5;1,0,6,4,7,5;1,0,4,7,6,5;1,0,4,6,5,7;0,1,6,4,5,7;0,4,"
    "1,7,6,5;0,4,1,6,5,7;2,0,1,3,5,4;1,0,6,4,5,7;2,0,4,1,5,6",
    "2,0,3,1,4,6,5;0,2,1,3,4,6,5;0,3,2,1,4,6,5;0,2,3,1,6,4,5;0,2,3,1,4,5,6;0,2,3,4,1,6,5;2,0,1,4,6,"
    "7,5;0,1,2,4,6,7,5;0,2,1,6,4,7,5;0,2,1,4,6,5,7;0,2,1,4,7,6,5;0,2,4,1,6,7,5;2,0,1,3,4,6,5;2,0,3,"
    "1,6,4,5;2,0,3,1,4,5,6;0,3,2,1,6,4,5;0,3,2,1,4,5,6;0,2,1,3,6,4,5;0,2,1,3,4,5,6;2,0,3,4,1,6,5;0,"
    "3,2,4,1,6,5;0,2,3,4,1,5,6;2,0,1,6,4,7,5;2,0,1,4,7,6,5;2,0,1,4,6,5,7;0,1,2,6,4,7,5;0,1,2,4,7,6,"
    "5;0,1,2,4,6,5,7;0,2,1,6,4,5,7;2,0,4,1,6,7,5;0,2,4,1,7,6,5;0,2,4,1,6,5,7;2,0,1,3,6,4,5;2,0,1,3,"
    "4,5,6;2,0,3,4,1,5,6;0,3,2,4,1,5,6;2,0,1,6,4,5,7;0,1,2,6,4,5,7;2,0,4,1,7,6,5;2,0,4,1,6,5,7",
    "2,0,3,1,4,6,7,5;0,2,1,3,4,6,7,5;0,3,2,1,4,6,7,5;0,2,3,1,6,4,7,5;0,2,3,1,4,6,5,7;0,2,3,1,4,7,6,"
    "5;0,2,3,4,1,6,7,5;2,0,1,3,4,6,7,5;2,0,3,1,6,4,7,5;2,0,3,1,4,6,5,7;2,0,3,1,4,7,6,5;0,2,1,3,6,4,"
    "7,5;0,2,1,3,4,6,5,7;0,2,1,3,4,7,6,5;0,2,3,1,6,4,5,7;0,3,2,1,4,7,6,5;2,0,3,4,1,6,7,5;0,3,2,4,1,"
    "6,7,5;0,2,3,4,1,7,6,5;0,2,3,4,1,6,5,7;2,0,1,3,6,4,7,5;2,0,1,3,4,6,5,7;2,0,1,3,4,7,6,5;2,0,3,1,"
    "6,4,5,7;0,2,1,3,6,4,5,7;0,3,2,1,6,4,5,7;2,0,3,4,1,7,6,5;2,0,3,4,1,6,5,7;0,3,2,4,1,7,6,5;0,3,2,"
    "4,1,6,5,7;2,0,1,3,6,4,5,7",
};

// Fills the tables of one family from its texts.
void FillFamily(VoicePatternTable* family, const char* const* texts, int size) {
    // The text at index t fills the table for t + 1 groups. Nothing checks that a row really has t
    // + 1 voices, so a short row would read as ending in voice 0.
    for (int t = 0; t < size; ++t) {
        VoicePatternTable& table = family[t];
        // Clearing first gives the unused entries and rows their promised 0 and makes a second
        // call end in the same state.
        std::memset(&table, 0, sizeof table);
        int row = 0;
        int entry = 0;
        bool open = false;  // a row has been started
        for (const char* c = texts[t]; *c; ++c) {
            // Each digit is a whole voice number. Commas match neither branch and are skipped, so
            // they only help the reader.
            if (*c >= '0' && *c <= '7') {
                // Voices beyond the width or row limit are dropped, while the row counter still
                // moves on; the count is clamped at the end to match.
                if (row < kVoicePatternRows && entry < kVoicePatternWidth)
                    table.rows[row][entry++] = *c - '0';
                open = true;
            } else if (*c == ';') {
                ++row;
                entry = 0;
                open = false;
            }
        }
        // A semicolon closes a row, and the last row has none, so it counts only if a digit was
        // seen after the last semicolon. "0;1" ends with row 1 open and gives 2; an empty text
        // gives 0, which leaves a single group without any fallback arrangement.
        table.count = open ? row + 1 : row;
        if (table.count > kVoicePatternRows) table.count = kVoicePatternRows;
    }
}

}  // namespace

// Each size must equal the length of both the text list and the table array, since FillFamily
// trusts it for both.
void InitVoicePatternTables() {
    FillFamily(g_voicePatterns4, kMain4Rows, 4);
    FillFamily(g_voicePatterns8, kMain8Rows, 8);
    FillFamily(g_voicePatterns4Alt, kAlt4Rows, 4);
    FillFamily(g_voicePatterns8Alt, kAlt8Rows, 8);
}

int VoiceFamilySize(VoiceFamily family) {
    return family == VoiceFamily::Main4 || family == VoiceFamily::Alt4 ? 4 : 8;
}

// A fallback family maps to itself, so a caller that steps through families must remember that it
// has already switched.
VoiceFamily VoiceFallbackFamily(VoiceFamily family) {
    switch (family) {
        case VoiceFamily::Main4:
            return VoiceFamily::Alt4;
        case VoiceFamily::Main8:
            return VoiceFamily::Alt8;
        default:
            return family;
    }
}

const VoicePatternTable* VoicePatternLookup(VoiceFamily family, int groups) {
    // The check comes before the subtraction below, so 0 groups cannot turn into index -1. Five
    // groups in a family of size 4 give null.
    if (groups < 1 || groups > VoiceFamilySize(family)) return nullptr;
    switch (family) {
        case VoiceFamily::Main4:
            return &g_voicePatterns4[groups - 1];
        case VoiceFamily::Main8:
            return &g_voicePatterns8[groups - 1];
        case VoiceFamily::Alt4:
            return &g_voicePatterns4Alt[groups - 1];
        case VoiceFamily::Alt8:
            return &g_voicePatterns8Alt[groups - 1];
    }
    // Reached only for a value that is none of the four enumerators.
    return nullptr;
}

bool VoiceRowMatches(const int32_t (&row)[kVoicePatternWidth], const int32_t* voices, int count) {
    // A negative count is refused here as well; otherwise the loop would not run and the row would
    // count as a match.
    if (count < 0 || count > kVoicePatternWidth) return false;
    // This is a prefix test: the stored row 0,1,4 matches {0, 1} too, and a count of 0 matches any
    // row. To identify a whole row, pass as many voices as the table has groups.
    for (int i = 0; i < count; ++i)
        if (row[i] != voices[i]) return false;
    return true;
}
