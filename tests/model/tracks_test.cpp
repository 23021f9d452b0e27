/*
 * Exercises the track list by adding, moving, removing and resetting tracks, then checking the
 * shared globals and the work files on disk. A track is known by its index, so its record, its
 * selection mark and its files have to shift together when a neighbour comes or goes. To make a
 * mix-up visible, the tests write files whose content contains the track's name and compare that
 * with the name in the record at the same index. Inputs such as the default name, the dragged
 * track and the current track travel through globals, which must be set before the call that reads
 * them.
 */
#include "model/tracks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/audio_state.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/model_fixture.h"
#include "trackview/trackview_state.h"

namespace model_test {
namespace {

class Tracks : public ModelTest {
protected:
    // Adds a named track at position with its two work files written.
    void Insert(uint32_t position, const std::u16string& name) {
        // The new track takes its name from g_defaultTrackName, so the buffer has to be filled
        // before MVAddTrack runs. The copy brings no terminator; the next line adds it, and
        // without it the tail of a longer earlier name would remain.
        std::copy(name.begin(), name.end(), g_defaultTrackName);
        g_defaultTrackName[name.size()] = 0;
        ASSERT_EQ(static_cast<int32_t>(position), MVAddTrack(position, 1, FALSE, FALSE));
        // The files are written after the add because the insertion first moves the files at this
        // index one place up. Written earlier, they would overwrite those of the track that still
        // holds the position.
        WriteTrackFiles(static_cast<int32_t>(position), name);
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < g_trackCount; ++i) names.push_back(Narrow(g_tracks[i].name));
        return names;
    }

