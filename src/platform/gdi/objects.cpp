// The handle table, stock objects, pens, brushes, palettes and the calls that
// select, delete and describe objects.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/gdi/internal/dc.h"
#include "platform/testing.h"

namespace platform::gdi {

namespace {

// The handle table: handle value -> object.  Guarded by Lock(); any thread.
struct Table {
    // The table holds one reference to each object. DCs and pattern brushes may hold more, so
    // erasing an entry ends the handle but not always the object.
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    // The next handle value to give out. It only goes up, in steps of 4 (0x10000, 0x10004, ...),
    // so the handle of a deleted object is not given to a later one and a stale handle simply
    // isn't found.
    uintptr_t next = 0x10000;
};
Table& TheTable() {
    static Table table;
    return table;
}

// No range check and no lock here: StockObject does both, and its limit of 20 must match the size
// of this array. A slot stays null until its object is first asked for.
std::shared_ptr<Object>& StockSlot(int index) {
    static std::shared_ptr<Object> stock[20];
    return stock[index];
}

// Builds a fresh, unregistered object for a stock index, or null for an index without one.
// StockObject marks it as stock, registers it and keeps it, so this normally runs once per index.
std::shared_ptr<Object> MakeStock(int index) {
    auto pen = [](int style, COLORREF colour) {
        auto p = std::make_shared<Pen>();
        p->style = style;
        p->colour = colour;
        return p;
    };
    auto brush = [](UINT style, COLORREF colour) {
        auto b = std::make_shared<Brush>();
        b->style = style;
        b->colour = colour;
        return b;
    };
    auto font = [](const char16_t* face, LONG height, LONG weight) {
        auto f = std::make_shared<Font>();
        // A negative height asks for the character height without internal leading: 8 pt at 96 dpi
        // is 8 * 96 / 72 = 10.67, hence the -11 below.
        f->logFont.lfHeight = height;
        f->logFont.lfWeight = weight;
        f->logFont.lfCharSet = DEFAULT_CHARSET;
        // Copies the name without its terminator. The zeroed logFont supplies that, as long as the
        // name is shorter than lfFaceName.
        std::char_traits<char16_t>::copy(f->logFont.lfFaceName, face,
                                         std::char_traits<char16_t>::length(face));
        return f;
    };
    switch (index) {
        case WHITE_BRUSH:
            return brush(BS_SOLID, RGB(255, 255, 255));
        case LTGRAY_BRUSH:
            return brush(BS_SOLID, RGB(192, 192, 192));
        case GRAY_BRUSH:
            return brush(BS_SOLID, RGB(128, 128, 128));
        case DKGRAY_BRUSH:
            return brush(BS_SOLID, RGB(64, 64, 64));
        case BLACK_BRUSH:
            return brush(BS_SOLID, RGB(0, 0, 0));
        case NULL_BRUSH:
            return brush(BS_NULL, 0);
        // One object serves all DCs, so it can't carry a colour set for a single DC. That is kept
        // in DcState::dcBrushColour, whose default is the same white; DC_PEN and dcPenColour pair
        // up the same way in black.
        case DC_BRUSH:
            return brush(BS_SOLID, RGB(255, 255, 255));
        case WHITE_PEN:
            return pen(PS_SOLID, RGB(255, 255, 255));
        case BLACK_PEN:
            return pen(PS_SOLID, RGB(0, 0, 0));
        case NULL_PEN:
            return pen(PS_NULL, 0);
        case DC_PEN:
            return pen(PS_SOLID, 0);
        // The GUI font is "MS Sans Serif" 8 pt at 96 dpi, as dialogs use it.
        case DEFAULT_GUI_FONT:
            return font(u"MS Sans Serif", -11, FW_NORMAL);
        case SYSTEM_FONT:
            return font(u"MS Sans Serif", -13, FW_BOLD);
        case ANSI_VAR_FONT:
            return font(u"MS Sans Serif", -11, FW_NORMAL);
        case DEVICE_DEFAULT_FONT:
            return font(u"MS Sans Serif", -13, FW_NORMAL);
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT:
            return font(u"Courier New", -13, FW_NORMAL);
        case DEFAULT_PALETTE: {
            auto p = std::make_shared<Palette>();
            static const BYTE base[20][3] = {
                {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
            // The rows are red, green, blue, the order of PALETTEENTRY's first members; the last
            // member, the flags, is 0.
            for (auto& c : base) p->entries.push_back({c[0], c[1], c[2], 0});
            return p;
        }
        default:
            return nullptr;
    }
}

}  // namespace

// Recursive because locked functions call one another: SelectObject calls Lookup, and StockObject
// calls Register, each taking the lock again on the same thread. A function-local static exists
// from its first use, so start-up code in any file may take it.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;  // the module lock: all GDI state, any thread
    return lock;
}

uintptr_t Register(std::shared_ptr<Object> object) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& table = TheTable();
    uintptr_t handle = table.next;
    table.next += 4;
    // The object learns its own handle so that SelectObject and GetCurrentObject can return it
    // without searching the table. This must come before the move below, which leaves `object`
    // null.
    object->handle = handle;
    table.objects[handle] = std::move(object);
    return handle;
}

// The caller gets a shared reference, so the object stays valid in its hands even if another
// thread deletes the handle meanwhile. Unknown and null handles give null, since neither is in the
// table.
std::shared_ptr<Object> Lookup(const void* handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& table = TheTable();
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return found == table.objects.end() ? nullptr : found->second;
}

// False when the handle was not in the table. The object keeps its `handle` value afterwards, but
// looking that value up finds nothing.
bool Unregister(const void* handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return TheTable().objects.erase(reinterpret_cast<uintptr_t>(handle)) > 0;
}

// Makes the object on first request and returns the same one from then on, so its handle stays
// constant. The lock covers both the check and the creation; otherwise two threads could make the
// same stock object twice.
std::shared_ptr<Object> StockObject(int index) {
    if (index < 0 || index >= 20) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& slot = StockSlot(index);
    if (!slot) {
        slot = MakeStock(index);
        if (!slot) return nullptr;
        // DeleteObject, the test reset and LiveObjectCount all go by this flag to leave stock
        // objects alone.
        slot->stock = true;
        Register(slot);
    }
    return slot;
}

HFONT DefaultFont() {
    // The result needs no null check: MakeStock has a case for SYSTEM_FONT.
    return ToHandle<HFONT>(StockObject(SYSTEM_FONT)->handle);
}

COLORREF ResolveColour(COLORREF colour, const Palette* palette) {
    // A high byte of 1 marks a PALETTEINDEX colour with the index in the low 16 bits. With the
    // default palette, 0x01000003 picks entry 3 and gives RGB(128, 128, 0). Without a palette, or
    // with an index past its end, the result is black.
    if ((colour >> 24) == 0x01) {
        unsigned index = colour & 0xFFFF;
        if (palette && index < palette->entries.size()) {
            auto& e = palette->entries[index];
            return RGB(e.peRed, e.peGreen, e.peBlue);
        }
        return 0;
    }
    // Drops the flag byte of a PALETTERGB value: 0x02FF0000 becomes 0x00FF0000, plain blue.
    return colour & 0x00FFFFFF;
}

namespace {
// Successes left before the call fails, -1 never; under Lock().
int g_failsAfter[3] = {-1, -1, -1};

// Its one static instance registers the reset during start-up, so no code has to call it
// explicitly.
struct ObjectsResetHook {
    ObjectsResetHook() {
        testing::RegisterReset([] {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            for (int& left : g_failsAfter) left = -1;
            // Objects leaked by one test must not be visible to the next; stock
            // objects stay (their handles are constant for the process).
            auto& table = TheTable();
            // Erasing from an unordered_map invalidates only the erased iterator, so the loop goes
            // on from the one that erase returns and advances by itself only past stock objects.
            for (auto it = table.objects.begin(); it != table.objects.end();) {
                if (it->second->stock)
                    ++it;
                else
                    it = table.objects.erase(it);
            }
        });
    }
} objectsResetHook;
}  // namespace

bool TestFailureDue(platform::testing::gdi::GdiCall call) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    int& left = g_failsAfter[static_cast<int>(call)];
    if (left < 0) return false;
    // Counts down and fails exactly once. After FailGdiCall(call, 2) the counter reads 2, 1, 0 on
    // three calls: the first two return false, the third returns true and leaves -1, which
    // switches the failure off again.
    return left-- == 0;
}

}  // namespace platform::gdi

