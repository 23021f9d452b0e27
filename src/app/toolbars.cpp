/*
 * Lays out, paints and drives five toolbar strips, each a fixed array of buttons with a count, and
 * gives the keypad window the same painting and pointer handling. Buttons are appended left to
 * right from the command table, after the icons are loaded, since each button copies its icon's
 * handle. The window procedure turns mouse messages into hover, press and release steps that
 * change button states and redraw at once. A completed click ends in a posted command, a direct
 * action or a keypad click. One pointer record serves all strips, and drawing goes to
 * g_hdcCurrent, which the painters set and put back.
 */
#include "app/toolbars.h"

#include <algorithm>
#include <map>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/keypad.h"
#include "app/shell_dialogs.h"
#include "app/view_routing.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "score/view/page_changes.h"
#include "trackview/track_commands.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/message.h"
#include "unicode/utils/toolpane.h"
#include "unicode/utils/uni_user.h"

// Entries 0 to count - 1 are live. The address of the array itself identifies the strip in
// StripOfArray, so callers pass the start of the array and not a pointer into it.
ToolbarButton g_frameToolbarButtons[kMaxToolbarButtons];
int g_frameToolbarCount = 0;
ToolbarButton g_scoreToolbarButtons[kMaxToolbarButtons];
int g_scoreToolbarCount = 0;
ToolbarButton g_waveToolbarButtons[kMaxToolbarButtons];
int g_waveToolbarCount = 0;
ToolbarButton g_inkToolbarButtons[kMaxToolbarButtons];
int g_inkToolbarCount = 0;
ToolbarButton g_scannedToolbarButtons[kMaxToolbarButtons];
int g_scannedToolbarCount = 0;

void LoadToolbarIcons(HINSTANCE instance);
void ReleaseToolbarIcons();

