/*
 * Turns a pointer position into the hover globals, the read-out texts and the mouse cursor. Calls
 * arrive through UpdateHover and end in Update, which tests the panel buttons and the divider
 * first, then the lanes, then notes and bar lines in the pitch pane. The tests leave their results
 * in globals, and PickCursor and the read-out functions work from those, so they must run after
 * the tests. While a drag or rubber band runs, the searches are skipped and the note and lane
 * fields keep what the press found. The pitch pane part holds the model lock from the note search
 * through the read-out.
 */
#include "trackview/hover.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/frame_window.h"
#include "app/globals.h"
#include "app/view_buttons.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/analysis_setup.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "render/render.h"
#include "trackview/lane_geometry.h"
#include "trackview/pitch_mapping.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/str.h"

// Follows g_currentNote at the end of each note search, so a bar line hit, which drops the note,
// leaves -1 here too.
int32_t g_hoverNote = -1;

// Named, so that its helpers win over same-named ones of other sources built
// in the same unit.
namespace hover_hit {

// Slack in seconds when note times are compared, for a note's own start and for edges that touch.
constexpr double kEpsilon = 0.0001;
// Edge zones of a note: a third of its length, between these in pixels.
constexpr double kEdgeZoneMinPixels = 1.0;
constexpr double kEdgeZoneMaxPixels = 7.0;
// A bar line is hit from 7 px before it to 6 px after it.
constexpr double kBarHitBefore = 7.0;
constexpr double kBarHitAfter = 6.0;
// The end of the notation lies this far right of the last bar line.
constexpr double kNotationEndOffset = 5.0;
// Neighbours searched for a joined edge, before and after the note.
constexpr uint32_t kJoinSearchBefore = 16;
constexpr uint32_t kJoinSearchAfter = 15;
// Rows of the chromatic pitch pane's top where bar lines can be hit.
constexpr int32_t kBarHandleRows = 14;

// Read-out texts.
constexpr UINT kTextNote = 10298;
constexpr UINT kTextBarline = 10304;
constexpr UINT kTextPerformance = 10305;
constexpr UINT kTextNotationEnd = 10472;
constexpr UINT kTextRecordingEnd = 10473;
constexpr UINT kTextScorePreview = 10499;
constexpr UINT kTextTrack = 10656;
constexpr UINT kTextBar = 10657;
constexpr UINT kTextDivider = 10658;
constexpr UINT kTextNoteSelection = 10669;
constexpr UINT kTextTimeSelection = 10670;
constexpr UINT kTextTrackSelector = 10671;
constexpr UINT kTextAudio = 10703;
constexpr UINT kTextOriginalAudio = 10729;
constexpr UINT kTextShow = 11554;

bool ViewExists() {
    return IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview);
}

// Null when the index lies outside the track list. Update carries on in that case, with t at 0 and
// the pitch pane test failing.
TrackRecord* CurrentTrackOrNull() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    return &g_tracks[g_currentTrack];
}

// An index out of range counts as not audio, so LaneReadout can use the answer as its guard before
// it reads g_tracks[lane].
bool IsAudioTrack(int32_t track) {
    return track >= 0 && static_cast<uint32_t>(track) < g_trackCount &&
           (g_tracks[track].flags & kTrackAudioNotes);
}

// An empty range does not count: start 2 and end 2 is no selection, nor is a range that starts
// below 0.
bool TimeSelectionInForce() {
    return g_timeSelActive && g_timeSelStart >= 0 && g_timeSelEnd > g_timeSelStart;
}

// The field must hold kReadoutLength characters. It is emptied first, so a text that cannot be
// loaded shows as blank instead of the previous title.
void LoadText(WCHAR* field, UINT id) {
    field[0] = 0;
    LoadStringW(nullptr, id, field, kReadoutLength);
}

// No separator is put between label and number, so any space must come from the label text.
// Callers pass numbers counted from 1, that is index + 1.
void NumberedText(WCHAR* field, UINT id, int32_t number) {
    WCHAR label[kReadoutLength] = {};
    LoadStringW(nullptr, id, label, kReadoutLength);
    _snwprintf(field, kReadoutLength, u"%s%d", label, number);
}

void EmptyPitchFields() {
    g_readoutPitchName[0] = g_readoutFrequencyText[0] = 0;
    g_readoutFrequency = 0.0f;
    g_readoutPitch = 0;
    g_readoutNote = -1;
}

