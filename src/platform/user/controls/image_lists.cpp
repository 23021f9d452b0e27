// Image lists: a strip of equal cells kept as a 32-bit colour bitmap and a
// one-bit mask (1 = transparent), drawn with the mask as icons are.
#include <algorithm>
#include <mutex>
#include <set>

#include "platform/user/internal/state.h"

// Keeps equal-sized images side by side in one colour bitmap and a matching mask, with cell i
// starting at x = i * width. The handle is a pointer to this record, and functions taking one look
// it up in a set of live lists before using it. Adding images goes through Grow, which replaces
// both bitmaps, then fills the new cells and raises the count. Drawing ANDs the mask onto the
// target and XORs the colours over it, which works because hidden pixels are stored black.
struct ImageListRecord {
    int width = 0, height = 0;
    UINT flags = 0;
    int count = 0;
    HBITMAP colour = nullptr;  // count * width x height
    HBITMAP mask = nullptr;
    COLORREF background = CLR_NONE;
};

namespace {

// Every live list (owner: this file; any thread; guarded by its mutex), so a
// destroyed or foreign handle is refused.
std::mutex g_mutex;
// Call with g_mutex held. The set is built on first use, so it does not depend on the order in
// which globals are initialised.
std::set<ImageListRecord*>& Lists() {
    static std::set<ImageListRecord*> lists;
    return lists;
}

bool Valid(HIMAGELIST list) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Compares the pointer value without following it, so a handle whose record is already deleted
    // can be tested.
    return list && Lists().count(list);
}

