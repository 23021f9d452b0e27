// The Instrument dialog (a name from the three-language lists, or typed) and
// the Instruments dialog (the score's staves).
#include "app/instrument_dialogs.h"

#include <algorithm>
#include <cstring>

#include "app/dialogs.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "devices/audio_state.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "render/painters/staff_names.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/doc/score_undo.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/pitch/pitch.h"
#include "score/score_session.h"
#include "score/staves.h"
#include "score/view/selection.h"
#include "trackview/track_commands.h"
#include "trackview/track_creation.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

// Runs two modal dialogs that share their state through globals: one picks or takes a typed
// instrument name, the other lists the score's staves and renames, adds, deletes or reorders them.
// The staff dialog opens the name dialog with purpose 0 after storing a row in g_instrumentsStaff;
// purposes 1 to 5 serve the tracks. On Continue the name goes to g_chosenInstrumentName, and
// ApplyStaffInstrument or the track branch puts it to use. List rows count from 0 while staff
// slots count from 1, so row r is slot r + 1 throughout. The lists come from packed byte texts,
// one set for each language.
int32_t g_instrumentNameLanguage = 0;
int32_t g_instrumentSection = -1;
WCHAR g_chosenInstrumentName[128] = {};
int32_t g_instrumentsStaff = 0;
HWND g_hwndInstruments = nullptr;