void EmptyReadout() {
    g_readoutStatus[0] = g_readoutTime[0] = g_readoutExtra[0] = 0;
    EmptyPitchFields();
}

// One decimal below 1000 Hz, none from there on: 440 gives "440.0 Hz" and 1318.51 gives "1319 Hz".
void SetPitchFields(double hz, int32_t pitch) {
    g_readoutFrequency = static_cast<float>(hz);
    g_readoutPitch = pitch;
    FormatPitchName(pitch, 0, true, g_readoutPitchName, kReadoutLength);
    _snwprintf(g_readoutFrequencyText, kReadoutLength, hz < 1000.0 ? u"%.1f Hz" : u"%.0f Hz", hz);
}

// The current note and chord entry go too, because here they are results of the hit test: outside
// the pitch pane there is no current note unless a drag holds it.
void ClearNoteFields() {
    g_currentNote = g_currentChordEntry = -1;
    g_hoverNote = -1;
    g_hoverNearStart = g_hoverNearEnd = g_hoverJoined = 0;
    g_hoverJoinedNote = -1;
    g_hoverBar = -1;
    g_hoverInPitchPane = 0;
}

void ClearLaneFields() {
    g_hoverLane = -1;
    g_hoverInLabelColumn = 0;
    // 0 is no handle; 1 and 2 lead to the track above or below the view, 3 and 4 to the note
    // before or after it.
    g_hoverHandle = 0;
    g_hoverLaneBar = -1;
}

// What the pitch-pane test found besides a note or a bar line.
enum class PaneEnd { kNone, kNotation, kRecording };

// The bar of the reference track whose span, on the current track's grid,
// holds t; -1 when none does.
int32_t ReferenceBarAt(double t) {
    if (g_trackCount == 0) return -1;
    const uint32_t reference = FindReferenceTrack();
    if (reference >= g_trackCount) return -1;
    const TrackRecord& track = g_tracks[reference];
    const uint32_t count = std::min<uint32_t>(track.barCount, kMaxBars);
    // Bars store only their ends, so each start is the previous bar's mapped end and the first is
    // the mapped origin. With mapped times 0, 2 and 4, t = 2 falls in bar 1, as a span excludes
    // its end.
    double start = MapTimeToCurrentGrid(static_cast<int32_t>(reference), track.barOrigin);
    for (uint32_t bar = 0; bar < count; ++bar) {
        const double end = MapTimeToCurrentGrid(static_cast<int32_t>(reference), track.barEnd[bar]);
        if (start <= t && t < end) return static_cast<int32_t>(bar);
        // The mapping keeps the bars in order: none further can hold t.
        if (start > t) break;
        start = end;
    }
    // Times before the first bar or past the last one give no bar, unlike CurrentBarAt, which
    // clamps to the first or last.
    return -1;
}

// The bar of the current track that holds t (the last one past the end); -1
// without bars.
int32_t CurrentBarAt(double t) {
    const TrackRecord* track = CurrentTrackOrNull();
    if (!track) return -1;
    const uint32_t count = std::min<uint32_t>(track->barCount, kMaxBars);
    if (count == 0) return -1;
    // Only the ends are compared, so a time before the first bar also gives bar 0. With ends 2, 4
    // and 6, t = 4 gives bar 2 and so does t = 9.
    for (uint32_t bar = 0; bar < count; ++bar)
        if (t < track->barEnd[bar]) return static_cast<int32_t>(bar);
    return static_cast<int32_t>(count - 1);
}

// A note of the current track next to `note` whose start (after) or end
// (before) touches the edge and whose first pitch is at most a semitone
// away; -1 when none.
int32_t JoinedNeighbour(const NoteList& list, uint32_t note, bool before) {
    const NoteRecord& self = list.notes[note];
    const double edge = before ? self.start : self.end;
    // The search covers a few list neighbours only and returns the first match, which is the
    // nearest in list order. A touching note further off in the list is not found.
    const uint32_t limit = before ? kJoinSearchBefore : kJoinSearchAfter;
    for (uint32_t step = 1; step <= limit; ++step) {
        // The indices are unsigned, so stepping below note 0 would wrap. For note 3, steps 1 to 3
        // test notes 2, 1 and 0 and step 4 ends the search.
        if (before && step > note) break;
        const uint32_t k = before ? note - step : note + step;
        if (k >= list.count) break;
        const NoteRecord& other = list.notes[k];
        if (!IsNoteShown(&other, -1, -1.0f)) continue;
        const double touching = before ? other.end : other.start;
        if (std::fabs(touching - edge) > kEpsilon) continue;
        // Only the first chord entries are compared: pitches 60 and 61 join, 60 and 62 do not.
        if (std::abs(static_cast<int32_t>(other.chord[0].midiPitch) -
                     static_cast<int32_t>(self.chord[0].midiPitch)) <= 1)
            return static_cast<int32_t>(k);
    }
    return -1;
}