namespace {

// The pointer state, one for every strip.
struct ToolbarPointer {
    // The window that index refers to; an index means nothing without it.
    HWND strip = nullptr;
    int index = -1;  // the entry under the pointer
    bool overButton = false;
    bool held = false;  // the left button went down on a strip
    // Set by a press, -1 when it hit no button; ToolbarRelease compares it with the entry under
    // the release.
    int pressed = -1;   // the entry it went down on
    // Keeps savedStatus from being overwritten with help text when the pointer goes straight from
    // one button to the next.
    bool statusSaved = false;
    WCHAR savedStatus[256] = {};
};
ToolbarPointer g_toolbarPointer;

std::map<HWND, HWND>& TooltipsOfStrips() {
    static std::map<HWND, HWND> tooltips;
    return tooltips;
}
// For each painted strip, its client width less 2 at the last paint; WM_SIZE uses it to repaint
// only the right-hand part.
std::map<HWND, int>& PaintedEdges() {
    static std::map<HWND, int> edges;
    return edges;
}

// DrawFace computes the index as 0 or 2 for the set plus 1 when pressed; a null entry makes it
// draw bevels instead.
HBITMAP g_faceBitmaps[4] = {};  // raised 16, pressed 16, raised 19, pressed 19

HWND StripOfArray(const ToolbarButton* buttons) {
    if (buttons == g_frameToolbarButtons) return g_hwndFrameToolbar;
    if (buttons == g_scoreToolbarButtons) return g_hwndScoreToolbar;
    if (buttons == g_waveToolbarButtons) return g_hwndWaveToolbar;
    if (buttons == g_inkToolbarButtons) return g_hwndInkToolbar;
    if (buttons == g_scannedToolbarButtons) return g_hwndScannedToolbar;
    return nullptr;
}

// Stops at the row with key -1, so -1 cannot serve as a button key. An unknown key gives null.
const ToolbarCommand* CommandRow(int key) {
    for (const ToolbarCommand* row = g_toolbarCommands; row->key != -1; ++row)
        if (row->key == key) return row;
    return nullptr;
}

// Leaves out shaded buttons, separators and text labels, which therefore neither light up nor take
// clicks.
bool Hittable(const ToolbarButton& button) {
    return button.state == kButtonNormal || button.state == kButtonRaised ||
           button.state == kButtonPressed || button.state == kButtonOn;
}

// Both edges count, so a button covers width + 1 columns. The layout leaves gap + 1 between
// buttons, so with a gap of 0 a button at 0 of width 26 covers 0 to 26 and the next starts at 27
// without overlap.
int HitToolbarButton(const ToolbarButton* buttons, int count, int x, int y) {
    for (int i = 0; i < count; ++i) {
        const ToolbarButton& b = buttons[i];
        if (Hittable(b) && x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height)
            return i;
    }
    return -1;
}

// First and last index of the group an entry belongs to.
void GroupRange(const ToolbarButton* buttons, int count, int index, int* first, int* last) {
    // groupIndex counts from 1, and a 0 in either field is read as 1, a group of its own. Entry 5
    // with groupIndex 2 and groupSize 3 gives 4 to 6. The range is clamped to the array.
    const ToolbarButton& b = buttons[index];
    const int groupIndex = std::max<int>(1, b.groupIndex);
    const int groupSize = std::max<int>(1, b.groupSize);
    *first = std::max(0, index - (groupIndex - 1));
    *last = std::min(count - 1, *first + groupSize - 1);
}

void SetEntryState(HWND strip, ToolbarButton* buttons, int index, uint16_t state) {
    // Pointer moves come here again and again; without this test each one would repaint the
    // button.
    if (buttons[index].state == state) return;
    buttons[index].state = state;
    RedrawToolbarButton(strip, buttons, index);
}

// A toggle that is pressed or on keeps its state when the pointer leaves.
bool KeepsStateOnLeave(const ToolbarButton& b) {
    // Resetting these to normal would make a shaded button clickable and turn separators and
    // labels into buttons.
    if (b.state == kButtonShaded || b.state == kButtonSeparator || b.state == kButtonTextLabel)
        return true;
    return b.kind == 2 && (b.state == kButtonPressed || b.state == kButtonOn);
}

void LeaveEntry(HWND strip, int index) {
    int count = 0;
    ToolbarButton* buttons = ToolbarButtonsOfWindow(strip, &count);
    // The index was remembered from an earlier message and the strip may have fewer entries now,
    // so it is checked again.
    if (!buttons || index < 0 || index >= count) return;
    int first, last;
    GroupRange(buttons, count, index, &first, &last);
    for (int i = first; i <= last; ++i)
        if (!KeepsStateOnLeave(buttons[i])) SetEntryState(strip, buttons, i, kButtonNormal);
}

// A button puts its help into g_statusText; null puts the earlier text back. The copies run over
// whole arrays in both directions, so g_statusText has to hold exactly 256 characters, like
// savedStatus and help.
void ShowButtonHelp(const ToolbarButton* button) {
    if (button) {
        if (!g_toolbarPointer.statusSaved) {
            std::copy(std::begin(g_statusText), std::end(g_statusText),
                      g_toolbarPointer.savedStatus);
            g_toolbarPointer.statusSaved = true;
        }
        // Zero-filled, so a button without a help id blanks the status text and a short help
        // leaves no tail of a longer one.
        WCHAR help[256] = {};
        if (button->helpId) LoadLibraryText(button->helpId, help, 256);
        std::copy(std::begin(help), std::end(help), g_statusText);
    } else if (g_toolbarPointer.statusSaved) {
        std::copy(std::begin(g_toolbarPointer.savedStatus), std::end(g_toolbarPointer.savedStatus),
                  g_statusText);
        g_toolbarPointer.statusSaved = false;
    }
}

// Holds g_paintMutex for a scope, so early returns release it too. A Win32 mutex can be taken
// again by the thread that owns it, so a redraw inside a paint does not block itself. Without a
// mutex it does nothing.
class PaintLock {
public:
    PaintLock() {
        if (g_paintMutex) WaitForSingleObject(g_paintMutex, INFINITE);
    }
    ~PaintLock() {
        if (g_paintMutex) ReleaseMutex(g_paintMutex);
    }
    PaintLock(const PaintLock&) = delete;
    PaintLock& operator=(const PaintLock&) = delete;
};

// A mode button shows as set while its mode is current.
bool ModeIsCurrent(int key) {
    // The values match those ToolbarButtonAction passes when the same keys are clicked. The toggle
    // keys 0x1013 to 0x1015 have no mode of their own and fall to the default.
    switch (key) {
        case 0x1020:
            return g_playbackMode == 2;
        case 0x1021:
            return g_playbackMode == 1;
        case 0x1022:
            return g_noteMode == 4;
        case 0x1023:
            return g_noteMode == 8;
        case 0x1024:
            return g_scaleMode == 16;
        case 0x1025:
            return g_scaleMode == 32;
        default:
            return false;
    }
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// LineTo does not paint the end point, so callers that want the last pixel pass one past it, as
// the separators do with b.height.
void DrawLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Builds a face of any width from a bitmap read as five columns: a left cap, column 2 stretched
// over the middle, and a right cap. A lone button 26 wide takes columns 0-1, then 22 pixels of
// column 2, then columns 3-4. Coordinates are the button's own, as DrawToolbarButton has moved the
// origin.
void DrawFace(HDC dc, const ToolbarButton& b, bool pressed) {
    const int faceSet = b.face == 19 ? 2 : 0;
    HBITMAP face = g_faceBitmaps[faceSet + (pressed ? 1 : 0)];
    const bool first = b.groupIndex <= 1;
    const bool last = b.groupIndex >= b.groupSize;
    // A side that touches a neighbour of the same group gets a one-pixel cap, so a group reads as
    // one joined button; the right side also does below a width of 11.
    const int leftCap = first ? 2 : 1;
    const int rightCap = last && b.width >= 11 ? 2 : 1;
    constexpr int kFaceHeight = 22;
    if (!face) {
        // Plain bevels when the bitmaps are missing.
        const COLORREF light = g_colourTable[17], dark = g_colourTable[18];
        FillSolid(dc, RECT{0, 0, b.width, b.height}, g_colourTable[16]);
        DrawLine(dc, 0, b.height - 1, 0, 0, pressed ? dark : light);
        DrawLine(dc, 0, 0, b.width - 1, 0, pressed ? dark : light);
        DrawLine(dc, b.width - 1, 0, b.width - 1, b.height - 1, pressed ? light : dark);
        DrawLine(dc, 0, b.height - 1, b.width, b.height - 1, pressed ? light : dark);
        return;
    }
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, face);
    BitBlt(dc, 0, 0, leftCap, kFaceHeight, source, 2 - leftCap, 0, SRCCOPY);
    const int middle = b.width - leftCap - rightCap;
    if (middle > 0)
        StretchBlt(dc, leftCap, 0, middle, kFaceHeight, source, 2, 0, 1, kFaceHeight, SRCCOPY);
    BitBlt(dc, b.width - rightCap, 0, rightCap, kFaceHeight, source, 5 - rightCap, 0, SRCCOPY);
    // A bitmap can be selected into only one DC at a time, so the face is taken out before the DC
    // goes.
    SelectObject(source, old);
    DeleteDC(source);
}

// Darkens the face colour to five sixths per channel, so 240 becomes 200.
COLORREF ShadedColour() {
    const COLORREF face = g_colourTable[16];
    return RGB(GetRValue(face) * 5 / 6, GetGValue(face) * 5 / 6, GetBValue(face) * 5 / 6);
}

}  // namespace

