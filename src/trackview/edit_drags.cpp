/*
 * Turns pointer movement in the track view into edits: moving and stretching notes, drawing a
 * pitch trace, shifting bar lines, resizing the lane pane, reordering lanes and changing
 * thresholds. EditDragMove measures how far the pointer went from the press point in scrolled
 * content coordinates, picks a time or pitch lock, and hands the distance to the helper for
 * g_dragMode. Note moves and stretches are computed from the snapshot in g_dragNoteStates rather
 * than from the previous step, so rounding does not build up. EditDragEnd then commits what must
 * wait for the release. The rubber band and the pan have their own move and end functions, and the
 * band builds on whatever SaveSelectionForBand stored beforehand.
 */
#include "trackview/edit_drags.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "app/globals.h"
#include "app/program_entry.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/analysis_setup.h"
#include "engine/resynth.h"
#include "model/bars.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_order.h"
#include "model/pitch.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "render/render.h"
#include "rhythm/rhythm.h"
#include "rhythm/rhythm_basics.h"
#include "trackview/hover.h"
#include "trackview/lane_geometry.h"
#include "trackview/onset_cache.h"
#include "trackview/pitch_mapping.h"
#include "trackview/pointer_grid.h"
#include "trackview/selection_range.h"
#include "trackview/side_panels.h"
#include "trackview/time_grid.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "unicode/utils/clock.h"

// Named, so that its helpers win over same-named ones of other sources built
// in the same unit.
namespace edit_drag {

// Tolerance in seconds for comparing note, band and bar line times, which are stored as floats and
// so rarely match exactly.
constexpr double kEpsilon = 0.0001;
// A note drag follows time once the pointer went this far sideways, pitch
// once it went further than kPitchLockPixels up or down.
constexpr int32_t kTimeLockPixels = 17;
constexpr int32_t kPitchLockPixels = 16;
// Natural logarithm of one equal-tempered semitone, ln(2) / 12. Pitch shifts are added in the log
// domain, so twelve of these double a frequency.
constexpr double kSemitoneLog = 0.057762265;
constexpr int32_t kEdgeScrollPixels = 32;
constexpr uint32_t kBarsLimit = 2048;
// The rubber band adds no further notes once this many are selected.
constexpr uint32_t kSelectAfter = 0x8000;
constexpr uint32_t kRhythmOneNote = 4;

// Centisecond clock of the last step; a new drag starts with none.
constexpr int32_t kNoStep = INT32_MIN;
// Move events arriving within the same centisecond as the last step are dropped, which caps a drag
// at about 100 steps per second. The rubber band keeps its own clock below.
int32_t g_lastStepClock = kNoStep;
int32_t g_bandLastClock = kNoStep;

bool ViewExists() {
    return IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview);
}

// The sign is tested before the cast, because a negative index would otherwise turn into a huge
// unsigned one. Callers must handle null, which stands for no valid current track.
TrackRecord* CurrentTrack() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    return &g_tracks[g_currentTrack];
}

NoteList* CurrentList() {
    TrackRecord* track = CurrentTrack();
    return track ? &track->noteLists[0] : nullptr;
}

// Without a window the rectangle stays all zero, so callers see a height and width of 0 instead of
// stale values.
RECT Client() {
    RECT client = {};
    if (ViewExists()) GetClientRect(g_hwndWaveview, &client);
    return client;
}

// The scroll position is kept as a float; adding 0.5 and truncating gives the nearest whole pixel,
// so 10.6 becomes 11. Pointer arithmetic here uses this rounded value throughout, so that press
// point and pointer are measured alike.
int32_t ScrollX() {
    return static_cast<int32_t>(g_trackViewScrollX + 0.5f);
}

// While this holds, the drag steps still change notes and bar lines but skip the rhythm
// recalculation and the preview playback.
bool LiveOutput() {
    return g_midiDeviceMode || g_pluginSession;
}

bool AltHeld() {
    return GetKeyState(VK_MENU) < 0;
}

// The frequency at a client y of the pitch pane in the scale mode, clamped to
// the transcription range.
double FrequencyAtClientY(int32_t clientY, int32_t height) {
    // Must be given the current client height, since the geometry that maps rows to frequencies is
    // measured from it. The row includes the vertical scroll, so the same client y means another
    // pitch after scrolling.
    const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(height);
    const int32_t row = clientY - 1 + g_pitchScrollY;
    const double hz =
        (g_scaleMode & kScaleModeChromatic)
            ? YToFrequency(row, geometry)
            : FrequencyAtY(row, g_currentClefOffset, geometry, geometry.lowHz, geometry.highHz);
    return std::clamp<double>(hz, g_pitchEditLowHz, g_pitchEditHighHz);
}

// SendMessageW returns only after the window has handled the scroll, so code that follows reads
// g_trackViewScrollX as the handler left it.
void SendHorizontalScroll() {
    if (!ViewExists()) return;
    SendMessageW(g_hwndWaveview, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, ScrollX()), 0);
}

// Updates g_pointerX at once, without waiting for the mouse message the cursor move causes.
// g_pointerY is left alone: EdgeScroll passes it in unchanged, and PanDragMove stores the new y
// itself.
void PutPointerAt(int32_t clientX, int32_t clientY) {
    POINT at = {clientX, clientY};
    ClientToScreen(g_hwndWaveview, &at);
    SetCursorPos(at.x, at.y);
    g_pointerX = clientX;
}

