// Pictures of windows compared with reference PNGs under golden/ beside this
// file (support/picture.h).
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "support/picture.h"

namespace user_test {

inline std::string GoldenPicturePath(const std::string& name) {
    return test_support::GoldenPictureBeside(__FILE__, name);
}

inline void ExpectPictureMatches(HWND topLevel, const std::string& name) {
    test_support::ExpectPictureMatchesGolden(
        GoldenPicturePath(name), name, [topLevel](const std::string& path) {
            return platform::testing::SnapshotTopLevel(topLevel, path);
        });
}

// The colour of one pixel of a composed top-level (window coordinates).
inline COLORREF PixelOf(HWND topLevel, int x, int y) {
    HBITMAP picture = platform::testing::ComposeTopLevel(topLevel);
    if (!picture) return CLR_INVALID;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, picture);
    COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(picture);
    return colour;
}

}  // namespace user_test
