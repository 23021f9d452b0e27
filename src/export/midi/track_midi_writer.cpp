/*
 * Turns the tracks of the open document into a MIDI file with a conductor chunk and one chunk per
 * channel. WriteTracksMidiFile holds the model lock while prepare settles tracks, range and
 * channels, and writeChunks then encodes them, so prepare has to come first. Performance mode
 * walks a grid of frames and converts seconds to ticks; score mode adds up the tick lengths of the
 * written rests and notes, voice by voice. Both produce times on a single rising tick counter,
 * lastTick_, which is set anew for each chunk and from which the deltas are taken. With a
 * count-in, a metronome chunk follows the channels.
 */
#include "export/midi/track_midi_writer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/globals.h"
#include "app/resources/string_ids.h"
#include "app/score_dialogs.h"
#include "app/track_document.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "export/midi/midi_file.h"
#include "model/bars.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "score/instrument_table.h"
#include "scorebuild/values/note_values.h"
#include "unicode/utils/icons.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/message.h"

namespace {

// Channel indexes count from 0, and the encoder's named methods take index + 1. The raw status
// bytes built with 0xA0 and 0xE0 take the index itself.
constexpr int kChannelIndexes = 16;
constexpr int kMetronomeIndex = 9;  // MIDI channel 10
constexpr int kScoreVoiceSlots = 8;
// Middle of the 14-bit pitch bend range, sent as low byte 0x00 and high byte 0x40 (0x40 << 7 =
// 8192).
constexpr int kCentreBend = 8192;
// Stands for "no end" in score mode. It is small enough that adding the count-in ticks stays far
// inside 64 bits.
constexpr int64_t kNoRangeEndTicks = int64_t{1} << 30;

// The track flag the writer reads as "hidden": such tracks are left out of
// score mode (they hold performed notes, not notation).
constexpr uint8_t kTrackHiddenInScore = kTrackAudioNotes;

// The channels one track may use. Only the first channelCount entries of channels are valid, and
// voicesNeeded is the number of voice slots its overlapping notes take.
struct TrackChannelSet {
    uint8_t voicesNeeded = 0;
    uint8_t channelCount = 0;
    uint8_t channels[kChannelIndexes] = {};
};

// Holds g_modelMutex (when it exists) until released or destroyed.
class ModelLock {
public:
    // Ownership is remembered in held_ rather than read from the global again, so a mutex created
    // later is not released by a thread that did not take it.
    ModelLock() : held_(g_modelMutex != nullptr) {
        if (held_) WaitForSingleObject(g_modelMutex, INFINITE);
    }
    ~ModelLock() { release(); }
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;
    // May be called before destruction. Clearing held_ keeps the destructor from releasing the
    // mutex a second time.
    void release() {
        if (held_) ReleaseMutex(g_modelMutex);
        held_ = false;
    }

private:
    bool held_;
};

// The wait cursor, the status text and the progress window of one write;
// all restored on every way out.
class BusyIndicator {
public:
    // A title that cannot be loaded becomes an empty string, so the buffer is not used
    // uninitialised.
    BusyIndicator(bool withProgress) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        WCHAR title[128];
        if (LoadLibraryText(IDS_GENERATING_MIDI, title, 128) <= 0) title[0] = 0;
        Icon_SetText(g_hwndStatus, 2, title);
        if (withProgress) {
            ShowProgress(title, nullptr, TRUE);
            SetProgressPercent(0);
        }
    }
    ~BusyIndicator() {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        Icon_SetText(g_hwndStatus, 2, u"");
        CloseProgress();
    }
    BusyIndicator(const BusyIndicator&) = delete;
    BusyIndicator& operator=(const BusyIndicator&) = delete;
};

// Rounds down to a multiple of step, below zero as well: C++ division goes towards zero, so for -7
// and step 5 the quotient -1 is lowered to -2, giving -10. step must be positive.
int64_t FloorToStep(int64_t frame, int64_t step) {
    int64_t quotient = frame / step;
    if (frame % step != 0 && frame < 0) --quotient;
    return quotient * step;
}

// trunc((t + 0.0005) / seconds per frame), 0 without a frame length.
int64_t FrameOfTime(double seconds, double secondsPerFrame) {
    // Written as a negated comparison so that NaN also ends here. The half millisecond added below
    // keeps a time just short of a frame boundary from dropping to the frame before: 1.0 s at 0.01
    // s per frame gives 100.05, so 100.
    if (!(secondsPerFrame > 0)) return 0;
    double frame = std::trunc((seconds + 0.0005) / secondsPerFrame);
    // Bounds the value before the integer cast, which is undefined for NaN or for numbers beyond
    // the type.
    if (!(std::fabs(frame) < 1e15)) return 0;
    return static_cast<int64_t>(frame);
}

bool EntryIncluded(bool selectedOnly, int32_t track, uint32_t note, int32_t entry) {
    return !selectedOnly || IsChordEntrySelected(track, static_cast<int32_t>(note), entry);
}

// The stored count is capped because callers use the result to index the chord entries and arrays
// of kMaxChordEntries.
int EntryCount(const NoteRecord& note) {
    return std::min<int>(note.chordCount, kMaxChordEntries);
}

const TrackRecord* CurrentTrackRecord() {
    const bool exists = g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) <
                                                   std::min<uint32_t>(g_trackCount, kMaxTracks);
    return exists ? &g_tracks[g_currentTrack] : nullptr;
}

// Voice slot of a note in score mode: voice + 4 x staff part; -1 without one.
int ScoreVoiceSlot(const NoteRecord& note) {
    // Voices 0 to 3 of parts 0 and 1 map to slots 0 to 7, matching kScoreVoiceSlots; voice 2 of
    // part 1 gives 6. A note with -1 matches no slot and so is not written in score mode.
    if (note.voice > 3 || note.listIndex > 1) return -1;
    return note.voice + 4 * note.listIndex;
}

