// Track creation with its dialogs, track deletion and the note-filled track.
#include "trackview/track_creation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/globals.h"
#include "app/instrument_dialogs.h"
#include "app/program_entry.h"
#include "app/song_setup.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "model/bars.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/bar_list.h"
#include "rhythm/rhythm.h"
#include "score/instrument_table.h"
#include "score/score_session.h"
#include "trackview/internal/track_command_support.h"
#include "trackview/pitch_mapping.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "trackview/time_edits.h"
#include "trackview/view_layout.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

int32_t g_newTrackPurpose = 0;
uint8_t g_instrumentForAllTracks = 0;
uint8_t g_tempoFromPerformanceAllowed = 0;
uint32_t g_compositionCounter = 1;

// Named, not anonymous: the unity build joins this file with others that
// have helpers of the same names.
namespace track_creation_detail {

using track_commands::IsTrack;
using track_commands::SetWaitCursor;

constexpr UINT kSongSetupTemplate = 1152;
constexpr UINT kNewTrackInstrumentTemplate = 1153;
constexpr int32_t kHandMadeBars = 30;

// Holds g_modelMutex for the enclosing scope, so that each early return inside that scope releases
// it too. Without a mutex both ends do nothing. A Win32 mutex can be taken again by the thread
// that owns it, so a function called under this lock may take it as well, provided it releases it
// as often.
class TrackListLock {
public:
    TrackListLock() {
        if (g_modelMutex) WaitForSingleObject(g_modelMutex, INFINITE);
    }
    ~TrackListLock() {
        if (g_modelMutex) ReleaseMutex(g_modelMutex);
    }
    TrackListLock(const TrackListLock&) = delete;
    TrackListLock& operator=(const TrackListLock&) = delete;
};

void InvalidateTrackList() {
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview))
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

// Seconds of one bar of the track's time signature at tempo; a broken
// signature or tempo reads as 4/4 at 120.
double BarSeconds(const TrackRecord& track, int32_t tempo) {
    // The tempo counts quarter notes per minute, whatever the denominator: 4/4 at 120 gives 4 * 4
    // / 4 * 60 / 120 = 2 seconds, 6/8 at 120 gives 6 * 4 / 8 * 60 / 120 = 1.5 seconds.
    const double numerator = track.timeSigNumerator ? track.timeSigNumerator : 4;
    const double denominator = track.timeSigDenominator ? track.timeSigDenominator : 4;
    return numerator * 4.0 / denominator * 60.0 / (tempo > 0 ? tempo : 120);
}

// Rounds to the nearest whole frame and never below zero: 0.126 s with frames of 0.01 s is 12.6 +
// 0.5001, cut to 13, so 0.13 s. The small excess over one half sends a ratio up that arithmetic
// left just short of the middle. Without a frame length the time is only kept from being negative.
float SnapToFrame(double seconds, double secondsPerFrame) {
    if (secondsPerFrame <= 0) return static_cast<float>(std::max(0.0, seconds));
    return static_cast<float>(std::trunc(std::max(0.0, seconds / secondsPerFrame + 0.5001)) *
                              secondsPerFrame);
}

// The five titles a new document is known by: "MelvantaComposition<n>".
void NameNewComposition() {
    WCHAR format[64] = {};
    LoadStringW(nullptr, 11571, format, 64);
    WCHAR name[MAX_PATH] = {};
    FormatText(name, MAX_PATH, format, static_cast<int>(g_compositionCounter++));
    StripPathAndExtension(g_documentTitle, name);
    for (WCHAR* title : g_sourceTitles) Text_Copy(title, MAX_PATH, g_documentTitle);
}

// A work file left over under this track's number would otherwise be taken for the new track's
// own. A path that cannot be built or a file that does not exist is passed over silently.
void DeleteCompanionFile(int32_t track) {
    WCHAR path[MAX_PATH] = {};
    if (!SharedPath(path, TrackWorkFileName(track, u"ssk", 0))) return;
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) File_Delete(path);
}

