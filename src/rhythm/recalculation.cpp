// The rhythm recalculation entry points (declared in rhythm.h): the choice of
// bars to redo, the bar lines, then the pass core (quantiser, bar builds,
// notation written back into the notes).
#include <algorithm>

#include "app/track_document.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "platform/win32.h"
#include "rhythm/barline_detection.h"
#include "rhythm/internal/model_lock.h"
#include "rhythm/metre_tree.h"
#include "rhythm/notation_context.h"
#include "rhythm/quantiser.h"
#include "rhythm/rhythm.h"
#include "unicode/utils/message.h"
#include "unicode/utils/uni_user.h"
#include "rhythm/internal/current_track.h"

namespace {

using rhythm_tracks::CurrentTrack;

constexpr UINT kRecalculatingRhythmText = 11564;
// Bars a pass must span before it shows progress.
constexpr uint32_t kProgressBars = 24;

// A missing note array counts as empty whatever count says, so callers may index the array below
// this result.
uint32_t NoteCount(const TrackRecord& track) {
    return track.noteLists[0].notes ? track.noteLists[0].count : 0;
}

// Such tracks get no notation pass: the entry points return -1 for them, though
// RecalculateRhythmFromBarIndex may lay bar lines first.
bool IsAudioNoteTrack(const TrackRecord& track) {
    return (track.flags & kTrackAudioNotes) != 0;
}

// Without bars this is 0 instead of a wrapped unsigned value, so 0 does not prove that a bar
// exists.
uint32_t LastBarIndex() {
    const uint32_t bars = TrackBarCount();
    return bars == 0 ? 0 : bars - 1;
}

// The result after a pass: -1 when this pass found the notes covered.
int32_t PassResult() {
    if (RhythmPassState::get().isDone()) return -1;
    // With 12 bars the result is 11; a track without bars gives -1 as well.
    return static_cast<int32_t>(TrackBarCount()) - 1;
}

void CopyTimeSigToContext(const TrackRecord& track) {
    NotationContext::get().SetTimeSignature(track.timeSigNumerator, track.timeSigDenominator);
}

// Open while a long pass builds its bars.
class PassProgress {
public:
    explicit PassProgress(bool shown) : shown_(shown) {
        if (!shown_) return;
        SetCursor(UniLoadCursor(nullptr, IDC_WAIT));
        WCHAR title[128] = {};
        LoadLibraryText(kRecalculatingRhythmText, title, 128);
        ShowProgress(title, nullptr, FALSE);
        SetProgressPercent(0);
    }
    ~PassProgress() {
        if (shown_) CloseProgress();
    }
    void barDone(uint32_t done, uint32_t total) {
        // Integer percent: bar 13 of 25 gives 1300 / 25 = 52. The caller passes span + 1 as total,
        // so it is never zero.
        if (shown_) SetProgressPercent(static_cast<int32_t>(100 * done / total));
    }

private:
    bool shown_;
};

// Quantises (when asked), builds bars first..last and writes them into the
// notes.
void RunPass(uint32_t first, uint32_t last, bool quantise, uint32_t extend, bool progress) {
    TrackRecord* track = CurrentTrack();
    if (!track) return;
    if (quantise) {
        // The quantiser works on the whole track and hands back 0 to the last bar, so the caller's
        // first and last count only when quantise is false.
        BarRange range{first, last};
        QuantiseBarRange(range);
        first = range.firstBar;
        last = range.lastBar;
    }
    const TimeSigPair signature = CurrentTimeSig();
    // The context serves every track: a pass on a track of another signature
    // (or one the detection just changed) must not notate with stale tables.
    NotationContext& context = NotationContext::get();
    if (context.numerator != signature.numerator || context.denominator != signature.denominator)
        context.SetTimeSignature(signature.numerator, signature.denominator);
    MetreTree tree(signature);

    // Read after quantising, because the grid may have appended bars. Clamping last and then first
    // keeps first <= last, so the unsigned span cannot wrap.
    const uint32_t bars = TrackBarCount();
    last = std::min(last, bars == 0 ? 0 : bars - 1);
    first = std::min(first, last);
    const uint32_t span = last - first;
    // The span is one less than the number of bars: bars 0 to 23 give 23 and stay silent, bars 0
    // to 24 give 24 and show progress.
    PassProgress shown(progress && span >= kProgressBars);
    if (bars > 0) {
        BarList* list = BarList_Get();
        // Bar builds run between beginBuilds and endBuilds, and are skipped without bars, since
        // the inclusive loop would otherwise build a bar 0 that does not exist.
        list->beginBuilds(first);
        for (uint32_t b = first; b <= last; ++b) {
            list->buildBar(b, tree, signature.numerator, signature.denominator);
            shown.barDone(b - first + 1, span + 1);
        }
        list->endBuilds();
    }
    // Comes after the builds, as it writes the built bars back into the notes.
    BarList_Get()->notateRange(extend, first, last);
}

uint32_t InteractiveBit(uint32_t flags) {
    return (flags & kRhythmInteractive) ? 1 : 0;
}

}  // namespace