    // Every track's files carry its name and no file lies beyond the last track.
    void ExpectFilesFollowTracks() const {
        // A file that ended up at the wrong index shows as another track's name, and a missing one
        // as "-", which equals no expected text.
        for (uint32_t i = 0; i < g_trackCount; ++i) {
            const std::string name = Narrow(g_tracks[i].name);
            EXPECT_EQ("audio " + name, ReadWorkFile(static_cast<int32_t>(i), u"fw").value_or("-"))
                << "track " << i;
            EXPECT_EQ("ssk " + name, ReadWorkFile(static_cast<int32_t>(i), u"ssk").value_or("-"))
                << "track " << i;
        }
        // Looks for leftovers past the end: after one of three tracks is removed, index 2 must
        // have neither file, or a later track there would meet foreign audio.
        for (int32_t i = static_cast<int32_t>(g_trackCount); i < kMaxTracks; ++i) {
            EXPECT_FALSE(ReadWorkFile(i, u"fw")) << "index " << i;
            EXPECT_FALSE(ReadWorkFile(i, u"ssk")) << "index " << i;
        }
        // A file left under this index blocks the next move, as
        // RefusedMoveLeavesTracksAndFilesInPlace shows, so none may remain after a step.
        EXPECT_FALSE(ReadWorkFile(kMovingTrackFileIndex, u"fw"));
    }
};

// One operation on the track list. The field b is read only for 'm' and name only for 'a'; the
// other steps fill them with placeholders.
struct Step {
    char op;  // 'a' add at position, 'r' remove index, 'm' move track a to b
    uint32_t a;
    uint32_t b;
    std::u16string name;
};

// A run of steps starting from an empty list, with the track names expected in index order after
// the last step.
struct Sequence {
    const char* label;
    std::vector<Step> steps;
    std::vector<std::string> names;
};

// Runs add, remove and move in combination. In "mixed" the list goes A, then B A, then A B, A C B,
// A C, A C D and finally C D A.
TEST_F(Tracks, SequencesKeepRecordsAndWorkFilesTogether) {
    const std::vector<Sequence> sequences = {
        {"append", {{'a', 0, 0, u"A"}, {'a', 1, 0, u"B"}, {'a', 2, 0, u"C"}}, {"A", "B", "C"}},
        {"insert in front",
         {{'a', 0, 0, u"A"}, {'a', 0, 0, u"B"}, {'a', 0, 0, u"C"}},
         {"C", "B", "A"}},
        {"insert in the middle",
         {{'a', 0, 0, u"A"}, {'a', 1, 0, u"B"}, {'a', 1, 0, u"C"}, {'a', 2, 0, u"D"}},
         {"A", "C", "D", "B"}},
        {"remove first, middle, last",
         {{'a', 0, 0, u"A"},
          {'a', 1, 0, u"B"},
          {'a', 2, 0, u"C"},
          {'a', 3, 0, u"D"},
          {'a', 4, 0, u"E"},
          {'r', 0, 0, u""},
          {'r', 1, 0, u""},
          {'r', 2, 0, u""}},
         {"B", "D"}},
        {"move down and up",
         {{'a', 0, 0, u"A"},
          {'a', 1, 0, u"B"},
          {'a', 2, 0, u"C"},
          {'a', 3, 0, u"D"},
          {'m', 0, 3, u""},
          {'m', 3, 1, u""}},
         {"B", "A", "C", "D"}},
        {"mixed",
         {{'a', 0, 0, u"A"},
          {'a', 0, 0, u"B"},
          {'m', 1, 0, u""},
          {'a', 1, 0, u"C"},
          {'r', 2, 0, u""},
          {'a', 2, 0, u"D"},
          {'m', 0, 2, u""}},
         {"C", "D", "A"}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.label);
        // The fixture is set up once for the whole test, so the list and its files must be emptied
        // here before the next sequence starts.
        RemoveAllTracks(FALSE, FALSE);
        for (const Step& step : sequence.steps) {
            switch (step.op) {
                case 'a':
                    Insert(step.a, step.name);
                    break;
                case 'r':
                    // Indexes refer to the list as it stands at that step: from A B C D E,
                    // removing 0, 1 and 2 in turn takes out A, C and E and leaves B D.
                    MVRemoveTrack(step.a);
                    break;
                case 'm':
                    // MoveTrack receives only the destination; the source is read from g_dragTrack
                    // and must be set first. The destination is the final index: in A B C D,
                    // moving 0 to 3 gives B C D A, and 3 to 1 then gives B A C D.
                    g_dragTrack = static_cast<int32_t>(step.a);
                    MoveTrack(step.b);
                    break;
            }
            // Checking after the single step catches a misplaced file at once, before a later step
            // could move or delete it and hide the error.
            ExpectFilesFollowTracks();
        }
        EXPECT_EQ(sequence.names, Names());
    }
    EXPECT_TRUE(ErrorTexts().empty());
}

// Makes one call per refusal and compares the collected messages at the end, so the order of the
// calls must match the order of the expected texts.
TEST_F(Tracks, MisuseIsRefusedWithItsMessage) {
    // Positions from 0 up to g_trackCount are accepted. The list is empty here, so 0 would append
    // and 1 is already past the end.
    EXPECT_EQ(-1, MVAddTrack(1, 1, FALSE, FALSE));
    // Passing g_trackCount as the position appends, so the returned index equals the loop counter
    // until the list is full.
    for (int i = 0; i < kMaxTracks; ++i) ASSERT_EQ(i, MVAddTrack(g_trackCount, 1, FALSE, FALSE));
    EXPECT_EQ(-1, MVAddTrack(0, 1, FALSE, FALSE));
    // With the list full, the last index is kMaxTracks - 1, which makes kMaxTracks the first one
    // that does not exist.
    MVRemoveTrack(kMaxTracks);
    EXPECT_FALSE(MVAddNote(kMaxTracks, 0));
    EXPECT_FALSE(MVRemoveNote(kMaxTracks, 0));
    // Track 0 exists but has no notes, so this call passes the track check and is stopped by the
    // note check, which has its own message.
    EXPECT_FALSE(MVRemoveNote(0, 0));
    EXPECT_EQ(static_cast<uint32_t>(kMaxTracks), g_trackCount);
    const std::vector<std::u16string> expected = {
        u"MVAddTrack() - Track position past end", u"MVAddTrack() - Too many tracks",
        u"MVRemoveTrack() - Track does not exist", u"MVAddNote() - Track does not exist",
        u"MVRemoveNote() - Track does not exist",  u"MVRemoveNote() - Note does not exist"};
    EXPECT_EQ(expected, ErrorTexts());
}

// Adds a track twice: once at the index of the current track, and once while another track is
// current, which then serves as the template.
TEST_F(Tracks, NewTrackTakesItsInitialValues) {
    AddTrack(u"First");
    g_currentTrack = 0;
    // Unusual values are used so that a copied field cannot be mistaken for a default.
    g_tracks[0].timeSigNumerator = 3;
    g_tracks[0].timeSigDenominator = 8;
    g_tracks[0].timeSigSymbol = 1;
    g_tracks[0].secondsPerFrame = 0.25;
    g_tracks[0].hopSamples = 77;
    g_tracks[0].lowHz = 33.0f;
    g_tracks[0].waveFormat.nSamplesPerSec = 12345;
    g_tracks[0].flags = kTrackAudioNotes;
    g_trackSelected[0] = 1;
    // Inserting at 0 pushes the prepared record to index 1, while g_currentTrack still holds 0 and
    // therefore refers to the new record.
    const int32_t index = MVAddTrack(0, 2, FALSE, FALSE);
    ASSERT_EQ(0, index);
    const TrackRecord& made = g_tracks[0];
    EXPECT_EQ(2, made.noteListCount);
    EXPECT_EQ(0u, made.noteLists[0].count);
    EXPECT_EQ(nullptr, made.noteLists[1].notes);
    EXPECT_EQ(1u, made.noteLists[0].listValue);  // refreshed by the rhythm code
    EXPECT_EQ(0u, made.barCount);
    EXPECT_EQ(0xFFFF, made.instrumentId);
    EXPECT_EQ(0xFF, made.instrumentSlots[511].state);
    EXPECT_EQ(0u, made.instrumentSlots[511].value);
    EXPECT_EQ(0, made.sourceTrack);
    // The selection mark was set at index 0 and has moved to index 1 with its record; the new
    // track starts unselected.
    EXPECT_EQ(0, g_trackSelected[0]);
    EXPECT_EQ(1, g_trackSelected[1]);
    // g_currentTrack (0) now indexes the new record itself: nothing is copied
    // from another track but the time signature it already had.
    EXPECT_EQ(0, g_currentTrack);

    // The prepared record now sits at index 1. Making it current lets the next add copy its time
    // signature, frame timing, lowest frequency and sample rate.
    g_currentTrack = 1;  // the old first track
    ASSERT_EQ(2, MVAddTrack(2, 1, FALSE, FALSE));
    const TrackRecord& copied = g_tracks[2];
    EXPECT_EQ(3, copied.timeSigNumerator);
    EXPECT_EQ(8, copied.timeSigDenominator);
    EXPECT_EQ(1, copied.timeSigSymbol);
    EXPECT_EQ(0.25, copied.secondsPerFrame);
    EXPECT_EQ(77u, copied.hopSamples);
    EXPECT_EQ(33.0f, copied.lowHz);
    EXPECT_EQ(12345u, copied.waveFormat.nSamplesPerSec);
    EXPECT_EQ(0u, copied.frameCount);
}

// Mode 1 treats the first track differently: it gets 0x08, and the second gets 0x09, which is the
// same bit plus 0x01. Modes 0 and 2 give both tracks the same flags.
TEST_F(Tracks, InitialFlagsFollowTheSetting) {
    struct Case {
        int32_t mode;
        uint8_t first;
        uint8_t second;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0x08, 0x09}, Case{2, 0x01, 0x01}}) {
        // Empties the list so that "a" is again the first track, which matters for mode 1.
        RemoveAllTracks(FALSE, FALSE);
        g_newTrackFlagsMode = c.mode;
        AddTrack(u"a");
        AddTrack(u"b");
        EXPECT_EQ(c.first, g_tracks[0].flags) << "mode " << c.mode;
        EXPECT_EQ(c.second, g_tracks[1].flags) << "mode " << c.mode;
    }
}

