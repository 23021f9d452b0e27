/*
 * Engraves one note, or the rests stored with it, on the staff strip of a track: heads,
 * accidentals, stems, beams, dots, ties and tuplet brackets. DrawBarNotation is called note by
 * note through a voice and spreads the stored values over the time span it is given. Beam groups
 * and tuplets may run over several notes, so they gather in g_barNotation until a closing value
 * arrives, and the caller's accidental memory is carried along in the same way. A call with noDraw
 * set does the same bookkeeping without painting, including the stem sides written back into the
 * values, which later calls read.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "model/bars.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "score/pitch/pitch.h"
#include "score/tables/key_tables.h"
#include "scorebuild/values/note_values.h"
#include "trackview/internal/notation_support.h"
#include "trackview/notation_strip.h"
#include "trackview/trackview_state.h"

using namespace notation_strip;

// Only DrawBarNotation and its tests touch it; user-interface thread.
BarNotationState g_barNotation;

namespace {

// Voice tables have four rows; any other voice (253, 254, anything a file
// holds) takes voice 0's.
int32_t VoiceRow(int32_t voice) {
    return voice >= 0 && voice <= 3 ? voice : 0;
}

// Used when the lane colour is black; any other lane colour applies to all voices alike.
constexpr COLORREF kVoiceColour[4] = {RGB(14, 14, 140), RGB(32, 113, 0), RGB(160, 96, 0),
                                      RGB(128, 0, 128)};
constexpr COLORREF kSelectedColour[4] = {RGB(60, 110, 255), RGB(51, 200, 0), RGB(255, 153, 0),
                                         RGB(255, 123, 219)};
constexpr COLORREF kUnquantisedSelected = RGB(60, 110, 255);
constexpr COLORREF kUnquantisedFlagged = RGB(192, 0, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Both tables are indexed by duration code. Code 5 is the crotchet, each step down halves the
// value and adds a beam, and 6 to 8 are the longer values. Codes above 8 have no entry and must be
// tested before the lookup.
constexpr const char* kHeads[9] = {"chead", "chead", "chead",  "chead", "chead",
                                   "chead", "mhead", "sbhead", "bhead"};
constexpr const char* kRests[9] = {"shdsqrest", "hdsqrest", "dsqrest", "sqrest", "qrest",
                                   "crest",     "mrest",    "sbrest",  "brest"};

COLORREF PlainColour(int32_t voice, COLORREF laneColour) {
    return laneColour == kBlack ? kVoiceColour[VoiceRow(voice)] : laneColour;
}

struct Head {
    int32_t note;   // the note whose chord entry this is
    int32_t entry;  // chord entry of that note
    int32_t pitch;
    float frequency;
    // Staff step, growing with pitch, 4 pixels each and drawn at Y + 124 - 4 * position. Even
    // positions are lines, and the five staff lines are 12 to 20 with 16 in the middle.
    int32_t position;
    int32_t column = 0;  // x of its column
    int32_t accidental = 0;
    // Set by DrawAccidentals, which looks back at it to find out whether an earlier head already
    // takes up the space to the left.
    bool needsAccidental = false;
};

bool SameStaffVoice(const NoteRecord& n, int32_t staff, uint8_t voice) {
    return n.listIndex == staff && n.voice == voice;
}

// The previous note of the same staff and voice with notation that the
// filter shows, -1 when none.
int32_t PreviousInVoice(int32_t track, int32_t note) {
    // A notationPartCount of -1 marks a note that lends its pitch to the chord of an earlier note,
    // as GatherChord reads it. Such notes have no place of their own in the voice and are passed
    // over.
    const NoteList& list = g_tracks[track].noteLists[0];
    const NoteRecord& self = list.notes[note];
    for (int32_t i = note - 1; i >= 0; --i) {
        const NoteRecord& n = list.notes[i];
        if (!SameStaffVoice(n, self.listIndex, self.voice) || n.notationPartCount == -1) continue;
        if (IsNoteShown(&n, track, -1)) return i;
    }
    return -1;
}

// Tells the tuplet code that no later note of the voice can close a bracket that is still open.
// Hidden notes and chord members do not count.
bool IsLastInVoice(int32_t track, int32_t note) {
    const NoteList& list = g_tracks[track].noteLists[0];
    const NoteRecord& self = list.notes[note];
    for (uint32_t i = static_cast<uint32_t>(note) + 1; i < list.count; ++i) {
        const NoteRecord& n = list.notes[i];
        if (!SameStaffVoice(n, self.listIndex, self.voice) || n.notationPartCount == -1) continue;
        if (IsNoteShown(&n, track, -1)) return false;
    }
    return true;
}

// A bar end of the track lies in (from, to].
bool BarEndBetween(const TrackRecord& record, double from, double to) {
    // A note starting exactly on a bar end belongs to the new bar. With a bar end at 4.0, going
    // from 3.5 to 4.0 crosses it, while going from 4.0 to 4.5 does not, so the memory is reset
    // once per bar line.
    const uint32_t bars = BarCountOf(record);
    for (uint32_t b = 0; b < bars; ++b)
        if (record.barEnd[b] > from && record.barEnd[b] <= to) return true;
    return false;
}

// The tolerance of 0.1 ms absorbs the rounding of bar ends stored as float.
bool OnBarEnd(const TrackRecord& record, double t) {
    const uint32_t bars = BarCountOf(record);
    for (uint32_t b = 0; b < bars; ++b)
        if (std::fabs(record.barEnd[b] - t) <= 0.0001) return true;
    return false;
}

void ResetAccidentals(int16_t memory[kAccidentalPositions], int32_t key, int32_t kind) {
    for (int i = 1; i < kAccidentalPositions; ++i) memory[i] = 0;
    // The key counts sharps as positive and flats as negative. It is split into a direction and a
    // number, so -3 is passed as false and 3.
    key = std::clamp(key, -7, 7);
    KeyAccidentalsByStaffLine(memory, key > 0, key < 0 ? -key : key, kind - 1);
}

// The accidental glyph a head needs against the memory, or null.
const char* AccidentalGlyph(int32_t accidental, int32_t memory, int32_t* width) {
    // A head that agrees with the memory needs no sign. A plain note after a sharp gets a natural,
    // and a single sharp after a double one gets the combined sign. Values beyond two sharps or
    // flats yield null.
    const char* name = nullptr;
    switch (accidental) {
        case 0:
            if (memory != 0) name = "natural";
            break;
        case 1:
            if (memory != 1) name = memory == 2 ? "natsharp" : "sharp";
            break;
        case 2:
            if (memory != 2) name = "dsharp";
            break;
        case -1:
            if (memory != -1) name = memory == -2 ? "natflat" : "flat";
            break;
        case -2:
            if (memory != -2) name = "dflat";
            break;
        default:
            break;
    }
    if (!name) return nullptr;
    if (!std::strcmp(name, "natural"))
        *width = 8;
    else if (!std::strcmp(name, "sharp") || !std::strcmp(name, "flat"))
        *width = 9;
    else if (!std::strcmp(name, "dsharp"))
        *width = 10;
    else
        *width = 16;
    return name;
}

// The chord of the call: the note's first entry and, for its values, those
// of the chord members that follow it in the voice; low to high.
int32_t GatherChord(int32_t track, int32_t note, bool rests, Head heads[kMaxChordEntries]) {
    const NoteList& list = g_tracks[track].noteLists[0];
    const NoteRecord& self = list.notes[note];
    int32_t count = 0;
    // Only the first entry of each note is used. A call for rests stops here, since the pitches of
    // the other members do not matter to it.
    if (self.chordCount > 0) {
        heads[count++] = {note, 0, self.chord[0].midiPitch, self.chord[0].frequency, 0};
    }
    if (!rests) {
        for (uint32_t i = static_cast<uint32_t>(note) + 1;
             i < list.count && count < kMaxChordEntries; ++i) {
            const NoteRecord& n = list.notes[i];
            if (!SameStaffVoice(n, self.listIndex, self.voice)) continue;
            if (!IsNoteShown(&n, track, -1)) continue;
            // The next shown note of the voice with notation of its own ends the chord. Notes of
            // other voices or staves may lie in between and are skipped.
            if (n.notationPartCount != -1) break;
            if (n.chordCount > 0)
                heads[count++] = {static_cast<int32_t>(i), 0, n.chord[0].midiPitch,
                                  n.chord[0].frequency, 0};
        }
    }
    // Sorting by frequency makes neighbours in the array neighbours on the staff, which the column
    // and accidental steps depend on. The stable sort keeps list order for equal pitches.
    std::stable_sort(heads, heads + count,
                     [](const Head& a, const Head& b) { return a.frequency < b.frequency; });
    return count;
}

// The order heads are taken in (step of columns and accidentals): from the
// lowest for an up stem, from the highest for a down stem; fills columns.
void PlaceColumns(Head* heads, int32_t count, bool down, bool seconds, int32_t x,
                  int32_t order[kMaxChordEntries]) {
    for (int32_t i = 0; i < count; ++i) order[i] = down ? count - 1 - i : i;
    // Heads a step or less apart alternate between two columns 8 pixels apart. For positions 14,
    // 15 and 16 at x = 100, an up stem gives columns 100, 108, 100 from the bottom. A down stem
    // starts from the top with 108, 100, 108, so the stem can run between the columns.
    const int32_t base = down && seconds ? x + 8 : x;
    const int32_t other = base == x ? x + 8 : x;
    int32_t run = 0;
    for (int32_t k = 0; k < count; ++k) {
        Head& head = heads[order[k]];
        if (k > 0 && std::abs(head.position - heads[order[k - 1]].position) <= 1)
            ++run;
        else
            run = 0;
        head.column = run % 2 == 0 ? base : other;
    }
}

// Accidentals of the chord against the memory, drawn left of their heads;
// the memory takes the chord's values afterwards.
void DrawAccidentals(Head* heads, int32_t count, const int32_t order[], int16_t* memory, int32_t x,
                     int32_t Y, bool draw, const MusicFontScope* font, int32_t track,
                     COLORREF colour, int32_t voice) {
    // All heads are compared with the memory before any is entered into it, so two heads on the
    // same position both see the state before the chord. The memory is updated without drawing
    // too, which keeps a measuring pass in step with a painted one.
    for (int32_t k = 0; k < count; ++k) {
        Head& head = heads[order[k]];
        int32_t width = 0;
        const char* glyph = AccidentalGlyph(head.accidental, memory[head.position], &width);
        head.needsAccidental = glyph != nullptr;
        if (!glyph || !draw || !font || !font->font()) continue;
        int32_t shift = 0;
        // One earlier accidental within four steps is enough to push this one left by its own
        // width. A sharp for a head at 100 moves from 91 to 82. A head in the right-hand column
        // next to that earlier one moves a further 8, to clear the head on its left.
        for (int32_t j = 0; j < k; ++j) {
            const Head& before = heads[order[j]];
            if (before.needsAccidental && std::abs(before.position - head.position) <= 4) {
                shift = width;
                if (head.column == x + 8 && std::abs(before.position - head.position) <= 1)
                    shift += 8;
                break;
            }
        }
        const bool selected = IsChordEntrySelected(track, head.note, head.entry);
        font->Colour(selected ? kSelectedColour[VoiceRow(voice)] : colour);
        DrawGlyph(glyph, head.column - width - shift, Y + 124 - 4 * head.position);
    }
    for (int32_t k = 0; k < count; ++k)
        memory[heads[k].position] = static_cast<int16_t>(heads[k].accidental);
}

void LedgerLines(int32_t lowest, int32_t highest, int32_t x, int32_t w, int32_t Y, COLORREF colour,
                 Graphics* surface) {
    // Rounds up to the nearest line at or above the lowest head: position 7 gets lines at 8 and
    // 10, position 11 none. The upper loop mirrors this, so 23 gets one line at 22.
    for (int32_t p = lowest + (lowest & 1); p <= 10; p += 2)
        StripLine(x - 3, Y + 124 - 4 * p, x + w - 1, Y + 124 - 4 * p, colour, surface);
    for (int32_t p = highest - (highest & 1); p >= 22; p -= 2)
        StripLine(x - 3, Y + 124 - 4 * p, x + w - 1, Y + 124 - 4 * p, colour, surface);
}

// Beam group entries refer to values by index, as they may come from notes of earlier calls. The
// part is checked here, but the note must be a valid index.
NotationPart* StoredPart(int32_t track, int32_t note, int32_t part) {
    NoteRecord& n = g_tracks[track].noteLists[0].notes[note];
    if (part < 0 || part >= n.rhythmPartCount) return nullptr;
    return &n.rhythmParts[part];
}

// Two thirds of the gap to the next stem, at most 12 pixels: a gap of 15 gives 10 and a gap of 24
// gives 12. This way a stub never reaches the neighbour.
int32_t StubLength(int32_t distance) {
    return std::min(12, static_cast<int32_t>(std::abs(distance) * 2 / 3));
}

// Draws a closed beam group (or one value standing alone) and writes the
// chosen sides back into the values.
void DrawStemGroup(BeamGroupEntry* group, int32_t count, int32_t voice, int32_t voiceCount,
                   int32_t track, int32_t Y, bool draw, COLORREF laneColour, Graphics* surface,
                   const MusicFontScope* font) {
    if (count <= 0) return;
    if (count > 1) {
        uint32_t side;
        // Side 1 is down. With one voice the average height decides. A group averaging on the
        // middle line has a mean of Y + 44 and turns down, while one step lower gives Y + 48 and
        // turns up. With more voices the side is fixed by the voice.
        if (voiceCount <= 1) {
            double sum = 0;
            for (int32_t i = 0; i < count; ++i) sum += group[i].meanY;
            side = sum / count < Y + 46 ? 1 : 0;
        } else {
            side = VoiceRow(voice) % 2 == 1 ? 1 : 0;
        }
        for (int32_t i = 0; i < count; ++i) {
            group[i].stem = side;
            if (NotationPart* part = StoredPart(track, group[i].note, group[i].part))
                part->stem = side;
        }
    }
    // Comes after the sides are stored, so a pass without drawing still settles them.
    if (!draw) return;
    const bool down = group[0].stem == 1;
    // Finds one level for the whole group, as beams are horizontal. The outermost head decides: 28
    // pixels beyond it, and never short of the middle line at Y + 60. With the lowest head at
    // position 14, drawn at Y + 68, a down stem ends at Y + 96.
    int32_t beamY = down ? INT32_MIN : INT32_MAX;
    for (int32_t i = 0; i < count; ++i) {
        if (down)
            beamY = std::max(beamY, std::max(Y + 60, group[i].lowY + 44));
        else
            beamY = std::min(beamY, std::min(Y + 60, group[i].highY - 12));
    }
    int32_t stems[kBeamGroupCapacity];
    for (int32_t i = 0; i < count; ++i) {
        const BeamGroupEntry& e = group[i];
        // Up stems stand at the right of the head, down stems at the left. With seconds in the
        // chord, both use the line between the two head columns.
        stems[i] = !down || e.seconds ? e.x + 8 : e.x;
        // The stem starts at the head farthest from the beam. lowY and highY lie 16 pixels above
        // the drawn heads, which is made up here.
        const int32_t far = (down ? e.highY : e.lowY) + 16;
        StripLine(stems[i], far, stems[i], beamY, laneColour, surface);
        if (count == 1 && e.beams > 0 && font && font->font()) {
            char name[8];
            std::snprintf(name, sizeof name, down ? "flagd%d" : "flagu%d", std::min(e.beams, 5));
            font->Colour(laneColour);
            DrawGlyph(name, stems[i], beamY + (down ? 0 : 16));
        }
    }
    // From here on there are at least two stems, so the neighbours read below exist.
    if (count == 1) return;
    // Level k lies 5k px toward the heads; each beam is 3 px on the head side.
    auto beam = [&](int32_t from, int32_t to, int32_t level) {
        const int32_t left = std::min(from, to);
        const int32_t width = std::abs(to - from) + 1;
        const int32_t top = down ? beamY - 5 * level - 3 : beamY + 5 * level;
        StripBox(left, top, width, 3, laneColour, surface);
    };
    // The first and last values put a stub on each of their levels, pointing into the group. Where
    // the neighbour shares the level, the full beam drawn later covers the stub. For beams of 2
    // and 1, the second level remains a stub.
    for (int32_t k = 0; k < group[0].beams; ++k)
        beam(stems[0], stems[0] + StubLength(stems[1] - stems[0]), k);
    for (int32_t k = 0; k < group[count - 1].beams; ++k)
        beam(stems[count - 1], stems[count - 1] - StubLength(stems[count - 1] - stems[count - 2]),
             k);
    for (int32_t i = 1; i < count; ++i) {
        const int32_t shared = std::min(group[i].beams, group[i - 1].beams);
        for (int32_t k = 0; k < shared; ++k) beam(stems[i - 1], stems[i], k);
        // An inner value with more beams than both neighbours needs stubs for the extra ones. They
        // point right when it has exactly one more than the next value, as in 1, 2, 1, and
        // otherwise left, as in 1, 3, 1.
        if (i - 1 >= 1) {
            const BeamGroupEntry& prev = group[i - 1];
            if (prev.beams > group[i].beams && prev.beams > group[i - 2].beams) {
                for (int32_t k = 0; k < prev.beams; ++k) {
                    if (prev.beams == group[i].beams + 1)
                        beam(stems[i - 1], stems[i - 1] + StubLength(stems[i] - stems[i - 1]), k);
                    else
                        beam(stems[i - 1], stems[i - 1] - StubLength(stems[i - 1] - stems[i - 2]),
                             k);
                }
            }
        }
    }
}

// The tuplet number: "a" when n is a's usual partner, else "a:n".
void TupletLabel(int32_t actual, int32_t normal, WCHAR* out, int capacity) {
    // The usual partner of a power of two is one and a half times as many, so 2:3 prints as 2. For
    // other numbers it is the largest power of two below, so 3:2 prints as 3 and 6:4 as 6, while
    // 5:3 is written out.
    int32_t expected;
    if (actual == 2 || actual == 4 || actual == 8 || actual == 16 || actual == 32 || actual == 64 ||
        actual == 128 || actual == 256) {
        expected = 3 * actual / 2;
    } else {
        expected = 1;
        while (expected * 2 < actual) expected *= 2;
    }
    if (normal == expected)
        _snwprintf(out, capacity, u"%d", actual);
    else
        _snwprintf(out, capacity, u"%d:%d", actual, normal);
}

void DrawTupletBracket(const TupletItem* items, int32_t count, bool down, int32_t Y,
                       COLORREF closingColour, Graphics* surface) {
    if (count <= 0) return;
    HDC dc = g_hdcCurrent;
    HFONT font = Font_Create(dc, u"Times New Roman", 140, 0, kFontBold | kFontItalic, false, false);
    // Without the font the whole bracket is left out, since the gap in its line is cut to the
    // measured label.
    if (!font) return;
    COLORREF colour = items[0].colour;
    for (int32_t i = 1; i < count; ++i)
        if (items[i].colour != closingColour) {
            colour = items[i].colour;
            break;
        }
    WCHAR label[24];
    TupletLabel(items[0].actual, items[0].normal, label, 24);
    int length = 0;
    while (label[length]) ++length;
    HGDIOBJ previousFont = SelectObject(dc, font);
    SIZE size = {};
    GetTextExtentPoint32W(dc, label, length, &size);
    const int32_t first = items[0].x;
    const int32_t last = items[count - 1].x;
    const int32_t y = down ? Y + 108 : Y + 12;
    // The hooks point towards the staff, up from a bracket below it and down from one above.
    const int32_t hook = down ? -8 : 8;
    // Centres the label between the ends. From 100 to 160 with a label 10 wide, it starts at 125,
    // and the line stops at 123 and resumes at 137.
    const int32_t labelLeft = first + (last - size.cx - first) / 2;
    const COLORREF previousText = SetTextColor(dc, colour);
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    const UINT previousAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
    TextOutW(dc, labelLeft, y - 8, label, length);
    // The device context is shared with other drawing, so its settings are put back, and the font
    // is deselected before it is deleted.
    SetTextAlign(dc, previousAlign);
    SetBkMode(dc, previousMode);
    SetTextColor(dc, previousText);
    SelectObject(dc, previousFont);
    DeleteObject(font);
    StripLine(first, y + hook, first, y, colour, surface);
    StripLine(first, y, labelLeft - 2, y, colour, surface);
    StripLine(labelLeft + size.cx + 2, y, last, y, colour, surface);
    StripLine(last, y, last, y + hook, colour, surface);
}

void Dots(int32_t count, int32_t x, int32_t baseline, bool onLine, COLORREF colour,
          Graphics* surface) {
    // A dot beside a head on a line would be lost in it, so it is raised by 4 pixels, one step,
    // into the space above.
    const int32_t top = onLine ? baseline - 5 : baseline - 1;
    for (int32_t d = 0; d < count; ++d) StripBox(x + 4 * d, top, 2, 2, colour, surface);
}

}  // namespace

int32_t StaffClefKind(int32_t kind, int32_t staff) {
    // A grand staff is tested first, because it is resolved per staff: the first one is treble,
    // those after it bass. Other kinds outside 1 to 8 count as treble.
    if (kind == kStaffGrand) return staff > 0 ? kStaffBass : kStaffTreble;
    if (kind < 1 || kind > 8) return kStaffTreble;
    return kind;
}

// The calls for a voice must follow list order, with first set on the opening one, because groups
// and accidentals build on the calls before. rests chooses between the note's notationParts and
// its rhythmParts. The result is the width used from the origin to the right edge of the last
// value, or 0 when the track or note does not exist or the font fails.
int32_t DrawBarNotation(int32_t voice, int32_t voiceCount, int32_t key, int32_t transposition,
                        LaneClef clef, double spanSeconds, int32_t track, int32_t note,
                        int16_t accidentals[kAccidentalPositions], int32_t originX, int32_t Y,
                        bool barFlagged, COLORREF laneColour, bool rests, bool noDraw,
                        double startSeconds, bool first, Graphics* surface, double trackSeconds,
                        int32_t staff) {
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return 0;
    TrackRecord& record = g_tracks[track];
    NoteList& list = record.noteLists[0];
    if (note < 0 || static_cast<uint32_t>(note) >= list.count) return 0;
    NoteRecord& self = list.notes[note];
    BarNotationState& state = g_barNotation;
    const int32_t row = VoiceRow(voice);
    const double S = ViewPixelsPerSecond();
    const int32_t kind = StaffClefKind(clef.type, staff);

    // No font is made for a no-draw pass; a failed font stops the call before
    // anything changes.
    std::optional<MusicFontScope> fontScope;
    if (!noDraw) {
        fontScope.emplace(laneColour);
        if (!fontScope->font()) return 0;
    }
    const MusicFontScope* font = fontScope ? &*fontScope : nullptr;
    const bool draw = !noDraw;

    // 1. Colour of the call.
    COLORREF colour = PlainColour(voice, laneColour);
    if (!rests && IsNoteSelected(track, note)) colour = kSelectedColour[row];

    // 2, 3. The chord and its positions.
    Head heads[kMaxChordEntries];
    const int32_t headCount = GatherChord(track, note, rests, heads);
    // Start at opposite ends so that the first head replaces both.
    int32_t lowest = 31, highest = 1;
    double mean = 0;
    for (int32_t i = 0; i < headCount; ++i) {
        heads[i].position =
            PitchToStaffPosition(heads[i].pitch + transposition, key, kind, clef.octave);
        heads[i].accidental = AccidentalForPitch(heads[i].pitch + transposition, key);
        lowest = std::min(lowest, heads[i].position);
        highest = std::max(highest, heads[i].position);
        mean += heads[i].position;
    }
    // Without heads everything is placed on the middle line, which avoids a division by zero and
    // gives rests in tuplets a defined height.
    if (headCount > 0)
        mean /= headCount;
    else
        lowest = highest = 16, mean = 16;
    const int32_t lowY = Y + 108 - 4 * lowest;
    const int32_t highY = Y + 108 - 4 * highest;
    const int32_t meanY = RoundHalfUp(Y + 108 - 4 * mean);
    bool seconds = false;
    for (int32_t i = 0; i < headCount; ++i)
        for (int32_t j = i + 1; j < headCount; ++j)
            if (std::abs(heads[i].position - heads[j].position) == 1) seconds = true;
    // A second takes two columns, so the value needs more room.
    const int32_t w = seconds ? 20 : 13;

    // 4. x origin.
    const int32_t origin = originX + 10 + (OnBarEnd(record, self.notatedStart) ? 2 : 0);

    // 5. The memory starts again from the key at a voice's first note and
    // after a bar line.
    const int32_t previous = PreviousInVoice(track, note);
    // The previous note is the last shown one, so a note hidden by the filter cannot hold back the
    // reset.
    if (previous < 0 || BarEndBetween(record, list.notes[previous].notatedStart, self.notatedStart))
        ResetAccidentals(accidentals, key, kind);

    // 6. First call of a voice.
    if (first) {
        // An unfinished beam group from another voice must not run on into this one. Tuplets are
        // emptied for a rests call alone, so that members collected from rests remain when the
        // first call for notes follows.
        state.beamCount = 0;
        state.previousHeadX = 0;
        if (rests) state.tupletCount = 0;
    }

    // 7. Values and their times.
    int32_t valueCount = rests ? self.notationPartCount : self.rhythmPartCount;
    // The count is -1 for chord members, which therefore have no values here. While the note
    // filter is being dragged, the values are dropped too, and the notes appear as bare heads.
    if (valueCount < 0 || g_dragMode == kDragNoteFilter) valueCount = 0;
    valueCount = std::min(valueCount, rests ? kNotationPartCapacity : kRhythmPartCapacity);
    // Lengths are worked out in the time signature of the current track; this track's own serves
    // when there is no current one.
    const TrackRecord& current =
        g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount
            ? g_tracks[g_currentTrack]
            : record;
    // Nominal lengths matter only in proportion, as the values are stretched over the span
    // actually given. Lengths of 1.0 and 0.5 s in a span of 3 s from 10 s start at 10 and 12.
    double nominal[kRhythmPartCapacity];
    double total = 0;
    for (int32_t i = 0; i < valueCount; ++i) {
        const NotationPart& part = rests ? self.notationParts[i] : self.rhythmParts[i];
        const double length = RhythmToSeconds(part, current.timeSigNumerator,
                                              current.timeSigDenominator, rests ? 1 : 0, false);
        // A time signature from a file may give no finite length.
        nominal[i] = std::isfinite(length) && length > 0 ? length : 0.0;
        total += nominal[i];
    }
    const double start = std::max(0.0, startSeconds);
    const uint32_t bars = BarCountOf(record);
    const bool lastOfVoice = !rests && IsLastInVoice(track, note);

    int32_t lastX = origin;
    int32_t previousX = 0;
    int32_t previousDots = 0;
    int32_t previousPositions[kMaxChordEntries];
    double elapsed = 0;
    for (int32_t i = 0; i < valueCount; ++i) {
        NotationPart& part = rests ? self.notationParts[i] : self.rhythmParts[i];
        // Stored lengths that sum to nothing put every value at the start.
        const double time = total > 0 ? start + elapsed / total * spanSeconds : start;
        elapsed += nominal[i];

        // 8. x of the value.
        int32_t x = std::min(
            origin + RoundHalfUp(S * MapTimeToCurrentGrid(track, time)),
            origin + RoundHalfUp(S * MapTimeToCurrentGrid(track, start + spanSeconds)) - w + 1);
        // Values stay inside their bar: at least 3 pixels after its start and 10 before its end.
        // The right limit is applied last, so it wins in a very narrow bar. The first value of an
        // unflagged note is not held to the left limit. A bar number outside the table is not
        // looked up.
        if (part.bar < bars) {
            if (i > 0 || rests || barFlagged)
                x = std::max(x, TimeX(originX, track, BarStart(record, part.bar)) + 3);
            x = std::min(x, TimeX(originX, track, record.barEnd[part.bar]) - 10);
        }
        lastX = x;
        const int32_t code = part.duration;
        const bool inTuplet = part.tupletActual != part.tupletNormal;

        uint32_t side = 0;
        if (rests) {
            // 9. Rests.
            static constexpr int32_t kRestShift[4] = {-20, 20, -44, 44};
            static constexpr int32_t kRunShift[4] = {-12, 12, -36, 36};
            side = voiceCount > 1 && row % 2 == 1 ? 1 : 0;
            // For a rest this field is the number of whole bars it covers, not a beam mark. Each
            // bar gets its own centred sign, except where the bar has too few voices for this one
            // to appear.
            if (part.beam > 0) {
                for (uint32_t k = 0; k < part.beam && part.bar + k < bars; ++k) {
                    const uint32_t bar = part.bar + k;
                    const int32_t inBar = CountVoicesInBar(track, static_cast<uint8_t>(staff),
                                                           static_cast<int32_t>(bar));
                    if (voice >= inBar || !draw) continue;
                    const int32_t xs = TimeX(originX, track, BarStart(record, bar));
                    const int32_t xe = TimeX(originX, track, record.barEnd[bar]);
                    font->Colour(colour);
                    DrawGlyph("sbrest", (xs + xe) / 2 - 5,
                              Y + 52 + (inBar >= 2 ? kRunShift[row] : 0));
                }
            } else if (draw) {
                // With several voices each row has its own height, so that rests do not collide:
                // row 0 goes 20 pixels up and row 1 20 pixels down.
                const int32_t baseline = Y + 49 + (voiceCount > 1 ? kRestShift[row] : 0);
                font->Colour(colour);
                if (code <= 8)
                    DrawGlyph(kRests[code], x, static_cast<int32_t>(baseline + 11.928572));
                for (int32_t d = 0; d < std::min<int32_t>(part.dots, 3); ++d)
                    StripBox(x + w - 3 + 4 * d, baseline + 7, 2, 2, colour, surface);
            }
        } else {
            // 10. Stem side and heads.
            if (part.beam != 0 && code < 5 && part.stem <= 1)
                side = part.stem;
            else if (voiceCount <= 1)
                side = mean >= 16 ? 1 : 0;
            else
                side = row % 2 == 1 ? 1 : 0;
            // The heads of a beamed value are placed now, but the side of its group is known only
            // once the group closes. Such a value therefore takes the side stored by an earlier
            // pass; other values are decided by the chord or the voice. DrawStemGroup may
            // overwrite this later.
            part.stem = side;
            const bool down = side == 1;
            int32_t order[kMaxChordEntries];
            // Needed without drawing too, since DrawAccidentals goes by this order and these
            // columns.
            PlaceColumns(heads, headCount, down, seconds, x, order);
            if (draw) {
                LedgerLines(lowest, highest, x, w, Y, laneColour, surface);
                for (int32_t k = 0; k < headCount; ++k) {
                    const Head& head = heads[k];
                    const bool selected = IsChordEntrySelected(track, head.note, head.entry);
                    font->Colour(selected ? kSelectedColour[row] : colour);
                    if (code <= 8)
                        DrawGlyph(kHeads[code], head.column, Y + 124 - 4 * head.position);
                }
            }
            // 11. Accidentals.
            DrawAccidentals(heads, headCount, order, accidentals, x, Y, draw, font, track, colour,
                            voice);

            // 12. Stems, flags and beams.
            if (code <= 6) {
                // The number of beams follows from the code: 4 gives one, 2 gives three, and 5 and
                // 6 give a bare stem. Codes above 6 never get here and have no stem.
                BeamGroupEntry entry{x,
                                     lowY,
                                     highY,
                                     meanY,
                                     std::max(0, 5 - code),
                                     note,
                                     i,
                                     lowY - highY + 28,
                                     seconds,
                                     part.beam,
                                     side};
                // Values with a beam mark wait in the shared group until mark 3 closes it,
                // possibly in a call for a later note. When the group is full, further values are
                // not added, but the closing mark still draws and empties it.
                if (part.beam != 0 && code < 5) {
                    if (state.beamCount < kBeamGroupCapacity)
                        state.beamGroup[state.beamCount++] = entry;
                    if (part.beam == 3) {
                        DrawStemGroup(state.beamGroup, state.beamCount, voice, voiceCount, track, Y,
                                      draw, laneColour, surface, font);
                        state.beamCount = 0;
                    }
                } else {
                    DrawStemGroup(&entry, 1, voice, voiceCount, track, Y, draw, laneColour, surface,
                                  font);
                }
            }

            // 14. Dots and ties.
            if (draw) {
                for (int32_t k = 0; k < headCount; ++k)
                    Dots(std::min<int32_t>(part.dots, 3), x + w - 1,
                         Y + 124 - 4 * heads[k].position, heads[k].position % 2 == 0, colour,
                         surface);
                // Successive values of one call are the same note written in pieces, so each is
                // tied to the one before. No tie reaches across calls.
                if (i > 0) {
                    for (int32_t k = 0; k < headCount; ++k) {
                        int32_t from = previousX + previousDots * 4 + 3 * w / 4 + 2;
                        int32_t to = x - 3;
                        // Close values would leave no room for a curve, so it gets 6 pixels around
                        // the middle: from 100 to 102 becomes 98 to 104.
                        if (to - from < 6) {
                            const int32_t middle = (from + to) / 2;
                            from = middle - 3;
                            to = middle + 3;
                        }
                        // The height is 1/32 of the length within 6 to 16 pixels, so a tie of 320
                        // pixels rises 10.
                        const int32_t arch = std::clamp((to - from) / 32, 6, 16);
                        const int32_t position = heads[k].position;
                        // Ties of rows 1 and 3 hang below, like their stems. A single head in a
                        // bar with one voice has its tie on the side away from the stem.
                        bool below;
                        if (row == 1 || row == 3)
                            below = true;
                        else if (headCount == 1)
                            below = voiceCount <= 1 && !down;
                        else
                            below = position == previousPositions[k] || position < mean;
                        const int32_t baseline = Y + 124 - 4 * position;
                        const int32_t end = below ? baseline + 5 : baseline - 5;
                        const int32_t top = below ? end + arch : end - arch;
                        g_drawColour = colour;
                        Draw_SlurCurve(from, -end, (from + to) / 2, -top, to, -end, below ? -3 : 3);
                    }
                }
            }
            previousX = x;
            previousDots = std::min<int32_t>(part.dots, 3);
            for (int32_t k = 0; k < headCount; ++k) previousPositions[k] = heads[k].position;
            state.previousHeadX = x;
        }

        // 13. Tuplets.
        if (inTuplet) {
            // Each member leaves its left edge, but the closing one its right edge, so the bracket
            // spans the whole group. Members beyond the capacity are not recorded.
            if (state.tupletCount < kTupletCapacity)
                state.tuplets[state.tupletCount++] = {part.tupletPosition == 2 ? x + w - 4 : x,
                                                      Y + 124 - 4 * (rests ? 16 : lowest),
                                                      note,
                                                      i,
                                                      colour,
                                                      part.tupletActual,
                                                      part.tupletNormal};
            const bool closes = part.tupletPosition == 2;
            // When the voice ends inside a tuplet, no closing member will come, so its last value
            // has to finish the bracket.
            const bool open = !closes && lastOfVoice && i == valueCount - 1;
            if (open && state.tupletCount < kTupletCapacity) {
                // The open bracket is extended to the first bar end at or after the end of the
                // note, but not past the track. With a note ending at 7.5 and bar ends at 4 and 8
                // it reaches 8, or 7.8 if the track stops there.
                double end = self.notatedEnd;
                for (uint32_t b = 0; b < bars; ++b)
                    if (record.barEnd[b] >= self.notatedEnd - 0.0001) {
                        end = record.barEnd[b];
                        break;
                    }
                end = std::min(end, trackSeconds);
                state.tuplets[state.tupletCount++] = {TimeX(originX, track, end) - 3,
                                                      0,
                                                      note,
                                                      i,
                                                      colour,
                                                      part.tupletActual,
                                                      part.tupletNormal};
            }
            if (closes || open) {
                if (draw)
                    DrawTupletBracket(state.tuplets, state.tupletCount, side == 1, Y, colour,
                                      surface);
                // Cleared without drawing as well, so that the next tuplet starts empty in both
                // kinds of pass.
                state.tupletCount = 0;
            }
        }
    }

    // 15. Bare heads at the note's own time: no values, or a bar given up on.
    if (!rests && (valueCount == 0 || barFlagged) && headCount > 0) {
        const int32_t x =
            origin + RoundHalfUp(S * MapTimeToCurrentGrid(track, self.notatedStart)) - 8;
        int32_t order[kMaxChordEntries];
        // Bare heads have no stem, so the columns are laid out as for an up stem.
        PlaceColumns(heads, headCount, false, seconds, x, order);
        COLORREF bare = kGrey;
        if (barFlagged || self.voice == 254) bare = kUnquantisedFlagged;
        if (draw) {
            LedgerLines(lowest, highest, x, w, Y, laneColour, surface);
            for (int32_t k = 0; k < headCount; ++k) {
                const Head& head = heads[k];
                font->Colour(IsChordEntrySelected(track, head.note, head.entry)
                                 ? kUnquantisedSelected
                                 : bare);
                DrawGlyph("chead", head.column, Y + 124 - 4 * head.position);
            }
        }
        // For a note without values this is the one place where its accidentals enter the memory.
        DrawAccidentals(heads, headCount, order, accidentals, x, Y, draw, font, track, bare, voice);
        // When values were drawn as well, the width keeps following them and not the bare heads.
        if (valueCount == 0) lastX = x;
    }

    // With the origin at 110, the last value at 150 and a width of 13, the result is 53.
    return w + lastX - origin;
}
