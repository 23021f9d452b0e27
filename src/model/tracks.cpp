// Tracks: insertion, removal, moves, the audio reset and the reference track.
#include "model/tracks.h"

#include <algorithm>
#include <cstring>

#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "rhythm/rhythm.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/message.h"

namespace {

// Keeps the track array, the parallel selection flags and the work files on disk in step, since a
// track is known by its index in all three places. Insertion and moving first plan their file
// renames as a list of steps and touch the records once that list has succeeded, while removal
// shifts records and files together. Inserting a track hands over to the audio reset, which clears
// its progress and can build a new wave format from a neighbouring track. The shared globals are
// used without locking here, so callers must serialise access.
struct RenameStep {
    int32_t from;
    int32_t to;
};

// Runs the renames in order; when one fails, the ones already made are undone
// in reverse so that every file keeps the name it had.
bool RenameInSteps(const RenameStep* steps, size_t count) {
    // The order of the steps matters, because a rename fails when its destination exists; each
    // step must move into a name that an earlier step or a deletion has freed.
    for (size_t i = 0; i < count; ++i) {
        // The failed step needs no undoing here, since RenameTrackWorkFiles puts its own first
        // file back. If step 2 fails, steps 1 and 0 are reversed, in that order.
        if (RenameTrackWorkFiles(steps[i].from, steps[i].to)) continue;
        while (i-- > 0) RenameTrackWorkFiles(steps[i].to, steps[i].from);
        return false;
    }
    return true;
}

// MVAddTrack calls this after raising g_trackCount, so in mode 1 the first track of an empty model
// sees a count of 1 and gets the view flag alone, while later ones get both flags.
uint8_t InitialTrackFlags() {
    switch (g_newTrackFlagsMode) {
        case 1:
            return g_trackCount > 1 ? (kTrackViewFlag | kTrackRhythmFlag) : kTrackViewFlag;
        case 2:
            return kTrackRhythmFlag;
        default:
            return 0;
    }
}

// Tests against the capacity of the array, not g_trackCount, so a slot that holds no track at
// present also passes.
bool IsTrackSlot(int32_t index) {
    return index >= 0 && index < kMaxTracks;
}

}  // namespace

int32_t MVAddTrack(uint32_t position, uint8_t noteListCount, BOOL resetAudio, BOOL keepWorkFiles) {
    if (position > g_trackCount) {
        ShowError(u"MVAddTrack() - Track position past end");
        return -1;
    }
    // Guarantees that index g_trackCount is still inside the arrays, which the upward shift below
    // writes to.
    if (g_trackCount >= kMaxTracks) {
        ShowError(u"MVAddTrack() - Too many tracks");
        return -1;
    }
    const uint32_t p = position;

    // Files first, so that a refused rename leaves everything as it was.  The
    // top index is in no track's use: files left there are stale, and are
    // deleted just as they would be for a track appended there.
    if (p < g_trackCount) {
        if (!keepWorkFiles) DeleteTrackWorkFiles(static_cast<int32_t>(g_trackCount));
        RenameStep steps[kMaxTracks];
        size_t stepCount = 0;
        // Works from the top down so that each destination is already free. With 3 tracks and p =
        // 1 the steps are 2 to 3, then 1 to 2.
        for (uint32_t i = g_trackCount; i > p; --i)
            steps[stepCount++] = {static_cast<int32_t>(i - 1), static_cast<int32_t>(i)};
        if (!RenameInSteps(steps, stepCount)) {
            ShowError(u"MVAddTrack() - Work files could not be renamed");
            return -1;
        }
    }
    // Also runs downwards, so a record is copied before its slot is overwritten. The byte copy
    // hands the note list pointers to the new slot.
    for (uint32_t i = g_trackCount; i > p; --i) {
        std::memcpy(&g_tracks[i], &g_tracks[i - 1], sizeof(TrackRecord));
        g_trackSelected[i] = g_trackSelected[i - 1];
    }
    // Raised before the fields are filled in, because InitialTrackFlags and the source loop below
    // rely on the new count.
    ++g_trackCount;

    TrackRecord& record = g_tracks[p];
    g_trackSelected[p] = 0;
    // Both lists are cleared: the slot still holds the moved record's
    // pointers, which a later change of noteListCount would otherwise reach.
    std::memset(record.noteLists, 0, sizeof record.noteLists);
    record.noteListCount = noteListCount;
    record.barCount = 0;
    record.barOrigin = 0;
    record.flags = InitialTrackFlags();
    std::memcpy(record.name, g_defaultTrackName, sizeof record.name);
    // The copy takes the whole field, so the terminator is forced in case the default name fills
    // it.
    record.name[kTrackNameLength - 1] = 0;
    record.keySignature = 0;

    LinkChordNotes(static_cast<int32_t>(p), 0, 1);

    // If the current index equals p after a shift, current and record are the same slot, and the
    // assignments keep the time signature left there by the moved record.
    if (IsTrackSlot(g_currentTrack)) {
        const TrackRecord& current = g_tracks[g_currentTrack];
        record.timeSigNumerator = current.timeSigNumerator;
        record.timeSigDenominator = current.timeSigDenominator;
        record.timeSigSymbol = current.timeSigSymbol;
    } else {
        record.timeSigNumerator = g_newTrackTimeSigNumerator;
        record.timeSigDenominator = g_newTrackTimeSigDenominator;
        record.timeSigSymbol = g_newTrackTimeSigSymbol;
    }
    record.instrumentId = 0xFFFF;
    for (InstrumentSlot& slot : record.instrumentSlots) slot = {0xFF, 0};
    record.sourceTrack = static_cast<uint8_t>(p);

    // References at or above p follow their records upwards: with p = 1, sources 0, 1 and 2 become
    // 0, 2 and 3. The new track is skipped because its source is already its own final index.
    for (uint32_t i = 0; i < g_trackCount; ++i) {
        if (i == p) continue;
        uint8_t& source = g_tracks[i].sourceTrack;
        if (source != kNoSourceTrack && source >= p) ++source;
    }

    ResetTrackAudio(static_cast<int32_t>(p), resetAudio, keepWorkFiles);

    // Must follow ResetTrackAudio, which may write waveFormat itself; copying afterwards lets the
    // current track's format and analysis values stand. A track cannot serve as its own template,
    // hence the index test.
    if (g_trackCount > 1 && g_currentTrack != static_cast<int32_t>(p) &&
        IsTrackSlot(g_currentTrack)) {
        const TrackRecord& current = g_tracks[g_currentTrack];
        record.secondsPerFrame = current.secondsPerFrame;
        record.hopSamples = current.hopSamples;
        record.binWidthHz = current.binWidthHz;
        record.fineStepHz = current.fineStepHz;
        record.lowHz = current.lowHz;
        record.highHz = current.highHz;
        record.setupHopSamples = current.setupHopSamples;
        record.waveFormat = current.waveFormat;
    }
    return static_cast<int32_t>(p);
}

