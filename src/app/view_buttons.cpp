/*
 * Fills, places, hover-tests and clicks the icon buttons of two fixed arrays, told apart by the
 * address of the array passed in. AddViewIconButton copies icon, command and help id from the
 * toolbar table into a record. ViewIconButtonRect turns a record's group into a rectangle, and
 * tooltips and hover both rely on it. HoverViewIconButtons has to run before a click, because
 * ApplyViewPanelClick gets no coordinates and acts on the states the last hover left.
 */
#include "app/view_buttons.h"

#include <algorithm>

#include "app/globals.h"
#include "app/toolbars.h"
#include "devices/audio_state.h"
#include "model/globals.h"
#include "trackview/side_panels.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "unicode/utils/message.h"
#include "unicode/utils/toolpane.h"

ViewIconButton g_scoreViewButtons[kScoreViewButtons] = {};
int32_t g_scoreViewButtonCount = 0;
WCHAR g_viewButtonStatusText[64] = {};

namespace {

constexpr int kViewButtonButtonSize = 22;
// The transport commands whose buttons stay plain while audio is busy, and
// the record command whose button stays plain while anything plays.
constexpr int32_t kViewButtonPlayCommands[] = {42028, 42231, 42233};
constexpr int32_t kViewButtonRecordCommand = 42120;

bool ViewButtonIsTrackView(const ViewIconButton* buttons) {
    return buttons == g_waveviewButtons;
}

HWND ViewButtonViewOfButtons(const ViewIconButton* buttons) {
    if (buttons == g_scoreViewButtons) return g_hwndScoreView;
    if (ViewButtonIsTrackView(buttons)) return g_hwndWaveview;
    return nullptr;
}

// An unknown array has capacity 0, so adding to it, measuring it, hovering over it or clicking it
// finds no button instead of running past its end.
int ViewButtonCapacity(const ViewIconButton* buttons) {
    if (buttons == g_scoreViewButtons) return kScoreViewButtons;
    if (ViewButtonIsTrackView(buttons)) return kWaveviewButtons;
    return 0;
}

// The table ends at a row whose key is -1, so a search for -1 itself finds nothing.
const ToolbarCommand* ViewButtonCommandRow(int key) {
    for (const ToolbarCommand* row = g_toolbarCommands; row->key != -1; ++row)
        if (row->key == key) return row;
    return nullptr;
}

bool ViewButtonWindowUsable(HWND window) {
    return IsRealHandle(window) && IsWindow(window);
}

// A button whose row is hidden still gets a tool, but with an empty rectangle. With `replace` the
// old tool of the same help id is removed first; a newly added button skips that step.
void ViewButtonRegisterTooltip(HWND view, const ViewIconButton* buttons, int index, bool replace) {
    HWND tooltip = ToolbarTooltip(view);
    if (!tooltip || !ViewButtonWindowUsable(view)) return;
    RECT rect{};
    if (!ViewIconButtonRect(buttons, index, &rect)) rect = RECT{0, 0, 0, 0};
    if (ViewButtonIsTrackView(buttons)) {
        // Tooltips live in client pixels, the hover in content pixels.
        const int32_t scroll = static_cast<int32_t>(g_trackViewScrollX + 0.5f);
        // ViewIconButtonRect added the scroll with the same rounding, so the two cancel exactly: a
        // button with x 50 at scroll 100 has left 154 there and 54 here.
        rect.left -= scroll;
        rect.right -= scroll;
    }
    if (replace) RemoveTooltipTool(tooltip, view, buttons[index].helpId);
    AddTooltipTool(tooltip, view, buttons[index].helpId, rect);
}

bool ViewButtonIsPlayCommand(int32_t command) {
    return std::find(std::begin(kViewButtonPlayCommands), std::end(kViewButtonPlayCommands),
                     command) != std::end(kViewButtonPlayCommands);
}

}  // namespace

void AddViewIconButton(ViewIconButton* buttons, int32_t* count, int group, int x, int key) {
    if (!buttons || !count || *count < 0 || *count >= ViewButtonCapacity(buttons)) return;
    ViewIconButton& b = buttons[*count];
    b = ViewIconButton{};
    b.group = static_cast<uint8_t>(group);
    b.x = x + 1;
    b.y = 1;
    b.width = b.height = kViewButtonButtonSize;
    b.key = key;
    // A key missing from the table leaves command 0, so a later click hands the key to
    // ToolbarButtonAction.
    if (const ToolbarCommand* row = ViewButtonCommandRow(key)) {
        b.icon = row->icon ? *row->icon : nullptr;
        b.command = row->command;
        b.helpId = static_cast<uint16_t>(row->helpId);
    }
    ++*count;
    ViewButtonRegisterTooltip(ViewButtonViewOfButtons(buttons), buttons, *count - 1, false);
}

void LayoutViewIconButtons(ViewIconButton* buttons, int32_t count) {
    const int n = std::min<int>(count, ViewButtonCapacity(buttons));
    for (int i = 0; i < n; ++i)
        ViewButtonRegisterTooltip(ViewButtonViewOfButtons(buttons), buttons, i, true);
}

