// build-score: turns a note-list text into a laid-out score without a
// display, through Create Score's export path, and writes the score document
// and a stream dump (one line per element).  Optionally also the score as
// MusicXML and as a Standard MIDI File.
//
// Usage: build-score [--musicxml OUT.xml] [--midi OUT.mid] [--dump OUT.txt]
//                    NOTES.txt|PROJECT.omv OUT.opt
//        build-score --rescore [--musicxml ...] [--midi ...] [--dump ...]
//                    SCORE.opt OUT.opt
// A note, rest or mark the score cannot place in its bar fails the build
// with nothing written; with --drop-unplaced the score is written without
// it (and the MusicXML export says how many were left out).
// An input whose name ends in ".omv" is read as a project document.  With
// --rescore the input is a score document: every staff with every voice it
// holds is turned back into tracks and the score is built again from them on
// A4 portrait, as the Rescore command does.
// Without --dump the dump goes to standard output.  A note list that cannot
// be read is reported with its file and line, the exit status is 1 and
// nothing is written.  The work files go to a private temporary shared
// folder that is removed again, also when the tool is stopped by SIGINT,
// SIGTERM or SIGHUP (half-written outputs go too).  The instrument table is
// read from "Resources" beside the executable; without it nothing is built.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "app/track_part.h"
#include "export/midi/score_midi_writer.h"
#include "export/musicxml/musicxml_export.h"
#include "model/globals.h"
#include "model/project.h"
#include "model/tracks.h"
#include "platform/crt/internal/paths.h"
#include "platform/testing.h"
#include "platform/tool_run.h"
#include "platform/win32.h"
#include "score/doc/safe_write.h"
#include "score/doc/score_file.h"
#include "score/edit/page_fit.h"
#include "score/elements.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/stream_dump.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/create_score.h"
#include "scorebuild/rescore/score_to_tracks.h"
#include "support/note_list_fixture.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

namespace {

std::u16string Wide(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::u16string out(size > 0 ? size : 1, u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    out.resize(size > 0 ? size - 1 : 0);
    return out;
}

// A Linux path as the system names it: drive Z: and backslashes.
std::u16string SystemPath(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here)) absolute = std::string(here) + "/" + path;
    }
    std::u16string out = u"Z:" + Wide(absolute);
    for (auto& c : out) c = c == u'/' ? u'\\' : c;
    return out;
}

// The shared work folder lives in a temporary folder for the run.
class TemporarySharedFolder {
public:
    TemporarySharedFolder() {
        root_ = platform::MakeToolTemporaryFolder("build-score");
        if (root_.empty()) {
            error_ = errno;
            return;
        }
        appData_ = SystemPath(root_);
        errno = ENAMETOOLONG;
        ok_ = Text_Copy(g_appDataPath, MAX_PATH, appData_.c_str()) && SharedPath(shared_, u"") &&
              _wmkdir(shared_) == 0;
        if (!ok_) error_ = errno;
    }
    ~TemporarySharedFolder() {
        if (root_.empty()) return;
        WCHAR pattern[MAX_PATH];
        FormatText(pattern, MAX_PATH, u"%s*", shared_);
        Folder_DeleteTree(pattern);
        _wrmdir(shared_);
        _wrmdir(appData_.c_str());
    }
    TemporarySharedFolder(const TemporarySharedFolder&) = delete;
    TemporarySharedFolder& operator=(const TemporarySharedFolder&) = delete;
    bool ok() const { return ok_; }
    // Why it could not be made (errno).
    int error() const { return error_ ? error_ : EIO; }

private:
    std::string root_;
    std::u16string appData_;
    WCHAR shared_[MAX_PATH] = {};
    bool ok_ = false;
    int error_ = 0;
};

// The headless display keeps the message boxes the program showed; they go
// to the error output.
size_t g_reportedMessages = 0;

// The boxes shown so far are not passed on: their text is not this tool's.
void SkipMessages() {
    g_reportedMessages = platform::testing::MessageBoxes().size();
}

// A path in the system's form ("Z:\\...") is shown as the host's, the rest
// of its line taken as the path.
std::string HostTerms(const std::u16string& text) {
    std::u16string shown = text;
    for (size_t at = shown.find(u"Z:\\"); at != std::u16string::npos;
         at = shown.find(u"Z:\\", at + 1)) {
        const size_t end = std::min(shown.find(u'\n', at), shown.size());
        const auto host = platform::crt::ToHostPath(shown.substr(at, end - at));
        if (host) shown.replace(at, end - at, Wide(*host));
    }
    std::string narrow;
    for (char16_t c : shown) narrow += c < 128 ? static_cast<char>(c) : '?';
    return narrow;
}

