/*
 * Recognises tempo and playback words in score text and reads metronome marks. FindTempoWord steps
 * through the text one word at a time, cuts a cleaned phrase at each word with Phrase and lets
 * MatchAt compare it with the table, trying two words before one. ParseMetronomeMark works
 * separately: it looks for note values anywhere in the text, takes the last number and combines
 * the two. Matching ignores case but not accents, which is why some table names appear in two
 * spellings.
 */
#include "score/tables/tempo_words.h"

#include <cmath>
#include <string>

#include "score/tables/name_text.h"
#include "unicode/utils/message.h"

// In table order: the order decides when several words match.
const TempoWord g_tempoWords[kTempoWordCount] = {
    {u"Adagio", true, 6, 60},
    {u"Allarg", false, 7, 80},
    {u"Allegretto", true, 6, 100},
    {u"Allegro", true, 6, 120},
    {u"Andante", true, 6, 80},
    {u"Con brio", true, 6, 120},
    {u"Con moto", true, 6, 120},
    {u"Grave", true, 6, 50},
    {u"Largo", true, 6, 50},
    {u"Lento", true, 6, 60},
    {u"Maestoso", true, 6, 70},
    {u"Meno mosso", true, 7, 90},
    {u"Moderato", true, 6, 100},
    {u"Molto allarg", false, 7, 70},
    {u"Pi\u00f9 allegro", true, 7, 110},
    {u"Piu allegro", true, 7, 110},
    {u"Pi\u00f9 lento", true, 7, 90},
    {u"Piu lento", true, 7, 90},
    {u"Pi\u00f9 mosso", true, 7, 110},
    {u"Piu mosso", true, 7, 110},
    {u"Poco allarg", false, 7, 110},
    {u"Prestissimo", true, 6, 180},
    {u"Presto", true, 6, 160},
    {u"Stringendo", true, 7, 110},
    {u"Stretto", true, 7, 120},
    {u"Vivace", true, 6, 120},
    {u"Vivo", true, 6, 120},
    {u"Dotted eighths", true, 9, 5},
    {u"Fast", true, 6, 120},
    {u"Faster", true, 7, 110},
    {u"Quickly", true, 6, 120},
    {u"Heavy swing", true, 9, 3},
    {u"Light swing", true, 9, 1},
    {u"Lively", true, 6, 120},
    {u"Moderate", false, 6, 100},
    {u"Notes in\u00e9gales", true, 9, 4},
    {u"Notes inegales", true, 9, 4},
    {u"Slow", true, 6, 60},
    {u"Slowly", true, 6, 60},
    {u"Slower", true, 7, 90},
    {u"Straight", true, 9, 0},
    {u"Swing", true, 9, 2},
    {u"Swung", true, 9, 2},
    {u"Very fast", true, 6, 160},
    {u"Very slow", true, 6, 40},
    {u"With movement", true, 6, 120},
    {u"En pressant", true, 7, 110},
    {u"En retenant", true, 7, 90},
    {u"Lent", false, 6, 60},
    {u"Vif", true, 6, 120},
    {u"Vite", true, 6, 120},
    {u"Vivement", true, 6, 160},
    {u"Bewegt", true, 6, 100},
    {u"Langsam", true, 6, 60},
    {u"Lebhaft", true, 6, 120},
    {u"M\u00e4ssig", true, 6, 100},
    {u"Schnell", true, 6, 160},
    {u"Schneller", true, 6, 180},
    {u"ppp", false, 1, 34},
    {u"pp", true, 1, 40},
    {u"p", true, 1, 48},
    {u"mp", true, 1, 56},
    {u"mf", true, 1, 66},
    {u"f", true, 1, 77},
    {u"ff", true, 1, 89},
    {u"fff", false, 1, 100},
    {u"loud", false, 1, 77},
    {u"fort", false, 1, 77},
    {u"dehors", true, 1, 77},
    {u"soft", false, 1, 38},
    {u"quiet", false, 1, 48},
    {u"stacc", false, 5, 50},
    {u"legato", true, 5, 100},
    {u"non legato", false, 5, 90},
    {u"decres", false, 3, -10},
    {u"cres", false, 3, 10},
    {u"augment", false, 2, 10},
    {u"dim", false, 3, -10},
    {u"marcato", false, 4, 30},
    {u"senza sord", false, 8, -1},
    {u"sans sourd", false, 8, -1},
    {u"sord", false, 2, -15},
    {u"sourd", false, 2, -15},
    {u"una corda", true, 2, -15},
    {u"tre cord", false, 2, -15},
    {u"solo", false, 2, 15},
    {u"sf", false, 4, 30},
    {u"fz", true, 4, 30},
    {u"rf", false, 4, 30},
    {u"pizz", false, 8, 45},
    {u"arco", false, 8, -1},
    {u"Alto Sax", false, 8, 65},
    {u"Baritone Sax", false, 8, 67},
    {u"Cel", true, 8, 8},
    {u"Celest", false, 8, 8},
    {u"Cl", true, 8, 71},
    {u"Clar", false, 8, 71},
    {u"Cor A", false, 8, 69},
    {u"Eng H", false, 8, 69},
    {u"English H", false, 8, 69},
    {u"fp", false, 1, 48},
    {u"Fl", true, 8, 73},
    {u"Flute", false, 8, 73},
    {u"Glock", false, 8, 9},
    {u"Mar", true, 8, 12},
    {u"Marim", false, 8, 12},
    {u"meno f", false, 1, 71},
    {u"meno p", false, 1, 52},
    {u"nat", true, 8, -1},
    {u"naturale", true, 8, -1},
    {u"non leg", false, 5, 90},
    {u"Ob", true, 8, 68},
    {u"Oboe", false, 8, 68},
    {u"ord", true, 8, -1},
    {u"Picc", false, 8, 72},
    {u"pi\u00f9 f", false, 1, 83},
    {u"piu f", false, 1, 83},
    {u"pi\u00f9 p", false, 1, 44},
    {u"piu p", false, 1, 44},
    {u"Sax", false, 8, 66},
    {u"silent", false, 1, 0},
    {u"snap pizz", false, 8, 45},
    {u"Soprano Sax", false, 8, 64},
    {u"tacet", true, 1, 0},
    {u"Tenor Sax", false, 8, 66},
    {u"tenuto", true, 5, 100},
    {u"tre corde", true, 2, 15},
    {u"tutti", true, 8, -1},
    {u"Xyl", false, 8, 13},
};