void MVRemoveTrack(uint32_t track) {
    if (track >= g_trackCount) {
        ShowError(u"MVRemoveTrack() - Track does not exist");
        return;
    }
    TrackRecord& removed = g_tracks[track];
    FreeTrackNotes(&removed, FALSE);
    if (g_currentTrack == static_cast<int32_t>(track)) {
        removed.notesDoneFrame = 0;
        removed.slicesReadyFrame = 0;
    }
    // Deleting these files frees the name that the first rename in the loop below moves into.
    DeleteTrackWorkFiles(static_cast<int32_t>(track));

    // Lowered first, so that i + 1 in the loop stops at the old last index. Removing track 1 of 4
    // copies 2 to 1, then 3 to 2.
    --g_trackCount;
    for (uint32_t i = track; i < g_trackCount; ++i) {
        std::memcpy(&g_tracks[i], &g_tracks[i + 1], sizeof(TrackRecord));
        g_trackSelected[i] = g_trackSelected[i + 1];
        // A failure leaves the file under its old name; nothing is deleted
        // after it, so no track's audio is lost.
        RenameTrackWorkFiles(static_cast<int32_t>(i + 1), static_cast<int32_t>(i));
    }
    // The vacated slot held a second copy of the last record's pointers.
    std::memset(&g_tracks[g_trackCount], 0, sizeof(TrackRecord));
    g_trackSelected[g_trackCount] = 0;

    // Sources are renumbered to match the closed gap: after removing track 2, a source of 3
    // becomes 2, a source of 1 stays, and a source of 2 becomes kNoSourceTrack.
    for (uint32_t i = 0; i < g_trackCount; ++i) {
        uint8_t& source = g_tracks[i].sourceTrack;
        if (source == kNoSourceTrack) continue;
        if (source == track)
            source = kNoSourceTrack;
        else if (source > track)
            --source;
    }
}

void RemoveAllTracks(BOOL keepWorkFiles, BOOL keepContours) {
    for (uint32_t i = 0; i < g_trackCount; ++i) {
        FreeTrackNotes(&g_tracks[i], keepContours);
        g_trackSelected[i] = 0;
        if (g_currentTrack == static_cast<int32_t>(i)) {
            g_tracks[i].notesDoneFrame = 0;
            g_tracks[i].slicesReadyFrame = 0;
        }
        // Keeping the contours also keeps the files, so deletion needs both arguments to be false.
        if (!keepWorkFiles && !keepContours) DeleteTrackWorkFiles(static_cast<int32_t>(i));
    }
    g_trackCount = 0;
    std::memset(g_trackSelected, 0, sizeof g_trackSelected);
}

