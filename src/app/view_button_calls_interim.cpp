/*
 * Appends bare position records to a caller's button array, bounded by the capacity passed in, and
 * reports each click as not taken.
 */
#include "app/view_button_calls_interim.h"

void AddViewIconButton(ViewIconButton* buttons, int32_t* count, int32_t capacity, int group,
                       int x, int) {
    if (!buttons || !count || *count < 0 || *count >= capacity) return;
    ViewIconButton& button = buttons[(*count)++];
    button = ViewIconButton{};
    button.group = static_cast<uint8_t>(group);
    button.x = x + 1;
    button.y = 1;
}

bool ApplyViewPanelClick(ViewIconButton*, int32_t, bool) {
    return false;
}
