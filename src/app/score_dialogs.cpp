/*
 * Drives modal dialogs that share one pattern: WM_INITDIALOG fills the controls, and WM_COMMAND
 * acts on them and ends the dialog. Transpose, Rescore and Reverb load remembered globals at
 * opening and write them back on acceptance, so Cancel leaves those choices alone. Transpose then
 * changes tracks or staves itself, while Rescore edits g_staffLabels in place as rows are clicked
 * or moved and finally calls RescoreFromStaves. Page zoom turns its buttons into click events for
 * DispatchMouseClick. Several runs of control and string numbers are computed from a base plus an
 * index, so they must stay consecutive.
 */
#include "app/score_dialogs.h"

#include <algorithm>
#include <cstring>

#include "app/dialogs.h"
#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/version.h"
#include "app/view_routing.h"
#include "devices/rescore.h"
#include "engine/key/staff_labels.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/edit/transpose_staff.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/page/page_image_view.h"
#include "score/pitch/pitch.h"
#include "score/render_services.h"
#include "score/score_view.h"
#include "score/view/selection.h"
#include "trackview/hover.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

// Size 0 with quality 1 works out to 0 semitones in IntervalSemitones, so the first opening
// proposes no shift.
int32_t g_transposeInterval = 0;
int32_t g_transposeQuality = 1;
uint8_t g_transposeDown = 0;
uint8_t g_transposeKeySignatures = 1;

// The row index is also the combo box index and the offset from string 55000, so a new size needs
// its string at the same place and a higher count. Each row is narrower than it is tall; landscape
// is passed on separately rather than by swapping the two numbers.
const float kRescorePageSizes[kRescorePageSizeCount][2] = {
    {8.5f, 11.0f},    {11.0f, 17.0f},   {5.83f, 8.27f}, {7.17f, 10.12f}, {8.27f, 11.69f},
    {10.12f, 14.33f}, {11.69f, 16.54f}, {5.0f, 7.0f},   {5.5f, 8.5f},    {5.75f, 8.25f},
    {6.75f, 10.5f},   {7.25f, 10.5f},   {9.0f, 11.0f},  {9.0f, 12.0f},   {8.5f, 13.0f},
    {8.5f, 14.0f},    {9.5f, 12.5f},    {10.0f, 13.0f}};
int32_t g_rescorePageSize = 0;
uint8_t g_rescoreLandscape = 0;

uint8_t g_useReverb = 1;
int32_t g_reverbDepth = 60;
// Stays empty until a custom level is accepted. The text written then is at most "100", which fits
// with its terminator.
WCHAR g_reverbCustomText[8] = u"";

uint8_t g_showScannedPagesNotice = 1;

