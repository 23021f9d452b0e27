// The seven notation symbol dialogs: Key Signature, Time Signature, Clef,
// Multirest, Tuplet, Fingering and Create bars.
#include "app/notation_dialogs.h"

#include <algorithm>
#include <cstring>

#include "app/dialogs.h"
#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/shell_settings.h"
#include "devices/audio_state.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/edit/editing.h"
#include "score/edit/insert_commands.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/view/selection.h"
#include "trackview/selection_range.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

// Runs the modal notation dialogs, each as an opener that fills the controls from remembered
// globals and an apply step that reads them back, checks them and acts. Score insertions go
// through the insert and edit commands, several of them by writing element bytes for
// g_insertObject first. Key and time signatures can instead change the tracks, which a target flag
// set by RunNotationDialog for the length of the modal call decides. The remaining globals keep
// the last choices for the next opening. Helpers at the end translate between element bytes and
// list rows, finger numbers or bracket bits.
uint8_t g_keySigDialogTarget = 0;
// Nonzero sends the dialog's result to the tracks instead of the score; it is also read while the
// dialog opens, so it must be set before the dialog is created.
uint8_t g_timeSigDialogTarget = 0;
int32_t g_keySigCount = 1;
// Remembered radio choices are control IDs, not indexes: 1022 counts down from the neutral key and
// 1056 counts up.
int32_t g_keySigRadio = 1022;
int32_t g_timeSigRadio = 1026;
uint8_t g_timeSigHide = 0;
int32_t g_clefChoice = 0;
int32_t g_multirestBars = 2;
int32_t g_tupletNumber = 3;
int32_t g_createBarsCount = 2;
uint8_t g_createBarsFill = 1;
// Offset of the chosen radio button from control 1250, so 0 to 2; InsertBars receives it
// unchanged.
int32_t g_createBarsTarget = 0;

// Named: the unity build joins this file with its neighbours.
namespace notation_dialogs_detail {

// Must match the rows that ClefListItem returns, 0 to 16, and the picture order of the image list
// that DrawClefItem draws from.
constexpr int kClefItems = 17;
constexpr int kClefItemHeight = 58;
constexpr int kClefPictureWidth = 23;
// Upper limit shared by the multirest and create-bars fields, both for stepping and for the check
// on OK; the lower limit is 1.
constexpr int32_t kMaxBarsField = 1023;

void Beep() {
    MessageBeep(0xFFFFFFFF);
}

void SetNumber(HWND dialog, int control, int32_t value) {
    WCHAR text[16];
    // Sixteen characters hold any int32_t: the longest, -2147483648, takes eleven and the
    // terminator.
    FormatText(text, 16, u"%d", value);
    UniSetDlgItemText(dialog, control, text);
}

void AddComboText(HWND dialog, int control, const WCHAR* text) {
    UniSendDlgItemMessage(dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Selecting the whole text lets the first typed digit replace the old number. A dialog that sets
// its focus this way has to return FALSE from WM_INITDIALOG, or the dialog manager moves the focus
// to its default control.
void FocusAndSelectAll(HWND dialog, int control) {
    const HWND field = GetDlgItem(dialog, control);
    SetFocus(field);
    SendMessageW(field, EM_SETSEL, 0, -1);
}

void RepaintScoreAfterDialog() {
    // The view variable may hold a pseudo handle or a window already destroyed, so both tests are
    // needed before repainting.
    if (IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView))
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
}

// The element of object-table entry index, bounded by its stream; null
// when the entry or its stream is gone.
const uint8_t* ObjectElement(int32_t index) {
    if (index < 0 || index >= g_objectCount) return nullptr;
    const ScoreObjectRef& ref = g_objectTable[index];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return nullptr;
    // A length of zero or less means no usable element starts at this offset, so a stale table
    // entry gives null rather than a pointer to unrelated bytes.
    if (ScoreElementLengthIn(g_staffStreams[ref.slot], g_staffStreamLengths[ref.slot], ref.offset,
                             g_scoreFormatVersion) <= 0)
        return nullptr;
    return g_staffStreams[ref.slot] + ref.offset;
}

bool CurrentTrackValid() {
    return g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
}

bool CurrentTrackHasNotes() {
    if (!CurrentTrackValid()) return false;
    const TrackRecord& track = g_tracks[g_currentTrack];
    // Bounded by the array size as well as by the track's own count, so an oversized count cannot
    // run past noteLists.
    for (int list = 0; list < track.noteListCount && list < kMaxNoteLists; ++list)
        if (track.noteLists[list].count > 0) return true;
    return false;
}

// What every track-side change ends with.
void FinishTrackEdit() {
    g_trackUndoSaved = 0;
    RefreshWaveview();
    // In MIDI device mode the project is neither marked as changed nor is the caption updated.
    if (!g_midiDeviceMode) {
        g_projectSaved = 0;
        UpdateWaveviewCaption();
    }
}

// The Up and Down keys of a number field step it like its spin; the
// field's own procedure is kept in the dialog's user data.
LRESULT CALLBACK SpinFieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND dialog = GetParent(field);
    // DWLP_USER belongs to the dialog, not the field, so only one field per dialog can be hooked
    // this way.
    const WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        StepSpinField(dialog, GetDlgCtrlID(field), wParam == VK_UP ? 1 : -1, 1, kMaxBarsField);
        return 0;
    }
    // Adds the arrow keys to what the field already asks for; otherwise the dialog manager may use
    // them to move between controls and the WM_KEYDOWN case above would not see them.
    if (message == WM_GETDLGCODE) {
        const LRESULT code =
            original ? CallWindowProcW(original, field, message, wParam, lParam) : 0;
        return code | DLGC_WANTARROWS;
    }
    return original ? CallWindowProcW(original, field, message, wParam, lParam)
                    : DefWindowProcW(field, message, wParam, lParam);
}