// The dialogs before a track is made: the song set-up for a first track, the
// instrument for the first or, unless one instrument serves all, each later
// one.  False when the user cancelled; name is set when one was chosen.
bool RunNewTrackDialogs(BOOL withBars, BOOL noDialogs, int32_t purpose, const WCHAR** name) {
    // The loop goes round only when the instrument dialog of a first track ends with anything but
    // 1; the other paths return.
    for (;;) {
        // Starts as 1 so that a skipped set-up dialog leads on to the instrument question just as
        // a plain confirmation does.
        INT_PTR choice = 1;
        if (!noDialogs && g_trackCount == 0) {
            g_tempoFromPerformanceAllowed = withBars ? 0 : 1;
            choice = UniDialogBoxParam(MAKEINTRESOURCEW(kSongSetupTemplate), g_hwndFrame,
                                       SongSetupDlgProc, 0);
            if (choice <= 0) return false;
            // Result 2 skips the instrument dialog now, because choice is no longer 1, and for
            // later tracks through the flag. The name then stays null unless the purpose presets
            // one.
            if (choice == 2) g_instrumentForAllTracks = 1;
        }
        // Only a preset: when the instrument dialog runs and is confirmed, its choice replaces
        // this name.
        if (purpose == 4) *name = u"Piano";
        if (choice == 1 && !noDialogs && (g_trackCount == 0 || !g_instrumentForAllTracks)) {
            const INT_PTR instrument = UniDialogBoxParam(
                MAKEINTRESOURCEW(kNewTrackInstrumentTemplate), g_hwndFrame, InstrumentDlgProc, 0);
            if (instrument == 1) {
                *name = g_defaultTrackName;
                return true;
            }
            // Back returns to the song set-up for a first track.
            if (g_trackCount == 0) continue;
            return false;
        }
        return true;
    }
}

// Blank time of the reference track's bar count at its tempo (30 bars at the
// metronome tempo when there is none), then one bar the rhythm code extends.
void LayOutHandMadeBars(int32_t made) {
    // The result may be no valid index, hence the range check before the record is read. The new
    // track itself does not count as a reference, and neither does a track with a single bar,
    // which is all that a freshly laid out track has.
    const uint32_t reference = FindReferenceTrack();
    int32_t bars = kHandMadeBars;
    int32_t tempo = g_metronomeTempo;
    if (static_cast<int32_t>(reference) != made && g_trackCount >= 2 && reference < g_trackCount &&
        g_tracks[reference].barCount > 1) {
        bars = static_cast<int32_t>(std::min<uint32_t>(g_tracks[reference].barCount, kMaxBars));
        tempo = TempoFromFirstBarredTrack();
    }
    if (tempo <= 0) tempo = 120;
    g_songTempo = tempo;
    TrackRecord& record = g_tracks[made];
    const double bar = BarSeconds(record, tempo);
    // The call names no track; CreateNewTrack has made the new one current before coming here.
    // Thirty bars of 4/4 at 120 give 30 * 2 = 60 seconds of blank time.
    InsertBlankTime(0.0f, static_cast<float>(bars * bar));
    // Set after the blank time is in, so that the table holds exactly one bar starting at 0
    // whatever the insertion left there. The rebuild has to follow, since it works from these
    // values.
    record.barCount = 1;
    record.barEnd[0] = static_cast<float>(bar);
    record.barOrigin = 0.0f;
    BarList_Get()->rebuild();
    UpdateWaveviewExtent();
}

}  // namespace track_creation_detail

