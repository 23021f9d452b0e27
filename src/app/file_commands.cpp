/*
 * Carries out the file commands: opening files by dialog or drop, and saving the document of the
 * active window. SaveDocumentCommand finds the window's kind and goes through Save or SaveAs to
 * one function per kind, which builds a filter list, runs the dialog and calls the writer for the
 * chosen type. Opening works through a queue: paths are added first, then OpenQueuedFiles runs.
 * The dialogs share the g_fileName buffer, and type numbers are 1-based positions in the filter
 * list, so lists, switches and hooks must keep the same order.
 */
#include "app/file_commands.h"

#include <algorithm>

#include "app/frame_window.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/shell_settings.h"
#include "app/track_part.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "export/midi/score_midi_writer.h"
#include "export/musicxml/musicxml_export.h"
#include "export/niff/niff_export.h"
#include "model/globals.h"
#include "model/project.h"
#include "render/printing/printing.h"
#include "score/doc/current_page.h"
#include "score/doc/open_queue.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/score_session.h"
#include "score/view/page_changes.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_shell.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

// The last argument given to WriteScoreFile, kept so that a later plain Save writes the same
// format: 0 after type 1, 4 after type 2, 3 after type 3.
int32_t g_scoreSaveFormat = 0;
// How many older score types stand between the score document and MIDI in the filter list.
// ScoreSaveAsHook computes its type numbers from it, so it must be set before the dialog opens.
int32_t g_olderScoreFormats = 0;

namespace {

constexpr int kFilterLength = 2048;
constexpr DWORD kOpenFileNameSize = 88;
constexpr int kFileNameField = 1152;
constexpr int kOptimiseBox = 1144, kVoicePerTrackBox = 1145;
constexpr UINT kScoreSaveTemplate = 344;
constexpr UINT kTrackSaveTemplate = 1131;
// Both flag sets leave the question about replacing an existing file to the dialog. This one also
// loads a template with extra controls, so lpTemplateName must be set with it.
constexpr DWORD kSaveFlags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_PATHMUSTEXIST |
                             OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY |
                             OFN_OVERWRITEPROMPT;
constexpr DWORD kPlainSaveFlags =
    OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;

// The shared file-name buffer of every file dialog.
WCHAR g_fileName[kFileNameBufferLength];

enum class Window { None, Score, Scanned, Track, Ink };

// The active handle is checked first, so a frame global that holds no real handle cannot match.
Window KindOf(HWND active) {
    if (!IsRealHandle(active)) return Window::None;
    if (active == g_hwndScoreFrame) return Window::Score;
    if (active == g_hwndScannedFrame) return Window::Scanned;
    if (active == g_hwndWaveFrame) return Window::Track;
    if (active == g_hwndInkFrame) return Window::Ink;
    return Window::None;
}

size_t Length(const WCHAR* text) {
    return std::char_traits<char16_t>::length(text);
}

const WCHAR* NamePart(const WCHAR* path) {
    return FindLastCharW(path, u'\\');
}

// Drive and folder of path, with its trailing backslash.
void FolderOf(const WCHAR* path, WCHAR* out) {
    // For "C:\scores\a.opt" the result is "C:\scores\" without the name. The out buffer must hold
    // MAX_PATH characters.
    WCHAR drive[MAX_PATH], folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH];
    _wsplitpath(path, drive, folder, name, extension);
    FormatText(out, MAX_PATH, u"%s%s", drive, folder);
}

OPENFILENAMEW SaveDialogRecord(const WCHAR* filter, DWORD filterIndex, const WCHAR* defaultName,
                               const WCHAR* extension, const WCHAR* folder, DWORD fileLength) {
    // Loads the shared buffer with the proposed name and returns a record that points into it. The
    // caller must keep filter, extension and folder alive until the dialog returns, and a second
    // record would overwrite the first one's name.
    Text_Copy(g_fileName, static_cast<int>(fileLength), NamePart(defaultName));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = kOpenFileNameSize;
    ofn.hwndOwner = g_hwndFrame;
    ofn.hInstance = g_hInstance;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = filterIndex;
    ofn.lpstrFile = g_fileName;
    ofn.nMaxFile = fileLength;
    // A null folder leaves the choice of starting folder to Windows.
    ofn.lpstrInitialDir = folder && folder[0] ? folder : nullptr;
    ofn.lpstrDefExt = extension;
    return ofn;
}

