/*
 * Saves and loads whole project documents and checks the global model, the work files, the message
 * boxes and the bytes on disk. Most tests build the three-track model, write it to the test
 * folder, then read it back intact, cut short or under a simulated failure. The later ones read
 * files made by LegacyProject, damaged or in older layouts. Both calls take three flags after the
 * path: in the writer they stand for a quiet save, a backup and an undo step; in the reader the
 * first says that a backup is expected. Mark must come before the action whose messages NewTexts
 * is to return.
 */
#include "model/project.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "app/track_document.h"
#include "devices/audio_state.h"
#include "engine/wave_open.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/io/contour_io.h"
#include "model/io/project_dump.h"
#include "model/note_edits.h"
#include "model/project_fixture.h"
#include "model/tracks.h"
#include "platform/crt/internal/paths.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/score_session.h"
#include "trackview/trackview_state.h"

namespace model_test {
namespace {

// Compared as complete texts, so a change of wording in the program has to be repeated here.
const std::u16string kOpenProblem = u"There was an unexpected problem opening this file.";
const std::u16string kSaveProblem =
    u"There was a problem saving this file.\n\nPlease check it is not open in another program. "
    u"Alternatively, try saving with a different file type.";

// Offset of the version byte: "OMVProject", the product name, their NULs.
constexpr size_t kVersionOffset = 11 + 18;

// The process's file size limit stands in for a full disk.
class FileSizeLimit {
public:
    // By default SIGXFSZ ends the process. It is ignored before the limit drops, so that a write
    // past the limit fails with an error the program can handle. Only the soft limit is lowered,
    // which can be raised again without special rights.
    explicit FileSizeLimit(rlim_t bytes) {
        previous_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in the opposite order, so the signal is still ignored for as long as the low limit
    // holds.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_;
    sighandler_t previous_;
};

class Project : public ProjectTest {};

TEST_F(Project, SavedProjectReadsBackAndSavesTheSameBytes) {
    BuildModel();
    const std::u16string first = InFolder(u"first.omv");
    const std::u16string second = InFolder(u"second.omv");
    ASSERT_TRUE(WriteProject(first.c_str(), FALSE, FALSE, FALSE));
    // A save that is not quiet makes the file the current document: the path is kept in full, the
    // title without folder and extension.
    EXPECT_EQ(first, std::u16string(g_documentPath));
    EXPECT_EQ(u"first", std::u16string(g_documentTitle));
    EXPECT_EQ(1, g_captionKind);

    ASSERT_EQ(0, ReadProject(first.c_str(), FALSE, FALSE, FALSE));
    EXPECT_TRUE(ErrorTexts().empty());
    ASSERT_EQ(3u, g_trackCount);
    EXPECT_EQ(2u, g_tracks[0].noteLists[0].count);  // the note without harmonics is gone
    EXPECT_EQ(3, g_tracks[0].noteLists[0].notes[1].chordCount);
    // The piano track named track 0 as its source. Since another track's audio is not stored with
    // it, the link is gone after reading.
    EXPECT_EQ(kNoSourceTrack, g_tracks[1].sourceTrack);
    EXPECT_EQ(2, g_tracks[1].noteListCount);
    EXPECT_EQ(voiceAudio_, ReadWorkFile(0, u"fw").value_or(""));
    EXPECT_FALSE(ReadWorkFile(2, u"fw"));  // no work file: none stored, none made
    EXPECT_EQ(0, g_currentTrack);
    // Reading selects the first staff track, which drops the note selection;
    // it is put back so that the rest compares with what was written.
    NoteRecord& selected = g_tracks[0].noteLists[0].notes[1];
    EXPECT_EQ(0, selected.flags & kNoteSelected);
    // This affects the second save as well, which must equal the first byte for byte.
    selected.flags |= kNoteSelected;
    CompareWithGolden(DumpProjectModel(), "project.txt");

    ASSERT_TRUE(WriteProject(second.c_str(), FALSE, FALSE, FALSE));
    const std::string trace = platform::testing::DebugTrace();
    EXPECT_NE(std::string::npos, trace.find("Save took "));
    EXPECT_NE(std::string::npos, trace.find("Open took "));
    const auto a = Load(first);
    const auto b = Load(second);
    ASSERT_TRUE(a && b);
    // Compared as a single truth value, so a mismatch does not print both files.
    EXPECT_TRUE(*a == *b);
}

// A track that names itself as its audio source is saved without that audio. Reading such a file
// must still succeed without a message, and a second round must not change the model any further.
TEST_F(Project, AQuietSaveOfAnOwnAudioTrackReadsBack) {
    BuildModel();
    ASSERT_EQ(0u, g_tracks[0].sourceTrack);
    const std::u16string first = InFolder(u"quiet.omv");
    const std::u16string second = InFolder(u"again.omv");
    ASSERT_TRUE(WriteProject(first.c_str(), TRUE, FALSE, FALSE));
    ASSERT_EQ(0, ReadProject(first.c_str(), FALSE, FALSE, FALSE));
    EXPECT_TRUE(ErrorTexts().empty());
    EXPECT_NE(voiceAudio_, ReadWorkFile(0, u"fw").value_or("")) << "a quiet save embeds no audio";
    // The reference is taken after the first read, not from BuildModel, because reading already
    // drops the note without harmonics and the selection. From then on a round trip has to be
    // stable.
    const std::string model = DumpProjectModel();
    ASSERT_TRUE(WriteProject(second.c_str(), TRUE, FALSE, FALSE));
    ASSERT_EQ(0, ReadProject(second.c_str(), FALSE, FALSE, FALSE));
    EXPECT_EQ(model, DumpProjectModel());
}

// After Transcribe the audio track holds its audio and no notes; reading the
// project back must not cut it to nothing.
TEST_F(Project, AnAudioTrackWithoutNotesKeepsItsLengthWhenReadBack) {
    BuildModel();
    g_currentTrack = 0;
    while (g_tracks[0].noteLists[0].count > 0) ASSERT_TRUE(DeleteNote(0));
    // The track now has audio but no contour from which its length could be derived. At 512 /
    // 44100 seconds per frame, 261 frames are about 3.03 seconds.
    g_tracks[0].flags |= kTrackAudioNotes;
    g_tracks[0].frameCount = 261;
    const std::u16string path = InFolder(u"transcribed.omv");
    ASSERT_TRUE(WriteProject(path.c_str(), FALSE, FALSE, FALSE));
    ASSERT_EQ(0, ReadProject(path.c_str(), FALSE, FALSE, FALSE));
    EXPECT_TRUE(ErrorTexts().empty());
    ASSERT_EQ(3u, g_trackCount);
    EXPECT_EQ(261u, g_tracks[0].frameCount);
    EXPECT_EQ(voiceAudio_, ReadWorkFile(0, u"fw").value_or(""));
}

TEST_F(Project, UndoStepsKeepNotesAndStoreContourIds) {
    BuildModel();
    const std::u16string path = InFolder(u"undo.omv");
    std::vector<NoteContour*> contours;
    // Collected before the read, which replaces the pointers in the notes; without this list the
    // contours could no longer be reached to free them. Chord places without a contour are
    // skipped.
    for (uint32_t n = 0; n < g_tracks[0].noteLists[0].count; ++n)
        for (const ChordEntry& entry : g_tracks[0].noteLists[0].notes[n].chord)
            if (entry.contour) contours.push_back(entry.contour);
    // The id has to be noted now too, because the note holds no contour pointer after the read.
    const int32_t silentId = g_tracks[0].noteLists[0].notes[2].chord[0].contour->id;
    ASSERT_TRUE(WriteProject(path.c_str(), TRUE, TRUE, TRUE));
    ASSERT_EQ(0, ReadProject(path.c_str(), TRUE, TRUE, TRUE));
    // The contours stay with the undo code, which re-links them by id.
    for (NoteContour* contour : contours) FreeContour(contour);
    // All three notes are back, including the one without harmonics that an ordinary save leaves
    // out.
    ASSERT_EQ(3u, g_tracks[0].noteLists[0].count);
    const NoteRecord& silent = g_tracks[0].noteLists[0].notes[2];
    EXPECT_EQ(nullptr, silent.chord[0].contour);
    EXPECT_EQ(static_cast<uint32_t>(silentId), silent.chord[0].contourId);
    EXPECT_TRUE(ErrorTexts().empty());
    // An undo step is invisible to the user: no progress display, no message, and the document
    // path stays empty.
    EXPECT_EQ(0u, g_progressShown);
    EXPECT_EQ(0, g_documentPath[0]);
}

TEST_F(Project, BackupKeepsWorkFilesAndSetsOnlyTheTitles) {
    BuildModel();
    const std::u16string path = InFolder(kProjectBackupName);
    ASSERT_TRUE(WriteProject(path.c_str(), TRUE, TRUE, FALSE));
    EXPECT_EQ(0, g_documentPath[0]);  // quiet: the document is unchanged
    const auto bytes = Load(path);
    ASSERT_TRUE(bytes);
    // Seven bytes, so the NUL that ends the word is compared as well.
    EXPECT_EQ(0, std::memcmp(bytes->data(), "Backup", 7));
    ASSERT_EQ(0, ReadProject(path.c_str(), TRUE, TRUE, FALSE));
    EXPECT_EQ(0, g_documentPath[0]);
    EXPECT_EQ(u"_MVBackupFile_", std::u16string(g_documentTitle));
    EXPECT_EQ(u"_MVBackupFile_", std::u16string(g_sourceTitles[3]));
    // The file in the shared folder is still the one BuildModel made; reading the backup has not
    // replaced or removed it.
    EXPECT_EQ(voiceAudio_, ReadWorkFile(0, u"fw").value_or(""));
    EXPECT_EQ(0, g_recentFileCount);
}

// A refused read must be decided before the model is reset. The counts checked after each attempt
// show this: three tracks, and three notes with the one that a reload would drop.
TEST_F(Project, RefusalsLeaveTheModelAsItWas) {
    BuildModel();
    const std::u16string project = InFolder(u"p.omv");
    const std::u16string backup = InFolder(u"b.omv");
    ASSERT_TRUE(WriteProject(project.c_str(), TRUE, FALSE, FALSE));
    ASSERT_TRUE(WriteProject(backup.c_str(), TRUE, TRUE, FALSE));
    Bytes newer = *Load(project);
    // The fixture's layouts run from 40 to 66, so 67 and 39 are the nearest versions outside.
    // Apart from this byte the files are the valid project just saved.
    newer[kVersionOffset] = 67;
    Store(InFolder(u"newer.omv"), newer);
    Bytes older = newer;
    older[kVersionOffset] = 39;
    Store(InFolder(u"older.omv"), older);

    struct Case {
        std::u16string path;
        BOOL backupExpected;
        std::u16string message;
    };
    const std::u16string newerText =
        u"Sorry, this file is in a newer format than the current version of this program can "
        u"open.\n\nPlease upgrade to the latest version of Melvanta to open it.";
    for (const Case& c :
         {Case{backup, FALSE, kOpenProblem}, Case{project, TRUE, kOpenProblem},
          Case{InFolder(u"newer.omv"), FALSE, newerText},
          Case{InFolder(u"older.omv"), FALSE, kOpenProblem},
          // The box shows the path as the user knows it.
          Case{InFolder(u"missing.omv"), FALSE,
               platform::crt::ShownText(u"Cannot open " + InFolder(u"missing.omv"))}}) {
        Mark();
        EXPECT_EQ(-1, ReadProject(c.path.c_str(), c.backupExpected, FALSE, FALSE));
        // The whole list is compared, so a second message box would fail the test too.
        EXPECT_EQ(std::vector<std::u16string>{c.message}, NewTexts());
        EXPECT_EQ(3u, g_trackCount);
        EXPECT_EQ(3u, g_tracks[0].noteLists[0].count);
    }
    // Too little room in the shared folder for the file's work data.
    Mark();
    platform::testing::SetDiskFreeSpace(100);
    EXPECT_EQ(-1, ReadProject(project.c_str(), FALSE, FALSE, FALSE));
    ASSERT_EQ(1u, NewTexts().size());
    // Only the start of the text is checked; the rest is left open.
    EXPECT_EQ(0u, NewTexts()[0].find(u"Sorry - disk space is very low"));
    EXPECT_EQ(3u, g_trackCount);
    // Lifted before the last check, so that the refusals below come from the recording state and
    // not from the full disk.
    platform::testing::SetDiskFreeSpace(std::nullopt);

    // While recording is on, neither saving nor loading may start, although file and disk are now
    // in order.
    g_isRecording = 1;
    EXPECT_FALSE(WriteProject(project.c_str(), FALSE, FALSE, FALSE));
    EXPECT_EQ(-1, ReadProject(project.c_str(), FALSE, FALSE, FALSE));
}

TEST_F(Project, NoTracksReadsTheTrailerButGivesNoDocument) {
    g_noteFilterThreshold = 50.0f;
    g_trackViewZoom = 0.0f;  // read back as 4.0
    const std::u16string path = InFolder(u"empty.omv");
    ASSERT_TRUE(WriteProject(path.c_str(), TRUE, FALSE, FALSE));
    // Changed between save and load, so that the 50 found afterwards can only have come from the
    // file.
    g_noteFilterThreshold = 200.0f;
    // The result is a failure because there is no track, yet the trailer has been applied by then.
    // A caller cannot take -1 to mean that no global was touched.
    EXPECT_EQ(-1, ReadProject(path.c_str(), FALSE, FALSE, FALSE));
    EXPECT_EQ(50.0f, g_noteFilterThreshold);
    EXPECT_EQ(4.0f, g_trackViewZoom);
    EXPECT_EQ(0u, g_trackCount);
}

TEST_F(Project, TooLittleDiskSpaceKeepsTheOldFile) {
    BuildModel();
    const std::u16string path = InFolder(u"kept.omv");
    ASSERT_TRUE(WriteProject(path.c_str(), TRUE, FALSE, FALSE));
    const auto before = Load(path);
    // The start was 0.6. If the save went through in spite of the refusal, the file would differ
    // from the copy in before.
    g_tracks[0].noteLists[0].notes[0].start = 0.7f;  // a change that would show

    Mark();
    platform::testing::SetDiskFreeSpace(1000);
    EXPECT_FALSE(WriteProject(path.c_str(), FALSE, FALSE, FALSE));
    const auto texts = NewTexts();
    // Two boxes, in this order: the reason from the space check, then the general message of a
    // save that is not quiet.
    ASSERT_EQ(2u, texts.size());
    EXPECT_NE(std::u16string::npos, texts[0].find(u"more than 1Mb free space"));
    EXPECT_EQ(kSaveProblem, texts[1]);

    Mark();
    // The pretended size is removed first, so that the next refusal comes from the failing query
    // alone.
    platform::testing::SetDiskFreeSpace(std::nullopt);
    platform::testing::SetDiskFreeSpaceFails(true);  // unknown counts as full
    EXPECT_FALSE(WriteProject(path.c_str(), TRUE, FALSE, FALSE));
    EXPECT_EQ(1u, NewTexts().size());  // quiet: no save-problem message
    platform::testing::SetDiskFreeSpaceFails(false);
    EXPECT_TRUE(before == Load(path));
    // The "~new" name beside the target must not be left behind by a refused save.
    EXPECT_FALSE(Exists(path + u"~new"));
}

// Unlike the test before, the space check passes here and the writing itself breaks off, at 2000
// bytes. The finished file may take the old one's place only after a complete write.
TEST_F(Project, AShortWriteKeepsTheOldFile) {
    BuildModel();
    const std::u16string path = InFolder(u"short.omv");
    ASSERT_TRUE(WriteProject(path.c_str(), TRUE, FALSE, FALSE));
    const auto before = Load(path);
    {
        // The inner block ends the limit before the files are looked at.
        FileSizeLimit limit(2000);
        EXPECT_FALSE(WriteProject(path.c_str(), TRUE, FALSE, FALSE));
    }
    EXPECT_TRUE(before == Load(path));
    EXPECT_FALSE(Exists(path + u"~new"));
}

TEST_F(Project, FailedAllocationStopsTheRead) {
    BuildModel();
    const std::u16string path = InFolder(u"alloc.omv");
    ASSERT_TRUE(WriteProject(path.c_str(), TRUE, FALSE, FALSE));
    Mark();
    // The model is reset first; then the first note array cannot be had.
    model_testing::FailAllocations(0, -1);
    EXPECT_EQ(-1, ReadProject(path.c_str(), FALSE, FALSE, FALSE));
    // Failing allocations are switched off before the checks, so that the rest of the test runs
    // normally.
    model_testing::ResetAllocations();
    EXPECT_EQ(std::vector<std::u16string>{kOpenProblem}, NewTexts());
    // The quiet save set no document path, and the failed read must not set one either.
    EXPECT_EQ(0, g_documentPath[0]);
}

TEST_F(Project, TruncatedFilesStopWithTheMessage) {
    BuildModel();
    const std::u16string path = InFolder(u"whole.omv");
    ASSERT_TRUE(WriteProject(path.c_str(), FALSE, FALSE, FALSE));
    const Bytes whole = *Load(path);
    // The save above was not quiet and set the path. It is cleared so that the loop can see
    // whether a failed read sets it again.
    g_documentPath[0] = 0;
    const std::u16string cut = InFolder(u"cut.omv");
    // Makes at most 97 cuts spread over the file, beginning with an empty one and never reaching
    // the full length. A file of 10000 bytes gives steps of 104 and a last cut at 9984.
    for (size_t size = 0; size < whole.size(); size += whole.size() / 97 + 1) {
        Store(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        Mark();
        EXPECT_EQ(-1, ReadProject(cut.c_str(), FALSE, FALSE, FALSE)) << size;
        EXPECT_EQ(std::vector<std::u16string>{kOpenProblem}, NewTexts()) << size;
        EXPECT_EQ(0, g_documentPath[0]);
    }
}

TEST_F(Project, DamagedValuesAreRefused) {
    const std::u16string path = InFolder(u"bad.omv");
    // Counts as refused only when the read returns -1 and shows exactly one box with the general
    // text; a different message makes it false.
    auto refused = [&](const LegacyProject& project) {
        Store(path, project.write());
        Mark();
        const int32_t result = ReadProject(path.c_str(), FALSE, FALSE, FALSE);
        return result == -1 && NewTexts() == std::vector<std::u16string>{kOpenProblem};
    };
    LegacyProject good;
    // The undamaged project has to be accepted first. That ties each refusal below to the one
    // field changed in it.
    EXPECT_FALSE(refused(good));
    struct Case {
        const char* what;
        LegacyProject project;
    };
    // Every case starts as a copy of the good project and then gets one bad value.
    std::vector<Case> cases(8, {"", good});
    cases[0].what = "bars";
    cases[0].project.barCount = kMaxBars + 1;
    cases[1].what = "lists";
    cases[1].project.listCount = 3;
    cases[2].what = "denominator";
    cases[2].project.denominator = 0;
    cases[3].what = "period";
    cases[3].project.secondsPerFrame = -1.0;
    cases[4].what = "source";
    // The file holds a single track, so index 7 names none.
    cases[4].project.sourceTrack = 7;
    cases[5].what = "audio size";
    // The size word claims 1 GiB while 6 bytes of audio are stored.
    cases[5].project.claimedSize = 1u << 30;
    cases[6].what = "check word";
    cases[6].project.checkWord = 1;
    cases[7].what = "period NaN";
    // NaN needs its own case next to -1.0: every ordering comparison with it is false, so a test
    // such as "not above zero" written as x <= 0 would let it pass.
    cases[7].project.secondsPerFrame = std::nan("");
    for (const Case& c : cases) EXPECT_TRUE(refused(c.project)) << c.what;
}

// ---- Older layouts ------------------------------------------------------

class LegacyProjects : public ProjectTest, public ::testing::WithParamInterface<int32_t> {};

// The expected values are the constants in LegacyProject::write. A wrongly sized field shifts
// everything behind it, so the late ones, such as the filter threshold and the zoom, also prove
// that the earlier fields were read at the right width.
TEST_P(LegacyProjects, ReadEveryField) {
    const int32_t version = GetParam();
    LegacyProject project;
    project.version = version;
    const std::u16string path = InFolder(u"legacy.omv");
    Store(path, project.write());
    ASSERT_EQ(0, ReadProject(path.c_str(), FALSE, FALSE, FALSE));
    EXPECT_TRUE(ErrorTexts().empty());
    ASSERT_EQ(1u, g_trackCount);
    const TrackRecord& track = g_tracks[0];
    EXPECT_EQ(u"Old track", std::u16string(track.name));
    EXPECT_EQ(1u, track.noteLists[0].count);
    EXPECT_EQ(440.0f, track.noteLists[0].notes[0].chord[0].frequency);
    EXPECT_EQ(version >= 52 ? 5u : 0u, track.noteLists[0].notes[0].rhythmState);
    EXPECT_EQ(2, track.noteLists[0].notes[0].voice);
    // Before version 42 the file states two lists after the companion blocks; later layouts take
    // the count from listCount, which is 1 here.
    EXPECT_EQ(version >= 42 ? 1 : 2, track.noteListCount);
    EXPECT_EQ(7u, track.noteLists[0].listValue);
    EXPECT_EQ(1u, track.barCount);
    EXPECT_EQ(2.0f, track.barEnd[0]);
    EXPECT_EQ(6, track.timeSigNumerator);
    EXPECT_EQ(73, track.instrumentId);
    EXPECT_DOUBLE_EQ(512.0 / 44100, track.secondsPerFrame);
    // The file stores 0x02 in this byte, so 0 shows that the bit was dropped.
    EXPECT_EQ(0, track.flags);
    EXPECT_EQ(12, track.instrumentSlots[2].state);
    // The file brings three slots, so slot 3 shows the value of a slot that was not filled.
    EXPECT_EQ(0xFF, track.instrumentSlots[3].state);
    // The embedded audio became the work file (whose header the audio part
    // then keeps in its own form).
    EXPECT_EQ(kLegacyAudio.size(), ReadWorkFile(0, u"fw").value_or("").size());
    EXPECT_EQ(120.0f, g_noteFilterThreshold);
    EXPECT_EQ(2.0f, g_trackViewZoom);
    EXPECT_EQ(0, g_trackViewScrollY);  // -5 is limited to the top
    EXPECT_EQ(u"legacy", std::u16string(g_documentTitle));
    EXPECT_EQ(path, std::u16string(g_documentPath));
}

// Each version check in LegacyProject::write falls between two neighbours of this list, and no
// pair encloses two of them; the one for 52, for example, lies between 50 and 58. A version that
// fails right after one that passes therefore points to a single layout change.
INSTANTIATE_TEST_SUITE_P(VersionGates, LegacyProjects,
                         ::testing::Values(40, 41, 42, 44, 45, 49, 50, 58, 59, 61, 63, 64, 66));

// The blocks after the audio become the work files "sk" and "ssk". With kFormatNoCompanion the
// file holds just the "ssk" block; without it the "sk" block comes first, and the reader must take
// both to stay in step.
TEST_F(Project, CompanionBlocks) {
    struct Case {
        uint32_t format;
        bool sk;
        std::string ssk;
    };
    // Plain: the bytes copied.  Scaled: the bytes, then each 8-bit sample b as
    // the 16-bit value scale x (b - 128) x 256 / 32768 (scale 2, b = 192 and 64:
    // +1 and -1).
    const std::string plain(kLegacyCompanion.begin(), kLegacyCompanion.end());
    // The length 4 is given because the text contains a zero byte, at which the string would
    // otherwise end. The pairs are +1 and -1 as little-endian 16-bit values.
    const std::string scaled = plain + std::string("\x01\x00\xFF\xFF", 4);
    // Nothing deletes "sk" files, so the case that makes one comes last.
    for (const Case& c :
         {Case{kFormatNoCompanion, false, plain},
          Case{kFormatNoCompanion | kFormatCompanionBytes, false, scaled}, Case{0, true, plain}}) {
        LegacyProject project;
        project.format = c.format;
        // Any value but 0xFF makes the fixture write the companion blocks.
        project.companion = 0;
        const std::u16string path = InFolder(u"companion.omv");
        Store(path, project.write());
        ASSERT_EQ(0, ReadProject(path.c_str(), FALSE, FALSE, FALSE)) << c.format;
        // The presence of "sk" is checked both ways, so a block wrongly taken for it would show as
        // well as a missing one.
        EXPECT_EQ(c.sk, ReadWorkFile(0, u"sk").has_value()) << c.format;
        EXPECT_EQ(c.ssk, ReadWorkFile(0, u"ssk").value_or("")) << c.format;
    }
}

}  // namespace
}  // namespace model_test