// Holds the settings and running state of one write. It is meant for a single prepare followed by
// a single writeChunks, since the channel tables and counters are not cleared in between.
class TracksMidiWriter {
public:
    TracksMidiWriter(bool scoreMode, bool exactPitch, bool selectedEntriesOnly)
        : scoreMode_(scoreMode), exactPitch_(exactPitch), selectedOnly_(selectedEntriesOnly) {
        channelTrack_.fill(-1);
    }

    // Steps before the file: tracks, mode, count-in, channels.  False when
    // there is nothing to write.
    bool prepare(bool useSelectedTracks, bool currentTrackOnly, float countInBars, float rangeStart,
                 float rangeEnd);
    // A write of the current track alone needs a span above 30 before it shows progress; otherwise
    // a span above 5 is enough.
    bool wantsProgress(bool currentTrackOnly) const {
        double span = progressEnd_ - progressStart_;
        return (span > 5 && !currentTrackOnly) || span > 30;
    }
    // Writes every chunk; false when Escape cancelled.
    bool writeChunks();
    MidiFileEncoder& encoder() { return encoder_; }

private:
    void chooseTracks(bool useSelectedTracks, bool currentTrackOnly);
    void handOutChannels();
    void writeConductor();
    void writeChannelHead(int channelIndex, int32_t track);
    bool writePerformanceChannel(int channelIndex, int32_t track);
    bool writeScoreChannel(int channelIndex, int32_t track);
    void writeMetronome();

    // Delta to tick on the channel being written; ticks never go back.
    uint32_t deltaTo(int64_t tick) {
        // A tick earlier than the last one yields delta 0 and leaves lastTick_ alone: after 500, a
        // request for 480 is written at 500. Each call moves the counter, so a second message at
        // the same tick gets 0.
        int64_t delta = std::max<int64_t>(tick - lastTick_, 0);
        lastTick_ = std::max(lastTick_, tick);
        // 0x0FFFFFFF is the largest value a MIDI variable-length delta can hold, four bytes of
        // seven bits.
        return static_cast<uint32_t>(std::min<int64_t>(delta, 0x0FFFFFFF));
    }
    // Each channel counts as an equal share: with 1 of 4 finished and the next half written, (1 +
    // 0.5) / 4 shows 37 percent.
    void progress(double channelShare) {
        if (channelsUsed_ == 0) return;
        double share = (channelsDone_ + std::clamp(channelShare, 0.0, 1.0)) / channelsUsed_;
        SetProgressPercent(static_cast<int32_t>(share * 100));
    }
    // Voice slots wrap round when the track has fewer channels than voices, so slot 5 with 3
    // channels uses the track's third channel. Returns -1 for a track that received none.
    int channelOfNote(int32_t track, uint32_t note) const {
        const TrackChannelSet& set = sets_[track];
        if (set.channelCount == 0) return -1;
        return set.channels[slots_[track][note] % set.channelCount];
    }
    // Ticks count from the first frame of the range, at 120 quarter notes per minute and 256 ticks
    // per quarter, so 1.5 s is tick 768. The conductor's tempo stays 120 in performance mode;
    // changing one without the other would alter the playing speed.
    int64_t performanceTick(int64_t frame) const {
        float seconds =
            static_cast<float>(static_cast<double>(frame - firstFrame_) * currentSecondsPerFrame_);
        return static_cast<int64_t>(static_cast<double>(seconds * 120.0f / 60.0f) * 256.0);
    }

    MidiFileEncoder encoder_;
    const bool scoreMode_, exactPitch_, selectedOnly_;
    bool taken_[kMaxTracks] = {};
    TrackChannelSet sets_[kMaxTracks];
    // Voice slot of each note, indexed by its place in the track's note list, not by sorted
    // position.
    std::vector<uint8_t> slots_[kMaxTracks];
    // The track each channel index plays, -1 when unused. A track with several channels appears
    // several times and gets a chunk for each.
    std::array<int32_t, kChannelIndexes> channelTrack_;
    int channelsUsed_ = 0;
    int channelsDone_ = 0;
    bool countIn_ = false;

    int32_t tempo_ = 120;
    int numerator_ = 4;
    int denominator_ = 4;
    // The denominator is 128 >> code, so 5 means quarters.
    int denominatorCode_ = 5;
    int64_t barTicks_ = 1024;
    int64_t countInTicks_ = 0;
    // Score range in ticks of the music alone; the count-in is added where times are compared.
    int64_t startTick_ = 0;
    int64_t endTick_ = kNoRangeEndTicks;
    double defaultEnd_ = 0;
    double progressStart_ = 0;
    double progressEnd_ = 0;
    // Taken from the current track and used for the grid and tick conversion of the whole file; 0
    // when there is no current track.
    double currentSecondsPerFrame_ = 0;
    int64_t stepFrames_ = 1;
    int64_t firstFrame_ = 0;
    // Exclusive end of the frame grid, a whole number of steps after firstFrame_.
    int64_t lastFrame_ = 1;
    int64_t lastTick_ = 0;
};

// The current-track request wins over the selection, which wins over the stored export choice. An
// empty selection falls back to all tracks that are not skipped.
void TracksMidiWriter::chooseTracks(bool useSelectedTracks, bool currentTrackOnly) {
    const uint32_t count = std::min<uint32_t>(g_trackCount, kMaxTracks);
    auto skipped = [&](uint32_t t) {
        return scoreMode_ && (g_tracks[t].flags & kTrackHiddenInScore) != 0;
    };
    const bool currentExists = g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < count;
    auto takeAll = [&] {
        for (uint32_t t = 0; t < count; ++t)
            if (!skipped(t)) taken_[t] = true;
    };
    if (currentTrackOnly) {
        // The hidden flag is not consulted here, unlike in the other branches: a hidden current
        // track is taken even in score mode.
        if (currentExists) taken_[g_currentTrack] = true;
    } else if (useSelectedTracks || g_midiExportTrackChoice == 1) {
        bool any = false;
        for (uint32_t t = 0; t < count; ++t)
            if (g_trackSelected[t] && !skipped(t)) taken_[t] = any = true;
        if (!any) takeAll();
    } else if (g_midiExportTrackChoice == 0) {
        if (currentExists && !skipped(g_currentTrack)) taken_[g_currentTrack] = true;
    } else {
        takeAll();
    }
}