void HookSpinField(HWND dialog, int control) {
    const HWND field = GetDlgItem(dialog, control);
    if (!field) return;
    // The replaced procedure must be kept, because SpinFieldProc forwards to it everything but the
    // two stepped keys. Both calls run on the window's own thread, so no posted message is
    // dispatched between them.
    const LONG_PTR original =
        SetWindowLongPtrW(field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SpinFieldProc));
    SetWindowLongPtrW(dialog, DWLP_USER, original);
}

// Turns the spin's scroll codes into steps of one within 1 to 1023, line up being plus one. Other
// codes, such as the end-of-scroll notice, change nothing.
void Spin(HWND dialog, WPARAM wParam, int field) {
    const int code = LOWORD(wParam);
    if (code == SB_LINEUP) StepSpinField(dialog, field, 1, 1, kMaxBarsField);
    if (code == SB_LINEDOWN) StepSpinField(dialog, field, -1, 1, kMaxBarsField);
}

// ---- Key Signature

void OpenKeySignature(HWND dialog) {
    PlaceDialogAtCursor(dialog);
    // Each button is set on its own because the IDs 1022 and 1056 are far apart; any remembered
    // value other than 1056 falls back to 1022.
    CheckDlgButton(dialog, 1022, g_keySigRadio == 1056 ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(dialog, 1056, g_keySigRadio == 1056 ? BST_CHECKED : BST_UNCHECKED);
    for (int n = 0; n <= 7; ++n) {
        WCHAR text[4];
        FormatText(text, 4, u"%d", n);
        AddComboText(dialog, 1057, text);
    }
    SetNumber(dialog, 1057, g_keySigCount);
    SetFocus(GetDlgItem(dialog, 1057));
    SendDlgItemMessageW(dialog, 1057, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
}

void ApplyKeySignatureChoice(HWND dialog) {
    // The combo can be typed into, so the number is checked here. A value outside 0 to 7 beeps and
    // leaves key and remembered choices unchanged; the dialog procedure closes the dialog in
    // either case.
    const int32_t n = ReadNumberField(dialog, 1057, 4);
    if (n < 0 || n > 7) {
        Beep();
        return;
    }
    g_keySigCount = n;
    g_keySigRadio = IsDlgButtonChecked(dialog, 1056) == BST_CHECKED ? 1056 : 1022;
    // Keys are numbered 0 to 14 around a neutral 7. A count of 3 gives 10 with button 1056 and 4
    // with button 1022; a count of 0 gives 7 with either.
    const int32_t key = g_keySigRadio == 1056 ? 7 + n : 7 - n;
    if (!g_keySigDialogTarget) {
        InsertKeySignature(key);
        return;
    }
    // The undo step has to be stored before the key changes. The track side takes a signed key, so
    // 10 becomes 3 and 4 becomes -3.
    StoreUndoStep(nullptr, TRUE);
    ApplyKeySignature(g_currentTrack, key - 7);
    FinishTrackEdit();
}

// ---- Time Signature

struct TimeRadio {
    int id;
    int numerator, denominatorCode, symbol;
};
constexpr TimeRadio kTimeRadios[] = {
    {1023, 2, 6, 0}, {1024, 2, 5, 0}, {1025, 3, 5, 0}, {1026, 4, 5, 0},
    {1027, 6, 4, 0}, {1029, 4, 5, 1}, {1028, 2, 6, 1},
};
// The button for a free choice from the two combos; it has no table row, and it is also the last
// ID of the radio range.
constexpr int kOtherRadio = 1030;

// Inverse of 1 << (7 - code) for the three denominators the dialog offers. Anything else gives -1,
// which the caller treats as bad input.
int DenominatorCode(int denominator) {
    switch (denominator) {
        case 2:
            return 6;
        case 4:
            return 5;
        case 8:
            return 4;
        default:
            return -1;
    }
}

void EnableTimeCombos(HWND dialog, bool enable) {
    EnableWindow(GetDlgItem(dialog, 1036), enable);
    EnableWindow(GetDlgItem(dialog, 1037), enable);
}

// Finds the button that stands for a track's signature. Symbol signatures are matched first, so
// 4/4 with a symbol gives 1029 and plain 4/4 gives 1026. A signature without a button, such as
// 9/8, gives the free choice.
int TrackTimeRadio(const TrackRecord& track) {
    const int num = track.timeSigNumerator, den = track.timeSigDenominator;
    if (track.timeSigSymbol) {
        if (num == 4 && den == 4) return 1029;
        if (num == 2 && den == 2) return 1028;
        return kOtherRadio;
    }
    for (const TimeRadio& radio : kTimeRadios)
        if (!radio.symbol && radio.numerator == num && (1 << (7 - radio.denominatorCode)) == den)
            return radio.id;
    return kOtherRadio;
}

void OpenTimeSignature(HWND dialog) {
    PlaceDialogAtCursor(dialog);
    for (const WCHAR* text : {u"2", u"3", u"4", u"6", u"9"}) AddComboText(dialog, 1036, text);
    for (const WCHAR* text : {u"2", u"4", u"8"}) AddComboText(dialog, 1037, text);
    int32_t numerator = 4, denominator = 4;
    if (CurrentTrackValid()) {
        numerator = g_tracks[g_currentTrack].timeSigNumerator;
        denominator = g_tracks[g_currentTrack].timeSigDenominator;
    }
    // The combos show the current track's signature, or 4/4 without a valid track, even when the
    // dialog is about to insert into the score.
    SetNumber(dialog, 1036, numerator);
    SetNumber(dialog, 1037, denominator);
    int radio = g_timeSigRadio;
    // For the tracks the button follows the current track, not the last choice, and the hide box
    // is removed because the track path never reads it.
    if (g_timeSigDialogTarget) {
        radio = CurrentTrackValid() ? TrackTimeRadio(g_tracks[g_currentTrack]) : 1026;
        ShowWindow(GetDlgItem(dialog, 1161), SW_HIDE);
    } else {
        CheckDlgButton(dialog, 1161, g_timeSigHide ? BST_CHECKED : BST_UNCHECKED);
    }
    // Keeps the ID inside the group, since CheckRadioButton needs a button between the first and
    // last IDs.
    if (radio < 1023 || radio > kOtherRadio) radio = 1026;
    CheckRadioButton(dialog, 1023, kOtherRadio, radio);
    EnableTimeCombos(dialog, radio == kOtherRadio);
}

void SetTracksTimeSignature(int numerator, int denominatorCode, int symbol) {
    StoreUndoStep(nullptr, TRUE);
    StoreUndoStep(nullptr, TRUE);
    const int denominator = 1 << (7 - denominatorCode);
    // The track records are compared, rewritten and recalculated under the model mutex, which is
    // released before the views are refreshed.
    WaitForSingleObject(g_modelMutex, INFINITE);
    bool changed = false;
    if (CurrentTrackValid()) {
        const TrackRecord& current = g_tracks[g_currentTrack];
        // Must be worked out before the loop below, because current refers to a record the loop
        // overwrites. A change of symbol alone does not count: going from plain 4/4 to its symbol
        // form leaves the rhythm as it is.
        changed =
            current.timeSigNumerator != numerator || current.timeSigDenominator != denominator;
    }
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        g_tracks[t].timeSigNumerator = static_cast<uint16_t>(numerator);
        g_tracks[t].timeSigDenominator = static_cast<uint16_t>(denominator);
        g_tracks[t].timeSigSymbol = static_cast<uint8_t>(symbol);
    }
    // Rhythm is recalculated only when the numbers changed, the current track has notes, and
    // neither a plug-in session nor MIDI device mode is active.
    if (changed && !g_pluginSession && !g_midiDeviceMode && CurrentTrackHasNotes())
        RecalculateRhythmAllTracks(TRUE);
    ReleaseMutex(g_modelMutex);
    FinishTrackEdit();
}

// False when the dialog must stay open.
bool ApplyTimeSignatureChoice(HWND dialog) {
    // Stands if no button of the group is checked, giving 4/4.
    int radio = 1026;
    for (int id = 1023; id <= kOtherRadio; ++id)
        if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) radio = id;
    int numerator = 4, code = 5, symbol = 0;
    if (radio == kOtherRadio) {
        numerator = ReadNumberField(dialog, 1036, 4);
        code = DenominatorCode(ReadNumberField(dialog, 1037, 4));
        const bool numeratorOk =
            numerator == 2 || numerator == 3 || numerator == 4 || numerator == 6 || numerator == 9;
        // Bad input from the combos returns before any remembered value is touched, and the dialog
        // stays open for correction.
        if (!numeratorOk || code < 0) {
            Beep();
            return false;
        }
    } else {
        for (const TimeRadio& row : kTimeRadios) {
            if (row.id != radio) continue;
            numerator = row.numerator;
            code = row.denominatorCode;
            symbol = row.symbol;
        }
    }
    g_timeSigRadio = radio;
    if (g_timeSigDialogTarget) {
        SetTracksTimeSignature(numerator, code, symbol);
        return true;
    }
    g_timeSigHide = IsDlgButtonChecked(dialog, 1161) == BST_CHECKED;
    uint8_t* element = InsertBufferForKind(kElementTimeSignature);
    // The numerator takes the bits above the low three, which hold the element kind. The second
    // byte has the denominator code in its low three bits, 8 for hidden and 32 for the symbol: a
    // hidden 6/8 gives 4 + 8 = 12, a 2/2 symbol gives 6 + 32 = 38.
    element[0] = static_cast<uint8_t>(numerator * 8 + kElementTimeSignature);
    element[1] = static_cast<uint8_t>(code + (g_timeSigHide ? 8 : 0) + (symbol ? 32 : 0));
    g_insertObject = element;
    InsertCurrentObject();
    return true;
}

