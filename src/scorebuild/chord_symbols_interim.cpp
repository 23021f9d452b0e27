// INTERIM: the name tables and the text builder only; parsing typed or
// recognised chord texts back into indexes (root, quality and bass parsers)
// and the wide-text helpers of chord symbols are missing.
#include <cstring>

#include "scorebuild/chord_symbols.h"

const WCHAR* const ChordRootNames[kChordRootCount] = {
    u"C",  u"C#", u"Db", u"D",  u"D#", u"Eb", u"E",  u"F", u"F#",
    u"Gb", u"G",  u"G#", u"Ab", u"A",  u"A#", u"Bb", u"B",
};

const WCHAR* const ChordQualityNames[kChordQualityCount] = {
    u"",       u"m",        u"m(maj7)", u"m(add9)", u"5",      u"sus2", u"sus4", u"6",     u"6/9",
    u"mb6",    u"m6",       u"m6/9",    u"7",       u"7b5",    u"7b9",  u"7#9",  u"7b5#9", u"7#11",
    u"m7",     u"m7b5",     u"maj7",    u"maj7#11", u"7sus4",  u"9",    u"9b5",  u"maj9",  u"m9",
    u"m9b5",   u"m9(maj7)", u"9sus4",   u"add9",    u"11",     u"m11",  u"13",   u"m13",   u"maj13",
    u"13sus4", u"aug",      u"aug7",    u"aug7b9",  u"aug7#9", u"aug9", u"+",    u"+7",    u"+7b9",
    u"+7#9",   u"+9",       u"dim",     u"dim7",    u"13b9",
};

namespace {
void Append(WCHAR* buffer, int& used, int capacity, const WCHAR* text) {
    for (; *text != 0 && used < capacity - 1; ++text) buffer[used++] = *text;
    buffer[used] = 0;
}
}  // namespace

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
    if (bass != root) {
        Append(text, used, 32, u"/");
        Append(text, used, 32, rootName(bass));
    }
    return text;
}