// Ranges are in bars in score mode and in seconds otherwise, with -1 for an open end. The order
// matters: the tracks decide the default end, and the count-in changes both the track list and the
// channel limit before channels are handed out.
bool TracksMidiWriter::prepare(bool useSelectedTracks, bool currentTrackOnly, float countInBars,
                               float rangeStart, float rangeEnd) {
    chooseTracks(useSelectedTracks, currentTrackOnly);
    bool anyTaken = false;
    for (int t = 0; t < kMaxTracks; ++t) {
        if (!taken_[t]) continue;
        anyTaken = true;
        defaultEnd_ = std::max(defaultEnd_, GetTrackDuration(t));
    }

    const TrackRecord* current = CurrentTrackRecord();
    progressStart_ = rangeStart == -1 ? 0 : rangeStart;
    progressEnd_ = rangeEnd == -1 ? defaultEnd_ : rangeEnd;
    if (scoreMode_) {
        tempo_ = TempoFromFirstBarredTrack();
        // Also changes the global song tempo, which writeMetronome reads to work out its number of
        // bars.
        g_songTempo = tempo_;
        if (current && current->timeSigNumerator > 0 && current->timeSigNumerator < 256 &&
            current->timeSigDenominator > 0) {
            numerator_ = current->timeSigNumerator;
            denominator_ = current->timeSigDenominator;
        }
        // 7 minus the base-2 logarithm: denominator 4 gives 5 and 8 gives 4. The clamp keeps the
        // shift on the next lines within 0 to 7.
        double exponent =
            std::trunc(7 - std::log(static_cast<double>(denominator_)) / std::log(2.0));
        denominatorCode_ = static_cast<int>(std::clamp(exponent, 0.0, 7.0));
        // The denominator code makes the bar a count of 128th notes, and a 128th is 8 ticks. 3/4
        // gives 3 << 5 = 96, so 768 ticks; 6/8 gives 6 << 4 = 96, also 768.
        barTicks_ = (static_cast<int64_t>(numerator_) << denominatorCode_) << 3;
        // The range start may be fractional: 2.5 bars of 1024 ticks begin at tick 2560.
        startTick_ =
            rangeStart == -1 ? 0 : static_cast<int64_t>(static_cast<float>(barTicks_) * rangeStart);
        endTick_ = rangeEnd == -1 ? kNoRangeEndTicks
                                  : static_cast<int64_t>(static_cast<float>(barTicks_) * rangeEnd);
        startTick_ = std::max<int64_t>(startTick_, 0);
    } else {
        currentSecondsPerFrame_ = current ? current->secondsPerFrame : 0;
        // A grid step is about 0.05 s rounded to whole frames, at least one: 0.01 s per frame
        // gives 5. Without a frame length the step stays 1.
        if (currentSecondsPerFrame_ > 0)
            stepFrames_ = std::max<int64_t>(
                1, static_cast<int64_t>(std::trunc(0.05 / currentSecondsPerFrame_ + 0.5)));
        double start = rangeStart == -1 ? 0 : rangeStart;
        double end = rangeEnd == -1 ? defaultEnd_ : rangeEnd;
        // Both ends lie on the same grid as the note spans. The channel writer tests starts and
        // ends for equality with the current frame, so an end off the grid would be stepped over.
        firstFrame_ = FloorToStep(FrameOfTime(start, currentSecondsPerFrame_), stepFrames_);
        lastFrame_ = FloorToStep(FrameOfTime(end, currentSecondsPerFrame_), stepFrames_);
        // Leaves at least one step, which also keeps the progress division from having a zero
        // divisor.
        lastFrame_ = std::max(lastFrame_, firstFrame_ + stepFrames_);
    }

    // With a count-in the write goes ahead even without any track, since the conductor and the
    // metronome still make a file.
    if (!anyTaken && countInBars == 0) return false;
    // A negative count-in still turns the metronome on, but with no ticks before the music.
    if (countInBars != 0) {
        countIn_ = true;
        countInTicks_ = std::max<int64_t>(
            0, static_cast<int64_t>(static_cast<double>(barTicks_) * countInBars));
        // The current track is left out of a file with a count-in. Its duration has already
        // counted towards defaultEnd_.
        if (g_currentTrack >= 0 && g_currentTrack < kMaxTracks) taken_[g_currentTrack] = false;
    }
    handOutChannels();
    return true;
}

// Gives each taken track one channel in track order, then, for exact pitch, deals the remaining
// ones in rounds. If track A needs 3 voices and B needs 1, A gets index 0, B index 1, and A then 2
// and 3. Tracks that come after the channels run out get no chunk.
void TracksMidiWriter::handOutChannels() {
    const int limit = countIn_ ? kChannelIndexes - 1 : kChannelIndexes;
    int next = 0;
    auto give = [&](int32_t track) {
        TrackChannelSet& set = sets_[track];
        set.channels[set.channelCount++] = static_cast<uint8_t>(next);
        channelTrack_[next] = track;
        ++channelsUsed_;
        // Index 9 is passed over because General MIDI reserves channel 10 for percussion.
        if (++next == kMetronomeIndex) ++next;
    };
    for (int32_t t = 0; t < kMaxTracks; ++t) {
        if (!taken_[t]) continue;
        sets_[t].voicesNeeded =
            static_cast<uint8_t>(AllocateVoiceSlots(t, selectedOnly_, &slots_[t]));
        if (next < limit) give(t);
    }
    // Pitch bend acts on a whole channel, so overlapping notes can bend independently only on
    // separate channels. Without exact pitch, one channel per track is enough.
    if (!exactPitch_ || scoreMode_) return;
    bool gave = true;
    // A round that hands out nothing ends the loop, as every track then has what it needs or has
    // reached its cap.
    while (gave && next < limit) {
        gave = false;
        for (int32_t t = 0; t < kMaxTracks && next < limit; ++t) {
            const TrackChannelSet& set = sets_[t];
            if (!taken_[t] || set.channelCount == 0) continue;
            if (set.channelCount < set.voicesNeeded && set.channelCount < 15) {
                give(t);
                gave = true;
            }
        }
    }
}

