// The notes of the pitch pane and what lies over them: note boxes or pitch
// traces, ledger lines, the playback read-out and the sounding keys, the
// rubber band, the label column (keyboard or staff with clefs) and the
// track-name label.  Drawn into the pitch pane's buffer: buffer x = content
// x - R - update.left, buffer y = content y - g_pitchScrollY - update.top.
#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/instrument_assignment.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/drawing/surface.h"
#include "render/render.h"
#include "render/symbols/glyphs.h"
#include "trackview/internal/pane_drawing.h"
#include "trackview/lane_drawing.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"
#include "unicode/utils/winstate.h"

namespace note_overlays {

// The fade in PaintEntryBox starts from the same 180, 180, 255, written there as plain numbers, so
// a new colour here must be entered in that blend too.
constexpr COLORREF kPlayedColour = RGB(180, 180, 255);

// Needs both bits at once: with a = 1 and b = 2, mode 3 gives true while 1 or 2 alone gives false.
// Paint reads two modes being on together as a switch still pending, which dims what belongs to
// them.
bool BothBits(uint32_t mode, uint32_t a, uint32_t b) {
    return (mode & (a | b)) == (a | b);
}

// Everything one paint shares between its steps, built on the stack by Paint. It holds references
// to the paint data and the track, so neither may be moved or freed while the pass runs; the clef
// is a copy.
struct NotePass {
    WaveviewPaint& paint;
    HDC dc;
    Graphics* graphics;
    const TrackRecord& track;
    InstrumentClefRecord clef;
    int32_t offset;
    bool audioTrack;
    bool noteModePending;
    bool scaleModePending;
    bool playbackModePending;
    bool tracesOnly;  // audio is busy on an audio track: traces replace boxes