void ReportMessages() {
    size_t& reported = g_reportedMessages;
    const auto boxes = platform::testing::MessageBoxes();
    for (; reported < boxes.size(); ++reported)
        std::fprintf(stderr, "build-score: %s\n", HostTerms(boxes[reported].text).c_str());
}

// A page of the score whose data could not be stored in the work folder:
// the score would be written without its layout.  Reported once.
bool PageDataLost() {
    PageDataWriteFailure& failure = g_pageDataWriteFailure;
    if (failure.error == 0) return false;
    SkipMessages();
    const std::string host = platform::crt::ToHostPath(failure.path).value_or("the work folder");
    std::fprintf(stderr, "build-score: %s: the score's page data could not be stored: %s\n",
                 host.c_str(), std::strerror(failure.error));
    failure.error = 0;
    return true;
}

// Why a write failed, as the system says it.
std::string Reason(int error) {
    return error ? std::strerror(error) : "unknown reason";
}

// A dump to a device or pipe (/dev/stdout) is written straight; a file is
// replaced whole, so a full disk leaves no empty or partial dump.
bool WriteDump(const std::string& path, const std::string& text) {
    struct stat target;
    if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        FILE* stream = std::fopen(path.c_str(), "wb");
        if (!stream) return false;
        bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
        const int error = errno;
        if (std::fclose(stream) != 0)
            written = false;
        else if (!written)
            errno = error;
        return written;
    }
    return WriteWholeFile(SystemPath(path).c_str(), reinterpret_cast<const uint8_t*>(text.data()),
                          text.size());
}

int Usage() {
    std::fprintf(stderr,
                 "usage: build-score [--rescore] [--drop-unplaced] [--musicxml OUT.xml] "
                 "[--midi OUT.mid] [--dump OUT.txt] NOTES.txt|PROJECT.omv|SCORE.opt OUT.opt\n");
    return 2;
}

// The voices a staff's stream holds (bits 0-3), at least voice 0.
uint8_t VoicesOfSlot(int32_t slot) {
    uint8_t voices = 0;
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    for (int32_t at = 0; at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size <= 0) break;
        if ((stream[at] & 7) == kElementChord) voices |= 1 << ChordVoice(stream + at);
        if ((stream[at] & 7) == kElementRest) voices |= 1 << (stream[at + 1] >> 6);
        at += size;
    }
    return voices ? voices : 1;
}

// The Rescore command over every staff and voice of the score read.
bool RescoreEveryStaff() {
    static const float kA4Inches[2] = {8.27f, 11.69f};
    std::vector<RescoreStaff> staves;
    std::vector<StaffSettings> settings;
    for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot) {
        staves.push_back(RescoreStaff{slot, VoicesOfSlot(slot)});
        StaffSettings staff{};
        staff.lineCount = g_staffLineCount[slot];
        staff.tablature = g_staffTablature[slot] ? 1 : 0;
        staff.smallStaff = static_cast<uint16_t>(g_staffSmall[slot]);
        Text_Copy(staff.name, kTrackNameLength, g_staffNames[slot]);
        settings.push_back(staff);
    }
    g_autoPageMargins = 0;
    g_rescoring = 1;
    std::vector<int32_t> codes(kMaxBars, 0);
    int32_t bars = 0;
    SourcePageMargins margins{};
    const bool converted = ScoreToTracks(staves.data(), static_cast<int32_t>(staves.size()),
                                         codes.data(), &bars, &margins, &g_pageLayout);
    if (converted) {
        CreateScore(true, kA4Inches, true, settings.data(), codes.data(), &margins);
        for (int32_t t = static_cast<int32_t>(g_trackCount) - 1; t >= g_rescoreFirstTrack; --t) {
            MVRemoveTrack(static_cast<uint32_t>(t));
        }
    }
    FreeSourcePageMargins(&margins);
    g_rescoring = 0;
    g_rescoreFirstTrack = -1;
    return converted;
}

