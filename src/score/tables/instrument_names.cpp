// Instrument names across the three languages: translation to the first
// language's name and the short staff names.
#include <string>
#include <vector>

#include "app/instrument_names.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/score_session.h"
#include "score/tables/name_text.h"
#include "unicode/utils/str.h"

namespace {

// The best match so far. Language -1 means none, and length 0 lets the first name that is not
// empty win.
struct Found {
    int language = -1;
    size_t index = 0;
    size_t position = 0;
    size_t length = 0;
};

// Abbreviates every run of characters other than spaces and hyphens to its
// first three characters and a full stop.
std::u16string Abbreviate(const std::u16string& name) {
    std::u16string out;
    size_t run = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const WCHAR c = name[i];
        if (c == u' ' || c == u'-') {
            run = 0;
            out += c;
            continue;
        }
        ++run;
        if (run <= 3) out += c;
        // The stop is added only when the word goes on: "Bass Sax" becomes "Bas. Sax".
        if (run == 3 && i + 1 < name.size() && name[i + 1] != u' ' && name[i + 1] != u'-')
            out += u'.';
    }
    return out;
}

}  // namespace

// Looks for the longest known name of any language inside the text and overwrites the whole text
// with the name in the same row of the first table. Returns 0 and leaves the text alone when there
// is none.
int TranslateToFirstLanguageName(WCHAR* name, int capacity) {
    if (!name || capacity <= 0) return 0;
    const std::u16string given = name;
    Found best;
    std::vector<InstrumentName> tables[kInstrumentNameLanguages];
    for (int language = 0; language < kInstrumentNameLanguages; ++language) {
        tables[language] = ReadInstrumentNames(g_instrumentNameTexts[language]);
        for (size_t i = 0; i < tables[language].size(); ++i) {
            const std::u16string& full = tables[language][i].fullName;
            // Needing a longer name makes the earlier language and row win a tie, and skips empty
            // names.
            if (full.size() <= best.length) continue;
            const size_t at = FindAtWordStart(given, full);
            if (at == std::u16string::npos) continue;
            best = Found{language, i, at, full.size()};
        }
    }
    // Rows pair up across the languages, so a row past the end of the first table has no
    // translation.
    if (best.language < 0 || best.index >= tables[0].size()) return 0;
    Text_Copy(name, capacity, tables[0][best.index].fullName.substr(0, capacity - 1).c_str());
    return 1;
}

// Swaps the longest known name for its short form and keeps the text around it: with "Vln." as the
// short form of "Violin", "Violin 2" gives "Vln. 2". Without a match the words are abbreviated.
const WCHAR* TranslateInstrumentName(const WCHAR* name) {
    static WCHAR result[kStaffNameUnits + 1];
    const std::u16string given = name ? name : u"";
    Found best;
    std::u16string replacement;
    for (const InstrumentNameText& text : g_instrumentNameTexts) {
        for (const InstrumentName& entry : ReadInstrumentNames(text)) {
            if (entry.fullName.size() <= best.length) continue;
            const size_t at = FindAtWordStart(given, entry.fullName);
            // A name without a short form must not become the best, or it would block a shorter
            // one that has it.
            if (at == std::u16string::npos || !entry.hasShort) continue;
            // Language 0 only marks that something was found; the real language is not needed
            // here.
            best = Found{0, 0, at, entry.fullName.size()};
            replacement = entry.shortName;
        }
    }
    std::u16string shortName;
    if (best.language == 0) {
        shortName = given.substr(0, best.position) + replacement +
                    given.substr(best.position + best.length);
    } else {
        shortName = Abbreviate(given);
    }
    Text_Copy(result, kStaffNameUnits + 1, shortName.substr(0, kStaffNameUnits).c_str());
    return result;
}