// Runs in stages: the refusals, the dialogs, the undo step, then the change under the lock. The
// dialogs come before the undo step so that cancelling stores none, and before the lock so that
// g_modelMutex is not held while the user decides.
bool CreateNewTrack(int32_t index, BOOL withBars, BOOL hasAudio, BOOL noDialogs, int32_t purpose) {
    using namespace track_creation_detail;
    // A drag is ended even when one of the checks below then refuses the track.
    if (g_dragMode != 0 || g_dragPending || g_dragActive) Drag_End(g_hwndWaveview);
    if (IsAudioBusy() && !g_pluginSession && !g_midiDeviceMode) return false;
    // IsPlaying(true) counts paused playback too, IsPlaying(false) does not. A range that is
    // really playing therefore passes, while a paused range or any other playback refuses.
    if (IsPlaying(true) && !(g_rangePlayback && IsPlaying(false))) return false;
    // Gives 3 with bars and 2 without; any nonzero withBars counts as one.
    if (purpose < 0) purpose = (withBars ? 1 : 0) + 2;
    if (index < 0 || static_cast<uint32_t>(index) > g_trackCount) return false;
    // Refuses one short of the table size, so this function does not fill the last slot.
    if (g_trackCount >= kMaxTracks - 1) {
        ShowMessageId(11545);
        return false;
    }

    const WCHAR* name = nullptr;
    if (g_applicationMode) {
        g_newTrackPurpose = purpose;
        if (!RunNewTrackDialogs(withBars, noDialogs, purpose, &name)) return false;
    }
    if (purpose == 3 && g_trackCount == 0) NameNewComposition();
    // Taken before the list changes. A first track has no earlier state to store, and a step that
    // cannot be stored does not stop the track from being made.
    if (g_trackCount > 0) StoreUndoStep(nullptr, FALSE);

    {
        TrackListLock lock;
        const int32_t made = MVAddTrack(static_cast<uint32_t>(index), 1, TRUE, FALSE);
        if (made < 0) return false;
        TrackRecord& record = g_tracks[made];
        if (!hasAudio) record.sourceTrack = kNoSourceTrack;
        // Purpose 4 sets the flag, purpose 3 takes it over when any other track has it, and the
        // other purposes clear it, whatever MVAddTrack put there.
        bool viewFlag = purpose == 4;
        if (purpose == 3)
            for (uint32_t t = 0; t < g_trackCount; ++t)
                if (static_cast<int32_t>(t) != made && (g_tracks[t].flags & kTrackViewFlag))
                    viewFlag = true;
        record.flags = static_cast<uint8_t>(viewFlag ? record.flags | kTrackViewFlag
                                                     : record.flags & ~kTrackViewFlag);
        g_pendingPasteKind = 0;
        CreateWaveviewWindow();
        record.flags &= static_cast<uint8_t>(~(kTrackLiveFed | kTrackNoWorkFile));
        DeleteCompanionFile(made);
        // SelectTrack may refuse; the index is then set directly, because the key text and the bar
        // layout below count on the new track being current.
        if (!SelectTrack(made, FALSE)) g_currentTrack = made;
        if (name) {
            // The record holds 127 characters and the terminator.
            Text_Copy(record.name, kTrackNameLength, name);
            record.name[kTrackNameLength - 1] = 0;
            SetTrackKeyText(nullptr, FALSE);
        }
        if (withBars) LayOutHandMadeBars(made);
    }
    // The model has moved on from the stored step. UndoTracks passes this flag as keepCount, so
    // clearing it makes the next undo drop the steps that lay ahead for redo.
    g_trackUndoSaved = 0;
    InvalidateTrackList();
    return true;
}

bool DeleteTrack(int32_t track, BOOL storeUndo) {
    using namespace track_creation_detail;
    // The last remaining track cannot be deleted, so index 0 is still valid after the removal.
    if (g_trackCount < 2 || !IsTrack(track)) return false;
    if (g_rangePlayback && IsPlaying(true)) {
        StopAudioPlayback(FALSE);
        StopMidiPlayback();
    }
    if (storeUndo) {
        // The list carries the track's notes into the step's second file, from which an undo gets
        // their pitch traces back. StoreUndoStep does not free it.
        UndoNoteList list;
        AddTrackToUndoList(track, &list);
        StoreUndoStep(&list, FALSE);
        FreeUndoNoteList(&list);
    }
    {
        TrackListLock lock;
        MVRemoveTrack(static_cast<uint32_t>(track));
        // Moves to the lower neighbour, whose index the removal does not touch: 5 gives 4, while 1
        // and 0 both give 0.
        const int32_t next = track > 1 ? track - 1 : 0;
        // The selection must move even when the view refuses it (busy audio).
        if (!SelectTrack(next, FALSE)) g_currentTrack = next;
    }
    if (storeUndo) g_trackUndoSaved = 0;
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview) && IsWindowVisible(g_hwndWaveview))
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
    return true;
}

