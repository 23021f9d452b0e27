/*
 * Converts chord symbols between table indexes and text. BuildChordSymbolText joins names from the
 * two tables, while the parsers search separate ordered lists whose entries hold indexes into
 * those tables. The parsers match only the start of the text and report the length used, so a
 * caller can step from root to quality to bass. A change to a name table therefore has to be
 * carried over to the matching list.
 */
#include "scorebuild/chord_symbols.h"

// Sharps and flats of the same pitch have their own indexes, so the spelling survives: 1 is C# and
// 2 is Db.
const WCHAR* const ChordRootNames[kChordRootCount] = {
    u"C",  u"C#", u"Db", u"D",  u"D#", u"Eb", u"E",  u"F", u"F#",
    u"Gb", u"G",  u"G#", u"Ab", u"A",  u"A#", u"Bb", u"B",
};

// "aug" (37) and "+" (42) are separate entries, each with its own extensions, so a chord is shown
// with the sign it was stored with.
const WCHAR* const ChordQualityNames[kChordQualityCount] = {
    u"",       u"m",        u"m(maj7)", u"m(add9)", u"5",      u"sus2", u"sus4", u"6",     u"6/9",
    u"mb6",    u"m6",       u"m6/9",    u"7",       u"7b5",    u"7b9",  u"7#9",  u"7b5#9", u"7#11",
    u"m7",     u"m7b5",     u"maj7",    u"maj7#11", u"7sus4",  u"9",    u"9b5",  u"maj9",  u"m9",
    u"m9b5",   u"m9(maj7)", u"9sus4",   u"add9",    u"11",     u"m11",  u"13",   u"m13",   u"maj13",
    u"13sus4", u"aug",      u"aug7",    u"aug7b9",  u"aug7#9", u"aug9", u"+",    u"+7",    u"+7b9",
    u"+7#9",   u"+9",       u"dim",     u"dim7",    u"13b9",
};

namespace {

// Folds only A to Z; other characters, such as '#' and digits, come back unchanged.
WCHAR Fold(WCHAR c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c - u'A' + u'a') : c;
}

// Whether text starts with name, letters compared folded when folded.
bool StartsWith(const WCHAR* text, const WCHAR* name, bool folded, int* length) {
    // The text may go on after the name; only a text that ends too early or differs fails.
    int i = 0;
    for (; name[i]; ++i) {
        if (!text[i]) return false;
        if (folded ? Fold(text[i]) != Fold(name[i]) : text[i] != name[i]) return false;
    }
    *length = i;
    return true;
}

struct NameEntry {
    const WCHAR* name;
    int index;
    bool anyCase;
};

// Two-letter names first.
constexpr NameEntry kRootOrder[] = {
    {u"C#", 1, true},   {u"Db", 2, false},  {u"D#", 4, false},  {u"Eb", 5, false},
    {u"F#", 8, true},   {u"Gb", 9, false},  {u"G#", 11, false}, {u"Ab", 12, false},
    {u"A#", 14, false}, {u"Bb", 15, false}, {u"C", 0, true},    {u"D", 3, false},
    {u"E", 6, false},   {u"F", 7, true},    {u"G", 10, false},  {u"A", 13, false},
    {u"B", 16, false},
};