// A track is named for an instrument of the table, which gives its staff's
// clef and its program; a declared program is the name's.  Anything else
// would be built as another instrument: "line N: ..." for the first track
// that is refused, empty when all are known.
std::string RefuseUnknownInstruments(const scorebuild_test::NoteListFixture& notes) {
    for (const scorebuild_test::FixtureTrack& track : notes.tracks) {
        const WCHAR* name = g_tracks[track.index].name;
        InstrumentEntry entry{};
        const int32_t program = FindInstrumentByName(name, nullptr, -1, nullptr, &entry, nullptr);
        std::string narrow;
        for (const WCHAR* c = name; *c; ++c) narrow += *c < 128 ? static_cast<char>(*c) : '?';
        const std::string where = "line " + std::to_string(track.line) + ": ";
        // A drum line (1000 + its staff lines) carries a drum map, no clef.
        if (entry.clefCount == 0 && program < 1000)
            return where + "track " + narrow +
                   ": no instrument of that name in the instrument table (GeneralMIDI.txt)";
        if (track.programGiven && program <= 128 && program != track.program)
            return where + "program " + std::to_string(track.program) + ": the table gives " +
                   narrow + " program " + std::to_string(program);
    }
    return {};
}

// The notes, rests and marks the built score leaves out because they do not
// fit into their bars, as its MusicXML export counts them (written to the
// work folder and removed again); -1 when the export failed.
int32_t LeftOutOfTheScore() {
    WCHAR trial[MAX_PATH];
    if (!SharedPath(trial, u"LeftOut.xml")) return -1;
    int32_t leftOut = 0;
    const bool exported = ExportMusicXml(trial, &leftOut);
    _wremove(trial);
    SkipMessages();
    return exported ? leftOut : -1;
}

}  // namespace

