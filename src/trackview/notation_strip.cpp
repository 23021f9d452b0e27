/*
 * Draws a notation track's lane staff by staff: staff and bar lines first, then clef changes, then
 * rests and notes voice by voice, and last the whole-bar rests past the track's own bars.
 * DrawNotationStrip drives this; its clef pass records from which note each change applies, and
 * its voice pass replays that table so that each note is engraved in the clef in force. Notes just
 * left of the view still pass through DrawBarNotation without drawing, which keeps accidentals and
 * open groups right at the edge. The note list must be in order of notated start, since several
 * loops stop at the first note beyond their range.
 */
#include "trackview/notation_strip.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "devices/audio_state.h"
#include "model/note_order.h"
#include "model/tracks.h"
#include "scorebuild/clefs/clef_choice.h"
#include "trackview/internal/notation_support.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"
#include "unicode/utils/str.h"

using namespace notation_strip;

namespace {

constexpr int kClefChangeCapacity = 256;
constexpr UINT kTextTooManyNotes = 11546;
constexpr UINT kTextNoVoice = 11562;

// The note index says from where the clef applies, which can be earlier than the note that caused
// the change.
struct ClefChange {
    LaneClef clef;
    int32_t note;
};

bool Shown(const NoteRecord& note, int32_t track) {
    return IsNoteShown(&note, track, -1);
}

bool IsSelectedBar(uint32_t bar) {
    const uint32_t count = std::min<uint32_t>(g_selectedBarCount, kMaxBars);
    for (uint32_t i = 0; i < count; ++i)
        if (g_selectedBars[i] == bar) return true;
    return false;
}

// Bar lines of a track join the previous lane's when both carry one name.
bool JoinsPreviousLane(int32_t track) {
    // The first lane has nothing above it to join. Names are compared without regard to case, and
    // no lanes are joined while the drag mode is kDragTrackOrder.
    if (track <= 0 || static_cast<uint32_t>(track) >= g_trackCount) return false;
    if (g_dragMode == kDragTrackOrder) return false;
    return _wcsicmp(g_tracks[track].name, g_tracks[track - 1].name) == 0;
}

double Display(int32_t track, double seconds) {
    return MapTimeToCurrentGrid(track, seconds);
}

// The highest voice (255 ignored) + 1 of the staff's shown notes that sound
// in [from, to).
int32_t VoicesBetween(int32_t track, int32_t staff, double from, double to) {
    // Returns 0 when nothing sounds in the range. Gaps count as voices: if only voice 2 sounds,
    // the result is 3.
    const NoteList& list = g_tracks[track].noteLists[0];
    int32_t highest = -1;
    for (uint32_t i = 0; i < list.count; ++i) {
        const NoteRecord& n = list.notes[i];
        if (n.listIndex != staff || !Shown(n, track)) continue;
        // The small tolerance keeps a note that merely touches the range's border from counting as
        // sounding in it.
        if (n.notatedEnd <= from + 0.0001) continue;
        if (n.notatedStart >= to - 0.0001) break;
        if (n.voice != 0xFF) highest = std::max<int32_t>(highest, n.voice);
    }
    return highest + 1;
}

// Looks for the first bar marked as given up and for the first shown note with voice 254, then
// reports whichever bar comes first, numbered from 1. If the marked bar has index 4 and the note
// lies in bar index 2, the text is the one for voices with the number 3. On a tie the voice text
// wins.
void DrawWarning(int32_t track, int32_t textX, int32_t Y, COLORREF colour) {
    const TrackRecord& record = g_tracks[track];
    const uint32_t bars = BarCountOf(record);
    constexpr int64_t kNone = INT64_MAX;
    int64_t givenUp = kNone;
    for (uint32_t b = 0; b < bars; ++b)
        if (record.barMark[b] == -1.0) {
            givenUp = b;
            break;
        }
    int64_t noVoice = kNone;
    const NoteList& list = record.noteLists[0];
    for (uint32_t i = 0; i < list.count; ++i) {
        const NoteRecord& n = list.notes[i];
        if (n.voice != 254 || !Shown(n, track)) continue;
        // Stands when the note starts past the last bar, so the number shown is then one more than
        // the bar count.
        noVoice = bars;
        for (uint32_t b = 0; b < bars; ++b)
            if (record.barEnd[b] - 0.0001 >= n.notatedStart) {
                // The bar found is the first one whose end reaches the note's start. If it begins
                // only after the note has ended, the note lies in no bar and index 0 is reported.
                noVoice = BarStart(record, b) > n.notatedEnd ? 0 : b;
                break;
            }
        break;
    }
    if (givenUp == kNone && noVoice == kNone) return;
    if (IsAudioBusy()) return;
    WCHAR format[256] = {};
    // A null module means the program's own resources. The buffer starts zeroed, so a failed load
    // leaves an empty format.
    LoadStringW(nullptr, givenUp < noVoice ? kTextTooManyNotes : kTextNoVoice, format, 256);
    WCHAR text[300];
    const int length =
        FormatText(text, 300, format, static_cast<int>(std::min(givenUp, noVoice) + 1));
    HDC dc = g_hdcCurrent;
    HFONT font = Font_Create(dc, u"Times New Roman", 140, 0, 0, false, false);
    if (!font) return;
    HGDIOBJ previous = SelectObject(dc, font);
    const COLORREF previousText = SetTextColor(dc, colour);
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    const UINT previousAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
    TextOutW(dc, textX, Y + 12, text, std::max(0, length));
    SetTextAlign(dc, previousAlign);
    SetBkMode(dc, previousMode);
    SetTextColor(dc, previousText);
    // The old font must be back in the DC before the new one is deleted, because GDI does not
    // delete a font that is still selected.
    SelectObject(dc, previous);
    DeleteObject(font);
}

// Finds the note an earlier note of another voice still sounds over, so a
// clef change applies from that one: the earliest such note, searching back
// until a shown note starts more than 0.1 s earlier.
int32_t ClefChangeOwner(int32_t track, int32_t staff, int32_t note) {
    const NoteList& list = g_tracks[track].noteLists[0];
    const NoteRecord& self = list.notes[note];
    int32_t owner = note;
    // Keeps overwriting the owner, so the earliest match wins. For a note at 4.0 s in voice 1, a
    // voice 0 note from 3.95 to 5.0 becomes the owner. One starting at 3.5 ends the search even if
    // it still sounds, because it starts before 3.9.
    for (int32_t j = note - 1; j >= 0; --j) {
        const NoteRecord& n = list.notes[j];
        if (n.listIndex != staff || !Shown(n, track)) continue;
        if (n.notatedStart < self.notatedStart - 0.1) break;
        if (n.voice != self.voice && n.notationPartCount != -1 &&
            n.notatedEnd > self.notatedStart + 0.0001)
            owner = j;
    }
    return owner;
}

}  // namespace