// Scrolls 32 px when the pointer reached the time axis' left end or the
// client's right edge (less margin), and puts the pointer back; true when the
// view scrolled.  The rubber band stops at the scroll range's ends.
bool EdgeScroll(int32_t margin, bool band) {
    if (!ViewExists()) return false;
    const RECT client = Client();
    const int32_t origin = g_trackLabelWidth + 2 * g_trackLaneMargin + 82;
    // Kept to tell a real scroll from one that was clamped away. At scroll 0 a note drag past the
    // left end still has its pointer put back, but the function returns false and sends no
    // message.
    const float before = g_trackViewScrollX;
    if (g_pointerX < origin) {
        if (band && !(g_trackViewScrollX > 0)) return false;
        g_trackViewScrollX = std::max(0.0f, g_trackViewScrollX - kEdgeScrollPixels);
        PutPointerAt(origin, g_pointerY);
    } else if (g_pointerX > client.right - margin) {
        if (band && g_trackViewScrollX >= g_trackViewMaxScrollX) return false;
        // Only the rubber band is held to g_trackViewMaxScrollX here; other drags may push the
        // position past it before the scroll message is sent.
        g_trackViewScrollX += kEdgeScrollPixels;
        if (band) g_trackViewScrollX = std::min<float>(g_trackViewScrollX, g_trackViewMaxScrollX);
        PutPointerAt(client.right - margin, g_pointerY);
    }
    if (g_trackViewScrollX == before) return false;
    SendHorizontalScroll();
    return true;
}

// Puts back the value fields of a note kept in a snapshot; the live note keeps
// its contours and notation parts, which the snapshot only names.
void RestoreNoteFields(NoteRecord& live, const NoteRecord& kept) {
    // Works in either direction despite the parameter names: AcceptStep and NoteEdgeMode pass the
    // snapshot as the destination to record a live note. Contour pointers are deliberately not
    // copied, because that would make two records name the same contour.
    live.notatedStart = kept.notatedStart;
    live.notatedEnd = kept.notatedEnd;
    live.start = kept.start;
    live.end = kept.end;
    for (int32_t e = 0; e < kMaxChordEntries; ++e) {
        live.chord[e].frequency = kept.chord[e].frequency;
        live.chord[e].midiPitch = kept.chord[e].midiPitch;
        live.chord[e].level = kept.chord[e].level;
    }
}

// Index of the i-th snapshot note now (the sorts renumber the selection).
int32_t SnapshotNote(uint32_t i) {
    // Relies on the selection and the snapshot listing the same notes in the same order; i indexes
    // both. Returns -1 when either has no such entry or the note index is out of range, and
    // callers skip that note.
    const NoteList* list = CurrentList();
    if (!list || i >= g_selectedNoteCount || i >= g_dragNoteCount) return -1;
    const uint32_t n = g_selectedNotes[i];
    return n < list->count ? static_cast<int32_t>(n) : -1;
}

// The snapshot's earliest start and latest end.
void SnapshotSpan(double* start, double* end) {
    *start = 1e30;
    *end = -1e30;
    // An empty snapshot leaves the start at 1e30 and the end at -1e30, an inverted span that
    // callers must not take for a real one.
    for (uint32_t i = 0; i < g_dragNoteCount; ++i) {
        *start = std::min<double>(*start, g_dragNoteStates[i].start);
        *end = std::max<double>(*end, g_dragNoteStates[i].end);
    }
}

// Records the notes as they stand now in g_dragNotesBefore, the last accepted state.
// g_dragNoteStates, the state at the start of the drag, stays untouched because each step is
// computed from it.
void AcceptStep() {
    NoteList* list = CurrentList();
    for (uint32_t i = 0; i < g_dragNoteCount; ++i) {
        const int32_t n = SnapshotNote(i);
        if (n >= 0) RestoreNoteFields(g_dragNotesBefore[i], list->notes[n]);
    }
}

// Re-notates the span the selection covers now and covered before the drag,
// widened to whole notes; the drag's first such step plays the selection.
void RecalculateAfterStep(bool play) {
    // Live output returns before the preview as well, so neither recalculation nor playback
    // happens then.
    NoteList* list = CurrentList();
    if (!list || LiveOutput()) return;
    double beforeStart = 0, beforeEnd = 0;
    SnapshotSpan(&beforeStart, &beforeEnd);
    // The old span must be included along with the new one: a note dragged from second 2 to second
    // 5 leaves a gap at 2 that needs new notation just as much as its new place does.
    float start = static_cast<float>(beforeStart), end = static_cast<float>(beforeEnd);
    for (uint32_t i = 0; i < g_dragNoteCount; ++i) {
        const int32_t n = SnapshotNote(i);
        if (n < 0) continue;
        const NoteRecord& note = list->notes[n];
        start = std::min(start, note.start);
        end = std::max(end, note.end + NoteTailExtension(&note));
    }
    WidenRangeToWholeNotes(&start, &end);
    // The start of the recalculated part is kept in g_dragRhythmFrom, which later steps overwrite.
    g_dragRhythmFrom = RecalculateRhythmRange(kRhythmOneNote, start, end);
    // g_dragPreviewDone keeps playback from restarting at each step; one drag starts it once at
    // most.
    if (play && !g_dragPreviewDone) {
        StartPlayback(true, true, SelectionStartTime(FALSE), SelectionEndTime(), true, false,
                      false);
        g_dragPreviewDone = 1;
    }
}

void FollowPitch(const NoteRecord& note) {
    if (!ViewExists()) return;
    const RECT client = Client();
    const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(client.bottom);
    int32_t lower = 0, upper = 0;
    NoteEntryYRange(note, 0, note.start, note.end, geometry, &lower, &upper);
    // Screen y grows downwards, so the values for the lower and upper pitch are put in order
    // before the pane is asked to show them.
    KeepPitchPaneRangeVisible(std::min(lower, upper), std::max(lower, upper), false);
}