// ---- Clef

void DrawClefItem(const DRAWITEMSTRUCT* item) {
    // Windows sends item -1 when an empty list box receives the focus; there is no picture to draw
    // then.
    if (item->itemID == static_cast<UINT>(-1)) return;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const HBRUSH brush = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    FillRect(item->hDC, &item->rcItem, brush);
    FrameRect(item->hDC, &item->rcItem, brush);
    const RECT& r = item->rcItem;
    // Centres the fixed-size picture in the row. The item number doubles as the image index, so
    // the rows must stay in image order; without the image list only the background is drawn.
    const int x = r.left + (r.right - r.left - kClefPictureWidth) / 2;
    const int y = r.top + (r.bottom - r.top - kClefItemHeight) / 2;
    if (g_toolbarImages[2])
        ImageList_Draw(g_toolbarImages[2], static_cast<int>(item->itemID), item->hDC, x, y,
                       ILD_TRANSPARENT);
    if (selected) DrawFocusRect(item->hDC, &item->rcItem);
}

void OpenClef(HWND dialog) {
    CentreOnFrame(dialog);
    const HWND list = GetDlgItem(dialog, 1316);
    // The row number is passed where a string pointer would go, which works only for an
    // owner-drawn list without LBS_HASSTRINGS.
    for (int i = 0; i < kClefItems; ++i) SendMessageW(list, LB_ADDSTRING, 0, i);
    SendMessageW(list, LB_SETITEMHEIGHT, 0, kClefItemHeight);
    int32_t item = g_clefChoice;
    const uint8_t* selected = ObjectElement(g_selectedObject);
    // A selected clef takes precedence over the last choice, so the list opens on the clef already
    // in the score. Bits above the low three of its second byte are not part of the variant.
    if (selected && ElementKind(selected[0]) == kElementClef)
        item = ClefListItem(selected[0], selected[1] & 7);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(std::clamp(item, 0, kClefItems - 1)), 0);
    CheckDlgButton(dialog, 1315, g_rewriteNotes ? BST_CHECKED : BST_UNCHECKED);
    SetFocus(list);
}