void WithWaitCursor(bool (*write)(const WCHAR*), const WCHAR* path) {
    // The exporters run synchronously, so the wait cursor stays up until the file has been dealt
    // with.
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    write(path);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

// The hooks' shared step: the dialog's file name without its extension,
// followed by extension (none for null), written into the name field.
void ReplaceExtension(HWND hook, const WCHAR* extension) {
    WCHAR path[512] = {};
    // An Explorer-style hook receives a child of the real dialog, so messages for the dialog go to
    // the parent.
    SendMessageW(GetParent(hook), CDM_GETFILEPATH, 512, reinterpret_cast<LPARAM>(path));
    WCHAR drive[MAX_PATH], folder[512], name[512], oldExtension[512];
    _wsplitpath(path, drive, folder, name, oldExtension);
    WCHAR renamed[600];
    // Only the name is written back, without its folder: "C:\scores\a.opt" with ".mid" becomes
    // "a.mid".
    FormatText(renamed, 600, u"%s%s", name, extension ? extension : u"");
    SendMessageW(GetParent(hook), CDM_SETCONTROLTEXT, kFileNameField,
                 reinterpret_cast<LPARAM>(renamed));
}

// The filter index a type change chose; 0 for any other notification.
DWORD TypeChange(UINT message, LPARAM lParam) {
    // Filter indices start at 1, which leaves 0 free to mean that the type did not change. The
    // hooks rely on this when they test the result as a condition.
    if (message != WM_NOTIFY) return 0;
    const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
    if (!notify || notify->hdr.code != static_cast<UINT>(CDN_TYPECHANGE) || !notify->lpOFN)
        return 0;
    return notify->lpOFN->nFilterIndex;
}

void EnableMidiBoxes(HWND hook, bool enable) {
    // A template without one of the boxes is allowed; the missing control is passed over.
    for (int box : {kOptimiseBox, kVoicePerTrackBox})
        if (HWND item = GetDlgItem(hook, box)) EnableWindow(item, enable);
}

// ---- Save As by window --------------------------------------------------

bool SavePageImageAs() {
    WCHAR filter[kFilterLength];
    int index = 0;
    AppendFilterById(filter, kFilterLength, &index, 220, u"*.tif");
    AppendFilterById(filter, kFilterLength, &index, 177, u"*.bmp");
    OPENFILENAMEW ofn =
        SaveDialogRecord(filter, 0, g_currentPagePath, u"tif", g_saveDirectory, MAX_PATH);
    ofn.lpfnHook = PageImageSaveAsHook;
    ofn.Flags = kPlainSaveFlags;
    if (!UniGetSaveFileName(&ofn)) return false;
    FolderOf(g_fileName, g_saveDirectory);
    // Type 2 writes a bitmap at once; the other type hands the chosen name to
    // SetPageImageSaveName.
    if (ofn.nFilterIndex == 2) return SavePageImageAsBitmap(g_fileName);
    SetPageImageSaveName(g_fileName);
    return true;
}

// The handwriting window has no document writer: the dialog only keeps the
// folder chosen, and nothing is written.
bool SaveInkAs() {
    WCHAR filter[kFilterLength];
    int index = 0;
    AppendFilterById(filter, kFilterLength, &index, 240, u"*.ikv");
    OPENFILENAMEW ofn = SaveDialogRecord(filter, 0, u"", u"ikv", g_saveDirectory, MAX_PATH);
    ofn.lpfnHook = InkSaveAsHook;
    ofn.Flags = kPlainSaveFlags;
    if (!UniGetSaveFileName(&ofn)) return false;
    FolderOf(g_fileName, g_saveDirectory);
    return false;
}

// Types 1 to 3 are all .opt files and share the first name; from 4 on, the name's index is the
// type minus 3, so type 5 uses g_scoreNames[2].
const WCHAR* ScoreDefaultName(DWORD filterIndex) {
    // Buffers by type: score document, MIDI, MusicXML, NIFF, PDF.
    switch (filterIndex) {
        case 4:
            return g_scoreNames[1];
        case 5:
            return g_scoreNames[2];
        case 6:
            return g_scoreNames[3];
        case 7:
            return g_scoreNames[4];
        default:
            return g_scoreNames[0];
    }
}

bool SaveScoreAs() {
    if (g_pageCount == 0) return false;
    // Two older formats follow the score document in the list below, which puts MIDI at type 4 for
    // the hook.
    g_olderScoreFormats = 2;
    // No writer makes a Wave file of the score: its type is not offered, and
    // a stored choice of it falls back to the score document.
    if (g_saveFilter < 1 || g_saveFilter > 7) g_saveFilter = 1;
    WCHAR filter[kFilterLength];
    int index = 0;
    // The order of these calls defines types 1 to 7. ScoreDefaultName, the switch after the dialog
    // and ScoreSaveAsHook depend on it, so a type inserted in the middle means changing them too.
    AppendFilterById(filter, kFilterLength, &index, 178, u"*.opt");
    AppendFilterById(filter, kFilterLength, &index, 229, u"*.opt");
    AppendFilterById(filter, kFilterLength, &index, 228, u"*.opt");
    AppendFilterById(filter, kFilterLength, &index, 179, u"*.mid");
    AppendFilterById(filter, kFilterLength, &index, 186, u"*.xml");
    AppendFilterById(filter, kFilterLength, &index, 187, u"*.nif");
    AppendFilterById(filter, kFilterLength, &index, 190, u"*.pdf");
    OPENFILENAMEW ofn = SaveDialogRecord(filter, g_saveFilter, ScoreDefaultName(g_saveFilter),
                                         u"opt", g_saveDirectory, MAX_PATH);
    ofn.lpfnHook = ScoreSaveAsHook;
    ofn.lpTemplateName = MAKEINTRESOURCEW(kScoreSaveTemplate);
    ofn.Flags = kSaveFlags;
    if (!UniGetSaveFileName(&ofn)) return false;
    // The choice is kept before writing, so the next dialog proposes it even when the write fails.
    g_saveFilter = static_cast<uint8_t>(ofn.nFilterIndex);
    // Drive and folder, as every other save dialog keeps it: a folder alone
    // would be taken on whatever drive is current next time.
    FolderOf(g_fileName, g_saveDirectory);
    switch (ofn.nFilterIndex) {
        case 2:
            // The format is recorded before the write, and the same number is passed to the
            // writer; the two must agree for a later Save to repeat this format.
            g_scoreSaveFormat = 4;
            return WriteScoreFile(g_fileName, false, 0, false, false, 4);
        case 3:
            g_scoreSaveFormat = 3;
            return WriteScoreFile(g_fileName, false, 0, false, false, 3);
        case 4:
            return WriteScoreMidiFile(g_fileName, nullptr, nullptr, nullptr,
                                      g_optimiseMidiForPlayback != 0);
        case 5:
            WithWaitCursor(ExportMusicXml, g_fileName);
            return true;
        case 6:
            WithWaitCursor(ExportNiff, g_fileName);
            return true;
        case 7:
            // PDF goes through the printing code, with the file name as its target.
            return PrintScore(g_fileName);
        default:
            g_scoreSaveFormat = 0;
            return WriteScoreFile(g_fileName, false, 0, false, false, 0);
    }
}

bool SaveScoreMusicXml() {
    if (g_pageCount == 0) return false;
    g_olderScoreFormats = 2;
    WCHAR filter[kFilterLength];
    int index = 0;
    AppendFilterById(filter, kFilterLength, &index, 186, u"*.xml");
    // The list has one type, so index 1 is passed and g_saveFilter is neither read nor changed.
    // The hook expects MIDI at 4 and therefore greys the MIDI boxes.
    OPENFILENAMEW ofn =
        SaveDialogRecord(filter, 1, g_scoreNames[2], u"xml", g_saveDirectory, MAX_PATH);
    ofn.lpfnHook = ScoreSaveAsHook;
    ofn.lpTemplateName = MAKEINTRESOURCEW(kScoreSaveTemplate);
    ofn.Flags = kSaveFlags;
    if (!UniGetSaveFileName(&ofn)) return false;
    FolderOf(g_fileName, g_saveDirectory);
    WithWaitCursor(ExportMusicXml, g_fileName);
    return true;
}

// Saving tracks needs at least one track, a current track and idle audio.
bool TracksSavable() {
    return g_trackCount > 0 && !IsAudioBusy() && g_currentTrack >= 0;
}

// Bit 0x80 of a track's flags is taken here as the mark of an audio track. With one such track and
// no other, SaveTracksAs leaves out the score types.
bool SingleAudioTrack() {
    return g_trackCount == 1 && (g_tracks[0].flags & 0x80) != 0;
}

bool SaveTracksAs() {
    if (!TracksSavable()) return false;
    const bool audioOnly = SingleAudioTrack();
    // The limit depends on the tracks: a stored type 4 is kept for an ordinary document but falls
    // back to 1 when only the first two types are offered.
    if (g_trackSaveFilter < 1 || g_trackSaveFilter > (audioOnly ? 2 : 5)) g_trackSaveFilter = 1;
    WCHAR filter[kFilterLength];
    int index = 0;
    AppendFilterById(filter, kFilterLength, &index, 221, u"*.omv");
    AppendFilterById(filter, kFilterLength, &index, 179, u"*.mid");
    // The optional types come last, so types 1 and 2 mean the same in both lists.
    if (!audioOnly) {
        AppendFilterById(filter, kFilterLength, &index, 186, u"*.xml");
        AppendFilterById(filter, kFilterLength, &index, 187, u"*.nif");
        AppendFilterById(filter, kFilterLength, &index, 178, u"*.opt");
    }
    const WCHAR* name = g_documentTitle;
    const WCHAR* extension = u"omv";
    switch (g_trackSaveFilter) {
        case 2: {
            const int slot = g_trackSaveTiming == 0   ? kTitleScore
                             : g_trackSaveTiming == 2 ? kTitleSonivell
                                                      : kTitlePerformance;
            // The proposed name follows the timing setting; an empty title leaves the document
            // title in place.
            if (g_sourceTitles[slot][0]) name = g_sourceTitles[slot];
            extension = u"mid";
            break;
        }
        case 3:
            extension = u"xml";
            break;
        case 4:
            extension = u"nif";
            break;
        case 5:
            extension = u"opt";
            break;
    }
    OPENFILENAMEW ofn = SaveDialogRecord(filter, g_trackSaveFilter, name, extension,
                                         g_trackSaveDirectory, kFileNameBufferLength);
    ofn.lpfnHook = WaveviewSaveAsHook;
    ofn.lpTemplateName = MAKEINTRESOURCEW(kTrackSaveTemplate);
    ofn.Flags = kSaveFlags;
    // Marks the time the modal dialog is up. It is cleared before the result is tested, so a
    // cancelled dialog does not leave it set.
    g_trackDialogOpen = 1;
    const bool chosen = UniGetSaveFileName(&ofn) != FALSE;
    g_trackDialogOpen = 0;
    if (!chosen) return false;
    g_trackSaveFilter = static_cast<uint8_t>(ofn.nFilterIndex);
    FolderOf(g_fileName, g_trackSaveDirectory);
    switch (ofn.nFilterIndex) {
        case 2:
            // g_trackSaveTiming is read again after the dialog, so this uses its value at that
            // moment, not the one that chose the proposed name.
            if (g_trackSaveTiming == 0) return SaveTracksMidiQuantised(g_fileName);
            if (g_trackSaveTiming == 2) return SaveTracksMidiPerformance(g_fileName);
            return SaveTracksMidiScore(g_fileName);
        case 3:
        case 4: {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            bool written = false;
            // MusicXML and NIFF are exported from a score, so a temporary one is made from the
            // tracks and closed again whether or not the export succeeds. If it cannot be made,
            // nothing is written and the result is false.
            if (CreateTemporaryScore()) {
                written =
                    ofn.nFilterIndex == 3 ? ExportMusicXml(g_fileName) : ExportNiff(g_fileName);
                // The MusicXML title is updated after a successful export only; a NIFF export
                // leaves the titles as they are.
                if (written && ofn.nFilterIndex == 3)
                    StripPathAndExtension(g_sourceTitles[kTitleMusicXml], g_fileName);
                CloseScoreDocument();
                if (IsRealHandle(g_hwndScoreView)) Window_Close(g_hwndScoreView);
            }
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            return written;
        }
        case 5:
            SaveTracksAsScoreFile(g_fileName);
            return true;
        default:
            // A project is not written while audio is still being opened; Save makes the same
            // test.
            if (g_isOpeningAudio) return false;
            return WriteProject(g_fileName, FALSE, FALSE, FALSE);
    }
}

bool SaveAs(Window window) {
    switch (window) {
        case Window::Scanned:
            return SavePageImageAs();
        case Window::Score:
            return SaveScoreAs();
        case Window::Track:
            return SaveTracksAs();
        case Window::Ink:
            return SaveInkAs();
        default:
            return false;
    }
}

// Saves without a dialog when the document already has a path. Otherwise, and for scanned pages
// and handwriting, it goes through the Save As dialog.
bool Save(Window window) {
    switch (window) {
        case Window::Score:
            if (g_pageCount == 0) return false;
            // Uses the format of the last score save, so a document saved as type 2 is written
            // with format 4 again.
            if (g_scorePath[0])
                return WriteScoreFile(g_scorePath, false, 0, false, false, g_scoreSaveFormat);
            // A first save proposes the score document even if the last Save As was an export such
            // as PDF. The track case below resets its own filter in the same way.
            g_saveFilter = 1;
            return SaveScoreAs();
        case Window::Track:
            if (!TracksSavable()) return false;
            if (g_documentPath[0]) {
                if (g_isOpeningAudio) return false;
                return WriteProject(g_documentPath, FALSE, FALSE, FALSE);
            }
            g_trackSaveFilter = 1;
            return SaveTracksAs();
        default:
            return SaveAs(window);
    }
}

bool QueueFull() {
    return g_openQueue.size() >= kOpenQueueLimit;
}

}  // namespace