namespace platform::testing::gdi {

// A succeedFirst of 0 makes the very next call fail; a negative value cancels a pending failure. A
// new setting replaces the one still counting down for the same call.
void FailGdiCall(GdiCall call, int succeedFirst) {
    std::lock_guard<std::recursive_mutex> guard(platform::gdi::Lock());
    platform::gdi::g_failsAfter[static_cast<int>(call)] = succeedFirst;
}

// Counts handles, not memory: an object that was deleted while a DC still holds it is no longer
// included.
size_t LiveObjectCount() {
    std::lock_guard<std::recursive_mutex> guard(platform::gdi::Lock());
    size_t count = 0;
    for (const auto& entry : platform::gdi::TheTable().objects)
        if (!entry.second->stock) ++count;
    return count;
}

}  // namespace platform::testing::gdi

using namespace platform::gdi;

// ---------------------------------------------------------------- pens and brushes

HPEN CreatePen(int style, int width, COLORREF colour) {
    // The accepted styles are one contiguous range of constants. PS_USERSTYLE lies outside it and
    // is available only through ExtCreatePen, which takes the dash lengths.
    if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
    auto pen = std::make_shared<Pen>();
    pen->style = style;
    // A negative width becomes 0, which Pen defines as one device pixel.
    pen->width = std::max(0, width);
    pen->colour = colour;
    return ToHandle<HPEN>(Register(pen));
}