void ApplyClef(HWND dialog) {
    g_rewriteNotes = IsDlgButtonChecked(dialog, 1315) == BST_CHECKED;
    const LRESULT chosen = SendDlgItemMessageW(dialog, 1316, LB_GETCURSEL, 0, 0);
    // With no row selected, row 0 is used.
    g_clefChoice = chosen == LB_ERR ? 0 : static_cast<int32_t>(chosen);
    // EndDialog only hides the dialog and marks it for closing; the clef is inserted while this
    // procedure is still running.
    EndDialog(dialog, 1);
    InsertClef(g_clefChoice);
}

// ---- Multirest

void OpenMultirest(HWND dialog) {
    PlaceDialogAtCursor(dialog);
    const uint8_t* selected = ObjectElement(g_selectedObject);
    // Replaces the remembered count with that of the selected rest, so the value stays as the next
    // default even if the dialog is cancelled.
    if (selected && IsMultiBarRest(selected)) g_multirestBars = MultiBarRestCount(selected);
    SetNumber(dialog, 1058, g_multirestBars);
    HookSpinField(dialog, 1058);
    FocusAndSelectAll(dialog, 1058);
}

void ApplyMultirest(HWND dialog) {
    const int32_t n = ReadNumberField(dialog, 1058, 5);
    // Checked again on OK because the field can be typed into, past the limits that stepping
    // keeps.
    if (n < 1 || n > kMaxBarsField) {
        Beep();
        return;
    }
    g_multirestBars = n;
    InsertMultiBarRest(n);
}