void AppendFilter(WCHAR* filter, int capacity, int* index, const WCHAR* text,
                  const WCHAR* pattern) {
    // Adds one label and pattern pair to a list that ends with an extra null, as the Windows file
    // dialogs expect. "Wave" with "*.wav" makes the label "Wave (*.wav)": 12 characters and a
    // null, then 5 and a null, so index moves on by 19.
    WCHAR label[512];
    FormatText(label, 512, u"%s (%s)", text, pattern);
    for (const WCHAR* part : {static_cast<const WCHAR*>(label), pattern}) {
        const int length = static_cast<int>(Length(part));
        // The 2 reserves room for the part's own null and the one that closes the list.
        if (*index + length + 2 >= capacity) break;
        std::copy(part, part + length + 1, filter + *index);
        *index += length + 1;
    }
    // index is not moved past this closing null, so the next call overwrites it and the list
    // continues without a gap.
    if (*index < capacity) filter[*index] = 0;
}

void AppendFilterById(WCHAR* filter, int capacity, int* index, UINT textId, const WCHAR* pattern) {
    WCHAR text[256];
    LoadLibraryText(textId, text, 256);
    AppendFilter(filter, capacity, index, text, pattern);
}

// Returns the length of the list including its closing null. The first entry in either list covers
// the patterns of the entries after it.
int BuildOpenFilter(bool audioOnly, WCHAR* filter, int capacity) {
    int index = 0;
    if (!audioOnly) {
        AppendFilterById(filter, capacity, &index, 199,
                         u"*.omv; *.cda; *.mid; *.mp3; *.opt; *.wav");
        AppendFilterById(filter, capacity, &index, 221, u"*.omv");
        AppendFilterById(filter, capacity, &index, 901, u"*.cda");
        AppendFilterById(filter, capacity, &index, 179, u"*.mid");
        AppendFilterById(filter, capacity, &index, 900, u"*.mp3");
        AppendFilterById(filter, capacity, &index, 178, u"*.opt");
        AppendFilterById(filter, capacity, &index, 183, u"*.wav");
    } else {
        AppendFilterById(filter, capacity, &index, 199, u"*.cda; *.mp3; *.wav");
        AppendFilterById(filter, capacity, &index, 901, u"*.cda");
        AppendFilterById(filter, capacity, &index, 900, u"*.mp3");
        AppendFilterById(filter, capacity, &index, 183, u"*.wav");
    }
    return index + 1;
}