// Allocates all notes at the end of the list first, then opens a gap at the start time and writes
// one note per beat into it. The track is made current meanwhile because several calls, such as
// BarIntervalAt and SetChordEntryGain, take no track number; each return after the switch has to
// put the previous one back.
bool FillTrackWithNotes(int32_t track, BOOL newBars, float start, float end) {
    using namespace track_creation_detail;
    if (!IsTrack(track)) return false;
    TrackListLock lock;
    const int32_t previous = g_currentTrack;
    g_currentTrack = track;
    TrackRecord& record = g_tracks[track];
    const double spf = record.secondsPerFrame;
    const int32_t numerator = record.timeSigNumerator ? record.timeSigNumerator : 4;
    const double bar = BarSeconds(record, g_songTempo);
    const double trackEnd = GetTrackDuration(track);
    const int32_t firstBar = std::max(0, BarIntervalAt(nullptr, nullptr, start, FALSE));

    // One frame is added so that a span rounded slightly short still counts its last bar: with 2 s
    // bars and 0.01 s frames, 7.995 s gives 8.005 / 2, cut to 4 instead of 3.
    const int64_t fitting = static_cast<int64_t>(std::trunc((end - start + spf) / bar));
    // Signed arithmetic, so a full bar table gives zero or less and not a huge unsigned number. No
    // room and no whole bar both end as success with nothing added.
    const int64_t barRoom = static_cast<int64_t>(kMaxBars) - record.barCount;
    const int32_t bars = static_cast<int32_t>(std::min(barRoom, fitting));
    if (bars <= 0) {
        g_currentTrack = previous;
        return true;
    }

    NoteList& list = record.noteLists[0];
    const uint32_t oldCount = list.count;
    const uint32_t added = static_cast<uint32_t>(bars) * static_cast<uint32_t>(numerator);
    for (uint32_t i = 0; i < added; ++i) {
        // A failure removes the notes added so far. The older notes have not been moved yet, so
        // the list is back as it was. list.notes is first read after this loop, so it does not
        // matter whether growing moves the array.
        if (MVAddNote(static_cast<uint32_t>(track), 0)) continue;
        while (list.count > oldCount) MVRemoveNote(static_cast<uint32_t>(track), 0);
        g_currentTrack = previous;
        return false;
    }

    // Applies to a table of a single bar, as LayOutHandMadeBars leaves it. Each end is counted
    // from the origin and not from the previous rounded end, so frame rounding does not add up
    // over many bars.
    if (newBars && start == 0.0f && record.barCount == 1 &&
        firstBar + bars <= static_cast<int32_t>(kMaxBars)) {
        record.barOrigin = 0.0f;
        record.barCount = static_cast<uint32_t>(bars);
        const double origin = firstBar > 0 ? record.barEnd[firstBar - 1] : record.barOrigin;
        for (int32_t k = 0; k < bars; ++k)
            record.barEnd[firstBar + k] = SnapToFrame(origin + bar * (k + 1), spf);
    }

    // Zeroed first, so a lookup that fills in nothing leaves clefCount at 0 and clef 2 is used, as
    // it is for clef 12.
    InstrumentEntry entry{};
    FindInstrumentByName(record.name, nullptr, -1, nullptr, &entry, nullptr);
    const int32_t clef = entry.clefCount == 0 || entry.clefs[0] == 12 ? 2 : entry.clefs[0];
    int32_t bottom = 0, top = 0;
    ClefStaffRange(clef, 0, &bottom, &top);
    // The middle of the staff, rounded up: a range of 64 to 77 gives 142 / 2 = 71.
    const int32_t pitch = (bottom + top + 1) / 2;

    // Finds the first old note at or after the start. The millisecond of tolerance puts a note
    // that begins practically at the start behind the new ones.
    uint32_t at = 0;
    while (at < oldCount && list.notes[at].start < start - 0.001f) ++at;
    SetWaitCursor(true);
    std::memmove(static_cast<void*>(list.notes + at + added), list.notes + at,
                 sizeof(NoteRecord) * (oldCount - at));
    // The gap may still hold the bytes of the notes just moved, contour pointers included. Without
    // the clearing two records could name the same contour.
    std::memset(static_cast<void*>(list.notes + at), 0, sizeof(NoteRecord) * added);

    // The neighbours on both sides limit the new notes; -1 stands for no neighbour.
    const float following = at + added < list.count ? list.notes[at + added].start : -1.0f;
    float previousEnd = at > 0 ? list.notes[at - 1].end : -1.0f;
    for (int32_t b = 0; b < bars; ++b) {
        const double barStart = start + b * bar;
        for (int32_t j = 0; j < numerator; ++j) {
            const uint32_t n = at + static_cast<uint32_t>(b * numerator + j);
            NoteRecord& note = list.notes[n];
            // With 2 s bars of 4/4, the second note of the first bar runs from 0.5 to 1.0 s after
            // the start.
            float noteStart = SnapToFrame(barStart + bar * j / numerator, spf);
            float noteEnd = SnapToFrame(barStart + bar * (j + 1) / numerator, spf);
            // Keeps the notes in order without overlap, also against the older note before the
            // gap. Only the last new note can meet the one behind it.
            if (noteStart < previousEnd) noteStart = previousEnd;
            if (n + 1 == at + added && following >= 0 && following < noteEnd) noteEnd = following;
            noteEnd = std::min(noteEnd, static_cast<float>(trackEnd));
            // Has to come after the other limits: a note that would begin past the track's end
            // gets zero length and not a negative one.
            noteEnd = std::max(noteEnd, noteStart);
            previousEnd = noteEnd;
            note.start = note.analysedStart = note.notatedStart = noteStart;
            note.end = note.analysedEnd = note.notatedEnd = noteEnd;
            InitNoteRecord(&note, 1);
            note.chord[0].midiPitch = static_cast<uint8_t>(pitch);
            // Equal temperament with A at 440 Hz: pitch 69 gives 13.75 * 2^5 = 440.
            note.chord[0].frequency = static_cast<float>(13.75 * std::pow(2.0, (pitch - 9) / 12.0));
            note.chord[0].level = 0x40000;
            NotationPart& part = note.rhythmParts[0];
            part.duration = 5;
            part.bar = static_cast<uint32_t>(firstBar + b);
            part.tupletNormal = part.tupletActual = 1;
            note.rhythmPartCount = 1;
            CreateNoteContour(&note, 0, nullptr);
            SetChordEntryGain(static_cast<int32_t>(n), 0, false, 76);
            UpdateChordEntryLevels(static_cast<int32_t>(n));
            note.listIndex = 0;
            note.voice = 0;
        }
    }

    // When the sort returns false, the rhythm is worked out here, from one bar before the new
    // notes to the track's end. The bar list is rebuilt first so that the new bar ends are in it,
    // and again once the previous track is current.
    if (!SortTrackNotes(track, 1, TRUE, 0, FALSE, TRUE)) {
        BarList_Get()->rebuild();
        if (list.count > 0)
            RecalculateRhythmRange(0x100, static_cast<float>(std::max(0.0, start - bar)),
                                   static_cast<float>(trackEnd));
        g_currentTrack = previous;
        BarList_Get()->rebuild();
    }
    g_currentTrack = previous;
    if (track == g_currentTrack)
        ScrollLanesToStaff(static_cast<int32_t>(TimeToContentX(start)), FALSE);
    SetWaitCursor(false);
    return true;
}