void TracksMidiWriter::writeConductor() {
    encoder_.beginTrack();
    if (countIn_) encoder_.writeSetupMessages();
    WCHAR credit[256];
    if (LoadLibraryText(IDS_TRACK_MIDI_CREDIT, credit, 256) > 0)
        encoder_.writeText(0, MidiTextKind::Copyright, credit);
    // 4/4 is what a MIDI file means when it has no time signature, so it is left out. Performance
    // mode keeps 4/4 and thus writes none.
    if (numerator_ != 4 || denominator_ != 4)
        encoder_.writeTimeSignature(0, numerator_, denominatorCode_);
    encoder_.writeTempo(0, TempoMicrosecondsTruncated(tempo_));
    encoder_.endTrack(0);
}

void TracksMidiWriter::writeChannelHead(int channelIndex, int32_t track) {
    const TrackRecord& record = g_tracks[track];
    const int channel = channelIndex + 1;
    WCHAR name[kTrackNameLength];
    std::copy(record.name, record.name + kTrackNameLength, name);
    // The copied name may fill the whole array, so a terminator is forced before it is used as a
    // string.
    name[kTrackNameLength - 1] = 0;
    encoder_.beginTrack();
    if (name[0] != 0) encoder_.writeText(0, MidiTextKind::TrackName, name);
    // Controller 91 is reverb depth and 10 is pan, where 64 would be the centre. Controllers 0 and
    // 32 select the bank and must come before the program change, because a bank takes effect only
    // with the next one.
    if (g_useReverb) encoder_.writeControlChange(0, channel, 91, g_reverbDepth);
    encoder_.writeControlChange(0, channel, 10, 61);
    encoder_.writeControlChange(0, channel, 0, 0);
    encoder_.writeControlChange(0, channel, 32, 0);
    // The instrument is looked up by the track's name, so renaming a track can change its sound.
    int32_t program = FindInstrumentByName(name, nullptr, -1, nullptr, nullptr, nullptr);
    // Drum lines (1000 and up) and anything else outside General MIDI play
    // the first program.
    if (program < 1 || program > 128) program = 1;
    encoder_.writeProgramChange(0, channel, program);
    encoder_.writeKeySignature(0, scoreMode_ ? record.keySignature : 0);
}

// What sounds on one MIDI pitch of the channel. sortedIndex is a position in the sorted order, not
// a note index, and together with entry identifies the owner, so that only this owner ends the
// pitch.
struct SoundingNote {
    int32_t sortedIndex = -1;
    uint8_t entry = 0;
    float lastPitch = 0;
    int32_t lastVelocity = 0;
    int64_t lastFrame = 0;
    uint8_t sounding = 0;
};