HPEN CreatePenIndirect(const LOGPEN* logPen) {
    if (!logPen) return nullptr;
    // Only the x member of lopnWidth is the width; y is ignored. CreatePen checks the style.
    return CreatePen(static_cast<int>(logPen->lopnStyle), logPen->lopnWidth.x, logPen->lopnColor);
}

// The checks are spread between the assignments, but the pen is registered only at the end, so a
// refused one is freed on return and leaves no handle behind.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount,
                  const DWORD* styles) {
    if (!brush) return nullptr;
    auto pen = std::make_shared<Pen>();
    pen->extended = true;
    // One DWORD packs style, type, end cap and join; each mask takes out its own part, and
    // GetObjectW puts them together again.
    pen->style = static_cast<int>(style & PS_STYLE_MASK);
    pen->geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    if (!pen->geometric && width != 1) return nullptr;  // cosmetic pens are one pixel wide
    pen->width = static_cast<int>(width);
    pen->endCap = style & PS_ENDCAP_MASK;
    pen->join = style & PS_JOIN_MASK;
    pen->colour = brush->lbColor;
    // A null brush turns the pen into a null pen whatever style was asked for. As this comes
    // before the PS_USERSTYLE check, such a pen needs no dash array.
    if (brush->lbStyle == BS_NULL) pen->style = PS_NULL;
    if (pen->style == PS_USERSTYLE) {
        // A user style needs 1 to 16 entries, which are copied, so the caller may free its array
        // afterwards.
        if (!styles || styleCount == 0 || styleCount > 16) return nullptr;
        pen->userStyle.assign(styles, styles + styleCount);
    }
    return ToHandle<HPEN>(Register(pen));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto brush = std::make_shared<Brush>();
    brush->colour = colour;
    return ToHandle<HBRUSH>(Register(brush));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF colour) {
    // The hatch constants are contiguous, so two comparisons cover them all.
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
    auto brush = std::make_shared<Brush>();
    brush->style = BS_HATCHED;
    brush->hatch = hatch;
    brush->colour = colour;
    return ToHandle<HBRUSH>(Register(brush));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto source = LookupAs<Bitmap>(bitmap, Kind::Bitmap);
    if (!source) return nullptr;
    auto brush = std::make_shared<Brush>();
    brush->style = BS_PATTERN;
    // The brush shares the bitmap instead of copying its pixels. DeleteObject on the bitmap then
    // removes only the handle, and the brush can go on using it.
    brush->pattern = source;
    return ToHandle<HBRUSH>(Register(brush));
}

// lbHatch changes meaning with the style: a hatch constant for BS_HATCHED, a bitmap handle for
// BS_PATTERN. The functions called here do the checking, and a style without a case gives null.
HBRUSH CreateBrushIndirect(const LOGBRUSH* logBrush) {
    if (!logBrush) return nullptr;
    switch (logBrush->lbStyle) {
        case BS_SOLID:
            return CreateSolidBrush(logBrush->lbColor);
        case BS_HATCHED:
            return CreateHatchBrush(static_cast<int>(logBrush->lbHatch), logBrush->lbColor);
        case BS_NULL: {
            auto brush = std::make_shared<Brush>();
            brush->style = BS_NULL;
            return ToHandle<HBRUSH>(Register(brush));
        }
        case BS_PATTERN:
            return CreatePatternBrush(reinterpret_cast<HBITMAP>(logBrush->lbHatch));
        default:
            return nullptr;
    }
}

