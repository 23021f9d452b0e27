/*
 * Writes a score as a MIDI file and, for playback, fills the tables that tie the sound to bars and
 * page positions. StaffWalker first walks the staves without an encoder to gather tempos and time
 * signatures for the set-up track, then once for each track to write it. A walk collects
 * simultaneous elements into a step, places steps as events at ticks within the bar, and writes
 * the bar's events at its bar line. Repeats and jumps move the walk to another offset of the
 * stream. All walks share the jump points and the page objects.
 */
#include "export/midi/score_midi_writer.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/frame_window.h"
#include "app/resources/string_ids.h"
#include "app/score_dialogs.h"
#include "app/shell_settings.h"
#include "export/midi/jump_points.h"
#include "export/midi/midi_file.h"
#include "export/midi/score_state_scan.h"
#include "export/reader/decode.h"
#include "export/values/beat_counter.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/staves.h"
#include "score/tables/key_tables.h"
#include "score/tables/tempo_words.h"
#include "score/voices.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

namespace {

constexpr int kVoices = 4;
constexpr int kPercussionChannel = 10;
// Limits for one bar. Events, chords and texts beyond them are left out, while the walk itself
// goes on and keeps its time.
constexpr int kMaxBarEvents = 4080;
constexpr int kMaxBarChords = 1020;
constexpr int kMaxBarTexts = 1536;
constexpr size_t kMaxRepeatLevels = 8;
// Elements one track may walk, per byte of its stream: far beyond what the
// repeats of any score need, so only a malformed score meets the bound.
constexpr int kWalkLengthMultiple = 64;
// Delay by swing style for a time that falls 128 ticks into a quarter. Style 4 moves it to 170,
// near two thirds of the beat, and style 5 to 192, three quarters of it.
constexpr int32_t kSwingTicks[6] = {0, 17, 26, 37, 42, 64};
// Key of staff position 0 under clef types 0..7, a third apart.
constexpr int32_t kClefBaseKey[8] = {47, 43, 40, 36, 33, 29, 26, 23};

// Ticks per second of performed time: the page data keeps performed
// durations in seconds at 100 quarter notes per minute.
constexpr double kPerformedTicksPerSecond = 426.6667;
// No note is held for a minute; a longer value comes from a damaged file and
// would run the bar's tick counts out of range.
constexpr float kMaxPerformedSeconds = 60.0f;

// The order counts: endBar() takes the types up to kNoteOn as those whose value is a chord index.
enum EventType : uint8_t { kNoteOff = 0, kNoteOn = 1, kRestMarker = 2, kText = 3, kProgram = 5 };

// What a page's object tells the walk about its element.
struct PageObject {
    ElementPlace box;     // page pixels
    int32_t top, bottom;  // of the system that holds it
    int16_t page, row;
    float performedSeconds;  // 0 or less: none
};

// The objects of the pages the walks reach, each page made current for
// reading once per write and its objects kept, so that every track and dry
// walk finds them without loading the page again.
class PageObjects {
public:
    // Loads a page at the first question about it and answers later ones from the map. Null means
    // that the element has no object, and the caller then uses its written length.
    const PageObject* find(int32_t slot, int32_t offset) {
        const int32_t page = PageHolding(slot, offset);
        if (page < 1) return nullptr;
        if (loaded_.size() <= static_cast<size_t>(page)) loaded_.resize(page + 1, 0);
        if (!loaded_[page]) {
            // Marked before the load, so a page that yields nothing is not loaded again for every
            // element on it.
            loaded_[page] = 1;
            load(page, slot, offset);
        }
        auto found = objects_.find(Key(slot, offset));
        // An unordered_map leaves its entries in place when it grows, so the pointers held by
        // events stay valid while further pages are added.
        return found == objects_.end() ? nullptr : &found->second;
    }

private:
    static uint64_t Key(int32_t slot, int32_t offset) {
        // The offset goes through uint32_t so that a negative one cannot spread its sign into the
        // slot's half of the key.
        return (uint64_t{static_cast<uint32_t>(slot)} << 32) | static_cast<uint32_t>(offset);
    }
    // The page whose part of slot's stream holds offset; 0 when the pages
    // are not counted.
    static int32_t PageHolding(int32_t slot, int32_t offset) {
        if (slot < 0 || slot >= kStreamSlots) return 0;
        const int32_t pages = std::min(g_pageCount, static_cast<int32_t>(kMaxPages));
        int32_t page = 0;
        // Relies on start offsets that do not fall from page to page. With starts 0, 500 and 900,
        // offset 600 gives page 2, the last one that starts at or before it.
        for (int32_t p = 1; p <= pages && g_pageStartTable[p - 1][slot] <= offset; ++p) page = p;
        return page;
    }
    void load(int32_t page, int32_t slot, int32_t offset) {
        // No save is needed as long as the wanted page is the current one and its places are
        // filled. Later loads replace only pages read here, so one save per write is enough.
        if (!savedWorkingPage_ && (page != g_currentPage || g_elementPlaceCount == 0)) {
            // Loading another page replaces the working one: keep its edits.
            SavePageData(false);
            savedWorkingPage_ = true;
        }
        SelectPageForReader(page, slot, offset, &g_pageLayout);
        // If another page is current, the tables below do not describe the one asked for.
        if (g_currentPage != page) return;
        // Objects and their places run in parallel by index, so the smaller count bounds the loop.
        const int32_t count = std::min<int32_t>(g_objectCount, g_elementPlaceCount);
        const PageStaffRecord* records = g_pageLayout.staffRecords;
        const int32_t recordCount = std::clamp(g_pageLayout.staffRecordCount, 0,
                                               static_cast<int32_t>(kPageStaffRecordRoom));
        for (int32_t i = 0; i < count; ++i) {
            const ScoreObjectRef& ref = g_objectTable[i];
            PageObject object{
                g_elementPlaces[i],         g_elementPlaces[i].y1,         g_elementPlaces[i].y2,
                static_cast<int16_t>(page), static_cast<int16_t>(ref.row), g_elementPlaceTags[i]};
            // Without a usable row the object's own y1 and y2 remain as top and bottom.
            if (ref.row >= 0 && ref.row < recordCount) {
                // The system: the neighbouring records of the same group.
                int32_t first = ref.row, last = ref.row;
                while (first > 0 && records[first - 1].group == records[ref.row].group) --first;
                while (last + 1 < recordCount && records[last + 1].group == records[ref.row].group)
                    ++last;
                const int32_t x = object.box.x1;
                object.top = GetStaffLineTopY(records, first, 0, x);
                object.bottom = GetStaffLineTopY(records, last, records[last].lineCount, x);
            }
            objects_.emplace(Key(ref.slot, ref.offset), object);  // the first one found counts
        }
    }

