/*
 * Keeps the shell's options in program-wide variables and moves them to and from two registry
 * keys, "Global settings" and "General settings". The load functions replace the initial values
 * with stored ones or defaults, mending blocks of the wrong size and counts out of range; the save
 * functions write the variables back under the same value names. A key that cannot be opened sets
 * g_quit and ends the call with no option read or written. FillGeneralPrefsPage copies part of
 * this state, with some drawing and playback values kept elsewhere, onto the preferences page.
 */
#include "app/shell_settings.h"

#include <cstring>

#include "app/globals.h"
#include "app/preferences.h"
#include "app/program_entry.h"
#include "app/registry_store.h"
#include "app/resources/string_ids.h"
#include "app/track_part.h"
#include "devices/live_output.h"
#include "render/render.h"
#include "score/edit/page_fit.h"
#include "score/score_session.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/icons.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

// These initial values hold until the load functions run, and stay in force when a key cannot be
// opened. Once a key opens, the default passed to the read counts instead: g_showAttachment is 0
// here, but a missing value loads as 1.
int32_t g_detailWidth = 200, g_detailHeight = 300;
int32_t g_rhythmErrorsWidth = 200, g_rhythmErrorsHeight = 300;
uint8_t g_showBadTiming = 0;
uint8_t g_showAttachment = 0;
uint8_t g_showVoiceNumbers = 0;
uint8_t g_shadeUnhighlighted = 0;
uint8_t g_translucentWindows = 1;
uint8_t g_openFilter = 0;
uint8_t g_saveFilter = 0;
WCHAR g_openDirectory[MAX_PATH];
WCHAR g_saveDirectory[MAX_PATH];
uint8_t g_printTabRhythm = 1;
WINDOWPLACEMENT g_mainWindowPlacement;
uint8_t g_showBppWarning = 1;
RECT g_scanPreviewArea = {-1, -1, -1, -1};
int32_t g_previewResolution = 50;
uint8_t g_viewPalette = 1;
uint8_t g_viewFullDetail = 0;
uint8_t g_viewRhythmErrors = 0;
int32_t g_detailOffsetX = -2, g_detailOffsetY = 2;
int32_t g_paletteOffsetX = -2, g_paletteOffsetY = -2;
int32_t g_rhythmErrorsOffsetX = 2, g_rhythmErrorsOffsetY = -2;
uint8_t g_detailAnchor = 1, g_paletteAnchor = 3, g_rhythmErrorsAnchor = 2;
int32_t g_scanResolution = 300;
uint8_t g_showWarning[kWarningSwitches] = {1, 1, 1, 1, 1, 1, 1, 1};
uint8_t g_optimiseMidiForPlayback = 1;
uint8_t g_oneVoicePerMidiTrack = 0;
uint8_t g_bracketTuplets = 1;
int32_t g_productRun = 0;
uint8_t g_scanInGreyShades = 1;
uint8_t g_showScannedPageWarning = 0;
uint8_t g_fitPageMode = 0;
HMENU g_hMenuScore;

int32_t g_outputDragMode = 1;
uint8_t g_quickPrefs = 0;
uint8_t g_splashScreen = 1;
uint8_t g_playbackIgnoresRepeats = 0;
uint8_t g_playbackSystems = 1;
uint8_t g_useOwnKeypad = 1;
uint8_t g_automaticPageMargins = 1;
int32_t g_autoSavePeriod = 5;
int32_t g_midiPlaybackDevice = 0;