// Mode 1 from the snapshot by dt seconds and the pointer frequency; false
// when a note would leave the grid or the transcription range.
bool MoveNotesStep(double dt, double pointerHz, double pressHz, bool fine) {
    // Writes into the live notes even when it returns false, so the caller must then run it again
    // with values known to fit. With neither lock set it merely puts the notes back to their
    // snapshot state.
    NoteList* list = CurrentList();
    if (!list) return false;
    const double duration = GetTrackDuration(-1);
    double d = std::log(pointerHz) - std::log(pressHz);
    // Without Alt the shift is rounded to whole semitones. A pointer at 1.5 times the press
    // frequency gives 0.4055 / 0.05776 = 7.02, hence 7 semitones and a ratio of about 1.498. Since
    // the shift itself is rounded, a note that began off pitch keeps its deviation.
    if (!fine) d = std::round(d / kSemitoneLog) * kSemitoneLog;
    bool ok = true;
    for (uint32_t i = 0; i < g_dragNoteCount; ++i) {
        const int32_t n = SnapshotNote(i);
        if (n < 0) continue;
        NoteRecord& note = list->notes[n];
        // Going back to the snapshot first makes dt and d total distances since the press. Without
        // it each step would add the whole distance again.
        RestoreNoteFields(note, g_dragNoteStates[i]);
        if (g_dragTimeLock) {
            const double length = note.end - note.start;
            const double start = SnapTimeToFrame(note.start + dt);
            const double end = SnapTimeToFrame(note.end + dt);
            // The left limit is tested on the unsnapped start, so that snapping to a frame cannot
            // hide a move before zero. On the right a rounding excess of up to kEpsilon is
            // tolerated.
            if (note.start + dt < 0 || start + length > duration + kEpsilon) ok = false;
            note.start = note.notatedStart = static_cast<float>(start);
            note.end = note.notatedEnd = static_cast<float>(end);
            if (!SnapNoteEdgesToGrid(static_cast<uint32_t>(n), kSnapBothEdges)) ok = false;
            UpdateChordEntryLevels(n);
        } else if (g_dragPitchLock && note.chordCount > 0) {
            ChordEntry& entry = note.chord[0];
            NoteContour* contour = entry.contour;
            const NoteContour* copy = g_dragContourCopies ? g_dragContourCopies[i] : nullptr;
            // The range test uses the snapshot frequency of the first chord entry. One note
            // leaving the range fails the step for the whole selection, which keeps the intervals
            // between the selected notes intact.
            const double moved = std::exp(std::log(g_dragNoteStates[i].chord[0].frequency) + d);
            if (moved < g_pitchEditLowHz || moved > g_pitchEditHighHz) ok = false;
            // Steady and legato contours are not transposed: the note keeps its snapshot pitch,
            // though the range test above has already counted it.
            if (contour && (contour->flags & (kContourSteady | kContourLegato))) continue;
            if (contour && copy && contour->frequency) {
                const int32_t frames = std::min(ContourFrames(contour), ContourFrames(copy));
                for (int32_t k = 0; k < frames; ++k) {
                    // Reads from the copy made for the drag and writes to the live contour.
                    // Reading the live one would shift frames that earlier steps had already
                    // shifted. Frames without a positive frequency are skipped, as they have no
                    // logarithm.
                    const float hz = ContourFundamentalAt(copy, copy->firstFrame + k);
                    if (hz > 0)
                        SetContourFundamental(contour, contour->firstFrame + k,
                                              static_cast<float>(std::exp(std::log(hz) + d)), true);
                }
                AlignLegatoPhases(false, n, nullptr, nullptr, false);
                // With a contour the note's pitch is derived again from the new trace; without one
                // the shifted snapshot frequency is taken directly.
                entry.frequency = ChordEntryPitch(&note, 0);
            } else {
                entry.frequency = static_cast<float>(moved);
            }
            // Adding 0.5 before the cast rounds to the nearest pitch number, so 60.6 becomes 61.
            // The clamp keeps the result within the MIDI range before it is narrowed to a byte.
            entry.midiPitch = static_cast<uint8_t>(std::clamp(
                static_cast<int32_t>(FrequencyToPitch(entry.frequency, 440.0f) + 0.5f), 0, 127));
            CorrectTrackSemitoneOffset(n);
        }
    }
    return ok;
}

void MoveNotesMode(double dt, double pointerHz, double pressHz) {
    const bool fine = AltHeld();
    if (MoveNotesStep(dt, pointerHz, pressHz, fine)) {
        g_dragGoodDt = static_cast<float>(dt);
        g_dragGoodFreq = static_cast<float>(pointerHz);
    } else {
        // A refused step has already altered some notes, so the last distance that fitted is
        // applied again from the snapshot. The selection therefore stops at the limit instead of
        // jumping back to where the drag began.
        MoveNotesStep(g_dragGoodDt, g_dragGoodFreq, pressHz, fine);
    }
    // Done before sorting, while the note numbers are still those the step worked with.
    AcceptStep();
    if (g_dragTimeLock) SortTrackNotes(-1, 0, FALSE, 0, FALSE, FALSE);
    if (g_dragTimeLock || g_dragPitchLock) RecalculateAfterStep(true);
    if (g_dragPitchLock && g_currentNote >= 0 && CurrentList() &&
        static_cast<uint32_t>(g_currentNote) < CurrentList()->count)
        FollowPitch(CurrentList()->notes[g_currentNote]);
}