// ---- Tuplet

void OpenTuplet(HWND dialog) {
    PlaceDialogAtCursor(dialog);
    SetNumber(dialog, 1027, g_tupletNumber);
    CheckDlgButton(dialog, 1116, g_bracketTuplets ? BST_CHECKED : BST_UNCHECKED);
    FocusAndSelectAll(dialog, 1027);
}

void ApplyTuplet(HWND dialog) {
    WCHAR text[8] = {};
    UniGetDlgItemText(dialog, 1027, text, 8);
    // The field accepts a number alone or a ratio. For "3:2", _wtoi stops at the colon and gives
    // 3, and the text after the colon gives 2; without a colon the second number stays 0.
    const int32_t n = _wtoi(text);
    int32_t m = 0;
    for (const WCHAR* c = text; *c; ++c) {
        if (*c == u':') {
            m = _wtoi(c + 1);
            break;
        }
    }
    g_tupletNumber = n;
    g_bracketTuplets = IsDlgButtonChecked(dialog, 1116) == BST_CHECKED;
    uint8_t* symbol = g_insertSymbolBuffer;
    // Exactly one selected object and no range: that case is handed to MakeTuplet. Otherwise a
    // tuplet symbol becomes the object to insert.
    const bool one = g_selectedObject >= 0 && g_selectionCount == 0;
    if (!one) {
        if (n > 1 && n < 128 && m >= 0 && m <= 126) {
            if (g_selectedObject >= 0 || g_selectionCount > 0) {
                // The selection is dropped and repainted before the insertion, so the new symbol
                // does not act on a range still marked.
                g_selectedObject = -1;
                g_selectionCount = 0;
                RepaintScoreAfterDialog();
            }
            symbol[0] = 0x86;
            symbol[1] = symbol[2] = 0;
            // The number shares its byte with the bracket flag in the top bit, which is why it
            // must stay below 128: 3 with a bracket is stored as 0x83. The second number has the
            // next byte to itself.
            symbol[3] = static_cast<uint8_t>(n | (g_bracketTuplets ? 0x80 : 0));
            symbol[4] = static_cast<uint8_t>(m);
            g_insertObject = symbol;
            InsertCurrentObject();
        } else {
            ShowMessageId(10055);
        }
        return;
    }
    if (n >= 2 && n < 128 && m >= 0 && m < 256) {
        uint8_t tuplet[5] = {0x86, 0, 0, static_cast<uint8_t>(n | (g_bracketTuplets ? 0x80 : 0)),
                             static_cast<uint8_t>(m)};
        std::memcpy(symbol, tuplet, sizeof tuplet);
        MakeTuplet(symbol);
    }
}