namespace {

// Both structures are stored as raw bytes, and ReadBlock drops a stored block whose size differs
// from the structure's. A changed layout would therefore lose the user's window position, so it
// stops the build instead. The 44 bytes are three 4-byte fields, two 8-byte points and one 16-byte
// rectangle.
static_assert(sizeof(WINDOWPLACEMENT) == 44, "the stored placement is 44 bytes");
static_assert(sizeof(RECT) == 16, "the stored preview area is 16 bytes");

// The position in this list is the index into g_showWarning, for loading and saving alike.
// Reordering one without the other would attach a stored answer to the wrong warning.
const WCHAR* const kWarningNames[kWarningSwitches] = {u"Show BWWarning dialog",
                                                      u"Show PBWarning dialog",
                                                      u"Show Win2000 256 Colour Warning dialog",
                                                      u"Show BTWarning dialog",
                                                      u"Show AccuracyWarning dialog",
                                                      u"Show HandwrittenWarning dialog",
                                                      u"Show DottedStavesWarning dialog",
                                                      u"Show BadStavesWarning dialog"};

// Reduces the stored value to exactly 0 or 1, so the flags can be handed on as selection states.
uint8_t ReadFlag(HKEY key, const WCHAR* name, bool defaultValue) {
    return RegReadBool(key, name, defaultValue) ? 1 : 0;
}

// The target must have room for MAX_PATH characters, since that bound is fixed here and not passed
// in.
void ReadText(HKEY key, const WCHAR* name, WCHAR* out) {
    Text_Copy(out, MAX_PATH, RegReadString(key, name, u""));
}

// A block value: a larger or unreadable one is replaced by the default.
void ReadBlock(HKEY key, const WCHAR* name, void* value, DWORD size, const void* defaultBlock) {
    // On entry this is the room in the caller's block, afterwards the size found. A stored block
    // of 40 bytes for a 44-byte structure fails the comparison just as a failed read does. The
    // default is then also written back, so the next start finds a block of the right size.
    DWORD read = size;
    if (RegReadBinary(key, name, value, &read, defaultBlock, size) != 0 || read != size) {
        std::memcpy(value, defaultBlock, size);
        RegWriteBinary(key, name, defaultBlock, size);
    }
}

// Both dialog folders become "<documents>\Melvanta Documents" when either
// is empty.
void DefaultDocumentFolders(HKEY key) {
    // One empty folder is enough to replace both: a stored open folder is given up when the save
    // folder is empty.
    if (g_openDirectory[0] && g_saveDirectory[0]) return;
    WCHAR documents[MAX_PATH];
    // S_FALSE means that the folder identifier is valid but the folder does not exist. The older
    // call is then tried, and its BOOL is turned into an HRESULT so that one test below covers
    // both ways.
    HRESULT found = SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents);
    if (found == S_FALSE)
        found = SHGetSpecialFolderPathW(nullptr, documents, CSIDL_PERSONAL, FALSE) ? S_OK : E_FAIL;
    WCHAR name[MAX_PATH];
    LoadLibraryText(IDS_DOCUMENTS_FOLDER, name, MAX_PATH);
    WCHAR folder[MAX_PATH];
    // The path is put together in a local buffer, so a failure in any step leaves neither global
    // with half a path.
    if (found != S_OK || !Text_Copy(folder, MAX_PATH, documents) ||
        !Text_Append(folder, MAX_PATH, u"\\") || !Text_Append(folder, MAX_PATH, name)) {
        // Without a usable documents folder both globals go back to what the registry holds, which
        // may still be empty.
        ReadText(key, u"Open Directory", g_openDirectory);
        ReadText(key, u"Save Directory", g_saveDirectory);
        return;
    }
    Text_Copy(g_openDirectory, MAX_PATH, folder);
    Text_Copy(g_saveDirectory, MAX_PATH, folder);
    // Both globals hold the same path at this point, so creating it once serves both.
    UniMkdir(g_openDirectory);
}

}  // namespace

// Reads the options that the preferences page can change. Each successful pass ends with
// OpenSettingsKey(nullptr), as do the other load and save functions here; the early return comes
// before any key was obtained.
void LoadGeneralSettings() {
    HKEY key = OpenSettingsKey(u"General settings");
    if (!key) {
        g_quit = 1;
        return;
    }
    g_outputDragMode = RegReadDword(key, u"Output Drag Mode", 1);
    g_quickPrefs = ReadFlag(key, u"Quick Prefs", false);
    g_splashScreen = ReadFlag(key, u"Splash screen", true);
    g_playbackIgnoresRepeats = ReadFlag(key, u"Playback Ignores repeats", false);
    g_playbackSystems = ReadFlag(key, u"Playback systems", true);
    // With no stored choice, the program's own keypad is on when FindNotationProgram returns 0.
    // The lookup runs even if a value is stored, because the default is worked out before the
    // read.
    g_useOwnKeypad = ReadFlag(key, u"Use Glyphora Keypad", FindNotationProgram() == 0);
    g_automaticPageMargins = ReadFlag(key, u"Automatic page margins", true);
    // The page-fitting code has a variable of its own; this copy makes it start with the loaded
    // option.
    g_autoPageMargins = g_automaticPageMargins;
    g_autoSavePeriod = RegReadDword(key, u"Auto save period", 5);
    // Zero and negative periods become 5 minutes, so later code does not meet an interval below
    // one minute from here.
    if (g_autoSavePeriod < 1) g_autoSavePeriod = 5;
    g_midiPlaybackDevice = RegReadDword(key, u"MV MIDI Playback Device", 0);
    OpenSettingsKey(nullptr);
}