// Modes 2 and 3: the selection stretched about its far end so that the
// dragged edge of the current note follows dt.
void NoteEdgeMode(double dt) {
    // The dragged note has to be selected, because its original edges are looked up in the
    // snapshot, which mirrors the selection.
    NoteList* list = CurrentList();
    TrackRecord* track = CurrentTrack();
    if (!list || !track || g_currentNote < 0 ||
        static_cast<uint32_t>(g_currentNote) >= list->count || !IsNoteSelected(-1, g_currentNote))
        return;
    const bool startEdge = g_dragMode == 2;
    const double spf = track->secondsPerFrame;
    double earliest = 0, latest = 0;
    SnapshotSpan(&earliest, &latest);
    // The current note's place in the snapshot.
    uint32_t self = 0;
    while (self < g_dragNoteCount && SnapshotNote(self) != g_currentNote) ++self;
    if (self == g_dragNoteCount) return;
    const NoteRecord& kept = g_dragNoteStates[self];
    // k is the stretch factor about the fixed end. With a note starting at 2, the latest end at 4
    // and dt = -1, k = (4 - 1) / (4 - 2) = 1.5, and another selected note starting at 3 moves to 4
    // + (3 - 4) * 1.5 = 2.5.
    const double k = startEdge ? (latest - (kept.start + dt)) / (latest - kept.start)
                               : ((kept.end + dt) - earliest) / (kept.end - earliest);
    // Dragging the edge onto or past the fixed end makes k zero or negative, and a zero length
    // makes it infinite or NaN. The negated comparison catches NaN too; such a step leaves the
    // notes as they are.
    if (!(k > 0) || !std::isfinite(k)) return;
    const double pivot = startEdge ? latest : earliest;
    // When the hovered edge is shared with a neighbour, only the current note and that neighbour
    // change; other selected notes are left out.
    const int32_t joined = g_hoverJoined ? g_hoverJoinedNote : -1;
    for (uint32_t i = 0; i < g_dragNoteCount; ++i) {
        const int32_t n = SnapshotNote(i);
        if (n < 0 || (joined >= 0 && n != g_currentNote)) continue;
        NoteRecord& note = list->notes[n];
        RestoreNoteFields(note, g_dragNoteStates[i]);
        double start = SnapTimeToFrame(pivot + (note.start - pivot) * k);
        double end = SnapTimeToFrame(pivot + (note.end - pivot) * k);
        if (joined >= 0 && static_cast<uint32_t>(joined) < list->count) {
            NoteRecord& neighbour = list->notes[joined];
            if (startEdge) {
                // The shared edge leaves at least 1.5 frames to the neighbour and 2 frames to the
                // current note, so neither can be squeezed to nothing. The neighbour's edge is set
                // to the same time to keep the two joined.
                start = std::clamp(start, neighbour.start + 1.5 * spf, end - 2 * spf);
                neighbour.end = static_cast<float>(start);
            } else {
                end = std::clamp(end, start + 2 * spf, neighbour.end - 1.5 * spf);
                neighbour.start = static_cast<float>(end);
            }
        }
        note.start = static_cast<float>(start);
        note.end = static_cast<float>(end);
        if (!(note.end > note.start) ||
            !SnapNoteEdgesToGrid(static_cast<uint32_t>(n),
                                 startEdge ? kSnapStartEdge : kSnapEndEdge)) {
            // Falls back to the last accepted state, not to the start of the drag, so a note that
            // cannot follow stays where the previous step left it while the others go on.
            RestoreNoteFields(note, g_dragNotesBefore[i]);
            continue;
        }
        RestoreNoteFields(g_dragNotesBefore[i], note);
        if (!startEdge) SetChordEntryGain(n, 0, !g_noteCreatedByDrag, 255);
        UpdateChordEntryLevels(n);
        AlignLegatoPhases(false, n, nullptr, nullptr, false);
    }
    SortTrackNotes(-1, 0, FALSE, 0, FALSE, FALSE);
    if (LiveOutput()) return;
    if (joined >= 0 && static_cast<uint32_t>(joined) < list->count &&
        static_cast<uint32_t>(g_currentNote) < list->count) {
        // A shared edge changes both notes, so the recalculated range runs from the earlier
        // notated start to the later notated end of the pair.
        const NoteRecord& a = list->notes[g_currentNote];
        const NoteRecord& b = list->notes[joined];
        const float from = std::min(a.notatedStart, b.notatedStart);
        const float to = std::max(a.notatedEnd, b.notatedEnd);
        const int32_t result = RecalculateRhythmRange(kRhythmOneNote, from, to);
        if (!startEdge) g_dragRhythmFrom = result;
        return;
    }
    // Edge drags pass false and so start no preview playback.
    RecalculateAfterStep(false);
}