// A sourceTrack holds the index of another track or of the track itself, so it must be renumbered
// when an insertion or a removal shifts the track it points to.
TEST_F(Tracks, SourceTracksFollowInsertionAndRemoval) {
    for (const char16_t* name : {u"A", u"B", u"C", u"D"}) AddTrack(name);
    g_tracks[0].sourceTrack = 0;
    g_tracks[1].sourceTrack = 2;
    g_tracks[2].sourceTrack = 3;
    g_tracks[3].sourceTrack = kNoSourceTrack;
    // Removing C at index 2 turns B's source from 2 into kNoSourceTrack and brings D down to index
    // 2. A's source 0 lies below the gap and stays.
    MVRemoveTrack(2);
    EXPECT_EQ(0, g_tracks[0].sourceTrack);
    EXPECT_EQ(kNoSourceTrack, g_tracks[1].sourceTrack);  // pointed at the removed track
    EXPECT_EQ(kNoSourceTrack, g_tracks[2].sourceTrack);
    // D now points at itself. The insertion at 0 then shifts indexes by one, so A's source goes
    // from 0 to 1 and D's from 2 to 3, while kNoSourceTrack is no index and must not be counted
    // up.
    g_tracks[2].sourceTrack = 2;
    MVAddTrack(0, 1, FALSE, FALSE);
    EXPECT_EQ(0, g_tracks[0].sourceTrack);
    EXPECT_EQ(1, g_tracks[1].sourceTrack);
    EXPECT_EQ(kNoSourceTrack, g_tracks[2].sourceTrack);
    EXPECT_EQ(3, g_tracks[3].sourceTrack);

    // A sits at index 1 with source 1. After the move it sits at 3 and its source still reads 1.
    g_dragTrack = 1;
    MoveTrack(3);
    EXPECT_EQ(1, g_tracks[3].sourceTrack);  // moves never change sources
}