// Only the link is kept here; the tooltip window is neither created nor destroyed. Null drops the
// link, which WM_DESTROY relies on.
void SetToolbarTooltip(HWND strip, HWND tooltip) {
    if (tooltip)
        TooltipsOfStrips()[strip] = tooltip;
    else
        TooltipsOfStrips().erase(strip);
}

HWND ToolbarTooltip(HWND strip) {
    // Looked up with find, since operator[] would add an empty entry for each strip asked about.
    auto found = TooltipsOfStrips().find(strip);
    return found == TooltipsOfStrips().end() ? nullptr : found->second;
}

// TTF_SUBCLASS lets the tooltip watch the strip's mouse messages by itself. The text is not
// stored: the control asks for it with TTN_GETDISPINFOW, and ToolbarWndProc loads the string whose
// number is this id, which is why the help id is used as the tool id. The rectangle is in the
// strip's client coordinates.
void AddTooltipTool(HWND tooltip, HWND window, UINT id, const RECT& rect) {
    if (!tooltip || !IsRealHandle(window)) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = window;
    tool.uId = id;
    tool.rect = rect;
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// A tool is found by window and id together, so the id must be the one given to AddTooltipTool.
void RemoveTooltipTool(HWND tooltip, HWND window, UINT id) {
    if (!tooltip || !IsRealHandle(window)) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    tool.uId = id;
    SendMessageW(tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Call before the strips are filled. Images already loaded are kept, so calling again only retries
// the missing ones.
void LoadToolbarImages(HINSTANCE instance) {
    LoadToolbarIcons(instance);
    // Same order as g_faceBitmaps, since the loop pairs them by index.
    const UINT faces[4] = {kFaceRaised16, kFacePressed16, kFaceRaised19, kFacePressed19};
    for (int i = 0; i < 4; ++i)
        if (!g_faceBitmaps[i])
            g_faceBitmaps[i] = static_cast<HBITMAP>(
                LoadImageW(instance, MAKEINTRESOURCEW(faces[i]), IMAGE_BITMAP, 0, 0, 0));
}

// Also lets go of the keypad's images. The faces are cleared to null, so DrawFace turns to bevels
// and a later load starts afresh.
void ReleaseToolbarImages() {
    ReleaseToolbarIcons();
    ReleaseKeypadImages();
    for (HBITMAP& face : g_faceBitmaps) {
        if (face) DeleteObject(face);
        face = nullptr;
    }
}

// The limit of 80 is the size of szText in NMTTDISPINFOW, the smallest buffer passed here. The
// buffer is terminated first, so id 0 gives an empty string and length 0.
int LoadButtonLabel(WCHAR* buffer, UINT id) {
    buffer[0] = 0;
    if (!id) return 0;
    const int length = LoadLibraryText(id, buffer, 80);
    // A string table entry reading "Unused" counts as no label, so it takes no width and draws no
    // text.
    if (std::u16string_view(buffer) == u"Unused") {
        buffer[0] = 0;
        return 0;
    }
    return length;
}

int LoadButtonLabelA(char* buffer, UINT id) {
    WCHAR wide[81];
    LoadButtonLabel(wide, id);
    // With a length of -1 the conversion counts the terminator, which is taken off again; an empty
    // label gives 0 and a failed conversion -1. The buffer must hold 81 bytes.
    return WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, 81, nullptr, nullptr) - 1;
}

int LabelWidth(UINT id) {
    WCHAR text[81];
    const int length = LoadButtonLabel(text, id);
    if (length <= 0) return 0;
    HDC dc = GetDC(g_hwndFrame);
    if (!dc) return 0;
    // The same stock font DrawToolbarButton writes with; another one here would make buttons too
    // narrow or too wide for their text.
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, length, &size);
    SelectObject(dc, old);
    ReleaseDC(g_hwndFrame, dc);
    return size.cx;
}

// Appends one entry to the right of the last. A full array or a bad count adds nothing and reports
// nothing. The final width is baseWidth plus the label's width plus 5: a base of 21 and a label of
// 40 make 66. If base and label are both 0, the entry becomes a separator.
void AddToolbarButton(ToolbarButton* buttons, int* count, int gap, int baseWidth, int key,
                      int groupIndex, int groupSize) {
    if (!buttons || !count || *count < 0 || *count >= kMaxToolbarButtons) return;
    ToolbarButton& b = buttons[*count];
    b = ToolbarButton{};
    const ToolbarCommand* row = CommandRow(key);
    b.gap = gap;
    if (*count == 0) {
        b.x = gap;
    } else {
        const ToolbarButton& previous = buttons[*count - 1];
        // Leaves gap + 1 after the previous entry, and one more after a zero-width separator,
        // because that paints two columns. After a separator at 37 a gap of 3 gives 37 + 0 + 3 + 1
        // + 1 = 42.
        b.x = previous.x + previous.width + gap + 1 + (previous.width == 0 ? 1 : 0);
    }
    const HWND strip = StripOfArray(buttons);
    // PaintStrip draws a line along the top of the other strips, so their buttons start one row
    // lower.
    b.y = buttons == g_frameToolbarButtons ? 1 : 2;
    b.height = 21;
    // Marks an entry that is drawn here; DrawToolbarButton hands entries with 0 or more to the
    // keypad.
    b.picture = -1;
    b.visible = 1;
    b.face = 16;
    b.kind = 0;
    b.groupIndex = static_cast<uint8_t>(groupIndex);
    b.groupSize = static_cast<uint8_t>(groupSize);
    b.key = key;
    int width = baseWidth;
    // A key without a row still takes its place, with the base width but no icon, label, command
    // or help.
    if (row) {
        // Copies the handle as it is now; an icon loaded later does not reach this button.
        b.icon = row->icon ? *row->icon : nullptr;
        b.command = row->command;
        b.helpId = static_cast<uint16_t>(row->helpId);
        WCHAR label[81];
        LoadButtonLabel(label, row->labelId);
        std::u16string_view text(label);
        // Keeps at most 63 characters, leaving room for the terminator.
        const size_t kept = std::min<size_t>(text.size(), 63);
        std::copy_n(label, kept, b.label);
        b.label[kept] = 0;
        width += LabelWidth(row->labelId);
    }
    // The padding is skipped at width 0, as the next lines recognise a separator by exactly that
    // width.
    if (width > 0) width += 5;
    b.width = width;
    b.state = width == 0 ? kButtonSeparator : kButtonNormal;
    ++*count;
    AddTooltipTool(ToolbarTooltip(strip), strip, b.helpId,
                   RECT{b.x, b.y, b.x + b.width, b.y + b.height});
}

// Adds a text label, or a separator when width is 0, placed by the same rule as a button but
// without a tooltip. A width of 60 becomes 65. A negative width gets no padding: the entry draws
// nothing and moves the next one to the left.
void AddToolbarSpacer(ToolbarButton* buttons, int* count, int gap, int width, const WCHAR* text) {
    if (!buttons || !count || *count < 0 || *count >= kMaxToolbarButtons) return;
    ToolbarButton& b = buttons[*count];
    b = ToolbarButton{};
    b.gap = gap;
    if (*count == 0) {
        b.x = gap;
    } else {
        const ToolbarButton& previous = buttons[*count - 1];
        b.x = previous.x + previous.width + gap + 1 + (previous.width == 0 ? 1 : 0);
    }
    b.y = buttons == g_frameToolbarButtons ? 1 : 2;
    b.height = 21;
    b.picture = -1;
    b.visible = 1;
    b.face = 16;
    b.groupIndex = b.groupSize = 1;
    b.width = width > 0 ? width + 5 : width;
    b.state = width != 0 ? kButtonTextLabel : kButtonSeparator;
    if (text) {
        std::u16string_view view(text);
        const size_t kept = std::min<size_t>(view.size(), 63);
        std::copy_n(text, kept, b.label);
        b.label[kept] = 0;
    }
    ++*count;
}

// Draws into g_hdcCurrent and does nothing when that is null, so a caller sets it first. The index
// is checked only against being negative; keeping it below the count is the caller's part.
void DrawToolbarButton(const ToolbarButton* buttons, int index) {
    HDC dc = g_hdcCurrent;
    if (!dc || !buttons || index < 0) return;
    const ToolbarButton& b = buttons[index];
    if (b.picture >= 0) {
        DrawKeypadButton(buttons, index);
        return;
    }
    // A separator has width 0 and still has to be drawn, so it is let through.
    if (b.width < 1 && b.state != kButtonSeparator) return;
    if (b.state == kButtonTextLabel && b.label[0] == 0) return;
    POINT origin{};
    GetViewportOrgEx(dc, &origin);
    // From here on (0, 0) is the button's corner; each return below has to put the origin back, or
    // the next entry would be drawn displaced.
    SetViewportOrgEx(dc, origin.x + b.x, origin.y + b.y, nullptr);
    if (b.state == kButtonSeparator) {
        DrawLine(dc, 0, 0, 0, b.height, g_colourTable[18]);
        DrawLine(dc, 1, 0, 1, b.height, g_colourTable[17]);
        SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
        return;
    }
    const bool modeSet = ModeIsCurrent(b.key);
    // A mode button looks pressed while its mode is current, whatever its own state says, even
    // when the pointer has left it.
    const bool sunk = b.state == kButtonPressed || b.state == kButtonOn || modeSet;
    if (b.state == kButtonTextLabel) {
        // A text label sits on the strip's own background.
    } else if (sunk) {
        DrawFace(dc, b, true);
    } else if (b.state == kButtonRaised) {
        DrawFace(dc, b, false);
    } else {
        // Covers normal and shaded buttons; the plain fill wipes off a raised or pressed face
        // drawn earlier.
        FillSolid(dc, RECT{0, 0, b.width, b.height}, g_colourTable[16]);
    }
    // Compared by handle. The null test matters because ToolbarIcon also gives null when the arrow
    // is not loaded, and a button without an icon would then pass for an arrow.
    const bool arrow = b.icon && b.icon == ToolbarIcon(kArrowIcon);
    // Icon and text move one pixel right and down when sunk: iconY goes from (21 - 14) / 2 = 3 to
    // 4. The arrow stays put.
    const int shift = sunk && !arrow ? 1 : 0;
    int iconX = (arrow ? 2 : 3) + shift;
    const int iconY = (b.height - 14) / 2 + shift;
    const bool shaded = b.state == kButtonShaded;
    if (b.icon && b.state != kButtonTextLabel) {
        if (shaded) {
            HBRUSH brush = CreateSolidBrush(ShadedColour());
            // DSS_MONO paints the icon as a silhouette in the brush's colour, giving the shaded
            // look without a second set of icons.
            DrawStateW(dc, brush, nullptr, reinterpret_cast<LPARAM>(b.icon), 0, iconX, iconY, 16,
                       16, DST_ICON | DSS_MONO);
            DeleteObject(brush);
        } else {
            DrawIconEx(dc, iconX, iconY, b.icon, 16, 16, 0, nullptr, DI_NORMAL);
        }
    }
    if (b.label[0]) {
        // Text starts at 3 + 16 + 7 = 26 beside an icon and at 3 - 3 + 7 = 7 without one, plus the
        // shift; a text label starts at its left edge.
        const int textX = b.state == kButtonTextLabel ? 0 : iconX + (b.icon ? 16 : -3) + 7;
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        const COLORREF oldColour = SetTextColor(dc, shaded ? ShadedColour() : RGB(0, 0, 0));
        TEXTMETRICW metrics{};
        UniGetTextMetrics(dc, &metrics);
        const int textY = (b.height - metrics.tmHeight) / 2 + shift;
        TextOutW(dc, textX, textY, b.label, static_cast<int>(std::u16string_view(b.label).size()));
        SetTextColor(dc, oldColour);
        SetBkMode(dc, oldMode);
        SelectObject(dc, oldFont);
    }
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
}

// Paints one entry at once, outside WM_PAINT. The lock is declared before the DC is taken, so it
// is held until the DC has been released.
void RedrawToolbarButton(HWND strip, const ToolbarButton* buttons, int index) {
    if (!IsRealHandle(strip) || !IsWindow(strip)) return;
    PaintLock lock;
    HDC dc = GetDC(strip);
    if (!dc) return;
    HPALETTE oldPalette = g_hPalette ? SelectPalette(dc, g_hPalette, FALSE) : nullptr;
    if (g_hPalette) RealizePalette(dc);
    // Saved because this can be called while other drawing has its own DC current.
    HDC oldCurrent = g_hdcCurrent;
    g_hdcCurrent = dc;
    DrawToolbarButton(buttons, index);
    g_hdcCurrent = oldCurrent;
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    ReleaseDC(strip, dc);
}

// The single way from a window to its entries. For an unknown window the result is null and the
// count 0. The count is clamped to the array size, so loops bounded by it stay inside. Passing
// null for count is allowed.
ToolbarButton* ToolbarButtonsOfWindow(HWND window, int* count) {
    int unused = 0;
    if (!count) count = &unused;
    *count = 0;
    if (!IsRealHandle(window)) return nullptr;
    struct Strip {
        HWND window;
        ToolbarButton* buttons;
        int* count;
    } strips[] = {{g_hwndFrameToolbar, g_frameToolbarButtons, &g_frameToolbarCount},
                  {g_hwndScoreToolbar, g_scoreToolbarButtons, &g_scoreToolbarCount},
                  {g_hwndWaveToolbar, g_waveToolbarButtons, &g_waveToolbarCount},
                  {g_hwndInkToolbar, g_inkToolbarButtons, &g_inkToolbarCount},
                  {g_hwndScannedToolbar, g_scannedToolbarButtons, &g_scannedToolbarCount}};
    for (const Strip& strip : strips)
        if (strip.window == window) {
            *count = std::clamp(*strip.count, 0, kMaxToolbarButtons);
            return strip.buttons;
        }
    if (window == g_hwndKeypad) return KeypadButtons(count);
    return nullptr;
}

// Starts at from, so passing the last result + 1 finds the next entry with the same key; a
// negative from means the beginning. Shaded buttons are found, while separators, text labels and
// entries without width are not.
int FindToolbarButton(HWND toolbar, int key, int from) {
    int count = 0;
    const ToolbarButton* buttons = ToolbarButtonsOfWindow(toolbar, &count);
    for (int i = std::max(from, 0); buttons && i < count; ++i)
        if (buttons[i].key == key && buttons[i].width > 0 && buttons[i].state != kButtonSeparator &&
            buttons[i].state != kButtonTextLabel)
            return i;
    return -1;
}

// Returns 1 when the entry exists, even if nothing changed, and 0 otherwise. Clearing the shading
// always ends in normal, so a button that was raised, pressed or on loses that state.
int SetToolbarButtonState(HWND toolbar, int button, int shaded) {
    int count = 0;
    ToolbarButton* buttons = ToolbarButtonsOfWindow(toolbar, &count);
    if (!buttons || button < 0 || button >= count) return 0;
    const uint16_t state = shaded ? kButtonShaded : kButtonNormal;
    if (buttons[button].state != state) {
        buttons[button].state = state;
        // The button under the pointer can no longer be hovered, so the pointer record lets go of
        // it.
        if (g_toolbarPointer.strip == toolbar && g_toolbarPointer.index == button && shaded) {
            g_toolbarPointer.index = -1;
            g_toolbarPointer.overButton = false;
        }
        RedrawToolbarButton(toolbar, buttons, button);
    }
    return 1;
}

// Mode 2 is a press and mode 1 a move. A change of entry puts the old group back and lights up the
// new one; the old entry may be on another strip, so it is reset through the strip remembered with
// it.
void TrackToolbarHover(HWND strip, int x, int y, int mode) {
    int count = 0;
    ToolbarButton* buttons = ToolbarButtonsOfWindow(strip, &count);
    if (!buttons) return;
    const int hit = HitToolbarButton(buttons, count, x, y);
    ToolbarPointer& p = g_toolbarPointer;
    if (p.held && mode == 1) {
        // While held only the pressed entry follows the pointer.
        if (p.strip == strip && p.pressed >= 0 && p.pressed < count)
            SetEntryState(strip, buttons, p.pressed,
                          hit == p.pressed ? kButtonPressed : kButtonRaised);
        return;
    }
    const uint16_t wanted = mode == 2 ? kButtonPressed : kButtonRaised;
    // A changed state counts as well as a changed entry: a hovered button that
    // SetToolbarButtonState put back to normal is raised again on the next move. A toggle that is
    // on is left out, since it never takes the wanted state and would count as changed each time.
    const bool changed = hit != p.index || strip != p.strip ||
                         (hit >= 0 && buttons[hit].state != wanted &&
                          !(buttons[hit].kind == 2 && buttons[hit].state == kButtonOn));
    if (changed) {
        if (p.index >= 0 && p.strip && (p.strip != strip || p.index != hit))
            LeaveEntry(p.strip, p.index);
        if (hit >= 0) {
            int first, last;
            GroupRange(buttons, count, hit, &first, &last);
            // The whole group rises together, but only the entry that was hit goes down.
            for (int i = first; i <= last; ++i) {
                ToolbarButton& b = buttons[i];
                if (!Hittable(b)) continue;
                if (b.kind == 2 && b.state == kButtonOn) continue;
                uint16_t state = kButtonRaised;
                if (mode == 2 && i == hit) state = kButtonPressed;
                SetEntryState(strip, buttons, i, state);
            }
        }
        p.strip = strip;
        p.index = hit;
        p.overButton = hit >= 0;
    }
    ShowButtonHelp(hit >= 0 ? &buttons[hit] : nullptr);
    if (mode == 2) p.pressed = hit;
}

// Does nothing for a strip the pointer record does not name. The press fields are left alone;
// ToolbarRelease clears those.
void EndToolbarHover(HWND strip) {
    ToolbarPointer& p = g_toolbarPointer;
    if (p.strip == strip && p.index >= 0) LeaveEntry(strip, p.index);
    if (p.strip == strip) {
        p.index = -1;
        p.overButton = false;
        ShowButtonHelp(nullptr);
    }
}

// Forgets everything without redrawing a button or putting the status text back.
void ResetToolbarPointer() {
    g_toolbarPointer = ToolbarPointer{};
}

void ClearToolbarHover() {
    ToolbarPointer& p = g_toolbarPointer;
    if (!p.strip || p.index < 0) return;
    int count = 0;
    ToolbarButton* buttons = ToolbarButtonsOfWindow(p.strip, &count);
    // A press under way is left as it is, so its release can still complete the click.
    if (buttons && p.index < count && buttons[p.index].state == kButtonPressed) return;
    EndToolbarHover(p.strip);
}

// A click counts only when the release falls on the entry and strip where the press began;
// otherwise the hover is just ended. The press is cleared before any return, so a stale one cannot
// pair with a later release.
void ToolbarRelease(HWND strip, int x, int y) {
    int count = 0;
    ToolbarButton* buttons = ToolbarButtonsOfWindow(strip, &count);
    ToolbarPointer& p = g_toolbarPointer;
    const int pressed = p.pressed;
    p.pressed = -1;
    p.held = false;
    if (!buttons) return;
    const int hit = HitToolbarButton(buttons, count, x, y);
    if (pressed < 0 || hit != pressed || p.strip != strip) {
        EndToolbarHover(strip);
        return;
    }
    int first, last;
    GroupRange(buttons, count, hit, &first, &last);
    for (int i = first; i <= last; ++i)
        if (Hittable(buttons[i]) && !(buttons[i].kind == 2 && buttons[i].state == kButtonOn))
            SetEntryState(strip, buttons, i, kButtonNormal);
    // Forgotten so that the next move sees a change of entry and raises the button again.
    p.index = -1;
    p.overButton = false;
    p.strip = nullptr;
    ShowButtonHelp(nullptr);
    if (strip == g_hwndKeypad) {
        KeypadClick(hit);
        return;
    }
    // The command is posted, so the frame handles it after this message has finished; keys without
    // a command act at once.
    const int command = buttons[hit].command;
    if (command)
        PostMessageW(g_hwndFrame, WM_COMMAND, static_cast<WPARAM>(command), 0);
    else
        ToolbarButtonAction(buttons[hit].key);
}

namespace {

// Opens a drop-down below the button of the key on whichever strip shows it.
bool OpenButtonDropDown(int key, HMENU menu) {
    if (!menu) return false;
    // The first strip showing the key wins, in this order.
    for (HWND strip : {g_hwndFrameToolbar, g_hwndWaveToolbar, g_hwndScoreToolbar}) {
        int count = 0;
        const ToolbarButton* buttons = ToolbarButtonsOfWindow(strip, &count);
        for (int i = 0; buttons && i < count; ++i) {
            if (buttons[i].key != key) continue;
            // TrackPopupMenu wants screen coordinates, so the button's offsets are added to the
            // strip's corner. With y = 2 and height 21 the menu opens 24 rows below the strip's
            // top. The choice goes to the frame as a command.
            RECT rect{};
            GetWindowRect(strip, &rect);
            TrackPopupMenu(menu, TPM_LEFTBUTTON, rect.left + buttons[i].x,
                           rect.top + buttons[i].y + buttons[i].height + 1, 0, g_hwndFrame,
                           nullptr);
            return true;
        }
    }
    return false;
}

}  // namespace

// Serves buttons whose row has no command. True means the key is known here, even if no menu could
// be opened; ToolbarRelease does not use the result.
bool ToolbarButtonAction(int key) {
    switch (key) {
        case 0x1001:
            OpenButtonDropDown(key, g_hMenuRecordDropDown);
            return true;
        case 0x1003:
            OpenButtonDropDown(key, g_hMenuNewTrackDropDown);
            return true;
        case 0x02:
        case 0x09:
            // The scanning drop-downs: this program scans no paper pages.
            return true;
        case 0x0A:
        case 0x0B:
            // Stepping the scanned page list: there is no such list here.
            return true;
        case 0x13:
        case 0x14:
            TurnPageFromToolbar(key == 0x13 ? -1 : 1);
            return true;
        case 0x1013:
        case 0x1020:
        case 0x1021:
            // 0x1013 names no mode and passes -1; the other two pass the value ModeIsCurrent tests
            // for.
            SelectPlaybackMode(key == 0x1013 ? -1 : (key == 0x1020 ? 2 : 1), TRUE);
            StatusBar_SetTextId(10392);
            return true;
        case 0x1014:
        case 0x1022:
        case 0x1023: {
            uint32_t mode = key == 0x1022 ? 4 : 8;
            // The toggle flips between 4 and 8, and any other current mode goes to 4.
            if (key == 0x1014) mode = g_noteMode == 4 ? 8 : 4;
            SetNoteMode(mode, FALSE);
            StatusBar_SetTextId(10391);
            return true;
        }
        case 0x1015:
        case 0x1024:
        case 0x1025: {
            uint32_t mode = key == 0x1024 ? 16 : 32;
            // Same scheme as the note mode: 16 becomes 32, anything else becomes 16.
            if (key == 0x1015) mode = g_scaleMode == 16 ? 32 : 16;
            SetScaleMode(mode, FALSE);
            StatusBar_SetTextId(10390);
            return true;
        }
        default:
            return false;
    }
}

namespace {

// The window that gets the keyboard focus when a strip is given it. The keypad is not listed and
// yields null.
HWND ServedView(HWND strip) {
    if (strip == g_hwndWaveToolbar) return g_hwndWaveview;
    if (strip == g_hwndScoreToolbar) return g_hwndScoreView;
    if (strip == g_hwndInkToolbar) return g_hwndInkView;
    if (strip == g_hwndScannedToolbar) return g_hwndScannedView;
    if (strip == g_hwndFrameToolbar) return g_hwndFrame;
    return nullptr;
}

// Repaints the background and all entries in array order, under the same lock as single redraws.
void PaintStrip(HWND window) {
    PaintLock lock;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    HPALETTE oldPalette = g_hPalette ? SelectPalette(dc, g_hPalette, FALSE) : nullptr;
    if (g_hPalette) RealizePalette(dc);
    RECT client{};
    GetClientRect(window, &client);
    const bool keypad = window == g_hwndKeypad;
    FillSolid(dc, client, keypad ? g_colourTable[16] : g_colourTable[16]);
    if (!keypad && window != g_hwndFrameToolbar) {
        DrawLine(dc, 0, 0, client.right, 0, g_colourTable[0]);
        DrawLine(dc, 0, client.bottom - 1, client.right, client.bottom - 1, g_colourTable[18]);
    }
    int count = 0;
    const ToolbarButton* buttons = ToolbarButtonsOfWindow(window, &count);
    HDC oldCurrent = g_hdcCurrent;
    g_hdcCurrent = dc;
    for (int i = 0; buttons && i < count; ++i) DrawToolbarButton(buttons, i);
    g_hdcCurrent = oldCurrent;
    // Two pixels short of the edge, so WM_SIZE repaints the old right border as well.
    PaintedEdges()[window] = client.right - 2;
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    EndPaint(window, &paint);
}

}  // namespace

LRESULT CALLBACK ToolbarWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ToolbarPointer& p = g_toolbarPointer;
    switch (message) {
        case WM_PAINT:
            PaintStrip(window);
            return 0;
        case WM_SIZE: {
            const int right = LOWORD(lParam);
            auto edge = PaintedEdges().find(window);
            const int remembered = edge == PaintedEdges().end() ? 0 : edge->second;
            // Repaints from the old right edge. With 298 remembered, growing to 400 starts at
            // min(397, 298) = 298 and shrinking to 200 at 197. A strip not painted yet has 0 and
            // is repainted whole.
            RECT rect{std::max(0, std::min(right - 3, remembered)), 0, right, HIWORD(lParam)};
            InvalidateRect(window, &rect, FALSE);
            return 0;
        }
        case WM_SETFOCUS: {
            // A strip does not keep the focus, so typing goes on in its view after a click.
            HWND view = ServedView(window);
            if (IsRealHandle(view) && IsWindow(view)) SetFocus(view);
            return 0;
        }
        case WM_MOUSEMOVE: {
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            // The strip holds the capture while hovered, so it also gets the move that leaves it
            // and can end the hover there. During a press this test is skipped, and the pressed
            // button follows the pointer even outside the strip.
            if (!p.held) {
                POINT screen{x, y};
                ClientToScreen(window, &screen);
                if (WindowFromPoint(screen) != window) {
                    if (GetCapture() == window) ReleaseCapture();
                    EndToolbarHover(window);
                    return 0;
                }
                if (GetCapture() != window) SetCapture(window);
            }
            TrackToolbarHover(window, x, y, 1);
            return 0;
        }
        case WM_LBUTTONDOWN:
            TrackToolbarHover(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 2);
            SetCapture(window);
            p.held = true;
            if (g_hwndFrame && GetActiveWindow() != g_hwndFrame) SetActiveWindow(g_hwndFrame);
            return 0;
        case WM_LBUTTONUP:
            // A release whose press began elsewhere is ignored.
            if (p.held) ToolbarRelease(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            p.held = false;
            if (GetCapture() == window) ReleaseCapture();
            if (window == g_hwndKeypad && IsRealHandle(g_hwndScoreView)) SetFocus(g_hwndScoreView);
            return 0;
        case WM_SYSKEYDOWN:
            if (window == g_hwndKeypad && KeypadKey(static_cast<UINT>(wParam), lParam)) return 0;
            break;
        case WM_KEYDOWN:
            // Any strip offers the key to the keypad first; what the keypad window does not use
            // itself goes on to the score view.
            if (KeypadKey(static_cast<UINT>(wParam), lParam)) return 0;
            if (window == g_hwndKeypad) {
                RouteViewKey(g_hwndScoreView, TranslateKey(static_cast<uint32_t>(wParam)));
                return 0;
            }
            break;
        case WM_COMMAND:
            return FrameWndProc(g_hwndFrame, message, wParam, lParam);
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            // idFrom is the id given to AddTooltipTool, so for a strip it is the help string's
            // number. The text is written into the message's own buffer, which lives as long as
            // the request.
            if (header && header->code == TTN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
                if (window == g_hwndKeypad)
                    KeypadTooltipText(info->szText, static_cast<int>(header->idFrom));
                else
                    LoadButtonLabel(info->szText, static_cast<UINT>(header->idFrom));
                info->lpszText = info->szText;
                return 0;
            }
            break;
        }
        case WM_QUERYENDSESSION:
            return 1;
        case WM_SYSCOLORCHANGE:
            SetCursor(g_arrowCursor ? g_arrowCursor : LoadCursorW(nullptr, IDC_ARROW));
            InitScoreGraphics();
            return 0;
        case WM_DESTROY:
            // Windows may give the same handle to a later window, so what is remembered under this
            // one must go, the pointer record included.
            SetToolbarTooltip(window, nullptr);
            PaintedEdges().erase(window);
            if (p.strip == window) p = ToolbarPointer{};
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
