#include "app/preferences.h"

#include <cmath>
#include <cstdio>

#include "app/globals.h"
#include "platform/win32.h"
#include "unicode/utils/message.h"

namespace {

constexpr int kLatencyTrackbar = 1244;
constexpr int kLatencyLabel = 1245;
constexpr UINT kSecondsSuffix = 10300;

double SemitoneFrequencyHz(int note) {
    return 13.75 * std::pow(2.0, (note - 9) / 12.0);
}

double ComputeMinimumLatency() {
    int windowFrames = 1;
    while (windowFrames * 2 <= 345) windowFrames *= 2;
    double resolutionHz = 11025.0 / windowFrames;
    for (int doublings = 1; doublings < 32; ++doublings) {
        for (int note = 1; note <= 127; ++note) {
            if (SemitoneFrequencyHz(note) - SemitoneFrequencyHz(note - 1) < resolutionHz) continue;
            if (SemitoneFrequencyHz(note - 1) <= 82.5)
                return std::ldexp(static_cast<double>(windowFrames), doublings - 1) / 22050.0;
            break;
        }
        resolutionHz /= 2;
    }
    return std::ldexp(static_cast<double>(windowFrames), 31) / 22050.0;
}

}  // namespace

void ShowLatencyText() {
    if (g_applicationMode) return;
    HWND page = g_iconDialogs[1];
    if (!page || !IsWindow(page)) return;
    HWND trackbar = GetDlgItem(page, kLatencyTrackbar);
    if (!trackbar) return;
    const LRESULT position = SendMessageW(trackbar, TBM_GETPOS, 0, 0);
    double seconds = position * 3.2 / 128.0 + 1.8;
    if (seconds < 1.8) seconds = 1.8;
    if (seconds > 5.0) seconds = 5.0;
    seconds = std::floor(seconds * 10.0 + 0.5) / 10.0;
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", seconds);
    WCHAR text[64] = {};
    int length = 0;
    for (const char* c = number; *c && length < 31; ++c) text[length++] = static_cast<WCHAR>(*c);
    LoadLibraryText(kSecondsSuffix, text + length, 64 - length);
    SetDlgItemTextW(page, kLatencyLabel, text);
}

double MinimumLatency() {
    static const double seconds = ComputeMinimumLatency();
    return seconds;
}