// Reads the window layout, folders, view marks, warnings and recent files. Some values are
// corrected straight after reading, and a few are overridden at the end whatever the registry
// held.
void LoadGlobalSettings() {
    HKEY key = OpenSettingsKey(u"Global settings");
    if (!key) {
        g_quit = 1;
        return;
    }
    g_detailWidth = RegReadDword(key, u"Detail width", 200);
    g_detailHeight = RegReadDword(key, u"Detail height", 300);
    g_rhythmErrorsWidth = RegReadDword(key, u"Rhythm errors width", 200);
    g_rhythmErrorsHeight = RegReadDword(key, u"Rhythm errors height", 300);
    g_showBadTiming = ReadFlag(key, u"Show bad timing", false);
    g_showAttachment = ReadFlag(key, u"Show attachment", true);
    g_showVoiceNumbers = ReadFlag(key, u"Show voice numbers", true);
    g_shadeUnhighlighted = ReadFlag(key, u"Shade unhighlighted music", false);
    g_translucentWindows = ReadFlag(key, u"Translucent Windows", true);
    // The cast keeps the low byte alone: a stored 257 would load as 1.
    g_openFilter = static_cast<uint8_t>(RegReadDword(key, u"Open Filter", 0));
    g_saveFilter = static_cast<uint8_t>(RegReadDword(key, u"Save Filter", 0));
    ReadText(key, u"Open Directory", g_openDirectory);
    ReadText(key, u"Save Directory", g_saveDirectory);
    // Must follow both folder reads, since it judges the two globals and may overwrite them.
    DefaultDocumentFolders(key);
    g_printTabRhythm = ReadFlag(key, u"Print guitar tab rhythm", true);
    // An all-zero placement has length 0, the mark for "none stored".
    WINDOWPLACEMENT noPlacement{};
    ReadBlock(key, u"Main window position", &g_mainWindowPlacement, sizeof(WINDOWPLACEMENT),
              &noPlacement);
    g_showBppWarning = ReadFlag(key, u"Show BPPWarning dialog", true);
    // Four times -1 marks an area that has not been chosen, the same as the variable's initial
    // value.
    const RECT noArea = {-1, -1, -1, -1};
    ReadBlock(key, u"Scanning preview area", &g_scanPreviewArea, sizeof(RECT), &noArea);
    g_previewResolution = RegReadDword(key, u"Preview resolution", 50);
    g_viewPalette = ReadFlag(key, u"View palette", true);
    g_viewFullDetail = ReadFlag(key, u"View full detail", true);
    g_viewRhythmErrors = ReadFlag(key, u"View rhythm errors", true);
    g_detailOffsetX = RegReadDword(key, u"Detail x-offset", -2);
    g_detailOffsetY = RegReadDword(key, u"Detail y-offset", 2);
    g_paletteOffsetX = RegReadDword(key, u"Palette x-offset", -2);
    g_paletteOffsetY = RegReadDword(key, u"Palette y-offset", -2);
    g_rhythmErrorsOffsetX = RegReadDword(key, u"Rhythm errors x-offset", 2);
    g_rhythmErrorsOffsetY = RegReadDword(key, u"Rhythm errors y-offset", -2);
    g_detailAnchor = static_cast<uint8_t>(RegReadDword(key, u"Detail anchor", 1));
    g_paletteAnchor = static_cast<uint8_t>(RegReadDword(key, u"Palette anchor", 3));
    g_rhythmErrorsAnchor = static_cast<uint8_t>(RegReadDword(key, u"Rhythm errors anchor", 2));
    g_scanResolution = RegReadDword(key, u"Scan resolution", 300);
    for (int i = 0; i < kWarningSwitches; ++i)
        g_showWarning[i] = ReadFlag(key, kWarningNames[i], true);
    g_optimiseMidiForPlayback = ReadFlag(key, u"Optimise MIDI for playback", true);
    g_oneVoicePerMidiTrack = ReadFlag(key, u"One voice per MIDI track", false);
    g_bracketTuplets = ReadFlag(key, u"Bracket tuplets", true);
    // The list holds kRecentFiles entries; a larger stored count is cut.
    int32_t count = RegReadDword(key, u"Number of recent files", 0);
    // The count comes from the registry and bounds the writes into g_recentFiles below, so it is
    // held between 0 and kRecentFiles before its first use.
    if (count < 0) count = 0;
    if (count > kRecentFiles) count = kRecentFiles;
    g_recentFileCount = count;
    for (int i = 0; i < count; ++i) {
        // The fixed part takes 12 characters and an int at most 11, so 32 leaves room for the
        // terminator with any index.
        WCHAR name[32];
        FormatText(name, 32, u"Recent file %d", i);
        Text_Copy(g_recentFiles[i], MAX_PATH, u"");
        const WCHAR* stored = RegReadString(key, name, u"");
        const int length = Text_Length(stored);
        // A long path is cut to MAX_PATH - 1 characters and ended by hand on the next line. With
        // MAX_PATH at 260, a stored path of 300 characters keeps its first 259 and gets its zero
        // at index 259.
        std::memcpy(g_recentFiles[i], stored,
                    sizeof(WCHAR) * static_cast<size_t>(length < MAX_PATH ? length : MAX_PATH - 1));
        g_recentFiles[i][length < MAX_PATH ? length : MAX_PATH - 1] = 0;
    }
    // Adding one here, and saving the variable unchanged, makes each load and save pair count one
    // run. The first run, with nothing stored, gets 1.
    g_productRun = RegReadDword(key, u"Product run", 0) + 1;
    OpenSettingsKey(nullptr);
    // The panes start hidden whatever was stored; grey scanning is always on.
    g_viewFullDetail = 0;
    g_viewRhythmErrors = 0;
    g_scanInGreyShades = 1;
    g_showScannedPageWarning = 0;
}

