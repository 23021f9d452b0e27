// Registry: keys, values, views, access, and the file store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry/internal/paths.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace {

namespace fs = std::filesystem;

// Exercises the registry calls against a store kept in memory or in a text file, checking status
// codes, sizes, types, views and access rights. Tests on the settings path get their key from
// OpenSection, write through SetText and SetDword, and read back through GetText and GetDword.
// Tests on the RegistryFile fixture first point the store at a file of their own, and TearDown
// puts it back in memory. Changes reach that file when a key is closed or flushed, so those tests
// do one or the other before reading its text.
constexpr REGSAM kReadWrite = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// The settings path the shell opens: SOFTWARE, then the maker key in the
// 32-bit view, the product and the section.
HKEY OpenSection(HKEY root, const char16_t* section, DWORD* disposition = nullptr) {
    HKEY software = nullptr, maker = nullptr, product = nullptr, result = nullptr;
    // SOFTWARE is opened, not created, so this also expects a fresh store to hold it already.
    EXPECT_EQ(RegOpenKeyExW(root, u"SOFTWARE", 0, KEY_QUERY_VALUE, &software), ERROR_SUCCESS);
    // The view flag is given here alone. The keys below carry none and stay in their parent's
    // view, so a section is saved under a header that begins with 32.
    EXPECT_EQ(RegCreateKeyExW(software, u"Orlevant", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WOW64_32KEY | KEY_QUERY_VALUE, nullptr, &maker, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(maker, u"Melvanta", 0, nullptr, 0, KEY_QUERY_VALUE, nullptr, &product,
                              nullptr),
              ERROR_SUCCESS);
    // The section may hold backslashes, as in Velto\\Global settings. Missing levels are created
    // on the way, and the disposition speaks of the last one.
    LSTATUS status =
        RegCreateKeyExW(product, section, 0, nullptr, 0, kReadWrite, nullptr, &result, disposition);
    // Asking for write access fails under read-only machine keys, so the key is asked for again
    // with read access alone. The caller then gets a usable handle whose writes are refused.
    if (status != ERROR_SUCCESS)
        status = RegCreateKeyExW(product, section, 0, nullptr, 0, KEY_READ, nullptr, &result,
                                 disposition);
    // The handles to the upper keys can go, as the section's handle does not depend on them. The
    // caller owns the returned handle and must close it; null means both attempts failed.
    for (HKEY key : {product, maker, software}) RegCloseKey(key);
    return status == ERROR_SUCCESS ? result : nullptr;
}

// The size is in bytes and counts the closing zero: "True" gives (4 + 1) * 2 = 10. The view must
// therefore be followed by a zero in memory, as a literal is. A failed ASSERT leaves this helper
// only, and the calling test runs on.
void SetText(HKEY key, const char16_t* name, std::u16string_view text) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>((text.size() + 1) * 2)),
              ERROR_SUCCESS);
}

void SetDword(HKEY key, const char16_t* name, DWORD value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
}

// The buffer holds 511 characters and a zero. A longer text, like a missing value, comes back as
// "<error>", which a comparison in the test then shows. The result ends at the first zero, so this
// does not suit text with zeros inside.
std::u16string GetText(HKEY key, const char16_t* name) {
    char16_t buffer[512];
    DWORD size = sizeof buffer, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return u"<error>";
    EXPECT_EQ(type, REG_SZ);
    return buffer;
}

DWORD GetDword(HKEY key, const char16_t* name) {
    // The odd starting value makes a failed read visible in the caller's comparison too, since
    // EXPECT_EQ does not stop the helper.
    DWORD value = 0xDEADBEEF, size = 4;
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    return value;
}