// The entry points call one another with the lock held, which works because the model mutex is
// recursive. Flags outside kRhythmRecalculateMask alone do nothing and give -1; an empty track
// without a bar list gives 1.
int32_t RecalculateRhythmRange(uint32_t flags, float t0, float t1) {
    ModelLockGuard lock;
    TrackRecord* track = CurrentTrack();
    if (!track || !(flags & kRhythmRecalculateMask) || IsAudioNoteTrack(*track)) return -1;
    const uint32_t count = NoteCount(*track);
    const NoteRecord* notes = track->noteLists[0].notes;

    if (BarList_Get()->bars.empty() && !(flags & kRhythmEvenWithoutBars)) {
        if (count == 0) return 1;
        if (track->flags & kTrackRhythmFlag) flags |= kRhythmTempoBars;
        // The end of the first note serves as the start time, so the pass begins near the front of
        // the track.
        return RecalculateRhythmFromTime(flags, notes[0].notatedEnd);
    }
    // Applies only if the range reaches past the end of the last note; otherwise the call goes on
    // as an ordinary range. The redo starts in the bar where the last note begins.
    if (flags & kRhythmNotesAppended) {
        const float lastEnd = count == 0 ? 0.0f : notes[count - 1].notatedEnd;
        if (t1 > lastEnd) {
            const uint32_t bar = count == 0 ? 0 : BarOfTime(notes[count - 1].notatedStart);
            return RecalculateRhythmFromBarIndex(bar, flags, false);
        }
    }
    // The shortcut is open to calls with none of the three flags, or to kRhythmOneNote without
    // full range, tempo bars or even-without-bars. So kRhythmTempoBars blocks it only together
    // with kRhythmOneNote.
    const bool shortcut =
        !(flags & (kRhythmOneNote | kRhythmFullRange | kRhythmEvenWithoutBars)) ||
        ((flags & kRhythmOneNote) &&
         !(flags & (kRhythmFullRange | kRhythmTempoBars | kRhythmEvenWithoutBars)));
    if (shortcut && RangeTouchesLastNote(t0, 0.0001f, t1, 0.0001f))
        return RecalculateRhythmFromBarIndex(BarOfTime(t1), kRhythmRepeatBars, false);

    RhythmPassState::get().beginPass();
    // Bar lines that do not yet cover the notes are extended from the last bar before the times
    // are looked up as bars.
    if (!RhythmPassState::get().isComplete())
        DetectBeatsAndBarlines(LastBarIndex(), kRhythmRepeatBars, false);
    // Times before the bar origin lie in no bar, so they are raised to it.
    uint32_t first = BarOfTime(std::max(track->barOrigin, t0));
    const uint32_t last = BarOfTime(std::max(track->barOrigin, t1));
    BackOffToSettledBar(first);
    // kRhythmKeepBars also skips the quantiser, and only then does the range found here limit the
    // bars that are rebuilt.
    RunPass(first, last, !(flags & kRhythmKeepBars), 0, false);
    return -1;
}

// Cuts the bar list back near t, sets the bar lines from there on and redoes the notation to the
// end of the track.
int32_t RecalculateRhythmFromTime(uint32_t flags, float t) {
    ModelLockGuard lock;
    TrackRecord* track = CurrentTrack();
    if (!track || NoteCount(*track) == 0 || IsAudioNoteTrack(*track)) return -1;
    RhythmPassState::get().beginPass();
    t = std::max(track->barOrigin, t);
    if (flags & kRhythmCopyTimeSig) CopyTimeSigToContext(*track);

    uint32_t from = 0;
    const uint32_t bars = TrackBarCount();
    if (bars > 0) {
        uint32_t b = BarOfTime(t);
        // Three bars before t are redone too, unless bars are kept. With t in bar 10, b is 7, bars
        // 0 to 7 stay and from is 8; with t in bar 2, b is 0 and the lines start over from bar 0.
        if (!(flags & kRhythmKeepBars)) b = b > 3 ? b - 3 : 0;
        track->barCount = b + 1;
        from = b == 0 ? 0 : b + 1;
    }
    // Tempo bars count from time 0, detected ones from the first visible note, or 0 if there is
    // none. A moved origin invalidates every bar line, so from returns to 0.
    if (flags & kRhythmResetStart) {
        float start = 0.0f;
        if (!(track->flags & kTrackRhythmFlag)) {
            const uint32_t n = NextVisibleNote(-1, 0);
            if (n < NoteCount(*track)) start = track->noteLists[0].notes[n].notatedStart;
        }
        track->barOrigin = start;
        from = 0;
    }
    if (flags & kRhythmTempoBars)
        PlaceBarlinesAtTempo(from, flags);
    else
        DetectBeatsAndBarlines(from, flags, false);

    uint32_t first = from;
    BackOffToSettledBar(first);
    // The last bar is looked up only now, after the new lines are in. first may lie one past it
    // when no bar was added; RunPass clamps that.
    RunPass(first, LastBarIndex(), !(flags & kRhythmKeepBars), InteractiveBit(flags), true);
    return PassResult();
}