// Named, not anonymous: the unity build joins this file with others that
// have helpers of the same names.
namespace instrument_dialogs_detail {

// The move buttons are handled as one unbroken run of ids, the first three moving up and the last
// three down. StaffListCommand, UpdateStaffButtons and InstrumentsDlgProc count on that order.
enum : int {
    kSectionList = 1025,
    kAvailableList = 1026,
    kEnglish = 1051,
    kGerman = 1052,
    kItalian = 1053,
    kNameField = 1054,
    kBackButton = 1028,
    kContinueButton = 1029,
    kForAllTracksBox = 1279,
    kStaffList = 1189,
    kRenameButton = 1186,
    kNewButton = 1187,
    kDeleteButton = 1188,
    kTopButton = 1190,  // top, up four, up one, down one, down four, bottom: 1190 .. 1195
    kBottomButton = 1195,
    kCloseButton = 1196,
};

constexpr int kSections = 9;
// Must not exceed the size of g_chosenInstrumentName, whose unit kNameUnits - 1 is overwritten
// with a terminator.
constexpr int kNameUnits = 128;                       // with the terminator
constexpr int32_t kMaxStaffSlots = kStreamSlots - 1;  // slot 0 holds the page texts

// Index of the name tables for g_instrumentNameLanguage (0, 1, 4).
int LanguageTable() {
    // A language value other than 1 or 4 falls back to the first table.
    return g_instrumentNameLanguage == 1 ? 1 : g_instrumentNameLanguage == 4 ? 2 : 0;
}

// Tested on the first byte of a name only. Bytes 1 to 3 are the two-byte separators of
// InstrumentsOfSection, 0 ends the text there, and 128 or more stops the reading.
bool StartsName(uint8_t byte) {
    return byte >= 4 && byte <= 127;
}

// The end (one past the NUL) of the name at at, or -1 when the text ends
// before its NUL.
int32_t NameEnd(const InstrumentNameText& text, int32_t at) {
    for (int32_t i = at; i < text.size; ++i)
        if (text.bytes[i] == 0) return i + 1;
    return -1;
}

// end is the result of NameEnd, one past the NUL, so the length is end - 1 - at: a name from 10
// with end 16 has 5 bytes.
std::u16string NarrowName(const InstrumentNameText& text, int32_t at, int32_t end) {
    const std::string narrow(reinterpret_cast<const char*>(text.bytes + at),
                             static_cast<size_t>(end - 1 - at));
    return TempWideFromAnsi(narrow.c_str());
}

// Both dialogs share this flag. The list views send their notifications while SendMessageW is
// still running, so setting it around a call is enough to have InstrumentNotify and
// StaffListNotify ignore that call.
bool Reentered = false;  // the dialog's own list changes are not user choices

HWND Item(HWND dialog, int id) {
    return GetDlgItem(dialog, id);
}

// Starting at -1 makes the search include row 0; the result is -1 when nothing is selected.
int32_t FirstSelected(HWND list) {
    return static_cast<int32_t>(
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Steps from one selected row to the next until the list reports -1, keeping the last one seen; -1
// when nothing is selected.
int32_t LastSelected(HWND list) {
    int32_t last = -1;
    for (int32_t i = FirstSelected(list); i >= 0;
         i = static_cast<int32_t>(
             SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED)))
        last = i;
    return last;
}

// Sets the focus mark together with the selection, so that the arrow keys go on from this row.
// Other selected rows are not cleared here.
void SelectItem(HWND list, int32_t index) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
}

// Makes the single column as wide as the list. With lessScrollBar it leaves room for a vertical
// scroll bar, which would otherwise cover the end of the column and bring up a horizontal one.
void InsertColumn(HWND list, UINT textId, bool lessScrollBar) {
    WCHAR text[64] = {};
    LoadLibraryText(textId, text, 64);
    RECT client{};
    GetClientRect(list, &client);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = text;
    column.cx = client.right - client.left - (lessScrollBar ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
}

void InsertRow(HWND list, int32_t index, const WCHAR* text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<WCHAR*>(text);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void SetRowText(HWND list, int32_t index, const WCHAR* text) {
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = const_cast<WCHAR*>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
}

// The buffer is terminated before and after the call, so it holds a valid string even when the row
// has no text or fills the whole capacity. capacity must be at least 1.
void RowText(HWND list, int32_t index, WCHAR* out, int capacity) {
    out[0] = 0;
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = out;
    item.cchTextMax = capacity;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    out[capacity - 1] = 0;
}

void SetButtonText(HWND dialog, int id, UINT stringId) {
    WCHAR text[64] = {};
    LoadLibraryText(stringId, text, 64);
    UniSetDlgItemText(dialog, id, text);
}

// "Staff <n>" for a slot without a name.
void StaffLabel(int32_t slot, WCHAR* out, int capacity) {
    if (g_staffNames[slot][0]) {
        Text_Copy(out, capacity, g_staffNames[slot]);
        return;
    }
    WCHAR staff[32] = {};
    LoadLibraryText(302, staff, 32);
    FormatText(out, capacity, u"%s %d", staff, slot);
}

// The target needs room for kNameUnits units whatever the length of the name, because its last
// unit is written each time.
void CopyName(WCHAR* to, const WCHAR* from) {
    Text_Copy(to, kNameUnits, from);
    to[kNameUnits - 1] = 0;
}

// A closed score view holds a pseudo handle below 10, so the value is tested before it is used as
// a window.
void InvalidateScore() {
    if (IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView))
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
}

// Does nothing unless the Instruments dialog is open, so the track purposes can call it as well.
void FocusStaffList() {
    if (g_hwndInstruments && IsWindow(g_hwndInstruments))
        SetFocus(Item(g_hwndInstruments, kStaffList));
}

// ---- Instrument dialog

void InitInstrumentDialog(HWND dialog) {
    // Fills the lists first, then proposes a name and button texts that depend on
    // g_newTrackPurpose. ShowInstrumentDialog must therefore have set the purpose before the
    // dialog is created.
    CentreOnFrame(dialog);
    FillSectionList(dialog, FALSE);
    const int language = g_instrumentNameLanguage == 1   ? kGerman
                         : g_instrumentNameLanguage == 4 ? kItalian
                                                         : kEnglish;
    CheckRadioButton(dialog, kEnglish, kItalian, language);

    const int32_t purpose = g_newTrackPurpose;
    if (purpose >= 1 && purpose <= 5) {
        // Purpose 1 proposes the name of the current track and purpose 5 that of the target track;
        // without a valid track, and for purposes 2 to 4, the default track name stays.
        const WCHAR* name = g_defaultTrackName;
        if (purpose == 1 && g_currentTrack >= 0 &&
            static_cast<uint32_t>(g_currentTrack) < g_trackCount)
            name = g_tracks[g_currentTrack].name;
        const int32_t target = purpose == 5 ? InstrumentTargetTrack() : -1;
        if (purpose == 5 && target >= 0 && static_cast<uint32_t>(target) < g_trackCount)
            name = g_tracks[target].name;
        UniSetDlgItemText(dialog, kNameField, name);
        SetButtonText(dialog, kContinueButton,
                      purpose == 2   ? 304
                      : purpose == 3 ? 301
                      : purpose == 4 ? 307
                                     : 300);
        // True for purposes 2 to 4 while there are no tracks yet. Only then can the for-all-tracks
        // box be used, and ContinueInstrument reads it under the same condition.
        const bool firstTrack = purpose != 1 && purpose != 5 && g_trackCount == 0;
        SetButtonText(dialog, kBackButton, firstTrack ? 305 : 306);
        EnableWindow(Item(dialog, kForAllTracksBox), firstTrack ? TRUE : FALSE);
        if (firstTrack)
            CheckDlgButton(dialog, kForAllTracksBox,
                           g_instrumentForAllTracks ? BST_CHECKED : BST_UNCHECKED);
    } else if (purpose == 0) {
        // Tells a rename from a new staff. With g_staffCount 4 the staves are slots 1 to 3, so
        // rows 0 to 2 show the stored name, while row 3 stands for a new staff.
        if (g_instrumentsStaff < g_staffCount - 1) {
            UniSetDlgItemText(dialog, kNameField, g_staffNames[g_instrumentsStaff + 1]);
            SetButtonText(dialog, kContinueButton, 300);
        } else {
            SetButtonText(dialog, kContinueButton, 301);
            WCHAR staff[32] = {}, space[8] = {}, text[64] = {};
            LoadLibraryText(302, staff, 32);
            LoadLibraryText(10183, space, 8);
            // The proposed number is g_staffCount, which is the slot ApplyStaffInstrument will
            // give the new staff.
            FormatText(text, 64, u"%s%s%d", staff, space, g_staffCount);
            UniSetDlgItemText(dialog, kNameField, text);
        }
        SetButtonText(dialog, kBackButton, 306);
    }
    HWND field = Item(dialog, kNameField);
    SetFocus(field);
    // Selects the whole proposal, so that typing replaces it.
    SendMessageW(field, EM_SETSEL, 0, -1);
}

// Reads the controls, ends the dialog and then applies the name. EndDialog only marks the dialog
// for closing, so the work after it still runs before ShowInstrumentDialog returns, and callers
// find the staff or track data already changed.
void ContinueInstrument(HWND dialog) {
    UniGetDlgItemText(dialog, kNameField, g_chosenInstrumentName, kNameUnits);
    g_chosenInstrumentName[kNameUnits - 1] = 0;
    const int32_t purpose = g_newTrackPurpose;
    if (g_trackCount == 0 && purpose >= 2 && purpose <= 4 && Item(dialog, kForAllTracksBox))
        g_instrumentForAllTracks = IsDlgButtonChecked(dialog, kForAllTracksBox) == BST_CHECKED;
    EndDialog(dialog, 1);
    if (purpose == 0) {
        ApplyStaffInstrument();
    } else if (purpose >= 1 && purpose <= 5) {
        // The undo step is stored before the default name and the track keys change, so that it
        // holds the state to go back to.
        StoreUndoStep(nullptr, FALSE);
        CopyName(g_defaultTrackName, g_chosenInstrumentName);
        if (purpose == 1) SetTrackKeyText(g_defaultTrackName, TRUE);
        if (purpose == 5) ApplyInstrumentKeys();
        g_trackUndoSaved = 0;
        // In MIDI device mode the project's saved flag and the caption stay as they are.
        if (!g_midiDeviceMode) {
            g_projectSaved = 0;
            UpdateWaveviewCaption();
        }
        RefreshWaveview();
    }
    FocusStaffList();
}

// A chosen row only goes into the name field; ContinueInstrument reads the name from there, so a
// picked name and a typed one take the same path. A double click continues at once.
void AvailableChosen(HWND dialog, bool doubleClick) {
    HWND list = Item(dialog, kAvailableList);
    const int32_t row = FirstSelected(list);
    // LVN_ITEMCHANGED also comes when a row loses its selection, and then there may be no selected
    // row; the name field keeps its text.
    if (row < 0) return;
    WCHAR text[kNameUnits] = {};
    RowText(list, row, text, kNameUnits);
    UniSetDlgItemText(dialog, kNameField, text);
    if (doubleClick) {
        ContinueInstrument(dialog);
        FocusStaffList();
    }
}

INT_PTR InstrumentNotify(HWND dialog, const NMHDR* header) {
    if (!header || Reentered) return FALSE;
    if (header->idFrom == kSectionList && header->code == LVN_ITEMCHANGED) {
        // Becomes -1 when the section loses its selection, which leaves the list of instruments
        // empty until another section is chosen.
        g_instrumentSection = FirstSelected(Item(dialog, kSectionList));
        FillAvailableList(dialog, TRUE);
    } else if (header->idFrom == kAvailableList) {
        if (header->code == LVN_ITEMCHANGED) AvailableChosen(dialog, false);
        if (header->code == NM_DBLCLK) AvailableChosen(dialog, true);
    }
    return FALSE;
}

// ---- Instruments dialog

void StaffListCommand(HWND dialog, int id) {
    // Turns a move button into an insertion point for MoveStaffName and then lays out the score
    // again. Nothing is moved unless exactly one row is selected.
    HWND list = Item(dialog, kStaffList);
    const int32_t selected = static_cast<int32_t>(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0));
    const int32_t position = FirstSelected(list);
    const int32_t n = g_staffCount - 1;
    if (selected == 1 && position >= 0) {
        // The row before which the staff is put, counted while it is still in its old place. From
        // row 2, one down gives 4, which ends as row 3, and four down gives 7, which ends as row 6
        // if there are enough rows.
        int32_t before = 0;
        switch (id) {
            case kTopButton:
                before = 0;
                break;
            case kTopButton + 1:
                before = std::max(position - 4, 0);
                break;
            case kTopButton + 2:
                // On row 0 this gives -1, which MoveStaffName raises to 0 and then takes as no
                // move.
                before = position - 1;
                break;
            case kTopButton + 3:
                before = position + 2;
                break;
            case kTopButton + 4:
                before = std::min(n, position + 5);
                break;
            default:
                before = n;
                break;
        }
        MoveStaffName(dialog, position, before);
    }
    RelayoutScore();
    InvalidateScore();
}

// Hands the row on in g_instrumentsStaff; the name dialog proposes that staff's name and
// ApplyStaffInstrument writes the new one to slot row + 1. Calls from the list take the first
// selected row, the button takes the last.
void RenameStaff(HWND dialog, bool fromList) {
    HWND list = Item(dialog, kStaffList);
    const int32_t row = fromList ? FirstSelected(list) : LastSelected(list);
    if (row < 0) return;
    g_instrumentsStaff = row;
    ShowInstrumentDialog(dialog, 0);
}

void NewStaff(HWND dialog) {
    if (g_staffCount > kMaxStaffSlots) return;
    // One past the last row, which both InitInstrumentDialog and ApplyStaffInstrument read as a
    // staff to be added. With g_staffCount 4 this is 3, leading to slot 4.
    g_instrumentsStaff = g_staffCount - 1;
    ShowInstrumentDialog(dialog, 0);
}

// Deletes the first selected staff that is empty and passes over those with content, so one call
// removes at most one staff. The row is taken out here because DeleteStaff changes only the score
// data.
void DeleteSelectedStaff(HWND dialog) {
    HWND list = Item(dialog, kStaffList);
    for (int32_t row = FirstSelected(list); row >= 0;
         row = static_cast<int32_t>(
             SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) {
        if (!IsStaffEmpty(row + 1)) continue;
        Reentered = true;
        SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
        Reentered = false;
        DeleteStaff(row + 1);
        break;
    }
    UpdateStaffButtons(dialog);
    InvalidateScore();
}

INT_PTR StaffListNotify(HWND dialog, const NMHDR* header) {
    if (!header || header->idFrom != kStaffList || Reentered) return FALSE;
    switch (header->code) {
        case NM_DBLCLK:
            RenameStaff(dialog, true);
            break;
        case LVN_KEYDOWN: {
            const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(header);
            UpdateStaffButtons(dialog);
            if (key->wVKey == VK_RETURN) RenameStaff(dialog, true);
            break;
        }
        case LVN_ITEMCHANGED:
        case NM_CLICK:
        case NM_SETFOCUS:
            UpdateStaffButtons(dialog);
            break;
        case NM_CUSTOMDRAW:
            UpdateStaffButtons(dialog);
            // A dialog procedure's own return value does not reach the list, so the custom-draw
            // answer goes through DWLP_MSGRESULT, and TRUE marks the message as handled.
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, CDRF_DODEFAULT);
            return TRUE;
        default:
            break;
    }
    return FALSE;
}

}  // namespace instrument_dialogs_detail