void OpenFilesCommand(int noteMode) {
    // An empty buffer keeps a name left by an earlier save dialog from being proposed.
    g_fileName[0] = 0;
    if (IsAudioBusy()) return;
    WCHAR filter[kFilterLength];
    // A nonzero note mode limits the list to audio types.
    BuildOpenFilter(noteMode != 0, filter, kFilterLength);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = kOpenFileNameSize;
    ofn.hwndOwner = g_hwndFrame;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = g_openFilter;
    ofn.lpstrFile = g_fileName;
    ofn.nMaxFile = kFileNameBufferLength;
    ofn.lpstrInitialDir = g_openDirectory[0] ? g_openDirectory : nullptr;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
    if (!UniGetOpenFileName(&ofn)) return;
    g_openFilter = static_cast<uint8_t>(ofn.nFilterIndex);
    WCHAR drive[MAX_PATH], folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH];
    _wsplitpath(g_fileName, drive, folder, name, extension);
    // A single selection comes back as one full path, which is split into folder and name.
    if (extension[0]) {
        FormatText(g_openDirectory, MAX_PATH, u"%s%s", drive, folder);
        if (!QueueFull()) QueueFileForOpening(g_fileName, nullptr);
    } else {
        // With several files the buffer holds the folder, then the names, each ended by a null,
        // and an empty name at the end. For folder "C:\m" the length is 4, so the first name
        // starts at index 5 and "a.wav" is queued as "C:\m\a.wav".
        const size_t folderLength = Length(g_fileName);
        Text_Copy(g_openDirectory, MAX_PATH, g_fileName);
        // Stops at the empty name, at the end of the buffer or when the queue is full. A skipped
        // name still goes through the step expression, so the loop moves on.
        for (const WCHAR* entry = g_fileName + folderLength + 1;
             entry < g_fileName + kFileNameBufferLength && *entry && !QueueFull();
             entry += Length(entry) + 1) {
            // A path that would not fit the queue's slot is skipped whole
            // rather than cut to another file's name.
            if (folderLength + 1 + Length(entry) >= MAX_PATH) continue;
            WCHAR path[MAX_PATH];
            FormatText(path, MAX_PATH, u"%s\\%s", g_fileName, entry);
            QueueFileForOpening(path, nullptr);
        }
    }
    // Set after the dialog was accepted and before the queue is worked through, so cancelling
    // leaves the previous mode in force. Other values do not change it.
    if (noteMode == kNoteModeTranscription || noteMode == kNoteModeSonivell)
        g_noteMode = static_cast<uint32_t>(noteMode);
    OpenQueuedFiles();
}

