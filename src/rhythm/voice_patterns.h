// The fixed voice arrangements the voice assignment chooses from.  A table
// holds the arrangements for exactly N note groups sounding together (groups
// taken highest average pitch first); a family holds the tables for N = 1 up
// to its size.  Filled once by InitVoicePatternTables at start-up (user-
// interface thread, before any rhythm pass can run) and only read afterwards.
#pragma once

#include <cstdint>

constexpr int kVoicePatternRows = 40;
constexpr int kVoicePatternWidth = 8;

struct VoicePatternTable {
    // Row r, entry i < N: the voice (0..7) of group i.  Entries N..7 and rows
    // at or beyond count are 0.
    int32_t rows[kVoicePatternRows][kVoicePatternWidth];
    int32_t count;  // rows in use, in order of preference
};

// The four families; index N - 1.  Owned by voice_patterns.cpp, written only
// by InitVoicePatternTables.
extern VoicePatternTable g_voicePatterns4[4];     // main, one staff part (voices 0..3)
extern VoicePatternTable g_voicePatterns8[8];     // main, two staff parts (voices 0..7)
extern VoicePatternTable g_voicePatterns4Alt[4];  // fallback of g_voicePatterns4
extern VoicePatternTable g_voicePatterns8Alt[8];  // fallback of g_voicePatterns8

enum class VoiceFamily { Main4, Main8, Alt4, Alt8 };

// Writes every row and count of the four families.  Cannot fail; a second
// call writes the same values again.
void InitVoicePatternTables();

// Number of tables of a family (4 or 8).
int VoiceFamilySize(VoiceFamily family);
// The fallback family of a main family (a fallback family is its own).
VoiceFamily VoiceFallbackFamily(VoiceFamily family);
// The table for a cluster of `groups` groups, or null when the family has no
// table for that many (fewer than 1, or more than its size).
const VoicePatternTable* VoicePatternLookup(VoiceFamily family, int groups);

// True when the row's first `count` entries equal `voices` position by
// position.  A count beyond the table's N compares the row's zero entries; a
// count beyond 8 never matches (there is nothing to compare with).
bool VoiceRowMatches(const int32_t (&row)[kVoicePatternWidth], const int32_t* voices, int count);