void MoveTrack(uint32_t destination) {
    const int32_t s = g_dragTrack;
    const int32_t d = static_cast<int32_t>(destination);
    if (s == d) return;
    if (s < 0 || d < 0 || static_cast<uint32_t>(s) >= g_trackCount ||
        static_cast<uint32_t>(d) >= g_trackCount)
        return;

    // Room for one rename per track plus the two that park the dragged track's files and bring
    // them back.
    RenameStep steps[kMaxTracks + 2];
    size_t stepCount = 0;
    // Parking the dragged files under an index outside the track range frees name s for the
    // neighbour. For s = 3 and d = 1 the steps are 3 to parked, 2 to 3, 1 to 2, parked to 1.
    steps[stepCount++] = {s, kMovingTrackFileIndex};
    if (d < s) {
        for (int32_t i = s; i > d; --i) steps[stepCount++] = {i - 1, i};
    } else {
        for (int32_t i = s + 1; i <= d; ++i) steps[stepCount++] = {i, i - 1};
    }
    steps[stepCount++] = {kMovingTrackFileIndex, d};
    // The records have not been touched yet, so returning here leaves the model as it was.
    if (!RenameInSteps(steps, stepCount)) return;

    // The old value is kept because the branches below may change g_currentTrack, and the final
    // test against s must see the index from before the move.
    const int32_t current = g_currentTrack;
    if (d < s) {
        // Rotates the range d..s so that the dragged record comes first: for s = 3 and d = 1, A B
        // C D becomes A D B C.
        std::rotate(g_tracks + d, g_tracks + s, g_tracks + s + 1);
        std::rotate(g_trackSelected + d, g_trackSelected + s, g_trackSelected + s + 1);
        if (current >= d && current < s) g_currentTrack = current + 1;
    } else {
        // The opposite direction: for s = 1 and d = 3, A B C D becomes A C D B.
        std::rotate(g_tracks + s, g_tracks + s + 1, g_tracks + d + 1);
        std::rotate(g_trackSelected + s, g_trackSelected + s + 1, g_trackSelected + d + 1);
        if (current > s && current <= d) g_currentTrack = current - 1;
    }
    if (current == s) g_currentTrack = d;
}

// The busy test comes before any change, so a refused call leaves the record, buffers and files
// alone. A negative track stands for the current one.
bool ResetTrackAudio(int32_t track, BOOL resetAudio, BOOL keepWorkFiles) {
    if (g_isOpeningAudio || g_isRecording || g_midiRecording) return false;
    if (track < 0) track = g_currentTrack;
    if (!IsTrackSlot(track)) return false;
    TrackRecord& record = g_tracks[track];
    record.frameCount = 0;
    record.notesDoneFrame = 0;
    record.slicesReadyFrame = 0;
    if (!keepWorkFiles) DeleteTrackWorkFiles(track);
    if (!resetAudio) return true;

    // The loaded audio and its format come from the process heap (opening code).
    for (void*& buffer : g_loadedAudioBuffers) {
        if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
        buffer = nullptr;
    }
    // g_defaultWaveFormat is not a heap block, so it must not reach HeapFree.
    if (g_waveFormat && g_waveFormat != &g_defaultWaveFormat)
        HeapFree(GetProcessHeap(), 0, g_waveFormat);
    g_waveFormat = nullptr;

    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof format);
    format.wFormatTag = WAVE_FORMAT_PCM;
    // Looks for a track other than the one being reset: the current one, then the last, then the
    // first. With a single track 0 all three coincide, and -1 sends the code to the recording
    // format.
    int32_t neighbour = g_currentTrack;
    if (neighbour == track) neighbour = static_cast<int32_t>(g_trackCount) - 1;
    if (neighbour == track) neighbour = 0;
    if (neighbour == track) neighbour = -1;
    if (g_currentTrack < 0 || !IsTrackSlot(neighbour)) {
        WaveFormatFromIndex(g_recordFormatIndex, &format);
    } else {
        const WAVEFORMATEX& other = g_tracks[neighbour].waveFormat;
        format.nSamplesPerSec = other.nSamplesPerSec;
        format.wBitsPerSample = other.wBitsPerSample;
        format.nChannels = g_multiChannelAnalysis ? other.nChannels : 1;
        // The sizes are derived again because the channel count may have been cut to one: 2
        // channels of 16 bits give 4 bytes, and 44100 Hz then gives 176400 bytes per second.
        format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        format.cbSize = 0;
    }
    g_defaultWaveFormat = format;
    g_waveFormat = &g_defaultWaveFormat;

    // The record's copy is set to 16-bit samples, 2 bytes per block, so 44100 Hz gives 88200 bytes
    // per second; the global default keeps the sizes worked out above.
    record.waveFormat = format;
    record.waveFormat.nBlockAlign = 2;
    record.waveFormat.wBitsPerSample = 16;
    record.waveFormat.nAvgBytesPerSec = 2 * record.waveFormat.nSamplesPerSec;

    SetTrackAnalysisParameters(track);
    return CreateCaptureWaveFile(track) == 0;
}

// Returns 0 for an empty model as well, so callers must check g_trackCount before using the result
// as a track.
uint32_t FindReferenceTrack() {
    uint32_t best = 0;
    for (uint32_t i = 1; i < g_trackCount; ++i) {
        const TrackRecord& candidate = g_tracks[i];
        const TrackRecord& held = g_tracks[best];
        if (candidate.barCount > held.barCount ||
            (candidate.barCount == held.barCount && candidate.frameCount > held.frameCount))
            best = i;
    }
    return best;
}

int32_t FirstUnflaggedTrack() {
    for (uint32_t i = 0; i < g_trackCount; ++i)
        if (!(g_tracks[i].flags & kTrackAudioNotes)) return static_cast<int32_t>(i);
    return -1;
}