// Steps through the grid and, at each step, compares every relevant entry's span with the current
// frame to end, start or update it. Returns false only when Escape is pressed.
bool TracksMidiWriter::writePerformanceChannel(int channelIndex, int32_t track) {
    const TrackRecord& record = g_tracks[track];
    const NoteRecord* notes = record.noteLists[0].notes;
    const int channel = channelIndex + 1;
    const std::vector<uint32_t> order = SortTrackNotesByStart(track);
    const size_t count = order.size();
    const int64_t step = stepFrames_;

    // Grid spans of every entry, and per note whether the filter shows it,
    // its smallest grid start and whether some entry ends above frame 0.
    struct EntrySpan {
        int64_t start, end;
    };
    std::vector<std::array<EntrySpan, kMaxChordEntries>> spans(count);
    std::vector<uint8_t> shown(count), endsAboveZero(count);
    std::vector<int64_t> firstStart(count, INT64_MAX);
    for (size_t i = 0; i < count; ++i) {
        const NoteRecord& note = notes[order[i]];
        shown[i] = IsNoteShown(&note, track, -1);
        for (int k = 0; k < EntryCount(note); ++k) {
            int64_t first, end;
            // Exact pitch takes each entry's span from its contour, so chord entries may begin and
            // end separately; otherwise all entries share the note's own times.
            if (exactPitch_) {
                int32_t a = 0, b = 0;
                GetContourFrameSpan(&note, k, &a, &b, FALSE, track);
                first = a;
                end = b;
            } else {
                first = FrameOfTime(note.start, record.secondsPerFrame);
                end = FrameOfTime(note.end, record.secondsPerFrame);
            }
            EntrySpan& span = spans[i][k];
            span.start = FloorToStep(first, step);
            // An entry lasts at least one step, so its start and end never fall on the same frame.
            // With step 5, frames 12 to 14 become 10 to 15.
            span.end = std::max(span.start + step, FloorToStep(end, step));
            firstStart[i] = std::min(firstStart[i], span.start);
            if (span.end > 0) endsAboveZero[i] = 1;
        }
    }
    // Smallest grid start of the shown notes from each position on: the
    // cursor search stops where no later note can have begun.
    std::vector<int64_t> laterStart(count + 1, INT64_MAX);
    // Filled from the back, so each position holds the minimum over itself and all later ones.
    for (size_t i = count; i-- > 0;)
        laterStart[i] = std::min(laterStart[i + 1], shown[i] ? firstStart[i] : INT64_MAX);

    std::array<SoundingNote, 128> sounding;
    int bend = kCentreBend;
    int32_t bendOwner = -1;
    size_t cursor = 0;
    lastTick_ = 0;

    // Averages the harmonic amplitudes over the frames of one step, cut off at the end of the
    // range, and converts the mean to a velocity. No frames count as silence.
    auto meanVelocity = [&](const NoteRecord& note, int k, int64_t f) {
        const int64_t end = std::min(f + step, lastFrame_);
        double sum = 0;
        int64_t frames = 0;
        for (int64_t frame = f; frame < end; ++frame, ++frames) {
            NoteContour* contour = nullptr;
            int32_t offset = NoteEntryContour(&note, k, static_cast<int32_t>(frame), &contour);
            sum += SumHarmonicAmplitudes(contour, offset, 0, 0, nullptr);
        }
        return VelocityFromLevel(true, frames > 0 ? static_cast<float>(sum / frames) : 0.0f);
    };

    int64_t stepNumber = 0;
    for (int64_t f = firstFrame_; f < lastFrame_; f += step, ++stepNumber) {
        // Escape and the progress display are looked at every 100 steps.
        if (stepNumber % 100 == 0) {
            if (Key_EscapePressed()) return false;
            progress(static_cast<double>(f - firstFrame_) /
                     static_cast<double>(lastFrame_ - firstFrame_));
        }
        const int64_t tick = performanceTick(f);

        // Moves the cursor to the first shown note covering this frame, so finished notes are not
        // visited again. The end is inclusive: a note ending exactly here must still be visited to
        // get its note-off. If nothing covers the frame, the cursor stays.
        for (size_t i = cursor; i < count && laterStart[i] <= f; ++i) {
            if (!shown[i]) continue;
            const int entries = EntryCount(notes[order[i]]);
            bool covers = false;
            for (int k = 0; k < entries && !covers; ++k)
                covers = spans[i][k].start <= f && f <= spans[i][k].end;
            if (covers) {
                cursor = i;
                break;
            }
        }

        for (size_t i = cursor; i < count; ++i) {
            if (!shown[i]) continue;
            const uint32_t index = order[i];
            const NoteRecord& note = notes[index];
            const int32_t position = static_cast<int32_t>(i);
            // A note on another channel of the same track is written in that channel's own chunk.
            if (channelOfNote(track, index) == channelIndex) {
                for (int k = 0; k < EntryCount(note); ++k) {
                    if (!EntryIncluded(selectedOnly_, track, index, k)) continue;
                    const int64_t s = spans[i][k].start;
                    const int64_t e = spans[i][k].end;
                    const int pitch = note.chord[k].midiPitch & 0x7F;
                    SoundingNote& held = sounding[pitch];
                    auto isThis = [&] {
                        return held.sounding && held.sortedIndex == position && held.entry == k;
                    };
                    // Ends are sent only by the entry that holds the pitch. When one note ends at
                    // the frame where the next begins on the same pitch, the earlier is visited
                    // first, so its note-off precedes the new note-on at the same tick.
                    if (e == f) {
                        if (isThis()) {
                            held.sounding = 0;
                            encoder_.writeNoteOff(deltaTo(tick), channel, pitch,
                                                  NoteEndForm::NoteOffStatus);
                            if (bendOwner == position) bendOwner = -1;
                        }
                    } else if (s == f || (s < f && f < e && !isThis())) {
                        // An entry starts at its own start frame, or later if it began before the
                        // range or found its pitch taken. A blocked entry is tried again at each
                        // step until the pitch is free or its span is over.
                        if (!held.sounding) {
                            // A bend left by an earlier note would detune the new one, so it is
                            // centred first. The note-on that follows then has delta 0.
                            if (bend != kCentreBend) {
                                encoder_.writeChannelMessage(deltaTo(tick), 0xE0 | channelIndex,
                                                             0x00, 0x40);
                                bend = kCentreBend;
                            }
                            int velocity = exactPitch_
                                               ? meanVelocity(note, k, f)
                                               : VelocityFromLevel(
                                                     true, static_cast<float>(note.chord[k].level));
                            encoder_.writeNoteOn(deltaTo(tick), channel, pitch, velocity);
                            held.sortedIndex = position;
                            held.entry = static_cast<uint8_t>(k);
                            // Starting from the nominal pitch means that no bend is sent until the
                            // contour strays a quarter semitone from it.
                            held.lastPitch = static_cast<float>(pitch);
                            held.lastVelocity = velocity;
                            held.lastFrame = f;
                            held.sounding = 1;
                        }
                    }
                    // What follows tracks loudness and pitch, only with exact pitch and only for
                    // the entry that holds the pitch.
                    if (!exactPitch_ || !(s <= f && f < e) || !isThis()) continue;
                    // False on the step of the note-on, whose velocity was just measured. Later
                    // changes go out as polyphonic key pressure once they reach 15 since the last
                    // value sent.
                    if (f - held.lastFrame >= step) {
                        held.lastFrame = f;
                        int velocity = meanVelocity(note, k, f);
                        if (std::abs(velocity - held.lastVelocity) >= 15) {
                            encoder_.writeChannelMessage(deltaTo(tick), 0xA0 | channelIndex, pitch,
                                                         velocity);
                            held.lastVelocity = velocity;
                        }
                    }
                    // One note at a time steers the channel's bend. Others sharing the channel are
                    // passed over until the owner ends, otherwise they would overwrite each
                    // other's bends.
                    if (bendOwner != -1 && bendOwner != position) continue;
                    bendOwner = position;
                    NoteContour* contour = nullptr;
                    int32_t offset = NoteEntryContour(&note, k, static_cast<int32_t>(f), &contour);
                    const float f0 = ContourFundamentalAt(contour, offset);
                    if (!(f0 > 0)) continue;
                    // Frequency as a fractional MIDI pitch: 440 Hz gives 12 x 5 + 9 = 69. Changes
                    // under a quarter semitone since the last bend are not sent.
                    const double m = 12 * std::log10(32 * f0 / 440.0) / std::log10(2.0) + 9;
                    if (std::fabs(m - held.lastPitch) < 0.25) continue;
                    // Distance from the nominal pitch, whose frequency is 13.75 Hz x 2^((pitch -
                    // 9) / 12), so pitch 69 is 440 Hz.
                    const double cents =
                        1200 * std::log(f0 / (13.75 * std::pow(2.0, (pitch - 9) / 12.0))) /
                        std::log(2.0);
                    // 40 units per cent make full deflection 204.8 cents, close to the General
                    // MIDI default of two semitones. 50 cents sharp gives 2000 + 8192 = 10192,
                    // sent as low byte 80 and high byte 79.
                    const int value =
                        static_cast<int>(std::clamp(std::trunc(cents * 40), -8192.0, 8191.0)) +
                        kCentreBend;
                    encoder_.writeChannelMessage(deltaTo(tick), 0xE0 | channelIndex, value & 0x7F,
                                                 (value >> 7) & 0x7F);
                    held.lastPitch = static_cast<float>(m);
                    bend = value;
                }
            }
            // Notes are in start order, so the pass stops at the first one beginning after this
            // frame. A note without entries keeps INT64_MAX as its start and must not stop it,
            // which is what the first condition ensures.
            if (endsAboveZero[i] && firstStart[i] > f) break;
        }
    }
    // The loop stops before lastFrame_, so notes ending there or later are closed here; otherwise
    // they would hang.
    const int64_t endTick = performanceTick(lastFrame_);
    for (int pitch = 0; pitch < 128; ++pitch) {
        if (!sounding[pitch].sounding) continue;
        sounding[pitch].sounding = 0;
        encoder_.writeNoteOff(deltaTo(endTick), channel, pitch, NoteEndForm::NoteOffStatus);
    }
    return true;
}