// Existing bar lines stay, and missing ones are only added at the end. It always quantises, so the
// whole track is renotated.
int32_t RecalculateRhythmToEnd(uint32_t flags, float t) {
    ModelLockGuard lock;
    TrackRecord* track = CurrentTrack();
    if (!track || NoteCount(*track) == 0 || IsAudioNoteTrack(*track)) return -1;
    RhythmPassState::get().beginPass();
    if (flags & kRhythmCopyTimeSig) CopyTimeSigToContext(*track);
    t = std::max(track->barOrigin, t);
    if (!RhythmPassState::get().isComplete())
        DetectBeatsAndBarlines(LastBarIndex(), kRhythmRepeatBars, false);
    uint32_t first = BarOfTime(t);
    BackOffToSettledBar(first);
    RunPass(first, LastBarIndex(), true, 0, true);
    return PassResult();
}

int32_t RecalculateRhythmFromBarIndex(uint32_t n, uint32_t flags, bool useCachedOnsets) {
    ModelLockGuard lock;
    TrackRecord* track = CurrentTrack();
    if (!track) return -1;
    // Tempo bars are not moved here: the call becomes a range over bar n and the next one. The
    // flags are replaced by kRhythmRepeatBars, so a call back from there does not enter this
    // branch again.
    if (flags & kRhythmTempoBars) {
        const uint32_t bars = TrackBarCount();
        const float t0 = BarStartTime(n);
        const float t1 = n + 1 < bars ? BarEndTime(n + 1) : BarEndTime(n);
        return RecalculateRhythmRange(kRhythmRepeatBars, t0, t1);
    }
    if (BarList_Get()->bars.empty()) {
        if (NoteCount(*track) == 0) return 1;
        return RecalculateRhythmFromTime(flags, track->noteLists[0].notes[0].notatedEnd);
    }
    RhythmPassState::get().beginPass();
    // Only bars that exist are kept; without bars the lines start at bar 0.
    const uint32_t bars = TrackBarCount();
    uint32_t m = 0;
    uint32_t from = 0;
    if (bars > 0) {
        // With 10 bars and n = 4, bars 0 to 4 stay and new lines start at 5. kRhythmKeepBars
        // raises n to 9, so nothing is cut; an n past the end is clamped.
        if (flags & kRhythmKeepBars) n = bars - 1;
        m = std::min(n, bars - 1);
        track->barCount = m + 1;
        from = m + 1;
    }
    if (!RhythmPassState::get().isComplete()) {
        // New bars either repeat the length of the last kept bar or are detected from the notes.
        if (flags & kRhythmRepeatBars)
            RepeatLastBarLength(from);
        else
            DetectBeatsAndBarlines(from, flags, useCachedOnsets);
    }
    if (IsAudioNoteTrack(*track)) return -1;

    uint32_t first = m;
    // Starts at the first new bar and leaves bar m as it is; if no bar was added, RunPass clamps
    // back to the last one.
    if (flags & kRhythmNoBackOff)
        first = m + 1;
    else
        BackOffToSettledBar(first);
    RunPass(first, LastBarIndex(), !(flags & kRhythmKeepBars), InteractiveBit(flags), false);
    return PassResult();
}

// Returns 0 when no note is current or the index is out of range. The sign is tested before the
// cast, which would turn -1 into a huge index.
int32_t RecalculateRhythmAtCurrentNote() {
    ModelLockGuard lock;
    TrackRecord* track = CurrentTrack();
    if (!track || g_currentNote < 0 || static_cast<uint32_t>(g_currentNote) >= NoteCount(*track))
        return 0;
    const NoteRecord& note = track->noteLists[0].notes[g_currentNote];
    return RecalculateRhythmRange(kRhythmOneNote, note.notatedStart, note.notatedEnd);
}