    // The content position is cut to a whole pixel before the offsets come off, so scrolling moves
    // an edge by whole pixels without shifting its rounding. Content x 250.9 with R = 200 and
    // update.left = 10 gives 40.
    int32_t BufferX(double contentX) const {
        return static_cast<int32_t>(contentX) - paint.scrollX - paint.update.left;
    }
    int32_t BufferY(int32_t contentY) const {
        return contentY - g_pitchScrollY - paint.update.top;
    }
    // For the label column, which stays put when the notes scroll: R is left out on purpose, and
    // just the update rectangle's left edge is subtracted.
    int32_t ScreenX(int32_t x) const { return x - paint.update.left; }
    // Stays a double so that callers round once, at the end. With the origin at 100 and 80 pixels
    // per second, 2.5 s lies at 300.
    double ContentX(double seconds) const {
        return paint.originX + seconds * paint.pixelsPerSecond;
    }
    // Content coordinates, not buffer ones: compare them with the results of FrequencyToY or
    // StaffPitchToY before BufferY is applied.
    int32_t AreaTop() const { return 4 + paint.strip; }
    int32_t AreaBottom() const { return 4 + paint.strip + paint.geometry.height; }
};

// The clamp comes before the cast because converting a double outside 0 to 255 to uint8_t is
// undefined. Fractions are cut off, so 127.5 becomes 127.
uint8_t AlphaOf(double value) {
    return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
}

// The alpha travels through the global g_drawAlpha, which is left at 255 and not at its former
// value. A caller that has set an alpha of its own must set it again after this call.
uint32_t AlphaColour(COLORREF colour, double alpha) {
    g_drawAlpha = AlphaOf(alpha);
    const uint32_t argb = MakeDrawColourFromRgb(colour, 255);
    g_drawAlpha = 255;
    return argb;
}

// GDI+ draws a rectangle outline including its far edge, so w = 10 covers 11 pixels; box callers
// therefore pass their width less one. A failure is kept in lastStatus, and the pen is deleted
// even when the drawing failed.
void OutlineArgb(Graphics* graphics, float x, float y, float w, float h, uint32_t argb) {
    if (!graphics || !graphics->nativeGraphics) return;
    GpPen* pen = nullptr;
    GpStatus status = GdipCreatePen1(argb, 1.0f, UnitPixel, &pen);
    if (status == Ok) status = GdipDrawRectangle(graphics->nativeGraphics, pen, x, y, w, h);
    if (status != Ok) graphics->lastStatus = status;
    if (pen) GdipDeletePen(pen);
}

void FillTriangle(Graphics* graphics, const GpPointF (&points)[3], uint32_t argb) {
    if (!graphics || !graphics->nativeGraphics) return;
    // Smoothing is turned on just for the slanted edges. It goes back to none at the end, whatever
    // it was before, so that rectangles drawn afterwards keep sharp edges.
    GdipSetSmoothingMode(graphics->nativeGraphics,
                         g_drawSmoothLines ? SmoothingModeAntiAlias : SmoothingModeNone);
    GpSolidFill* brush = nullptr;
    GpStatus status = GdipCreateSolidFill(argb, &brush);
    if (status == Ok)
        status = GdipFillPolygon(graphics->nativeGraphics, brush, points, 3, FillModeAlternate);
    if (status != Ok) graphics->lastStatus = status;
    if (brush) GdipDeleteBrush(brush);
    GdipSetSmoothingMode(graphics->nativeGraphics, SmoothingModeNone);
}

int TextLength(const WCHAR* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// One note the pass draws: a note of the current track or a drag copy that
// stands for one.
struct PassNote {
    // Borrowed from the track's note list or from g_dragNoteStates; it stays valid as long as
    // neither array changes during the paint.
    const NoteRecord* note;
    // A drag copy carries -1. Whatever depends on a note's index, such as the read-out, the
    // current-note tint and the shading, tests for this and leaves copies out.
    int32_t index;  // the note it stands for (n >= 0), or -1
    bool copy;
    // Picks the copy's contour from g_dragContourCopies, which runs parallel to g_dragNoteStates.
    // Notes of the track pass 0, and it is not read for them.
    int32_t copyPosition;  // in the drag snapshot
};

bool PlaybackRuns() {
    // Besides running playback this demands that the drawn cursor is still before the end of the
    // played range; once it gets there, boxes and traces fall back to their unplayed look.
    return IsPlaying(true) && !ShouldLoopPlayback(true) && !IsAudioBusy() &&
           g_cursorDrawnCs < g_playEndCs;
}

double PlayTime() {
    // One hundredth of a second ahead of the last drawn cursor, converted to seconds: 249 gives
    // 2.5.
    return (g_cursorDrawnCs + 1) / 100.0;
}

// The playback read-out for a chord entry under the cursor at t.
void SetReadout(NotePass& pass, const PassNote& item, int32_t entry, double t) {
    // A negative position means that player is not paused; one paused player is enough for the
    // paused text.
    const bool paused = g_audioPausePos >= 0 || g_midiPausePos >= 0;
    LoadStringW(g_hInstance, paused ? 10664 : 10312, g_readoutStatus, kReadoutLength);
    FormatMinSec(g_readoutTime, static_cast<float>(t));
    // The pitch fields are emptied before the note is examined, so leaving early for a note that
    // has ended shows status and time without a stale pitch.
    g_readoutExtra[0] = 0;
    g_readoutPitchName[0] = 0;
    g_readoutFrequencyText[0] = 0;
    g_readoutFrequency = 0.0f;
    g_readoutPitch = 0;
    const NoteRecord& note = *item.note;
    if (!(t < note.end)) return;
    float hz = 0.0f;
    if (note.chord[entry].contour && pass.track.secondsPerFrame > 0) {
        const int32_t frame = static_cast<int32_t>(t / pass.track.secondsPerFrame);
        hz = ContourValueAt(&note, entry, frame);
    }
    // A contour silent at the cursor has no pitch: the logarithm of 0 must
    // not become a key.
    int32_t pitch = 0;
    if (std::isfinite(hz) && hz > 0.0f) {
        const float fractional = FrequencyToPitch(hz, 440.0f);
        // Adding 0.5 and cutting off rounds to the nearest semitone: 68.6 becomes 69.1 and then
        // 69. The clamp keeps the value within what the cast can represent.
        if (std::isfinite(fractional))
            pitch = static_cast<int32_t>(std::clamp(fractional + 0.5f, 0.0f, 1000.0f));
        // The offset turns the pitch into the key number PaintKeyboard looks up later in the same
        // paint. Marks add up over the sounding entries, while the read-out globals keep just the
        // last entry that was set.
        const int32_t key = pitch + pass.offset;
        if (key >= 0 && key < 256) pass.paint.soundingKeys[key] = 1;
        _snwprintf(g_readoutFrequencyText, kReadoutLength, u"%.0fHz", static_cast<double>(hz));
        FormatPitchName(pitch, pass.offset, true, g_readoutPitchName, kReadoutLength);
    } else {
        hz = 0.0f;
    }
    g_readoutFrequency = hz;
    g_readoutPitch = pitch;
    g_readoutNote = item.index;
}

// Ledger lines of a note outside the staff (Diatonic).
void PaintLedgerLines(NotePass& pass, const PassNote& item, int32_t xs, int32_t xe) {
    const NoteRecord& note = *item.note;
    // Starts as an empty range, lowest above highest, so a chord with no entry outside the staff
    // is recognised by the comparison after the loop.
    int32_t lowest = 1000, highest = -1, parity = 0;
    bool inGap = false;
    for (int32_t k = 0; k < note.chordCount && k < kMaxChordEntries; ++k) {
        int32_t lo = 1000, hi = -1;
        EntryLedgerRange(pass.clef, pass.offset, note.chord[k].midiPitch, &lo, &hi, &parity);
        if (lo <= hi) {
            lowest = std::min(lowest, lo);
            highest = std::max(highest, hi);
        }
    }
    if (lowest > highest) return;
    int32_t ranges[2][2] = {};
    int32_t rangeCount = 1;
    ClefStaffRange(pass.clef.staffKind[0], pass.offset, &ranges[0][0], &ranges[0][1]);
    if (pass.clef.staffKind[0] == 12) {
        // Treble over bass: the gap between them takes lines only for a chord
        // entry that lies wholly inside it.
        ClefStaffRange(2, pass.offset, &ranges[0][0], &ranges[0][1]);
        // Slot 0 holds the upper staff and slot 1 the lower one. The gap tests below depend on
        // that order: the gap runs from above ranges[1][1] to below ranges[0][0].
        ClefStaffRange(8, pass.offset, &ranges[1][0], &ranges[1][1]);
        rangeCount = 2;
        for (int32_t k = 0; k < note.chordCount && k < kMaxChordEntries; ++k) {
            const int32_t m = note.chord[k].midiPitch;
            // Both comparisons are strict, so a pitch on the edge of a staff does not open the
            // gap. With the lower staff ending at 57 and the upper starting at 64, pitch 60 does.
            if (m > ranges[1][1] && m < ranges[0][0]) inGap = true;
        }
    }
    const bool pending = pass.noteModePending || pass.scaleModePending;
    double lineAlpha = item.copy ? 16 : 40, fillAlpha = item.copy ? 64 : 255;
    // A pending switch halves the strength: 40 becomes 20 and 255 becomes 127, the values
    // PaintStaffColumn uses for its lines, so ledger and staff lines fade alike. A copy goes from
    // 16 to 8 and from 64 to 32.
    if (pending) {
        lineAlpha /= 2;
        fillAlpha = item.copy ? 32 : 127;
    }
    const uint32_t outline = AlphaColour(RGB(0, 0, 0), lineAlpha);
    const uint32_t fill = AlphaColour(RGB(0, 0, 0), fillAlpha);
    const int32_t l = pass.paint.lineThickness;
    for (int32_t p = lowest; p <= highest; ++p) {
        bool inside = false;
        for (int32_t r = 0; r < rangeCount; ++r)
            if (p >= ranges[r][0] && p <= ranges[r][1]) inside = true;
        // Pitches inside a staff already have their printed lines; ledger lines are added just
        // outside them.
        if (inside) continue;
        if (rangeCount == 2 && p > ranges[1][1] && p < ranges[0][0] && !inGap) continue;
        int32_t step = 0, accidental = 0;
        SpellPitchStep(p, pass.offset, &step, &accidental);
        // Lines fall on every second diatonic step, and parity tells which half. With parity 1,
        // step 34 gets a line and step 35 is a space. Pitches spelled with an accidental share a
        // step with a natural and would draw it twice.
        if (accidental != 0 || ((step % 2 == 0) ? 1 : 0) != parity) continue;
        const int32_t y = StaffPitchToY(p, pass.offset, pass.paint.geometry);
        if (y <= pass.AreaTop() || y >= pass.AreaBottom()) continue;
        // The line sticks out on both sides of the note: one from 100 to 140 gets a fill from 93
        // to 146.
        const float bx = static_cast<float>(pass.BufferX(xs) - 7);
        const float by = static_cast<float>(pass.BufferY(y));
        OutlineArgb(pass.graphics, bx, by - 2, static_cast<float>(xe - xs + 12),
                    static_cast<float>(l), outline);
        PaneFillArgb(pass.graphics, bx, by - 1, static_cast<float>(xe - xs + 13),
                 static_cast<float>(l - 1), fill);
    }
}

// The music font at a size of tenths of a point, selected into the DC.
struct AccidentalFontScope {
    HDC dc;
    HFONT font = nullptr;
    HGDIOBJ previous = nullptr;
    AccidentalFontScope(HDC d, int32_t tenths) : dc(d) {
        font = Font_Create(dc, u"Glyphora", tenths, tenths, 0, false, false);
        // When the font cannot be created, previous stays null and the DC keeps the font it had,
        // so the destructor has nothing to undo.
        if (font) previous = SelectObject(dc, font);
    }
    ~AccidentalFontScope() {
        // The old font goes back first, because a GDI font must not be deleted while it is
        // selected into a DC.
        if (previous) SelectObject(dc, previous);
        if (font) DeleteObject(font);
    }
};

// Steps 3.4 to 3.15: one chord entry as a box with its tuning marks.
void PaintEntryBox(NotePass& pass, const PassNote& item, int32_t k, int32_t xs, int32_t xe,
                   bool playing, double t, int32_t cursorX) {
    WaveviewPaint& p = pass.paint;
    const NoteRecord& note = *item.note;
    const ChordEntry& entry = note.chord[k];
    const int32_t n = item.index;
    const int32_t m = entry.midiPitch;
    // A drag copy always counts as selected, since PaintNote passes on just the selected entries
    // of copies. During a time selection no note of the track shows as selected.
    const bool selected =
        item.copy ? true : (!g_timeSelMode && IsChordEntrySelected(-1, n, k));

    int32_t lower = 0, upper = 0;
    PitchBand(m, p.geometry, &lower, &upper);
    // A quarter of the pitch band stays free above and below the box, leaving gaps between
    // neighbouring semitones. Y grows downward, so lower is the larger value: a band from 100 to
    // 116 gives a box from 104 to 112.
    const int32_t quarter = (lower - upper) / 4;
    const int32_t top = pass.BufferY(upper + quarter);
    const int32_t bottom = pass.BufferY(lower - quarter);

    // Level.  A maximum of 0 (every visible amplitude 0) gives the lowest
    // level rather than a division by zero.
    const NoteContour* contour = entry.contour;
    // Steady contours are measured against their own maximum, so they and the moving ones do not
    // push each other's levels down. An entry without a contour uses the moving maximum.
    const bool steady = contour && (contour->flags & kContourSteady);
    const double maximum = steady ? g_steadyAmplitudeMax : g_movingAmplitudeMax;
    // A third of the maximum already gives full strength: level 20 of 120 gives 0.5, and from
    // level 40 on the result is cut to 1.
    double v = maximum > 0 ? entry.level / maximum * 3.0 : 0.0;
    if (!std::isfinite(v)) v = 0.0;
    // Limited before and after the selection and copy factors: a selected
    // quiet entry shows at 0.3, a copy never below 0.15.
    v = std::clamp(v, 0.15, 1.0);
    if (selected) v *= 2.0;
    // Copies have just been doubled as selected entries, so the quarter leaves them at half
    // strength: 1.0 becomes 2.0 and then 0.5.
    if (item.copy) v /= 4.0;
    v = std::clamp(v, 0.15, 1.0);

    // Outline.
    double outlineAlpha = pass.noteModePending ? 127 : 255;
    COLORREF outlineColour = RGB(0, 0, 0);
    if (pass.audioTrack) {
        if (selected) {
            // On an audio track a selected box keeps its outline at full strength; an unselected
            // one fades with its level in the branch below.
            outlineColour = RGB(224, 224, 224);
        } else {
            outlineAlpha *= v;
            if (contour && contour->candidates[0].instrumentId != 0xFFFF)
                outlineColour = RGB(224, 224, 224);
        }
    }
    const int32_t bx = pass.BufferX(xs), bxe = pass.BufferX(xe);
    OutlineArgb(pass.graphics, static_cast<float>(bx), static_cast<float>(top),
                static_cast<float>(std::max(1, xe - xs - 1)),
                static_cast<float>(std::max(1, bottom - top - 1)),
                AlphaColour(outlineColour, outlineAlpha));

    // Tuning against the entry's MIDI pitch.
    const double f0 = PitchToFrequency(static_cast<uint32_t>(m), 440.0f);
    // Proportional to the pitch, so it means the same interval in all octaves. At 440 Hz it is
    // about 8.47 Hz, and an entry between roughly 431.5 and 448.5 Hz gets no arrow.
    const double tolerance = f0 / 51.95146;
    const double f = entry.frequency;
    int32_t d = 0;
    if (!(f >= f0 - tolerance && f <= f0 + tolerance))
        d = static_cast<int32_t>(std::min(255.0, std::fabs(f - f0) * 255.0 / tolerance));

    // Fill colour and alpha.
    const bool current = n >= 0 && n == g_currentNote && k == g_currentChordEntry &&
                         (!selected || g_timeSelMode);
    COLORREF fill;
    if (current)
        fill = RGB(d >= 128 ? 255 : d + 128, 128, (g_playbackMode & 2) ? 255 : 128);
    else
        fill = RGB(d, 0, (g_playbackMode & 2) ? 127 : 0);
    double fillAlpha = (pass.playbackModePending && !item.copy ? 160 : 255) * v;
    // An entry with a contour takes its colour from the contour, replacing the tuning tint above:
    // grey when steady, otherwise the first candidate's instrument colour. While audio is busy,
    // moving contours share one colour. Tracks with the chord-spread flag keep the tint.
    if (contour && !(pass.track.flags & kTrackChordSpread)) {
        fill = steady ? RGB(192, 192, 192)
                      : InstrumentColour(IsAudioBusy() ? 1u : contour->candidates[0].instrumentId);
        // The current-entry colour has just been replaced, so half opacity marks the current entry
        // instead.
        if (current) fillAlpha /= 2;
    }
    if (pass.noteModePending) fillAlpha /= 2;

    // The played part starts the fill at the cursor.
    const bool underCursor = playing && cursorX >= xs + 1 &&
                             note.end > g_playStartCs / 100.0 + 0.01 && t - note.end < 0.5;
    // Just the unplayed rest gets the normal fill. Once the cursor has passed the end, this start
    // lies beyond the box, so the normal fill is skipped and the played colour alone covers it.
    const int32_t fillStart = underCursor ? cursorX - 1 : xs;
    const bool shaded = n >= 0 && !g_timeSelMode && IsNoteSelected(-1, n);
    auto plot = [&](int32_t from, int32_t width, COLORREF colour, double alpha) {
        const int32_t height = std::max(1, bottom - top - 2);
        g_drawColour = colour;
        g_drawAlpha = AlphaOf(alpha);
        // The y argument is the negated buffer y of the fill's lower edge. Top 50 and bottom 62
        // give height 10 and y = -61, which keeps the fill one pixel inside the outline.
        Plot_FillRectangle(pass.BufferX(from) + 1, -(top + 1 + height), width, height, shaded,
                           pass.graphics);
        g_drawAlpha = 255;
    };
    if (fillStart < xe - 2) plot(fillStart, std::max(1, xe - fillStart - 2), fill, fillAlpha);

    // Copies have no index and are never shown as played: the read-out must name a note of the
    // track.
    if (underCursor && n >= 0) {
        SetReadout(pass, item, k, t);
        // Stops at the end of the box. As long as the cursor is inside, reach is greater than
        // cursorX; reach below cursorX therefore means the cursor has gone past the end.
        const int32_t reach = std::min(cursorX + 1, xe);
        COLORREF played = kPlayedColour;
        if (reach < cursorX && t >= note.end) {
            // Fading back to the box's own colour over half a second.
            const double fade = std::min(1.0, 2.0 * (t - note.end));
            // At 0.25 s after the end fade is 0.5, so a red of 180 moving toward 0 is drawn as 90.
            // At 0.5 s the box has its own colour again.
            auto mix = [fade](int from, int to) {
                return static_cast<int>(from + (to - from) * fade);
            };
            played = RGB(mix(180, GetRValue(fill)), mix(180, GetGValue(fill)),
                         mix(255, GetBValue(fill)));
        }
        plot(xs, std::max(1, reach - xs - 2), played, 255);
        if (cursorX < reach) p.notePlayPosition = true;
    }

    // Tuning arrow.
    const bool flat = f < f0 - tolerance, sharp = f > f0 + tolerance;
    if (flat || sharp) {
        const double arrowAlpha = (pass.noteModePending ? (item.copy ? 32 : 104)
                                                        : (item.copy ? 64 : 208)) * v;
        // X is the arrow's width, Z its distance from the left edge and Y its distance from top
        // and bottom. The tests below shrink them for small boxes: with 17 pixels of outline width
        // Z falls to 1 and X stays 16; with 12, Z is 0 and X is 12.
        int32_t X = 16, Z = 3, Y = 10;
        if (xe - xs - 1 <= 18) {
            Z = std::max(0, xe - xs - 17);
            if (xe - xs - 1 < Z + 16) X = xe - xs - Z - 1;
        }
        // Low boxes lose the vertical margin first: a height of 30 with X = 16 gives Y = 7, and a
        // height of 12 gives 0.
        if (bottom - top < X + 24) Y = std::max(0, (bottom - top - X) / 2);
        if (X > 0) {
            const float left = static_cast<float>(bx);
            const float fz = static_cast<float>(Z), fx = static_cast<float>(X);
            const float ft = static_cast<float>(top), fb = static_cast<float>(bottom);
            const float fy = static_cast<float>(Y);
            const uint32_t white = AlphaColour(RGB(255, 255, 255), arrowAlpha);
            // The arrow points to where the sound lies: a flat entry has its base at the top and
            // its tip at the bottom, a sharp one the reverse.
            if (flat) {
                const GpPointF tri[3] = {{left + fz, ft + fy + 1},
                                         {left + fz + fx, ft + fy + 1},
                                         {left + fz + fx / 2, fb - fy}};
                FillTriangle(pass.graphics, tri, white);
            } else {
                const GpPointF tri[3] = {{left + fz, fb - fy - 1},
                                         {left + fz + fx, fb - fy - 1},
                                         {left + fz + fx / 2, ft + fy}};
                FillTriangle(pass.graphics, tri, white);
            }
        }
    }

    // Accidental of the spelling (Diatonic).
    if (g_scaleMode & kScaleModeDiatonic) {
        int32_t step = 0, accidental = 0;
        SpellPitch(m, pass.offset, &step, &accidental);
        if (accidental != 0) {
            const int32_t margin = g_trackLaneMargin;
            const double alpha = ((pass.noteModePending || pass.scaleModePending)
                                      ? (item.copy ? 32 : 127)
                                      : (item.copy ? 64 : 255)) * v;
            // The room kept for the sign, wider for a flat: with a margin of 28 a sharp takes 32
            // pixels and a flat 35.
            const int32_t o = accidental > 0 ? 8 * margin / 7 : 5 * margin / 4;
            int32_t x = std::max(p.originX - o, xs - 2 * margin);
            // Keeps the sign from sliding far back over the previous note. With margin 28, a note
            // at 400 wants its sharp at 344; if the previous note ends at 390, the limit is 390 -
            // 32 and the sign goes to 358. Note 0 and copies have no predecessor to look up.
            if (n > 0) {
                const NoteRecord& previous = pass.track.noteLists[0].notes[n - 1];
                x = std::max(x, static_cast<int32_t>(pass.ContentX(SnapTimeToFrame(previous.end))) - o);
            }
            // The two margin terms taken off here are added back in the TextOutW call, so the sign
            // is placed from the middle of the box. A change to one place has to be matched in the
            // other.
            const int32_t y = (upper + quarter + lower - quarter) / 2 - 7 * margin / 10 - 3 * margin;
            AccidentalFontScope font(pass.dc, 60 * margin);
            // Translucency as the GDI+ colours show it: a blend toward white.
            const uint8_t saved = g_drawAlpha;
            g_drawAlpha = AlphaOf(alpha);
            const uint32_t argb = MakeDrawColour(0, 0, 0, 255);
            g_drawAlpha = saved;
            const uint32_t a = argb >> 24;
            // GDI text has no alpha of its own, so the colour is mixed with white beforehand:
            // black at alpha 127 gives a grey of 128. Over a coloured background this does not
            // show what lies beneath.
            auto toward = [a](uint32_t c) { return static_cast<int>(255 - (255 - c) * a / 255); };
            SetTextColor(pass.dc, RGB(toward((argb >> 16) & 0xFF), toward((argb >> 8) & 0xFF),
                                      toward(argb & 0xFF)));
            // These are character codes of the music font, which holds its sharp and flat signs
            // there; in another font they would appear as literal characters.
            const WCHAR* sign = accidental > 0 ? u"#" : u"$";
            TextOutW(pass.dc, pass.BufferX(x), pass.BufferY(y) + 7 * margin / 10 + 3 * margin,
                     sign, 1);
        }
    }

    // Selection arrowhead right of the end.
    if (selected && !g_timeSelMode) {
        // Placed at the entry's real frequency and not at the middle of the box, so a detuned
        // entry has its arrowhead above or below the centre.
        const int32_t y = pass.BufferY(FrequencyToPaneY(entry.frequency, pass.offset, p.geometry));
        double alpha = (item.copy ? 64 : 208) * v;
        if (pass.noteModePending) alpha /= 2;
        const float ex = static_cast<float>(bxe), fy = static_cast<float>(y);
        const GpPointF tri[3] = {{ex - 1, fy}, {ex + 8, fy - 8}, {ex + 8, fy + 8}};
        FillTriangle(pass.graphics, tri, AlphaColour(RGB(0, 0, 0), alpha));
    }
}

// Works from back to front: ledger lines for the whole chord, then per entry the trace and the box
// over it. With both note modes on, both are drawn, which is the pending state the dimmed boxes
// belong to.
void PaintNote(NotePass& pass, const PassNote& item) {
    WaveviewPaint& p = pass.paint;
    const NoteRecord& note = *item.note;
    // Start, end and cursor are all snapped to frames before they become pixels, so comparing
    // cursorX with xs and xe does not depend on where inside a frame a time falls.
    const int32_t xs = static_cast<int32_t>(pass.ContentX(SnapTimeToFrame(note.start)));
    const int32_t xe = static_cast<int32_t>(pass.ContentX(SnapTimeToFrame(note.end)));
    if (g_scaleMode & kScaleModeDiatonic) PaintLedgerLines(pass, item, xs, xe);

    const bool traces = (g_noteMode & kNoteModeSonivell) || pass.tracesOnly;
    const bool boxes = (g_noteMode & kNoteModeTranscription) && !pass.tracesOnly;
    const bool playing = PlaybackRuns();
    const double t = PlayTime();
    const int32_t cursorX = static_cast<int32_t>(pass.ContentX(SnapTimeToFrame(t)));
    const bool selectedOnly = g_selectedNotesPlayback && IsPlaying(false);
    for (int32_t k = 0; k < note.chordCount && k < kMaxChordEntries; ++k) {
        // The copies stand for the dragged selection, so an entry is drawn if the current note has
        // the same entry selected. Without a current note, or in a time selection, no copy entry
        // is drawn.
        if (item.copy) {
            if (g_timeSelMode || g_currentNote < 0 ||
                !IsChordEntrySelected(-1, g_currentNote, k))
                continue;
        }
        const bool selected =
            item.copy ? true : (!g_timeSelMode && IsChordEntrySelected(-1, item.index, k));
        if (traces) {
            // -1 tells DrawPitchTrace that there is no cursor in this trace. It stays so for
            // unselected entries while just the selected notes play, and from half a second after
            // the note's end.
            double cursor = -1;
            const bool qualifies = !selectedOnly || (selected && !g_timeSelMode);
            if (playing && item.index >= 0 && qualifies &&
                g_playStartCs / 100.0 + 0.01 < note.end && cursorX >= xs + 1) {
                SetReadout(pass, item, k, t);
                if (t - note.end < 0.5) {
                    cursor = t;
                    if (cursorX < xe) p.notePlayPosition = true;
                }
            }
            // The clip rectangle is the update rectangle cut at the bottom of the pitch pane, so a
            // trace written straight into the pixels cannot run on below the pane.
            PitchTraceTarget target{p.pitch.pixels,
                                    p.pitch.width,
                                    p.pitch.height,
                                    {p.update.left, p.update.top, p.update.right,
                                     std::min<LONG>(p.update.bottom, p.pitchPaneBottom)},
                                    p.firstFrame,
                                    p.lastFrame,
                                    p.originX,
                                    pass.offset,
                                    p.geometry};
            const bool current = item.copy || (item.index == g_currentNote &&
                                               k == g_currentChordEntry);
            // Copies bring their own contour when the snapshot has one, so a drag can show a
            // changed trace while the track's contour stays as it is.
            const NoteContour* dragContour =
                item.copy && g_dragContourCopies ? g_dragContourCopies[item.copyPosition] : nullptr;
            DrawPitchTrace(note, k, selected, current, cursor, target, dragContour);
        }
        if (boxes) PaintEntryBox(pass, item, k, xs, xe, playing, t, cursorX);
    }
}

// Shared by PaintNotes and KeyHighlighted, so that the copies in the pane and the lit keys appear
// in the same drag modes. A new mode that drags notes has to be added here.
bool IsDragOfNotes() {
    return g_dragMode == 1 || g_dragMode == 2 || g_dragMode == 3 || g_dragMode == 6;
}

// Step 1: drag copies first, then the shown notes in the visible range.
void PaintNotes(NotePass& pass) {
    const TrackRecord& track = pass.track;
    const NoteList& list = track.noteLists[0];
    // Visibility is judged by notated times although the boxes are drawn from start to end, so the
    // two loops below compare notatedEnd and notatedStart with the visible range.
    const double firstTime = pass.paint.firstFrame * track.secondsPerFrame;
    const double visibleEnd = g_visibleTimeEnd;
    if (IsDragOfNotes() && g_dragNoteStates) {
        for (uint32_t c = 0; c < g_dragNoteCount; ++c) {
            const NoteRecord& copy = g_dragNoteStates[c];
            // Copies shorter than three frames are not drawn: 0.02 s at 0.01 s per frame is two
            // frames. KeyHighlighted applies the same limit, so no key lights up for a copy that
            // cannot be seen.
            if (track.secondsPerFrame > 0 &&
                (copy.end - copy.start) / track.secondsPerFrame < 3.0)
                continue;
            if (copy.notatedEnd < firstTime) continue;
            // Ending the loop here relies on the snapshot being in order of notated start; a copy
            // out of order would hide the ones after it.
            if (copy.notatedStart > visibleEnd) break;
            PaintNote(pass, {&copy, -1, true, static_cast<int32_t>(c)});
        }
    }
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, -1, -1.0f)) continue;
        if (note.notatedEnd < firstTime) continue;
        // The same reliance on order as for the copies: after an edit that changes notated starts
        // the list must be sorted again, or visible notes further on go missing.
        if (note.notatedStart > visibleEnd) break;
        PaintNote(pass, {&note, static_cast<int32_t>(n), false, 0});
    }
}