// The note search at time t and pitch-pane row r: the selected notes first,
// then every note; the last note and entry whose rows hold r win.
void FindNoteAt(const NoteList& list, double t, int32_t row, const PitchPaneGeometry& geometry,
                double pixel) {
    auto test = [&](uint32_t n) {
        // Indices from the selection are checked against the list as well, so one past its end is
        // passed over.
        if (n >= list.count) return;
        const NoteRecord& note = list.notes[n];
        // The slack reaches slightly before the start. Where two notes touch, both match for that
        // last 0.0001 s and the one tested later wins.
        if (!(note.start - kEpsilon < t && t < note.end)) return;
        if (!IsNoteShown(&note, -1, -1.0f)) return;
        const uint32_t entries = std::min<uint32_t>(note.chordCount, kMaxChordEntries);
        for (uint32_t e = 0; e < entries; ++e) {
            int32_t lower = 0, upper = 0;
            // Passing t as both times asks for the rows of the entry at the pointer's time alone.
            NoteEntryYRange(note, e, t, t, geometry, &lower, &upper);
            if (std::min(lower, upper) <= row && row <= std::max(lower, upper)) {
                g_currentNote = static_cast<int32_t>(n);
                g_currentChordEntry = static_cast<int32_t>(e);
            }
        }
    };
    const uint32_t selected = std::min<uint32_t>(g_selectedNoteCount, kMaxSelectedNotes);
    // A selected note wins over an unselected one drawn on the same spot; the whole list is walked
    // only when no selected note was hit.
    for (uint32_t s = 0; s < selected; ++s) test(g_selectedNotes[s]);
    if (g_currentNote < 0)
        for (uint32_t n = 0; n < list.count; ++n) test(n);
    // Nothing is reset here. The caller must have set the current note to -1 and cleared the edge
    // flags, or an old hit would stand.
    if (g_currentNote < 0) return;

    const NoteRecord& note = list.notes[g_currentNote];
    // The limits are turned into seconds by the width of a pixel. At 100 pixels per second a 0.3 s
    // note has a third of 0.1 s, cut to 0.07 s (7 pixels), while a 0.06 s note keeps its third,
    // 0.02 s.
    const double zone = std::clamp((static_cast<double>(note.end) - note.start) / 3.0,
                                   kEdgeZoneMinPixels * pixel, kEdgeZoneMaxPixels * pixel);
    if (note.start - kEpsilon <= t && t < note.start + zone) {
        g_hoverNearStart = 1;
        // The outer half of the zone takes the joined edge and the inner half this note's edge
        // alone. With a zone of 0.06 s, a joined neighbour counts only in the first 0.03 s.
        if (t < note.start + zone / 2) {
            const int32_t joined = JoinedNeighbour(list, static_cast<uint32_t>(g_currentNote), true);
            if (joined >= 0) g_hoverJoined = 1, g_hoverJoinedNote = joined;
        }
    }
    if (note.end - kEpsilon - zone < t && t < note.end) {
        g_hoverNearEnd = 1;
        if (t > note.end - zone / 2) {
            const int32_t joined =
                JoinedNeighbour(list, static_cast<uint32_t>(g_currentNote), false);
            // On a note so short that both zones overlap, the neighbour after it replaces the one
            // found before it.
            if (joined >= 0) g_hoverJoined = 1, g_hoverJoinedNote = joined;
        }
    }
}

// Whether pitch-pane content row r (client y clientY) lies where bar lines
// are drawn: the top rows of the chromatic pane, else the staff band.
bool InBarLineBand(int32_t row, int32_t clientY, int32_t strip) {
    if (g_scaleMode & kScaleModeChromatic) {
        // The chromatic band is tested in client rows, so it stays at the top of the pane while
        // the pitches scroll. The staff band below uses content rows and scrolls along.
        const int32_t top = kPitchPaneTopMargin + strip;
        return clientY >= top && clientY < top + kBarHandleRows;
    }
    const int32_t top = g_staffLineY[0];
    const int32_t bottom = std::max(g_staffLineY[2], g_staffLineY[5]);
    // A negative top or a bottom above the top means no staff band, and nothing is hit.
    return top >= 0 && bottom >= top && row >= top && row <= bottom;
}