HGDIOBJ GetStockObject(int index) {
    auto object = StockObject(index);
    return object ? reinterpret_cast<HGDIOBJ>(object->handle) : nullptr;
}

// ---------------------------------------------------------------- palettes

HPALETTE CreatePalette(const LOGPALETTE* logPalette) {
    // 0x300 is the only version that LOGPALETTE defines. Empty palettes are refused, so a palette
    // made here has at least one entry.
    if (!logPalette || logPalette->palVersion != 0x300 || logPalette->palNumEntries == 0)
        return nullptr;
    auto palette = std::make_shared<Palette>();
    // palPalEntry is declared as a short array that continues past the struct, so the caller must
    // supply palNumEntries entries in memory.
    palette->entries.assign(logPalette->palPalEntry,
                            logPalette->palPalEntry + logPalette->palNumEntries);
    return ToHandle<HPALETTE>(Register(palette));
}

UINT GetPaletteEntries(HPALETTE handle, UINT start, UINT count, LPPALETTEENTRY entries) {
    auto palette = LookupAs<Palette>(handle, Kind::Palette);
    if (!palette) return 0;
    UINT size = static_cast<UINT>(palette->entries.size());
    // With no buffer the call is a size query, and start and count are ignored.
    if (!entries) return size;
    if (start >= size) return 0;
    // The check above must come first: with start beyond size, the unsigned subtraction would wrap
    // to a huge count. For 20 entries, start 18 and count 5, n is min(5, 2) = 2.
    UINT n = std::min(count, size - start);
    std::copy_n(palette->entries.begin() + start, n, entries);
    return n;
}

UINT SetPaletteEntries(HPALETTE handle, UINT start, UINT count, const PALETTEENTRY* entries) {
    auto palette = LookupAs<Palette>(handle, Kind::Palette);
    if (!palette || !entries) return 0;
    UINT size = static_cast<UINT>(palette->entries.size());
    if (start >= size) return 0;
    UINT n = std::min(count, size - start);
    // Changes the shared Palette object in place, so DCs that hold it see the new entries without
    // selecting it again.
    std::copy_n(entries, n, palette->entries.begin() + start);
    return n;
}