// ---- Fingering

void OpenFingering(HWND dialog) {
    PlaceDialogAtCursor(dialog);
    // Stays in force when g_insertObject is not a fingering, since ReadFingering returns false
    // without touching the array.
    int32_t fingers[5] = {1, 0, 0, 0, 0};
    ReadFingering(g_insertObject, fingers);
    for (int position = 0; position < 5; ++position) {
        const int control = 1036 + position;
        if (position > 0) AddComboText(dialog, control, u"-");
        for (int finger = 1; finger <= 10; ++finger) {
            WCHAR text[4];
            FormatText(text, 4, u"%d", finger);
            AddComboText(dialog, control, text);
        }
        // The first combo has no "-" row, so finger 3 is row 2 there; in the others "-" is row 0
        // and finger 3 is row 3.
        const int32_t row =
            position == 0 ? std::clamp(fingers[0] - 1, 0, 9) : std::clamp(fingers[position], 0, 10);
        SendDlgItemMessageW(dialog, control, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
    SetFocus(GetDlgItem(dialog, 1036));
}

void ApplyFingering(HWND dialog) {
    int32_t fingers[5];
    for (int position = 0; position < 5; ++position) {
        LRESULT row = SendDlgItemMessageW(dialog, 1036 + position, CB_GETCURSEL, 0, 0);
        if (row == CB_ERR) row = 0;
        // Undoes the row offset of OpenFingering: the first combo gives 1 to 10, the others 0 to
        // 10 with 0 for "-". A combo without a selection counts as row 0.
        fingers[position] = static_cast<int32_t>(row) + (position == 0 ? 1 : 0);
    }
    // Nothing is placed when the insert object is not a fingering or is too short to hold five
    // fingers.
    if (!WriteFingering(g_insertObject, fingers)) return;
    PlaceInsertObject(!g_placementArmed, false, true, true, true);
    RepaintScoreAfterDialog();
}

// ---- Create bars

bool AnyTrackSelected() {
    for (uint32_t t = 0; t < g_trackCount; ++t)
        if (g_trackSelected[t]) return true;
    return false;
}

void OpenCreateBars(HWND dialog) {
    PlaceDialogAtCursor(dialog);
    SetNumber(dialog, 1249, g_createBarsCount);
    HookSpinField(dialog, 1249);
    // Button 1251 refers to selected tracks, so without any it is disabled, and a remembered
    // choice of it falls back to the first button.
    if (!AnyTrackSelected()) {
        EnableWindow(GetDlgItem(dialog, 1251), FALSE);
        if (g_createBarsTarget == 1) g_createBarsTarget = 0;
    }
    const int32_t target = std::clamp(g_createBarsTarget, 0, 2);
    CheckRadioButton(dialog, 1250, 1252, 1250 + target);
    CheckDlgButton(dialog, 1253, g_createBarsFill ? BST_CHECKED : BST_UNCHECKED);
    FocusAndSelectAll(dialog, 1249);
}

void ApplyCreateBars(HWND dialog) {
    const int32_t n = ReadNumberField(dialog, 1249, 5);
    if (n < 1 || n > kMaxBarsField) {
        Beep();
        return;
    }
    g_createBarsCount = n;
    g_createBarsFill = IsDlgButtonChecked(dialog, 1253) == BST_CHECKED;
    g_createBarsTarget = 0;
    // The button's distance from 1250 is the target, mirroring the way OpenCreateBars checks it.
    for (int id = 1250; id <= 1252; ++id)
        if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) g_createBarsTarget = id - 1250;
    InsertBars(n, g_createBarsTarget, g_createBarsFill ? TRUE : FALSE);
}

bool IsCancel(int id) {
    return id == IDCANCEL;
}

}  // namespace notation_dialogs_detail

using namespace notation_dialogs_detail;

// Maps a clef's first byte and variant to its row in the clef list. The listed bytes are 8k + 1
// for k from 1 to 10: 41 is k = 5, giving row 10 for variant 1 and row 2 otherwise. Other bytes
// below 88 give row 7, the rest row 0. Results stay within 0 to 16.
int32_t ClefListItem(uint8_t firstByte, uint8_t variant) {
    switch (firstByte) {
        case 9:
            switch (variant) {
                case 0:
                    return 0;
                case 1:
                    return 6;
                case 2:
                    return 5;
                case 4:
                    return 4;
                default:
                    return 0;
            }
        case 17:
            return 8;
        case 25:
            return 9;
        case 33:
            return 1;
        case 41:
            return variant == 1 ? 10 : 2;
        case 49:
            return 13;
        case 57:
            return variant == 1 ? 12 : variant == 2 ? 11 : 3;
        case 65:
            return 15;
        case 73:
            return 14;
        case 81:
            return 16;
        default:
            return firstByte < 88 ? 7 : 0;
    }
}