// Opens the same path twice: the first pass must create the last key, the second must find it
// under another spelling.
TEST(Registry, FreshStoreCreatesTheWholePathAndReportsDisposition) {
    DWORD disposition = 0;
    HKEY section = OpenSection(HKEY_CURRENT_USER, u"Velto\\Global settings", &disposition);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(section);
    section = OpenSection(HKEY_CURRENT_USER, u"velto\\GLOBAL SETTINGS",
                          &disposition);  // case-insensitive
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(section);
    HKEY missing = nullptr;
    // Unlike the create call, opening never makes a missing key, so the status tells whether the
    // path exists.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Nobody", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ValuesRoundTripWithTypesAndSizes) {
    HKEY key = OpenSection(HKEY_CURRENT_USER, u"General settings");
    ASSERT_NE(key, nullptr);
    SetText(key, u"Toolbar", u"True");
    // -12 is stored as 0xFFFFFFF4. Casting back to LONG below gives -12 again, which shows that
    // all 32 bits survive.
    SetDword(key, u"Offset", static_cast<DWORD>(-12));
    BYTE placement[44];
    // The cast wraps at 256, so i = 37 gives 259 - 256 = 3. The pattern has a zero at the start
    // and bytes above 0x7F, which text handling would spoil.
    for (int i = 0; i < 44; ++i) placement[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(RegSetValueExW(key, u"Placement", 0, REG_BINARY, placement, 44), ERROR_SUCCESS);

    // Written as Toolbar and read as toolbar, because value names match without regard to case.
    EXPECT_EQ(GetText(key, u"toolbar"), u"True");
    EXPECT_EQ(static_cast<LONG>(GetDword(key, u"Offset")), -12);
    BYTE back[44] = {};
    DWORD size = 44, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"Placement", nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::memcmp(back, placement, 44), 0);

    // Text stored without its zero still comes back terminated.
    const char16_t bare[] = {u'a', u'b'};
    // Four bytes are the two characters alone, with no zero counted.
    ASSERT_EQ(RegSetValueExW(key, u"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare), 4),
              ERROR_SUCCESS);
    size = 0;
    // A null buffer asks for the size only. The answer is 6: the 4 stored bytes and 2 for the zero
    // that is added on reading.
    ASSERT_EQ(RegQueryValueExW(key, u"Bare", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(GetText(key, u"Bare"), u"ab");

    EXPECT_EQ(RegQueryValueExW(key, u"Nothing", nullptr, nullptr, back, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// A query with too little room must fail as a whole: it reports the size needed and writes no part
// of the text.
TEST(Registry, ShortBufferGivesMoreDataAndTheSizeAndLeavesTheBuffer) {
    HKEY key = OpenSection(HKEY_CURRENT_USER, u"General settings");
    SetText(key, u"Name", u"Twelve chars");
    char16_t buffer[8];
    // The filler shows whether the failed query touched the buffer.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    DWORD size = sizeof buffer;
    EXPECT_EQ(
        RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_MORE_DATA);
    // "Twelve chars" has 12 characters, so (12 + 1) * 2 = 26 bytes are needed while the buffer
    // offers 16.
    EXPECT_EQ(size, 26u);
    EXPECT_EQ(buffer[0], u'#');
    size = 24;  // room for the characters but not the zero
    // The array could hold all 26 bytes. The refusal must come from the 24 passed as the size, not
    // from the real length of the array.
    char16_t exact[13];
    EXPECT_EQ(
        RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size),
        ERROR_MORE_DATA);
    RegCloseKey(key);
}

// Text written through the wide form is read through the narrow one, and the other way round, so
// both must share one stored form.
TEST(Registry, NarrowFormsConvertTextThroughTheAnsiCodePage) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Derevuva Software\\DerevuvaDiagnostics", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // A null name stands for the key's default value.
    SetText(key, nullptr, u"Win9X \u20ac\u0100");  // default value; U+0100 has no 1252 form
    char buffer[260];
    DWORD size = sizeof buffer, type = 0;
    ASSERT_EQ(
        RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The narrow size counts bytes: 6 for "Win9X " with its space, 1 for the euro sign, 1 for the
    // question mark that replaces U+0100, and 1 for the zero.
    EXPECT_EQ(size, 9u);
    EXPECT_STREQ(buffer, "Win9X \x80?");

    const char narrow[] = "caf\xE9";
    // Narrow sizes are in bytes too: 4 characters and the zero make 5. The byte 0xE9 must be
    // stored as U+00E9, which the wide read below confirms.
    ASSERT_EQ(RegSetValueExA(key, "Label", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow), 5),
              ERROR_SUCCESS);
    EXPECT_EQ(GetText(key, u"Label"), u"caf\u00e9");
    RegCloseKey(key);
    HKEY reopened = nullptr;
    // The key outlives its closed handle and is found again under a path in different case.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\derevuva software\\DerevuvaDiagnostics",
                            0, KEY_QUERY_VALUE, &reopened),
              ERROR_SUCCESS);
    RegCloseKey(reopened);
}

// The same path is made in both views with different text, so a mix-up between them shows as the
// wrong string.
TEST(Registry, ViewsAreKeptApart) {
    HKEY key32 = nullptr, key64 = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelmora\\Derevuva\\ApplicationPath", 0,
                        nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key64, nullptr),
        ERROR_SUCCESS);
    SetText(key64, nullptr, u"Z:\\opt\\derevuva");
    HKEY probe = nullptr;
    // Both probes must come before the 32-bit key is created below, since they would find it
    // afterwards.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelmora", 0,
                            KEY_QUERY_VALUE | KEY_WOW64_32KEY, &probe),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelmora", 0, KEY_QUERY_VALUE, &probe),
              ERROR_FILE_NOT_FOUND);  // no flag: the 32-bit view

    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelmora\\Derevuva\\ApplicationPath", 0,
                        nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key32, nullptr),
        ERROR_SUCCESS);
    SetText(key32, nullptr, u"Z:\\opt\\derevuva32");
    // Reading the 64-bit key after the 32-bit write shows that the second text did not replace the
    // first.
    EXPECT_EQ(GetText(key64, nullptr), u"Z:\\opt\\derevuva");
    // An empty name reaches the default value just as a null one does.
    EXPECT_EQ(GetText(key32, u""), u"Z:\\opt\\derevuva32");

    // A sub-key opened without a flag stays in its parent's view.
    HKEY software64 = nullptr, child = nullptr;
    // The flag is given on SOFTWARE only; the child opened below inherits the view and must read
    // the 64-bit text.
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ | KEY_WOW64_64KEY, &software64),
        ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(software64, u"Kelmora\\Derevuva\\ApplicationPath", 0, KEY_READ, &child),
              ERROR_SUCCESS);
    EXPECT_EQ(GetText(child, nullptr), u"Z:\\opt\\derevuva");
    for (HKEY key : {key32, key64, software64, child}) RegCloseKey(key);
}