// Step 5: the rubber band.
void PaintRubberBand(NotePass& pass) {
    if (!g_rubberBandActive || g_timeSelActive) return;
    // The band may be dragged in any direction from its anchor, so the corners are sorted first:
    // anchor 300 and pointer 220 give 220 to 300.
    const int32_t x0 = pass.BufferX(std::min(g_bandAnchorX, g_bandX));
    const int32_t x1 = pass.BufferX(std::max(g_bandAnchorX, g_bandX));
    const int32_t y0 = pass.BufferY(std::min(g_bandAnchorY, g_bandY));
    const int32_t y1 = pass.BufferY(std::max(g_bandAnchorY, g_bandY));
    // With no fill to support it the outline is opaque. With a fill it is lighter, and somewhat
    // stronger when pitch traces lie under it.
    const double penAlpha =
        !g_translucentDrawing ? 255 : ((g_noteMode & kNoteModeSonivell) ? 160 : 100);
    if (g_translucentDrawing)
        PaneFillArgb(pass.graphics, static_cast<float>(x0), static_cast<float>(y0),
                 static_cast<float>(x1 - x0), static_cast<float>(y1 - y0),
                 AlphaColour(RGB(0, 0, 128), 64));
    OutlineArgb(pass.graphics, static_cast<float>(x0), static_cast<float>(y0),
                static_cast<float>(x1 - x0), static_cast<float>(y1 - y0),
                AlphaColour(RGB(0, 0, 128), penAlpha));
}