// Reads up to kSections names that lie one after another, each closed by a NUL. A last name
// without its NUL is dropped, and a null or empty text gives an empty list.
std::vector<std::u16string> InstrumentSectionNames(const InstrumentNameText& text) {
    using namespace instrument_dialogs_detail;
    std::vector<std::u16string> names;
    if (!text.bytes || text.size <= 0) return names;
    int32_t at = 0;
    while (static_cast<int>(names.size()) < kSections && at < text.size) {
        const int32_t end = NameEnd(text, at);
        if (end < 0) break;
        names.push_back(NarrowName(text, at, end));
        at = end;
    }
    return names;
}

// Returns the first name of each instrument in one section, counted from 0. Take the names A and
// a, a separator 1, the name B, a separator 3 and the name C: section 0 gives A and B, since a
// directly follows A and belongs to the same instrument, and section 1 gives C.
std::vector<std::u16string> InstrumentsOfSection(const InstrumentNameText& text, int32_t section) {
    using namespace instrument_dialogs_detail;
    std::vector<std::u16string> names;
    if (!text.bytes || text.size <= 0 || section < 0) return names;
    int32_t at = 0;
    int32_t current = 0;
    bool inInstrument = false;  // further names belong to the instrument before
    while (at < text.size) {
        const uint8_t byte = text.bytes[at];
        if (byte == 0) break;
        if (byte <= 3) {
            // A separator takes two bytes, the second of which is skipped unread; one cut off by
            // the end of the text ends the reading.
            if (at + 2 > text.size) break;
            at += 2;
            inInstrument = false;
            // Each of the three separators ends an instrument, but only 3 goes on to the next
            // section. Reading stops as soon as the wanted section has been passed.
            if (byte == 3 && ++current > section) break;
            continue;
        }
        if (!StartsName(byte)) break;
        const int32_t end = NameEnd(text, at);
        if (end < 0) break;
        // Names of earlier sections are still read to their end, because only that tells where the
        // next item starts.
        if (current == section && !inInstrument) names.push_back(NarrowName(text, at, end));
        inInstrument = true;
        at = end;
    }
    return names;
}