// Maps the menu command to an action for the active child's kind: 42002 saves, 40011 saves under a
// new name, 40019 writes MusicXML. The result is false when nothing was done, as for an unknown
// window or command.
bool SaveDocumentCommand(int command, HWND activeChild) {
    const Window window = KindOf(activeChild);
    switch (command) {
        case 42002:
            return Save(window);
        case 40011:
            return SaveAs(window);
        case 40019:
            // The handwriting window offers the score's MusicXML too.
            if (window == Window::Score || window == Window::Ink) return SaveScoreMusicXml();
            return false;
        default:
            return false;
    }
}

bool OnDropFiles(HDROP drop) {
    static const char16_t* const kAccepted[] = {u".wav", u".omv", u".mid", u".opt",
                                                u".mp3", u".cda", u".vud"};
    bool queued = false;
    // The index 0xFFFFFFFF asks for the number of dropped files; below, a null buffer asks for a
    // path's length without its null.
    const UINT count = UniDragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count && !QueueFull(); ++i) {
        const UINT length = UniDragQueryFile(drop, i, nullptr, 0);
        // A path the queue's slot cannot hold whole is skipped.
        if (length == 0 || length >= MAX_PATH) continue;
        OpenQueueEntry entry{};
        // A copy of a different length than announced is not used, since it would name another
        // file.
        if (UniDragQueryFile(drop, i, entry.path, MAX_PATH) != length) continue;
        WCHAR drive[MAX_PATH], folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH];
        _wsplitpath(entry.path, drive, folder, name, extension);
        if (extension[0]) {
            // The hint is what gets compared with the accepted list: the path's own extension if
            // it has one, otherwise what SniffImageType leaves there.
            Text_Copy(entry.hint, MAX_PATH, extension);
        } else {
            SniffImageType(entry);
        }
        bool known = false;
        // The comparison ignores case, so ".WAV" is accepted like ".wav".
        for (const char16_t* accepted : kAccepted)
            if (_wcsicmp(entry.hint, accepted) == 0) known = true;
        if (!known) continue;
        // The hint is passed on only for a path without an extension, where the name itself cannot
        // tell the type.
        QueueFileForOpening(entry.path, extension[0] ? nullptr : entry.hint);
        queued = true;
    }
    // Frees the drop handle, which must not be used afterwards. The loop has no early return, so
    // this is always reached.
    DragFinish(drop);
    SetForegroundWindow(g_hwndFrame);
    // Runs even if this drop added nothing; the return value tells whether it did.
    OpenQueuedFiles();
    return queued;
}

