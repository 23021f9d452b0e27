// Pictures of windows compared with reference PNGs under golden/.  Font
// rasterising may move edges of glyphs by a pixel, so a few pixels may differ;
// a layout or colour fault changes many.  MELVANTA_UPDATE_GOLDEN=1 rewrites the
// references (look at them before committing); a failing comparison leaves the
// picture it got beside the test binary as "<name>.actual.png".
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "support/source_file.h"

namespace user_test {

inline std::string GoldenPicturePath(const std::string& name) {
    std::string here = test_support::SourceFile(__FILE__).string();
    return here.substr(0, here.rfind('/')) + "/golden/" + name + ".png";
}

// Differing pixels: any channel more than 40 apart.  Allowed: 0.5 % of the picture.
inline void ExpectPictureMatches(HWND topLevel, const std::string& name) {
    const std::string path = GoldenPicturePath(name);
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        ASSERT_TRUE(platform::testing::SnapshotTopLevel(topLevel, path));
        return;
    }
    const std::string actualPath = name + ".actual.png";
    ASSERT_TRUE(platform::testing::SnapshotTopLevel(topLevel, actualPath));
    cairo_surface_t* expected = cairo_image_surface_create_from_png(path.c_str());
    cairo_surface_t* actual = cairo_image_surface_create_from_png(actualPath.c_str());
    ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << "missing reference " << path;
    ASSERT_EQ(cairo_surface_status(actual), CAIRO_STATUS_SUCCESS);
    int w = cairo_image_surface_get_width(actual), h = cairo_image_surface_get_height(actual);
    EXPECT_EQ(w, cairo_image_surface_get_width(expected));
    EXPECT_EQ(h, cairo_image_surface_get_height(expected));
    int differing = 0;
    if (w == cairo_image_surface_get_width(expected) &&
        h == cairo_image_surface_get_height(expected)) {
        const unsigned char* a = cairo_image_surface_get_data(actual);
        const unsigned char* e = cairo_image_surface_get_data(expected);
        int sa = cairo_image_surface_get_stride(actual),
            se = cairo_image_surface_get_stride(expected);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(a[y * sa + x * 4 + c] - e[y * se + x * 4 + c]) > 40) {
                        ++differing;
                        break;
                    }
        EXPECT_LE(differing, w * h / 200)
            << name << ": " << differing << " pixels differ; see " << actualPath;
    }
    cairo_surface_destroy(expected);
    cairo_surface_destroy(actual);
    if (!::testing::Test::HasFailure()) std::remove(actualPath.c_str());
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