// The key includes the clef offset, like the indices of soundingKeys. The dragged flag picks one
// of two separate questions, so that callers can ask about drag copies first and give their colour
// precedence over sounding keys.
bool KeyHighlighted(const NotePass& pass, int32_t key, bool dragged) {
    if (key < 0 || key > 255) return false;
    if (dragged) {
        if (!IsDragOfNotes() || !g_dragNoteStates) return false;
        for (uint32_t c = 0; c < g_dragNoteCount; ++c) {
            const NoteRecord& copy = g_dragNoteStates[c];
            if (pass.track.secondsPerFrame > 0 &&
                (copy.end - copy.start) / pass.track.secondsPerFrame < 3.0)
                continue;
            // Tests the selection of the current note for entry k, as PaintNote does for copies,
            // so just the entries that are being dragged light up.
            for (int32_t k = 0; k < copy.chordCount && k < kMaxChordEntries; ++k)
                if (g_currentNote >= 0 && IsChordEntrySelected(-1, g_currentNote, k) &&
                    copy.chord[k].midiPitch + pass.offset == key)
                    return true;
        }
        return false;
    }
    if (pass.paint.soundingKeys[key]) return true;
    // Keys held on the MIDI input while it records.
    if (key < 128 && g_midiRecording && g_midiLiveCntrl) {
        uint8_t down[128];
        g_midiLiveCntrl->CopyMidiKeyStates(down);
        if (down[key]) return true;
    }
    return false;
}