    std::vector<uint8_t> loaded_;
    std::unordered_map<uint64_t, PageObject> objects_;
    bool savedWorkingPage_ = false;
};

struct Event {
    uint8_t type;
    int32_t time;                        // ticks from the bar start
    int32_t value;                       // chord index, text index or program
    const PageObject* object = nullptr;  // note-ons and rest markers with a drawn object
};

struct Chord {
    std::vector<uint8_t> keys;
    // Staff positions without their accidentals. placeChord() compares them to decide whether a
    // tied chord goes on.
    std::vector<uint8_t> positions;
    int32_t velocity = 0;  // the staff's
    int32_t velocityOffset = 0;
    // Set when the note-on fell beyond the bar's end; the note-off is then left out as well.
    bool dropped = false;
    // Where its voice stood when it was placed, and what re-times its note-off.
    int32_t placedAt = 0;
    // span is the length before shortening and gap what is cut from its end. They are kept so that
    // noteOffTime() can be worked out again when a note-length word follows the chord.
    int32_t start = 0, span = 0, gap = 0;
    // The two parts are stored apart so that a dynamic word can replace the staff's velocity and
    // leave the chord's own accent in place.
    int32_t writtenVelocity() const { return std::clamp(velocity + velocityOffset, 1, 127); }
};

// value is a tempo or, when relative, a percentage of the tempo before it. An absolute value up to
// kMaxSwingStyle is a swing style, which readers of the list pass over.
struct TempoEntry {
    int64_t position;
    int32_t value;
    bool relative;
};

// The position counts ticks from the start of the walk, with repeats played out, and not from a
// place in the stream.
struct TimeChange {
    int64_t position;
    int32_t numerator, code;
};

// Numbers the white keys, a black key taking the number of the white key below it. Key 40 gives 3
// * 7 + 2 = 23, and KeyOfDiatonic(23) gives 36 + 4 = 40 again. Adding staff positions to this
// number moves by steps of the scale instead of semitones.
int32_t DiatonicOf(int32_t key) {
    static const int32_t kStep[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    return key / 12 * 7 + kStep[key % 12];
}
int32_t KeyOfDiatonic(int32_t step) {
    static const int32_t kSemitone[7] = {0, 2, 4, 5, 7, 9, 11};
    return step / 7 * 12 + kSemitone[step % 7];
}

// A note's or rest's length: its performed duration when the page data
// keeps one for its object, else its written length.
int32_t PerformedOr(const PageObject* object, int32_t written) {
    if (!object || !(object->performedSeconds > 0)) return written;
    // A quarter at 100 a minute lasts 0.6 seconds, and 0.6 * 426.6667 gives the 256 ticks of a
    // written quarter.
    return static_cast<int32_t>(std::min(object->performedSeconds, kMaxPerformedSeconds) *
                                kPerformedTicksPerSecond);
}

// Repeats are played out unless "Playback Ignores repeats" is on; a saved
// file optimised for playback plays them out all the same.
bool RepeatsPlayedOut(bool playback) {
    return !g_playbackIgnoresRepeats || (!playback && g_optimiseMidiForPlayback);
}

// Code 5 is a quarter of 256 ticks. Each dot adds half of the addition before it, so two dots give
// 256 + 128 + 64 = 448.
int32_t WrittenTicks(int code, int dots) {
    const int32_t whole = 8 << std::clamp(code, 0, 8);
    int32_t ticks = whole;
    for (int d = 1; d <= dots; ++d) ticks += whole >> d;
    return ticks;
}

// Everything one walk of a staff produces: the track's bytes (unless
// dryRun) and the tempo texts and time signatures at their positions.
class StaffWalker {
public:
    StaffWalker(MidiFileEncoder* encoder, const ScoreScanState& scan, int32_t staff, int32_t start,
                int32_t end, uint8_t voiceMask, int channel, int32_t program, bool playback)
        : encoder_(encoder),
          staff_(staff),
          start_(start),
          end_(end),
          voiceMask_(voiceMask),
          channel_(channel),
          program_(program),
          playback_(playback) {
        numerator_ = scan.numerator;
        code_ = scan.denominatorCode;
        // A walk that starts inside the score has a signature in force already, and an irregular
        // bar can go back to it. A walk from offset 0 has met none yet.
        if (start_ > 0) {
            printedNumerator_ = numerator_;
            printedCode_ = code_;
        }
        swing_ = scan.swing;
        clefType_ = scan.clefType[staff];
        clefOctave_ = scan.clefOctave[staff];
        keySharps_ = scan.keySharps[staff] != 0;
        keyCount_ = scan.keyCount[staff];
        velocity_ = scan.velocity[staff];
        lengthPercent_ = scan.lengthPercent[staff];
        // Clefs of the neighbouring staves, for heads that are written on the staff above or
        // below. At the edge of the score a fixed clef takes the neighbour's place.
        clefAbove_ = staff > 1 ? scan.clefType[staff - 1] : 1;
        clefBelow_ = staff + 1 < g_staffCount ? scan.clefType[staff + 1] : 7;
        // Called here for the transposition and the drum map. The program it returns is used by
        // WriteScoreMidiFile() when it sets up the tracks.
        FindInstrumentByName(g_staffNames[staff], &transposition_, staff, drumMap_.data(), nullptr,
                             nullptr);
        rebuildKeyTable();
        // The scan counts programs from 0, as the events do, and -1 means that it found none. The
        // event comes after the track's opening program change and so overrides it.
        if (scan.program[staff] != -1 && channel_ != kPercussionChannel)
            addEvent({kProgram, 0, scan.program[staff]});
    }

    void walk();
    // Read after a dry walk. A writing walk fills them too, but takes its tempos from the shared
    // list given to setTempos().
    std::vector<TempoEntry> tempoEntries;
    std::vector<TimeChange> timeChanges;

private:
    // What one voice adds to the open step. Of several chords or rests of the voice the longest is
    // kept.
    struct StepVoice {
        const uint8_t* note = nullptr;
        const PageObject* noteObject = nullptr;
        int32_t noteLength = 0;
        int32_t restLength = 0;
        const PageObject* restObject = nullptr;
        bool rest = false;
    };
    // span is the written length of the whole group, real the time it has to fill, and elapsed the
    // written length placed so far. start is set by the group's first note or rest.
    struct Tuplet {
        bool active = false, started = false;
        int32_t start = 0, span = 0, real = 0, elapsed = 0;
    };
    // A chord under a tie: its note-on is in place, and its note-off waits for the chord that ends
    // the tie or for the end of the staff.
    struct Held {
        bool active = false;
        int32_t chord = -1;
        std::vector<uint8_t> positions;
    };

    // Also clears the accidentals that keyOf() has stored in the table. endBar() calls it for that
    // reason: an accidental lasts until the bar line.
    void rebuildKeyTable() {
        keyTable_.fill(0);
        KeyAccidentalsByStaffLine(keyTable_.data(), keySharps_, keyCount_, clefType_);
    }
    void addEvent(Event event);
    int32_t addChord(Chord chord) {
        chords_.push_back(std::move(chord));
        ++barChords_;
        return static_cast<int32_t>(chords_.size() - 1);
    }
    void closeStep();
    int32_t timedEnd(int v, int32_t length);
    void placeChord(int v, const uint8_t* e, int32_t length, const PageObject* object);
    void placeRest(int v, int32_t length, const PageObject* object);
    int32_t noteOffTime(const Chord& chord) const;
    void revoiceChordsAt(int32_t time);
    void retimeChordsAt(int32_t time);
    void addFollowEntry(const Event& event, int32_t time);
    void afterStep();
    void text(const uint8_t* e, int32_t size);
    void endBar(int32_t barLength);
    int32_t keyOf(const uint8_t* e, int head);
    bool voiceIn(int v) const { return (voiceMask_ >> v) & 1; }

    // Null in a dry walk, which keeps time and gathers its lists but writes nothing.
    MidiFileEncoder* encoder_;
    const int32_t staff_, start_, end_;
    const uint8_t voiceMask_;
    const int channel_;
    const int32_t program_;
    const bool playback_;

    int32_t numerator_, code_, swing_;
    // A signature that is not printed (pick-up or irregular bar) gives only
    // the bar it opens its length; the bar after it goes back to the last
    // printed one. Without a printed one before it, it stays in force.
    bool impliedBar_ = false;
    int32_t printedNumerator_ = 0, printedCode_ = -1;  // -1: none yet
    void signatureAfterBar(int32_t* numerator, int32_t* code) const {
        *numerator = numerator_;
        *code = code_;
        if (impliedBar_ && printedCode_ >= 0) {
            *numerator = printedNumerator_;
            *code = printedCode_;
        }
    }
    // The current bar's length; the later bars of a multi-bar rest take the
    // signature of the bars after it.
    int32_t currentBarLength() const {
        int32_t numerator, code;
        signatureAfterBar(&numerator, &code);
        // A rest of three bars counts the current signature once and the one after it twice.
        return BarTicks(numerator_, code_) +
               (std::max(multiBarCount_, 1) - 1) * BarTicks(numerator, code);
    }
    int32_t clefType_, clefOctave_, clefAbove_, clefBelow_;
    bool keySharps_;
    int32_t keyCount_;
    std::array<int16_t, 32> keyTable_{};
    std::array<uint8_t, 32> drumMap_{};
    // Semitones from the written to the sounding pitch of a transposing
    // instrument (-12 for a double bass): the file plays what sounds.
    int32_t transposition_ = 0;
    int32_t velocity_, lengthPercent_;
    // The step is added after each placed step until the target is reached; 0 means that no change
    // of volume is running.
    int32_t rampStep_ = 0, rampTarget_ = 0;
    // Goes to the next chord that is placed and is then cleared.
    int32_t pendingAccent_ = 0;

    // Where each voice stands, in ticks from the bar start, without swing or grace notes.
    std::array<int32_t, kVoices> cursor_{};
    // Time taken by grace notes since the voice's last ordinary chord. The next ordinary chord
    // starts that much later and still ends at its usual time.
    std::array<int32_t, kVoices> grace_{};
    std::array<Tuplet, kVoices> tuplet_{};
    // Written ticks left under the voice's slur. A chord counts as slurred while this is above 0.
    std::array<int32_t, kVoices> slur_{};
    // Set by a slur symbol. The next chord or rest clears it and is not taken off slur_, so the
    // count begins with the one after it.
    bool slurFresh_ = false;
    std::array<bool, kVoices> tiePending_{};
    std::array<Held, kVoices> held_{};

    std::array<StepVoice, kVoices> step_{};
    bool stepOpen_ = false;
    // A step of rests alone gives texts no voice to hang on, while a rest that joins a chord
    // leaves the chord's voice in textVoice_.
    bool stepHasNote_ = false;
    // Voice of the last chord, whose cursor gives a text its time; -1 while there is none, and
    // texts are then passed over.
    int textVoice_ = -1;

    std::vector<Event> events_;
    // Not emptied at the bar line: a held tie refers to its chord by index, and its note-off may
    // come bars later. barChords_ therefore counts the bar's chords separately.
    std::vector<Chord> chords_;
    std::vector<std::pair<uint8_t, std::u16string>> texts_;
    int32_t barChords_ = 0;
    int64_t barStart_ = 0;       // ticks of the bars before
    int64_t lastWritten_ = 0;    // tick of the last event written
    int32_t multiBarCount_ = 0;  // bars the current bar stands for
    // A chord or rest came since the last bar line, so the end of a system still has a bar to
    // close.
    bool contentSinceBar_ = false;
    // Tells a start repeat at the head of a system, which ends no bar, from one between two bars.
    bool systemHasContent_ = false;
    bool borrowed_ = false;  // inside a system carried by another stream
    // What a jump restores: where the walk stands in the staff's own
    // stream, its counters and the time signature and swing in force.
    struct WalkState {
        int32_t at = -1;  // -1: none
        int32_t bar = 0, system = 0, page = 1;
        int32_t numerator = 4, code = 5, swing = 0;
        bool implied = false;
        int32_t printedNumerator = 0, printedCode = -1;
    };
    // One open repeat. remaining counts the returns still due in a repeat without endings, and
    // passes the ones already made in a repeat with endings. Endings 1 to 9 index the arrays, so
    // slot 0 stays unused.
    struct RepeatLevel {
        int32_t remaining = 1;
        WalkState start;
        int32_t passes = 0;
        int32_t endingBars = -1;  // bars of the ending being played, -1 outside
        int32_t highestEnding = 0;
        // endingStart holds where an ending begins, endingResume where the walk goes on behind it.
        // An at of -1 means that the ending has not been met.
        std::array<WalkState, 10> endingStart, endingResume;
        std::array<int32_t, 10> endingLength{};
        // toCodaPassed makes the next chord or rest jump to the coda. The other two record what a
        // dal segno text asked for: a jump at the next "to" mark, or an end at the fine mark.
        bool toCodaPassed = false, pendingCoda = false, pendingFine = false;
    };
    WalkState stateAt(int32_t at) const {
        return {at,     bar_,        system_,           page_,       numerator_, code_,
                swing_, impliedBar_, printedNumerator_, printedCode_};
    }
    // One time signature a position: a later one there replaces it.
    void noteTimeChange(int32_t numerator, int32_t code) {
        noteTimeChangeAt(barStart_, numerator, code);
    }
    void noteTimeChangeAt(int64_t position, int32_t numerator, int32_t code) {
        if (!timeChanges.empty() && timeChanges.back().position == position)
            timeChanges.back() = {position, numerator, code};
        else
            timeChanges.push_back({position, numerator, code});
    }
    void restore(const WalkState& state) {
        bar_ = state.bar;
        system_ = state.system;
        page_ = state.page;
        // The set-up track writes a time signature a jump brings back.
        if (state.numerator != numerator_ || state.code != code_)
            noteTimeChange(state.numerator, state.code);
        numerator_ = state.numerator;
        code_ = state.code;
        swing_ = state.swing;
        impliedBar_ = state.implied;
        printedNumerator_ = state.printedNumerator;
        printedCode_ = state.printedCode;
    }
    void openLevel(int32_t at) {
        // Beyond the limit no level is added, and the marks that follow act on the innermost one
        // there is.
        if (levels_.size() >= kMaxRepeatLevels) return;
        RepeatLevel level;
        level.start = stateAt(at);
        levels_.push_back(level);
    }
    // The point of a bar of the current system (bar_ is the bar that starts).
    const JumpPoint* pointAt(int32_t bar) const {
        if (!jumps_) return nullptr;
        for (const JumpPoint& point : *jumps_)
            if (point.bar == bar && point.system == system_ && point.page == page_) return &point;
        return nullptr;
    }
    const JumpPoint* pointHere() const { return pointAt(bar_); }
    // Jumps to a point: false when this staff has no position there.
    bool jumpToPoint(const JumpPoint& point, int32_t* at) {
        // Tested before anything is changed, so that after a false the walk can simply carry on
        // where it is.
        if (point.resume[staff_] < 0) return false;
        *at = point.resume[staff_];
        // Points stand at bar starts, where the printed signature is in force.
        restore({*at, point.bar, point.system, point.page, point.numerator, point.code, point.swing,
                 false, point.numerator, point.code});
        // The clef and key at the target can differ from those at the jump, and the signature that
        // set them may lie before the target, where this walk does not read it again.
        clefType_ = point.clefType[staff_];
        clefOctave_ = point.clefOctave[staff_];
        keySharps_ = point.keySharps[staff_] != 0;
        keyCount_ = point.keyCount[staff_];
        rebuildKeyTable();
        return true;
    }
    enum class Jump { None, Jumped, End };
    Jump followJumpMark(int32_t* at);
    const JumpPoint* firstCodaSign() const;

    // The innermost repeat stands last; marks act on that one.
    std::vector<RepeatLevel> levels_;
    const std::vector<JumpPoint>* jumps_ = nullptr;
    std::vector<uint8_t> used_;  // per jump point: its jump was taken
    // Counted as CollectJumpPoints() counts them. pointAt() compares all three, so a change to the
    // counting here has to be made there as well, or points are no longer found.
    int32_t bar_ = 0, system_ = 0, page_ = 1;

    PageObjects* pages_ = nullptr;
    size_t followCapacity_ = 0;  // 0: the track feeds no follow table

    // Tempo in force for times in seconds, from the shared tempo list.
    const std::vector<TempoEntry>* tempos_ = nullptr;
    size_t nextTempo_ = 0;
    int32_t tempo_ = 100;
    int32_t lastTempoEntry_ = -1;
    bool recordBarTimes_ = false;
    // Performed time at the start of the current bar, from the start of the walk.
    double seconds_ = 0;

    // endBar() calls this with the bar's start, so a tempo that stands inside a bar counts in
    // seconds_ from the next bar on.
    void applyTemposUpTo(int64_t position) {
        if (!tempos_) return;
        for (; nextTempo_ < tempos_->size() && (*tempos_)[nextTempo_].position <= position;
             ++nextTempo_) {
            const TempoEntry& entry = (*tempos_)[nextTempo_];
            if (!entry.relative && entry.value <= kMaxSwingStyle) continue;
            // A percentage refers to the tempo before it: 80 after 120 gives 96. With no tempo
            // before it, the value for the time signature is the base. The set-up track follows
            // the same rule, which keeps these times in line with its tempo events.
            tempo_ = entry.relative
                         ? (lastTempoEntry_ >= 0
                                ? lastTempoEntry_ * entry.value / 100
                                : static_cast<int32_t>(NoteValueHundredths(numerator_, code_) *
                                                       entry.value / 100))
                         : entry.value;
            lastTempoEntry_ = tempo_;
        }
    }

public:
    void setTempos(const std::vector<TempoEntry>* tempos, int32_t openingTempo,
                   bool recordBarTimes) {
        tempos_ = tempos;
        tempo_ = openingTempo;
        recordBarTimes_ = recordBarTimes;
    }
    // pages: where elements find their objects (null: nowhere);
    // followCapacity: the follow table's size limit, 0 when not filled.
    void setPages(PageObjects* pages, size_t followCapacity) {
        pages_ = pages;
        followCapacity_ = followCapacity;
    }
    // Has to be called before walk(), with the first page that the points were collected with, or
    // the page numbers do not match.
    void setJumpPoints(const std::vector<JumpPoint>* jumps, int32_t firstPage) {
        jumps_ = jumps;
        used_.assign(jumps ? jumps->size() : 0, 0);
        page_ = firstPage;
    }
};

// A kind-9 point whose text holds "to" sends the walk away; the first one without it is where the
// walk arrives.
const JumpPoint* StaffWalker::firstCodaSign() const {
    if (!jumps_) return nullptr;
    for (const JumpPoint& point : *jumps_)
        if (point.kind == 9 && !TextContains(point.text, u"to")) return &point;
    return nullptr;
}

// At a bar line: a repeat ending stands in the bar that starts here; dal
// segno, coda and fine marks act at the end of the bar that holds them.
StaffWalker::Jump StaffWalker::followJumpMark(int32_t* at) {
    if (levels_.empty()) return Jump::None;
    const JumpPoint* point = pointHere();
    if (!point || point->kind != 12) {
        // bar_ was raised before this call, so the bar that has just ended is bar_ - 1. An ending
        // found there was dealt with at the bar line before it.
        point = bar_ > 0 ? pointAt(bar_ - 1) : nullptr;
        if (point && point->kind == 12) point = nullptr;
    }
    if (!point) return Jump::None;
    const size_t index = static_cast<size_t>(point - jumps_->data());
    RepeatLevel& level = levels_.back();
    if (point->kind == 10 && !point->text.empty()) {
        // Four letters that match are the word alone. A longer text such as "D.S. al Fine" is a
        // jump and goes on below.
        const bool justFine = point->text.size() == 4 && TextContains(point->text, u"fine");
        if (justFine) {
            // The word ends the music only after a jump has asked for it; on the first pass the
            // walk goes over it.
            if (level.pendingFine) return Jump::End;
            return Jump::None;
        }
        // A kind-10 point without text is the sign that the dal segno texts jump back to.
        const JumpPoint* sign = nullptr;
        for (const JumpPoint& other : *jumps_)
            if (&other != point && other.kind == 10 && other.text.empty()) {
                sign = &other;
                break;
            }
        // The jump leads back over music that ends at this same text, so without used_ it would be
        // taken on every pass.
        if (!sign || used_[index]) return Jump::None;
        if (!jumpToPoint(*sign, at)) return Jump::None;
        used_[index] = 1;
        if (TextContains(point->text, u"coda"))
            level.pendingCoda = true;
        else if (TextContains(point->text, u"fine"))
            level.pendingFine = true;
        return Jump::Jumped;
    }
    if (point->kind == 12) {
        int32_t numbers[8];
        const int count = Text_ParseNumbers(point->text.c_str(), numbers);
        for (int i = 0; i < count; ++i) {
            const int32_t u = numbers[i];
            // Numbers without a slot are passed over, and so are those already registered: a later
            // pass over the same ending finds it known. An ending marked 1 and 2 enters the same
            // start for both passes.
            if (u < 1 || u > 9 || u <= level.highestEnding) continue;
            level.highestEnding = u;
            level.endingStart[u] = stateAt(*at);
            level.endingResume[u] = WalkState{};
            level.endingLength[u] = point->endingBars;
        }
        // passes counts the finished ones, so the pass under way wants the ending after that.
        const int32_t next = level.passes + 1;
        if (next <= 9 && level.endingStart[next].at >= 0) {
            level.endingBars = 0;
            // The ending wanted is this one, so it plays on from here without a jump.
            if (level.endingStart[next].at == *at) return Jump::None;
            *at = level.endingStart[next].at;
            restore(level.endingStart[next]);
            return Jump::Jumped;
        }
        // The ending wanted has not been met, so it can only follow the last one played. After
        // ending 1 the second pass reaches its start again, wants ending 2, and goes on behind the
        // bar line that closed ending 1.
        if (level.passes > 0 && level.passes <= 9 && level.endingResume[level.passes].at >= 0) {
            *at = level.endingResume[level.passes].at;
            restore(level.endingResume[level.passes]);
            levels_.pop_back();  // the endings are done
            return Jump::Jumped;
        }
        return Jump::None;
    }
    // On the first pass of a repeat a coda mark does nothing. It counts once the return has been
    // made or a dal segno has asked for the coda.
    if (point->kind == 9 && (level.remaining == 0 || level.pendingCoda)) {
        if (TextContains(point->text, u"to")) {
            const JumpPoint* coda = firstCodaSign();
            if (level.pendingCoda && coda && coda->resume[staff_] >= 0 && !used_[index]) {
                used_[index] = 1;
                jumpToPoint(*coda, at);
                return Jump::Jumped;
            }
            // The jump is left to walk(), which makes it at the next chord or rest.
            level.toCodaPassed = true;
            return Jump::None;
        }
        return Jump::End;  // the coda sign reached without a jump
    }
    return Jump::None;
}

void StaffWalker::addEvent(Event event) {
    if (static_cast<int>(events_.size()) >= kMaxBarEvents) return;
    if (event.type == kProgram) {
        // One program change per time: a later one, such as an instrument word on the first note,
        // replaces the value that was there.
        for (Event& other : events_)
            if (other.type == kProgram && other.time == event.time) {
                other.value = event.value;
                return;
            }
    }
    // Note-ons and rest markers after the events of their time, the rest before.
    const bool late = event.type == kNoteOn || event.type == kRestMarker;
    // endBar() needs the events sorted by time. With a note-off and a note-on both at 256, the
    // note-off comes first, so a repeated key is ended before it sounds again.
    auto at = std::find_if(events_.begin(), events_.end(), [&](const Event& other) {
        return late ? other.time > event.time : other.time >= event.time;
    });
    events_.insert(at, event);
}

// Gives the sounding key of one head. It also stores the head's accidental for the rest of the
// bar, so heads have to be passed in the order they are written.
int32_t StaffWalker::keyOf(const uint8_t* e, int head) {
    const uint8_t byte = e[5 + head];
    // The low five bits are the staff position, the upper three the accidental.
    const int32_t position = byte & 31;
    if (g_staffTablature[staff_]) return TabNoteMidiPitch(e, staff_, head);
    // The map is indexed by the head's own staff position, as the
    // instrument table and the MusicXML drum slots count it.
    if (channel_ == kPercussionChannel) return drumMap_[std::clamp(position, 1, 31)];
    const int placement = (e[2] >> 3) & 3;
    int32_t clef = placement == 1 ? clefAbove_ : placement == 2 ? clefBelow_ : clefType_;
    if (clef < 0 || clef > 7) clef = 1;  // tablature or percussion clefs on an ordinary staff
    // For clef 1, position 10 gives step 25 + 10 = 35, which is key 60. The result is a white key;
    // the signature or an accidental shifts it below.
    int32_t key = KeyOfDiatonic(DiatonicOf(kClefBaseKey[clef]) + position);
    static const int32_t kOctave[5] = {0, -12, 12, -24, 24};
    key += kOctave[clefOctave_ <= 4 ? clefOctave_ : 0];
    static const int16_t kAccidental[8] = {0, 0, 1, -1, 2, -2, 1, -1};
    const int accidental = byte >> 5;
    // Stored by staff position, so later heads on that position take it too. Code 1 stores 0 and
    // so cancels the signature there.
    if (accidental != 0) keyTable_[position] = kAccidental[accidental];
    return std::clamp(key + keyTable_[position] + transposition_, 0, 127);
}

// Moves on by the length or, inside a tuplet, by its share of the group's time, and returns where
// the note ends. The caller sets the cursor.
int32_t StaffWalker::timedEnd(int v, int32_t length) {
    Tuplet& t = tuplet_[v];
    if (!t.active || t.span <= 0) return cursor_[v] + length;
    if (!t.started) {
        t.started = true;
        t.start = cursor_[v];
    }
    t.elapsed += length;
    // Measured from the group's start, so rounding does not add up. Three eighths of 128 in the
    // time of 256 end at 85, 171 and 256. q2 is twice the position, which allows rounding to the
    // nearest tick.
    const int64_t q2 = int64_t{t.real} * 2 * t.elapsed / t.span;
    const int32_t end = t.start + static_cast<int32_t>((q2 + q2 % 2) / 2);
    if (t.elapsed >= t.span) t = Tuplet{};
    return end;
}

void StaffWalker::placeRest(int v, int32_t length, const PageObject* object) {
    if (!borrowed_ && voiceIn(v)) addEvent({kRestMarker, cursor_[v], 0, object});
    const int32_t end = timedEnd(v, length);
    if (slurFresh_)
        slurFresh_ = false;
    else
        slur_[v] -= length;
    cursor_[v] = end;
}

// Works out a chord's times, keys and velocity, moves its voice on, and adds its events unless a
// tie swallows them. closeStep() calls it for at most one chord per voice.
void StaffWalker::placeChord(int v, const uint8_t* e, int32_t length, const PageObject* object) {
    const bool grace = (e[4] & 4) != 0;
    const int heads = ChordHeadCount(e);
    // Taken before the cursor moves. A text that belongs to this place finds the chord again by
    // this time.
    const int32_t placedAt = cursor_[v];
    int32_t start, end;
    if (grace) {
        // Grace chords line up behind the cursor: two of 32 ticks start at 0 and 32, and the chord
        // after them starts at 64.
        start = cursor_[v] + grace_[v];
        end = start + length;
        grace_[v] += length;
    } else {
        start = cursor_[v] + grace_[v];
        end = timedEnd(v, length);
        cursor_[v] = end;
        grace_[v] = 0;
        // Only times in the middle of a quarter move. The end moves like the start, so the first
        // of two eighths lasts until the delayed second one. The cursor was set before and keeps
        // the even time.
        if (start % 256 == 128) start += kSwingTicks[swing_];
        if (end % 256 == 128) end += kSwingTicks[swing_];
    }
    const bool slurred = slur_[v] > 0;
    if (slurFresh_)
        slurFresh_ = false;
    else
        slur_[v] -= length;
    // Grace notes longer than the chord they lead to would put its start behind its end.
    if (end <= start) end = start + 1;

    Chord chord;
    // Done even for chords that are left out below, since keyOf() stores accidentals that other
    // voices of the bar share.
    for (int h = 0; h < heads; ++h) {
        chord.keys.push_back(static_cast<uint8_t>(keyOf(e, h)));
        chord.positions.push_back(e[5 + h] & 31);
    }
    int32_t offset = 0;
    if (!grace) {
        static const int32_t kFlagVelocity[7] = {25, 44, 6, 0, 12, -6, 6};
        offset = pendingAccent_;
        for (int bit = 0; bit < 7; ++bit)
            if (e[3] & (1 << bit)) offset += kFlagVelocity[bit];
    }
    pendingAccent_ = 0;
    chord.velocity = velocity_;
    chord.velocityOffset = offset;
    chord.dropped = false;
    // Up to here the cursor, slur and accidentals were kept in step; what follows is only for
    // chords that this track sounds.
    if (borrowed_ || !voiceIn(v) || barChords_ >= kMaxBarChords) return;

    chord.placedAt = placedAt;
    chord.start = start;
    chord.span = end - start;
    chord.gap = NoteGap(chord.span, playback_, (e[2] >> 5) & 7, e[3], slurred);
    const int32_t off = noteOffTime(chord);

    Held& held = held_[v];
    const bool tieOn = tiePending_[v];
    tiePending_[v] = false;
    if (held.active) {
        // The same positions under a tie: no new note-on is written, and the held chord sounds
        // through.
        if (held.positions == chord.positions) {
            if (tieOn) return;  // the tie goes on
            // The time comes from this chord, the index from the held one, whose keys are the ones
            // that sound.
            addEvent({kNoteOff, off, held.chord});
            held = Held{};
            return;
        }
        // A different chord ends the held one where it starts.
        addEvent({kNoteOff, start, held.chord});
        held = Held{};
    }
    // Copied because the chord is moved away on the next line, and a tie still needs the
    // positions.
    const std::vector<uint8_t> positions = chord.positions;
    const int32_t index = addChord(std::move(chord));
    addEvent({kNoteOn, start, index, object});
    // No note-off is added yet, as its time is unknown until the tie ends.
    if (tieOn) {
        held.active = true;
        held.chord = index;
        held.positions = positions;
    } else {
        addEvent({kNoteOff, off, index});
    }
}

int32_t StaffWalker::noteOffTime(const Chord& chord) const {
    // In playback an unslurred quarter of 256 with a gap of 25 leaves 231 ticks; at a note length
    // of 80 percent, 184 remain.
    int32_t sounding = chord.span - chord.gap;
    if (g_optimiseMidiForPlayback || playback_) sounding = sounding * lengthPercent_ / 100;
    // At least one tick, so that a note does not end at its own start, where its note-off would be
    // sorted before its note-on.
    return chord.start + std::max(sounding, 1);
}

// A dynamic word reaches the chords of other voices placed where it stands.
void StaffWalker::revoiceChordsAt(int32_t time) {
    for (const Event& event : events_)
        if (event.type == kNoteOn && chords_[event.value].placedAt == time)
            chords_[event.value].velocity = velocity_;
}

// A note-length word moves the note-offs of the chords placed where it stands.
void StaffWalker::retimeChordsAt(int32_t time) {
    std::vector<int32_t> moved;
    for (const Event& event : events_)
        if (event.type == kNoteOn && chords_[event.value].placedAt == time)
            moved.push_back(event.value);
    // The indexes were gathered first because erasing and adding events would upset a loop over
    // events_. addEvent() puts each note-off back in time order.
    for (const int32_t index : moved) {
        auto off = std::find_if(events_.begin(), events_.end(), [&](const Event& event) {
            return event.type == kNoteOff && event.value == index;
        });
        if (off == events_.end()) continue;  // held by a tie: ends later
        events_.erase(off);
        addEvent({kNoteOff, noteOffTime(chords_[index]), index});
    }
}

// Rising by 5 from 80 towards 96 gives 85, 90, 95 and then 96, where the change stops.
void StaffWalker::afterStep() {
    if (rampStep_ == 0) return;
    velocity_ += rampStep_;
    if ((rampStep_ > 0 && velocity_ >= rampTarget_) ||
        (rampStep_ < 0 && velocity_ <= rampTarget_)) {
        velocity_ = rampTarget_;
        rampStep_ = 0;
    }
}

// Places what the voices have gathered. It does nothing when no step is open, so callers need not
// ask first.
void StaffWalker::closeStep() {
    if (!stepOpen_) return;
    stepOpen_ = false;
    bool inTuplet = false, ordinary = false;
    // Lengths the voices are about to place; their cursors have not moved yet.
    std::array<int32_t, kVoices> pendingNote{}, pendingRest{};
    for (int v = 0; v < kVoices; ++v) {
        inTuplet = inTuplet || tuplet_[v].active;
        pendingNote[v] = step_[v].note ? step_[v].noteLength : 0;
        pendingRest[v] = step_[v].rest ? step_[v].restLength : 0;
        if ((step_[v].note && !(step_[v].note[4] & 4)) || step_[v].rest) ordinary = true;
    }
    if (!inTuplet && ordinary)
        LatestVoicePosition(cursor_.data(), pendingNote.data(), pendingRest.data(), grace_.data());
    for (int v = 0; v < kVoices; ++v) {
        StepVoice& voice = step_[v];
        // A voice with both a chord and a rest in the step places just one of them: the rest if it
        // is longer, else the chord.
        if (voice.rest && voice.restLength > voice.noteLength)
            placeRest(v, voice.restLength, voice.restObject);
        else if (voice.note)
            placeChord(v, voice.note, voice.noteLength, voice.noteObject);
        voice = StepVoice{};
    }
    // Comes after the placing, so this step still has the velocity from before the change.
    afterStep();
}

void StaffWalker::text(const uint8_t* e, int32_t size) {
    if (textVoice_ < 0) return;
    const int v = textVoice_;
    // Items do not close the step, so while the chord before the text waits in it, the cursor
    // stands at that chord's start.
    const int32_t time = cursor_[v];
    const uint8_t code = e[0] >> 3;
    WCHAR text[256];
    ReadItemTextWithSymbols(e, size, text, true);
    // The voice test sends a text to the track of its own voice when the voices of a staff are
    // written apart. Kind 2 becomes a lyric and kind 1 a marker in endBar().
    if ((code == 0 || code == 4 || code == 21 || code == 22 || code == 1) && text[0] != 0 &&
        static_cast<int>(texts_.size()) < kMaxBarTexts && voiceIn(v)) {
        texts_.push_back({code == 1 ? 2 : 1, text});
        addEvent({kText, time, static_cast<int32_t>(texts_.size() - 1)});
    }
    if (code == 18) {
        rampStep_ = 5;
        rampTarget_ = 96;
    }
    if (code == 19) {
        rampStep_ = -5;
        rampTarget_ = 48;
    }
    if (code == 23) {
        int32_t value = 0, kind = 0;
        // A metronome mark is tried first. Failing that, the text counts if it is a tempo word,
        // either with a tempo of its own or with a percentage.
        if (ParseMetronomeMark(text, &value, nullptr))
            tempoEntries.push_back({barStart_ + time, value, false});
        else if (FindTempoWord(text, &kind, &value) &&
                 (kind == kTempoWordTempo || kind == kTempoWordTempoChange))
            tempoEntries.push_back({barStart_ + time, value, kind == kTempoWordTempoChange});
    }
    if (code != 21) return;
    int32_t kind = 0, value = 0;
    if (!FindTempoWord(text, &kind, &value)) return;
    switch (kind) {
        case kTempoWordDynamic:
        case kTempoWordVolumeChange:
            // The table counts in percent of full velocity: a dynamic of 60 gives 76. A volume
            // change adds its share to the velocity in force.
            velocity_ =
                kind == kTempoWordDynamic ? value * 127 / 100 : velocity_ + value * 127 / 100;
            // A new dynamic also ends a running change, while a volume change lets it run on.
            if (kind == kTempoWordDynamic) rampStep_ = 0;
            // A chord still waiting in the step takes velocity_ when it is placed; those already
            // placed have to be changed here.
            revoiceChordsAt(time);
            break;
        case kTempoWordHairpin:
            rampStep_ = value * 127 / 100;
            rampTarget_ = value > 0 ? 127 : 1;
            break;
        case kTempoWordAccent:
            pendingAccent_ = value * 127 / 100;
            break;
        case kTempoWordNoteLength:
            lengthPercent_ = value;
            retimeChordsAt(time);
            break;
        case kTempoWordInstrument:
            // A value of -1 goes back to the track's own instrument. program_ counts from 1 and
            // events from 0, hence the subtraction.
            if (channel_ != kPercussionChannel)
                addEvent({kProgram, time, value == -1 ? program_ - 1 : value});
            break;
        case kTempoWordSwing:
            swing_ = std::clamp(value, 0, kMaxSwingStyle);
            // The style enters the tempo list as an absolute value, which readers tell from a
            // tempo by its size.
            tempoEntries.push_back({barStart_ + time, value, false});
            break;
        default:
            break;
    }
}

void StaffWalker::addFollowEntry(const Event& event, int32_t time) {
    // A tempo of 0 or less would make the division below meaningless.
    if (!event.object || g_scoreFollowTable.size() >= followCapacity_ || tempo_ <= 0) return;
    const PageObject& object = *event.object;
    // At tempo 120 a quarter lasts half a second, so tick 512 of the bar lies 512 / (2 * 256) = 1
    // second after seconds_.
    g_scoreFollowTable.push_back({object.box.x1, object.box.x2, object.top, object.bottom,
                                  object.page, object.row,
                                  static_cast<float>(seconds_ + time / (tempo_ / 60.0 * 256))});
}

// Ends the current bar: writes its events, moves the performed time and the tick position on by
// its length, and clears what belongs to one bar.
void StaffWalker::endBar(int32_t barLength) {
    // Chords still waiting belong to this bar and have to become events before it is written.
    closeStep();
    applyTemposUpTo(barStart_);
    if (encoder_ != nullptr) {
        for (const Event& event : events_) {
            // Rest markers have no bytes in the file; they only feed the follow table.
            if (event.type == kRestMarker) {
                if (event.time < barLength) addFollowEntry(event, event.time);
                continue;
            }
            Chord* chord = event.type <= kNoteOn ? &chords_[event.value] : nullptr;
            int32_t time = event.time;
            if (time >= barLength) {
                // A chord that would start at or behind the bar line is left out, which happens
                // when a voice holds more than the bar does.
                if (event.type == kNoteOn) {
                    chord->dropped = true;
                    continue;
                }
                // Texts beyond the bar are left out, and so are the note-offs of dropped chords.
                // The note-offs and program changes that remain are moved back to the bar line.
                if (event.type == kText || (event.type == kNoteOff && chord->dropped)) continue;
                time = barLength;  // cut at the bar line
            }
            if (event.type == kNoteOn) addFollowEntry(event, time);
            const int64_t tick = barStart_ + time;
            // Delta times are unsigned, so a tick behind the last one written becomes 0 instead of
            // wrapping round to a huge value.
            uint32_t delta = static_cast<uint32_t>(std::max<int64_t>(tick - lastWritten_, 0));
            lastWritten_ = std::max(lastWritten_, tick);
            if (event.type == kNoteOn || event.type == kNoteOff) {
                for (uint8_t key : chord->keys) {
                    if (event.type == kNoteOn)
                        encoder_->writeNoteOn(delta, channel_, key, chord->writtenVelocity());
                    else
                        encoder_->writeNoteOff(delta, channel_, key,
                                               NoteEndForm::ZeroVelocityNoteOn);
                    // The other keys of the chord follow at the same tick.
                    delta = 0;
                }
            } else if (event.type == kText) {
                const auto& [kind, words] = texts_[event.value];
                encoder_->writeText(delta, kind == 2 ? MidiTextKind::Lyric : MidiTextKind::Marker,
                                    words.c_str());
            } else if (event.type == kProgram) {
                encoder_->writeProgramChange(delta, channel_, event.value + 1);
            }
        }
    }
    events_.clear();
    texts_.clear();
    barChords_ = 0;
    int32_t nextNumerator, nextCode;
    signatureAfterBar(&nextNumerator, &nextCode);
    if (tempo_ > 0) {
        auto seconds = [&](double beats, int32_t code) {
            const double denominator = 128 >> std::clamp(code, 0, 7);
            // tempo_ counts quarters, so the beats are scaled by the denominator: three eighths at
            // tempo 60 last 3 / 1 / 2 = 1.5 seconds.
            return beats / (tempo_ / 60.0) / (denominator / 4);
        };
        const int32_t more = std::max(multiBarCount_, 1) - 1;
        if (nextNumerator == numerator_ && nextCode == code_)
            seconds_ += seconds(numerator_ + more * numerator_, code_);
        else
            seconds_ += seconds(numerator_, code_) + seconds(more * nextNumerator, nextCode);
    }
    // Recorded after seconds_ has moved on, so each entry holds the time at which its bar ends.
    if (recordBarTimes_ && g_barTimeTable.size() < kBarTimeTableCapacity)
        g_barTimeTable.push_back({seconds_, bar_, system_, page_});
    if (impliedBar_) {
        impliedBar_ = false;
        if (nextNumerator != numerator_ || nextCode != code_) {
            // Where the bar's own length ends: inside a multi-bar rest, the
            // printed signature comes back with its second bar.
            const int64_t back = barStart_ + std::min(BarTicks(numerator_, code_), barLength);
            numerator_ = nextNumerator;
            code_ = nextCode;
            noteTimeChangeAt(back, numerator_, code_);
        }
    }
    barStart_ += barLength;
    // Every voice starts the next bar at its bar line, however much or little it held in this one.
    cursor_.fill(0);
    grace_.fill(0);
    multiBarCount_ = 0;
    contentSinceBar_ = false;
    rebuildKeyTable();
}

// Reads the staff from start_ to end_ and plays out its repeats on the way. Chords and rests open
// or join a step; the elements that follow close it and so place it. A system that is empty in
// this staff is timed from another staff's stream.
void StaffWalker::walk() {
    const uint8_t* own = g_staffStreams[staff_];
    const int32_t ownLength = std::min(end_, g_staffStreamLengths[staff_]);
    // The stream being walked: the staff's own, or one that carries a
    // system the staff leaves empty (borrowed_, returning to resumeAt).
    const uint8_t* stream = own;
    int32_t slot = staff_;
    int32_t length = ownLength;
    int32_t resumeAt = 0;
    ResetLatestVoicePosition();
    bool systemStart = true;
    const bool repeats = RepeatsPlayedOut(playback_);
    int32_t at = std::max(start_, 0);
    if (repeats) {
        // A walk that starts after an end repeat repeats from there.
        int32_t from = 0;
        for (int32_t k = 0; k < at && k < ownLength;) {
            const int32_t size = ScoreElementLengthIn(own, ownLength, k, g_scoreFormatVersion);
            if (size == 0) break;
            const int style = own[k] >> 3;
            // Styles 3 and 4 end a repeat. The last one before the start is where a later end
            // repeat returns to.
            if (ElementKind(own[k]) == kElementMark && (style == 3 || style == 4)) from = k + size;
            k += size;
        }
        if (from > 0 && from <= at) {
            // The level's start lies before the walk: its counters, time
            // signature and swing are those the staff has there.
            StaffWalkState there;
            there.swing = g_defaultSwingStyle;
            if (ScanStaffStateAt(nullptr, staff_, from, &there)) {
                const bool implied = there.implied != 0;
                RepeatLevel level;
                level.start = {from,
                               there.bars,
                               there.systems,
                               there.pages,
                               there.numerator,
                               there.denominatorCode,
                               there.swing,
                               implied,
                               implied ? 0 : there.numerator,
                               implied ? -1 : there.denominatorCode};
                levels_.push_back(level);
            } else {
                // Without a known state at the earlier place, the repeat goes back to the start of
                // the walk instead.
                openLevel(at);
            }
        } else {
            openLevel(at);
        }
    }
    // Every walk ends: repeats are counted, and no track walks more than a
    // fixed multiple of its stream's length.
    int64_t budget = int64_t{kWalkLengthMultiple} * (ownLength + 1) + 4096;
    // A break from the switch below goes on to the next element. The branches that jump set at
    // themselves and use continue, so that no size is added.
    for (; stream && at < length && budget-- > 0;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size == 0) break;
        const uint8_t* e = stream + at;
        const ScoreElementKind kind = ElementKind(e[0]);
        const bool sameTimeChord = kind == kElementChord && (e[1] & 1);
        const bool sameTimeRest = kind == kElementRest && !IsMultiBarRest(e) && (e[0] & 0x80);
        // Symbols and items hang on the notes around them and leave the step open. Chords and
        // rests marked as simultaneous join it, and anything else starts something new, so the
        // waiting step is placed first.
        if (kind != kElementSymbol && kind != kElementItem && !sameTimeChord && !sameTimeRest)
            closeStep();
        if (kind != kElementSymbol && kind != kElementItem && kind != kElementChord &&
            kind != kElementRest)
            textVoice_ = -1;
        // Makes the jump that followJumpMark() left waiting at a "to" mark, at the first chord or
        // rest that follows in the staff's own stream.
        if ((kind == kElementChord || kind == kElementRest) && !borrowed_ && !levels_.empty() &&
            levels_.back().toCodaPassed) {
            levels_.back().toCodaPassed = false;
            const JumpPoint* coda = nullptr;
            if (jumps_)
                for (const JumpPoint& point : *jumps_)
                    // "To" in any case, as everywhere else.
                    if (point.kind == 9 && !TextContains(point.text, u"to") &&
                        point.resume[staff_] >= 0) {
                        coda = &point;
                        break;
                    }
            int32_t next = at;
            if (coda && jumpToPoint(*coda, &next)) {
                closeStep();
                if (contentSinceBar_) endBar(currentBarLength());
                at = next;
                continue;
            }
        }
        switch (kind) {
            case kElementMark: {
                const int style = e[0] >> 3;
                if (e[0] == kMarkEndOfSystem || e[0] == kMarkNewPage || e[0] == kMarkEndOfScore) {
                    if (borrowed_) {
                        // The carried system ends: back to the staff's own stream.
                        if (contentSinceBar_) endBar(currentBarLength());
                        borrowed_ = false;
                        stream = own;
                        slot = staff_;
                        length = ownLength;
                        // resumeAt already lies behind the staff's own end-of-system mark, which
                        // is why that system is counted here and the loop goes on without adding a
                        // size.
                        at = resumeAt;
                        ++system_;  // the staff's own empty system
                        bar_ = 0;
                        systemStart = true;
                        systemHasContent_ = false;
                        continue;
                    }
                    // systemStart is still set, so the staff has had no bar line, signature, chord
                    // or rest in this system; symbols and items do not count.
                    if (e[0] == kMarkEndOfSystem && systemStart) {
                        int32_t other = 0, otherAt = 0;
                        if (FindSystemInOtherStaff(nullptr, staff_, at, &other, &otherAt, nullptr,
                                                   nullptr, nullptr)) {
                            // Keep time with the stream that carries the system.
                            borrowed_ = true;
                            resumeAt = at + size;
                            stream = g_staffStreams[other];
                            slot = other;
                            length = g_staffStreamLengths[other];
                            at = otherAt;
                            systemStart = false;
                            continue;
                        }
                        // No carrier: the system lasts what another staff measures.
                        int32_t n = numerator_, c = code_;
                        uint8_t implied = 0;
                        barStart_ +=
                            SystemLengthFromOtherStaff(nullptr, staff_, at, true, &n, &c, &implied);
                    } else if (contentSinceBar_) {
                        endBar(currentBarLength());
                    }
                    if (e[0] == kMarkEndOfSystem) {
                        ++system_;
                        bar_ = 0;
                    } else if (e[0] == kMarkNewPage) {
                        // A new page starts its systems and bars from 0, as the jump points were
                        // counted.
                        ++page_;
                        system_ = 0;
                        bar_ = 0;
                    }
                    systemStart = e[0] != kMarkEndOfScore;
                    systemHasContent_ = false;
                    break;
                }
                systemStart = false;
                // A style-9 mark ends no bar and leaves bar_ alone, as it does when the jump
                // points are collected.
                if (style == 9) break;
                if (!(style == 2 && !systemHasContent_)) {
                    endBar(currentBarLength());
                    systemHasContent_ = true;
                }
                // Raised after endBar(), which records the bar under its old number, and before
                // the jump marks are looked up under the new one.
                ++bar_;
                // Repeats and jumps use offsets in the staff's own stream, so none are followed in
                // a borrowed one.
                if (!repeats || borrowed_) break;
                if (style == 2) {
                    // The level starts behind the bar line; a return does not read the start
                    // repeat again and open another level.
                    openLevel(at + size);
                } else if ((style == 3 || style == 4) && !levels_.empty()) {
                    RepeatLevel& level = levels_.back();
                    // Inside an ending, an end repeat closes the ending and leaves remaining
                    // untouched.
                    if (level.endingBars >= 0 && level.passes < 9) {
                        // The end of an ending: the next pass takes the next one.
                        level.endingResume[level.passes + 1] = stateAt(at + size);
                        ++level.passes;
                        level.endingBars = -1;
                        at = level.start.at;
                        restore(level.start);
                        continue;
                    }
                    // remaining starts at 1: the first time the walk returns, the second time it
                    // finds 0, drops the level and goes on.
                    if (level.remaining != 0) {
                        --level.remaining;
                        at = level.start.at;
                        restore(level.start);
                        continue;
                    }
                    levels_.pop_back();
                    // Style 4 also begins the next repeat.
                    if (style == 4) openLevel(at + size);
                }
                if (!levels_.empty() && levels_.back().endingBars >= 0) {
                    RepeatLevel& level = levels_.back();
                    ++level.endingBars;
                    // bar_ has been raised, so this looks at the bar that starts now.
                    const JumpPoint* here = pointHere();
                    const bool nextEnding = here && here->kind == 12;
                    const int32_t playing = std::min(level.passes + 1, 9);
                    if (level.endingBars >= level.endingLength[playing] || nextEnding) {
                        level.endingResume[playing] = stateAt(at + size);
                        level.endingBars = -1;
                        // The next ending follows without an end repeat, so the walk returns here
                        // as if there were one.
                        if (nextEnding && level.passes < 9) {
                            ++level.passes;
                            at = level.start.at;
                            restore(level.start);
                            continue;
                        }
                        // The ending has run its length with no other behind it. A later end
                        // repeat goes back to this place.
                        openLevel(at + size);
                    }
                }
                // followJumpMark() gets the offset behind the bar line and replaces it when it
                // jumps.
                int32_t next = at + size;
                const Jump jump = followJumpMark(&next);
                if (jump == Jump::End) {
                    // Ends the loop; the code behind it still closes the last bar and the held
                    // ties.
                    at = length;
                    continue;
                }
                if (jump == Jump::Jumped) {
                    at = next;
                    continue;
                }
                break;
            }
            case kElementClef:
                systemStart = false;
                clefType_ = (e[0] >> 3) & 15;
                clefOctave_ = e[1] & 7;
                break;
            case kElementKeySignature:
                systemStart = false;
                if (e[0] & 0x80) break;
                keySharps_ = (e[0] & 8) != 0;
                keyCount_ = (e[0] >> 4) & 7;
                rebuildKeyTable();
                break;
            case kElementTimeSignature:
                systemStart = false;
                if (e[1] & 0x80) break;
                numerator_ = e[0] >> 3;
                code_ = e[1] & 7;
                impliedBar_ = (e[1] & 8) != 0;
                if (!impliedBar_) {
                    printedNumerator_ = numerator_;
                    printedCode_ = code_;
                }
                noteTimeChange(numerator_, code_);
                break;
            case kElementChord: {
                systemStart = false;
                const int v = ChordVoice(e);
                // slot, not staff_, because at is an offset in the stream being walked, which can
                // be a borrowed one.
                const PageObject* object = pages_ ? pages_->find(slot, at) : nullptr;
                const int32_t written =
                    PerformedOr(object, WrittenTicks(ChordDurationCode(e), ChordDots(e)));
                StepVoice& voice = step_[v];
                // Of several chords of one voice in the step, only the longest is placed.
                if (!voice.note || written > voice.noteLength) {
                    voice.note = e;
                    voice.noteObject = object;
                    voice.noteLength = written;
                }
                stepOpen_ = true;
                stepHasNote_ = true;
                textVoice_ = v;
                contentSinceBar_ = systemHasContent_ = true;
                break;
            }
            case kElementRest: {
                systemStart = false;
                contentSinceBar_ = systemHasContent_ = true;
                const int v = e[1] >> 6;
                const PageObject* object = pages_ ? pages_->find(slot, at) : nullptr;
                if (IsMultiBarRest(e)) {
                    closeStep();
                    if (!borrowed_ && voiceIn(v)) addEvent({kRestMarker, cursor_[v], 0, object});
                    // The rest moves no cursor; its count reaches currentBarLength(), which
                    // stretches the bar. Playback that ignores repeats lets it pass as a single
                    // bar.
                    multiBarCount_ =
                        playback_ && g_playbackIgnoresRepeats ? 1 : MultiBarRestCount(e);
                    textVoice_ = -1;
                    break;
                }
                const int32_t written =
                    PerformedOr(object, WrittenTicks((e[0] >> 4) & 7, e[1] & 3));
                StepVoice& voice = step_[v];
                // Tested before restLength changes below, so that the object kept is that of the
                // longest rest.
                if (!voice.rest || written > voice.restLength) voice.restObject = object;
                voice.rest = true;
                voice.restLength = std::max(voice.restLength, written);
                if (!stepOpen_) stepHasNote_ = false;
                stepOpen_ = true;
                if (!stepHasNote_) textVoice_ = -1;
                break;
            }
            case kElementSymbol: {
                const int v = SymbolVoice(e);
                const int code = SymbolCode(e);
                // A tuplet, slur or tie begins with the voice's next note: a
                // note of the voice still waiting in the open step comes
                // before it, keeps its own length and starts no tie.
                if (code >= 0 && code <= 2 && stepOpen_ && (step_[v].note || step_[v].rest))
                    closeStep();
                if (code == 0) {
                    Tuplet& t = tuplet_[v];
                    // An unfinished group of the same voice is given up.
                    t = Tuplet{};
                    t.active = true;
                    // The symbol counts in units of 8 ticks. A span of 32 gives 256 ticks to fill,
                    // and three notes of 16 units give 384 written ticks.
                    t.real = SymbolSpan(e) * 8;
                    t.span = (e[3] & 0x7F) * (e[4] + 1) * 8;
                } else if (code == 1) {
                    slur_[v] = SymbolSpan(e) * 8;
                    slurFresh_ = true;
                } else if (code == 2) {
                    tiePending_[v] = true;
                }
                break;
            }
            case kElementItem:
                text(e, size);
                break;
            default:
                break;
        }
        at += size;
    }
    closeStep();
    // The last bar may have no bar line of its own.
    if (contentSinceBar_ || !events_.empty()) endBar(currentBarLength());
    // A tie whose continuation never came ends where the staff ends.
    if (encoder_ != nullptr)
        for (Held& held : held_)
            if (held.active)
                for (uint8_t key : chords_[held.chord].keys) {
                    encoder_->writeNoteOff(
                        static_cast<uint32_t>(std::max<int64_t>(barStart_ - lastWritten_, 0)),
                        channel_, key, NoteEndForm::ZeroVelocityNoteOn);
                    // After the first key the distance is 0, so all held notes end at the same
                    // tick.
                    lastWritten_ = std::max(lastWritten_, barStart_);
                }
}

// Sorted by time; entries of one time become one: the vertical extents
// joined, the smaller left and the smaller right value kept.
void SortAndMergeFollowTable(std::vector<ScoreFollowEntry>& table) {
    // Each track has added its entries in its own time order, one track after the other, so the
    // table as a whole is unsorted until now.
    std::stable_sort(
        table.begin(), table.end(),
        [](const ScoreFollowEntry& a, const ScoreFollowEntry& b) { return a.seconds < b.seconds; });
    size_t kept = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        // Only times that are exactly equal are joined. table[0] to table[kept - 1] are finished,
        // and entries are moved forward in place.
        if (kept > 0 && table[kept - 1].seconds == table[i].seconds) {
            ScoreFollowEntry& merged = table[kept - 1];
            merged.x1 = std::min(merged.x1, table[i].x1);
            merged.x2 = std::min(merged.x2, table[i].x2);
            merged.y1 = std::min(merged.y1, table[i].y1);
            merged.y2 = std::max(merged.y2, table[i].y2);
            continue;
        }
        table[kept++] = table[i];
    }
    table.resize(kept);
}