bool ViewIconButtonRect(const ViewIconButton* buttons, int index, RECT* rect) {
    if (!buttons || index < 0 || index >= ViewButtonCapacity(buttons) || !rect) return false;
    const ViewIconButton& b = buttons[index];
    int32_t left = b.x + 4, top = 0;
    if (ViewButtonIsTrackView(buttons)) {
        RECT client{};
        if (ViewButtonWindowUsable(g_hwndWaveview)) GetClientRect(g_hwndWaveview, &client);
        const int32_t height = client.bottom - client.top;
        const bool singleAudioTrack =
            g_trackCount == 1 && (g_tracks[0].flags & kTrackAudioNotes) != 0;
        const int32_t margin = singleAudioTrack ? 0 : LanePaneHeightInUse();
        // The strip's row needs 32 pixels left over: with a margin of 100 the view must be at
        // least 160 high.
        const bool strip = WaveOverviewStripHeight() > 0 && height - margin - 28 >= 32;
        left += static_cast<int32_t>(g_trackViewScrollX + 0.5f);
        switch (b.group) {
            case 0:
                // The first row moves down to make room for the strip: with y 1 its top is 37
                // below a strip and 5 without one.
                top = b.y + (strip ? 36 : 4);
                break;
            case 2:
                if (!strip) return false;
                top = b.y + 4;
                break;
            case 1:
                if (margin < 32 || singleAudioTrack) return false;
                // Height 600, margin 120 and y 1 give top 458, so a 22-pixel button ends at 480,
                // exactly where the margin begins.
                top = height - margin - 23 + b.y;
                break;
            default:
                return false;
        }
    } else {
        // As the page painter draws them: the top row only, one pixel down.
        if (b.group != 0) return false;
        top = b.y + 1;
    }
    *rect = RECT{left, top, left + b.width, top + b.height};
    return true;
}

bool HoverViewIconButtons(ViewIconButton* buttons, int count, int x, int y) {
    const int n = std::clamp(count, 0, ViewButtonCapacity(buttons));
    const bool busy = IsAudioBusy();
    const bool playing = IsPlaying(false);
    const bool down = GetAsyncKeyState(VK_LBUTTON) < 0;
    bool changed = false;
    int hit = -1;
    for (int i = 0; i < n; ++i) {
        ViewIconButton& b = buttons[i];
        const int32_t before = b.state;
        // Each state is rebuilt from zero and the first match wins, so where hit areas overlap
        // only one button lights up.
        b.state = 0;
        RECT r{};
        // The hit area is a little larger than the button: left 54 and right 76 accept x from 53
        // to 77.
        if (hit < 0 && ViewIconButtonRect(buttons, i, &r) && x >= r.left - 1 && x < r.right + 2 &&
            y >= r.top - 1 && y < r.bottom + 1) {
            hit = i;
            b.state = down ? 2 : 1;
        }
        // A button held plain here is passed over by ApplyViewPanelClick, yet `hit` stays set, so
        // the pointer still counts as over a button.
        if ((busy && ViewButtonIsPlayCommand(b.command)) ||
            (playing && b.command == kViewButtonRecordCommand))
            b.state = 0;
        changed |= b.state != before;
    }
    if (hit >= 0 && !busy && !playing) {
        LoadLibraryText(buttons[hit].helpId, g_viewButtonStatusText, 64);
        if (!ViewButtonIsTrackView(buttons)) StatusBar_SetTextId(buttons[hit].helpId);
    }
    bool overPanel = false;
    if (ViewButtonIsTrackView(buttons) && hit < 0) {
        // The side panels are tested in client pixels, so the scroll is taken off the content x
        // again.
        const int32_t clientX = x - static_cast<int32_t>(g_trackViewScrollX + 0.5f);
        bool panelChanged = false;
        overPanel = HoverSidePanels(clientX, y, &panelChanged);
        changed |= panelChanged;
    } else if (ViewButtonIsTrackView(buttons)) {
        bool panelChanged = false;
        // A button under the pointer wins over the side panels, so their hover is cleared.
        ClearSidePanelHover(&panelChanged);
        changed |= panelChanged;
    }
    HWND view = ViewButtonViewOfButtons(buttons);
    // While playing, the states still change but no repaint is requested here.
    if (changed && !playing && ViewButtonWindowUsable(view)) InvalidateRect(view, nullptr, FALSE);
    return hit >= 0 || overPanel;
}

bool ApplyViewPanelClick(ViewIconButton* buttons, int count, bool secondary) {
    if (ViewButtonIsTrackView(buttons) && ApplySidePanelClick(secondary)) return true;
    if (secondary) return false;
    const int n = std::clamp(count, 0, ViewButtonCapacity(buttons));
    for (int i = 0; i < n; ++i) {
        ViewIconButton& b = buttons[i];
        if (b.state != 1 && b.state != 2) continue;
        b.state = 1;
        // The command is posted, so it runs after this call has returned, while
        // ToolbarButtonAction runs inside it.
        if (b.command)
            PostMessageW(g_hwndFrame, WM_COMMAND, static_cast<WPARAM>(b.command), 0);
        else
            ToolbarButtonAction(b.key);
        return true;
    }
    return false;
}