// With refill the existing rows merely get new texts, so a change of language keeps the rows and
// the selected section. Without it the list is built anew.
void FillSectionList(HWND dialog, BOOL refill) {
    using namespace instrument_dialogs_detail;
    HWND list = Item(dialog, kSectionList);
    const std::vector<std::u16string> names =
        InstrumentSectionNames(g_instrumentTypeTexts[LanguageTable()]);
    Reentered = true;
    if (!refill) {
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        // A width of 0 means that the column does not exist yet.
        if (SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0) == 0) InsertColumn(list, 10213, true);
        for (size_t i = 0; i < names.size(); ++i)
            InsertRow(list, static_cast<int32_t>(i), names[i].c_str());
    } else {
        const int32_t rows = static_cast<int32_t>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int32_t i = 0; i < rows && i < static_cast<int32_t>(names.size()); ++i)
            SetRowText(list, i, names[static_cast<size_t>(i)].c_str());
    }
    Reentered = false;
    // Called directly because the selection below is made with notifications ignored and so would
    // not fill this list. FillAvailableList also leaves Reentered false, hence the flag is set
    // again for the selection.
    FillAvailableList(dialog, refill);
    if (g_instrumentSection >= 0) {
        Reentered = true;
        SelectItem(list, g_instrumentSection);
        Reentered = false;
    }
}