void DrawFiveLineStaff(int32_t x, int32_t Y, int32_t width, COLORREF colour, Graphics* surface) {
    for (int32_t line = 0; line < 5; ++line)
        StripLine(x, Y + 44 + 8 * line, x + width, Y + 44 + 8 * line, colour, surface);
}

void DrawStaffLines(int32_t Y, COLORREF laneColour, int32_t, int32_t offsetX, int32_t track,
                    int32_t staff, Graphics* surface, double trackSeconds, int32_t textX) {
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return;
    // Bar lines come from the reference track, so that they line up across lanes; without a usable
    // one the track serves as its own reference.
    uint32_t reference = FindReferenceTrack();
    if (reference >= g_trackCount) reference = static_cast<uint32_t>(track);
    const TrackRecord& ref = g_tracks[reference];
    const int32_t r = static_cast<int32_t>(reference);
    const double S = ViewPixelsPerSecond();
    const bool joined = staff > 0 || JoinsPreviousLane(track);
    // Staves of a lane lie 120 px apart, so the lines of the staff above run from Y - 76 to Y - 44
    // and the connector starts within them. On staff 0 it reaches up towards the previous lane
    // instead.
    const int32_t connectorTop = staff > 0 ? Y - 73 : Y - 103;
    const uint32_t bars = BarCountOf(ref);
    // Stops one short, because the last bar's end is drawn below as the final double line.
    for (uint32_t j = 0; j + 1 < bars; ++j) {
        const int32_t x = offsetX + static_cast<int32_t>(S * Display(r, ref.barEnd[j]));
        const bool selected = IsSelectedBar(j);
        StripLine(x, Y + 44, x, Y + 76, selected ? kSelectedBar : laneColour, surface);
        if (joined) {
            // A connector up to the previous lane stays grey even for a selected bar; only the one
            // between two staves of a lane takes the selection colour.
            const COLORREF colour = staff == 0 ? kGrey : (selected ? kSelectedBar : laneColour);
            StripLine(x, connectorTop, x, Y + 44, colour, surface);
        }
    }
    const double end = bars > 0 ? Display(r, ref.barEnd[bars - 1]) : Display(r, trackSeconds);
    // The final bar is a thick and a thin line set slightly right of the end. At 100 px per
    // second, an end of 10 s and offset 0, xf is 1008: the thick box starts at 1004 and the thin
    // line stands at 999.
    const int32_t xf = offsetX + static_cast<int32_t>(S * end + 8);
    StripBox(xf - 4, Y + 44, 5, 32, laneColour, surface);
    StripLine(xf - 9, Y + 44, xf - 9, Y + 76, laneColour, surface);
    if (joined) {
        const int32_t top = staff == 0 ? Y - 104 : Y - 74;
        StripBox(xf - 4, top, 5, Y + 44 - top, laneColour, surface);
        StripLine(xf - 9, top, xf - 9, Y + 44, laneColour, surface);
    }
    // Limited to the first staff, so a track with two staves shows its warning once.
    if (staff == 0) DrawWarning(track, textX, Y, laneColour);
}

