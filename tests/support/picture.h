// Pictures compared with reference PNGs.  Font rasterising may move edges of
// glyphs by a pixel, so a few pixels may differ; a layout or colour fault
// changes many.  MELVANTA_UPDATE_GOLDEN=1 rewrites the references (look at
// them before committing); a failing comparison leaves the picture it got
// beside the test binary as "<name>.actual.png".
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "support/source_file.h"

namespace test_support {

// golden/<name>.png in the folder of the source file given (__FILE__).
inline std::string GoldenPictureBeside(const char* sourceFile, const std::string& name) {
    const std::string here = SourceFile(sourceFile).string();
    return here.substr(0, here.rfind('/')) + "/golden/" + name + ".png";
}

// Writes 32-bit pixels (blue in the low byte) as a PNG, top row first;
// bottomUp when the first row in memory is the bottom one.
inline bool WritePixelsPng(const uint32_t* pixels, int width, int height, bool bottomUp,
                           const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        std::memcpy(data + y * stride, pixels + (bottomUp ? height - 1 - y : y) * width,
                    static_cast<size_t>(width) * 4);
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

// `write` writes the picture as a PNG to the path it is given.  Differing
// pixels: any channel more than 40 apart.  Allowed: 0.5 % of the picture.
inline void ExpectPictureMatchesGolden(const std::string& goldenPath, const std::string& name,
                                       const std::function<bool(const std::string&)>& write) {
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        ASSERT_TRUE(write(goldenPath));
        return;
    }
    const std::string actualPath = name + ".actual.png";
    ASSERT_TRUE(write(actualPath));
    cairo_surface_t* expected = cairo_image_surface_create_from_png(goldenPath.c_str());
    cairo_surface_t* actual = cairo_image_surface_create_from_png(actualPath.c_str());
    EXPECT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS)
        << "missing reference " << goldenPath;
    EXPECT_EQ(cairo_surface_status(actual), CAIRO_STATUS_SUCCESS);
    const int w = cairo_image_surface_get_width(actual), h = cairo_image_surface_get_height(actual);
    const bool sameSize = cairo_surface_status(expected) == CAIRO_STATUS_SUCCESS &&
                          w == cairo_image_surface_get_width(expected) &&
                          h == cairo_image_surface_get_height(expected);
    EXPECT_TRUE(sameSize) << name << ": the picture's size differs from the reference";
    if (sameSize) {
        const unsigned char* a = cairo_image_surface_get_data(actual);
        const unsigned char* e = cairo_image_surface_get_data(expected);
        const int sa = cairo_image_surface_get_stride(actual),
                  se = cairo_image_surface_get_stride(expected);
        int differing = 0;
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

}  // namespace test_support