// Empties and refills the list in both cases; refill only skips the check for a missing column.
// With no section chosen the list stays empty.
void FillAvailableList(HWND dialog, BOOL refill) {
    using namespace instrument_dialogs_detail;
    HWND list = Item(dialog, kAvailableList);
    Reentered = true;
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    if (!refill && SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0) == 0)
        InsertColumn(list, 10212, true);
    if (g_instrumentSection >= 0) {
        const std::vector<std::u16string> names =
            InstrumentsOfSection(g_instrumentNameTexts[LanguageTable()], g_instrumentSection);
        for (size_t i = 0; i < names.size(); ++i)
            InsertRow(list, static_cast<int32_t>(i), names[i].c_str());
    }
    Reentered = false;
}

INT_PTR CALLBACK InstrumentDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    using namespace instrument_dialogs_detail;
    switch (message) {
        case WM_INITDIALOG:
            InitInstrumentDialog(dialog);
            return FALSE;  // the focus is on the name field
        case WM_NOTIFY:
            return InstrumentNotify(dialog, reinterpret_cast<const NMHDR*>(lParam));
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kEnglish:
                case kGerman:
                case kItalian:
                    g_instrumentNameLanguage = LOWORD(wParam) == kGerman    ? 1
                                               : LOWORD(wParam) == kItalian ? 4
                                                                            : 0;
                    CheckRadioButton(dialog, kEnglish, kItalian, LOWORD(wParam));
                    // g_instrumentNameLanguage must already hold the new value, as both lists pick
                    // their text table by it.
                    FillSectionList(dialog, TRUE);
                    return TRUE;
                case kContinueButton:
                case IDOK:
                    ContinueInstrument(dialog);
                    return TRUE;
                case kBackButton:
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_CLOSE:
            EndDialog(dialog, 1);
            return TRUE;
        case WM_MOUSEMOVE:
            g_pointerWindow = dialog;
            return FALSE;
        default:
            return FALSE;
    }
}

INT_PTR ShowInstrumentDialog(HWND owner, int32_t purpose) {
    using namespace instrument_dialogs_detail;
    // The dialog procedure and ContinueInstrument learn the purpose from this global alone. It
    // goes back to 0 after the dialog closes, so calls must not be nested with different purposes.
    g_newTrackPurpose = purpose;
    const INT_PTR result = UniDialogBoxParam(MAKEINTRESOURCEW(1281), owner, InstrumentDlgProc, 0);
    g_newTrackPurpose = 0;
    return result;
}