// Mode 6: the pointer draws the current note's pitch trace.
void TraceMode(int32_t clientX, double pointerHz) {
    NoteList* list = CurrentList();
    TrackRecord* track = CurrentTrack();
    if (!list || !track || g_currentNote < 0 || static_cast<uint32_t>(g_currentNote) >= list->count)
        return;
    NoteRecord& note = list->notes[g_currentNote];
    ChordEntry& entry = note.chord[0];
    NoteContour* contour = entry.contour;
    const double spf = track->secondsPerFrame;
    // There must be a frequency trace to draw into, and a steady contour is not drawn on. The
    // frame length is checked because it is a divisor below.
    if (!contour || !contour->frequency || !(spf > 0) || (contour->flags & kContourSteady)) return;
    const double scale = ViewPixelsPerSecond();
    // Converts the pointer to content time and holds it within the note, at most one frame before
    // its end, so that drawing beyond the note changes its first or last frame.
    const double t = std::clamp((clientX + ScrollX() - TimeOriginX() + 1) / scale,
                                static_cast<double>(note.start), note.end - spf);
    // Frames count from the note's start: with frames of 0.01 s, a note starting at 1.0 and t =
    // 1.055, this is frame 5. The clamp covers contours that span less than the note.
    const int32_t frame = std::clamp(static_cast<int32_t>((t - note.start) / spf),
                                     contour->firstFrame, contour->endFrame - 1);
    const uint8_t pitchBefore = entry.midiPitch;
    const float hz = static_cast<float>(pointerHz);
    // On the first step g_traceDragFrame may lie outside the contour; then there is nothing to
    // connect to and only the frame under the pointer is set.
    if (g_traceDragFrame >= contour->firstFrame && g_traceDragFrame < contour->endFrame &&
        g_traceDragFrame != frame) {
        // A fast move draws a continuous line from the previous frame.
        const float from = ContourFundamentalAt(contour, g_traceDragFrame);
        const int32_t steps = std::abs(frame - g_traceDragFrame);
        const int32_t direction = frame > g_traceDragFrame ? 1 : -1;
        for (int32_t s = 1; s < steps; ++s) {
            const double w = static_cast<double>(s) / steps;
            // Interpolates in the log domain so that the line is even in pitch. From frame 10 to
            // 14 the weights for 11, 12 and 13 are 0.25, 0.5 and 0.75; halfway between 200 and 800
            // Hz lies 400 Hz, not 500.
            const double between = std::exp(std::log(from) * (1 - w) + std::log(hz) * w);
            SetContourFundamental(contour, g_traceDragFrame + s * direction,
                                  static_cast<float>(between), true);
        }
    }
    SetContourFundamental(contour, frame, hz, true);
    entry.frequency = ChordEntryPitch(&note, 0);
    entry.midiPitch = static_cast<uint8_t>(
        std::clamp(static_cast<int32_t>(FrequencyToPitch(entry.frequency, 440.0f) + 0.5f), 0, 127));
    CorrectTrackSemitoneOffset(g_currentNote);
    AlignLegatoPhases(false, g_currentNote, nullptr, nullptr, false);
    // Notation depends on the rounded pitch, so the costly recalculation runs only when that
    // number changed and not for every small bend.
    if (entry.midiPitch != pitchBefore && !LiveOutput()) {
        // The times are copied before sorting, since the reference may name another note once the
        // list has been reordered.
        float start = note.start, end = note.end;
        SortTrackNotes(-1, 0, FALSE, 0, FALSE, FALSE);
        WidenRangeToWholeNotes(&start, &end);
        g_dragRhythmFrom = RecalculateRhythmRange(kRhythmOneNote, start, end);
    }
    if (static_cast<uint32_t>(g_currentNote) < list->count) FollowPitch(list->notes[g_currentNote]);
    g_traceDragFrame = frame;
}

// Mode 4: the hovered bar line follows dt.
void BarLineMode(double dt) {
    TrackRecord* track = CurrentTrack();
    const int32_t bar = g_hoverBar;
    if (!track || bar < 0 ||
        static_cast<uint32_t>(bar) >= std::min<uint32_t>(track->barCount, kMaxBars))
        return;
    // The position after the previous step, not the one at the start of the drag. A step that
    // snaps to the same frame as before therefore triggers no recalculation.
    const float before = track->barEnd[bar];
    track->barEnd[bar] = static_cast<float>(SnapTimeToFrame(g_dragOrigBarEnd + dt));
    // Has to run before the comparison below, which must see the final position of the line.
    ClampDraggedBarLine(GetTrackDuration(-1));
    SortTrackNotes(-1, 0, FALSE, 0, FALSE, FALSE);
    if (!LiveOutput() && std::fabs(track->barEnd[bar] - before) > kEpsilon) {
        // Chooses whether the bars after the dragged line keep their places; EditDragEnd tests the
        // exact opposite of this condition for its closing pass.
        const bool keepNext = g_barDragKeepNext || ((track->flags & kTrackRhythmFlag) &&
                                                    !(track->flags & kTrackViewFlag));
        g_dragRhythmFrom = RecalculateRhythmFromBarIndex(
            static_cast<uint32_t>(bar), keepNext ? 0x400u : (0x200000u | 0x40000u), true);
        track->flags |= kTrackEdited;
        if (!g_barDragKeepNext && (track->flags & kTrackViewFlag))
            RecalculateRhythmFromBar(g_currentTrack, bar);
    }
    UpdateWaveviewExtent();
}

// Mode 7: the divider between the pitch and lane panes.
void DividerMode(int32_t clientY, int32_t height) {
    // The pane height follows from the pointer's distance to the status strip, with catches at
    // both ends: below 64 pixels it collapses to 5, and above height - 92 it takes everything over
    // the strip.
    int32_t lanes = height - kStatusStripHeight - clientY;
    if (lanes < 64)
        lanes = 5;
    else if (lanes > height - 92)
        lanes = height - kStatusStripHeight;
    g_lanePaneHeight = lanes;
    UpdateWaveviewScrollBars(FALSE);
    RepaintWaveviewNow(FALSE);
}

// Mode 9: the lane before which the dragged lane lands.
void TrackOrderMode(int32_t clientY, int32_t height) {
    const int32_t top = height - LanePaneHeightInUse() - kStatusStripHeight;
    const int32_t bottom = height - kStatusStripHeight;
    // Outside the lane pane the view scrolls by as many pixels as the pointer is beyond the edge,
    // so moving further out scrolls faster.
    if (clientY < top)
        g_trackViewScrollY = std::max(0, g_trackViewScrollY - (top - clientY));
    else if (clientY > bottom)
        g_trackViewScrollY += clientY - bottom;
    UpdateWaveviewScrollBars(FALSE);
    // The value is an insertion position and may equal g_trackCount, which means behind the last
    // lane.
    g_dragLaneTo = std::clamp(LaneAtY(clientY - top + g_trackViewScrollY + 90), 0,
                              static_cast<int32_t>(g_trackCount));
    RepaintWaveviewNow(FALSE);
}