namespace {

// Caps the phrase, not the search: FindTempoWord still goes on through the rest of a longer text.
constexpr size_t kPhraseLimit = 255;

bool IsPunctuation(WCHAR c) {
    return !IsLetterOrDigit(c) && c != u' ';
}

// The phrase from start: up to words words (1 or 2), punctuation and control
// characters left out, at most 255 characters; sets hadSpace.
std::u16string Phrase(const std::u16string& text, size_t start, int words, bool& hadSpace) {
    // "Meno mosso, dolce" with two words gives "Meno mosso": the comma is dropped and the second
    // space ends the phrase.
    std::u16string phrase;
    hadSpace = false;
    int spaces = 0;
    for (size_t i = start; i < text.size() && phrase.size() < kPhraseLimit; ++i) {
        const WCHAR c = text[i];
        if (c == u' ') {
            // The space that ends the phrase does not set hadSpace, so a one-word request leaves
            // it false. Two spaces in a row also count as two, which ends a two-word phrase after
            // its first word.
            if (++spaces >= words) break;
            hadSpace = true;
            phrase += c;
            continue;
        }
        if (IsPunctuation(c)) continue;
        phrase += c;
    }
    while (!phrase.empty() && phrase.back() == u' ') phrase.pop_back();
    return phrase;
}

// Scans the table from the top and returns the first hit, so a new row can hide rows below it. The
// result points into the static table and needs no release. Each row must have a name, because a
// string is built from it.
const TempoWord* MatchAt(const std::u16string& text, size_t start, const std::u16string& phrase) {
    for (const TempoWord& word : g_tempoWords) {
        const std::u16string name = word.name;
        // Whole names are compared with the cleaned phrase, the others with the raw text at start.
        // A prefix name therefore also matches longer words, as "cres" does in "crescendo", and it
        // ignores the number of words the phrase was cut to.
        if (word.whole ? EqualNoCase(phrase, name) : StartsWithNoCase(text, start, name))
            return &word;
    }
    return nullptr;
}

}  // namespace

