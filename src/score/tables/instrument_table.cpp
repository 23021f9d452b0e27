// "GeneralMIDI.txt": one entry per line, "//" comments, a program number,
// then alternatives: a quoted name and its ':' tokens, separated by ','.
#include "score/instrument_table.h"

#include <cstring>
#include <string>
#include <vector>

#include "score/model.h"
#include "score/tables/name_text.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

namespace {

constexpr int32_t kFindLineLimit = 4096;
constexpr int32_t kNameLineLimit = 1023;
// Far above any instrument table; a larger file is not read.
constexpr int64_t kMaxTableBytes = 4 << 20;
constexpr const char16_t* kLineTooLong = u"getLine() - Could not fit whole line into buffer.";

// The drum map each entry starts with, one note for each of 31 staff positions; a line's drum
// pairs overwrite single places.
const uint8_t kTrebleNotes[31] = {45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71,
                                  72, 74, 76, 77, 79, 81, 83, 84, 86, 88, 89, 91, 93, 95, 96};

// The file's lines, kept after the first look-up. loaded means that reading was tried, present
// that it succeeded.
struct Table {
    bool loaded = false;
    bool present = false;
    std::vector<std::string> lines;  // without their line ends
};
Table s_table;

void ShowLineTooLong() {
    ShowError(kLineTooLong);
}

const Table& LoadTable() {
    if (s_table.loaded) return s_table;
    // Set before the first step that can fail, so a missing or unreadable file is not tried again
    // until ResetInstrumentTable. Look-ups then see no lines and give their defaults.
    s_table.loaded = true;
    WCHAR path[MAX_PATH];
    if (!ResourceFilePath(path, u"GeneralMIDI.txt")) return s_table;
    FILE* stream = File_Open(path, FILE_READ, false);
    if (!stream) return s_table;
    const int64_t size = File_GetSize(stream);
    std::string bytes;
    // The upper limit also keeps the cast to int32_t below from losing bits.
    bool ok = size >= 0 && size <= kMaxTableBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = size == 0 || File_ReadBlock(stream, bytes.data(), static_cast<int32_t>(size)) == 0;
    }
    File_Close(stream);
    if (!ok) return s_table;
    s_table.present = true;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // The last line may lack a line end; start then moves past the size and the loop stops.
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        s_table.lines.push_back(std::move(line));
        start = end + 1;
    }
    return s_table;
}

// The leading token up to the first character below '!', as a decimal
// number (0 when it is not one; saturated far above any program).
int32_t ProgramOf(const std::string& line, size_t& position) {
    int64_t value = 0;
    bool digits = false;
    position = 0;
    while (position < line.size() && static_cast<uint8_t>(line[position]) >= '!') {
        const char c = line[position++];
        if (c < '0' || c > '9') return 0;
        digits = true;
        // Growth stops once the value reaches 100000, so it never exceeds 999999 and fits the
        // int32_t, however many digits follow.
        if (value < 100000) value = value * 10 + (c - '0');
    }
    return digits ? static_cast<int32_t>(value) : 0;
}

bool IsComment(const std::string& line) {
    return line.size() >= 2 && line[0] == '/' && line[1] == '/';
}

// The next quoted name from position: its first character and length; the
// position moves past the closing quote.  False when no whole name is left.
bool NextQuotedName(const std::string& line, size_t& position, size_t& nameStart,
                    size_t& nameLength) {
    const size_t open = line.find('"', position);
    if (open == std::string::npos) return false;
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return false;
    nameStart = open + 1;
    nameLength = close - open - 1;
    position = close + 1;
    return true;
}

std::u16string Widen(const std::string& narrow) {
    return TempWideFromAnsi(narrow.c_str());
}

// Tests only whether the token begins with the word, which must be in upper case. Callers check
// the length or what follows themselves.
bool EqualsWordNoCase(const char* token, size_t length, const char* word) {
    const size_t wordLength = std::strlen(word);
    if (length < wordLength) return false;
    for (size_t i = 0; i < wordLength; ++i) {
        char c = token[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != word[i]) return false;
    }
    return true;
}

// A decimal number of at most maxDigits digits filling the token; -1 otherwise.
int32_t TokenNumber(const char* token, size_t length, size_t maxDigits) {
    // The digit limit also rules out overflow: the callers allow four digits at most.
    if (length == 0 || length > maxDigits) return -1;
    int32_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (token[i] < '0' || token[i] > '9') return -1;
        value = value * 10 + (token[i] - '0');
    }
    return value;
}