// A staff that holds only rests gets no track.
bool StaffHasNotes(int32_t staff, int32_t start, int32_t end) {
    const uint8_t* stream = g_staffStreams[staff];
    const int32_t length = std::min(end, g_staffStreamLengths[staff]);
    for (int32_t at = std::max(start, 0); stream && at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size == 0) break;
        if (ElementKind(stream[at]) == kElementChord) return true;
        at += size;
    }
    return false;
}

struct StaffTrack {
    int32_t staff;
    // Bit v stands for voice v; 0x0F takes all four.
    uint8_t voiceMask;
    int channel;
    int32_t program;  // from 1
};

}  // namespace

// Both tables belong to playback: they are cleared and filled by a playback write, and a write to
// a saved file leaves them as they are.
std::vector<BarTimeEntry> g_barTimeTable;
std::vector<ScoreFollowEntry> g_scoreFollowTable;

int32_t TabStaffMidiProgram(int32_t staff) {
    return staff >= 0 && staff < kStreamSlots && g_staffLineCount[staff] == 4 ? 33 : 26;
}

int32_t NoteGap(int32_t length, bool playback, int32_t articulationCode, int32_t articulationFlags,
                bool slurred) {
    // The result is what is cut from the note's end. For 256 ticks, flag 8 cuts 48, code 6 cuts
    // 185 and code 5 cuts 128. Otherwise playback cuts 25, or 2 under a slur, and 50 at most.
    if (articulationFlags & 8) return length - static_cast<int32_t>(length / 1.23);
    if (articulationCode == 6) return length - static_cast<int32_t>(length / 3.6);
    if (articulationCode == 5) return length / 2;
    if (g_optimiseMidiForPlayback || playback) return std::min(length / (slurred ? 128 : 10), 50);
    return 0;
}

