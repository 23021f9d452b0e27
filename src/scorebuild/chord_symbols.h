// Chord-symbol texts: a chord symbol is stored as a root, a quality and a
// bass index, and shown as the root's name, the quality's suffix and, when
// the bass differs from the root, "/" and the bass's name.  The parsers turn
// a typed or recognised text back into the indexes.  Two small wide-text
// helpers of the score code live here too.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32.h"

constexpr int kChordRootCount = 17;
constexpr int kChordQualityCount = 50;

// Index 0..16: C, C#, Db, D, ... B.
extern const WCHAR* const ChordRootNames[kChordRootCount];
// Index 0..49; index 0 (major) is the empty suffix.
extern const WCHAR* const ChordQualityNames[kChordQualityCount];

// The text of a chord symbol in a static buffer that the next call
// overwrites; an index outside its table gives an empty name or suffix.
const WCHAR* BuildChordSymbolText(int root, int quality, int bass);

// Root 0..16 at the text's start, or -1; length receives the characters
// used (0 when none).  "C#", "F#", "C" and "F" match in either letter case,
// the other names only as written.
int ParseChordRoot(const WCHAR* text, int* length);
// Quality index at the text's start (letters compared case-folded; "sus",
// "5(no3rd)" and "5(omit3)" are synonyms), or -1 with length 0.
int ParseChordQuality(const WCHAR* text, int* length);
// Bass after "/" or a character a recogniser reads for it ('1', 'I', 'l',
// 't', '|'), which becomes "/" on success; -1 with length 0 and the text
// unchanged otherwise.
int ParseChordBass(WCHAR* text, int* length);

// Copies a wide text with its terminator.
void CopyWideText(const WCHAR* source, WCHAR* destination);
// Lower-cases the text in place.
void LowerCaseText(WCHAR* text);