// Reads one clef token with an optional 8 or 15 before or after the word. "8TREBLE" stores clef 2
// with octave code 2, "BASS8" clef 8 with octave code 1. A number after the word overrides one
// before it.
void ParseClef(const char* token, size_t length, InstrumentEntry* entry, int& clefs) {
    static const struct {
        const char* word;
        uint8_t code;
    } kWords[] = {{"TREBLE&BASS", 12}, {"TREBLE", 2},  {"BASS", 8},
                  {"FRENCHTREBLE", 1}, {"SOPRANO", 3}, {"MEZZOSOPRANO", 4},
                  {"ALTO", 5},         {"TENOR", 6},   {"BARITONE", 7}};
    uint8_t octave = 0;
    size_t at = 0;
    if (length >= 2 && token[0] == '1' && token[1] == '5') {
        octave = 4;
        at = 2;
    } else if (length >= 1 && token[0] == '8') {
        octave = 2;
        at = 1;
    }
    for (const auto& word : kWords) {
        if (!EqualsWordNoCase(token + at, length - at, word.word)) continue;
        const size_t rest = at + std::strlen(word.word);
        const size_t suffix = length - rest;
        if (suffix == 2 && token[rest] == '1' && token[rest + 1] == '5') {
            octave = 3;
        } else if (suffix == 1 && token[rest] == '8') {
            octave = 1;
        } else if (suffix != 0) {
            // With anything else after the word the whole token is dropped. "TREBLE&BASS" avoids
            // this because it stands before "TREBLE" in the table.
            return;
        }
        // Further clefs are ignored, so the closing entry that ParseInstrumentLine writes lands at
        // index 4 at the latest.
        if (clefs < 4) {
            entry->clefs[clefs] = word.code;
            entry->octaves[clefs] = octave;
            ++clefs;
        }
        return;
    }
}

// What a look-up found before it is handed to the caller.
struct Match {
    int32_t program = 0;
    InstrumentEntry entry{};
};

// Clears what an earlier candidate left behind; ParseInstrumentLine writes only the values whose
// tokens it meets.
void StartEntry(InstrumentEntry& entry) {
    entry = InstrumentEntry{};
    std::memcpy(entry.drumMap, kTrebleNotes, sizeof kTrebleNotes);
}

}  // namespace

// Reads the ':' tokens of one alternative, from just after its closing quote up to the next ',' or
// '"'. The entry must have been through StartEntry first.
void ParseInstrumentLine(int32_t program, const char* line, int32_t length, int32_t position,
                         InstrumentEntry* entry) {
    int clefs = 0;
    int32_t at = position;
    int32_t pendingPosition = -1;  // a drum pair's first number
    while (at < length && line[at] != ',' && line[at] != '"') {
        if (line[at] != ':') {
            ++at;
            continue;
        }
        const int32_t start = ++at;
        // The ':' that ends a token is not consumed, because the outer loop needs it to start the
        // next one.
        while (at < length && line[at] != ':' && line[at] != ',' && line[at] != '"' &&
               static_cast<uint8_t>(line[at]) > ' ')
            ++at;
        const char* token = line + start;
        const size_t tokenLength = static_cast<size_t>(at - start);
        if (program >= 1000) {
            const int32_t number = TokenNumber(token, tokenLength, 4);
            if (pendingPosition < 0) {
                // A bad first number becomes 0, not -1, so that the next token is still taken as
                // its partner; the range check below then rejects the pair.
                pendingPosition = number < 0 ? 0 : number;
                continue;
            }
            // The pair ":60:39" gives staff position 60 - 48 = 12 and note 39 - 1 = 38, stored at
            // index 11.
            const int32_t staffPosition = pendingPosition - 48;
            const int32_t note = number - 1;
            pendingPosition = -1;
            if (staffPosition >= 1 && staffPosition <= 31 && note >= 1 && note <= 128)
                entry->drumMap[staffPosition - 1] = static_cast<uint8_t>(note);
            continue;
        }
        // "-2" gives a transposition of -2. Two digits at most keep the value within int8_t, and a
        // malformed number leaves the transposition as it was.
        if (tokenLength >= 2 && (token[0] == '+' || token[0] == '-')) {
            const int32_t semitones = TokenNumber(token + 1, tokenLength - 1, 2);
            if (semitones >= 0)
                entry->transpose = static_cast<int8_t>(token[0] == '-' ? -semitones : semitones);
        } else if (tokenLength == 9 && EqualsWordNoCase(token, 9, "POLY_NONE")) {
            entry->polyphony = 0;
        } else if (tokenLength == 9 && EqualsWordNoCase(token, 9, "POLY_SOME")) {
            entry->polyphony = 1;
        } else if (tokenLength == 9 && EqualsWordNoCase(token, 9, "POLY_MANY")) {
            entry->polyphony = 2;
        } else {
            ParseClef(token, tokenLength, entry, clefs);
        }
    }
    if (program < 1000) {
        // The code 11 closes the list and is counted: ":TREBLE:BASS" gives the codes 2, 8, 11 and
        // a count of 3, and no clef at all a count of 1.
        entry->clefs[clefs] = 11;
        entry->octaves[clefs] = 0;
        entry->clefCount = static_cast<uint8_t>(clefs + 1);
    }
}

