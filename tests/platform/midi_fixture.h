// DirectMusic set-up shared by the MIDI tests: COM initialised, the loopback
// backend, the kernel's manual clock, and helpers to find and open ports.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"

namespace platform::testing {
inline void PrintTo(const MidiEvent& event, std::ostream* out) {
    *out << "{";
    for (uint8_t byte : event.bytes) *out << std::hex << int(byte) << " ";
    *out << std::dec << "@ " << event.time / 10000 << " ms}";
}
}  // namespace platform::testing

namespace miditest {

template <class T>
void SafeRelease(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

inline const REFERENCE_TIME kMs = 10'000;

// The WINMM device index of an output or input by its product name; -1 when
// there is none.
inline int OutputIndex(const std::u16string& name) {
    for (UINT i = 0; i < midiOutGetNumDevs(); ++i) {
        MIDIOUTCAPSW caps{};
        if (midiOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR && caps.szPname == name)
            return int(i);
    }
    return -1;
}

inline int InputIndex(const std::u16string& name) {
    for (UINT i = 0; i < midiInGetNumDevs(); ++i) {
        MIDIINCAPSW caps{};
        if (midiInGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR && caps.szPname == name)
            return int(i);
    }
    return -1;
}

class DirectMusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::UseManualClock(1000);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IDirectMusic8, reinterpret_cast<void**>(&music_)),
                  S_OK);
    }
    void TearDown() override {
        SafeRelease(music_);
        CoUninitialize();
    }

    // The GUID of the first port with that description and class.
    bool FindPort(const std::u16string& name, DWORD portClass, GUID* guid) {
        DMUS_PORTCAPS caps{};
        caps.dwSize = 308;
        for (DWORD index = 0; music_->EnumPort(index, &caps) == S_OK; ++index) {
            if (caps.dwClass == portClass && std::u16string(caps.wszDescription) == name) {
                *guid = caps.guidPort;
                return true;
            }
        }
        return false;
    }

    IDirectMusicPort* OpenPort(const std::u16string& name, DWORD portClass, bool activate = true) {
        GUID guid;
        EXPECT_TRUE(FindPort(name, portClass, &guid));
        DMUS_PORTPARAMS8 params{};
        params.dwSize = 36;
        IDirectMusicPort* port = nullptr;
        EXPECT_EQ(music_->CreatePort(guid, &params, &port, nullptr), S_OK);
        if (port && activate) {
            EXPECT_EQ(port->Activate(TRUE), S_OK);
        }
        return port;
    }

    IDirectMusic8* music_ = nullptr;
};

}  // namespace miditest