bool FindTempoWord(const WCHAR* text, int32_t* kind, int32_t* value) {
    if (!text) return false;
    // Works on a copy that ends at the terminating NUL, so indexes can be checked against its
    // size.
    const std::u16string all = text;
    size_t at = 0;
    for (;;) {
        while (at < all.size() && !IsLetter(all[at])) ++at;
        if (at >= all.size()) return false;
        bool hadSpace = false;
        // In "Allegro moderato" the two-word phrase matches no row, so the second try with
        // "Allegro" gives kind 6 and value 120. In "Poco meno mosso" nothing matches at "Poco",
        // and the next word start finds "Meno mosso" with kind 7 and value 90.
        const TempoWord* found = MatchAt(all, at, Phrase(all, at, 2, hadSpace));
        // Without a space the phrase was already a single word, and a second try would repeat the
        // same comparison.
        if (!found && hadSpace) {
            bool unused;
            found = MatchAt(all, at, Phrase(all, at, 1, unused));
        }
        if (found) {
            if (kind) *kind = found->kind;
            if (value) *value = found->value;
            return true;
        }
        while (at < all.size() && IsLetterOrDigit(all[at])) ++at;
    }
}

namespace {

bool HasTag(const std::u16string& text, UINT id) {
    WCHAR tag[32];
    // A tag that cannot be loaded counts as absent, so the mark can still be read through its note
    // characters.
    if (LoadLibraryText(id, tag, 32) <= 0) return false;
    const std::u16string pattern = tag;
    // Adding on the left keeps the test right for a text shorter than the tag, where an unsigned
    // subtraction would wrap.
    for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        if (StartsWithNoCase(text, i, pattern)) return true;
    }
    return false;
}

}  // namespace

// With both output pointers null this still tells whether the text holds a usable mark. The
// outputs are written only on success.
bool ParseMetronomeMark(const WCHAR* text, int32_t* value, int32_t* beatKind) {
    if (!text) return false;
    const std::u16string all = text;
    auto has = [&](WCHAR note) { return all.find(note) != std::u16string::npos; };
    // The dot is looked for in the whole text and is not tied to a position next to the note.
    const bool dotted = HasTag(all, IDS_TAG_DOTTED) || has(7);
    // Note values from the shortest: kind without and with a dot, length in quarters.
    static const struct {
        int32_t plain, dotted;
        double quarters;
    } kValues[] = {{5, 12, 0.125}, {4, 11, 0.25}, {3, 10, 0.5}, {2, 9, 1}, {1, 8, 2}, {0, 7, 4}};
    // The order must match kValues, since the index found here selects the row there.
    const bool present[] = {has(1),
                            has(2),
                            has(3) || HasTag(all, IDS_TAG_EIGHTH),
                            has(4) || HasTag(all, IDS_TAG_QUARTER),
                            has(5) || HasTag(all, IDS_TAG_HALF),
                            has(6) || HasTag(all, IDS_TAG_WHOLE)};
    int note = 3;  // a quarter when no note is given
    // When several note values appear, the shortest one wins, wherever it stands in the text.
    for (int i = 0; i < 6; ++i) {
        if (present[i]) {
            note = i;
            break;
        }
    }
    // A dot adds half the length. A dotted quarter has kind 9 and 1 * 1.5 = 1.5 quarters, so a
    // mark of 80 becomes 120 quarter notes per minute when no beatKind is asked for.
    const int32_t kind = dotted ? kValues[note].dotted : kValues[note].plain;
    const double quarters = kValues[note].quarters * (dotted ? 1.5 : 1.0);

    // The last run of digits, saturated so that a long run stays out of range.
    int64_t number = -1;
    // Scanning from the end finds the last digit first, then start moves back to the beginning of
    // that run. A text ending in "92-96" therefore yields 96.
    for (size_t i = all.size(); i > 0; --i) {
        if (all[i - 1] < u'0' || all[i - 1] > u'9') continue;
        size_t start = i;
        while (start > 0 && all[start - 1] >= u'0' && all[start - 1] <= u'9') --start;
        number = 0;
        for (size_t j = start; j < i; ++j) {
            number = number * 10 + (all[j] - u'0');
            if (number > 100000) number = 100000;
        }
        break;
    }
    // The range applies to the number as written, before any conversion. Having no digits leaves
    // -1 and fails here too. The converted tempo may leave the range: 999 whole notes come out as
    // 3996 quarters.
    if (number < 10 || number > 999) return false;
    // Callers that ask for the beat kind get the number unconverted; an eighth at 120 gives 120
    // with kind 3, but 60 when beatKind is null.
    if (beatKind) {
        if (value) *value = static_cast<int32_t>(number);
        *beatKind = kind;
    } else if (value) {
        *value = static_cast<int32_t>(std::lround(number * quarters));
    }
    return true;
}