// Renames the staff behind g_instrumentsStaff, or adds one when the row lies past the last staff.
// The undo state is pushed before anything changes, and the labels, layout, titles and an open
// staff list are brought up to date afterwards.
void ApplyStaffInstrument() {
    using namespace instrument_dialogs_detail;
    PushScoreUndo();
    const int32_t slot = g_instrumentsStaff + 1;
    // Notes are rewritten only for a staff that already exists. The transposition starts at 0, so
    // 0 is passed on if the lookup does not set it.
    if (g_rewriteNotes && slot > 0 && slot < g_staffCount) {
        int32_t transposition = 0;
        FindInstrumentByName(g_chosenInstrumentName, &transposition, slot, nullptr, nullptr,
                             nullptr);
        int32_t clef = kPitchUnchanged, octave = kPitchUnchanged, key = kPitchUnchanged;
        SetNotePitch(slot, 0, false, transposition, &clef, &octave, &key);
    }
    if (slot > 0 && slot < g_staffCount) {
        CopyName(g_staffNames[slot], g_chosenInstrumentName);
    } else if (g_staffCount <= kMaxStaffSlots && g_staffCount < kStreamSlots) {
        // The old count is the index of the new slot: with g_staffCount 4 the staff becomes slot 4
        // and the count 5. It starts with five lines and its flags cleared.
        const int32_t added = g_staffCount++;
        CopyName(g_staffNames[added], g_chosenInstrumentName);
        g_staffLineCount[added] = 5;
        g_staffTablature[added] = g_staffSmall[added] = g_staffNotSelectable[added] = 0;
        for (auto& reserved : g_staffReserved) reserved[added] = 0;
    }
    BuildStaffNameLabels();
    InvalidateScore();
    RelayoutScore();
    g_scoreUndoSaved = 0;
    g_scoreIsSaved = 0;
    UpdateScoreTitles(g_scoreNames[0]);
    if (g_hwndInstruments && IsWindow(g_hwndInstruments)) {
        // g_instrumentsStaff is still set, so the refilled list selects the staff just renamed or
        // added.
        FillStaffList(g_hwndInstruments, TRUE);
        UpdateStaffButtons(g_hwndInstruments);
    }
}

// Reduces the staff's stream to its system, page and score end marks, then rotates the slot behind
// the last staff and lowers the count. It does not test whether the staff is empty;
// DeleteSelectedStaff does that first. Slot 0 and slots from g_staffCount on are refused.
void DeleteStaff(int32_t slot) {
    using namespace instrument_dialogs_detail;
    if (slot < 1 || slot >= g_staffCount) return;
    PushScoreUndo();
    uint8_t* stream = g_staffStreams[slot];
    const int32_t length = stream ? g_staffStreamLengths[slot] : 0;
    // Old offsets of the kept marks, in order; the kept bytes close up in place.
    std::vector<int32_t> keptFrom, keptTo;
    int32_t kept = 0;
    for (int32_t offset = 0; offset < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, offset, g_scoreFormatVersion);
        // An element without a positive length would keep the loop at the same offset for ever, so
        // the walk ends there.
        if (size <= 0) break;
        const uint8_t first = stream[offset];
        if (first == kMarkEndOfSystem || first == kMarkNewPage || first == kMarkEndOfScore) {
            keptFrom.push_back(offset);
            keptTo.push_back(kept);
            // The kept bytes move towards the front, where source and target can overlap, hence
            // memmove.
            std::memmove(stream + kept, stream + offset, static_cast<size_t>(size));
            kept += size;
        }
        offset += size;
    }
    for (int32_t page = 0; page < g_pageCount && page < kMaxPages; ++page) {
        const int32_t old = g_pageStartTable[page][slot];
        // A page start moves to the first kept mark at or after its old offset, or to the end of
        // the kept bytes. If marks of 10 bytes at 40 and 100 went to 0 and 10, a start of 50
        // becomes 10 and one of 120 becomes 20.
        int32_t moved = kept;
        for (size_t k = 0; k < keptFrom.size(); ++k)
            if (keptFrom[k] >= old) {
                moved = keptTo[k];
                break;
            }
        g_pageStartTable[page][slot] = moved;
    }
    if (stream) g_staffStreamLengths[slot] = kept;

    // The staff goes behind the last one; the staves after it move up.
    const int32_t last = g_staffCount - 1;
    // Everything held for a slot must travel together, above all the stream pointer with its
    // length and capacity. A new per-staff array has to be added to the saving here, to the loop
    // and to the writing back.
    uint8_t* savedStream = g_staffStreams[slot];
    const int32_t savedLength = g_staffStreamLengths[slot];
    const int32_t savedCapacity = g_staffStreamCapacities[slot];
    std::vector<int32_t> savedStarts(kMaxPages);
    for (int32_t page = 0; page < kMaxPages; ++page)
        savedStarts[page] = g_pageStartTable[page][slot];
    WCHAR savedName[kStaffNameUnits + 1];
    std::memcpy(savedName, g_staffNames[slot], sizeof savedName);
    const int16_t tablature = g_staffTablature[slot], small = g_staffSmall[slot],
                  notSelectable = g_staffNotSelectable[slot];
    const int32_t lines = g_staffLineCount[slot];
    const int16_t reserved[3] = {g_staffReserved[0][slot], g_staffReserved[1][slot],
                                 g_staffReserved[2][slot]};
    const int32_t displayState = g_staffDisplayStates[slot];
    const uint8_t displayFlag = g_staffDisplayFlags[slot];
    // With g_staffCount 5 and slot 2, slots 3 and 4 move to 2 and 3, and the deleted staff is put
    // into 4.
    for (int32_t s = slot; s < last; ++s) {
        g_staffStreams[s] = g_staffStreams[s + 1];
        g_staffStreamLengths[s] = g_staffStreamLengths[s + 1];
        g_staffStreamCapacities[s] = g_staffStreamCapacities[s + 1];
        for (int32_t page = 0; page < kMaxPages; ++page)
            g_pageStartTable[page][s] = g_pageStartTable[page][s + 1];
        std::memcpy(g_staffNames[s], g_staffNames[s + 1], sizeof g_staffNames[s]);
        g_staffTablature[s] = g_staffTablature[s + 1];
        g_staffSmall[s] = g_staffSmall[s + 1];
        g_staffNotSelectable[s] = g_staffNotSelectable[s + 1];
        g_staffLineCount[s] = g_staffLineCount[s + 1];
        for (auto& column : g_staffReserved) column[s] = column[s + 1];
        g_staffDisplayStates[s] = g_staffDisplayStates[s + 1];
        g_staffDisplayFlags[s] = g_staffDisplayFlags[s + 1];
    }
    g_staffStreams[last] = savedStream;
    g_staffStreamLengths[last] = savedLength;
    g_staffStreamCapacities[last] = savedCapacity;
    for (int32_t page = 0; page < kMaxPages; ++page)
        g_pageStartTable[page][last] = savedStarts[page];
    std::memcpy(g_staffNames[last], savedName, sizeof savedName);
    g_staffTablature[last] = tablature;
    g_staffSmall[last] = small;
    g_staffNotSelectable[last] = notSelectable;
    g_staffLineCount[last] = lines;
    for (int k = 0; k < 3; ++k) g_staffReserved[k][last] = reserved[k];
    g_staffDisplayStates[last] = displayState;
    g_staffDisplayFlags[last] = displayFlag;
    // The deleted staff's buffer is not freed: it stays in the slot just past the count, which is
    // the slot ApplyStaffInstrument gives to the next added staff.
    --g_staffCount;
    g_scoreUndoSaved = 0;
}

