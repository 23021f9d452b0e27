// Chord-symbol names: a chord symbol is stored as a root, a quality and a
// bass index, and shown as the root's name, the quality's suffix and, when
// the bass differs from the root, "/" and the bass's name.
#pragma once

#include "platform/win32.h"

constexpr int kChordRootCount = 17;
constexpr int kChordQualityCount = 50;

// Index 0..16: C, C#, Db, D, ... B.
extern const WCHAR* const ChordRootNames[kChordRootCount];
// Index 0..49; index 0 (major) is the empty suffix.
extern const WCHAR* const ChordQualityNames[kChordQualityCount];

// The text of a chord symbol in a static buffer that the next call
// overwrites; an index outside its table gives an empty name or suffix.
// User-interface thread only.
const WCHAR* BuildChordSymbolText(int root, int quality, int bass);