// Merges the eight voices into one stream ordered by time. Each round works out the next event of
// every voice, handles the earliest, and advances that voice; a note comes up twice, first for its
// start and then for its end. Returns false only on Escape.
bool TracksMidiWriter::writeScoreChannel(int channelIndex, int32_t track) {
    const TrackRecord& record = g_tracks[track];
    const NoteRecord* notes = record.noteLists[0].notes;
    const uint32_t count = record.noteLists[0].count;
    const int channel = channelIndex + 1;
    // Progress of a note: start handled, end handled, and started before the range, which means it
    // was never sounded and needs no note-off.
    enum : uint8_t { kStarted = 1, kEnded = 2, kBeforeRange = 4 };
    std::vector<uint8_t> marks(count, 0);
    std::vector<uint8_t> shown(count);
    for (uint32_t n = 0; n < count; ++n) shown[n] = IsNoteShown(&notes[n], track, -1);

    // Reading point of one voice. position is the tick of its last event, carry the ticks already
    // used by an open tuplet, and found is a cached search result that stays valid while searched
    // is set.
    struct VoiceSlot {
        uint32_t next = 0;
        uint32_t found = 0;  // the next note with notation from `next` on
        bool searched = false;
        int64_t position = 0;
        int32_t carry = 0;
    };
    std::array<VoiceSlot, kScoreVoiceSlots> voices;
    for (VoiceSlot& voice : voices) voice.position = countInTicks_;
    // Starting the counter at the range start removes the skipped music from the first delta: with
    // a start at 2048 and a count-in of 1024, a note at 3072 gets delta 1024.
    lastTick_ = startTick_;

    auto nextWithNotation = [&](int v) {
        VoiceSlot& voice = voices[v];
        if (!voice.searched) {
            uint32_t n = voice.next;
            // A part count of -1 marks a note without notation of its own; it is passed over here
            // and sounded by forGroup with the note before it.
            while (n < count &&
                   !(shown[n] && ScoreVoiceSlot(notes[n]) == v && notes[n].notationPartCount != -1))
                ++n;
            voice.found = n;
            voice.searched = true;
        }
        return voice.found;
    };
    // The note's entries and those of the following notes of its slot that
    // have no notation of their own (they sound with it).
    auto forGroup = [&](uint32_t n, int v, auto&& write) {
        for (uint32_t m = n; m < count; ++m) {
            if (m != n) {
                if (!shown[m] || ScoreVoiceSlot(notes[m]) != v) continue;
                // The next note of this voice with its own notation begins a new group.
                if (notes[m].notationPartCount != -1) break;
            }
            for (int k = 0; k < EntryCount(notes[m]); ++k)
                if (EntryIncluded(selectedOnly_, track, m, k)) write(notes[m].chord[k]);
        }
    };
    auto noteOffs = [&](uint32_t n, int v, int64_t time) {
        forGroup(n, v, [&](const ChordEntry& entry) {
            encoder_.writeNoteOff(deltaTo(time), channel, entry.midiPitch & 0x7F,
                                  NoteEndForm::NoteOffStatus);
        });
    };

    const int32_t barTicks = static_cast<int32_t>(std::min<int64_t>(barTicks_, INT32_MAX));
    for (;;) {
        int best = -1;
        int64_t bestTime = 0;
        int32_t bestCarry = 0;
        uint32_t bestNote = 0;
        for (int v = 0; v < kScoreVoiceSlots; ++v) {
            const uint32_t n = nextWithNotation(v);
            if (n >= count || (marks[n] & kEnded)) continue;
            // Worked on as a copy, since this is only a trial: the voice's own carry changes only
            // if its event is chosen.
            int32_t carry = voices[v].carry;
            const bool started = marks[n] & kStarted;
            // A note not yet started adds the rests before it to the voice's position; a started
            // one adds its written length.
            const int64_t time =
                voices[v].position + NotationSpanTicks(notes[n], !started, barTicks, &carry);
            // The strict comparison lets the lowest slot win when times are equal.
            if (best < 0 || time < bestTime) {
                best = v;
                bestTime = time;
                bestCarry = carry;
                bestNote = n;
            }
        }
        if (best < 0) break;
        VoiceSlot& voice = voices[best];
        voice.carry = bestCarry;
        const uint32_t n = bestNote;
        if (!(marks[n] & kStarted)) {
            if (n % 4 == 0) {
                if (Key_EscapePressed()) return false;
                progress(defaultEnd_ > 0 ? notes[n].start / defaultEnd_ : 0.0);
            }
            // Events come in time order, so no later start can lie inside the range either and the
            // walk can stop.
            if (bestTime >= countInTicks_ + endTick_) {
                // The range ends here: what still sounds ends with it.
                const int64_t end = countInTicks_ + endTick_;
                for (uint32_t m = 0; m < count; ++m)
                    if ((marks[m] & (kStarted | kEnded | kBeforeRange)) == kStarted)
                        noteOffs(m, ScoreVoiceSlot(notes[m]), end);
                break;
            }
            // The end is later measured from this start, so the rests are not counted twice.
            voice.position = bestTime;
            // The note is still walked to its end, so the voice's position stays right, but
            // nothing is sent for it.
            if (bestTime < countInTicks_ + startTick_) {
                marks[n] |= kBeforeRange;
            } else {
                forGroup(n, best, [&](const ChordEntry& entry) {
                    encoder_.writeNoteOn(deltaTo(bestTime), channel, entry.midiPitch & 0x7F,
                                         VelocityFromLevel(false, static_cast<float>(entry.level)));
                });
            }
            marks[n] |= kStarted;
        } else {
            // The end of a note frees the voice to look for its successor, so the cached search is
            // dropped.
            voice.next = n + 1;
            voice.searched = false;
            voice.position = bestTime;
            if (!(marks[n] & kBeforeRange)) noteOffs(n, best, bestTime);
            marks[n] |= kEnded;
        }
    }
    return true;
}