// The frequency of the chord entry at t in the Sonivell mode: its trace at the
// nearest frame whose value is not 0, else the entry's frequency.
double TraceFrequencyAt(const NoteRecord& note, uint32_t entry, double t, double secondsPerFrame) {
    const ChordEntry& chord = note.chord[entry];
    const NoteContour* contour = chord.contour;
    // Without a usable trace or frame length the entry's own frequency stands in, which also
    // avoids the division by zero below.
    if (!contour || !contour->frequency || !(secondsPerFrame > 0) ||
        contour->endFrame <= contour->firstFrame)
        return chord.frequency;
    // Trace frames count from the note's start: 0.05 s into the note at 0.01 s per frame is frame
    // 5.
    const int32_t frame = static_cast<int32_t>(std::lround((t - note.start) / secondsPerFrame));
    const int32_t span = contour->endFrame - contour->firstFrame;
    // Searches outwards from the pointer's frame, the earlier side first: for frame 5 the order is
    // 5, 4, 6, 3, 7. Frames outside the trace are skipped, and a trace of zeros falls through to
    // the entry's frequency.
    for (int32_t d = 0; d <= span; ++d) {
        for (int32_t side : {frame - d, frame + d}) {
            if (side < contour->firstFrame || side >= contour->endFrame) continue;
            const float hz = ContourFundamentalAt(contour, side);
            if (hz > 0) return hz;
        }
    }
    return chord.frequency;
}

// Fills the pitch fields only and leaves the titles and times to the caller. The current note must
// be a valid index, which PitchPaneReadout checks first.
void NoteReadout(const TrackRecord& track, double t) {
    const NoteRecord& note = track.noteLists[0].notes[g_currentNote];
    const uint32_t entry = static_cast<uint32_t>(std::max(0, g_currentChordEntry));
    double hz = note.chord[entry].frequency;
    int32_t pitch = note.chord[entry].midiPitch;
    // Transcription mode shows the stored pitch. Otherwise the pitch follows the trace under the
    // pointer, so a bending note can read differently along its length.
    if (!(g_noteMode & kNoteModeTranscription)) {
        hz = TraceFrequencyAt(note, entry, t, track.secondsPerFrame);
        pitch = hz > 0 ? NearestMidiPitch(hz) : 0;
    }
    SetPitchFields(hz, pitch);
    g_readoutNote = g_currentNote;
}

// The first case that fits sets the titles: time selection, note, bar line or end, then the plain
// position. The fields are emptied beforehand, so what a case does not fill stays blank.
void PitchPaneReadout(const TrackRecord& track, double t, double hz,
                      const PitchPaneGeometry& geometry, PaneEnd end) {
    EmptyReadout();
    const bool onNote = g_currentNote >= 0 &&
                        static_cast<uint32_t>(g_currentNote) < track.noteLists[0].count;
    const uint32_t bars = std::min<uint32_t>(track.barCount, kMaxBars);
    // Returns whether a bar line or an end was under the pointer. Inside a time selection its
    // title and time replace those of the selection.
    auto endTitles = [&]() {
        if (g_hoverBar >= 0) {
            LoadText(g_readoutStatus, kTextBarline);
            FormatMinSec(g_readoutTime, track.barEnd[g_hoverBar]);
            g_readoutExtra[0] = 0;
            return true;
        }
        // Update reports this end only when the track has bars, so bars - 1 is a valid index.
        if (end == PaneEnd::kNotation) {
            LoadText(g_readoutStatus, kTextNotationEnd);
            FormatMinSec(g_readoutTime, track.barEnd[bars - 1]);
            g_readoutExtra[0] = 0;
            return true;
        }
        if (end == PaneEnd::kRecording) {
            LoadText(g_readoutStatus, kTextRecordingEnd);
            FormatMinSec(g_readoutTime, static_cast<float>(GetTrackDuration(-1)));
            g_readoutExtra[0] = 0;
            return true;
        }
        return false;
    };
    auto frequencyFields = [&]() {
        g_readoutFrequency = static_cast<float>(hz);
        // Below the pane's lowest frequency only the number is kept; the pitch name and the text
        // stay empty.
        if (hz > 0 && hz >= geometry.lowHz) SetPitchFields(hz, NearestMidiPitch(hz));
    };

    if (TimeSelectionInForce() && g_timeSelStart <= t && t < g_timeSelEnd) {
        LoadText(g_readoutStatus, kTextTimeSelection);
        FormatMinSec(g_readoutTime, g_timeSelStart);
        FormatMinSec(g_readoutExtra, g_timeSelEnd);
        // A note inside the selection adds its pitch but leaves the selection's title and times in
        // place.
        if (onNote)
            NoteReadout(track, t);
        else if (!endTitles())
            frequencyFields();
        return;
    }
    if (onNote) {
        const NoteRecord& note = track.noteLists[0].notes[g_currentNote];
        LoadText(g_readoutStatus, kTextNote);
        FormatMinSec(g_readoutTime, note.start);
        FormatMinSec(g_readoutExtra, note.end);
        NoteReadout(track, t);
        return;
    }
    if (endTitles()) return;
    if (!g_rubberBandActive) {
        LoadText(g_readoutStatus, kTextPerformance);
        FormatMinSec(g_readoutTime, static_cast<float>(t));
    } else {
        LoadText(g_readoutStatus, TimeSelectionInForce() ? kTextTimeSelection : kTextNoteSelection);
        FormatMinSec(g_readoutTime, g_timeSelStart);
        FormatMinSec(g_readoutExtra, g_timeSelEnd);
    }
    frequencyFields();
}