HBITMAP NewColour(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = std::max(1, width);
    // A negative height makes the bitmap top-down, and the floor of 1 avoids a zero size, which
    // CreateDIBSection rejects.
    info.bmiHeader.biHeight = -std::max(1, height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Makes room for `more` cells, keeping the ones there.
void Grow(ImageListRecord& list, int more) {
    int cells = list.count + more;
    HBITMAP colour = NewColour(cells * list.width, list.height);
    HBITMAP mask =
        CreateBitmap(std::max(1, cells * list.width), std::max(1, list.height), 1, 1, nullptr);
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    // New cells start fully transparent.
    HGDIOBJ oldTo = SelectObject(to, mask);
    PatBlt(to, 0, 0, cells * list.width, list.height, WHITENESS);
    if (list.mask) {
        HGDIOBJ oldFrom = SelectObject(from, list.mask);
        BitBlt(to, 0, 0, list.count * list.width, list.height, from, 0, 0, SRCCOPY);
        SelectObject(from, oldFrom);
    }
    SelectObject(to, colour);
    // Black is the neutral value for the XOR step of drawing, so an unfilled cell shows nothing.
    PatBlt(to, 0, 0, cells * list.width, list.height, BLACKNESS);
    if (list.colour) {
        HGDIOBJ oldFrom = SelectObject(from, list.colour);
        BitBlt(to, 0, 0, list.count * list.width, list.height, from, 0, 0, SRCCOPY);
        SelectObject(from, oldFrom);
    }
    // The new bitmap has to leave this DC, because a bitmap can be selected into only one DC at a
    // time.
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    if (list.colour) DeleteObject(list.colour);
    if (list.mask) DeleteObject(list.mask);
    list.colour = colour;
    list.mask = mask;
}

// Copies cells from a bitmap into the list at `first`; `maskOf` decides each
// pixel's transparency from its colour and the optional mask bitmap.
int AddCells(HIMAGELIST list, HBITMAP image, HBITMAP maskImage, bool byColour, COLORREF key) {
    if (!Valid(list) || !image) return -1;
    BITMAP bm{};
    if (!GetObjectW(image, sizeof bm, &bm) || bm.bmWidth < list->width) return -1;
    // Division drops a partial cell: a bitmap 50 wide with 16-pixel cells adds three and ignores
    // the last two columns.
    int cells = bm.bmWidth / list->width;
    int first = list->count;
    // Must come before the list's bitmaps are selected below, since it replaces both of them.
    Grow(*list, cells);
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, image);
    HGDIOBJ oldTo = SelectObject(to, list->colour);
    BitBlt(to, first * list->width, 0, cells * list->width, list->height, from, 0, 0, SRCCOPY);
    // CLR_DEFAULT takes the top-left pixel of the source image as the transparent colour.
    if (byColour && key == CLR_DEFAULT) key = GetPixel(from, 0, 0);
    bool masked = (list->flags & ILC_MASK) && (byColour ? key != CLR_NONE : maskImage != nullptr);
    // Mask: opaque unless the mask bitmap or the key colour says otherwise.
    SelectObject(to, list->mask);
    // Grow left the new cells white, meaning transparent; black makes them opaque before single
    // pixels are hidden again.
    PatBlt(to, first * list->width, 0, cells * list->width, list->height, BLACKNESS);
    if (masked) {
        HDC maskDc = CreateCompatibleDC(nullptr);
        HGDIOBJ oldMask = maskImage ? SelectObject(maskDc, maskImage) : nullptr;
        HDC colourDc = CreateCompatibleDC(nullptr);
        // Possible because `to` has already moved on to the mask and released the colour bitmap.
        HGDIOBJ oldColour = SelectObject(colourDc, list->colour);
        // Rows below a source shorter than the cell are not visited and stay opaque in the mask.
        for (int y = 0; y < list->height && y < bm.bmHeight; ++y)
            for (int x = 0; x < cells * list->width; ++x) {
                bool hidden =
                    byColour ? GetPixel(from, x, y) == key : GetPixel(maskDc, x, y) != RGB(0, 0, 0);
                if (!hidden) continue;
                SetPixel(to, first * list->width + x, y, RGB(255, 255, 255));
                // Hidden pixels are black in the image so the mask draw shows the background.
                SetPixel(colourDc, first * list->width + x, y, RGB(0, 0, 0));
            }
        SelectObject(colourDc, oldColour);
        DeleteDC(colourDc);
        if (maskImage) SelectObject(maskDc, oldMask);
        DeleteDC(maskDc);
    }
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    // Raised after the copying, so `first` still names the first new cell and is the index
    // returned.
    list->count += cells;
    return first;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return nullptr;
    auto* list = new ImageListRecord;
    list->width = cx;
    list->height = cy;
    list->flags = flags;
    std::lock_guard<std::mutex> lock(g_mutex);
    // A new list has no bitmaps yet; the first Grow creates them.
    Lists().insert(list);
    return list;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Erasing under the lock lets one caller win, so a second destroy of the same handle gets
        // FALSE instead of freeing twice.
        if (!list || !Lists().erase(list)) return FALSE;
    }
    if (list->colour) DeleteObject(list->colour);
    if (list->mask) DeleteObject(list->mask);
    delete list;
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    return Valid(list) ? list->count : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    if (!Valid(list)) return FALSE;
    if (cx) *cx = list->width;
    if (cy) *cy = list->height;
    return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    return AddCells(list, image, mask, false, CLR_NONE);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour) {
    return AddCells(list, image, nullptr, true, maskColour);
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    if (!Valid(list) || index < -1 || index >= list->count) return -1;
    if (index == -1) {
        Grow(*list, 1);
        // Index -1 appends: the cell just made by Grow takes the old count as its index.
        index = list->count++;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    // The icon's mask, then its colours, each drawn into its own bitmap.
    HGDIOBJ old = SelectObject(dc, list->mask);
    // Both halves of the cell are reset first, so nothing of a replaced icon remains under the new
    // one.
    PatBlt(dc, index * list->width, 0, list->width, list->height, WHITENESS);
    DrawIconEx(dc, index * list->width, 0, icon, list->width, list->height, 0, nullptr, DI_MASK);
    SelectObject(dc, list->colour);
    PatBlt(dc, index * list->width, 0, list->width, list->height, BLACKNESS);
    DrawIconEx(dc, index * list->width, 0, icon, list->width, list->height, 0, nullptr, DI_IMAGE);
    SelectObject(dc, old);
    DeleteDC(dc);
    return index;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour) {
    if (!Valid(list)) return CLR_NONE;
    COLORREF old = list->background;
    list->background = colour;
    return old;
}

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy,
                      COLORREF background, COLORREF, UINT style) {
    if (!Valid(list) || index < 0 || index >= list->count) return FALSE;
    // A size of 0 or less means the whole cell. Other sizes select how much is copied, since
    // BitBlt does not scale.
    int w = dx > 0 ? dx : list->width, h = dy > 0 ? dy : list->height;
    // CLR_DEFAULT defers to the list's own colour, which is CLR_NONE, meaning see-through, until
    // ImageList_SetBkColor changes it.
    if (background == CLR_DEFAULT) background = list->background;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, list->mask);
    bool masked = (list->flags & ILC_MASK) && !(style & ILD_IMAGE);
    if (style & ILD_MASK) {
        BitBlt(dc, x, y, w, h, source, index * list->width, 0, SRCCOPY);
    } else if (masked && background == CLR_NONE) {
        // White mask pixels keep the target and black ones clear it. Over 0x336699, a hidden pixel
        // stays 0x336699 and is XORed with 0, while an opaque 0x112233 is XORed into 0 and appears
        // unchanged.
        BitBlt(dc, x, y, w, h, source, index * list->width, 0, SRCAND);
        SelectObject(source, list->colour);
        BitBlt(dc, x, y, w, h, source, index * list->width, 0, SRCINVERT);
    } else {
        if (masked) {  // transparent pixels take the background colour
            HBRUSH brush = CreateSolidBrush(background);
            RECT r{x, y, x + w, y + h};
            FillRect(dc, &r, brush);
            DeleteObject(brush);
            BitBlt(dc, x, y, w, h, source, index * list->width, 0, SRCAND);
            SelectObject(source, list->colour);
            BitBlt(dc, x, y, w, h, source, index * list->width, 0, SRCINVERT);
        } else {
            SelectObject(source, list->colour);
            BitBlt(dc, x, y, w, h, source, index * list->width, 0, SRCCOPY);
        }
    }
    SelectObject(source, old);
    DeleteDC(source);
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
    return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

HIMAGELIST ImageList_LoadImageW(HINSTANCE instance, LPCWSTR name, int cx, int, COLORREF maskColour,
                                UINT type, UINT flags) {
    if (type != IMAGE_BITMAP) return nullptr;
    HBITMAP bitmap = (HBITMAP)LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, flags);
    if (!bitmap) return nullptr;
    BITMAP bm{};
    GetObjectW(bitmap, sizeof bm, &bm);
    // The bitmap's height becomes the cell height and cx the cell width, so 64 x 16 with cx 16
    // gives four cells. Without a key colour no mask is requested and the images are drawn opaque.
    HIMAGELIST list =
        ImageList_Create(cx, bm.bmHeight, maskColour == CLR_NONE ? 0 : ILC_MASK, 0, 0);
    // Fails for example when the bitmap is narrower than one cell; the empty list is then
    // destroyed so the caller gets null.
    if (list && AddCells(list, bitmap, nullptr, true, maskColour) < 0) {
        ImageList_Destroy(list);
        list = nullptr;
    }
    // AddCells copied the pixels, so the loaded bitmap is released on success and failure alike.
    DeleteObject(bitmap);
    return list;
}