void TracksMidiWriter::writeMetronome() {
    constexpr int channel = kMetronomeIndex + 1;
    encoder_.beginTrack();
    encoder_.writeText(0, MidiTextKind::TrackName, u"Metronome");
    encoder_.writeControlChange(0, channel, 10, 61);
    encoder_.writeControlChange(0, channel, 0, 0);
    encoder_.writeControlChange(0, channel, 32, 0);
    encoder_.writeProgramChange(0, channel, 1);
    // Numerators 6, 9, 12 and so on click on dotted beats: 6/8 gives 2 beats of 3 x 128 = 384
    // ticks. 3/4 keeps its 3 beats.
    int beats = numerator_;
    int64_t beatTicks = 1024 / denominator_;
    if (numerator_ >= 6 && numerator_ % 3 == 0) {
        beats = numerator_ / 3;
        beatTicks *= 3;
    }
    const TrackRecord* current = CurrentTrackRecord();
    const int32_t trackNumerator =
        current && current->timeSigNumerator > 0 ? current->timeSigNumerator : 4;
    // Beats per minute over beats per bar gives bars per minute, and ten minutes' worth are
    // written: tempo 120 in 4 gives 30 x 10 = 300. The division is on integers, so 100 in 3 gives
    // 33 x 10 = 330.
    const int64_t bars =
        static_cast<int64_t>(static_cast<float>(g_songTempo / trackNumerator) * 10.0f);
    const uint32_t beat = static_cast<uint32_t>(beatTicks);
    for (int64_t bar = 0; bar < bars; ++bar) {
        for (int b = 0; b < beats; ++b) {
            // General MIDI percussion: the high wood block marks the first beat, the low one the
            // others.
            const int key = b == 0 ? 76 : 77;
            encoder_.writeNoteOn(0, channel, key, 60);
            // The note-off carries the whole beat as its delta, so the next click follows at delta
            // 0.
            encoder_.writeNoteOff(beat, channel, key, NoteEndForm::NoteOffStatus);
        }
    }
    encoder_.endTrack(1);
}

bool TracksMidiWriter::writeChunks() {
    // The header states the number of chunks, so it must agree with what follows: the conductor,
    // one per channel used, and the metronome if there is one.
    encoder_.writeHeader(1 + channelsUsed_ + (countIn_ ? 1 : 0));
    writeConductor();
    for (int index = 0; index < kChannelIndexes; ++index) {
        const int32_t track = channelTrack_[index];
        if (track < 0) continue;
        writeChannelHead(index, track);
        lastTick_ = 0;
        bool complete =
            scoreMode_ ? writeScoreChannel(index, track) : writePerformanceChannel(index, track);
        // The chunk is left unfinished after a cancel; the caller has to abandon the file.
        if (!complete) return false;
        encoder_.endTrack(1);
        ++channelsDone_;
    }
    if (countIn_) writeMetronome();
    return true;
}

}  // namespace

// Returns note indexes ordered by start, then by end; the stable sort keeps list order for equal
// notes. A negative track means the current one, and a track out of range or without notes gives
// an empty list.
std::vector<uint32_t> SortTrackNotesByStart(int32_t track) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || track >= kMaxTracks) return {};
    const NoteList& list = g_tracks[track].noteLists[0];
    std::vector<uint32_t> order(list.notes ? list.count : 0);
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const NoteRecord* notes = list.notes;
    std::stable_sort(order.begin(), order.end(), [notes](uint32_t a, uint32_t b) {
        if (notes[a].start != notes[b].start) return notes[a].start < notes[b].start;
        return notes[a].end < notes[b].end;
    });
    return order;
}

