// Bitmap files as the resource loader reads them.
#include "fuzz/support/fuzz_target.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/win32.h"

namespace {

int FuzzBitmap(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    if (HBITMAP bitmap = platform::user::LoadBitmapBytes(bytes)) DeleteObject(bitmap);
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("bitmap", FuzzBitmap)