// Mirrors LoadGlobalSettings name by name. A value renamed in one of the two must be renamed in
// the other, or the option falls back to its default at the next start.
void SaveGlobalSettings() {
    HKEY key = OpenSettingsKey(u"Global settings");
    if (!key) {
        g_quit = 1;
        return;
    }
    RegWriteDword(key, u"Detail width", g_detailWidth);
    RegWriteDword(key, u"Detail height", g_detailHeight);
    RegWriteDword(key, u"Rhythm errors width", g_rhythmErrorsWidth);
    RegWriteDword(key, u"Rhythm errors height", g_rhythmErrorsHeight);
    RegWriteBool(key, u"Show bad timing", g_showBadTiming);
    RegWriteBool(key, u"Show attachment", g_showAttachment);
    RegWriteBool(key, u"Show voice numbers", g_showVoiceNumbers);
    RegWriteBool(key, u"Shade unhighlighted music", g_shadeUnhighlighted);
    RegWriteBool(key, u"Translucent Windows", g_translucentWindows);
    RegWriteDword(key, u"Open Filter", g_openFilter);
    RegWriteDword(key, u"Save Filter", g_saveFilter);
    RegWriteString(key, u"Open Directory", g_openDirectory);
    RegWriteString(key, u"Save Directory", g_saveDirectory);
    RegWriteBool(key, u"Print guitar tab rhythm", g_printTabRhythm);
    RegWriteBinary(key, u"Main window position", &g_mainWindowPlacement, sizeof(WINDOWPLACEMENT));
    RegWriteBool(key, u"Show BPPWarning dialog", g_showBppWarning);
    RegWriteBinary(key, u"Scanning preview area", &g_scanPreviewArea, sizeof(RECT));
    RegWriteDword(key, u"Preview resolution", g_previewResolution);
    RegWriteBool(key, u"View palette", g_viewPalette);
    RegWriteBool(key, u"View full detail", g_viewFullDetail);
    RegWriteBool(key, u"View rhythm errors", g_viewRhythmErrors);
    RegWriteDword(key, u"Detail x-offset", g_detailOffsetX);
    RegWriteDword(key, u"Detail y-offset", g_detailOffsetY);
    RegWriteDword(key, u"Palette x-offset", g_paletteOffsetX);
    RegWriteDword(key, u"Palette y-offset", g_paletteOffsetY);
    RegWriteDword(key, u"Rhythm errors x-offset", g_rhythmErrorsOffsetX);
    RegWriteDword(key, u"Rhythm errors y-offset", g_rhythmErrorsOffsetY);
    RegWriteDword(key, u"Detail anchor", g_detailAnchor);
    RegWriteDword(key, u"Palette anchor", g_paletteAnchor);
    RegWriteDword(key, u"Rhythm errors anchor", g_rhythmErrorsAnchor);
    RegWriteDword(key, u"Scan resolution", g_scanResolution);
    for (int i = 0; i < kWarningSwitches; ++i)
        RegWriteBool(key, kWarningNames[i], g_showWarning[i]);
    RegWriteBool(key, u"Optimise MIDI for playback", g_optimiseMidiForPlayback);
    RegWriteBool(key, u"One voice per MIDI track", g_oneVoicePerMidiTrack);
    RegWriteBool(key, u"Bracket tuplets", g_bracketTuplets);
    // The global may have changed since loading, so the count is limited again before it indexes
    // the list: -1 is saved as 0.
    const int32_t count = g_recentFileCount < 0              ? 0
                          : g_recentFileCount > kRecentFiles ? kRecentFiles
                                                             : g_recentFileCount;
    RegWriteDword(key, u"Number of recent files", count);
    // Entries stored earlier beyond the new count are not deleted; they do no harm, because
    // loading stops at the saved count.
    for (int i = 0; i < count; ++i) {
        WCHAR name[32];
        FormatText(name, 32, u"Recent file %d", i);
        RegWriteString(key, name, g_recentFiles[i]);
    }
    RegWriteDword(key, u"Product run", g_productRun);
    // This and the startup dialog value are written as constants, whatever the variables hold.
    // LoadGlobalSettings reads neither of them.
    RegWriteBool(key, u"Scan in grey shades", true);
    RegWriteBool(key, u"Show startup dialog", false);
    RegWriteBool(key, u"Show Scanned Page Warning dialog", g_showScannedPageWarning);
    OpenSettingsKey(nullptr);
}