TEST_F(Tracks, MoveKeepsSelectionAndCurrentTrackWithTheirRecords) {
    for (const char16_t* name : {u"A", u"B", u"C", u"D"}) AddTrack(name);
    g_trackSelected[1] = 1;
    // Gives g_currentTrack before and after the move. The moved track goes from 1 to 3, tracks 2
    // and 3 each slip down by one, and track 0 lies outside the range.
    struct Case {
        int32_t current;
        int32_t expected;
    };
    // Moving track 1 to 3: A C D B.
    for (const Case& c : {Case{1, 3}, Case{2, 1}, Case{3, 2}, Case{0, 0}}) {
        RemoveAllTracks(FALSE, FALSE);
        for (const char16_t* name : {u"A", u"B", u"C", u"D"}) AddTrack(name);
        g_trackSelected[1] = 1;
        g_currentTrack = c.current;
        g_dragTrack = 1;
        MoveTrack(3);
        EXPECT_EQ(c.expected, g_currentTrack) << "current " << c.current;
        EXPECT_EQ(std::vector<std::string>({"A", "C", "D", "B"}),
                  std::vector<std::string>({Narrow(g_tracks[0].name), Narrow(g_tracks[1].name),
                                            Narrow(g_tracks[2].name), Narrow(g_tracks[3].name)}));
        // The mark travelled with B to index 3, and C, now at index 1, has not inherited it.
        EXPECT_EQ(1, g_trackSelected[3]);
        EXPECT_EQ(0, g_trackSelected[1]);
    }
}

TEST_F(Tracks, RemovalFreesNotesAndClosesTheGap) {
    AddTrack(u"A");
    AddTrack(u"B");
    // Fills A with 200 short notes, one every 0.1, so the removal has a real list to release,
    // while B's single note must survive it.
    for (int i = 0; i < 200; ++i) AddNote(0, i * 0.1f, i * 0.1f + 0.05f);
    AddNote(1, 1, 2);
    MVRemoveTrack(0);
    ASSERT_EQ(1u, g_trackCount);
    EXPECT_EQ("B", Narrow(g_tracks[0].name));
    EXPECT_EQ(1u, g_tracks[0].noteLists[0].count);
    // The vacated slot keeps no second reference to B's notes.
    EXPECT_EQ(nullptr, g_tracks[1].noteLists[0].notes);
}