TEST(Registry, ReadOnlyMachineKeysFallBackToReadAndRefuseWrites) {
    // The key and its value have to exist before the switch below, because neither could be made
    // after it.
    HKEY section = OpenSection(HKEY_LOCAL_MACHINE, u"Velto\\DataPath");
    ASSERT_NE(section, nullptr);
    SetText(section, u"ResourcePath", u"Z:\\usr\\share\\melvanta\\");
    RegCloseKey(section);

    platform::testing::SetMachineKeysReadOnly(true);
    HKEY product = nullptr, readOnly = nullptr, denied = nullptr;
    // No view flag is needed: the default is the 32-bit view, where OpenSection made the product
    // key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orlevant\\Melvanta", 0, KEY_QUERY_VALUE,
                            &product),
              ERROR_SUCCESS);
    // The key exists, yet the call fails, because the requested rights include writing. It does
    // not quietly hand back a weaker handle.
    EXPECT_EQ(RegCreateKeyExW(product, u"Velto\\DataPath", 0, nullptr, 0, kReadWrite, nullptr,
                              &denied, nullptr),
              ERROR_ACCESS_DENIED);
    // With read rights the create call simply opens the existing key. OpenSection relies on this
    // for its second attempt.
    ASSERT_EQ(RegCreateKeyExW(product, u"Velto\\DataPath", 0, nullptr, 0, KEY_READ, nullptr,
                              &readOnly, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(GetText(readOnly, u"ResourcePath"), u"Z:\\usr\\share\\melvanta\\");
    const char16_t text[] = u"x";
    EXPECT_EQ(RegSetValueExW(readOnly, u"ResourcePath", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text), 4),
              ERROR_ACCESS_DENIED);
    // Read access alone is asked for, but the key does not exist, and making it would change the
    // machine keys.
    EXPECT_EQ(RegCreateKeyExW(product, u"New", 0, nullptr, 0, KEY_READ, nullptr, &denied, nullptr),
              ERROR_ACCESS_DENIED);
    // HKCU is unaffected.
    HKEY user = OpenSection(HKEY_CURRENT_USER, u"Global settings");
    ASSERT_NE(user, nullptr);
    // SetDword asserts success, so this write is itself the check that user keys stay writable.
    SetDword(user, u"Count", 3);
    for (HKEY key : {product, readOnly, user}) RegCloseKey(key);
}

