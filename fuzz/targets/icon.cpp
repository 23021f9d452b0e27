// Icon and cursor files as the resource loader decodes them: every image a
// file holds is turned into its colour and mask bitmaps.
#include "fuzz/support/fuzz_target.h"
#include "platform/user/internal/icon_files.h"
#include "platform/win32.h"

namespace {

int FuzzIcon(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const auto file = platform::user::DecodeIconFile(bytes);
    if (!file) return 0;
    for (const auto& image : file->images) {
        melvanta_fuzz::FuzzCheck(
            image.pixels.size() == size_t(image.width) * size_t(image.height) &&
                image.transparent.size() == image.pixels.size(),
            "an image holds one pixel and one mask bit per position");
        HBITMAP colour = nullptr, mask = nullptr;
        if (platform::user::MakeIconBitmaps(image, &colour, &mask)) {
            DeleteObject(colour);
            DeleteObject(mask);
        }
    }
    platform::user::BestIconImage(*file, 32, 32);
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("icon", FuzzIcon)