// The name is the index as four lower-case hex digits, and a channel other than 0 is appended to
// the extension. Indexes that do not fit become ffff: 70000 is 0x11170 and is not cut down to
// 1170, and -1 ends up there as well.
TEST_F(Tracks, WorkFileNames) {
    struct Case {
        int32_t index;
        const char16_t* extension;
        uint8_t channel;
        const char16_t* name;
    };
    for (const Case& c : {Case{70000, u"fw", 0, u"ffff.fw"}, Case{3, u"fw", 2, u"0003.fw2"},
                          Case{-1, u"ssk", 0, u"ffff.ssk"}, Case{0x2a, u"fw", 0, u"002a.fw"},
                          Case{0xfeee, u"ssk", 0, u"feee.ssk"}})
        EXPECT_EQ(std::u16string(c.name), TrackWorkFileName(c.index, c.extension, c.channel));
}

// A stale file where the first renamed track's files must go: the rename is
// refused, and the insertion must neither overwrite nor delete anything.
TEST_F(Tracks, RefusedRenameNeverLosesAnotherTracksAudio) {
    // A count of 2 copies the letter together with its terminator.
    std::copy_n(u"A", 2, g_defaultTrackName);
    ASSERT_EQ(0, MVAddTrack(0, 1, FALSE, FALSE));
    WriteTrackFiles(0, u"A");
    std::copy_n(u"B", 2, g_defaultTrackName);
    ASSERT_EQ(1, MVAddTrack(1, 1, FALSE, FALSE));
    WriteTrackFiles(1, u"B");
    // Keep-work-files insertions do not clear the unused index first.
    WriteWorkFile(2, u"ssk", "stale");

    // Inserting at 0 has to shift B from 1 to 2 before A can go from 0 to 1, since a rename does
    // not replace existing files. The stale ssk file at 2 stops B, so the whole insertion is
    // refused.
    EXPECT_EQ(-1, MVAddTrack(0, 1, FALSE, TRUE));
    ASSERT_EQ(2u, g_trackCount);
    EXPECT_EQ("audio A", ReadWorkFile(0, u"fw").value_or("-"));
    EXPECT_EQ("ssk A", ReadWorkFile(0, u"ssk").value_or("-"));
    EXPECT_EQ("audio B", ReadWorkFile(1, u"fw").value_or("-"));
    EXPECT_EQ("ssk B", ReadWorkFile(1, u"ssk").value_or("-"));
    EXPECT_EQ("stale", ReadWorkFile(2, u"ssk").value_or("-"));
    // B's fw file had a free path to index 2, yet it must not stay there while its ssk file is
    // held back at 1.
    EXPECT_FALSE(ReadWorkFile(2, u"fw"));
    EXPECT_EQ(std::vector<std::u16string>({u"MVAddTrack() - Work files could not be renamed"}),
              ErrorTexts());

    // Without keep-work-files the stale files of the unused index are cleared,
    // as for a track appended there, and the insertion goes through.
    std::copy_n(u"C", 2, g_defaultTrackName);
    EXPECT_EQ(0, MVAddTrack(0, 1, FALSE, FALSE));
    // Nothing has been written for C yet, and A's files have moved on to index 1, so index 0 is
    // empty.
    EXPECT_FALSE(ReadWorkFile(0, u"fw"));
    EXPECT_EQ("audio A", ReadWorkFile(1, u"fw").value_or("-"));
    EXPECT_EQ("ssk B", ReadWorkFile(2, u"ssk").value_or("-"));
}