// Appends bars at the current track's tempo up to the reference track's end.
void ContinueBarsAtTempo(TrackRecord& track) {
    g_songTempo = TrackTempo(g_currentTrack);
    const uint32_t reference = FindReferenceTrack();
    // If no valid reference track is found, the current track's own duration is the limit.
    const double limit = GetTrackDuration(reference < g_trackCount ? static_cast<int32_t>(reference)
                                                                   : g_currentTrack);
    // Guards the divisions below and the access to the last bar, which needs at least one bar to
    // continue from.
    if (g_songTempo <= 0 || track.timeSigDenominator == 0 || track.barCount == 0) return;
    // Length of a bar in seconds, with the tempo counted in quarter notes: 3/4 at 120 gives 3 * 4
    // / 4 * 60 / 120 = 1.5 s, and 6/8 at 120 gives 1.5 s too.
    const double bar = track.timeSigNumerator * 4.0 / track.timeSigDenominator * 60.0 / g_songTempo;
    // Only bars that fit entirely before the limit are added, so the last bar may end short of it.
    while (track.barCount < kBarsLimit && track.barEnd[track.barCount - 1] + bar <= limit) {
        track.barEnd[track.barCount] = static_cast<float>(track.barEnd[track.barCount - 1] + bar);
        ++track.barCount;
    }
}

}  // namespace edit_drag

// Needed when a drag begins; otherwise its first step would be dropped if it fell in the same
// centisecond as the last step of the previous drag.
void ResetDragStepClock() {
    edit_drag::g_lastStepClock = edit_drag::g_bandLastClock = edit_drag::kNoStep;
}

// Call this before the band's first move. With keep the band adds to or toggles the present
// selection; without it, or if the allocation fails, g_savedSelection stays null and the band
// starts from an empty selection. The array is owned here and replaced on each call.
void SaveSelectionForBand(bool keep) {
    delete[] g_savedSelection;
    g_savedSelection = nullptr;
    g_savedSelectionCount = 0;
    if (!keep) return;
    const uint32_t count = std::min(g_selectedNoteCount, kMaxSelectedNotes);
    g_savedSelection = new (std::nothrow) uint32_t[std::max<uint32_t>(count, 1)];
    if (!g_savedSelection) return;
    std::copy(g_selectedNotes, g_selectedNotes + count, g_savedSelection);
    g_savedSelectionCount = count;
}

// With no saved array the selection becomes empty. The saved copy itself survives, since the
// rubber band calls this again at each move.
void RestoreSavedSelection() {
    const uint32_t count = std::min(g_savedSelectionCount, kMaxSelectedNotes);
    if (g_savedSelection) std::copy(g_savedSelection, g_savedSelection + count, g_selectedNotes);
    g_selectedNoteCount = g_savedSelection ? count : 0;
}