// Step 7: the keyboard column of the Chromatic scale.
void PaintKeyboard(NotePass& pass) {
    WaveviewPaint& p = pass.paint;
    const PitchPaneGeometry& g = p.geometry;
    const int32_t margin = g_trackLaneMargin;
    const bool pending = pass.scaleModePending;
    SetTextColor(pass.dc, pending ? RGB(128, 128, 128) : RGB(0, 0, 0));
    // The height of one semitone in pixels, measured between 415.3 and 440 Hz. Y grows downward,
    // so the lower pitch has the larger y and the result is positive.
    const int32_t s = FrequencyToY(415.3, g) - FrequencyToY(440.0, g);
    // Thins out the labels as the keys get smaller: 12 pixels per semitone label each pitch, 7
    // every second, 4 every fourth and 2 every eighth.
    int32_t step = s > 9 ? 1 : 2;
    if (s <= 4) step = 4;
    if (s <= 2) step = 8;
    const int32_t top = pass.AreaTop(), bottom = pass.AreaBottom();
    for (int32_t pitch = 0; pitch < 128; pitch += step) {
        const int32_t y = FrequencyToY(MidiPitchFrequency(pitch), g);
        if (!(top < y - 4 && y < bottom)) continue;
        WCHAR name[16] = {};
        FormatPitchName(pitch, pass.offset, false, name, 16);
        const int32_t x = pass.ScreenX(g_trackLabelWidth + 2 * margin + 58);
        TextOutW(pass.dc, x, pass.BufferY(y + 4), name, TextLength(name));
        WCHAR octave[16] = {};
        // MIDI pitch 60 without an offset gives octave 4. The number has a fixed x of its own, so
        // the digits line up whatever the width of the pitch name.
        _snwprintf(octave, 16, u"%d", (pitch + pass.offset) / 12 - 1);
        TextOutW(pass.dc, x + 15, pass.BufferY(y + 4), octave, TextLength(octave));
    }
    const int32_t kl = g_trackLabelWidth + 54, kr = g_trackLabelWidth + 2 * margin + 55;
    const int32_t width = kr - kl, third = width / 3;
    const int32_t bkl = pass.ScreenX(kl), bkr = pass.ScreenX(kr);
    PaneFill(pass.dc, bkl, pass.BufferY(top), width, g.height, RGB(248, 245, 237));

    static constexpr int32_t kWhite[7] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr int32_t kBlack[5] = {1, 3, 6, 8, 10};
    const COLORREF keyLine = pending ? RGB(192, 192, 192) : RGB(140, 140, 128);
    for (int32_t o = 0; o <= 10; ++o) {
        const int32_t p0 = 12 * o;
        // 13.75 Hz is MIDI pitch 9, so 9.5 puts the edge half a semitone below the octave's C,
        // between two keys. For pitch 60 without an offset that is about 254 Hz, between B at 247
        // and C at 262.
        const int32_t yb = FrequencyToY(13.75 * std::pow(2.0, (p0 - pass.offset - 9.5) / 12.0), g);
        const int32_t yt =
            FrequencyToY(13.75 * std::pow(2.0, (p0 + 12 - pass.offset - 9.5) / 12.0), g);
        if (!(yt < bottom && yb > top)) continue;
        // C to E span five semitones and F to B seven. Y falls as pitch rises, so both values are
        // negative: an octave 120 pixels high gives a = -50 and bz = -70.
        const double a = (yt - yb) * 5.0 / 12.0, bz = (yt - yb) * 7.0 / 12.0;
        // White keys: C, D, E share A; F, G, A, B share Bz.
        double edges[8];
        // Eight edges bound seven keys, from the bottom up. With yb = 200 and the octave above
        // they are 200, 183.3, 166.7, 150, 132.5, 115, 97.5 and 80.
        for (int i = 0; i < 3; ++i) edges[i] = yb + a * i / 3;
        for (int i = 0; i < 5; ++i) edges[3 + i] = yb + a + bz * i / 4;
        for (int i = 0; i < 7; ++i) {
            const int32_t key = p0 + kWhite[i];
            const int32_t y0 = static_cast<int32_t>(edges[i + 1]), y1 = static_cast<int32_t>(edges[i]);
            COLORREF shade = 0;
            bool lit = false;
            // Drag copies are asked about first, so a key that is both dragged and sounding shows
            // the drag colour.
            if (KeyHighlighted(pass, key, true)) {
                shade = RGB(160, 192, 192);
                lit = true;
            } else if (KeyHighlighted(pass, key, false)) {
                shade = RGB(64, 128, 128);
                lit = true;
            }
            if (lit)
                PaneFill(pass.dc, bkl, pass.BufferY(y0), width, std::max(1, y1 - y0), shade);
        }
        // Drawn after the highlights, so a lit key keeps its borders.
        for (double e : edges) {
            const int32_t y = pass.BufferY(static_cast<int32_t>(e));
            PaneGdiLine(pass.dc, bkl, y, bkr, y, keyLine);
        }
        // Each black key is one semitone high, on the second and fourth fifth of the lower group
        // and on every second seventh of the upper one. With a = -50 the first runs from 10 to 20
        // pixels above yb. They are painted after the white keys because they lie on them.
        const double blackFrom[5] = {a / 5, 3 * a / 5, a + bz / 7, a + 3 * bz / 7, a + 5 * bz / 7};
        const double blackTo[5] = {2 * a / 5, 4 * a / 5, a + 2 * bz / 7, a + 4 * bz / 7,
                                   a + 6 * bz / 7};
        for (int i = 0; i < 5; ++i) {
            const bool twoStaff = pass.clef.staffKind[0] == 12 && pass.offset == 0;
            if (twoStaff && i == 0 && yt < top) continue;
            if (twoStaff && i == 3 && yb > bottom) continue;
            const int32_t key = p0 + kBlack[i];
            const int32_t y0 = pass.BufferY(static_cast<int32_t>(yb + blackTo[i]));
            const int32_t y1 = pass.BufferY(static_cast<int32_t>(yb + blackFrom[i]));
            COLORREF body = pending ? RGB(128, 128, 128) : RGB(0, 0, 0);
            COLORREF edge = pending ? RGB(192, 192, 192) : RGB(128, 128, 128);
            if (KeyHighlighted(pass, key, true)) {
                body = RGB(160, 192, 192);
                edge = RGB(192, 224, 224);
            } else if (KeyHighlighted(pass, key, false)) {
                body = RGB(64, 128, 128);
                edge = RGB(128, 192, 192);
            }
            // Stops a third short of the right edge, where the white keys show through as on a
            // real keyboard.
            PaneFill(pass.dc, bkl, std::min(y0, y1), width - third, std::max(1, std::abs(y1 - y0)),
                    body);
            PaneGdiLine(pass.dc, bkr - third, y0, bkr - third, y1, edge);
        }
    }
}