// Assigns tracks and channels, scans the state at the start, writes the set-up track from dry
// walks of all staves and then one track after the other. False means that the file could not be
// opened, read through or completed.
bool WriteScoreMidiFile(const WCHAR* path, const int32_t* startOffsets, const int32_t* endOffsets,
                        const uint8_t* playFlags, bool playback) {
    // The page current before the call is current again on every path, its
    // data loaded again when the walk loaded others.
    struct PageRestore {
        int32_t page = g_currentPage;
        ~PageRestore() {
            if (page == g_currentPage) return;
            try {
                if (page >= 1 && page <= g_pageCount)
                    SelectPageForReader(page, 0, -1, &g_pageLayout);
            } catch (const CNiffWriterError&) {
                // The page stays current without its layout; a later page
                // change loads it.
            }
            g_currentPage = page;
        }
    } restore;
    const int32_t staffCount = std::clamp(g_staffCount, 0, static_cast<int32_t>(kStreamSlots));
    auto startOf = [&](int32_t s) { return startOffsets ? startOffsets[s] : 0; };
    auto endOf = [&](int32_t s) {
        return endOffsets ? std::min(endOffsets[s], g_staffStreamLengths[s])
                          : g_staffStreamLengths[s];
    };

    // Tracks and channels.
    std::vector<StaffTrack> tracks;
    int nextChannel = 1;
    for (int32_t s = 1; s < staffCount; ++s) {
        if (playFlags && !playFlags[s]) continue;
        if (!StaffHasNotes(s, startOf(s), endOf(s))) continue;
        // Playback stops at 15 staff tracks, which makes 16 with the set-up track.
        if (playback && tracks.size() + 1 >= 16) break;
        int32_t program =
            FindInstrumentByName(g_staffNames[s], nullptr, s, nullptr, nullptr, nullptr);
        const bool tablature = g_staffTablature[s] != 0;
        const bool unusual = g_staffLineCount[s] < 4 || program >= 1000;
        int channel;
        // Staves with fewer than four lines or a program from 1000 up play on the percussion
        // channel. Tablature is excepted and gets a program by its line count instead.
        if (unusual && !tablature) {
            channel = kPercussionChannel;
            program = 1;
        } else {
            if (unusual) program = TabStaffMidiProgram(s);
            channel = nextChannel;
            // Channel 10 is left to percussion, so 9 is followed by 11. Once 16 is reached, all
            // further staves share it.
            if (nextChannel < 16) nextChannel = nextChannel == 9 ? 11 : nextChannel + 1;
        }
        program = std::clamp(program, 1, 128);
        if (g_oneVoicePerMidiTrack && !playback) {
            // The voices of one staff get tracks of their own but share its channel and program.
            const uint8_t mask = GetStaffVoiceMask(g_staffStreams, g_staffStreamLengths, s);
            for (int v = 0; v < kVoices; ++v)
                if (mask & (1 << v))
                    tracks.push_back({s, static_cast<uint8_t>(1 << v), channel, program});
        } else {
            tracks.push_back({s, 0x0F, channel, program});
        }
    }

    size_t followCapacity = 0;
    if (playback) {
        g_barTimeTable.clear();
        g_scoreFollowTable.clear();
        followCapacity = static_cast<size_t>(std::max(g_pageCount, 0)) * kFollowEntriesPerPage;
    }
    PageObjects pages;
    ScoreScanState scan;
    // The state in force at the start offsets, from which every walk begins, and the page the bar
    // counters start on.
    const int32_t firstPage = std::max(ScanScoreTimeKeyTempo(nullptr, startOffsets, &scan), 1);
    std::vector<JumpPoint> jumps;
    if (RepeatsPlayedOut(playback)) jumps = CollectJumpPoints(startOffsets, endOffsets, firstPage);

    MidiFileEncoder encoder;
    if (!encoder.open(path, true)) return false;
    // A malformed element (a tablature string beyond the tuning) stops the
    // write: the encoder then removes the new file.
    try {
        // The count has to equal the number of beginTrack() calls below: the set-up track and one
        // for each entry of tracks.
        encoder.writeHeader(static_cast<int>(tracks.size()) + 1);

        // Set-up track.
        encoder.beginTrack();
        encoder.writeSetupMessages();
        WCHAR credit[256];
        if (LoadLibraryText(IDS_SCORE_MIDI_CREDIT, credit, 256) > 0)
            encoder.writeText(0, MidiTextKind::Copyright, credit);
        // MIDI files are in 4/4 until they say otherwise, so that signature is left out.
        if (scan.numerator != 4 || scan.denominatorCode != 5)
            encoder.writeTimeSignature(0, scan.numerator, scan.denominatorCode);
        if (staffCount > 0) {
            // Slot 0 carries the score's texts; its items go into the set-up track, and the staves
            // with music start at 1.
            const uint8_t* texts = g_staffStreams[0];
            const int32_t length = endOf(0);
            for (int32_t at = std::max(startOf(0), 0); texts && at < length;) {
                const int32_t size = ScoreElementLengthIn(texts, length, at, g_scoreFormatVersion);
                if (size == 0) break;
                if (ElementKind(texts[at]) == kElementItem) {
                    WCHAR text[256];
                    ReadItemText(texts + at, size, text);
                    const int code = texts[at] >> 3;
                    const MidiTextKind kind = code == 5   ? MidiTextKind::TrackName
                                              : code == 8 ? MidiTextKind::Copyright
                                                          : MidiTextKind::Text;
                    if (text[0] != 0 && (code == 5 || code == 6 || code == 7 || code == 8 ||
                                         code == 17 || code == 25))
                        encoder.writeText(0, kind, text);
                }
                at += size;
            }
        }
        // The tempo list from every staff, at the positions the walk gives them.
        std::vector<TempoEntry> tempos;
        std::vector<TimeChange> times;
        for (int32_t s = 1; s < staffCount; ++s) {
            // Every staff is walked, with all its voices, because a tempo may stand in a staff
            // that gets no track. Nothing is written, so channel 1 and program 1 only keep the
            // walk off the percussion path.
            StaffWalker dry(nullptr, scan, s, startOf(s), endOf(s), 0x0F, 1, 1, playback);
            dry.setJumpPoints(&jumps, firstPage);
            dry.setPages(&pages, 0);
            dry.walk();
            for (const TempoEntry& entry : dry.tempoEntries) {
                if (static_cast<int>(tempos.size()) >= kMaxTempoEntries) break;
                // The same mark printed over several staves is written once.
                bool duplicate =
                    std::any_of(tempos.begin(), tempos.end(), [&](const TempoEntry& t) {
                        return t.position == entry.position && t.value == entry.value &&
                               t.relative == entry.relative;
                    });
                if (!duplicate) tempos.push_back(entry);
            }
            if (s == 1) times = dry.timeChanges;
        }
        // The entries came staff by staff. Sorting by position brings them into playing order, and
        // those at one position keep the order of their staves.
        std::stable_sort(
            tempos.begin(), tempos.end(),
            [](const TempoEntry& a, const TempoEntry& b) { return a.position < b.position; });
        auto isSwing = [](const TempoEntry& t) { return !t.relative && t.value <= kMaxSwingStyle; };
        auto firstTempo = std::find_if_not(tempos.begin(), tempos.end(), isSwing);
        // The tempo found by the scan opens the file unless a real tempo stands at position 0. A
        // swing style there does not count as one.
        if (firstTempo == tempos.end() || firstTempo->position != 0)
            encoder.writeTempo(0, TempoMicrosecondsRounded(scan.tempo));
        int64_t setupTick = 0;
        size_t nextTempo = 0;
        int32_t lastTempo = -1;
        // Kept in step with the changes written below, because a percentage with no tempo before
        // it is worked out from the signature in force.
        int32_t numerator = scan.numerator, code = scan.denominatorCode;
        auto writeTemposUpTo = [&](int64_t position) {
            for (; nextTempo < tempos.size() && tempos[nextTempo].position <= position;
                 ++nextTempo) {
                const TempoEntry& entry = tempos[nextTempo];
                if (isSwing(entry)) continue;
                int32_t value = entry.value;
                if (entry.relative)
                    value = lastTempo >= 0
                                ? lastTempo * entry.value / 100
                                : static_cast<int32_t>(NoteValueHundredths(numerator, code) *
                                                       entry.value / 100);
                lastTempo = value;
                // Never back in time: an entry behind the track's position goes at it.
                const int64_t at = std::max(entry.position, setupTick);
                encoder.writeTempo(static_cast<uint32_t>(at - setupTick),
                                   TempoMicrosecondsRounded(value));
                setupTick = at;
            }
        };
        // Merges two lists sorted by position: before each signature go the tempos up to its
        // position, and the rest follow after the loop.
        for (const TimeChange& change : times) {
            writeTemposUpTo(change.position);
            numerator = change.numerator;
            code = change.code;
            const int64_t at = std::max(change.position, setupTick);
            encoder.writeTimeSignature(static_cast<uint32_t>(at - setupTick), numerator, code);
            setupTick = at;
        }
        writeTemposUpTo(INT64_MAX);
        encoder.endTrack(0);

        // Staff tracks.
        for (const StaffTrack& track : tracks) {
            const int s = track.staff;
            encoder.beginTrack();
            encoder.writeText(0, MidiTextKind::TrackName, g_staffNames[s]);
            if (g_useReverb) encoder.writeControlChange(0, track.channel, 91, g_reverbDepth);
            // Controller 10 is the pan position. Controllers 0 and 32 select the bank and have to
            // come before the program change they apply to.
            encoder.writeControlChange(0, track.channel, 10, 61);
            encoder.writeControlChange(0, track.channel, 0, 0);
            encoder.writeControlChange(0, track.channel, 32, 0);
            encoder.writeProgramChange(0, track.channel, track.program);
            // Flats are passed as a negative count.
            encoder.writeKeySignature(0, scan.keySharps[s] ? scan.keyCount[s] : -scan.keyCount[s]);
            StaffWalker walker(&encoder, scan, s, startOf(s), endOf(s), track.voiceMask,
                               track.channel, track.program, playback);
            walker.setJumpPoints(&jumps, firstPage);
            walker.setPages(&pages, followCapacity);
            // Bar times are recorded by the first track alone; a second track would add the same
            // bars again.
            walker.setTempos(&tempos, scan.tempo, playback && &track == &tracks.front());
            walker.walk();
            // The track ends one tick after its last event.
            encoder.endTrack(1);
        }
        if (playback) SortAndMergeFollowTable(g_scoreFollowTable);
    } catch (const CNiffWriterError&) {
        return false;
    }
    if (!encoder.finish()) return false;
    // Only a saved file renames the score and updates its page index; a playback file leaves both
    // alone.
    if (!playback) {
        WCHAR name[MAX_PATH];
        StripPathAndExtension(name, path);
        UpdateScoreTitles(name);
        WritePageIndex();
    }
    return true;
}