// Looks for the first value that closes a beam (beam 3) and the first that closes a tuplet
// (position 2), and searches back for the matching openers. If the beam closed by a note at 4.0 s
// was opened at 3.25, the result is 3.25. Without a closing value or an opener it stays the note's
// own start, so it is never later than that.
double GroupStartTime(int32_t track, int32_t note, int32_t staff, int32_t voice) {
    const NoteList& list = g_tracks[track].noteLists[0];
    const NoteRecord& self = list.notes[note];
    double result = self.notatedStart;
    // The nearest earlier value (this note's, then earlier notes' of the
    // voice) that satisfies want; the notated start of its note.
    auto searchBack = [&](int32_t part, auto want) {
        // An opener inside the same note gives the note's own start, as all its values belong to
        // one note.
        for (int32_t p = part - 1; p >= 0; --p)
            if (want(self.rhythmParts[p])) return static_cast<double>(self.notatedStart);
        for (int32_t i = note - 1; i >= 0; --i) {
            const NoteRecord& n = list.notes[i];
            if (n.listIndex != staff || n.voice != voice || n.notationPartCount == -1) continue;
            // Runs backwards so that the nearest opener is found first. A negative part count
            // simply skips the loop.
            for (int32_t p = std::min(n.rhythmPartCount, kRhythmPartCapacity) - 1; p >= 0; --p)
                if (want(n.rhythmParts[p])) return static_cast<double>(n.notatedStart);
        }
        return static_cast<double>(self.notatedStart);
    };
    bool beamFound = false, tupletFound = false;
    const int32_t count = std::min(self.rhythmPartCount, kRhythmPartCapacity);
    for (int32_t p = 0; p < count && !(beamFound && tupletFound); ++p) {
        const NotationPart& part = self.rhythmParts[p];
        if (!beamFound && part.beam == 3) {
            beamFound = true;
            result =
                std::min(result, searchBack(p, [](const NotationPart& v) { return v.beam == 1; }));
        }
        if (!tupletFound && part.tupletActual != part.tupletNormal && part.tupletPosition == 2) {
            tupletFound = true;
            result = std::min(result, searchBack(p, [](const NotationPart& v) {
                                  return v.tupletActual != v.tupletNormal && v.tupletPosition == 0;
                              }));
        }
    }
    return result;
}

