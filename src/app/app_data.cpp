/*
 * Brings the program to its start state in a fixed order: work buffers, an empty score, undo and
 * menus, the name files, then MIDI playback. InitAppData stops at the first buffer or name file
 * that fails and sets g_quit, so the later steps do not run. LoadNameFile fills the global name
 * tables, which own their bytes. FreeAppData releases buffers and tables and clears the pointers,
 * so it also suits a start that stopped half way.
 */
#include "app/app_data.h"

#include <cstdlib>
#include <cstring>

#include "app/globals.h"
#include "app/instrument_names.h"
#include "app/program_entry.h"
#include "app/resources/string_ids.h"
#include "app/shell_settings.h"
#include "devices/audio_part_devices.h"
#include "devices/midi_playback.h"
#include "score/doc/score_file.h"
#include "score/edit/insert_state.h"
#include "score/model.h"
#include "score/score_session.h"
#include "score/view/score_view_layout.h"
#include "score/view/score_view_state.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

InstrumentNameText g_instrumentNameTexts[kInstrumentNameLanguages];
InstrumentNameText g_instrumentTypeTexts[kInstrumentNameLanguages];

namespace {

// The score model's two work buffers.
void* g_scoreWorkBuffers[2] = {};
constexpr size_t kScoreWorkBufferBytes[2] = {0x6000, 2048};

// How a name file that cannot be opened is reported.
enum class OpenReport { kErrorBox, kShowError, kByTheOpen };

struct NameFile {
    const WCHAR* name;
    InstrumentNameText* text;
    OpenReport report;
};

const NameFile kNameFiles[] = {
    {u"insttypetext", &g_instrumentTypeTexts[0], OpenReport::kErrorBox},
    {u"instrtext", &g_instrumentNameTexts[0], OpenReport::kShowError},
    {u"insttypetextD", &g_instrumentTypeTexts[1], OpenReport::kShowError},
    {u"instrtextD", &g_instrumentNameTexts[1], OpenReport::kShowError},
    {u"insttypetextI", &g_instrumentTypeTexts[2], OpenReport::kByTheOpen},
    {u"instrtextI", &g_instrumentNameTexts[2], OpenReport::kByTheOpen},
};

// The text cannot be cut short: at most 63 characters of prefix and 259 of path make 322, well
// under 512.
void ReportCannotOpen(const WCHAR* path, OpenReport report) {
    WCHAR prefix[64];
    LoadLibraryText(IDS_FILE_CANNOT_OPEN, prefix, 64);
    WCHAR text[512];
    FormatText(text, 512, u"%s%s", prefix, path);
    if (report == OpenReport::kErrorBox)
        MessageBox_Show(text, IDS_CAPTION_ERROR, MB_ICONERROR);
    else
        ShowError(text);
}

// False when the program must end (the message has been shown).
bool LoadNameFile(const NameFile& file) {
    WCHAR path[MAX_PATH];
    if (!ResourceFilePath(path, file.name)) path[0] = 0;
    // The last argument is true just for kByTheOpen, where the open itself reports the failure;
    // the branch below then stays silent so that no second message appears.
    FILE* stream = File_Open(path, FILE_READ, file.report == OpenReport::kByTheOpen);
    if (!stream) {
        if (file.report != OpenReport::kByTheOpen) ReportCannotOpen(path, file.report);
        return false;
    }
    // The old bytes are freed and the table emptied before anything else can fail, so a failed
    // allocation below leaves an empty table, not a pointer to freed memory.
    std::free(const_cast<uint8_t*>(file.text->bytes));
    *file.text = InstrumentNameText{};
    const int64_t size = File_GetSize(stream);
    File_Close(stream);
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
    void* buffer = nullptr;
    // An empty file, or one whose size is not positive, still asks for one byte, so a zero-byte
    // request cannot be mistaken for lack of memory.
    if (!AllocOrReport(&buffer, bytes > 0 ? bytes : 1, IDS_NO_MEMORY_TO_START, true)) return false;
    // A file that changed or failed under the read stays an empty table: the
    // name readers never see bytes that were not read.
    if (bytes == 0 || File_Load(path, buffer, static_cast<int64_t>(bytes)) != nullptr) {
        std::free(buffer);
        *file.text = InstrumentNameText{};
        return true;
    }
    *file.text = {static_cast<const uint8_t*>(buffer), static_cast<int32_t>(bytes)};
    return true;
}

void EmptyScoreModel() {
    FreeStaffStreams();
    for (auto& name : g_staffNames) name[0] = 0;
    g_staffCount = 0;
    g_pageCount = 0;
    g_currentPage = 0;
    g_insertObject = g_insertItemBuffer;
    UpdatePageCounterText();
    for (WCHAR* name : g_scoreNames) name[0] = 0;
    g_scorePath[0] = 0;
    Text_Copy(g_scoreTitle, MAX_PATH, u"!*Use*Default*!");
    g_scoreIsSaved = 1;
    // The layout is updated last, when counts, names and paths already describe the empty score.
    UpdateScoreViewLayout(true, false);
}

}  // namespace

void InitAppData() {
    // A buffer that already exists is kept, so a repeated call does not leak it.
    for (int i = 0; i < 2; ++i)
        if (!g_scoreWorkBuffers[i] &&
            !AllocOrReport(&g_scoreWorkBuffers[i], kScoreWorkBufferBytes[i], 10021, true)) {
            g_quit = 1;
            return;
        }
    EmptyScoreModel();
    // Nothing to number for the renderer: its text styles are fixed numbers
    // from 0 in the order the painters rely on.  The insert buffers are
    // filled by the builders whenever an object is made.
    ResetScoreUndo();
    UpdateScoreMenus();
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        g_staffDisplayStates[slot] = 2;
        g_staffDisplayFlags[slot] = 0;
    }

    for (const NameFile& file : kNameFiles) {
        if (!LoadNameFile(file)) {
            g_quit = 1;
            return;
        }
    }

    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    InitSegmentPlayer(false);
    ListMidiOutputPorts(true);
    // The chosen device is checked after the ports are listed: device 3 with two ports becomes 0.
    // With no ports it becomes 0 as well, so 0 does not prove that a port exists.
    if (g_midiPlaybackDevice < 0 || g_midiPlaybackDevice >= g_midiOutPortCount)
        g_midiPlaybackDevice = 0;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void FreeAppData() {
    for (void*& buffer : g_scoreWorkBuffers) {
        std::free(buffer);
        buffer = nullptr;
    }
    for (InstrumentNameText* table : {g_instrumentNameTexts, g_instrumentTypeTexts})
        for (int i = 0; i < kInstrumentNameLanguages; ++i) {
            // Tables that were never loaded hold null, which free ignores; clearing each one
            // afterwards makes a second call harmless.
            std::free(const_cast<uint8_t*>(table[i].bytes));
            table[i] = InstrumentNameText{};
        }
}
