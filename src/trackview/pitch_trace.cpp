/*
 * Draws the pitch line of one note into a buffer of 32-bit pixels, column by column.
 * DrawPitchTrace chooses the contour, derives a display copy of it, hands that to
 * DrawPitchTraceColumns and frees it. There each column becomes a time, then a frame of the track,
 * then a frame of the contour, whose fundamental sets the row and whose amplitude sets the
 * opacity. TraceTint and TintTowardWhite shade the rows round that centre, and BlendPixel mixes
 * them into what is already in the buffer. Scroll, current track, scale mode and highlight are
 * read from globals.
 */
#include <algorithm>
#include <cmath>

#include "devices/audio_state.h"
#include "engine/instrument_assignment.h"
#include "model/contour.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "trackview/lane_drawing.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

// Alpha must be 0 to 255. Blue is the lowest byte of the pixel, the reverse of a COLORREF, and the
// top byte is kept. Both products round down separately, so 200 blended with 200 at alpha 128
// gives 99 + 100 = 199.
uint32_t BlendPixel(uint32_t pixel, COLORREF colour, int32_t alpha) {
    const uint32_t keep = 255 - alpha;
    const uint32_t red = GetRValue(colour), green = GetGValue(colour), blue = GetBValue(colour);
    const uint32_t b = (pixel & 0xFF) * keep / 255 + blue * alpha / 255;
    const uint32_t g = ((pixel >> 8) & 0xFF) * keep / 255 + green * alpha / 255;
    const uint32_t r = ((pixel >> 16) & 0xFF) * keep / 255 + red * alpha / 255;
    return (pixel & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

namespace {

COLORREF TintTowardWhite(COLORREF colour, int32_t n) {
    // 0 keeps the channel and 255 makes it white: 100 with n 127 becomes 100 + 77 = 177.
    auto tint = [n](uint32_t c) { return c + (255 - c) * n / 255; };
    return RGB(tint(GetRValue(colour)), tint(GetGValue(colour)), tint(GetBValue(colour)));
}

// N of the tint table: the trace's edges, its first two columns and the
// highlight's inner rows.
int32_t TraceTint(bool highlighted, bool firstColumn, bool secondColumn, int32_t row,
                  int32_t centre, int32_t half) {
    // The first match wins, so the edges come before the second column. For a highlighted trace
    // with half 4, rows at 4 from the centre get 127, the row 3 above 0, the row 3 below 191 and
    // the rest 31.
    if (firstColumn || row == centre - half || row == centre + half) return highlighted ? 127 : 0;
    if (row == centre - half + 1) return highlighted ? 0 : 47;
    if (secondColumn || row == centre + half - 1) return highlighted ? 191 : 127;
    return highlighted ? 31 : 0;
}

int32_t TraceContourInstrument(const NoteContour& contour) {
    const uint16_t id = contour.candidates[0].instrumentId;
    return id == kNoInstrument ? -1 : id;
}

void SetColumnBlack(const PitchTraceTarget& target, int32_t column, int32_t from, int32_t to) {
    // Rows are cut to the buffer, but the column isn't checked, so the caller must pass a valid
    // one.
    for (int32_t q = std::max(0, from); q <= to && q < target.height; ++q)
        target.pixels[static_cast<size_t>(q) * target.width + column] = 0;
}

}  // namespace

bool DrawPitchTrace(const NoteRecord& note, int32_t entry, bool selected, bool current,
                    double cursorSeconds, const PitchTraceTarget& target,
                    const NoteContour* dragContour) {
    // A dragged contour takes precedence over the note's own. An entry out of range leaves no
    // source, and the function then returns true without drawing.
    const NoteContour* source = dragContour;
    if (!source && entry >= 0 && entry < note.chordCount && entry < kMaxChordEntries)
        source = note.chord[entry].contour;
    NoteContour* copy = nullptr;
    if (!source ||
        !DeriveProcessedContour(source, &copy, NoteStretchRatio(&note), kPurposeDisplay, false,
                                false, -1, nullptr, 0.0f) ||
        !copy)
        return true;
    DrawPitchTraceColumns(note, *copy, selected, current, cursorSeconds, target,
                          dragContour != nullptr);
    // The derived copy belongs to this function, while the source contour stays with its owner.
    FreeContour(copy);
    return true;
}

void DrawPitchTraceColumns(const NoteRecord& note, const NoteContour& trace, bool selected,
                           bool current, double cursorSeconds, const PitchTraceTarget& target,
                           bool drag) {
    if (!target.pixels || target.width <= 0) return;
    const NoteContour* copy = &trace;
    const int32_t track = g_currentTrack;
    const TrackRecord* record =
        track >= 0 && static_cast<uint32_t>(track) < g_trackCount ? &g_tracks[track] : nullptr;
    const double spf = record ? record->secondsPerFrame : 0.0;
    auto frameOf = [spf](double t) {
        // The half millisecond keeps a time just short of a frame boundary in the right frame: at
        // 0.01 s per frame, 0.9999 s gives 100, not 99.
        return spf > 0 ? static_cast<int32_t>((t + 0.0005) / spf) : 0;
    };
    const int32_t noteFrame = drag ? 0 : frameOf(note.start);
    const float stretch = NoteStretchRatio(&note);

    bool highlighted = selected;
    if (g_highlightInstrument >= 0 && g_highlightInstrumentOn) {
        const int32_t id = TraceContourInstrument(*copy);
        if (id == g_highlightInstrument || (g_highlightInstrument == 0 && id == -1))
            highlighted = true;
    }
    const bool steady = copy->flags & kContourSteady;
    const bool audioTrack = record && (record->flags & kTrackAudioNotes);
    // Rows to each side of the centre, so 4 makes a trace 9 rows high.
    int32_t half = steady || (audioTrack && (note.flags & kNoteSelected)) ? 8 : 4;
    if (g_scaleMode & kScaleModeDiatonic) ++half;

    const double pixelsPerSecond = ViewPixelsPerSecond();
    const float amplitudeMax = steady ? g_steadyAmplitudeMax : g_movingAmplitudeMax;
    const int32_t c0 = copy->firstFrame;
    const bool timbre = !steady && IsAudioBusy();
    int32_t previous = 0;
    int32_t drawn = 0;
    int32_t firstColumn = -1, lastColumn = -1, firstRow = 0, lastRow = 0;
    for (int32_t j = 0; j < target.width; ++j) {
        const int32_t windowX = target.update.left + j;
        if (windowX < target.originX) continue;
        const double t =
            pixelsPerSecond > 0
                ? (windowX + static_cast<double>(g_trackViewScrollX) - target.originX + 1) /
                      pixelsPerSecond
                : 0.0;
        const int32_t frame = frameOf(t);
        if (frame < target.firstFrame || frame >= target.endFrame) continue;
        // Undoes the note's start and stretch. With noteFrame 100, c0 10 and stretch 2, frame 130
        // gives 20 / 2 + 10 = 20.
        const int32_t v = static_cast<int32_t>((frame - noteFrame - c0) / stretch + c0 + 0.5);
        if (v < c0) continue;
        if (v >= copy->endFrame) break;
        const double amplitude = SumHarmonicAmplitudes(copy, v, 0, 0, nullptr);
        const double hz = ContourFundamentalAt(copy, v);
        // A frame without pitch draws nothing and leaves previous alone, so the next column is
        // joined across the gap.
        if (hz == 0) continue;
        const int32_t y = FrequencyToPaneY(hz, target.transposition, target.geometry);
        const int32_t row = target.update.bottom + g_pitchScrollY - y;

        // No amplitude maximum yet: the faintest trace.
        double opacity = amplitudeMax > 0 ? 3.0 * amplitude / amplitudeMax : 0.0;
        // A third of the maximum amplitude already gives full opacity, and highlighting lowers
        // that threshold further.
        if (highlighted) opacity *= drag ? 3 : 2;
        opacity = std::clamp(opacity, drag ? 0.0 : 0.15, 1.0);
        int32_t alpha = static_cast<int32_t>(std::min(255.0, std::max(0.0, 255 * opacity + 0.5)));
        if (highlighted && !drag) alpha = std::max(alpha, 192);
        COLORREF colour = RGB(192, 192, 192);
        if (!steady) colour = timbre ? TimbreColourAtFrame(copy, v) : ContourDisplayColour(copy);
        int32_t divisor = current && !highlighted ? 2 : 1;
        if (cursorSeconds > t) divisor *= 4;
        if (drag) divisor *= 2;
        // Divided after the minimum of 192, so a highlighted trace still fades behind the cursor,
        // from 192 to 48.
        alpha /= divisor;

        const int32_t from = previous != 0 ? previous : row;
        const bool first = drawn == 0;
        const bool second = drawn == 1;
        // Stretches the column to the previous centre so that steep changes stay connected: from
        // 40 to 60 with half 4, rows 40 to 64 are filled.
        for (int32_t q = std::min(from, row - half); q <= std::max(from, row + half); ++q) {
            if (q < 0 || q >= target.height) continue;
            const int32_t n = TraceTint(highlighted, first, second, q, row, half);
            uint32_t& pixel = target.pixels[static_cast<size_t>(q) * target.width + j];
            pixel = BlendPixel(pixel, TintTowardWhite(colour, n), alpha);
        }
        if (highlighted && !drag) {
            SetColumnBlack(target, j, row - half - 1, row - half - 1);
            SetColumnBlack(target, j, row + half + 1, row + half + 1);
        }
        previous = row;
        if (first) firstColumn = j, firstRow = row;
        lastColumn = j, lastRow = row;
        ++drawn;
    }
    // Closes the black outline at both ends, each one column outside the trace and not left of the
    // track's origin.
    if (highlighted && !drag && drawn > 0) {
        const int32_t before = firstColumn - 1;
        if (before > 0 && target.update.left + before >= target.originX)
            SetColumnBlack(target, before, firstRow - half, firstRow + half);
        const int32_t after = lastColumn + 1;
        if (after < target.width && target.update.left + after >= target.originX)
            SetColumnBlack(target, after, lastRow - half, lastRow + half);
    }
}