void LaneReadout(double t) {
    EmptyReadout();
    const int32_t lane = g_hoverLane;
    if (g_hoverHandle == 1 || g_hoverHandle == 2) {
        LoadText(g_readoutStatus, kTextShow);
        NumberedText(g_readoutTime, kTextTrack,
                     (g_hoverHandle == 1 ? g_trackAboveView : g_trackBelowView) + 1);
        return;
    }
    if (g_hoverHandle == 3 || g_hoverHandle == 4) {
        const TrackRecord* track = CurrentTrackOrNull();
        const int32_t target = g_hoverHandle == 3 ? g_noteBeforeView : g_noteAfterView;
        LoadText(g_readoutStatus, kTextShow);
        NumberedText(g_readoutTime, kTextTrack, lane + 1);
        // The track title is already set, so when the target note is not in the list the read-out
        // keeps it and only the position is left out.
        if (!track || target < 0 || static_cast<uint32_t>(target) >= track->noteLists[0].count)
            return;
        const NoteRecord& note = track->noteLists[0].notes[target];
        // The handle before the view leads to a note that lies to the left, so its end is shown;
        // the one after it shows the start.
        const float at = g_hoverHandle == 3 ? note.end : note.start;
        if (track->flags & kTrackAudioNotes) {
            FormatMinSec(g_readoutExtra, at);
        } else {
            const int32_t bar = CurrentBarAt(at);
            if (bar >= 0) NumberedText(g_readoutExtra, kTextBar, bar + 1);
        }
        return;
    }
    if ((TimeSelectionInForce() && g_timeSelMode && g_timeSelStart <= t && t < g_timeSelEnd) ||
        g_rubberBandActive) {
        LoadText(g_readoutStatus, kTextTimeSelection);
        FormatMinSec(g_readoutTime, g_timeSelStart);
        FormatMinSec(g_readoutExtra, g_timeSelEnd);
        return;
    }
    const bool audio = IsAudioTrack(lane);
    LoadText(g_readoutStatus, g_hoverInLabelColumn ? kTextTrackSelector
                              : audio              ? kTextAudio
                                                   : kTextScorePreview);
    NumberedText(g_readoutTime, kTextTrack, lane + 1);
    if (audio) {
        // A time past the end of the lane's recording is left out, though the title and track
        // number stay.
        if (t >= 0 && t < FramesToSeconds(g_tracks[lane].frameCount, lane))
            FormatMinSec(g_readoutExtra, static_cast<float>(t));
    } else if (g_hoverLaneBar >= 0) {
        NumberedText(g_readoutExtra, kTextBar, g_hoverLaneBar + 1);
    }
}

// A handle already in g_cursors wins. Otherwise a resource of 0 means the system cursor.
// LoadCursorW returns shared handles, so nothing has to be destroyed.
HCURSOR Cursor(int slot, const WCHAR* system, UINT resource) {
    if (g_cursors[slot]) return g_cursors[slot];
    return resource ? LoadCursorW(g_hInstance, MAKEINTRESOURCEW(resource))
                    : LoadCursorW(nullptr, system);
}