// Walks every loaded staff stream element by element and sets or clears the bracket bit in place.
// Lengths do not change, so offsets into the streams stay valid.
void SetBracketOfAllTuplets(bool bracket) {
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        uint8_t* stream = g_staffStreams[slot];
        const int32_t length = g_staffStreamLengths[slot];
        if (!stream) continue;
        for (int32_t at = 0; at < length;) {
            const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
            // A size of zero or less would keep the loop from advancing, so the rest of that
            // stream is left alone.
            if (size <= 0) break;
            // The mask ignores the top bit, so a first byte of 0x06 or 0x86 matches. The size test
            // ensures that byte 3, which holds the number and the bracket bit, belongs to this
            // element.
            if ((stream[at] & 0x7F) == 6 && size >= 4) {
                if (bracket)
                    stream[at + 3] |= 0x80;
                else
                    stream[at + 3] &= 0x7F;
            }
            at += size;
        }
    }
}

// Unpacks five finger numbers from three bytes, two to a byte with the earlier one in the low
// half: 0x31 gives 1, then 3. Returns false and leaves the array unchanged for null, another kind
// of element or one too short.
bool ReadFingering(const uint8_t* element, int32_t fingers[5]) {
    if (!element || element[0] != (15 << 3 | kElementItem)) return false;
    // The finger bytes start one byte later in format versions above 2; WriteFingering must use
    // the same offset.
    const int32_t start = g_scoreFormatVersion <= 2 ? 2 : 3;
    const int32_t length = ScoreElementLength(element);
    if (length < start + 3) return false;
    for (int position = 0; position < 5; ++position) {
        const uint8_t byte = element[start + position / 2];
        fingers[position] = position % 2 == 0 ? byte & 15 : byte >> 4;
    }
    return true;
}

bool WriteFingering(uint8_t* element, const int32_t fingers[5]) {
    if (!element || element[0] != (15 << 3 | kElementItem)) return false;
    const int32_t start = g_scoreFormatVersion <= 2 ? 2 : 3;
    const int32_t length = ScoreElementLength(element);
    if (length < start + 3) return false;
    for (int position = 0; position < 5; ++position) {
        uint8_t& byte = element[start + position / 2];
        // Clamped to 0 to 10 so that a number fits its four bits and cannot spill into its
        // neighbour.
        const uint8_t value = static_cast<uint8_t>(std::clamp(fingers[position], 0, 10));
        // Only the finger's own half of the byte is replaced: writing 3 as the second finger turns
        // 0x01 into 0x31. The upper half of the third byte belongs to no finger and keeps its
        // value.
        byte = position % 2 == 0 ? static_cast<uint8_t>((byte & 0xF0) | value)
                                 : static_cast<uint8_t>((byte & 0x0F) | value << 4);
    }
    return true;
}