// Moves the name alone; the streams and other data of the slots stay where they are. from and
// before are rows, and before may equal the number of staves, meaning the end. With a null dialog
// no list is updated.
void MoveStaffName(HWND dialog, int32_t from, int32_t before) {
    using namespace instrument_dialogs_detail;
    const int32_t n = g_staffCount - 1;
    if (from < 0 || from >= n) return;
    before = std::clamp(before, 0, n);
    // Putting a row before itself or before its successor leaves the order as it is.
    if (before == from || before == from + 1) return;
    WCHAR taken[kStaffNameUnits + 1];
    std::memcpy(taken, g_staffNames[from + 1], sizeof taken);
    // Taking the row out shifts the later ones up by one. From 1 before 4 gives row 3: rows 1 and
    // 2 take the names of 2 and 3, and the moved name goes to row 3.
    const int32_t to = before > from ? before - 1 : before;
    if (to > from) {
        for (int32_t i = from; i < to; ++i)
            std::memcpy(g_staffNames[i + 1], g_staffNames[i + 2], sizeof taken);
    } else {
        for (int32_t i = from; i > to; --i)
            std::memcpy(g_staffNames[i + 1], g_staffNames[i], sizeof taken);
    }
    std::memcpy(g_staffNames[to + 1], taken, sizeof taken);
    if (dialog) {
        const int32_t staff = g_instrumentsStaff;
        // FillStaffList selects the row in g_instrumentsStaff, so the global is lent to the moved
        // staff for this call and then restored.
        g_instrumentsStaff = to;
        FillStaffList(dialog, TRUE);
        g_instrumentsStaff = staff;
        UpdateStaffButtons(dialog);
    }
}

