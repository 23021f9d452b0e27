// The resource registry, LoadString, cursors and icons.
#include "platform/user/internal/resources.h"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/crt/internal/paths.h"
#include "platform/gdi/internal/icons.h"
#include "platform/testing.h"
#include "platform/user/internal/errors.h"
#include "platform/user/internal/icon_files.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/state.h"
#include "platform/user/internal/system_bridge.h"

namespace platform::user {

namespace {

// The decoded picture of an icon or cursor, shared by its copies.
struct IconPictures {
    // Either bitmap may be null, and the destructor skips a null one. The struct owns both
    // handles, so they are deleted once the last shared_ptr holding it goes away.
    HBITMAP colour = nullptr, mask = nullptr;
    ~IconPictures() {
        if (colour) DeleteObject(colour);
        if (mask) DeleteObject(mask);
    }
};

// What a handle stands for. Copies have a description of their own, which may be resized, but
// point to the same pictures. The shared flag marks handles that DestroyCursor must leave in
// place.
struct IconObject {
    IconDescription description;
    bool shared;
    // Null when there is no file behind the handle, as with the system cursors; Publish then does
    // nothing.
    std::shared_ptr<IconPictures> pictures;
};

// Reads and decodes an icon or cursor file; null when it is missing or damaged.
std::shared_ptr<IconPictures> LoadPictures(const std::string& path, int width, int height,
                                           POINT* hotspot, SIZE* size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::optional<IconFile> file = DecodeIconFile(data);
    if (!file) return nullptr;
    const IconImage* image = BestIconImage(*file, width, height);
    if (!image) return nullptr;
    auto pictures = std::make_shared<IconPictures>();
    // If this fails, a bitmap already stored in the struct is deleted by its destructor on return.
    if (!MakeIconBitmaps(*image, &pictures->colour, &pictures->mask)) return nullptr;
    // An icon file leaves the caller's hotspot untouched, so the caller must set a default
    // beforehand.
    if (hotspot && file->cursor) *hotspot = image->hotspot;
    if (size) *size = SIZE{image->width, image->height};
    return pictures;
}

// Makes the handle's picture known to GDI (DrawIconEx).
void Publish(uintptr_t handle, const IconObject& object) {
    if (object.pictures)
        platform::gdi::RegisterIcon((HICON)handle, object.pictures->colour, object.pictures->mask);
}

// Must run before the object is erased: erasing can drop the last reference and delete the bitmaps
// that GDI was told about.
void Forget(uintptr_t handle) {
    platform::gdi::UnregisterIcon((HICON)handle);
}

// The registered tables and the cursor/icon objects handed out
// (owner: this file; any thread; guarded by Registry::mutex).
struct Registry {
    // Not recursive, so no function that locks it may be called while it is held. Where S().mutex
    // is needed too, this one is taken first; keep that order to avoid a deadlock.
    std::mutex mutex;
    std::map<UINT, std::u16string> strings;
    std::map<UINT, std::vector<MenuResourceItem>> menus;
    std::map<UINT, std::vector<ACCEL>> accelerators;
    std::map<UINT, DialogResource> dialogs;
    std::map<UINT, ImageResource> cursors;
    std::map<UINT, ImageResource> icons;
    std::map<UINT, std::string> bitmaps;
    std::optional<VersionResource> version;
    std::string folder;
    // Icons and cursors share this one map, which lets DestroyIcon and CopyIcon work on either
    // kind.
    std::map<uintptr_t, IconObject> objects;
    // The flag in the key keeps cursor 5 and icon 5 apart. Each handle here also has an entry in
    // objects.
    std::map<std::pair<bool, UINT>, HICON> sharedHandles;  // (isCursor, id)
    HCURSOR current = nullptr;
    int cursorCount = 0;
};

Registry& R() {
    // Created on first use, so it is ready for other static initialisers, and never deleted, so it
    // outlives static destruction.
    static Registry* registry = new Registry;
    return *registry;
}

// Reads the folder without locking, so the caller must hold the registry mutex. With folder "res",
// "a.cur" becomes "res/a.cur", while "/tmp/a.cur" and an empty name come back unchanged.
std::string FullPath(const std::string& file) {
    if (file.empty()) return file;
    if (file[0] == '/' || R().folder.empty()) return file;
    return R().folder + "/" + file;
}

bool IsSystemCursorId(UINT id) {
    return id >= 32512 && id <= 32651;
}

// The caller holds the registry mutex. An id gets one shared handle per kind, recorded in both
// objects and sharedHandles, so later loads return the same value.
HICON SharedIconLocked(bool cursor, UINT id, bool system, const ImageResource& image,
                       std::shared_ptr<IconPictures> pictures) {
    auto key = std::make_pair(cursor, id);
    auto it = R().sharedHandles.find(key);
    if (it != R().sharedHandles.end()) return it->second;
    uintptr_t value;
    {
        // New handle values come from the shared user state, so its own mutex is held just for
        // this call.
        std::lock_guard<std::mutex> lock(S().mutex);
        value = NewHandleLocked();
    }
    IconObject object{
        {id, cursor, system, FullPath(image.file), image.width, image.height, image.hotspot},
        true,
        std::move(pictures)};
    R().objects[value] = object;
    Publish(value, object);
    R().sharedHandles[key] = (HICON)value;
    return (HICON)value;
}

// Common path of LoadCursorW, LoadIconW and the resource branch of LoadImageW: resolve the id,
// pick a registered or system image, decode its file if it names one, then hand out a shared or a
// private handle. The registry stays locked from the lookup to the return.
HICON LoadIconLike(HINSTANCE instance, LPCWSTR name, bool cursor, bool shared, int cx, int cy) {
    auto ordinal = ResourceOrdinal(name);
    if (!ordinal) {
        SetError(kErrorResourceNameNotFound);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(R().mutex);
    ImageResource image;
    bool system = false;
    auto& table = cursor ? R().cursors : R().icons;
    auto found = table.find(*ordinal);
    // The order of these cases matters. With an instance only the registered table counts. Without
    // one, a system id wins even if the same id is registered, and other ids still fall back to
    // the table.
    if (found != table.end() && instance) {
        image = found->second;
    } else if (!instance && IsSystemCursorId(*ordinal)) {
        // A system image has no file, so it gets a fixed 32 by 32 size, no pictures and a zero or
        // default hotspot as ImageResource sets it.
        system = true;
        image.width = 32;
        image.height = 32;
    } else if (found != table.end()) {
        image = found->second;
    } else {
        SetError(kErrorResourceNameNotFound);
        return nullptr;
    }
    std::shared_ptr<IconPictures> pictures;
    if (shared) {
        // Checked before the file is read, so a repeated load costs no disk access. The first load
        // fixes the size: asking for 16 by 16 after a 32 by 32 load returns the earlier handle
        // unchanged.
        auto known = R().sharedHandles.find(std::make_pair(cursor, *ordinal));
        if (known != R().sharedHandles.end()) return known->second;
    }
    if (!image.file.empty()) {
        // A file that is named must be there and whole: a damaged one is refused.
        SIZE size{0, 0};
        // The requested size, or the registered one when none is given, guides the choice among
        // the file's images.
        pictures = LoadPictures(FullPath(image.file), cx > 0 ? cx : image.width,
                                cy > 0 ? cy : image.height, &image.hotspot, &size);
        if (!pictures) {
            SetError(kErrorResourceDataInvalid);
            return nullptr;
        }
        // Without a requested size the description takes the size of the picture really chosen:
        // registered as 32 wide but decoded from a 48 wide image, it reports 48.
        if (cx <= 0) image.width = size.cx;
        if (cy <= 0) image.height = size.cy;
    }
    // A requested size goes into the description only; the decoded bitmaps keep their own size.
    if (cx > 0) image.width = cx;
    if (cy > 0) image.height = cy;
    if (shared) return SharedIconLocked(cursor, *ordinal, system, image, pictures);
    uintptr_t value;
    {
        std::lock_guard<std::mutex> stateLock(S().mutex);
        value = NewHandleLocked();
    }
    // A private object is not entered in sharedHandles, so each such load yields a new handle that
    // DestroyCursor can remove.
    R().objects[value] = IconObject{
        {*ordinal, cursor, system, FullPath(image.file), image.width, image.height, image.hotspot},
        false,
        pictures};
    Publish(value, R().objects[value]);
    return (HICON)value;
}

// The static instance below registers ClearResources as a reset action during static
// initialisation.
struct ResourcesResetHook {
    ResourcesResetHook() {
        platform::testing::RegisterReset([] { ClearResources(); });
    }
} g_resetHook;

}  // namespace

// Turns a resource name into a number. Both the integer form and the text form "#101" give 101;
// other text names give nothing, since the tables are keyed by number alone.
std::optional<UINT> ResourceOrdinal(LPCWSTR name) {
    // Must come before the next test, because a null pointer would also pass as an integer
    // resource, with id 0.
    if (!name) return std::nullopt;
    if (IS_INTRESOURCE(name)) return (UINT)(uintptr_t)name;
    if (name[0] != u'#') return std::nullopt;
    UINT value = 0;
    size_t i = 1;
    for (; name[i]; ++i) {
        if (name[i] < u'0' || name[i] > u'9') return std::nullopt;
        // For "#101" the value goes 1, 10, 101. A non-digit, as in "#1a", rejects the whole name.
        value = value * 10 + (UINT)(name[i] - u'0');
    }
    // The index never moved, so the name was a bare "#" without digits.
    if (i == 1) return std::nullopt;
    return value;
}

MenuResourceItem MenuItem(UINT id, std::u16string text, UINT flags) {
    return MenuResourceItem{std::move(text), id, flags, {}};
}
// MF_POPUP is added whatever the caller passes, and the id is 0 because a popup is described by
// its child items.
MenuResourceItem MenuPopup(std::u16string text, std::vector<MenuResourceItem> items, UINT flags) {
    return MenuResourceItem{std::move(text), 0, (UINT)(flags | MF_POPUP), std::move(items)};
}
MenuResourceItem MenuSeparator() {
    return MenuResourceItem{u"", 0, (UINT)MF_SEPARATOR, {}};
}

void RegisterStrings(const std::vector<StringResource>& strings) {
    std::lock_guard<std::mutex> lock(R().mutex);
    // A null text is stored as an empty string. An id registered twice keeps the later text.
    for (const auto& s : strings) R().strings[s.id] = s.text ? s.text : u"";
}
void RegisterMenu(UINT id, std::vector<MenuResourceItem> bar) {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().menus[id] = std::move(bar);
}
void RegisterAccelerators(UINT id, std::vector<ACCEL> entries) {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().accelerators[id] = std::move(entries);
}
void RegisterDialog(UINT id, DialogResource dialog) {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().dialogs[id] = std::move(dialog);
}
void RegisterCursor(UINT id, ImageResource image) {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().cursors[id] = std::move(image);
}
void RegisterIcon(UINT id, ImageResource image) {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().icons[id] = std::move(image);
}
void RegisterBitmap(UINT id, std::string file) {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().bitmaps[id] = std::move(file);
}
void RegisterVersion(VersionResource version) {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().version = version;
}
// Passing null just asks whether a version is registered.
bool RegisteredVersion(VersionResource* version) {
    std::lock_guard<std::mutex> lock(R().mutex);
    if (!R().version) return false;
    if (version) *version = *R().version;
    return true;
}
void SetResourceFolder(std::string folder) {
    std::lock_guard<std::mutex> lock(R().mutex);
    // Relative names are joined with the folder when they are looked up, so this also affects
    // files registered earlier. Existing icon objects keep the path they were made with.
    R().folder = std::move(folder);
}
std::string ResourceFolder() {
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().folder;
}

// Returns the registry to its starting state except for system objects, whose handles remain
// valid.
void ClearResources() {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().strings.clear();
    R().menus.clear();
    R().accelerators.clear();
    R().dialogs.clear();
    R().cursors.clear();
    R().icons.clear();
    R().bitmaps.clear();
    R().version.reset();
    R().folder.clear();
    // System cursors stay valid: classes registered once keep their handles.
    for (auto it = R().objects.begin(); it != R().objects.end();) {
        // The flag travels with the description, so copies of a system cursor survive as well.
        if (it->second.description.system) {
            ++it;
        } else {
            Forget(it->first);
            it = R().objects.erase(it);
        }
    }
    // Runs after the loop above because it drops the shared handles whose objects were just
    // erased. A leftover entry would make a later load return a dead handle.
    for (auto it = R().sharedHandles.begin(); it != R().sharedHandles.end();) {
        if (R().objects.count((uintptr_t)it->second))
            ++it;
        else
            it = R().sharedHandles.erase(it);
    }
    R().current = nullptr;
    R().cursorCount = 0;
}

// Hands back a copy, so the result stays usable after the table is changed or cleared. The menu
// and accelerator lookups below work the same way.
std::optional<DialogResource> FindDialogResource(LPCWSTR name) {
    auto id = ResourceOrdinal(name);
    if (!id) return std::nullopt;
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().dialogs.find(*id);
    if (it == R().dialogs.end()) return std::nullopt;
    return it->second;
}

std::optional<std::vector<MenuResourceItem>> FindMenuResource(LPCWSTR name) {
    auto id = ResourceOrdinal(name);
    if (!id) return std::nullopt;
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().menus.find(*id);
    if (it == R().menus.end()) return std::nullopt;
    return it->second;
}

std::optional<std::vector<ACCEL>> FindAcceleratorResource(LPCWSTR name) {
    auto id = ResourceOrdinal(name);
    if (!id) return std::nullopt;
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().accelerators.find(*id);
    if (it == R().accelerators.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> FindBitmapFile(UINT id) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().bitmaps.find(id);
    if (it == R().bitmaps.end()) return std::nullopt;
    // Built while the lock is held, since FullPath reads the folder.
    return FullPath(it->second);
}

// Takes the registry mutex itself, so callers must not hold it. An unknown handle gives nothing.
std::optional<IconDescription> DescribeIcon(HICON icon) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().objects.find((uintptr_t)icon);
    if (it == R().objects.end()) return std::nullopt;
    return it->second.description;
}

}  // namespace platform::user

using namespace platform::user;

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int capacity) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().strings.find(id);
    // With capacity 0 the buffer is not text but the place for a pointer, and the result is the
    // length. The pointer refers to the stored string, so it holds only until that id is
    // registered again or the tables are cleared.
    if (capacity == 0 && buffer) {
        // A read-only pointer to the text itself.
        if (it == R().strings.end()) return 0;
        *(const char16_t**)buffer = it->second.c_str();
        return (int)it->second.size();
    }
    if (it == R().strings.end()) {
        if (buffer && capacity > 0) buffer[0] = 0;
        SetError(kErrorResourceNameNotFound);
        return 0;
    }
    return CopyOut(it->second, buffer, capacity);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int capacity) {
    // Done first so that a missing id leaves an empty string rather than old contents.
    if (buffer && capacity > 0) buffer[0] = 0;
    std::u16string text;
    {
        std::lock_guard<std::mutex> lock(R().mutex);
        auto it = R().strings.find(id);
        if (it == R().strings.end()) return 0;
        // Copied so that the conversion can run without the lock.
        text = it->second;
    }
    (void)instance;
    std::string narrow = ToNarrow(text);
    if (!buffer || capacity <= 0) return 0;
    // Leaves room for the terminator: "Hello" with capacity 4 gives "Hel", a zero, and the result
    // 3. Capacity 1 gives an empty string and 0.
    int n = std::min<int>((int)narrow.size(), capacity - 1);
    std::copy(narrow.begin(), narrow.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    return LoadIconLike(instance, name, true, true, 0, 0);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    return LoadIconLike(instance, name, false, true, 0, 0);
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    bool shared = (flags & LR_SHARED) != 0;
    // An integer name cannot be a path, so it goes to the registered resources even with
    // LR_LOADFROMFILE.
    if ((flags & LR_LOADFROMFILE) && name && !IS_INTRESOURCE(name)) {
        std::optional<std::string> path = platform::crt::ToHostPath(name);
        if (!path) {
            SetError(kErrorResourceNameNotFound);
            return nullptr;
        }
        if (type == IMAGE_BITMAP) return LoadBitmapFile(*path);
        if (type != IMAGE_ICON && type != IMAGE_CURSOR) {
            SetError(kErrorInvalidParameter);
            return nullptr;
        }
        POINT hotspot{0, 0};
        SIZE size{0, 0};
        // The file is read and decoded before the registry is locked, so other threads are not
        // held up by the disk.
        auto pictures = LoadPictures(*path, cx, cy, &hotspot, &size);
        if (!pictures) {
            SetError(kErrorResourceDataInvalid);
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(R().mutex);
        uintptr_t value;
        {
            std::lock_guard<std::mutex> stateLock(S().mutex);
            value = NewHandleLocked();
        }
        // An object from a file has id 0 and is private whatever the flags say. Whether it counts
        // as a cursor follows the requested type, and a size of 0 or less takes the picture's own.
        R().objects[value] =
            IconObject{{0, type == IMAGE_CURSOR, false, *path, cx > 0 ? cx : (int)size.cx,
                        cy > 0 ? cy : (int)size.cy, hotspot},
                       false,
                       pictures};
        Publish(value, R().objects[value]);
        return (HANDLE)value;
    }
    switch (type) {
        case IMAGE_ICON:
            return LoadIconLike(instance, name, false, shared, cx, cy);
        case IMAGE_CURSOR:
            return LoadIconLike(instance, name, true, shared, cx, cy);
        case IMAGE_BITMAP:
            return LoadBitmapW(instance, name);
    }
    SetError(kErrorInvalidParameter);
    return nullptr;
}

BOOL DestroyCursor(HCURSOR cursor) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().objects.find((uintptr_t)cursor);
    if (it == R().objects.end()) {
        SetError(kErrorInvalidCursorHandle);
        return FALSE;
    }
    // A shared handle stays alive and the call still reports success, since other users may have
    // loaded the same one.
    if (!it->second.shared) {
        Forget(it->first);
        // The bitmaps go only if no copy still refers to them.
        R().objects.erase(it);
    }
    return TRUE;
}

BOOL DestroyIcon(HICON icon) {
    return DestroyCursor(icon);
}

HICON CopyIcon(HICON icon) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().objects.find((uintptr_t)icon);
    if (it == R().objects.end()) return nullptr;
    uintptr_t value;
    {
        std::lock_guard<std::mutex> stateLock(S().mutex);
        value = NewHandleLocked();
    }
    IconObject copy = it->second;
    // The copy belongs to the caller even when the original is shared, so DestroyCursor must be
    // able to remove it.
    copy.shared = false;
    R().objects[value] = copy;
    Publish(value, copy);
    return (HICON)value;
}