UINT GetNearestPaletteIndex(HPALETTE handle, COLORREF colour) {
    auto palette = LookupAs<Palette>(handle, Kind::Palette);
    if (!palette) return CLR_INVALID;
    UINT best = 0;
    // -1 means no entry has been compared yet; real distances are 0 or more.
    long bestDistance = -1;
    for (UINT i = 0; i < palette->entries.size(); ++i) {
        const auto& e = palette->entries[i];
        long dr = long(e.peRed) - GetRValue(colour), dg = long(e.peGreen) - GetGValue(colour),
             db = long(e.peBlue) - GetBValue(colour);
        // Squared distance in RGB, which orders entries as the true distance would, without a
        // square root. For RGB(200, 0, 0) in the default palette, entry 1 (128, 0, 0) scores 72 *
        // 72 = 5184 and entry 13 (255, 0, 0) scores 55 * 55 = 3025, so 13 wins.
        long distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equally near entries.
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// ---------------------------------------------------------------- select, delete, describe

DWORD GetObjectType(HGDIOBJ handle) {
    auto object = Lookup(handle);
    if (!object) return 0;
    switch (object->kind) {
        case Kind::Pen:
            return static_cast<Pen&>(*object).extended ? OBJ_EXTPEN : OBJ_PEN;
        case Kind::Brush:
            return OBJ_BRUSH;
        case Kind::Font:
            return OBJ_FONT;
        case Kind::Bitmap:
            return OBJ_BITMAP;
        case Kind::Region:
            return OBJ_REGION;
        case Kind::Palette:
            return OBJ_PAL;
        case Kind::DC:
            // Window, screen, printer and info DCs are all reported as OBJ_DC.
            return static_cast<DC&>(*object).type == DcType::Memory ? OBJ_MEMDC : OBJ_DC;
    }
    return 0;
}

// Puts the object into the DC's state and returns the handle of the one it replaces, for the
// caller to select back later. The state holds a shared reference, so a pen, brush or font deleted
// while selected stays usable in this DC.
HGDIOBJ SelectObject(HDC dcHandle, HGDIOBJ handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(dcHandle);
    auto object = Lookup(handle);
    if (!dc || !object) return nullptr;
    auto previous = [](const std::shared_ptr<Object>& old) {
        return old ? reinterpret_cast<HGDIOBJ>(old->handle) : nullptr;
    };
    switch (object->kind) {
        case Kind::Pen: {
            HGDIOBJ old = previous(dc->state.pen);
            dc->state.pen = std::static_pointer_cast<Pen>(object);
            return old;
        }
        case Kind::Brush: {
            HGDIOBJ old = previous(dc->state.brush);
            dc->state.brush = std::static_pointer_cast<Brush>(object);
            return old;
        }
        case Kind::Font: {
            HGDIOBJ old = previous(dc->state.font);
            dc->state.font = std::static_pointer_cast<Font>(object);
            return old;
        }
        case Kind::Bitmap: {
            // Asked before the other bitmap checks, so a selection that would be refused anyway
            // also uses up one of the counted calls.
            if (TestFailureDue(platform::testing::gdi::GdiCall::SelectBitmap)) return nullptr;
            // Only memory DCs hold bitmaps, and a bitmap sits in one DC at a time.
            auto bitmap = std::static_pointer_cast<Bitmap>(object);
            if (dc->type != DcType::Memory) return nullptr;
            // Selecting the bitmap already in this DC succeeds and changes no count. This has to
            // precede the next check, which would otherwise refuse it as in use, by this very DC.
            if (bitmap == dc->state.bitmap) return handle;
            // A stock bitmap is exempt and may sit in several DCs at once, so its count can exceed
            // 1.
            if (bitmap->selectedInto > 0 && !bitmap->stock) return nullptr;
            HGDIOBJ old = previous(dc->state.bitmap);
            // The counts must move together with the state: DeleteObject refuses a bitmap while
            // its count is above 0, so a missed decrement would make it undeletable.
            if (dc->state.bitmap) --dc->state.bitmap->selectedInto;
            dc->state.bitmap = bitmap;
            ++bitmap->selectedInto;
            return old;
        }
        case Kind::Region: {
            // A region becomes the clip instead of a selected object, so the return value is
            // SelectClipRgn's integer result in a handle's type, not a handle to restore.
            int result = SelectClipRgn(dcHandle, static_cast<HRGN>(handle));
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(result));
        }
        // Palettes and DCs end up here; note that this failure is HGDI_ERROR, while the others
        // above return null.
        default:
            return HGDI_ERROR;
    }
}

// Returns the handle stored in the selected object itself. If that object was deleted while
// selected, the value is stale and Lookup no longer finds it.
HGDIOBJ GetCurrentObject(HDC dcHandle, UINT type) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(dcHandle);
    if (!dc) return nullptr;
    std::shared_ptr<Object> object;
    switch (type) {
        case OBJ_PEN:
            object = dc->state.pen;
            break;
        case OBJ_BRUSH:
            object = dc->state.brush;
            break;
        case OBJ_FONT:
            object = dc->state.font;
            break;
        case OBJ_BITMAP:
            object = dc->state.bitmap;
            break;
        case OBJ_PAL:
            object = dc->state.palette;
            break;
        default:
            return nullptr;
    }
    return object ? reinterpret_cast<HGDIOBJ>(object->handle) : nullptr;
}

BOOL DeleteObject(HGDIOBJ handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto object = Lookup(handle);
    // DCs share the handle table but are not deleted through this call.
    if (!object || object->kind == Kind::DC) return FALSE;
    if (object->stock) return TRUE;  // deleting a stock object is harmless
    // A bitmap still selected into a DC cannot be deleted.
    if (object->kind == Kind::Bitmap && static_cast<Bitmap&>(*object).selectedInto > 0)
        return FALSE;
    // Only the table's reference goes. The object is destroyed when the last holder lets go, which
    // may be a DC or a brush using it as a pattern.
    Unregister(handle);
    return TRUE;
}