// Step 8: the staff column of the Diatonic scale with its clefs and brace.
void PaintStaffColumn(NotePass& pass) {
    WaveviewPaint& p = pass.paint;
    const PitchPaneGeometry& g = p.geometry;
    const int32_t margin = g_trackLaneMargin;
    const bool pending = pass.scaleModePending;
    const COLORREF ink = pending ? RGB(128, 128, 128) : RGB(0, 0, 0);
    SetTextColor(pass.dc, ink);
    const uint32_t outline = AlphaColour(RGB(0, 0, 0), pending ? 20 : 40);
    const uint32_t fill = AlphaColour(RGB(0, 0, 0), pending ? 127 : 255);
    const int32_t l = p.lineThickness;
    const float x = static_cast<float>(pass.ScreenX(g_trackLabelWidth + 74));
    // Lowest and highest refer to the screen, so lowestLine is the largest y. -1 means that no
    // staff line is visible, and then the joining line and the brace are left out.
    int32_t lowestLine = -1, highestLine = -1;
    for (int32_t pitch = 0; pitch < 128; ++pitch) {
        if (!IsStaffLinePitch(pass.clef, pass.offset, pitch)) continue;
        const double hz = MidiPitchFrequency(pitch);
        if (!(hz > g.lowHz)) continue;
        int32_t step = 0, accidental = 0;
        double deviation = 0;
        SpellFrequency(hz, pass.offset, &step, &accidental, &deviation);
        // The height comes from the spelled step and not from the frequency, so the lines sit on
        // the same diatonic grid as the steps of the notes.
        const int32_t y = StaffStepToY(step, g);
        if (y <= pass.AreaTop() || y >= pass.AreaBottom()) continue;
        lowestLine = std::max(lowestLine, y);
        highestLine = highestLine < 0 ? y : std::min(highestLine, y);
        const float by = static_cast<float>(pass.BufferY(y));
        OutlineArgb(pass.graphics, x, by - 2, static_cast<float>(2 * margin + 7),
                    static_cast<float>(l), outline);
        PaneFillArgb(pass.graphics, x, by - 1, static_cast<float>(2 * margin + 8),
                 static_cast<float>(l - 1), fill);
    }
    const bool twoStaff = pass.clef.staffKind[0] == 12;
    if (twoStaff && lowestLine >= 0)
        PaneGdiLine(pass.dc, pass.ScreenX(g_trackLabelWidth + 74), pass.BufferY(lowestLine),
                pass.ScreenX(g_trackLabelWidth + 74), pass.BufferY(highestLine), ink);

    // Clefs, sized by the recorded upper (or only) staff.
    const int32_t upperTop = g_staffLineY[0] >= 0 ? g_staffLineY[0] : g_staffLineY[3];
    const int32_t upperBottom = g_staffLineY[0] >= 0 ? g_staffLineY[2] : g_staffLineY[5];
    // Leaves before the font is created, so there is nothing to release. The staff lines stay as
    // drawn, without clefs or brace.
    if (upperTop < 0 || upperBottom < 0) return;
    const int32_t span = std::abs(upperBottom - upperTop);
    if (span <= 0) return;
    const HFONT font = Font_Create(pass.dc, u"Glyphora", 18 * span, 0, 0, false, false);
    const HGDIOBJ previous = font ? SelectObject(pass.dc, font) : nullptr;
    SetBkMode(pass.dc, TRANSPARENT);
    const UINT align = SetTextAlign(pass.dc, TA_BASELINE);
    const int32_t staves = twoStaff ? 2 : 1;
    for (int32_t staff = 0; staff < staves; ++staff) {
        // Kind 12 stands for two staves and is split here: the first gets clef kind 2, the second
        // kind 8. Kind 0 is drawn as 2.
        int32_t kind = pass.clef.staffKind[0];
        if (kind == 0 || (kind == 12 && staff == 0)) kind = 2;
        else if (kind == 12) kind = 8;
        const int32_t lineTop = g_staffLineY[staff == 0 ? 0 : 3];
        const int32_t lineBottom = g_staffLineY[staff == 0 ? 2 : 5];
        const int32_t t0 = lineTop >= 0 ? lineTop : g_staffLineY[3];
        const int32_t b0 = lineBottom >= 0 ? lineBottom : g_staffLineY[5];
        if (t0 < 0 || b0 < 0) continue;
        // Five lines enclose four spaces: a top at 100 and a bottom at 140 give 10. The minimum of
        // 1 keeps the clef metrics from working with a zero space.
        const int32_t space = std::max(1, (b0 - t0) / 4);
        // Kinds count from 1 and the metrics from 0. The clamp comes before the subtraction
        // because a kind of 0 would turn into a huge unsigned number.
        const ClefMetrics metrics = ClefGlyphMetrics(static_cast<unsigned>(std::clamp(kind, 1, 8) - 1),
                                                     0, t0, b0, space, 0);
        Glyph_InitTable();
        const GlyphEntry* glyph = Glyph_Find(metrics.glyphName);
        if (!glyph) continue;
        // Placed as the lane headers place it: the baseline a space above the
        // top line, moved down by the glyph's reference line.
        const int32_t y = t0 + space * (metrics.refLine - metrics.lineShift - 1);
        Glyph_Draw(glyph, pass.ScreenX(g_trackLabelWidth + 82), pass.BufferY(y));
    }
    SetTextAlign(pass.dc, align);
    if (previous) SelectObject(pass.dc, previous);
    if (font) DeleteObject(font);
    if (twoStaff && lowestLine >= 0) {
        // The brace spans the visible lines of both staves, so it shrinks when one of them is
        // partly scrolled out of the area.
        const int32_t height = lowestLine - highestLine;
        DrawGrandStaffBrace(pass.ScreenX(g_trackLabelWidth + 52),
                            pass.BufferY((lowestLine + highestLine) / 2 - height / 2), false, ink,
                            pass.graphics, height);
    }
}