// The divider and panel flags go as well; a caller that still needs them has to save them first,
// as Update does.
void Clear() {
    ClearNoteFields();
    ClearLaneFields();
    g_hoverInstrument = g_hoverDivider = g_hoverAudioStrip = g_hoverOverPanel = 0;
    EmptyReadout();
}

// The first condition that holds decides, so the order is the priority: a running rubber band
// outranks whatever lies under the pointer, and a pending paste outranks notes and bar lines.
void PickCursor() {
    const bool onNote = g_currentNote >= 0;
    HCURSOR cursor = nullptr;
    const HCURSOR arrow = Cursor(kCursorArrow, IDC_ARROW, 0);
    const HCURSOR iBeam = Cursor(kCursorIBeam, IDC_IBEAM, 0);
    const HCURSOR sizing = Cursor(kCursorSizeWestEast, IDC_SIZEWE, 0);
    if (g_trackDialogOpen) {
        // The flag is used up here: it forces the arrow for one call, and the next call goes by
        // the hover state again.
        g_trackDialogOpen = 0;
        cursor = arrow;
    } else if (g_rubberBandActive) {
        cursor = TimeSelectionInForce() ? iBeam : arrow;
    } else if (g_hoverDivider) {
        cursor = Cursor(kCursor209, nullptr, 209);
    } else if (g_hoverOverPanel) {
        cursor = arrow;
    } else if (g_pendingPasteKind) {
        cursor = Cursor(kCursor148, nullptr, 148);
    } else if (g_hoverHandle) {
        cursor = arrow;
    } else if (g_hoverBar >= 0) {
        cursor = sizing;
    } else if (onNote && g_hoverJoined) {
        // Must come before the plain edge test, because a joined edge has its near-start or
        // near-end flag set too.
        cursor = Cursor(kCursor208, nullptr, 208);
    } else if (onNote && (g_hoverNearStart || g_hoverNearEnd)) {
        cursor = sizing;
    } else if (onNote || g_hoverInstrument) {
        cursor = arrow;
    } else if (g_hoverInPitchPane) {
        cursor = iBeam;
    } else if (g_hoverInLabelColumn && g_hoverLane >= 0 &&
               static_cast<uint32_t>(g_hoverLane) < g_trackCount) {
        cursor = Cursor(kCursor212, nullptr, 212);
    } else if (g_hoverLane >= 0 && g_hoverLane == g_currentTrack) {
        cursor = iBeam;
    } else {
        cursor = arrow;
    }
    SetCursor(cursor);
}