// Gives each note, in list order, the lowest slot that no sounding note holds, and returns the
// number of slots used. Notes at 0-1, 0.5-2 and 1-3 s get slots 0, 1 and 0, so the result is 2.
int32_t AllocateVoiceSlots(int32_t track, bool selectedEntriesOnly, std::vector<uint8_t>* slots) {
    if (track < 0) track = g_currentTrack;
    slots->clear();
    if (track < 0 || track >= kMaxTracks) return 0;
    const NoteList& list = g_tracks[track].noteLists[0];
    const uint32_t count = list.notes ? list.count : 0;
    slots->assign(count, 0);
    constexpr int kSlots = 16;
    int32_t holder[kSlots];
    std::fill(holder, holder + kSlots, -1);
    int32_t highest = -1;
    for (uint32_t n = 0; n < count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (selectedEntriesOnly) {
            bool anySelected = false;
            for (int k = 0; k < EntryCount(note) && !anySelected; ++k)
                anySelected = IsChordEntrySelected(track, static_cast<int32_t>(n), k);
            // A note without a selected entry keeps slot 0 and does not occupy it.
            if (!anySelected) continue;
        }
        // The small tolerance lets a note reuse the slot of one that ends right at its start
        // despite rounding.
        for (int32_t& held : holder)
            if (held >= 0 && list.notes[held].end <= note.start + 0.0001f) held = -1;
        // If all 16 slots are held, the note stays on slot 0 and is not recorded as a holder.
        for (int slot = 0; slot < kSlots; ++slot) {
            if (holder[slot] >= 0) continue;
            holder[slot] = static_cast<int32_t>(n);
            (*slots)[n] = static_cast<uint8_t>(slot);
            highest = std::max(highest, slot);
            break;
        }
    }
    return highest + 1;
}

// Adds up the rests before a note or the note's own written length. carry must be kept by the
// caller between calls for one voice, since a tuplet may run across several notes.
int32_t NotationSpanTicks(const NoteRecord& note, bool restsBefore, int32_t barTicks,
                          int32_t* carry) {
    const auto parts = [&](int32_t i) -> const NotationPart& {
        return restsBefore ? note.notationParts[i] : note.rhythmParts[i];
    };
    const int32_t capacity = restsBefore ? kNotationPartCapacity : kRhythmPartCapacity;
    const int32_t count =
        std::clamp(restsBefore ? note.notationPartCount : note.rhythmPartCount, 0, capacity);
    int64_t ticks = 0;
    for (int32_t i = 0; i < count; ++i) {
        const NotationPart& part = parts(i);
        // Among the parts before a note, a nonzero beam is a number of whole bars of rest.
        if (restsBefore && part.beam != 0) {
            ticks += static_cast<int64_t>(part.beam) * barTicks;
        } else if (part.tupletActual == 0 || part.tupletActual == part.tupletNormal) {
            ticks += RhythmTicks(part);
        } else if (part.tupletPosition == 2) {
            // The last member of a tuplet takes what is left of the group's total, so rounding
            // does not build up: if the first two come to 85 each and the total is 256, the last
            // gets 86.
            ticks += std::max<int64_t>(0, int64_t{RhythmTicks(part, true)} - *carry);
            *carry = 0;
        } else {
            const int32_t value = static_cast<int32_t>(RhythmTicks(part));
            ticks += value;
            *carry += value;
        }
    }
    return static_cast<int32_t>(std::clamp<int64_t>(ticks, 0, INT32_MAX));
}

// Each tenfold drop in level halves the velocity: 262144 gives 127, and 2621.44 gives 127 / 4 +
// 0.5, so 32. Score mode does not go below 32, while performance mode follows quieter levels down.
int32_t VelocityFromLevel(bool performance, float level) {
    const float clamped = level >= 1.0f ? level : 1.0f;  // NaN too
    const float power = -0.30103f * std::log10(clamped / 262144.0f);
    const float value = 127.0f / std::pow(10.0f, power) + 0.5f;
    // Capped before the cast, because converting an infinite or huge float to an integer is
    // undefined.
    int32_t velocity = value < 1000.0f ? static_cast<int32_t>(value) : 1000;
    velocity = std::max(velocity, performance ? 0 : 32);
    return std::clamp(velocity, 1, 127);
}

// Returns true only when the file was completed; refusal, nothing to write, a failed open and a
// cancel all give false.
bool WriteTracksMidiFile(const WCHAR* path, bool scoreMode, bool exactPitch, bool useSelectedTracks,
                         bool currentTrackOnly, float countInBars, float rangeStart, float rangeEnd,
                         bool selectedEntriesOnly) {
    if (g_isOpeningAudio) return false;
    // During a recording only plain score mode is allowed. The test uses exactPitch as passed in,
    // before it is cleared for score mode below.
    if ((g_isRecording || g_midiRecording) && !(scoreMode && !exactPitch)) return false;
    if (scoreMode) exactPitch = false;  // Sonivell is a performance mode

    // Held through preparation and writing, since the writer reads the note lists directly from
    // the model.
    ModelLock lock;
    TracksMidiWriter writer(scoreMode, exactPitch, selectedEntriesOnly);
    if (!writer.prepare(useSelectedTracks, currentTrackOnly, countInBars, rangeStart, rangeEnd))
        return false;
    if (!writer.encoder().open(path, false)) {
        // The box waits for the user: not while transcription threads wait
        // for the model.
        lock.release();
        ShowCannotOpenFile(path);
        return false;
    }
    // Created after the file is open, so the error box above appears without a wait cursor. It is
    // destroyed before the lock, as locals go in reverse order.
    BusyIndicator busy(writer.wantsProgress(currentTrackOnly));
    if (!writer.writeChunks()) {
        writer.encoder().abandon();
        return false;
    }
    return writer.encoder().finish();
}