// Step 9: the current track's name left of the column.
void PaintTrackName(NotePass& pass) {
    WaveviewPaint& p = pass.paint;
    double x = 0, y = 0;
    // Both scale bits are on during a pending switch. Positions are then summed and divided by
    // this count, so the label stands midway: 200 for the staff and 300 for the keyboard give 250.
    int32_t count = 0;
    if (g_scaleMode & kScaleModeDiatonic) {
        const int32_t top = g_staffLineY[0] >= 0 ? g_staffLineY[0] : g_staffLineY[3];
        const int32_t bottom = g_staffLineY[5] >= 0 ? g_staffLineY[5] : g_staffLineY[2];
        const int32_t middle = top >= 0 && bottom >= 0 ? (top + bottom) / 2 : p.gridTop;
        y += middle + 5;
        // Without a brace the name can stand 22 pixels closer to the staff.
        x += g_trackLabelWidth + 49 + (pass.clef.staffKind[0] == 12 ? 0 : 22);
        ++count;
    }
    if (g_scaleMode & kScaleModeChromatic) {
        // The scroll position is added because BufferY takes it off again; beside the keyboard the
        // name therefore stays at one height in the window while the pane scrolls.
        y += (p.client.bottom - p.lanePane - 28) / 2 + g_pitchScrollY;
        x += g_trackLabelWidth + 49;
        ++count;
    }
    if (count == 0) return;
    x /= count;
    y /= count;
    const int32_t screenX = static_cast<int32_t>(x);
    DrawTrackNameLabel(pass.track.name, pass.ScreenX(screenX), pass.BufferY(static_cast<int32_t>(y)),
                       screenX - 4, g_trackNameHighlight ? RGB(60, 110, 255) : RGB(0, 0, 0));
}