namespace {

// The two string runs adjoin: qualities take 700 to 702 and interval sizes 703 to 717. The offset
// from each base equals the index IntervalSemitones expects.
constexpr int kIntervalStrings = 703;
constexpr int kQualityStrings = 700;

void AddStringItem(HWND dialog, int control, UINT id) {
    WCHAR text[128] = {};
    LoadLibraryText(id, text, 128);
    SendDlgItemMessageW(dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Treats "nothing chosen" as entry 0, so callers get a usable index without testing for CB_ERR.
int32_t ComboChoice(HWND dialog, int control) {
    const LRESULT chosen = SendDlgItemMessageW(dialog, control, CB_GETCURSEL, 0, 0);
    return chosen == CB_ERR ? 0 : static_cast<int32_t>(chosen);
}

// ---- Transpose

bool OnTracks() {
    // Without both windows there is no track view to be active, and the dialog then works on
    // staves.
    if (!IsRealHandle(g_hwndMdiClient) || !IsRealHandle(g_hwndWaveFrame)) return false;
    return reinterpret_cast<HWND>(SendMessageW(g_hwndMdiClient, WM_MDIGETACTIVE, 0, 0)) ==
           g_hwndWaveFrame;
}

bool AnyTrackSelected() {
    for (uint32_t t = 0; t < g_trackCount; ++t)
        if (g_trackSelected[t]) return true;
    return false;
}

// Fills the target list so that its index carries the meaning: entry 0 stands for the whole group,
// and entry n for track n - 1 or staff slot n. TransposeTracks and TransposeStaves decode the
// index by that rule, so entries may not be skipped or reordered here.
void FillTransposeTargets(HWND dialog, bool tracks) {
    const HWND combo = GetDlgItem(dialog, 1036);
    int32_t chosen = 0;
    if (tracks) {
        const bool selected = AnyTrackSelected();
        // The wording of entry 0 depends on whether a track is selected, matching TransposeTracks,
        // which takes the selected tracks if there are some and otherwise all of them.
        AddStringItem(dialog, 1036, selected ? 11555 : 11552);
        for (uint32_t t = 0; t < g_trackCount; ++t) {
            WCHAR text[kTrackNameLength + 1] = {};
            FormatText(text, kTrackNameLength + 1, u"%s", g_tracks[t].name);
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        // With a selection, entry 0 already names it and stays chosen. Otherwise the current track
        // is proposed, one further down because of entry 0: track 2 is entry 3.
        if (!selected && g_currentTrack >= 0 &&
            static_cast<uint32_t>(g_currentTrack) < g_trackCount)
            chosen = g_currentTrack + 1;
    } else {
        AddStringItem(dialog, 1036, 11543);
        // Slot 0 is not offered, which leaves index 0 free for the group entry and lets the other
        // slots serve as their own list index.
        for (int32_t slot = 1; slot < g_staffCount; ++slot) {
            WCHAR text[kStaffNameUnits + 16] = {};
            if (g_staffNames[slot][0]) {
                FormatText(text, kStaffNameUnits + 16, u"%s", g_staffNames[slot]);
            } else {
                WCHAR staff[32] = u"Staff";
                FormatText(text, kStaffNameUnits + 16, u"%s %d", staff, slot);
            }
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        // The row is checked against both the rows in view and the array size before g_staffRows
        // is read, and the slot it gives is checked again. When a test fails, entry 0 stays
        // chosen.
        const int32_t row = g_currentRowRef - 4;
        if (g_selectedObject >= 0 && row >= 0 &&
            row < std::min<int32_t>(g_viewRowCount, kViewRows)) {
            const int32_t slot = g_staffRows[row].slot;
            if (slot >= 1 && slot < g_staffCount) chosen = slot;
        }
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

// Gathers the track numbers first, so that the undo pass and the transposing pass cover exactly
// the same tracks. Target 0 means the selected tracks, or all when none is selected; target 3
// means track 2 alone, selected or not.
void TransposeTracks(int32_t target, int32_t semitones) {
    std::vector<int32_t> tracks;
    const bool selected = AnyTrackSelected();
    for (uint32_t t = 0; t < g_trackCount; ++t)
        if (target == 0 ? (!selected || g_trackSelected[t]) : target == static_cast<int32_t>(t) + 1)
            tracks.push_back(static_cast<int32_t>(t));
    // Leaves before an undo step is stored, so a target that matches no track adds no empty step.
    if (tracks.empty()) return;
    UndoNoteList undo;
    // The undo step has to be filled and stored before the notes move, or it would hold the
    // transposed notes. The list is local, so it is freed here once stored.
    for (const int32_t t : tracks) AddTrackToUndoList(t, &undo);
    StoreUndoStep(&undo, FALSE);
    FreeUndoNoteList(&undo);
    // The model mutex is held just for the note changes and released before the windows are
    // refreshed.
    WaitForSingleObject(g_modelMutex, INFINITE);
    for (const int32_t t : tracks) TransposeTrack(t, semitones);
    ReleaseMutex(g_modelMutex);
    CloseProgress();
    g_trackUndoSaved = 0;
    RefreshWaveview();
    g_projectSaved = 0;
    UpdateWaveviewCaption();
    SetCursorFromHover();
}

// Works in two passes after saving the undo state: the first passes a pitch setting to
// SetNotePitch for each staff without tablature, the second moves the notes with TransposeStaff,
// tablature included. Target 0 takes every staff from slot 1 up. Size, quality, direction and the
// key signature choice are read from the globals, so the dialog must store them before calling.
void TransposeStaves(int32_t target, int32_t semitones) {
    PushScoreUndo();
    for (int32_t slot = 1; slot < g_staffCount; ++slot) {
        if (target != 0 && target != slot) continue;
        // A tablature staff keeps its frets: TransposeStaff moves those.
        if (g_staffTablature[slot] != 0) continue;
        int32_t transposition = 0;
        FindInstrumentByName(g_staffNames[slot], &transposition, slot, nullptr, nullptr, nullptr);
        // The three values are passed by address, so they are set afresh for each staff and
        // nothing carries over from the one before. Clef and octave ask for no change; the key
        // does too unless key signatures are to move.
        int32_t clef = kPitchUnchanged, octave = kPitchUnchanged;
        int32_t key = g_transposeKeySignatures ? kKeyUnchangedTransposed : kPitchUnchanged;
        SetNotePitch(slot, 0, false, transposition - semitones, &clef, &octave, &key);
        if (IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView))
            InvalidateRect(g_hwndScoreView, nullptr, FALSE);
    }
    for (int32_t slot = 1; slot < g_staffCount; ++slot)
        if (target == 0 || target == slot)
            TransposeStaff(g_transposeDown != 0, slot - 1, g_transposeInterval, g_transposeQuality);
}

// ---- Rescore

constexpr int kRowHeight = 16;
// A click left of this x counts as a click on the staff name. The voice columns start 4 pixels
// further right, and RowClicked rounds that gap into the first voice.
constexpr int kLabelEnd = 124;
constexpr int kVoiceColumns = 128;

// Slot 0 of the staff count has no row, hence the one less: 5 gives 4 rows. The cap keeps row
// numbers inside g_staffLabels, and a score without staves gives 0.
uint32_t RescoreRows() {
    return g_staffCount > 1
               ? static_cast<uint32_t>(std::min<int32_t>(g_staffCount - 1, kMaxStaffLabels))
               : 0u;
}

// Must run after each change of the current row. Buttons 1304 to 1306 move up and 1307 to 1309
// move down, so the first row disables the former, the last row the latter, and an empty list all
// six.
void UpdateMoveButtons(HWND dialog) {
    const HWND list = GetDlgItem(dialog, 1302);
    const int32_t rows = static_cast<int32_t>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    const int32_t current = static_cast<int32_t>(SendMessageW(list, LB_GETCARETINDEX, 0, 0));
    const bool valid = current >= 0 && current < rows;
    const bool up = valid && current > 0, down = valid && current < rows - 1;
    for (int id = 1304; id <= 1306; ++id) EnableWindow(GetDlgItem(dialog, id), up);
    for (int id = 1307; id <= 1309; ++id) EnableWindow(GetDlgItem(dialog, id), down);
}

// Exchanges the current row with the one the button points to; the rows between keep their places.
// With 10 rows and row 7 current, button 1308 aims for 11, is held to 9, and swaps rows 7 and 9.
void MoveRow(HWND dialog, int button) {
    const HWND list = GetDlgItem(dialog, 1302);
    const int32_t rows = static_cast<int32_t>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    const int32_t current = static_cast<int32_t>(SendMessageW(list, LB_GETCARETINDEX, 0, 0));
    if (current < 0 || current >= rows) return;
    int32_t to = current;
    switch (button) {
        case 1304:
            to = 0;
            break;
        case 1305:
            to = std::max(current - 4, 0);
            break;
        case 1306:
            to = current - 1;
            break;
        case 1307:
            to = current + 1;
            break;
        case 1308:
            to = std::min(current + 4, rows - 1);
            break;
        default:
            to = rows - 1;
            break;
    }
    if (to < 0 || to >= rows || to == current) return;
    // Only the label array is reordered. The list box keeps its strings in the old order, which
    // does not show because DrawRow takes the name from g_staffLabels.
    std::swap(g_staffLabels[current], g_staffLabels[to]);
    // Both selection states are read before either is set, since the first LB_SETSEL would
    // otherwise overwrite a value still needed. They cross over with the labels, and the caret
    // follows the moved row so that repeated presses carry it on.
    const LRESULT selectedHere = SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(current), 0);
    const LRESULT selectedThere = SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(to), 0);
    SendMessageW(list, LB_SETSEL, selectedThere > 0, current);
    SendMessageW(list, LB_SETSEL, selectedHere > 0, to);
    SendMessageW(list, LB_SETCARETINDEX, static_cast<WPARAM>(to), 0);
    InvalidateRect(list, nullptr, TRUE);
    UpdateMoveButtons(dialog);
}

// x: the pointer's distance from the list's left edge, 0 when it is not over
// the current row.
int32_t PointerXOverRow(HWND list, int32_t row) {
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(list, &at);
    RECT box{};
    if (SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&box)) == LB_ERR ||
        at.x < box.left || at.x >= box.right || at.y < box.top || at.y >= box.bottom)
        return 0;
    return at.x;
}

// Runs after the list box has already toggled the row, so "selected" is the new state. Its job is
// to bring chosenVoices into line, keeping the rule that a row is selected when at least one voice
// is chosen.
void RowClicked(HWND dialog) {
    const HWND list = GetDlgItem(dialog, 1302);
    const int32_t rows = static_cast<int32_t>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    const int32_t current = static_cast<int32_t>(SendMessageW(list, LB_GETCARETINDEX, 0, 0));
    if (current < 0 || current >= rows) return;
    StaffLabel& row = g_staffLabels[current];
    const bool selected = SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(current), 0) > 0;
    // The toggle is undone from chosenVoices, which has not changed yet, and before the message
    // appears.
    if (row.flags & kStaffLabelBadTiming) {
        // The row stays as it was, selection included.
        SendMessageW(list, LB_SETSEL, row.chosenVoices != 0, current);
        UpdateMoveButtons(dialog);
        ShowMessageId(11586);
        return;
    }
    // The click has just deselected the row. On the name, that drops all its voices; on a voice
    // column, it was meant for that voice alone, so the row is selected again if other voices
    // remain.
    if (!selected) {
        const int32_t x = PointerXOverRow(list, current);
        if (x < kLabelEnd) {
            row.chosenVoices = 0;
        } else {
            // Columns are 16 wide: x = 150 gives (150 - 128) / 16 = 1, the second voice. If voices
            // 1 to 4 were chosen, the mask goes from 15 to 13. The clamp sends clicks beyond the
            // fourth column to the fourth voice, and the mask stops a voice the staff lacks from
            // being turned on.
            const int voice = std::clamp((x - kVoiceColumns) / 16, 0, 3);
            row.chosenVoices =
                static_cast<uint8_t>((row.chosenVoices ^ (1 << voice)) & row.presentVoices);
            if (row.chosenVoices) SendMessageW(list, LB_SETSEL, TRUE, current);
        }
    } else {
        // Selecting a row chooses every voice present, wherever in the row the click fell.
        row.chosenVoices = row.presentVoices;
    }
    InvalidateRect(list, nullptr, TRUE);
    UpdateMoveButtons(dialog);
}

void DrawRow(const DRAWITEMSTRUCT* item) {
    // An item number of -1 is what an empty list box sends for its focus; the second test keeps
    // the array index in range.
    if (item->itemID == static_cast<UINT>(-1) || item->itemID >= RescoreRows()) return;
    const StaffLabel& row = g_staffLabels[item->itemID];
    const HDC dc = item->hDC;
    // The highlight follows chosenVoices and not the item state in the message, so the colours
    // agree with the digits even between a toggle and its correction in RowClicked.
    const bool chosen = row.chosenVoices != 0;
    const HBRUSH brush = GetSysColorBrush(chosen ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    FillRect(dc, &item->rcItem, brush);
    SetTextColor(dc, GetSysColor(chosen ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetTextAlign(dc, TA_LEFT | TA_BASELINE);
    const int baseline = item->rcItem.bottom - 4;
    TextOutW(dc, item->rcItem.left + 2, baseline, row.name,
             static_cast<int>(Text_Length(row.name)));
    if (row.flags & kStaffLabelBadTiming) {
        WCHAR text[64] = {};
        const int length = LoadLibraryText(11589, text, 64);
        TextOutW(dc, item->rcItem.left + kVoiceColumns, baseline, text, std::max(length, 0));
    } else {
        SetTextAlign(dc, TA_CENTER | TA_BASELINE);
        for (int voice = 1; voice <= 4; ++voice) {
            if (!(row.chosenVoices & (1 << (voice - 1)))) continue;
            const WCHAR digit[2] = {static_cast<WCHAR>(u'0' + voice), 0};
            // Each digit is centred in the 16-pixel column that RowClicked tests: voice 1 covers
            // 128 to 143 with its centre at 136, voice 2 has 152. Change the offsets in both
            // places together.
            TextOutW(dc, item->rcItem.left + 136 + 16 * (voice - 1), baseline, digit, 1);
        }
    }
    // The caller's font goes back, as the device context belongs to the list box.
    SelectObject(dc, oldFont);
}

void OpenRescore(HWND dialog) {
    CentreOnFrame(dialog);
    // Each button's icon has the same number as the button, 1304 to 1309.
    for (int i = 0; i < 6; ++i) {
        const HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1304 + i),
                                       IMAGE_ICON, 16, 16, 0);
        SendDlgItemMessageW(dialog, 1304 + i, BM_SETIMAGE, IMAGE_ICON,
                            reinterpret_cast<LPARAM>(icon));
    }
    int32_t rows = 0;
    // The labels must be built before rows are added, because both the strings and the later
    // drawing come from g_staffLabels.
    BuildStaffLabelList(&rows);
    const HWND list = GetDlgItem(dialog, 1302);
    SendMessageW(list, LB_SETITEMHEIGHT, 0, kRowHeight);
    for (int32_t r = 0; r < rows; ++r)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g_staffLabels[r].name));
    // Index -1 applies the selection to every row, so the dialog opens with the whole score
    // selected.
    SendMessageW(list, LB_SETSEL, TRUE, -1);
    SendMessageW(list, LB_SETCARETINDEX, 0, 0);
    UpdateMoveButtons(dialog);
    CheckRadioButton(dialog, 1022, 1023, g_rescoreLandscape ? 1023 : 1022);
    for (int i = 0; i < kRescorePageSizeCount; ++i) AddStringItem(dialog, 1314, 55000 + i);
    SendDlgItemMessageW(
        dialog, 1314, CB_SETCURSEL,
        static_cast<WPARAM>(std::clamp(g_rescorePageSize, 0, kRescorePageSizeCount - 1)), 0);
    SetFocus(list);
}