void Update(int32_t contentX, int32_t clientY) {
    // Returns before anything is touched, so the hover state and the cursor stay as they were.
    if (g_panActive || g_popupMenu || !ViewExists() || IsAudioBusy()) return;

    if (UpdateWaveviewScrollBars(TRUE)) ScrollToTime(g_currentTrack, FALSE, -1.0f);
    g_hoverOverPanel =
        HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, contentX, clientY) ? 1 : 0;
    RECT client = {};
    GetClientRect(g_hwndWaveview, &client);
    const int32_t width = client.right - client.left;
    const int32_t height = client.bottom - client.top;
    const WaveviewLayout layout = LayoutWaveview(width, height, GetSystemMetrics(SM_CXVSCROLL));
    const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(height);
    // Undoes the scroll that the caller added, with the same rounding, so the two cancel: at
    // scroll 100.6, client 50 arrives as 151 and becomes 50 again.
    const int32_t clientX = contentX - static_cast<int32_t>(g_trackViewScrollX + 0.5f);
    const int32_t y = clientY;

    const bool dragging = g_dragMode != 0 || g_rubberBandActive;
    const bool onlyAudioTrack = g_trackCount == 1 && (g_tracks[0].flags & kTrackAudioNotes);
    const int32_t lanesTop = height - layout.lanePane - 28;
    // During a drag the flag keeps its value from the start, so a divider drag stays one when the
    // pointer leaves the five rows.
    if (!dragging && !onlyAudioTrack) g_hoverDivider = y >= lanesTop && y < lanesTop + 5;
    if (onlyAudioTrack) g_hoverDivider = 0;
    g_hoverAudioStrip = layout.strip && y >= kPitchPaneTopMargin &&
                        y < kPitchPaneTopMargin + kWaveOverviewStrip;

    const bool playing = IsPlaying(true);
    // Only range playback with IsPlaying(false) also true gets past this point during playback;
    // the tests below then check playing before they change lane or note fields.
    if (IsAudioBusy() || (playing && !(g_rangePlayback && IsPlaying(false)))) {
        const uint8_t overPanel = g_hoverOverPanel;
        ClearHoverState();
        SetCursorFromHover();
        if (overPanel && !playing) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
        return;
    }

    const bool outside =
        clientX < 4 || clientX >= width - 4 - GetSystemMetrics(SM_CXVSCROLL);
    if ((outside || g_hoverDivider || g_hoverOverPanel) && !dragging && !playing) {
        const uint8_t divider = g_hoverDivider, overPanel = g_hoverOverPanel;
        WCHAR title[kReadoutLength];
        // Clearing empties the status text too, so the title is copied out first and put back when
        // a panel button is hit.
        Text_Copy(title, kReadoutLength, g_readoutStatus);
        ClearHoverState();
        g_hoverDivider = divider;
        g_hoverOverPanel = overPanel;
        if (divider)
            LoadText(g_readoutStatus, kTextDivider);
        else if (overPanel)
            Text_Copy(g_readoutStatus, kReadoutLength, title);
        SetCursorFromHover();
        return;
    }

    TrackRecord* track = CurrentTrackOrNull();
    const int32_t origin = TimeOriginX();
    // Left of the time origin the client position is used, because that part does not scroll. With
    // the origin at 120 and scroll 300, client 50 stays 50 and client 200 becomes 500.
    const int32_t x = clientX < origin ? clientX : contentX;
    const double scale = ViewPixelsPerSecond();
    // Seconds per pixel, used to turn the pixel tolerances into times; 0 when there is no valid
    // scale.
    const double pixel = scale > 0 ? 1.0 / scale : 0.0;
    const bool hasFrames = track && track->frameCount > 0 && scale > 0;
    const double t = hasFrames ? (x - origin + 1) / scale : 0.0;

    if (!dragging && !playing) {
        g_hoverInstrument = clientX >= 4 && clientX < g_trackLabelWidth + 74 &&
                            y < kPitchPaneTopMargin + layout.strip + layout.pitchHeight;
        const int32_t oldHandle = g_hoverHandle;
        ClearLaneFields();
        if (y >= lanesTop && y < layout.lanePaneBottom) {
            g_hoverLane = LaneAtY(y - lanesTop + g_trackViewScrollY);
            if (clientX < g_labelColumnRight && !g_hoverOverPanel) {
                g_hoverInLabelColumn = 1;
                // Where the areas of both track handles overlap in a low pane, the one for the
                // track above wins.
                if (g_trackAboveView >= 0 && y < lanesTop + 64)
                    g_hoverHandle = 1;
                else if (g_trackBelowView >= 0 && y > layout.lanePaneBottom - 32)
                    g_hoverHandle = 2;
            } else if (g_hoverLane == g_currentTrack && g_noteBeforeView >= 0 &&
                       clientX < g_trackLabelWidth + 2 * g_trackLaneMargin + 114) {
                g_hoverHandle = 3;
            } else if (g_hoverLane == g_currentTrack && g_noteAfterView >= 0 &&
                       clientX > width - 72 && clientX < width - 24) {
                g_hoverHandle = 4;
            } else if (g_noteMode & kNoteModeTranscription) {
                g_hoverLaneBar = ReferenceBarAt(t);
            }
        }
        // Repaints only when the handle changed, not on every pointer move.
        if (g_hoverHandle != oldHandle) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
    }

    const double drawnEnd =
        origin + (track ? FramesToSeconds(track->frameCount, g_currentTrack) : 0.0) * scale + 15;
    const bool inPitchPane = track && x >= origin && x <= drawnEnd &&
                             y >= kPitchPaneTopMargin + layout.strip && y < lanesTop;
    const bool busyOutput = playing || g_isRecording || g_isOpeningAudio || g_midiRecording;
    if (!inPitchPane) {
        if (!dragging) {
            ClearNoteFields();
            if (y < lanesTop)
                ClearLaneFields();
            else
                g_hoverInstrument = 0;
        }
        SetCursorFromHover();
        const bool onLane = g_hoverLane >= 0 && static_cast<uint32_t>(g_hoverLane) < g_trackCount;
        // Over a lane, the divider or the audio strip the text is set below instead, and during
        // playback or recording it is left alone.
        if (!busyOutput && !onLane && !g_hoverDivider && !g_hoverAudioStrip) EmptyReadout();
        if (g_hoverDivider) {
            EmptyReadout();
            LoadText(g_readoutStatus, kTextDivider);
        } else if (g_hoverAudioStrip) {
            if (!playing) {
                EmptyReadout();
                LoadText(g_readoutStatus, kTextOriginalAudio);
            }
        } else if (onLane && !playing) {
            LaneReadout(t);
        }
        return;
    }

    PaneEnd end = PaneEnd::kNone;
    double hz = 0.0;
    {
        // Held to the end of the block, because the repaint test and the read-out still use the
        // note found by the search.
        project_format::ModelLock lock(true);
        const int32_t oldNote = g_currentNote, oldEntry = g_currentChordEntry,
                      oldBar = g_hoverBar;
        g_hoverInPitchPane = 1;
        const int32_t row = y - 1 + g_pitchScrollY;
        const int32_t paneTop = kPitchPaneTopMargin + layout.strip;
        // Outside the pane's height hz stays 0, which also rules out the bar line test below.
        if (row >= paneTop && row <= paneTop + geometry.height) {
            hz = (g_scaleMode & kScaleModeChromatic)
                     ? YToFrequency(row, geometry)
                     : FrequencyAtY(row, g_currentClefOffset, geometry, geometry.lowHz,
                                    geometry.highHz);
        }
        // A pending press freezes the hit just as a running drag does, so the drag begins on the
        // note that was pressed.
        if (!dragging && g_dragPending.load() == 0) {
            g_currentNote = g_currentChordEntry = -1;
            g_hoverNearStart = g_hoverNearEnd = g_hoverJoined = 0;
            g_hoverJoinedNote = -1;
            g_hoverBar = -1;
            const NoteList& list = track->noteLists[0];
            FindNoteAt(list, t, row, geometry, pixel);

            const uint32_t bars = std::min<uint32_t>(track->barCount, kMaxBars);
            if (hz != 0.0 && InBarLineBand(row, y, layout.strip)) {
                // The last bar's end is left out here, as it belongs to the end of the notation
                // below.
                for (uint32_t i = 0; i + 1 < bars; ++i) {
                    if (track->barEnd[i] - kBarHitBefore * pixel <= t &&
                        t < track->barEnd[i] + kBarHitAfter * pixel) {
                        g_hoverBar = static_cast<int32_t>(i);
                        // A bar line takes precedence over a note at the same spot, so the note
                        // just found is dropped with its edge flags.
                        g_currentNote = g_currentChordEntry = -1;
                        g_hoverNearStart = g_hoverNearEnd = g_hoverJoined = 0;
                        g_hoverJoinedNote = -1;
                    }
                }
                if (g_hoverBar < 0 && bars > 0) {
                    // At 100 pixels per second and a last bar ending at 10 s, the mark lies at
                    // 10.05 s and is hit from 9.98 s up to 10.11 s.
                    const double notationEnd = track->barEnd[bars - 1] + kNotationEndOffset * pixel;
                    if (notationEnd - kBarHitBefore * pixel <= t &&
                        t < notationEnd + kBarHitAfter * pixel)
                        end = PaneEnd::kNotation;
                    else if (t >= GetTrackDuration(-1) - kBarHitBefore * pixel)
                        end = PaneEnd::kRecording;
                }
            }
            g_hoverNote = g_currentNote;
        }
        if (g_currentNote != oldNote || g_currentChordEntry != oldEntry || g_hoverBar != oldBar)
            InvalidateRect(g_hwndWaveview, nullptr, FALSE);
        SetCursorFromHover();
        if (!busyOutput) PitchPaneReadout(*track, t, hz, geometry, end);
    }
}

}  // namespace hover_hit

void ClearHoverState() {
    hover_hit::Clear();
}

void SetCursorFromHover() {
    hover_hit::PickCursor();
}

void UpdateHoverAtPointer() {
    if (!IsRealHandle(g_hwndWaveview) || !IsWindow(g_hwndWaveview)) return;
    POINT pointer{};
    GetCursorPos(&pointer);
    ScreenToClient(g_hwndWaveview, &pointer);
    // Adds the scroll rounded exactly as Update takes it off, so the client position survives the
    // trip.
    UpdateHover(g_hwndWaveview, pointer.x + static_cast<int32_t>(g_trackViewScrollX + 0.5f),
                pointer.y);
}

// The window argument is not used; the test runs against g_hwndWaveview.
void UpdateHover(HWND, int32_t contentX, int32_t clientY) {
    hover_hit::Update(contentX, clientY);
}