// Gives the first quoted name on the first line with this program number, or "Unknown". The text
// lies in a static buffer that the next call overwrites.
const WCHAR* GetGeneralMidiInstrument(int32_t program) {
    static WCHAR name[128];
    Text_Copy(name, 128, u"Unknown");
    if (program < 1 || program > 128) return name;
    const Table& table = LoadTable();
    // A copy, because an overlong line is cut below and the stored table must stay whole.
    for (std::string line : table.lines) {
        if (line.size() > kNameLineLimit) {
            ShowLineTooLong();
            line.resize(kNameLineLimit);
        }
        if (IsComment(line)) continue;
        size_t position;
        if (ProgramOf(line, position) != program) continue;
        size_t start, length;
        if (!NextQuotedName(line, position, start, length)) continue;
        Text_Copy(name, 128, Widen(line.substr(start, length)).c_str());
        return name;
    }
    return name;
}

// Finds the table entry that fits a staff name best and returns its program number. A whole-name
// match ends the search; otherwise the longest name found in the text wins. The output pointers
// may each be null.
int32_t FindInstrumentByName(const WCHAR* name, int32_t* transposition, int32_t staffSlot,
                             uint8_t* drumMap, InstrumentEntry* entry, int32_t* polyphony) {
    WCHAR copy[256] = {};
    for (int i = 0; name && i < 255 && name[i]; ++i) copy[i] = name[i];
    // Once translated, the copy is a full name of the first language, so only a whole-name match
    // is looked for. Without a translation, names inside the text count too.
    const bool wordMatching = TranslateToFirstLanguageName(copy, 256) == 0;
    const std::u16string given = copy;

    const bool validSlot = staffSlot >= 0 && staffSlot < kStreamSlots;
    int32_t fallback = 1;
    if (validSlot && g_staffTablature[staffSlot])
        fallback = g_staffLineCount[staffSlot] == 4 ? 33 : 26;

    Match best;
    size_t bestLength = 0;
    bool found = false;
    bool exact = false;
    const Table& table = LoadTable();
    bool warned = false;
    for (std::string line : table.lines) {
        if (line.size() > kFindLineLimit) {
            if (!warned) ShowLineTooLong();
            warned = true;
            line.resize(kFindLineLimit);
        }
        if (IsComment(line)) continue;
        size_t position;
        const int32_t program = ProgramOf(line, position);
        if (program == 0) continue;
        // Numbers from 1000 on are tied to the line count: a staff of five lines accepts 1005 but
        // not 1001. Without a valid slot they are all considered.
        if (validSlot && program >= 1000 && program != 1000 + g_staffLineCount[staffSlot]) continue;
        size_t start, length;
        while (NextQuotedName(line, position, start, length)) {
            const std::u16string candidate = Widen(line.substr(start, length));
            // Relies on NextQuotedName having moved position past the closing quote, where this
            // name's tokens begin.
            const auto parse = [&] {
                best.program = program;
                StartEntry(best.entry);
                ParseInstrumentLine(program, line.data(), static_cast<int32_t>(line.size()),
                                    static_cast<int32_t>(position), &best.entry);
            };
            // In word matching, a candidate no longer than the best so far can replace it only by
            // equalling the whole text.
            if (!wordMatching || (found && bestLength >= candidate.size())) {
                if (EqualNoCase(candidate, given)) {
                    parse();
                    found = exact = true;
                    // Leaves only the loop over this line's names; the exact flag ends the outer
                    // loop.
                    break;
                }
                continue;
            }
            if (FindAtWordStart(given, candidate) != std::u16string::npos) {
                parse();
                found = true;
                bestLength = candidate.size();
            }
        }
        if (exact) break;
    }

    if (!found) {
        best.program = fallback;
        StartEntry(best.entry);
    }
    if (transposition) *transposition = best.entry.transpose;
    if (polyphony) *polyphony = best.entry.polyphony;
    // Shifted by one so that the caller's map is indexed by staff position from 1; its index 0 is
    // not written.
    if (drumMap) std::memcpy(drumMap + 1, best.entry.drumMap, sizeof best.entry.drumMap);
    if (entry) *entry = best.entry;
    return best.program;
}

// Clears loaded as well, so the next look-up reads the file again.
void ResetInstrumentTable() {
    s_table = Table{};
}