// ---- Reverb

constexpr int32_t kRoomLevels[6] = {0, 20, 40, 60, 81, 101};

// Focus moves only when the field is enabled, with its text selected so that typing replaces it.
void EnableCustomField(HWND dialog, bool enable) {
    const HWND field = GetDlgItem(dialog, 1140);
    EnableWindow(field, enable);
    if (enable) {
        SetFocus(field);
        SendMessageW(field, EM_SETSEL, 0, -1);
    }
}

// ---- About

constexpr int kAboutWidth = 486;
constexpr int kAboutHeight = 384;

// Draws the box in pixels: the bitmap is stretched to the fixed size, and the text baselines at
// 256 and 299 are placed against that size. Without a bitmap the text is still drawn.
void PaintAbout(HWND dialog) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(dialog, &paint);
    // Held until the drawing is done, because the palette and bitmap are shared globals.
    WaitForSingleObject(g_paintMutex, INFINITE);
    const HPALETTE oldPalette = g_hPalette ? SelectPalette(dc, g_hPalette, FALSE) : nullptr;
    if (g_hPalette) RealizePalette(dc);
    if (g_hPanesBitmap) {
        const HDC source = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(source, g_hPanesBitmap);
        BITMAP info{};
        GetObjectW(g_hPanesBitmap, sizeof info, &info);
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 0, 0, kAboutWidth, kAboutHeight, source, 0, 0, info.bmWidth, info.bmHeight,
                   SRCCOPY);
        // The shared bitmap is taken out of the temporary context first, since a bitmap can be
        // selected into only one context at a time.
        SelectObject(source, old);
        DeleteDC(source);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    SetTextColor(dc, g_drawColour);
    // Converts points to pixels; the 36 is half of 72 and rounds to nearest. At 120 dots per inch
    // 7 points give (840 + 36) / 72 = 12, where plain division would give 11. The negative height
    // asks for character height without internal leading.
    const HFONT versionFont = CreateFontW(-(9 * GetDeviceCaps(dc, LOGPIXELSY) + 36) / 72, 0, 0, 0,
                                          FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
    const HFONT creditFont = CreateFontW(-(7 * GetDeviceCaps(dc, LOGPIXELSY) + 36) / 72, 0, 0, 0,
                                         FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
    WCHAR line[256] = {};
    WCHAR part[64] = {};
    LoadLibraryText(10127, part, 64);
    Text_Copy(line, 256, part);
    Text_Append(line, 256, u" ");
    Text_Append(line, 256, kProgramVersion);
    // Cleared so that a load that writes nothing cannot append the first text a second time.
    part[0] = 0;
    LoadLibraryText(10182, part, 64);
    Text_Append(line, 256, part);
    Text_Append(line, 256, kReleaseDate);
    HGDIOBJ oldFont = SelectObject(dc, versionFont);
    TextOutW(dc, kAboutWidth / 2, 256, line, static_cast<int>(Text_Length(line)));
    SelectObject(dc, creditFont);
    TextOutW(dc, kAboutWidth / 2, 299, kMp3CreditLine,
             static_cast<int>(Text_Length(kMp3CreditLine)));
    // The fonts must be out of the context before they are deleted.
    SelectObject(dc, oldFont);
    DeleteObject(versionFont);
    DeleteObject(creditFont);
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    ReleaseMutex(g_paintMutex);
    EndPaint(dialog, &paint);
}

}  // namespace