void SelectRubberBandMove() {
    const int32_t now = Clock_Centiseconds();
    if (now == edit_drag::g_bandLastClock) return;
    edit_drag::g_bandLastClock = now;
    TrackRecord* track = edit_drag::CurrentTrack();
    if (!track || !edit_drag::ViewExists()) return;
    const bool scrolled = edit_drag::EdgeScroll(2, true);
    const RECT client = edit_drag::Client();
    // Stored in content coordinates, so the band stays attached to the music while the view
    // scrolls underneath the pointer.
    const int32_t x = std::max(g_pointerX + edit_drag::ScrollX(), TimeOriginX());
    const int32_t row = g_pointerY - 1 + g_pitchScrollY;
    if (g_timeSelMode == 0) KeepPitchPaneRangeVisible(row, row, false);
    // After a scroll the selection is rebuilt in any case, even if the band's corner came out at
    // the same place.
    if (!scrolled && x == g_bandX && row == g_bandY) return;

    project_format::ModelLock lock(true);
    g_bandX = x;
    g_bandY = row;
    const double scale = ViewPixelsPerSecond();
    const double duration = GetTrackDuration(-1);
    const double spf = track->secondsPerFrame;
    auto timeAt = [&](int32_t contentX) {
        return std::clamp(SnapTimeToFrame((contentX - TimeOriginX() + 1) / scale), 0.0, duration);
    };
    const double a = timeAt(g_bandAnchorX), b = timeAt(g_bandX);
    // A start within the first frame is taken as the very beginning, so a band drawn to the left
    // end includes time 0.
    g_timeSelStart = static_cast<float>(std::min(a, b) < spf ? 0.0 : std::min(a, b));
    g_timeSelEnd = static_cast<float>(std::max(a, b));

    // The selection is rebuilt from nothing at each move, then the saved one is put back. That way
    // notes drop out again when the band shrinks.
    ClearNoteSelection();
    g_selectedBarCount = 0;
    g_instrumentLabelPressed = 0;
    if (g_timeSelMode) {
        g_timeSelStartBar = TimeToBar(g_timeSelStart);
        g_timeSelEndBar = TimeToBar(g_timeSelEnd);
    }
    if (g_savedSelection) RestoreSavedSelection();
    g_timeSelActive = 1;

    NoteList& list = track->noteLists[0];
    if (g_timeSelMode == 0) {
        const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(client.bottom);
        const int32_t upper = std::min(g_bandAnchorY, g_bandY);
        const int32_t lower = std::max(g_bandAnchorY, g_bandY);
        bool hit = false;
        for (uint32_t n = 0; n < list.count; ++n) {
            const NoteRecord& note = list.notes[n];
            // A note must overlap the band by more than the tolerance; one that merely ends where
            // the band begins is not hit.
            if (!(note.start < g_timeSelEnd - edit_drag::kEpsilon &&
                  note.end >= g_timeSelStart + edit_drag::kEpsilon))
                continue;
            if (!IsNoteShown(&note, -1, -1.0f)) continue;
            // Only the part of the note inside the band's time span counts for the vertical test,
            // so a gliding note is caught where the band actually crosses it.
            const double t0 = std::max<double>(note.start, g_timeSelStart);
            const double t1 = std::min<double>(note.end, g_timeSelEnd);
            for (uint32_t e = 0; e < std::min<uint32_t>(note.chordCount, kMaxChordEntries); ++e) {
                int32_t bottom = 0, top = 0;
                NoteEntryYRange(note, e, t0, t1, geometry, &bottom, &top);
                // Rows grow downwards, so upper is the smaller number. The entry is skipped if its
                // range lies wholly below or wholly above the band.
                if (std::min(top, bottom) > lower || std::max(top, bottom) <= upper) continue;
                hit = true;
                bool kept = false;
                for (uint32_t s = 0; s < g_savedSelectionCount && !kept; ++s)
                    kept = g_savedSelection[s] == n;
                // The band toggles: notes that were selected before it began are taken out, others
                // are added.
                if (kept)
                    DeselectNote(static_cast<int32_t>(n));
                else if (g_selectedNoteCount < edit_drag::kSelectAfter)
                    SelectChordEntry(static_cast<int32_t>(n), static_cast<int32_t>(e));
            }
        }
        // Once the band touches notes they become the selection and the time range is given up. A
        // band over empty space stays a time selection and goes on to the bar line snapping below.
        if (hit && !g_viewTransition && g_timeSelEnd > g_timeSelStart) g_timeSelActive = 0;
    }
    if (g_timeSelActive || list.count == 0) {
        // Ends close to a bar line snap onto it.
        const uint32_t bars = std::min<uint32_t>(track->barCount, kMaxBars);
        // The reach is a thirty-second note at the band's start, computed once before either end
        // moves. Snapping only widens the range: the start moves back to an earlier line, the end
        // forward to a later one.
        const double reach = RoundToTrackFrames(ThirtySecondLengthAt(g_timeSelStart));
        for (uint32_t i = 0; i < bars; ++i) {
            const float line = track->barEnd[i];
            if (line < g_timeSelStart && g_timeSelStart - line <= reach) g_timeSelStart = line;
            if (line > g_timeSelEnd && line - g_timeSelEnd <= reach) g_timeSelEnd = line;
        }
        SelectNotesInTimeRange(FALSE);
        if (g_timeSelMode == 0) SelectionTimeFromNotes(TRUE);
    }
    InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

// The selection stays as the last move left it; only the band itself goes away.
void SelectRubberBandEnd() {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    g_rubberBandActive = 0;
    if (edit_drag::ViewExists()) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

void PanDragMove() {
    HCURSOR grab = g_cursors[kCursor149];
    if (!grab) grab = LoadCursorW(g_hInstance, MAKEINTRESOURCEW(149));
    SetCursor(grab);
    if (!edit_drag::ViewExists()) return;
    const RECT client = edit_drag::Client();
    // Keeps the pointer at least 2 pixels inside the client so the pan can go on. The inner max
    // keeps the upper bound from falling below the lower one in a very small client, which
    // std::clamp requires.
    const int32_t x = std::clamp<int32_t>(g_pointerX, 2, std::max(2L, client.right - 3L));
    const int32_t y = std::clamp<int32_t>(g_pointerY, 2, std::max(2L, client.bottom - 3L));
    if (x != g_pointerX || y != g_pointerY) {
        edit_drag::PutPointerAt(x, y);
        g_pointerY = y;
    }
    const int32_t contentX = x + edit_drag::ScrollX();
    if (contentX != g_panAnchorX) {
        g_trackViewScrollX =
            static_cast<float>(std::max(0, edit_drag::ScrollX() - contentX + g_panAnchorX));
        edit_drag::SendHorizontalScroll();
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
    }
    // The anchor is taken anew from the scroll actually reached. With an anchor of 100 and x at
    // 150 the scroll stops at 0 and the anchor becomes 150, so reversing direction moves the view
    // at once.
    g_panAnchorX = x + edit_drag::ScrollX();
    g_panAnchorY = y;
}

void PanDragEnd() {
    SetCursorFromHover();
    g_panActive = 0;
}

void EditDragMove() {
    const int32_t now = Clock_Centiseconds();
    if (now == edit_drag::g_lastStepClock) return;
    const RECT client = edit_drag::Client();
    const int32_t height = client.bottom;
    // g_dragOffsetX and g_dragOffsetY hold the press point in content coordinates. Scrolling
    // during the drag therefore counts as movement, even if the pointer itself rests.
    const int32_t dx = g_pointerX + edit_drag::ScrollX() - g_dragOffsetX;
    const int32_t dy = g_pointerY + g_pitchScrollY - g_dragOffsetY;
    // Modes above 6 go on with an unchanged pointer, as they depend on more than dx and dy: lane
    // reordering keeps scrolling while the pointer rests outside the pane, and the sliders read
    // g_hoverSliderValue.
    if (dx == g_dragLastDx && dy == g_dragLastDy && g_dragMode <= 6) return;
    edit_drag::g_lastStepClock = now;
    g_dragLastDx = dx;
    g_dragLastDy = dy;

    const int32_t mode = g_dragMode;
    // Once set, a lock is not reconsidered by later steps. An offset of 20 across and 18 down
    // locks time, since ties and wider moves go sideways; 10 across and 17 down locks pitch. Alt
    // locks pitch without waiting for the distance, provided there is a current note.
    if (mode >= 1 && mode <= 3 && !g_dragTimeLock && !g_dragPitchLock) {
        if (std::abs(dx) >= edit_drag::kTimeLockPixels && std::abs(dx) >= std::abs(dy))
            g_dragTimeLock = 1;
        else if (g_currentNote >= 0 &&
                 (std::abs(dy) > edit_drag::kPitchLockPixels || edit_drag::AltHeld()))
            g_dragPitchLock = 1;
    }
    const double scale = ViewPixelsPerSecond();
    // Pixels become seconds: 25 pixels at 100 pixels per second are 0.25 s.
    const double dt = scale > 0 ? dx / scale : 0.0;

    switch (mode) {
        case 1:
        case 2:
        case 3:
        case 6: {
            {
                project_format::ModelLock lock(true);
                // g_dragOffsetY already contains the scroll that FrequencyAtClientY adds, so the
                // scroll is subtracted first. The press frequency thus stays the same when the
                // pitch pane scrolls during the drag.
                const double pressHz =
                    edit_drag::FrequencyAtClientY(g_dragOffsetY - g_pitchScrollY, height);
                const double pointerHz = edit_drag::FrequencyAtClientY(g_pointerY, height);
                if (mode == 1)
                    edit_drag::MoveNotesMode(dt, pointerHz, pressHz);
                else if (mode == 6)
                    edit_drag::TraceMode(g_pointerX, pointerHz);
                else
                    edit_drag::NoteEdgeMode(dt);
            }
            // Scrolling after the step lengthens the distance seen by the next one, so notes keep
            // moving while the pointer is held at the edge. The model lock has been released by
            // then.
            edit_drag::EdgeScroll(4, false);
            RepaintWaveviewNow(FALSE);
            break;
        }
        case 4: {
            {
                project_format::ModelLock lock(true);
                edit_drag::BarLineMode(dt);
            }
            edit_drag::EdgeScroll(4, false);
            RepaintWaveviewNow(FALSE);
            break;
        }
        case 7:
            edit_drag::DividerMode(g_pointerY, height);
            break;
        case kDragTrackOrder: {
            project_format::ModelLock lock(true);
            edit_drag::TrackOrderMode(g_pointerY, height);
            break;
        }
        case kDragNoteFilter: {
            bool changed = false;
            {
                project_format::ModelLock lock(true);
                changed = SetNoteFilterThreshold(g_hoverSliderValue);
            }
            if (changed && edit_drag::ViewExists()) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
            break;
        }
        // Only repaints while dragging; the undo step and the recalculation for this slider wait
        // for EditDragEnd.
        case 11:
            if (g_hoverSliderValue >= 0 && g_hoverSliderValue <= 3 && edit_drag::ViewExists())
                InvalidateRect(g_hwndWaveview, nullptr, FALSE);
            break;
        default:
            break;
    }
}

void EditDragEnd() {
    // Kept in a local because g_dragMode is cleared below before the later tests need it.
    const int32_t mode = g_dragMode;
    {
        project_format::ModelLock lock(true);
        if (!g_dragCancelled) {
            // Dropping a lane before itself or before its direct successor leaves the order as it
            // is, so neither counts as a move.
            if (mode == kDragTrackOrder && g_dragLaneTo != g_dragLaneFrom &&
                g_dragLaneTo != g_dragLaneFrom + 1 && g_dragLaneFrom >= 0 &&
                static_cast<uint32_t>(g_dragLaneFrom) < g_trackCount) {
                g_dragTrack = g_dragLaneFrom;
                // The lane lands before lane g_dragLaneTo: its final index.
                const int32_t destination =
                    g_dragLaneTo > g_dragLaneFrom ? g_dragLaneTo - 1 : g_dragLaneTo;
                g_dragMode = 0;  // the lanes lie plainly again
                MoveTrack(static_cast<uint32_t>(destination));
                if (!g_midiDeviceMode) {
                    g_projectSaved = 0;
                    UpdateWaveviewCaption();
                }
            }
            if (mode == 2 || mode == 3) StretchSelectedNotes();
        }
        if ((mode == kDragNoteFilter || mode == 11) && !g_dragCancelled &&
            g_hoverSliderValue != g_thresholdItemAtStart) {
            if (mode == kDragNoteFilter) {
                // The filter was already changed while dragging. The starting value is put back so
                // that the undo step records the state before the drag, and then the new value is
                // applied again.
                SetNoteFilterThreshold(g_thresholdItemAtStart);
                StoreUndoStep(nullptr, FALSE);
                SetNoteFilterThreshold(g_hoverSliderValue);
                // Notes the filter now hides leave the selection.
                NoteList* list = edit_drag::CurrentList();
                // Runs backwards because deselecting removes entries from the array being walked;
                // going forwards could skip the one that moves into the gap.
                for (uint32_t i = g_selectedNoteCount; list && i-- > 0;) {
                    const uint32_t n = g_selectedNotes[i];
                    if (n < list->count && !IsNoteShown(&list->notes[n], -1, -1.0f))
                        DeselectChordEntry(static_cast<int32_t>(n));
                }
            } else {
                StoreUndoStep(nullptr, FALSE);
            }
            RecalculateRhythmAllTracks(FALSE);
            g_trackUndoSaved = 0;
        }
        TrackRecord* track = edit_drag::CurrentTrack();
        // The counterpart of keepNext in BarLineMode: when the following bars were not kept in
        // place, they are laid out once more from the dragged line and continued at the track's
        // tempo.
        if (mode == 4 && track && !g_barDragKeepNext &&
            ((track->flags & kTrackViewFlag) || !(track->flags & kTrackRhythmFlag))) {
            const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            RecalculateRhythmFromBarIndex(static_cast<uint32_t>(std::max(g_hoverBar, 0)), 0x40000,
                                          true);
            // The onset data is owned through this pointer, so it is freed and its pointer and
            // length are cleared together. Repeating this for mode 4 below does no harm, as
            // deleting null has no effect.
            delete[] g_onsetStrength;
            g_onsetStrength = nullptr;
            g_onsetStrengthLength = 0;
            edit_drag::ContinueBarsAtTempo(*track);
            g_dragRhythmFrom = -1;
            if (track->flags & kTrackViewFlag) {
                RecalculateRhythmFromBar(g_currentTrack, -1);
                for (uint32_t t = 0; t < g_trackCount; ++t) g_tracks[t].flags |= kTrackEdited;
            }
            SetCursor(previous);
        }
        if (mode == 4) {
            delete[] g_onsetStrength;
            g_onsetStrength = nullptr;
            g_onsetStrengthLength = 0;
        }
    }
    // Runs for cancelled drags as well, so each drag ends with the mode cleared and the arrow
    // cursor back.
    g_noteCreatedByDrag = 0;
    if (edit_drag::CurrentTrack()) g_trackUndoSaved = 0;
    if (edit_drag::ViewExists()) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    g_dragMode = 0;
}
