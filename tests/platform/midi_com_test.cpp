/*
 * Checks how COM is initialised per thread and which classes CoCreateInstance makes, with the
 * error code for each refusal. The fixture records in `initialised_` how many CoUninitialize calls
 * the test's thread still owes, and TearDown makes them, so a test that stops at a failed ASSERT
 * does not leave COM initialised for the next one. A test that calls CoInitializeEx or
 * CoUninitialize directly has to correct the counter itself.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/testing.h"
#include "platform/win32.h"

namespace {

// The input-panel class the start-up tries on newer systems: not ours.
const CLSID kInputPanelClass = {
    0x2853ADD3, 0xF096, 0x4C63, {0xA7, 0x8F, 0x7F, 0xA3, 0xEA, 0x83, 0x7F, 0xB7}};
const IID kInputPanelInterface = {
    0x41C81592, 0x514C, 0x48BD, {0xA2, 0x2E, 0xE6, 0xAF, 0x63, 0x85, 0x21, 0xA6}};

class ComTest : public ::testing::Test {
protected:
    void TearDown() override {
        while (initialised_-- > 0) CoUninitialize();
    }
    // S_FALSE, returned when the thread is already initialised, counts as success too and needs
    // its own CoUninitialize, hence SUCCEEDED and not a comparison with S_OK.
    HRESULT Init() {
        const HRESULT result = CoInitialize(nullptr);
        if (SUCCEEDED(result)) ++initialised_;
        return result;
    }
    int initialised_ = 0;
};

TEST_F(ComTest, InitialisationIsCountedPerThread) {
    EXPECT_EQ(Init(), S_OK);
    EXPECT_EQ(Init(), S_FALSE);
    // CoInitialize has put the thread in a single-threaded apartment, so asking for the
    // multithreaded one is refused.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);  // not counted
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    ++initialised_;

    // Another thread has its own count.
    HRESULT onOtherThread = S_OK;
    std::thread([&] {
        void* object = nullptr;
        onOtherThread = CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IDirectMusic8, &object);
    }).join();
    EXPECT_EQ(onOtherThread, CO_E_NOTINITIALIZED);

    // Three successes need three uninitialisations before creation fails.
    void* object = nullptr;
    CoUninitialize();
    CoUninitialize();
    // Two of the three initialisations are undone, so one is left: creation still works now and
    // fails after the next CoUninitialize.
    initialised_ = 1;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusic8,
                               &object),
              S_OK);
    static_cast<IUnknown*>(object)->Release();
    CoUninitialize();
    initialised_ = 0;
    // A non-null marker shows that a failed creation clears the pointer.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusic8,
                               &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ComTest, CreatesOnlyOurClassesWithTheirInterfaces) {
    ASSERT_EQ(Init(), S_OK);
    struct Case {
        const char* what;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"DirectMusic", &CLSID_DirectMusic, &IID_IDirectMusic8, S_OK},
        {"performance", &CLSID_DirectMusicPerformance, &IID_IDirectMusicPerformance8, S_OK},
        {"loader", &CLSID_DirectMusicLoader, &IID_IDirectMusicLoader8, S_OK},
        {"segment", &CLSID_DirectMusicSegment, &IID_IDirectMusicSegment8, S_OK},
        {"unknown interface", &CLSID_DirectMusic, &IID_IDirectMusicLoader8, E_NOINTERFACE},
        {"input panel", &kInputPanelClass, &kInputPanelInterface, REGDB_E_CLASSNOTREG},
        {"null class", &GUID_NULL, &IID_IUnknown, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, *c.iid, &object),
                  c.expected);
        if (c.expected == S_OK) {
            ASSERT_NE(object, nullptr);
            // Asking the object for IUnknown gives a usable reference.
            void* unknown = nullptr;
            EXPECT_EQ(static_cast<IUnknown*>(object)->QueryInterface(IID_IUnknown, &unknown), S_OK);
            // QueryInterface added a reference of its own, so both pointers have to be released.
            static_cast<IUnknown*>(unknown)->Release();
            static_cast<IUnknown*>(object)->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    void* object = nullptr;
    // DirectMusic was created above with CLSCTX_INPROC_SERVER, so the requested context alone
    // makes this call fail.
    EXPECT_EQ(CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_LOCAL_SERVER, IID_IDirectMusic8,
                               &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusic8,
                               nullptr),
              E_POINTER);
}

}  // namespace