// Longer names stand before their own beginnings, because the first match wins: with "m" ahead of
// "m7b5", the text "m7b5" would be read as minor with "7b5" left over. The empty major suffix has
// no entry, so a plain major chord gives -1.
constexpr NameEntry kQualityOrder[] = {
    {u"5(no3rd)", 4, true}, {u"5(omit3)", 4, true}, {u"m9(maj7)", 28, true}, {u"m(maj7)", 2, true},
    {u"m(add9)", 3, true},  {u"maj7#11", 21, true}, {u"13sus4", 36, true},   {u"aug7b9", 39, true},
    {u"aug7#9", 40, true},  {u"7b5#9", 16, true},   {u"7sus4", 22, true},    {u"9sus4", 29, true},
    {u"maj13", 35, true},   {u"sus2", 5, true},     {u"sus4", 6, true},      {u"m6/9", 11, true},
    {u"7#11", 17, true},    {u"m7b5", 19, true},    {u"maj7", 20, true},     {u"maj9", 25, true},
    {u"m9b5", 27, true},    {u"add9", 30, true},    {u"aug7", 38, true},     {u"aug9", 41, true},
    {u"+7b9", 44, true},    {u"+7#9", 45, true},    {u"dim7", 48, true},     {u"13b9", 49, true},
    {u"sus", 6, true},      {u"6/9", 8, true},      {u"mb6", 9, true},       {u"7b5", 13, true},
    {u"7b9", 14, true},     {u"7#9", 15, true},     {u"9b5", 24, true},      {u"m11", 32, true},
    {u"m13", 34, true},     {u"aug", 37, true},     {u"dim", 47, true},      {u"m6", 10, true},
    {u"m7", 18, true},      {u"m9", 26, true},      {u"11", 31, true},       {u"13", 33, true},
    {u"+7", 43, true},      {u"+9", 46, true},      {u"5", 4, true},         {u"m", 1, true},
    {u"6", 7, true},        {u"7", 12, true},       {u"9", 23, true},        {u"+", 42, true},
};

template <size_t N>
int FirstMatch(const NameEntry (&order)[N], const WCHAR* text, int* length) {
    *length = 0;
    // The length is already 0 here, so a null text and a text without a match look the same to the
    // caller.
    if (!text) return -1;
    for (const NameEntry& entry : order) {
        int used = 0;
        if (StartsWith(text, entry.name, entry.anyCase, &used)) {
            *length = used;
            return entry.index;
        }
    }
    return -1;
}

// Cuts the text off at capacity - 1 characters so that the terminator fits; used carries the end
// position from one call to the next.
void Append(WCHAR* buffer, int& used, int capacity, const WCHAR* text) {
    for (; *text != 0 && used < capacity - 1; ++text) buffer[used++] = *text;
    buffer[used] = 0;
}
}  // namespace

int ParseChordRoot(const WCHAR* text, int* length) {
    return FirstMatch(kRootOrder, text, length);
}

int ParseChordQuality(const WCHAR* text, int* length) {
    return FirstMatch(kQualityOrder, text, length);
}

int ParseChordBass(WCHAR* text, int* length) {
    *length = 0;
    if (!text) return -1;
    switch (text[0]) {
        case u'/':
        case u'1':
        case u'I':
        case u'l':
        case u't':
        case u'|':
            break;
        default:
            return -1;
    }
    int used = 0;
    // The bass uses the root names and their letter-case rules.
    const int bass = ParseChordRoot(text + 1, &used);
    if (bass < 0) return -1;
    // Changed only after a bass was found, so a text that fails stays as it was: "1G" becomes "/G"
    // with length 2 and bass 10.
    text[0] = u'/';
    *length = used + 1;
    return bass;
}

void CopyWideText(const WCHAR* source, WCHAR* destination) {
    // The terminator is copied before the test ends the loop. No size is passed, so the
    // destination must have room for the whole source.
    while ((*destination++ = *source++) != 0) {
    }
}

void LowerCaseText(WCHAR* text) {
    for (; *text; ++text)
        if (iswupper(*text)) *text = towlower(*text);
}

const WCHAR* BuildChordSymbolText(int root, int quality, int bass) {
    static WCHAR text[32];
    int used = 0;
    text[0] = 0;
    auto rootName = [](int index) {
        return index >= 0 && index < kChordRootCount ? ChordRootNames[index] : u"";
    };
    Append(text, used, 32, rootName(root));
    if (quality >= 0 && quality < kChordQualityCount)
        Append(text, used, 32, ChordQualityNames[quality]);
    // Root 3, quality 18 and bass 10 give "Dm7/G"; with bass 3 the text is "Dm7".
    if (bass != root) {
        Append(text, used, 32, u"/");
        Append(text, used, 32, rootName(bass));
    }
    return text;
}