// Writes one row for each slot from 1 on, leaving out slot 0, and selects the row in
// g_instrumentsStaff if it exists. Rows are only inserted, so a list that already has some needs
// refill to be TRUE.
void FillStaffList(HWND dialog, BOOL refill) {
    using namespace instrument_dialogs_detail;
    HWND list = Item(dialog, kStaffList);
    if (!list) return;
    Reentered = true;
    if (refill) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    // From 15 staves on, the column is narrowed to leave room for the vertical scroll bar.
    const bool scrolls = g_staffCount - 1 >= 15;
    if (SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0) == 0) {
        InsertColumn(list, 10129, scrolls);
    } else {
        RECT client{};
        GetClientRect(list, &client);
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 0,
                     client.right - client.left - (scrolls ? GetSystemMetrics(SM_CXVSCROLL) : 0));
    }
    for (int32_t slot = 1; slot < g_staffCount; ++slot) {
        WCHAR label[kStaffNameUnits + 16] = {};
        StaffLabel(slot, label, kStaffNameUnits + 16);
        InsertRow(list, slot - 1, label);
    }
    const int32_t last = g_staffCount - 2;
    if (g_instrumentsStaff >= 0 && g_instrumentsStaff <= last) {
        SelectItem(list, g_instrumentsStaff);
        // Scrolls to a row up to 8 below the selected one, so that some of the following staves
        // show too: row 3 of a long list asks for row 11, and near the end the last row is the
        // limit.
        SendMessageW(list, LVM_ENSUREVISIBLE,
                     static_cast<WPARAM>(std::min(g_instrumentsStaff + 8, last)), FALSE);
    }
    Reentered = false;
}

// Has to run after each change of the selection or of the staves, since it derives the button
// states from both. Rename, delete and the moves need exactly one selected row, and delete also
// needs that staff to be empty.
void UpdateStaffButtons(HWND dialog) {
    using namespace instrument_dialogs_detail;
    HWND list = Item(dialog, kStaffList);
    const int32_t selected = static_cast<int32_t>(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0));
    const int32_t i = LastSelected(list);
    const bool one = selected == 1 && i >= 0;
    auto enable = [&](int id, bool on) { EnableWindow(Item(dialog, id), on ? TRUE : FALSE); };
    enable(kRenameButton, one);
    enable(kDeleteButton, one && IsStaffEmpty(i + 1));
    enable(kNewButton, g_staffCount <= kMaxStaffSlots);
    // Row 0 cannot go up, and the last row, g_staffCount - 2, cannot go down: with g_staffCount 5
    // the rows are 0 to 3, and row 3 has only the upward buttons.
    for (int id = kTopButton; id < kTopButton + 3; ++id) enable(id, one && i > 0);
    for (int id = kTopButton + 3; id <= kBottomButton; ++id)
        enable(id, one && i < g_staffCount - 2);
}

INT_PTR CALLBACK InstrumentsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    using namespace instrument_dialogs_detail;
    switch (message) {
        case WM_INITDIALOG:
            // Published so that ApplyStaffInstrument can refresh this list and FocusStaffList can
            // return to it while the name dialog runs on top.
            g_hwndInstruments = dialog;
            g_instrumentsStaff = 0;
            // The list opens at the staff of the score view's current row.
            if (g_currentRow >= 0 && g_currentRow < std::min(g_viewRowCount, kViewRows)) {
                const int32_t slot = g_staffRows[g_currentRow].slot;
                // Slot 0 has no row in the list, so a view row that belongs to it leaves the first
                // staff selected.
                if (slot >= 1 && slot < g_staffCount) g_instrumentsStaff = slot - 1;
            }
            CentreOnFrame(dialog);
            FillStaffList(dialog, FALSE);
            UpdateStaffButtons(dialog);
            return TRUE;
        case WM_NOTIFY:
            return StaffListNotify(dialog, reinterpret_cast<const NMHDR*>(lParam));
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kRenameButton:
                case IDOK:
                    RenameStaff(dialog, false);
                    UpdateStaffButtons(dialog);
                    return TRUE;
                case kNewButton:
                    NewStaff(dialog);
                    UpdateStaffButtons(dialog);
                    return TRUE;
                case kDeleteButton:
                    DeleteSelectedStaff(dialog);
                    return TRUE;
                case kCloseButton:
                case IDCANCEL:
                    // Cleared before the dialog ends, so that nothing reaches for a window that is
                    // closing.
                    g_hwndInstruments = nullptr;
                    EndDialog(dialog, 1);
                    return TRUE;
                default:
                    if (LOWORD(wParam) >= kTopButton && LOWORD(wParam) <= kBottomButton) {
                        StaffListCommand(dialog, LOWORD(wParam));
                        return TRUE;
                    }
                    return FALSE;
            }
        case WM_CLOSE:
            g_hwndInstruments = nullptr;
            EndDialog(dialog, 1);
            return TRUE;
        case WM_MOUSEMOVE:
            g_pointerWindow = dialog;
            return FALSE;
        case WM_DESTROY:
            // Covers a destruction that did not come through the close paths; the comparison
            // leaves the handle of another dialog untouched.
            if (g_hwndInstruments == dialog) g_hwndInstruments = nullptr;
            return FALSE;
        default:
            return FALSE;
    }
}

INT_PTR ShowInstrumentsDialog(HWND owner) {
    using namespace instrument_dialogs_detail;
    return UniDialogBoxParam(MAKEINTRESOURCEW(1123), owner, InstrumentsDlgProc, 0);
}
