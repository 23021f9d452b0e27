/*
 * Draws the header at the left end of a notation lane: track name, brace, first bar number, staff,
 * clef, key and time signature. DrawNotationLaneLabel runs the key and time drawers twice, first
 * with measureOnly to get their widths, then at the positions that follow from them. The header is
 * laid out backwards from the time origin, so its right end stays fixed and its left edge moves.
 * That edge is published in g_staffHeaderLeft.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "model/bars.h"
#include "model/tracks.h"
#include "render/symbols/glyphs.h"
#include "trackview/internal/notation_support.h"
#include "trackview/lane_geometry.h"
#include "trackview/notation_strip.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"

using namespace notation_strip;

namespace {

// Staff positions of the i-th key accidental (1 bottom line, 9 top line) by
// clef kind 1..8.
constexpr int8_t kSharpPositions[8][7] = {
    {7, 4, 8, 5, 9, 6, 10}, {9, 6, 10, 7, 4, 8, 5}, {4, 8, 5, 9, 6, 10, 7}, {6, 3, 7, 4, 8, 5, 9},
    {8, 5, 9, 6, 3, 7, 4},  {3, 7, 4, 8, 5, 9, 6},  {5, 9, 6, 10, 7, 4, 8}, {7, 4, 8, 5, 2, 6, 3},
};
constexpr int8_t kFlatPositions[8][7] = {
    {3, 6, 2, 5, 8, 4, 7}, {5, 8, 4, 7, 3, 6, 2}, {7, 10, 6, 9, 5, 8, 4}, {9, 5, 8, 4, 7, 3, 6},
    {4, 7, 3, 6, 2, 5, 1}, {6, 9, 5, 8, 4, 7, 3}, {8, 4, 7, 3, 6, 2, 5},  {3, 6, 2, 5, 1, 4, 0},
};

// The current track's time signature wins over the lane's own, so lanes agree while a track is
// current. The fallback index is not checked here and must be a valid track.
const TrackRecord& TimeSignatureTrack(int32_t fallback) {
    if (g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount)
        return g_tracks[g_currentTrack];
    return g_tracks[fallback];
}

}  // namespace

// The width returned depends on the widest key among the tracks without kTrackAudioNotes, not on
// this key. With keys of 2 sharps and 4 flats, both lanes reserve 40 pixels, which keeps their
// clefs and time signatures in the same columns. Without the music font the width is 0.
int32_t DrawKeyAccidentals(LaneClef clef, int32_t staff, int32_t key, int32_t x, int32_t Y,
                           COLORREF colour, bool measureOnly) {
    MusicFontScope font(colour);
    if (!font.font()) return 0;
    int32_t widest = 0;
    for (uint32_t t = 0; t < g_trackCount; ++t)
        if (!(g_tracks[t].flags & kTrackAudioNotes))
            widest = std::max(
                widest, std::min(7, std::abs(static_cast<int32_t>(g_tracks[t].keySignature))));
    const int32_t width = 10 * widest;
    if (measureOnly) return width;
    key = std::clamp(key, -7, 7);
    // StaffClefKind must give 1..8 here, because the result less one indexes the eight-row
    // position tables unchecked.
    const int32_t row = StaffClefKind(clef.type, staff) - 1;
    const int8_t* positions = key >= 0 ? kSharpPositions[row] : kFlatPositions[row];
    const char* glyph = key >= 0 ? "sharp" : "flat";
    // One staff position is 4 pixels, half the gap between lines. Position 1 lands on the bottom
    // line at Y + 76 and position 9 on the top line at Y + 44.
    for (int32_t i = 0; i < std::abs(key); ++i)
        DrawGlyph(glyph, x + 10 * i, static_cast<int32_t>(Y + 80 - 4 * positions[i]));
    return width;
}

// Each digit takes a fixed 10 pixels and its own glyph, so 12 draws "ts1" and "ts2" and returns
// 20. The width is the same whether or not anything is drawn.
int32_t DrawTimeSigDigits(int32_t value, int32_t x, int32_t y, bool measureOnly) {
    char digits[16];
    const int count = std::snprintf(digits, sizeof digits, "%d", value);
    for (int i = 0; i < count; ++i) {
        if (!measureOnly) {
            const char name[4] = {'t', 's', digits[i], 0};
            DrawGlyph(name, x, y);
        }
        x += 10;
    }
    // A failed snprintf returns a negative count, which must not become a negative width.
    return 10 * std::max(0, count);
}

int32_t DrawTimeSignature(int32_t numerator, int32_t denominator, int32_t x, int32_t Y,
                          COLORREF colour, bool measureOnly) {
    MusicFontScope font(colour);
    if (!font.font()) return 0;
    // The track count is tested first because TimeSignatureTrack(0) would otherwise read a track
    // that does not exist.
    const bool symbol = g_trackCount > 0 && TimeSignatureTrack(0).timeSigSymbol != 0;
    if (symbol && ((numerator == 2 && denominator == 2) || (numerator == 4 && denominator == 4))) {
        if (!measureOnly) DrawGlyph(numerator == 2 ? "24" : "44", x, Y + 60);
        return 10;
    }
    const int32_t top = DrawTimeSigDigits(numerator, x, Y + 60, measureOnly);
    const int32_t bottom = DrawTimeSigDigits(denominator, x, Y + 76, measureOnly);
    // Both numbers start at x, so the wider one sets the width: 12/8 takes 20 pixels.
    return std::max(top, bottom);
}

int32_t DrawClefGlyph(LaneClef clef, int32_t staff, int32_t x, int32_t Y, COLORREF colour,
                      bool measureOnly) {
    MusicFontScope font(colour);
    if (!font.font()) return 0;
    if (measureOnly) return 24;
    const int32_t kind = StaffClefKind(clef.type, staff);
    const ClefMetrics metrics =
        ClefGlyphMetrics(static_cast<unsigned>(kind - 1), x, Y + 44, Y + 76, 8, 0);
    // A unit of lineShift is one line gap, 8 pixels. It moves the clef here and the octave mark
    // below by the same amount, so the two stay together.
    const int32_t o = metrics.lineShift;
    DrawGlyph(metrics.glyphName, x, Y + 36 + 8 * (metrics.refLine - o));
    const int32_t mark = clef.octave;
    if (mark < 1 || mark > 4) return 24;
    // Marks 1 and 2 use the "clefs8" glyph and 3 and 4 the "clefs15" glyph; even marks sit above
    // the clef and odd ones below.
    const bool above = mark == 2 || mark == 4;
    const char* glyph = mark <= 2 ? "clefs8" : "clefs15";
    double mx, my;
    if (kind >= 3 && kind <= 6) {
        mx = x + 12;
        my = above ? Y + 36 - 8 * o : Y + 86 - 8 * o;
    } else if (kind == 7 || kind == 8) {
        mx = above ? x + 4.8 : x + 1.2;
        my = above ? Y + 44 - 8 * o : Y + 79.6 - 8 * o;
    } else {
        mx = above ? x + 11.2 : x + 8;
        my = above ? Y + 31.2 - 8 * o : Y + 98.4 - 8 * o;
    }
    int32_t gx = static_cast<int32_t>(mx);
    if (above && mark == 4) gx -= 1;
    DrawGlyph(glyph, gx, static_cast<int32_t>(my));
    return 24;
}

void DrawNotationLaneLabel(int32_t track, int32_t Y, COLORREF labelColour,
                           const LaneClef laneClefs[2], const RECT& painted, Graphics* surface) {
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return;
    const TrackRecord& record = g_tracks[track];
    const TrackRecord& timing = TimeSignatureTrack(track);
    // Drawing uses the painted buffer's coordinates, so painted.left is taken off here and added
    // back for g_staffHeaderLeft.
    const int32_t A = TimeOriginX() - painted.left;
    const int32_t laneHeight = LaneHeight(track);
    // laneClefs has two entries, so no more than two staves may be drawn.
    const int32_t staves = std::clamp<int32_t>(record.noteListCount, 0, 2);
    for (int32_t s = 0; s < staves; ++s) {
        const int32_t Ys = Y + 120 * s - g_trackViewScrollY;
        const LaneClef clef = laneClefs[s];
        // 1. Widths, so every lane's header lines up.
        const int32_t timeWidth = DrawTimeSignature(
            timing.timeSigNumerator, timing.timeSigDenominator, 0, Ys, labelColour, true);
        const int32_t keyWidth =
            DrawKeyAccidentals(clef, s, record.keySignature, 0, Ys, labelColour, true);
        // The sum matches the offsets used in step 5. With a 40-pixel key and a 10-pixel time
        // signature, H is A - 90, the clef starts at H + 4, the key at H + 31 and the time at H +
        // 74, leaving 6 pixels before the time origin.
        const int32_t H = A - (24 + 16 + keyWidth + timeWidth);
        g_staffHeaderLeft = H + painted.left;
        g_labelColumnRight = TimeOriginX();

        // 2. Marker, brace and name.
        if (s == 0) {
            if (g_trackSelected[track])
                DrawSelectedTrackMarker(track, surface, painted, labelColour);
            const int32_t middle = (laneHeight - 180) / 2;
            if (record.noteListCount == 2)
                DrawGrandStaffBrace(H - 21, Ys + 60 + middle, false, labelColour, surface,
                                    laneHeight - 150);
            DrawTrackNameLabel(record.name, record.noteListCount == 2 ? H - 18 : H - 3,
                               Ys + 64 + middle, H - 7, labelColour);
        }
        // 3. Start line and connector.
        StripLine(H, Ys + 44, H, Ys + 76, labelColour, surface);
        // The lower staff is joined to the upper one. A first staff is joined to the lane above
        // only if that lane exists and lacks kTrackAudioNotes, and not during a track-order drag.
        // Testing track > 0 first keeps the track - 1 index valid.
        const bool joined = s > 0 || (g_dragMode != kDragTrackOrder && track > 0 &&
                                      !(g_tracks[track - 1].flags & kTrackAudioNotes));
        if (joined)
            StripLine(H, s > 0 ? Ys - 73 : Ys - 103, H, Ys + 44, s == 0 ? kGrey : labelColour,
                      surface);
        // 4. First bar number.
        if (s == 0 && FirstUnflaggedTrack() == track) {
            // Adding one makes the count start at 1: a result of 4 shows as bar 5, and negative
            // results show as 1.
            const int32_t bar =
                std::max(1, static_cast<int32_t>(TimeToBar(g_visibleTimeStart)) + 1);
            DrawBarNumber(H + 2, Ys + 30, labelColour, bar);
        }
        // 5. Staff, clef, key and time.
        DrawFiveLineStaff(H, Ys, A - H, labelColour, surface);
        DrawClefGlyph(clef, s, H + 4, Ys, labelColour, false);
        DrawKeyAccidentals(clef, s, record.keySignature, H + 31, Ys, labelColour, false);
        DrawTimeSignature(timing.timeSigNumerator, timing.timeSigDenominator, H + 31 + keyWidth + 3,
                          Ys, labelColour, false);
    }
}