// The order matters. PaintNotes fills soundingKeys, which PaintKeyboard reads; the label column is
// cleared after notes and rubber band so that it covers what has scrolled under it; the name goes
// on top. Without a valid current track nothing is drawn.
void Paint(WaveviewPaint& paint) {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    const TrackRecord& track = g_tracks[g_currentTrack];
    const bool audio = (track.flags & kTrackAudioNotes) != 0;
    NotePass pass{paint,
                  paint.pitch.dc,
                  paint.graphics,
                  track,
                  g_instrumentCache[g_currentTrack].clef,
                  g_currentClefOffset,
                  audio,
                  BothBits(g_noteMode, kNoteModeTranscription, kNoteModeSonivell),
                  BothBits(g_scaleMode, kScaleModeDiatonic, kScaleModeChromatic),
                  (g_playbackMode & 2) != 0,
                  IsAudioBusy() && audio};
    // The steps below set text colours of their own, so the DC's former colour is kept here and
    // put back at the end.
    const COLORREF savedText = SetTextColor(pass.dc, RGB(0, 0, 128));
    PaintNotes(pass);
    PaintRubberBand(pass);

    // Label column: it does not scroll horizontally.
    const int32_t margin = g_trackLaneMargin;
    PaneFill(pass.dc, pass.ScreenX(4), pass.BufferY(4 + paint.strip),
            g_trackLabelWidth + 2 * margin + 78, paint.strip + paint.geometry.height,
            RGB(255, 255, 255));
    if (g_scaleMode & kScaleModeChromatic) PaintKeyboard(pass);
    if (g_scaleMode & kScaleModeDiatonic) PaintStaffColumn(pass);
    PaintTrackName(pass);
    SetTextColor(pass.dc, savedText);
    g_drawAlpha = 255;
}

}  // namespace note_overlays

// The entry point for the rest of the view. Besides drawing, it writes to paint: keys under the
// cursor are marked in soundingKeys, and notePlayPosition is set when the cursor is inside a drawn
// note.
void PaintPitchPaneNotes(WaveviewPaint& paint) {
    note_overlays::Paint(paint);
}