void DrawNotationStrip(int32_t track, int32_t leftX, int32_t rightX, int32_t Y, COLORREF laneColour,
                       LaneClef laneClefs[2], const InstrumentClefRecord& instrument,
                       int32_t transposition, int32_t originX, const RECT& painted,
                       int32_t referenceTrack, StripEntry* entries, uint32_t capacity,
                       Graphics* surface, double trackSeconds, double viewStart, double viewEnd) {
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return;
    TrackRecord& record = g_tracks[track];
    NoteList& list = record.noteLists[0];
    const double S = ViewPixelsPerSecond();
    // Pixel distances are divided by S below to turn them into seconds, so a zero scale must not
    // get past here.
    if (S <= 0) return;
    const int32_t R = static_cast<int32_t>(g_trackViewScrollX + 0.5f) + painted.left;
    const int32_t xo = originX - R;
    const int32_t timeAreaLeft = originX - painted.left;
    const int32_t key = record.keySignature;
    if (referenceTrack < 0 || static_cast<uint32_t>(referenceTrack) >= g_trackCount)
        referenceTrack = track;
    const TrackRecord& ref = g_tracks[referenceTrack];

    // Works on copies, because the range is passed by pointer and may be changed, while the strip
    // itself still needs the view's true limits.
    double edgeStart = viewStart, edgeEnd = viewEnd;
    EdgeIndicatorRange(&edgeStart, &edgeEnd);
    DrawLaneEdgeIndicators(track, Y - 30, laneColour, BarCountOf(ref) > 0, surface, edgeStart,
                           edgeEnd, painted.left);
    InstrumentClefRecord looked{};
    const int32_t program = LookUpInstrumentClef(record.name, &looked, nullptr);

    const TrackRecord* current =
        g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount
            ? &g_tracks[g_currentTrack]
            : nullptr;
    // Length and frame size come from the current track, which need not be the one being drawn. A
    // frame size of 0 switches off the snapping of clef positions below.
    double audioLength = current ? current->frameCount * current->secondsPerFrame : 0;
    const double secondsPerFrame =
        current && current->secondsPerFrame > 0 ? current->secondsPerFrame : 0;

    // At most two staves, as laneClefs has room for two entries.
    const int32_t staves = std::clamp<int32_t>(record.noteListCount, 0, 2);
    const uint32_t bars = BarCountOf(record);
    for (int32_t s = 0; s < staves; ++s) {
        const int32_t Ys = Y + 120 * s - g_trackViewScrollY;
        // 1. Lines.
        // An update wholly past the staff's end has no staff to draw; a
        // backwards line would still mark the update's left column.
        if (rightX > leftX) DrawFiveLineStaff(leftX, Ys, rightX - leftX, laneColour, surface);
        DrawStaffLines(Ys, laneColour, rightX - leftX, xo, track, s, surface, trackSeconds,
                       timeAreaLeft);

        // 2. Clef candidates.
        const LaneClef first = {instrument.staffKind[0], instrument.octaveMark[0]};
        // A clef type of 0 means none, so an instrument with a single staff offers only its first
        // clef.
        const LaneClef second = instrument.staffCount >= 2
                                    ? LaneClef{instrument.staffKind[1], instrument.octaveMark[1]}
                                    : LaneClef{0, 0};
        laneClefs[s] = {0, 0};
        ClefState clefs{{0, 0}, first, second, {0, 0}};

        // 3. The staff's values, by bar.
        uint32_t entryCount = 0;
        // Without a table, or once it is full, further values are left out. An empty table means
        // no clef is chosen, and step 7 then falls back on the instrument's clef.
        for (uint32_t i = 0; i < list.count && entries; ++i) {
            const NoteRecord& n = list.notes[i];
            if (n.listIndex != s || n.notationPartCount == -1 || !Shown(n, track)) continue;
            const int32_t parts = std::min(n.rhythmPartCount, kRhythmPartCapacity);
            for (int32_t p = 0; p < parts && entryCount < capacity; ++p)
                entries[entryCount++] = {static_cast<int32_t>(i), p,
                                         static_cast<int32_t>(n.rhythmParts[p].bar)};
        }
        // The sort has to be stable: within a bar the values keep their note order, and the clef
        // pass below walks them in that order.
        std::stable_sort(entries, entries + entryCount,
                         [](const StripEntry& a, const StripEntry& b) { return a.bar < b.bar; });

        // 4. Clef changes.
        ClefChange changes[kClefChangeCapacity];
        int32_t changeCount = 0;
        int32_t windowEnd = -1;
        bool firstEntry = true;
        for (uint32_t e = 0; e < entryCount; ++e) {
            // The clef is decided once per note, at its first value.
            if (entries[e].part != 0) continue;
            const int32_t noteIndex = entries[e].note;
            const NoteRecord& n = list.notes[noteIndex];
            // Set only for the ChooseClef call and put back at once, since other code shares this
            // global.
            const uint8_t savedSingle = g_singleNoteList;
            g_singleNoteList = 1;
            const LaneClef clef =
                ChooseClef(&clefs, key, track, s, transposition, noteIndex, 0, program, &windowEnd);
            g_singleNoteList = savedSingle;
            // The first note counts as a change even if the clef equals the initial state, so that
            // the lane gets a clef and the table a first entry.
            const bool changed = firstEntry || !(clef == clefs.current);
            const bool wasFirst = firstEntry;
            firstEntry = false;
            if (changed) {
                clefs.current = clef;
                // Changes up to 36 px inside the view still set the clef at the left edge. With
                // 100 px per second and a view from 10 s, a change at 10.3 s is taken and one at
                // 10.4 s is not.
                if (wasFirst || viewStart > n.notatedStart - 36 / S) laneClefs[s] = clef;
                if (changeCount == kClefChangeCapacity) break;
                changes[changeCount++] = {clef, ClefChangeOwner(track, s, noteIndex)};
            }
            // Skips only the drawing. Notes left of the view must still go through ChooseClef
            // above, because the state it is handed carries on from note to note.
            if (Display(track, n.notatedEnd + 64 / S) < viewStart) continue;
            // A changed clef stands left of its note, so a note up to 32 px beyond the right edge
            // may still have a clef to show.
            if (Display(track, n.notatedStart - (changed ? 32 / S : 0)) > viewEnd) break;
            if (changed && !wasFirst) {
                const double d = Display(track, n.start);
                double snapped = d;
                // Snaps to the audio frame grid. With frames of 0.01 s, 1.2345 s becomes 123.45 +
                // 0.5001, cut to 123, so 1.23 s.
                if (secondsPerFrame > 0)
                    snapped =
                        std::max(0.0, std::trunc(d / secondsPerFrame + 0.5001)) * secondsPerFrame;
                const int32_t x = static_cast<int32_t>(snapped * S + xo);
                // Measured first and then drawn, so that the glyph ends at the note's x. It is
                // left out when it would reach into the label column.
                const int32_t width = DrawClefGlyph(clef, s, 0, Ys, kGrey, true);
                if (x - width > timeAreaLeft) DrawClefGlyph(clef, s, x - width, Ys, kGrey, false);
            }
        }

        // 5. Voices: 0..3 first, then any other voice the staff's notes use.
        std::bitset<256> used;
        for (uint32_t i = 0; i < list.count; ++i) {
            const NoteRecord& n = list.notes[i];
            if (n.listIndex == s && n.voice != 0xFF && Shown(n, track)) used.set(n.voice);
        }
        // Voices 0 to 3 are listed whether used or not. Voice 255 is kept out by both loops, while
        // 254 is drawn like any other.
        int32_t order[256];
        int32_t orderCount = 0;
        for (int32_t v = 0; v < 4; ++v) order[orderCount++] = v;
        for (int32_t v = 4; v < 255; ++v)
            if (used.test(v)) order[orderCount++] = v;
        // With no known length the limit becomes infinite, so the minimum taken below leaves the
        // bar's start alone.
        if (audioLength <= 0) audioLength = INFINITY;
        for (int32_t o = 0; o < orderCount; ++o) {
            const int32_t v = order[o];
            // Accidental memory, clef and position in the change table start afresh for each
            // voice, because each voice walks the staff from its beginning.
            int16_t memory[kAccidentalPositions] = {};
            LaneClef clef = laneClefs[s];
            int32_t changeIndex = 0;
            bool firstCall = true;
            int32_t previous = -1;
            for (uint32_t i = 0; i < list.count; ++i) {
                NoteRecord& n = list.notes[i];
                if (n.listIndex != s || n.voice != v || n.notationPartCount == -1 ||
                    !Shown(n, track))
                    continue;
                const int32_t index = static_cast<int32_t>(i);
                // 1, 2. The bars the note spans.
                int64_t noteBar = -1;
                double spanStart = INFINITY, spanEnd = -INFINITY;
                // Finds the first bar the note touches and the full extent of all the bars it
                // touches. With bars 0-2, 2-4 and 4-6, a note from 3.5 to 4.5 gets noteBar 1 and
                // the span 2 to 6, and the voices are later counted over that whole span.
                for (uint32_t b = 0; b < bars; ++b) {
                    const double start = BarStart(record, b);
                    if (start + 0.0001 > n.notatedEnd) break;
                    if (record.barEnd[b] - 0.0001 <= n.notatedStart) continue;
                    if (noteBar < 0) noteBar = b;
                    spanStart = std::min(spanStart, start);
                    spanEnd = std::max(spanEnd, static_cast<double>(record.barEnd[b]));
                }
                // Ends the voice: once a note lies past the last bar, the later ones do too.
                if (noteBar < 0) break;
                spanStart = std::min(spanStart, audioLength);
                const bool flagged = BarGivenUp(record, static_cast<uint32_t>(noteBar));
                // 4. Clef in force.
                while (changeIndex < changeCount && index >= changes[changeIndex].note)
                    clef = changes[changeIndex++].clef;

                const double span = n.notatedEnd - n.notatedStart;
                const double endShown = Display(track, n.notatedEnd + 64 / S);
                if (endShown < viewStart) {
                    // Notes left of the view are engraved without drawing only when they are near
                    // enough to matter, within 10 s of the view's start, or in an offscreen paint.
                    // Earlier ones leave no trace in the accidental memory or the open groups.
                    if (g_waveviewOffscreenPaint || endShown > viewStart - 10) {
                        const int32_t voices = VoicesBetween(track, s, spanStart, spanEnd);
                        DrawBarNotation(v, voices, key, transposition, clef, span, track, index,
                                        memory, xo, Ys, flagged, laneColour, true, true,
                                        n.notatedStart, firstCall, surface, trackSeconds, s);
                        DrawBarNotation(v, voices, key, transposition, clef, span, track, index,
                                        memory, xo, Ys, flagged, laneColour, false, true,
                                        n.notatedStart, false, surface, trackSeconds, s);
                        firstCall = false;
                    }
                    // Also kept up for skipped notes, so that the gap before the next note is
                    // measured from its true predecessor.
                    previous = index;
                    continue;
                }
                const double previousStart = previous >= 0 ? list.notes[previous].notatedStart : 0;
                const double reach = std::min(previousStart, GroupStartTime(track, index, s, v));
                // The note's own start is not enough to stop on: the rests before it, or a beam or
                // tuplet it closes, may reach into the view. With a view ending at 10 s and notes
                // at 9.5, 11 and 12, the one at 11 is still engraved, and the one at 12 ends the
                // voice unless it closes a group begun inside the view.
                if (Display(track, reach) > viewEnd) break;
                const double gapStart = previous >= 0 ? list.notes[previous].end : record.barOrigin;
                bool noDraw = false;
                // While a rhythm drag is on, notes that end at or after the end of its first bar
                // are not drawn, but they still update the carried state.
                if (g_dragRhythmFrom >= 0 && static_cast<uint32_t>(g_dragRhythmFrom) < bars)
                    noDraw = n.end >= record.barEnd[g_dragRhythmFrom];
                const int32_t voices = VoicesBetween(track, s, spanStart, spanEnd);
                // The rests come before the note's own values, in order of time. Only this call
                // may carry the first flag, since the open tuplets are cleared on a rests call
                // alone.
                DrawBarNotation(v, voices, key, transposition, clef, n.notatedStart - gapStart,
                                track, index, memory, xo, Ys, flagged, laneColour, true, noDraw,
                                gapStart, firstCall, surface, trackSeconds, s);
                DrawBarNotation(v, voices, key, transposition, clef, span, track, index, memory, xo,
                                Ys, flagged, laneColour, false, noDraw, n.notatedStart, false,
                                surface, trackSeconds, s);
                firstCall = false;
                previous = index;
            }
        }

        // 6. Whole-bar rests in the reference track's bars the track has no
        // notation for.
        {
            bool hasNotes = false;
            for (uint32_t i = 0; i < list.count && !hasNotes; ++i)
                hasNotes = Shown(list.notes[i], track);
            // Notes on either staff count here. A track with notes and 4 bars beside a reference
            // of 6 gets rests in bar indices 4 and 5; a track without shown notes gets them in
            // every reference bar.
            const uint32_t from = hasNotes ? bars : 0;
            const uint32_t refBars = BarCountOf(ref);
            if (from < refBars) {
                MusicFontScope font(laneColour);
                for (uint32_t b = from; b < refBars && font.font(); ++b) {
                    const double start = Display(referenceTrack, BarStart(ref, b));
                    const double end = Display(referenceTrack, ref.barEnd[b]);
                    if (end < viewStart) continue;
                    if (start > viewEnd) break;
                    const int32_t xs = xo + RoundHalfUp(S * start);
                    const int32_t xe = xo + RoundHalfUp(S * end);
                    // Centres the rest in its bar, taking 5 px as half its width: edges at 100 and
                    // 300 put it at 195. Ys + 52 is the second line from the top, from which a
                    // whole rest hangs.
                    DrawGlyph("sbrest", (xs + xe) / 2 - 5, Ys + 52);
                }
            }
        }

        // 7. Without any clef chosen the instrument's first clef stands.
        if (laneClefs[s].type == 0) laneClefs[s] = first;
    }
}