int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto object = Lookup(handle);
    if (!object) return 0;
    // All kinds answer through this helper. Without a buffer it returns the full length; otherwise
    // it copies at most `size` bytes and returns that number, so a short buffer gets a truncated
    // struct. A size of 28 for a LOGFONTW yields just the fields before lfFaceName, and 0 or less
    // yields 0.
    auto put = [&](const void* data, int length) {
        if (!buffer) return length;
        int n = std::min(size, length);
        if (n <= 0) return 0;
        std::memcpy(buffer, data, static_cast<size_t>(n));
        return n;
    };
    switch (object->kind) {
        case Kind::Pen: {
            auto& pen = static_cast<Pen&>(*object);
            if (pen.extended) {
                EXTLOGPEN ext{};
                ext.elpPenStyle =
                    DWORD(pen.style) | pen.endCap | pen.join | (pen.geometric ? PS_GEOMETRIC : 0);
                ext.elpWidth = DWORD(pen.width);
                ext.elpBrushStyle = BS_SOLID;
                ext.elpColor = pen.colour;
                return put(&ext, sizeof ext);
            }
            LOGPEN logPen{UINT(pen.style), {pen.width, 0}, pen.colour};
            return put(&logPen, sizeof logPen);
        }
        case Kind::Brush: {
            auto& brush = static_cast<Brush&>(*object);
            LOGBRUSH logBrush{brush.style, brush.colour, ULONG_PTR(brush.hatch)};
            return put(&logBrush, sizeof logBrush);
        }
        case Kind::Font:
            return put(&static_cast<Font&>(*object).logFont, sizeof(LOGFONTW));
        case Kind::Palette: {
            // A palette reports only its number of entries, as a WORD; the colours come from
            // GetPaletteEntries.
            WORD count = WORD(static_cast<Palette&>(*object).entries.size());
            return put(&count, sizeof count);
        }
        case Kind::Bitmap: {
            auto& bitmap = static_cast<Bitmap&>(*object);
            // The caller's size selects the struct: a DIB section gives a DIBSECTION only if there
            // is room for a whole one, else the plain BITMAP below. This holds for a size query
            // with a null buffer too.
            if (bitmap.dibSection && size >= int(sizeof(DIBSECTION))) {
                DIBSECTION ds{};
                ds.dsBm = {0,
                           bitmap.width,
                           bitmap.height,
                           bitmap.stride,
                           1,
                           WORD(bitmap.bitsPerPixel),
                           bitmap.bits};
                ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
                ds.dsBmih.biWidth = bitmap.width;
                // The sign carries the row order: positive for bottom-up, negative for top-down.
                ds.dsBmih.biHeight = bitmap.bottomUp ? bitmap.height : -bitmap.height;
                ds.dsBmih.biPlanes = 1;
                ds.dsBmih.biBitCount = WORD(bitmap.bitsPerPixel);
                ds.dsBmih.biSizeImage = DWORD(bitmap.stride * bitmap.height);
                ds.dsBmih.biClrUsed = DWORD(bitmap.colourTable.size());
                return put(&ds, sizeof ds);
            }
            // Bitmaps that are not DIB sections report rows padded to 16 bits, computed here and
            // not taken from `stride`: 5 pixels of 24 bits give (120 + 15) / 16 = 8 words, 16
            // bytes. Their bits pointer is null, because only DIB sections expose their memory.
            BITMAP bm{0,
                      bitmap.width,
                      bitmap.height,
                      bitmap.dibSection ? bitmap.stride
                                        : ((bitmap.width * bitmap.bitsPerPixel + 15) / 16) * 2,
                      1,
                      WORD(bitmap.bitsPerPixel),
                      bitmap.dibSection ? bitmap.bits : nullptr};
            return put(&bm, sizeof bm);
        }
        default:
            return 0;
    }
}

int GetObjectA(HGDIOBJ handle, int size, LPVOID buffer) {
    auto object = Lookup(handle);
    if (object && object->kind == Kind::Font) {
        const LOGFONTW& wide = static_cast<Font&>(*object).logFont;
        LOGFONTA narrow{};
        // LOGFONTA and LOGFONTW have the same layout up to lfFaceName, so everything before it is
        // copied as one block and only the name needs converting.
        std::memcpy(&narrow, &wide, offsetof(LOGFONTW, lfFaceName));
        // Characters below 0x100 keep their value as a single byte and others become '?'. The
        // whole array is converted, which carries the terminator along.
        for (int i = 0; i < LF_FACESIZE; ++i)
            narrow.lfFaceName[i] = wide.lfFaceName[i] < 0x100 ? char(wide.lfFaceName[i]) : '?';
        if (!buffer) return sizeof narrow;
        int n = std::min<int>(size, sizeof narrow);
        std::memcpy(buffer, &narrow, static_cast<size_t>(std::max(0, n)));
        // A negative size copies nothing and returns 0.
        return std::max(0, n);
    }
    // Fonts are the only kind whose description contains text, so the rest have the same result in
    // both versions.
    return GetObjectW(handle, size, buffer);
}