int BuildScore(int argc, char** argv) {
    std::string musicXml, midi, dump, input, output;
    bool rescore = false;
    bool dropUnplaced = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rescore") {
            rescore = true;
        } else if (argument == "--drop-unplaced") {
            dropUnplaced = true;
        } else if ((argument == "--musicxml" || argument == "--midi" || argument == "--dump") &&
                   i + 1 < argc) {
            std::string& target = argument == "--musicxml" ? musicXml
                                  : argument == "--midi"   ? midi
                                                           : dump;
            target = argv[++i];
        } else if (!argument.empty() && argument[0] == '-') {
            return Usage();
        } else if (input.empty()) {
            input = argument;
        } else if (output.empty()) {
            output = argument;
        } else {
            return Usage();
        }
    }
    if (input.empty() || output.empty()) return Usage();
    // The writers' temporary files, should the run be cut short.
    for (const std::string* written : {&output, &musicXml, &midi, &dump})
        if (!written->empty()) platform::RemoveIfCutShort(*written + "~new");

    // "Resources" beside the executable, whatever the current folder.
    WCHAR table[MAX_PATH] = {};
    if (!SetStartFolderToProgramFolder() || !ResourceFileReadable(u"GeneralMIDI.txt", table)) {
        const std::string host = platform::crt::ToHostPath(table).value_or("GeneralMIDI.txt");
        std::fprintf(stderr, "build-score: %s: the instrument table cannot be read\n",
                     host.c_str());
        return 1;
    }

    const bool project =
        !rescore && input.size() > 4 && input.compare(input.size() - 4, 4, ".omv") == 0;
    std::stringstream text;
    if (!project && !rescore) {
        std::ifstream file(input, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "build-score: %s: cannot be read\n", input.c_str());
            return 1;
        }
        text << file.rdbuf();
    }

    RegisterStringTable();
    TemporarySharedFolder folder;
    if (!folder.ok()) {
        const char* base = getenv("TMPDIR");
        std::fprintf(stderr, "build-score: %s: no temporary work folder can be made there: %s\n",
                     base && *base ? base : "/tmp", std::strerror(folder.error()));
        return 1;
    }
    g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    g_pageDataWriteFailure.error = 0;

    const auto freeTracks = [] {
        for (uint32_t track = 0; track < g_trackCount; ++track)
            FreeTrackNotes(&g_tracks[track], FALSE);
    };
    if (rescore) {
        if (!ReadScoreFile(SystemPath(input).c_str(), false, false) || g_pageCount < 1) {
            ReportMessages();
            std::fprintf(stderr, "build-score: %s: the score could not be read\n", input.c_str());
            return 1;
        }
    } else if (project) {
        if (ReadProject(SystemPath(input).c_str(), FALSE, TRUE, FALSE) != 0) {
            ReportMessages();
            std::fprintf(stderr, "build-score: %s: the project could not be read\n", input.c_str());
            freeTracks();
            return 1;
        }
    } else {
        scorebuild_test::NoteListFixture notes;
        notes.wholeScore = true;
        const bool read = scorebuild_test::BuildTracksFromNoteList(text.str(), &notes);
        g_singleNoteList = 0;
        g_currentTrack = 0;
        std::string refusal = read ? RefuseUnknownInstruments(notes) : notes.error;
        if (!refusal.empty()) {
            std::fprintf(stderr, "build-score: %s: %s\n", input.c_str(), refusal.c_str());
            freeTracks();
            return 1;
        }
        // The list places every note and declares each track's key: the
        // score takes them as they are, as after the user set them.
        g_tracksNotated = 1;
        g_keySignatureChanged = 1;
    }
    if (g_currentTrack < 0 && g_trackCount > 0) g_currentTrack = 0;
    uint32_t notes = 0;
    for (uint32_t track = 0; track < g_trackCount; ++track)
        notes += g_tracks[track].noteLists[0].count;
    if (notes == 0 && !rescore) {
        std::fprintf(stderr, "build-score: %s: no notes to make a score of\n", input.c_str());
        freeTracks();
        return 1;
    }

    if (rescore) {
        if (!RescoreEveryStaff()) {
            ReportMessages();
            std::fprintf(stderr, "build-score: %s: the score could not be rescored\n",
                         input.c_str());
            return 1;
        }
    } else {
        CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    }
    if (PageDataLost()) {
        freeTracks();
        return 1;
    }
    ReportMessages();
    if (g_pageCount < 1) {
        std::fprintf(stderr, "build-score: %s: no score was built\n", input.c_str());
        freeTracks();
        return 1;
    }

    // A note the score could not place in its bar fails the build before
    // anything is written, unless the user asked for the score without it.
    if (const int32_t leftOut = LeftOutOfTheScore(); leftOut != 0) {
        if (leftOut < 0 || !dropUnplaced) {
            if (leftOut < 0)
                std::fprintf(stderr, "build-score: %s: the score could not be checked\n",
                             input.c_str());
            else
                std::fprintf(stderr,
                             "build-score: %s: %d notes, rests or marks do not fit into their "
                             "bars; nothing was written (--drop-unplaced writes the score "
                             "without them)\n",
                             input.c_str(), leftOut);
            freeTracks();
            return 1;
        }
    }

    int status = 0;
    errno = 0;
    if (!WriteScoreFile(SystemPath(output).c_str(), true, 0, false, false, 0)) {
        std::fprintf(stderr, "build-score: %s: the score could not be written: %s\n",
                     output.c_str(), Reason(errno).c_str());
        status = 1;
    }
    const std::string streams = DumpScoreModel();
    errno = 0;
    if (dump.empty()) {
        std::fputs(streams.c_str(), stdout);
    } else if (!WriteDump(dump, streams)) {
        std::fprintf(stderr, "build-score: %s: the dump could not be written: %s\n", dump.c_str(),
                     Reason(errno).c_str());
        status = 1;
    }
    ReportMessages();
    if (!musicXml.empty()) {
        if (!ExportMusicXml(SystemPath(musicXml).c_str())) {
            // errno is 0 when the score itself could not be exported; then
            // the program's own explanation is the one that fits.
            const int error = errno;
            if (error) SkipMessages();
            std::fprintf(stderr, "build-score: %s: the MusicXML could not be written%s%s\n",
                         musicXml.c_str(), error ? ": " : "", error ? Reason(error).c_str() : "");
            status = 1;
        }
        ReportMessages();
    }
    errno = 0;
    if (!midi.empty() &&
        !WriteScoreMidiFile(SystemPath(midi).c_str(), nullptr, nullptr, nullptr, false)) {
        const int error = errno;
        if (error) SkipMessages();
        std::fprintf(stderr, "build-score: %s: the MIDI file could not be written: %s\n",
                     midi.c_str(), Reason(error).c_str());
        status = 1;
    }
    if (PageDataLost()) status = 1;
    ReportMessages();
    freeTracks();
    return status;
}

int main(int argc, char** argv) {
    CreateTrackPartMutexes();
    return platform::RunTool([&] { return BuildScore(argc, argv); });
}