TEST_F(Tracks, RefusedMoveLeavesTracksAndFilesInPlace) {
    for (const char16_t* name : {u"A", u"B", u"C"}) {
        const uint32_t index = AddTrack(name);
        WriteTrackFiles(static_cast<int32_t>(index), name);
    }
    // MoveTrack needs this index free for the files of the dragged track. Occupying it forces the
    // refusal.
    WriteWorkFile(kMovingTrackFileIndex, u"fw", "stale");
    g_currentTrack = 0;
    g_dragTrack = 0;
    MoveTrack(2);
    EXPECT_EQ("A", Narrow(g_tracks[0].name));
    // The current track must not be renumbered when the records keep their places.
    EXPECT_EQ(0, g_currentTrack);
    EXPECT_EQ("audio A", ReadWorkFile(0, u"fw").value_or("-"));
    EXPECT_EQ("audio C", ReadWorkFile(2, u"fw").value_or("-"));
}

TEST_F(Tracks, RenameReportsOnlyRealFailures) {
    // A track without work files still has to be shifted with the others, so having nothing to
    // rename counts as success.
    EXPECT_TRUE(RenameTrackWorkFiles(4, 5));  // nothing there
    WriteTrackFiles(4, u"X");
    // Only the ssk target is occupied. The fw file alone could be renamed, which would split the
    // pair.
    WriteWorkFile(5, u"ssk", "other");
    EXPECT_FALSE(RenameTrackWorkFiles(4, 5));
    // The pair stays together under its old name.
    EXPECT_EQ("audio X", ReadWorkFile(4, u"fw").value_or("-"));
    EXPECT_EQ("ssk X", ReadWorkFile(4, u"ssk").value_or("-"));
    EXPECT_EQ("other", ReadWorkFile(5, u"ssk").value_or("-"));
    EXPECT_FALSE(ReadWorkFile(5, u"fw"));
}

// Files are deleted only if both arguments are FALSE; asking to keep the contours alone also keeps
// the fw file.
TEST_F(Tracks, RemoveAllDeletesFilesOnlyWhenNothingIsKept) {
    struct Case {
        BOOL keepFiles;
        BOOL keepContours;
        bool deleted;
    };
    for (const Case& c :
         {Case{FALSE, FALSE, true}, Case{TRUE, FALSE, false}, Case{FALSE, TRUE, false}}) {
        AddTrack(u"A");
        WriteTrackFiles(0, u"A");
        // No track exists at index 5, so this shows that the selection marks are cleared beyond
        // the used part of the list too.
        g_trackSelected[5] = 1;
        RemoveAllTracks(c.keepFiles, c.keepContours);
        EXPECT_EQ(0u, g_trackCount);
        EXPECT_EQ(0, g_trackSelected[5]);
        EXPECT_EQ(c.deleted, !ReadWorkFile(0, u"fw").has_value());
        // Two of the cases leave their files behind, which have to go before the next case writes
        // and checks index 0.
        DeleteTrackWorkFiles(0);
    }
}