// Writes back what LoadGeneralSettings reads, except "Quick Prefs", which is left as stored.
void SaveGeneralSettings() {
    HKEY key = OpenSettingsKey(u"General settings");
    if (!key) {
        g_quit = 1;
        return;
    }
    RegWriteDword(key, u"Output Drag Mode", g_outputDragMode);
    RegWriteBool(key, u"Splash screen", g_splashScreen);
    RegWriteBool(key, u"Playback Ignores repeats", g_playbackIgnoresRepeats);
    RegWriteBool(key, u"Playback systems", g_playbackSystems);
    RegWriteBool(key, u"Use Glyphora Keypad", g_useOwnKeypad);
    RegWriteBool(key, u"Automatic page margins", g_automaticPageMargins);
    RegWriteDword(key, u"Auto save period", g_autoSavePeriod);
    RegWriteDword(key, u"MV MIDI Playback Device", g_midiPlaybackDevice);
    OpenSettingsKey(nullptr);
}

// Puts the current settings on the page. Which controls are filled depends on g_applicationMode,
// while the part after the branch is common to both modes.
void FillGeneralPrefsPage() {
    if (g_applicationMode) {
        // The first page may not exist yet, and then there is no list to fill.
        if (g_iconDialogs[0]) FillMidiPlaybackDevices(GetDlgItem(g_iconDialogs[0], 1277));
        Icon_SetSelect(120, g_drawSmoothLines);
        Icon_SetSelect(121, g_translucentDrawing);
        Icon_SetSelect(122, g_drawGradients);
    } else {
        // Works on a copy, so showing the page does not change the delay itself.
        double delay = g_liveOutputDelay;
        if (delay < 1.8) delay = 1.8;
        if (delay > 5.0) delay = 5.0;
        // Rounds to tenths: 2.34 is shown as 2.3.
        delay = static_cast<int>(delay * 10.0 + 0.5) / 10.0;
        // Maps 1.8 to 5.0 onto 0 to 127, about 4 positions for each tenth. The top end gives 3.2 *
        // 128 / 3.2 = 128, one too many, which the limit below brings to 127.
        int position = static_cast<int>((delay - 1.8) * 128.0 / 3.2);
        if (position > 127) position = 127;
        if (position < 0) position = 0;
        Icon_SetSelect(124, position);
        Icon_SetSelect(129, g_vstRhythmAnalysis);
    }
    ShowLatencyText();
    Icon_SetSelect(123, g_displayMeterWindow);
    // The page now matches the settings, so both change marks start out clear.
    g_trackPrefsChanged[0] = g_trackPrefsChanged[1] = 0;
    // Both icons are released before one is selected, so the pair shows a single choice. Mode 1
    // selects 28, any other value 27.
    Icon_SetSelect(27, 0);
    Icon_SetSelect(28, 0);
    Icon_SetSelect(g_outputDragMode == 1 ? 28 : 27, 1);
    Icon_SetSelect(31, g_splashScreen);
    // The auto-save field is icon 37, the one OK reads back: a field left
    // empty would turn any period into the default on OK.
    const IconMapping field = Icon_Lookup(37);
    // The slot indexes g_iconDialogs, so a lookup without a control or with a slot outside 0 to 2
    // is skipped.
    if (field.controlId >= 0 && field.pageSlot >= 0 && field.pageSlot < 3) {
        WCHAR text[16];
        FormatText(text, 16, u"%d", g_autoSavePeriod);
        UniSetDlgItemText(g_iconDialogs[field.pageSlot], field.controlId, text);
    }
}