INT_PTR CALLBACK KeySignatureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OpenKeySignature(dialog);
            // FALSE because OpenKeySignature has already set the focus; the other openers that do
            // so follow the same rule.
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                ApplyKeySignatureChoice(dialog);
                EndDialog(dialog, 1);
            } else if (IsCancel(LOWORD(wParam))) {
                // OK, Cancel and closing all end with 1, so the dialog's result does not tell
                // whether a choice was applied.
                EndDialog(dialog, 1);
            }
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK TimeSignatureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OpenTimeSignature(dialog);
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // The combos are usable only with the free-choice button. Their own notifications come
            // from 1036 and 1037, outside this range, and fall through without effect.
            if (id >= 1023 && id <= 1029) {
                EnableTimeCombos(dialog, false);
            } else if (id == kOtherRadio) {
                EnableTimeCombos(dialog, true);
            } else if (id == IDOK) {
                if (ApplyTimeSignatureChoice(dialog)) EndDialog(dialog, 1);
            } else if (IsCancel(id)) {
                EndDialog(dialog, 1);
            }
            return TRUE;
        }
        case WM_CLOSE:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK ClefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            OpenClef(dialog);
            return FALSE;
        case WM_MEASUREITEM:
            // Windows asks for the height of a fixed owner-drawn list before WM_INITDIALOG, so it
            // is answered here as well as set in OpenClef.
            reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kClefItemHeight;
            return TRUE;
        case WM_DRAWITEM:
            if (wParam == 1316) DrawClefItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_MOUSEMOVE:
            g_pointerWindow = dialog;
            return FALSE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // A double click on a row counts as OK.
            if (id == IDOK || (id == 1316 && HIWORD(wParam) == LBN_DBLCLK)) {
                ApplyClef(dialog);
            } else if (IsCancel(id)) {
                EndDialog(dialog, 1);
            }
            return TRUE;
        }
        case WM_CLOSE:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK MultirestDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OpenMultirest(dialog);
            return FALSE;
        case WM_VSCROLL:
            // Every vertical scroll message is taken as a step of the bar count, whichever control
            // sent it.
            Spin(dialog, wParam, 1058);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                ApplyMultirest(dialog);
                EndDialog(dialog, 1);
            } else if (IsCancel(LOWORD(wParam))) {
                EndDialog(dialog, 1);
            }
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK TupletDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OpenTuplet(dialog);
            return FALSE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == IDOK) {
                ApplyTuplet(dialog);
                EndDialog(dialog, 1);
            } else if (id == 1149) {
                // Applies the bracket setting to all tuplets at once and leaves the dialog open; a
                // later Cancel does not take it back.
                g_bracketTuplets = IsDlgButtonChecked(dialog, 1116) == BST_CHECKED;
                SetBracketOfAllTuplets(g_bracketTuplets != 0);
                RepaintScoreAfterDialog();
            } else if (IsCancel(id)) {
                EndDialog(dialog, 1);
            }
            return TRUE;
        }
        case WM_CLOSE:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK FingeringDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OpenFingering(dialog);
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                // The combos can still be read after this call, because the dialog is destroyed
                // only once its procedure has returned. CreateBarsDlgProc relies on the same
                // order.
                EndDialog(dialog, 1);
                ApplyFingering(dialog);
            } else if (IsCancel(LOWORD(wParam))) {
                EndDialog(dialog, 1);
            }
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK CreateBarsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OpenCreateBars(dialog);
            return FALSE;
        case WM_VSCROLL:
            Spin(dialog, wParam, 1249);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                EndDialog(dialog, 1);
                ApplyCreateBars(dialog);
            } else if (IsCancel(LOWORD(wParam))) {
                EndDialog(dialog, 1);
            }
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

// Picks the dialog procedure by template and runs the dialog modally. An unknown template returns
// IDCANCEL without showing anything. onTracks matters only for templates 239 and 240.
INT_PTR RunNotationDialog(int templateId, HWND owner, bool onTracks) {
    DLGPROC procedure = nullptr;
    switch (templateId) {
        case 239:
            procedure = KeySignatureDlgProc;
            break;
        case 240:
            procedure = TimeSignatureDlgProc;
            break;
        case 1295:
            procedure = ClefDlgProc;
            break;
        case 242:
            procedure = MultirestDlgProc;
            break;
        case 319:
            procedure = TupletDlgProc;
            break;
        case 1124:
            procedure = FingeringDlgProc;
            break;
        case 1150:
            procedure = CreateBarsDlgProc;
            break;
        case 312:
            procedure = TextDlgProc;
            break;
        case 1111:
            procedure = ChordSymbolDlgProc;
            break;
        case 1296:
            procedure = FindReplaceDlgProc;
            break;
        default:
            return IDCANCEL;
    }
    // A pseudo handle of a closed view is no owner.
    if (!IsRealHandle(owner) || !IsWindow(owner))
        owner = IsRealHandle(g_hwndFrame) ? g_hwndFrame : nullptr;
    // Set before the call below, because WM_INITDIALOG and OK are both handled inside it.
    if (onTracks && templateId == 239) g_keySigDialogTarget = 1;
    if (onTracks && templateId == 240) g_timeSigDialogTarget = 1;
    const INT_PTR result = UniDialogBoxParam(MAKEINTRESOURCEW(templateId), owner, procedure, 0);
    // Cleared afterwards so that the next opening without onTracks goes to the score again.
    if (templateId == 239) g_keySigDialogTarget = 0;
    if (templateId == 240) g_timeSigDialogTarget = 0;
    return result;
}