// Walks one parent key through listing, deletion and the use of handles whose key has gone.
TEST(Registry, EnumerationDeletionAndStaleHandles) {
    HKEY parent = OpenSection(HKEY_CURRENT_USER, u"Velto");
    HKEY b = nullptr, a = nullptr;
    // Beta is made before alpha, so that the listing below can tell sorted order from order of
    // creation.
    ASSERT_EQ(RegCreateKeyExW(parent, u"Beta", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &b, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegCreateKeyExW(parent, u"alpha", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr),
        ERROR_SUCCESS);
    SetDword(parent, u"Zed", 1);
    SetDword(parent, u"Ann", 2);

    char16_t name[16];
    // The length goes in as room in characters with the zero, and comes out without it: 16 in, 5
    // out for "alpha". Each call changes or may change it, so it is set anew before the next.
    DWORD length = 16;
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Index 0 gives alpha, so sub-keys are listed in sorted order without regard to case. Sorting
    // by character code would put the capital B first.
    EXPECT_EQ(std::u16string(name), u"alpha");
    EXPECT_EQ(length, 5u);
    // Beta needs 5 places, 4 letters and the zero.
    length = 3;
    EXPECT_EQ(RegEnumKeyExW(parent, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    length = 16;
    // The two sub-keys have indexes 0 and 1, so 2 is the first past the end. Callers can count up
    // until this status appears.
    EXPECT_EQ(RegEnumKeyExW(parent, 2, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    DWORD type = 0, value = 0, size = 4;
    length = 16;
    ASSERT_EQ(RegEnumValueW(parent, 0, name, &length, nullptr, &type,
                            reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    // Sorting would have put Ann first, so values follow a different rule from sub-keys.
    EXPECT_EQ(std::u16string(name), u"Zed");  // order first set
    EXPECT_EQ(value, 1u);
    length = 16;
    EXPECT_EQ(RegEnumValueW(parent, 2, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    EXPECT_EQ(RegDeleteValueW(parent, u"zed"), ERROR_SUCCESS);
    // The second deletion fails, which proves that the first matched Zed despite the lower-case
    // name and removed it.
    EXPECT_EQ(RegDeleteValueW(parent, u"zed"), ERROR_FILE_NOT_FOUND);
    // Deletion does not reach down: Melvanta still lies below this key, so the call is refused.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"SOFTWARE\\Orlevant"),
              ERROR_ACCESS_DENIED);  // has sub-keys
    // The handle b is still open here. Deleting the key does not close it: use then gives
    // ERROR_KEY_DELETED, and the handle must still be closed, once.
    EXPECT_EQ(RegDeleteKeyW(parent, u"Beta"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(b, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
    // A handle already closed is reported as invalid.
    EXPECT_EQ(RegCloseKey(b), ERROR_INVALID_HANDLE);

    HKEY readOnly = nullptr;
    // User keys can be written, so the refusal below comes from the rights this handle was opened
    // with.
    ASSERT_EQ(RegOpenKeyExW(parent, u"alpha", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExW(readOnly, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
        ERROR_ACCESS_DENIED);
    for (HKEY key : {parent, a, readOnly}) RegCloseKey(key);
}

// --- The file store.
class RegistryFile : public ::testing::Test {
protected:
    // The process id and test name keep runs at the same time out of each other's folders, and
    // leftovers are removed first. The folder is not created, so a save must make the missing
    // levels itself.
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("melvanta-registry-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        path_ = (folder_ / "melvanta" / "registry.txt").string();
    }
    void TearDown() override {
        // The store leaves the file before its folder is deleted.
        platform::testing::UseRegistryMemory();
        fs::remove_all(folder_);
    }
    // A missing file gives an empty string, so a search in the result fails instead of the read.
    std::string ReadFile() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The melvanta folder must exist, since the iterator throws otherwise. The order of the
    // results is not fixed.
    std::vector<fs::path> AsideFiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder_ / "melvanta"))
            if (entry.path().filename().string().find(".damaged-") != std::string::npos)
                found.push_back(entry);
        return found;
    }
    fs::path folder_;
    std::string path_;
};

TEST_F(RegistryFile, RoundTripThroughTheFileKeepsViewsTypesAndEmptyKeys) {
    platform::testing::UseRegistryFile(path_);
    HKEY section = OpenSection(HKEY_CURRENT_USER, u"Global settings");
    // Quotes, a backslash, a line break and characters beyond ASCII would each upset a line-based
    // file if they were written without care.
    SetText(section, u"Title \"quoted\" \\ back", u"line\nbreak \u00e9\u266b");
    // The top bit is set, so a signed conversion on the way to the file or back would show.
    SetDword(section, u"Count", 0x8000000A);
    const BYTE rect[16] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 9, 9, 9, 9};
    ASSERT_EQ(RegSetValueExW(section, u"Preview", 0, REG_BINARY, rect, 16), ERROR_SUCCESS);
    // Three bytes cannot form whole 16-bit characters. Both the type and the odd size must survive
    // the file.
    const BYTE raw[3] = {'A', 0, 'B'};  // not a clean text: written as bytes
    ASSERT_EQ(RegSetValueExW(section, u"Raw", 0, REG_MULTI_SZ, raw, 3), ERROR_SUCCESS);
    HKEY empty = nullptr, wide = nullptr;
    // A key without values leaves nothing but its own entry to save, and must not be lost for
    // that.
    ASSERT_EQ(RegCreateKeyExW(section, u"Empty 100%", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &empty, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Only64", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &wide, nullptr),
              ERROR_SUCCESS);
    SetDword(wide, nullptr, 64);
    for (HKEY key : {empty, wide}) RegCloseKey(key);
    RegCloseKey(section);  // saves

    const std::string text = ReadFile();
    EXPECT_NE(text.find("[32\\HKEY_CURRENT_USER\\SOFTWARE\\Orlevant\\Melvanta\\Global settings]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Count\"=dword:8000000a"), std::string::npos) << text;
    // Nothing may be left under the temporary name once a save is done.
    EXPECT_FALSE(fs::exists(path_ + ".tmp-" + std::to_string(::getpid())));

    // Going through memory drops the loaded store, so the checks below see what the file holds,
    // not what was still in memory.
    platform::testing::UseRegistryMemory();
    platform::testing::UseRegistryFile(path_);  // read back
    section = OpenSection(HKEY_CURRENT_USER, u"Global settings");
    EXPECT_EQ(GetText(section, u"title \"QUOTED\" \\ back"), u"line\nbreak \u00e9\u266b");
    EXPECT_EQ(GetDword(section, u"Count"), 0x8000000Au);
    BYTE back[16];
    DWORD size = 16, type = 0;
    ASSERT_EQ(RegQueryValueExW(section, u"Preview", nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::memcmp(back, rect, 16), 0);
    BYTE rawBack[8];
    size = 8;
    ASSERT_EQ(RegQueryValueExW(section, u"Raw", nullptr, &type, rawBack, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // The zero added for text on reading must not appear here: 3 bytes went in and 3 come out.
    EXPECT_EQ(size, 3u);
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExW(section, u"Empty 100%", 0, KEY_READ, &probe), ERROR_SUCCESS);
    RegCloseKey(probe);
    // Without a flag the 32-bit view is searched. Finding the key there would mean that the file
    // had lost its view.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Only64", 0, KEY_READ, &probe),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Only64", 0, KEY_READ | KEY_WOW64_64KEY,
                            &probe),
              ERROR_SUCCESS);
    EXPECT_EQ(GetDword(probe, nullptr), 64u);
    RegCloseKey(probe);
    RegCloseKey(section);
}

// The file is read while the handle is still open, so the text can only come from the flush. The
// number is padded to eight digits: 5 becomes 00000005.
TEST_F(RegistryFile, FlushWritesWithoutClosing) {
    platform::testing::UseRegistryFile(path_);
    HKEY section = OpenSection(HKEY_CURRENT_USER, u"Global settings");
    SetDword(section, u"Count", 5);
    EXPECT_EQ(RegFlushKey(section), ERROR_SUCCESS);
    EXPECT_NE(ReadFile().find("\"Count\"=dword:00000005"), std::string::npos);
    RegCloseKey(section);
}

TEST_F(RegistryFile, ALinkAtTheTemporaryNameIsRemovedNotWrittenThrough) {
    fs::create_directories(folder_ / "melvanta");
    const std::string victim = (folder_ / "victim.txt").string();
    std::ofstream(victim) << "precious";
    const std::string temporary = path_ + ".tmp-" + std::to_string(::getpid());
    // The link sits exactly where the save puts its temporary file. Opening that name for writing
    // without removing the link would overwrite the victim.
    fs::create_symlink(victim, temporary);
    platform::testing::UseRegistryFile(path_);
    HKEY section = OpenSection(HKEY_CURRENT_USER, u"Global settings");
    SetDword(section, u"Count", 7);
    EXPECT_EQ(RegFlushKey(section), ERROR_SUCCESS);
    RegCloseKey(section);
    std::ifstream in(victim);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "precious");
    // The store file must be a real file; renaming the link into place would also have left the
    // victim's text intact.
    EXPECT_FALSE(fs::is_symlink(path_));
    EXPECT_NE(ReadFile().find("\"Count\"=dword:00000007"), std::string::npos);
    // symlink_status looks at the link itself. A plain exists follows it and would miss a link
    // whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
}

struct DamagedCase {
    // Used as the last part of the test's name, so it may hold letters, digits and underscores
    // only.
    const char* name;
    // The file's content up to the first zero byte, so a case cannot contain one.
    const char* text;
};

// GoogleTest finds this by the argument's type and prints the case name in place of raw content.
void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.name;
}

class RegistryDamagedFile : public RegistryFile,
                            public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(RegistryDamagedFile, IsReportedOnceAndSetAsideNeverEmptied) {
    fs::create_directories(fs::path(path_).parent_path());
    // The file has to be complete before the store is pointed at it. The temporary stream closes
    // at the end of this statement.
    std::ofstream(path_) << GetParam().text;
    platform::testing::UseRegistryFile(path_);

    // No key has been opened yet, so the report must come from loading the file.
    const std::string trace = platform::testing::DebugTrace();
    EXPECT_NE(trace.find("damaged"), std::string::npos) << trace;
    auto aside = AsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream kept(aside[0]);
    std::stringstream content;
    content << kept.rdbuf();
    EXPECT_EQ(content.str(), GetParam().text);  // the damaged content is kept whole

    // The store starts afresh and works; saving writes a new, good file.
    HKEY section = OpenSection(HKEY_CURRENT_USER, u"Global settings");
    ASSERT_NE(section, nullptr);
    SetDword(section, u"Count", 1);
    RegCloseKey(section);
    // rfind with position 0 looks only at the start, so 0 means that the file begins with this
    // header.
    EXPECT_EQ(ReadFile().rfind("melvanta-registry 1", 0), 0u);
    EXPECT_EQ(platform::testing::DebugTrace(), trace);  // reported once only
    // Saving the new store must not set a second file aside.
    EXPECT_EQ(AsideFiles().size(), 1u);
}

// Each case breaks one thing, such as a value before any key, a number that is not hex, or a hex
// byte of one digit. An empty file counts as damaged, while a missing one does not. The Binary
// text is split after \\x7f because the E that follows would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryDamagedFile,
    ::testing::Values(
        DamagedCase{"Binary",
                    "\x7f"
                    "ELF\x01\x02garbage"},
        DamagedCase{"Empty", ""},
        DamagedCase{"ValueOutsideKey", "melvanta-registry 1\n\"Count\"=dword:00000001\n"},
        DamagedCase{"BadDword",
                    "melvanta-registry 1\n[32\\HKEY_CURRENT_USER\\SOFTWARE]\n\"A\"=dword:xyz\n"},
        DamagedCase{"UnterminatedText",
                    "melvanta-registry 1\n[32\\HKEY_CURRENT_USER\\SOFTWARE]\n\"A\"=\"open\n"},
        DamagedCase{"UnknownRoot", "melvanta-registry 1\n[32\\HKEY_USERS\\SOFTWARE]\n"},
        DamagedCase{"OddHex",
                    "melvanta-registry 1\n[64\\HKEY_LOCAL_MACHINE\\SOFTWARE]\n@=hex:0,12\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryFile, MissingFileGivesAFreshStoreAndNoReport) {
    platform::testing::UseRegistryFile(path_);
    EXPECT_EQ(platform::testing::DebugTrace(), "");
    HKEY software = nullptr;
    // A fresh store has SOFTWARE from the start, found here in another spelling.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_QUERY_VALUE, &software),
              ERROR_SUCCESS);
    RegCloseKey(software);
    EXPECT_FALSE(fs::exists(path_));  // nothing changed, nothing written
}

TEST(RegistryPaths, StoreLivesUnderTheConfigFolder) {
    std::string savedXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    // Kept apart from the saved text, because a variable set to nothing and one not set look the
    // same there and are restored differently.
    bool hadXdg = std::getenv("XDG_CONFIG_HOME") != nullptr;
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(platform::registry::DefaultStorePath(), "/tmp/cfg/melvanta/registry.txt");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The fallback can be foreseen only when HOME is an absolute path, so the check is left out
    // otherwise.
    if (!home.empty() && home[0] == '/') {
        EXPECT_EQ(platform::registry::DefaultStorePath(), home + "/.config/melvanta/registry.txt");
    }
    if (hadXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
