// String and data handles of DDEML.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"

namespace {

// Exercises string and data handles on their own, without a conversation, so this callback has
// nothing to answer. The fixture opens a client-only instance, and its tests create handles in it,
// read them back and free them. Handles belong to that instance: what a test leaves behind goes
// with the DdeUninitialize in TearDown. Failures show as null, zero or FALSE results, and some
// tests also read DdeGetLastError, which resets the error as it reports it.
HDDEDATA CALLBACK NoAnswer(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

class DdeHandlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DdeInitializeW(&instance_, NoAnswer, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    }
    void TearDown() override { DdeUninitialize(instance_); }
    // Must be 0 when DdeInitializeW is called, since it asks for a new instance; a nonzero value
    // that names no instance is refused.
    DWORD instance_ = 0;
};

TEST_F(DdeHandlesTest, EqualTextsShareOneHandleWhateverTheCase) {
    HSZ first = DdeCreateStringHandleA(instance_, "Melvanta", CP_WINANSI);
    // A wide name and an ANSI name meet in the same handle, so the encoding used to create it does
    // not matter either.
    HSZ second = DdeCreateStringHandleW(instance_, u"MELVANTA", CP_WINUNICODE);
    HSZ other = DdeCreateStringHandleA(instance_, "System", CP_WINANSI);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(DdeCmpStringHandles(first, second), 0);
    EXPECT_NE(DdeCmpStringHandles(first, other), 0);
    // The handle keeps the spelling it was made with first.
    char text[32];
    // The result counts characters without the NUL: 8 for "Melvanta".
    EXPECT_EQ(DdeQueryStringA(instance_, second, text, sizeof text, CP_WINANSI), 8u);
    EXPECT_STREQ(text, "Melvanta");
    // Each creation is one reference: the handle lives until both are freed.
    EXPECT_TRUE(DdeFreeStringHandle(instance_, first));
    EXPECT_EQ(DdeQueryStringA(instance_, second, text, sizeof text, CP_WINANSI), 8u);
    EXPECT_TRUE(DdeFreeStringHandle(instance_, second));
    EXPECT_EQ(DdeQueryStringA(instance_, second, text, sizeof text, CP_WINANSI), 0u);
    // Two creations allow two frees; the third finds no handle and sets DMLERR_INVALIDPARAMETER.
    EXPECT_FALSE(DdeFreeStringHandle(instance_, second));
    EXPECT_EQ(DdeGetLastError(instance_), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
    EXPECT_EQ(DdeGetLastError(instance_), static_cast<UINT>(DMLERR_NO_ERROR));  // reading clears it
}

TEST_F(DdeHandlesTest, QueryStringCutsToTheBufferAndConvertsTheAnsiCodePage) {
    // "Café €" in Windows-1252: e-acute 0xE9, euro 0x80.
    HSZ name = DdeCreateStringHandleA(instance_, "Caf\xE9 \x80", CP_WINANSI);
    ASSERT_NE(name, nullptr);
    char16_t wide[16];
    // Six characters, C a f é space €, with the euro going from byte 0x80 to U+20AC.
    EXPECT_EQ(DdeQueryStringW(instance_, name, wide, 16, CP_WINUNICODE), 6u);
    EXPECT_EQ(std::u16string(wide), u"Caf\u00E9 \u20AC");

    struct Case {
        DWORD size;
        DWORD expected;
        const char* text;
    };
    // The size includes the NUL, the result does not: size 4 gives "Caf" and returns 3, size 1 has
    // room for the NUL alone.
    for (const Case& c :
         {Case{0, 0, ""}, Case{1, 0, ""}, Case{4, 3, "Caf"}, Case{7, 6, "Caf\xE9 \x80"}}) {
        char buffer[16];
        // The filler makes a missing terminator visible. The first byte is cleared because a size
        // of 0 writes nothing and the buffer is still compared with "".
        std::memset(buffer, 'x', sizeof buffer);
        buffer[0] = '\0';
        EXPECT_EQ(DdeQueryStringA(instance_, name, buffer, c.size, CP_WINANSI), c.expected)
            << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
    }
    // A null buffer asks for the length, here 6, without copying.
    EXPECT_EQ(DdeQueryStringA(instance_, name, nullptr, 0, CP_WINANSI), 6u);
}

TEST_F(DdeHandlesTest, RefusesEmptyAndOverlongNames) {
    EXPECT_EQ(DdeCreateStringHandleA(instance_, "", CP_WINANSI), nullptr);
    EXPECT_EQ(DdeCreateStringHandleA(instance_, std::string(256, 'a').c_str(), CP_WINANSI),
              nullptr);
    // 255 characters is the longest name accepted; 256, tried above, is the first one refused.
    EXPECT_NE(DdeCreateStringHandleA(instance_, std::string(255, 'a').c_str(), CP_WINANSI),
              nullptr);
}

TEST_F(DdeHandlesTest, DataHandleCopiesFromTheOffsetAndReadsBackInParts) {
    BYTE source[] = {9, 9, 1, 2, 3, 4, 5};
    // Five bytes are taken from offset 2, which skips the two nines and leaves 1 to 5.
    HDDEDATA data = DdeCreateDataHandle(instance_, source, 5, 2, nullptr, CF_TEXT, 0);
    ASSERT_NE(data, nullptr);
    source[2] = 77;  // the handle holds a copy
    // A null destination asks for the size of the data.
    EXPECT_EQ(DdeGetData(data, nullptr, 0, 0), 5u);

    struct Case {
        DWORD size;
        DWORD offset;
        std::vector<BYTE> expected;
    };
    // A read returns what is left: from offset 3 only 4 and 5 remain, though 10 bytes were asked
    // for. Offset 5, the exact end, is valid and gives nothing, while 6, tried below, is an error.
    for (const Case& c :
         {Case{5, 0, {1, 2, 3, 4, 5}}, Case{2, 0, {1, 2}}, Case{10, 3, {4, 5}}, Case{4, 5, {}}}) {
        std::vector<BYTE> out(c.size, 0xEE);
        const DWORD got = DdeGetData(data, out.data(), c.size, c.offset);
        out.resize(got);
        EXPECT_EQ(out, c.expected) << c.size << "@" << c.offset;
    }
    BYTE out[4];
    EXPECT_EQ(DdeGetData(data, out, 4, 6), 0u);
    EXPECT_EQ(DdeGetLastError(instance_), static_cast<UINT>(DMLERR_INVALIDPARAMETER));

    DWORD size = 0;
    LPBYTE bytes = DdeAccessData(data, &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(bytes[4], 5);
    EXPECT_TRUE(DdeUnaccessData(data));
    EXPECT_TRUE(DdeFreeDataHandle(data));
    EXPECT_FALSE(DdeFreeDataHandle(data));
    EXPECT_EQ(DdeAccessData(data, &size), nullptr);
}

TEST_F(DdeHandlesTest, UninitializeFreesWhatTheInstanceHeld) {
    HSZ name = DdeCreateStringHandleA(instance_, "Leftover", CP_WINANSI);
    // With a null source the handle still gets its 3 bytes, filled with zeros.
    HDDEDATA data = DdeCreateDataHandle(instance_, nullptr, 3, 0, nullptr, CF_TEXT, 0);
    ASSERT_NE(data, nullptr);
    // Starts as ones, so the zero sum proves that DdeGetData wrote all three bytes.
    BYTE zeros[3] = {1, 1, 1};
    EXPECT_EQ(DdeGetData(data, zeros, 3, 0), 3u);
    EXPECT_EQ(zeros[0] + zeros[1] + zeros[2], 0);
    EXPECT_TRUE(DdeUninitialize(instance_));
    EXPECT_FALSE(DdeFreeDataHandle(data));
    DWORD other = 0;
    ASSERT_EQ(DdeInitializeW(&other, NoAnswer, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    char text[16];
    // The old instance's string handle means nothing to the new instance, so the query returns 0.
    EXPECT_EQ(DdeQueryStringA(other, name, text, sizeof text, CP_WINANSI), 0u);
    EXPECT_FALSE(DdeUninitialize(instance_));
    // The old instance is gone; this hands the new one to TearDown to close.
    instance_ = other;
}

TEST(DdeInitializeTest, RefusesBadArguments) {
    // Any nonzero value here claims an existing instance, and there is none with the id 5.
    DWORD instance = 5;
    EXPECT_EQ(DdeInitializeW(&instance, NoAnswer, 0, 0),
              static_cast<UINT>(DMLERR_INVALIDPARAMETER));
    instance = 0;
    EXPECT_EQ(DdeInitializeW(&instance, nullptr, 0, 0), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
    EXPECT_EQ(DdeInitializeA(nullptr, NoAnswer, 0, 0), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
    EXPECT_EQ(DdeGetLastError(12345), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
}

}  // namespace