UINT_PTR CALLBACK ScoreSaveAsHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam) {
    // With two older formats MIDI is type 4, and the types after it follow as 5 for .xml, 6 for
    // .nif and 7 for .pdf.
    const int midiType = g_olderScoreFormats + 2;
    if (message == WM_INITDIALOG) {
        const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lParam);
        CheckDlgButton(hook, kOptimiseBox, g_optimiseMidiForPlayback ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(hook, kVoicePerTrackBox,
                       g_oneVoicePerMidiTrack ? BST_CHECKED : BST_UNCHECKED);
        // Sets the boxes for the type the dialog opens with, because a type change is reported
        // only when the user picks another.
        EnableMidiBoxes(hook, ofn && static_cast<int>(ofn->nFilterIndex) == midiType);
    } else if (message == WM_COMMAND) {
        const int control = LOWORD(wParam);
        // The options change as soon as a box is clicked, so they keep their new values even if
        // the dialog is then cancelled.
        const uint8_t checked = IsDlgButtonChecked(hook, control) == BST_CHECKED ? 1 : 0;
        if (control == kOptimiseBox) g_optimiseMidiForPlayback = checked;
        if (control == kVoicePerTrackBox) g_oneVoicePerMidiTrack = checked;
    } else if (const int type = static_cast<int>(TypeChange(message, lParam))) {
        const int o = g_olderScoreFormats;
        EnableMidiBoxes(hook, type == midiType);
        const WCHAR* extension = type == midiType ? u".mid"
                                 : type == o + 3  ? u".xml"
                                 : type == o + 4  ? u".nif"
                                 : type == o + 5  ? u".pdf"
                                 : type == o + 6  ? u".wav"
                                                  : u".opt";
        ReplaceExtension(hook, extension);
    }
    // Zero leaves the message to the dialog's own handling.
    return 0;
}

UINT_PTR CALLBACK InkSaveAsHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    if (const DWORD type = TypeChange(message, lParam))
        ReplaceExtension(hook, type == 1 ? u".ikv" : nullptr);
    return 0;
}

UINT_PTR CALLBACK PageImageSaveAsHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    // The numbers follow the order in SavePageImageAs: 1 is .tif and 2 is .bmp. Another type would
    // leave the name without an extension.
    if (const DWORD type = TypeChange(message, lParam))
        ReplaceExtension(hook, type == 1 ? u".tif" : type == 2 ? u".bmp" : nullptr);
    return 0;
}