BOOL GetIconInfo(HICON icon, PICONINFO info) {
    // DescribeIcon locks and unlocks by itself, which is why the pictures need a second lookup
    // further down.
    auto d = DescribeIcon(icon);
    if (!d || !info) return FALSE;
    info->fIcon = !d->isCursor;
    // An icon reports its centre instead of a stored hotspot: 32 by 32 gives 16, 16.
    info->xHotspot = d->isCursor ? (DWORD)d->hotspot.x : (DWORD)(d->width / 2);
    info->yHotspot = d->isCursor ? (DWORD)d->hotspot.y : (DWORD)(d->height / 2);
    // Copies the caller owns, as the system hands them out.
    info->hbmMask = nullptr;
    info->hbmColor = nullptr;
    // Holding this reference keeps the bitmaps alive while they are copied, even if another thread
    // destroys the handle after the lock is released.
    std::shared_ptr<IconPictures> pictures;
    {
        std::lock_guard<std::mutex> lock(R().mutex);
        auto it = R().objects.find((uintptr_t)icon);
        if (it != R().objects.end()) pictures = it->second.pictures;
    }
    // Without pictures both bitmap fields stay null and the call still succeeds.
    if (pictures) {
        info->hbmColor = (HBITMAP)CopyImage(pictures->colour, IMAGE_BITMAP, 0, 0, 0);
        info->hbmMask = (HBITMAP)CopyImage(pictures->mask, IMAGE_BITMAP, 0, 0, 0);
    }
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    {
        std::lock_guard<std::mutex> lock(R().mutex);
        old = R().current;
        R().current = cursor;
    }
    // Called after the lock is released, so the presenter may call back into functions such as
    // GetCursor. Setting the same cursor again sends no notice.
    if (old != cursor) CurrentPresenter().CursorChanged(cursor);
    return old;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().current;
}