// Splits the size into a step within the octave and whole octaves. Size 9, quality 1 gives step 2,
// which is 4 semitones, plus 12, so 16, or -16 when down. Out-of-range indexes are clamped. A
// diminished unison is -1, so asking for it downwards yields +1.
int32_t IntervalSemitones(int32_t sizeIndex, int32_t qualityIndex, bool down) {
    static constexpr int32_t kTable[3][7] = {
        {1, 3, 5, 6, 8, 10, 12}, {0, 2, 4, 5, 7, 9, 11}, {-1, 1, 3, 4, 6, 8, 10}};
    sizeIndex = std::clamp(sizeIndex, 0, 14);
    qualityIndex = std::clamp(qualityIndex, 0, 2);
    const int32_t semitones = kTable[qualityIndex][sizeIndex % 7] + 12 * (sizeIndex / 7);
    return down ? -semitones : semitones;
}

INT_PTR CALLBACK TransposeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            CentreOnFrame(dialog);
            const bool tracks = OnTracks();
            // The mode is fixed at opening. OK reads it back instead of asking OnTracks again, so
            // the target index is decoded against the list it was filled from.
            SetWindowLongPtrW(dialog, DWLP_USER, tracks);
            FillTransposeTargets(dialog, tracks);
            EnableWindow(GetDlgItem(dialog, 1177), !tracks);
            for (int i = 0; i < 3; ++i) AddStringItem(dialog, 1037, kQualityStrings + i);
            for (int i = 0; i < 15; ++i) AddStringItem(dialog, 1038, kIntervalStrings + i);
            SendDlgItemMessageW(dialog, 1037, CB_SETCURSEL, std::clamp(g_transposeQuality, 0, 2),
                                0);
            SendDlgItemMessageW(dialog, 1038, CB_SETCURSEL, std::clamp(g_transposeInterval, 0, 14),
                                0);
            CheckRadioButton(dialog, 1022, 1023, g_transposeDown ? 1023 : 1022);
            CheckDlgButton(dialog, 1177, g_transposeKeySignatures ? BST_CHECKED : BST_UNCHECKED);
            // Focus is set by hand, so the message returns FALSE to keep the dialog manager from
            // moving it.
            SetFocus(GetDlgItem(dialog, 1036));
            return FALSE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                g_transposeQuality = ComboChoice(dialog, 1037);
                g_transposeInterval = ComboChoice(dialog, 1038);
                g_transposeDown = IsDlgButtonChecked(dialog, 1023) == BST_CHECKED;
                // The box is disabled for tracks, and the remembered choice is then left alone.
                if (IsWindowEnabled(GetDlgItem(dialog, 1177)))
                    g_transposeKeySignatures = IsDlgButtonChecked(dialog, 1177) == BST_CHECKED;
                const int32_t target = ComboChoice(dialog, 1036);
                const int32_t semitones = IntervalSemitones(g_transposeInterval, g_transposeQuality,
                                                            g_transposeDown != 0);
                if (GetWindowLongPtrW(dialog, DWLP_USER))
                    TransposeTracks(target, semitones);
                else
                    TransposeStaves(target, semitones);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        case WM_MOUSEMOVE:
            g_pointerWindow = dialog;
            return FALSE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK RescoreDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            OpenRescore(dialog);
            return FALSE;
        // This message can come before WM_INITDIALOG, so the height is answered here as well as
        // set in OpenRescore.
        case WM_MEASUREITEM:
            reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kRowHeight;
            return TRUE;
        case WM_DRAWITEM:
            if (wParam == 1302) DrawRow(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            if (id == 1302) {
                if (code == LBN_SELCHANGE || code == LBN_DBLCLK || code == 46 || code == 47)
                    RowClicked(dialog);
                return TRUE;
            }
            if (id >= 1304 && id <= 1309) {
                MoveRow(dialog, id);
                return TRUE;
            }
            if (id == 1301 || id == IDOK) {
                g_rescoreLandscape = IsDlgButtonChecked(dialog, 1023) == BST_CHECKED;
                g_rescorePageSize =
                    std::clamp(ComboChoice(dialog, 1314), 0, kRescorePageSizeCount - 1);
                // A failed rescore leaves the dialog open with its rows intact, though the page
                // choices are already remembered. The last argument is true for portrait.
                if (RescoreFromStaves(RescoreRows(), kRescorePageSizes[g_rescorePageSize],
                                      !g_rescoreLandscape))
                    EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (id == 1303 || id == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        case WM_MOUSEMOVE:
            g_pointerWindow = dialog;
            return FALSE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK ReverbDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            PlaceDialogAtCursor(dialog);
            UniSetDlgItemText(dialog, 1140, g_reverbCustomText);
            EnableWindow(GetDlgItem(dialog, 1140), FALSE);
            // Custom is assumed unless a preset matches: depth 60 selects button 1025.
            int radio = 1028;
            for (int i = 0; i < 6; ++i)
                if (g_reverbDepth == kRoomLevels[i]) radio = 1022 + i;
            CheckRadioButton(dialog, 1022, 1028, radio);
            CheckDlgButton(dialog, 1139, g_useReverb ? BST_CHECKED : BST_UNCHECKED);
            if (radio == 1028) {
                // The field took the focus, hence FALSE here; the preset case returns TRUE and
                // leaves focus to the dialog manager.
                EnableCustomField(dialog, true);
                return FALSE;
            }
            return TRUE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id >= 1022 && id <= 1028) {
                EnableCustomField(dialog, id == 1028);
                return TRUE;
            }
            if (id == IDOK) {
                g_useReverb = IsDlgButtonChecked(dialog, 1139) == BST_CHECKED;
                bool custom = true;
                for (int i = 0; i < 6; ++i)
                    if (IsDlgButtonChecked(dialog, 1022 + i) == BST_CHECKED) {
                        g_reverbDepth = kRoomLevels[i];
                        custom = false;
                    }
                // Read only when no preset button was checked; with no button checked at all, the
                // old depth stays.
                if (custom && IsDlgButtonChecked(dialog, 1028) == BST_CHECKED) {
                    const int64_t percent = ReadNumberField(dialog, 1140, 7);
                    // Scales a percentage to 0-127, multiplying in 64 bits: 50 gives 63, while 150
                    // gives 190 and is clamped to 127. The text is rebuilt from the stored level,
                    // so that 150 next shows as 100.
                    g_reverbDepth =
                        static_cast<int32_t>(std::clamp<int64_t>(percent * 127 / 100, 0, 127));
                    FormatText(g_reverbCustomText, 8, u"%d", g_reverbDepth * 100 / 127);
                }
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK PageZoomDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            PlaceDialogAtCursor(dialog);
            // Published for other code while the dialog exists; WM_DESTROY withdraws it, but only
            // if it still names this dialog.
            g_hwndPageZoomDialog = dialog;
            WCHAR text[16];
            FormatText(text, 16, u"%d", g_pageZoomPercent);
            UniSetDlgItemText(dialog, 1027, text);
            SendDlgItemMessageW(dialog, 1027, EM_LIMITTEXT, 5, 0);
            SetFocus(GetDlgItem(dialog, 1027));
            SendDlgItemMessageW(dialog, 1027, EM_SETSEL, 0, -1);
            return FALSE;
        }
        case WM_VSCROLL:
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, 1073)) {
                if (LOWORD(wParam) == SB_LINEUP) StepSpinField(dialog, 1027, 1, 1, 999);
                if (LOWORD(wParam) == SB_LINEDOWN) StepSpinField(dialog, 1027, -1, 1, 999);
            }
            return TRUE;
        // Maps each button to an icon code and sends it on as a click, so the zoom itself is
        // carried out elsewhere. Other notifications, such as those of the edit field, return
        // before the dispatch, so -1 is not sent.
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            int32_t code = -1;
            switch (id) {
                case 1043:
                    code = 11;
                    break;
                case 1044:
                    code = 1;
                    break;
                case 1045:
                    code = 8;
                    break;
                case 1046:
                    code = 6;
                    break;
                case 1048:
                    code = 9;
                    break;
                case 1066:
                case IDOK:
                    code = 10;
                    break;
                case 1067:
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                default:
                    return FALSE;
            }
            // During a drag the click is dropped, but the code below still runs, so OK closes the
            // dialog even then.
            if (g_scoreDragFlag == 0 && g_scoreSelDragFlag == 0) {
                MouseEvent click{};
                click.buttons = 1024;
                click.window = dialog;
                click.icon = code;
                DispatchMouseClick(&click);
            }
            // The dialog ends only after the dispatch, while its number field still exists. Other
            // buttons keep it open with the number selected for retyping.
            if (code == 10) {
                EndDialog(dialog, IDOK);
            } else {
                SetFocus(GetDlgItem(dialog, 1027));
                SendDlgItemMessageW(dialog, 1027, EM_SETSEL, 0, -1);
            }
            return TRUE;
        }
        case WM_CLOSE:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case WM_DESTROY:
            if (g_hwndPageZoomDialog == dialog) g_hwndPageZoomDialog = nullptr;
            return FALSE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // The size is set first so that centring works from the final dimensions.
            SetWindowPos(dialog, nullptr, 0, 0, kAboutWidth, kAboutHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            CentreOnFrame(dialog);
            return TRUE;
        case WM_PAINT:
            PaintAbout(dialog);
            return TRUE;
        case WM_LBUTTONDOWN:
        case WM_CLOSE:
            EndDialog(dialog, IDOK);
            return TRUE;
        case WM_COMMAND:
            // Escape and Enter close the box too: it has no button to reach.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK ScannedPagesNoticeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CentreOnFrame(dialog);
            // The box always starts checked, without reading the flag.
            CheckDlgButton(dialog, 1121, BST_CHECKED);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == 1121) {
                // Stored at each toggle, so every way of closing keeps the choice, and an
                // untouched box leaves the flag unchanged.
                g_showScannedPagesNotice = IsDlgButtonChecked(dialog, 1121) == BST_CHECKED;
                return TRUE;
            }
            if (LOWORD(wParam) == 1120 || LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}