TEST_F(Tracks, ResetAudioBuildsTheDefaultFormat) {
    // Only track: the recording-format setting (index 5: 44100 Hz mono 16-bit).
    g_recordFormatIndex = 5;
    const int32_t first = MVAddTrack(0, 1, TRUE, FALSE);
    ASSERT_EQ(0, first);
    EXPECT_EQ(&g_defaultWaveFormat, g_waveFormat);
    EXPECT_EQ(44100u, g_tracks[0].waveFormat.nSamplesPerSec);
    EXPECT_EQ(16, g_tracks[0].waveFormat.wBitsPerSample);
    // One channel of 16 bits makes 2 bytes per sample frame, and 44100 * 2 gives the 88200 bytes
    // per second below.
    EXPECT_EQ(2, g_tracks[0].waveFormat.nBlockAlign);
    EXPECT_EQ(88200u, g_tracks[0].waveFormat.nAvgBytesPerSec);
    EXPECT_EQ(512u, g_tracks[0].hopSamples);          // analysis parameters set up
    EXPECT_TRUE(ReadWorkFile(0, u"fw").has_value());  // fresh empty work WAV

    // Track 1 of 2 while track 0 is current: track 0's rate and bits.
    g_currentTrack = 0;
    g_tracks[0].waveFormat.nSamplesPerSec = 22050;
    g_tracks[0].waveFormat.wBitsPerSample = 8;
    // Two channels are set here so that the mono result below proves the channel count is not
    // taken over from track 0.
    g_tracks[0].waveFormat.nChannels = 2;
    ASSERT_EQ(1, MVAddTrack(1, 1, FALSE, FALSE));
    ASSERT_TRUE(ResetTrackAudio(1, TRUE, FALSE));
    EXPECT_EQ(22050u, g_defaultWaveFormat.nSamplesPerSec);
    EXPECT_EQ(8, g_defaultWaveFormat.wBitsPerSample);
    EXPECT_EQ(1, g_defaultWaveFormat.nChannels);
    EXPECT_EQ(1, g_defaultWaveFormat.nBlockAlign);
    EXPECT_EQ(22050u, g_defaultWaveFormat.nAvgBytesPerSec);
    // The shared default format has 8 bits, but the track's own record has 16: 22050 * 2 bytes
    // gives 44100 per second. The hop is 256 samples here against 512 at 44100 Hz.
    EXPECT_EQ(16, g_tracks[1].waveFormat.wBitsPerSample);
    EXPECT_EQ(44100u, g_tracks[1].waveFormat.nAvgBytesPerSec);
    EXPECT_EQ(256u, g_tracks[1].hopSamples);
}

TEST_F(Tracks, ResetAudioRefusesWhileInputIsBusy) {
    AddTrack(u"A");
    WriteTrackFiles(0, u"A");
    g_tracks[0].frameCount = 99;
    // Raises one flag at a time and lowers it again, so each of the three must be enough by itself
    // to refuse the reset.
    for (std::atomic<uint8_t>* busy : {&g_isRecording, &g_isOpeningAudio, &g_midiRecording}) {
        *busy = 1;
        EXPECT_FALSE(ResetTrackAudio(0, FALSE, FALSE));
        *busy = 0;
    }
    EXPECT_EQ(99u, g_tracks[0].frameCount);
    EXPECT_TRUE(ReadWorkFile(0, u"fw").has_value());
    // The same call succeeds once the flags are down, which shows that they caused the refusals.
    // It then clears the frame count and deletes the fw file.
    EXPECT_TRUE(ResetTrackAudio(0, FALSE, FALSE));
    EXPECT_EQ(0u, g_tracks[0].frameCount);
    EXPECT_FALSE(ReadWorkFile(0, u"fw").has_value());
}

TEST_F(Tracks, ReferenceAndUnflaggedTracks) {
    // With no tracks the result is 0, the same as for a real first track, so a caller has to look
    // at g_trackCount to tell them apart.
    EXPECT_EQ(0u, FindReferenceTrack());
    EXPECT_EQ(-1, FirstUnflaggedTrack());
    for (const char16_t* name : {u"A", u"B", u"C"}) AddTrack(name);
    // The bar count decides first and the frame count breaks ties. Track 0 has the most frames but
    // only 4 bars; tracks 1 and 2 both have 6, and 80 frames beat 50, so track 2 wins.
    const uint32_t bars[] = {4, 6, 6};
    const uint32_t frames[] = {100, 50, 80};
    for (int i = 0; i < 3; ++i) {
        g_tracks[i].barCount = bars[i];
        g_tracks[i].frameCount = frames[i];
        g_tracks[i].flags = kTrackAudioNotes;
    }
    EXPECT_EQ(2u, FindReferenceTrack());
    g_tracks[2].frameCount = 50;
    EXPECT_EQ(1u, FindReferenceTrack());  // ties keep the lower index
    EXPECT_EQ(-1, FirstUnflaggedTrack());
    // This replaces kTrackAudioNotes, so track 1 counts as unflagged although its flags are not
    // zero.
    g_tracks[1].flags = kTrackFiltered;
    EXPECT_EQ(1, FirstUnflaggedTrack());
}

}  // namespace
}  // namespace model_test