int ShowCursor(BOOL show) {
    std::lock_guard<std::mutex> lock(R().mutex);
    // The count starts at 0, so a first call with FALSE returns -1.
    R().cursorCount += show ? 1 : -1;
    return R().cursorCount;
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    auto id = ResourceOrdinal(name);
    if (!id) return nullptr;
    (void)instance;
    // The lookup releases the registry lock before the file is loaded.
    auto path = FindBitmapFile(*id);
    if (!path) {
        SetError(kErrorResourceNameNotFound);
        return nullptr;
    }
    return LoadBitmapFile(*path);
}

// Icons and cursors get a new handle to the same pictures. Bitmaps get a new bitmap, stretched to
// the requested size, where 0 or less keeps the source's size.
HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags) {
    if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
        HICON copy = CopyIcon((HICON)image);
        if (!copy || (cx <= 0 && cy <= 0)) return copy;
        // Locked only now because CopyIcon takes the same mutex. The new handle is looked up
        // again, as it could have been destroyed in between.
        std::lock_guard<std::mutex> lock(R().mutex);
        auto it = R().objects.find((uintptr_t)copy);
        if (it != R().objects.end()) {
            if (cx > 0) it->second.description.width = cx;
            if (cy > 0) it->second.description.height = cy;
        }
        return copy;
    }
    if (type != IMAGE_BITMAP) {
        SetError(kErrorInvalidParameter);
        return nullptr;
    }
    BITMAP source{};
    if (!GetObjectW(image, sizeof source, &source)) return nullptr;
    int width = cx > 0 ? cx : source.bmWidth, height = cy > 0 ? cy : source.bmHeight;
    HBITMAP copy;
    // A one-bit source, such as a mask, stays one-bit unless a DIB section is asked for. Other
    // depths become 32 bits.
    if (source.bmBitsPixel == 1 && !(flags & LR_CREATEDIBSECTION)) {
        copy = CreateBitmap(width, height, 1, 1, nullptr);
    } else {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the rows run from top to bottom.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    if (!copy) return nullptr;
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, image), oldTo = SelectObject(to, copy);
    StretchBlt(to, 0, 0, width, height, from, 0, 0, source.bmWidth, source.bmHeight, SRCCOPY);
    // Both bitmaps must be out of the device contexts before these are deleted, and the source
    // before it can be deleted below.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    // Reached only once a copy exists, so a failed creation leaves the original intact.
    if (flags & LR_COPYDELETEORG) DeleteObject(image);
    return copy;
}
