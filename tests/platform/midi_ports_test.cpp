/*
 * Exercises the MIDI ports behind IDirectMusic8: listing and creating them, the recording
 * property, captured input, the master clock and buffer descriptions. A port is found by name and
 * class, since one name can stand for both an output and an input, and OpenPort activates it.
 * Captured input travels from InjectMidiInput into the port's queue, from there through Read into
 * a music buffer, and out again event by event. The manual clock started by the fixture supplies
 * the time, and the tests give back their ports and buffers before TearDown releases `music_`.
 */
#include <vector>

#include "midi_fixture.h"

namespace {

using miditest::DirectMusicTest;
using miditest::kMs;
using miditest::SafeRelease;

using PortsTest = DirectMusicTest;

TEST_F(PortsTest, EnumeratesLoopbackPortsWithClassesAndFlags) {
    struct Listed {
        std::u16string name;
        DWORD portClass;
        DWORD flags;
        // The defaulted comparison goes member by member and lets the whole list be compared at
        // once, order included.
        bool operator==(const Listed&) const = default;
    };
    std::vector<Listed> listed;
    DMUS_PORTCAPS caps{};
    caps.dwSize = 308;
    DWORD index = 0;
    HRESULT result;
    while ((result = music_->EnumPort(index, &caps)) == S_OK) {
        listed.push_back({caps.wszDescription, caps.dwClass, caps.dwFlags});
        ++index;
    }
    // The loop stops on any result but S_OK; this check tells the end of the list from an error.
    EXPECT_EQ(result, S_FALSE);
    const std::vector<Listed> expected = {
        {u"Loopback Out", DMUS_PC_OUTPUTCLASS, DMUS_PC_EXTERNAL},
        {u"Loopback In", DMUS_PC_INPUTCLASS, DMUS_PC_EXTERNAL},
        {u"Loopback Synth", DMUS_PC_OUTPUTCLASS, DMUS_PC_SOFTWARESYNTH},
        {u"Orlevant Melvanta", DMUS_PC_OUTPUTCLASS, DMUS_PC_EXTERNAL},
        {u"Orlevant Melvanta", DMUS_PC_INPUTCLASS, DMUS_PC_EXTERNAL},
    };
    EXPECT_EQ(listed, expected);

    caps.dwSize = 300;
    EXPECT_EQ(music_->EnumPort(0, &caps), E_INVALIDARG);
}

TEST_F(PortsTest, PortGuidsStayTheSameAndUnknownOnesAreRefused) {
    GUID first, again;
    ASSERT_TRUE(FindPort(u"Loopback Out", DMUS_PC_OUTPUTCLASS, &first));
    ASSERT_TRUE(FindPort(u"Loopback Out", DMUS_PC_OUTPUTCLASS, &again));
    EXPECT_TRUE(first == again);
    DMUS_PORTPARAMS8 params{};
    params.dwSize = 36;
    IDirectMusicPort* port = nullptr;
    // Each refused call has a single fault: here the GUID, with the size OpenPort also uses, and
    // below the size, with a GUID that was just enumerated.
    EXPECT_EQ(music_->CreatePort(GUID_NULL, &params, &port, nullptr), E_INVALIDARG);
    EXPECT_EQ(port, nullptr);
    params.dwSize = 40;
    EXPECT_EQ(music_->CreatePort(first, &params, &port, nullptr), E_INVALIDARG);
}

TEST_F(PortsTest, VirtualPortReportsRecordingWhileAReaderIsConnected) {
    IDirectMusicPort* port = OpenPort(u"Orlevant Melvanta", DMUS_PC_OUTPUTCLASS);
    ASSERT_NE(port, nullptr);
    IKsControl* control = nullptr;
    ASSERT_EQ(port->QueryInterface(IID_IKsControl, reinterpret_cast<void**>(&control)), S_OK);

    auto recording = [&](ULONG* returned) {
        KSPROPERTY property{GUID_VirtualMidiRecordingState, VIRTUALMIDI_PROPERTY_RECORDING,
                            KSPROPERTY_TYPE_GET};
        // 0xAA is neither answer, so a call that succeeds without writing the byte shows up as
        // 170.
        BYTE state = 0xAA;
        const HRESULT result = control->KsProperty(&property, sizeof property, &state, 1, returned);
        EXPECT_EQ(result, S_OK);
        return int(state);
    };
    ULONG returned = 0;
    EXPECT_EQ(recording(&returned), 0);
    EXPECT_EQ(returned, 1u);

    const int reader = platform::testing::ConnectVirtualMidiReader();
    EXPECT_EQ(recording(&returned), 1);
    EXPECT_EQ(returned, 1u);
    const int second = platform::testing::ConnectVirtualMidiReader();
    // The first reader leaves while the second stays, so a state cleared by any disconnection
    // would fail the next check.
    platform::testing::DisconnectVirtualMidiReader(reader);
    EXPECT_EQ(recording(&returned), 1);  // still one reader
    platform::testing::DisconnectVirtualMidiReader(second);
    EXPECT_EQ(recording(&returned), 0);

    // Another property, or a set, is not answered.
    KSPROPERTY other{GUID_VirtualMidiRecordingState, 2, KSPROPERTY_TYPE_GET};
    BYTE state = 0;
    // Failure HRESULTs have the top bit set and are negative, so this accepts any error code.
    EXPECT_LT(control->KsProperty(&other, sizeof other, &state, 1, &returned), 0);
    other = {GUID_VirtualMidiRecordingState, VIRTUALMIDI_PROPERTY_RECORDING, KSPROPERTY_TYPE_SET};
    EXPECT_LT(control->KsProperty(&other, sizeof other, &state, 1, &returned), 0);

    SafeRelease(control);
    SafeRelease(port);
}

TEST_F(PortsTest, OtherPortsAnswerIKsControlButNotTheRecordingProperty) {
    IDirectMusicPort* port = OpenPort(u"Loopback In", DMUS_PC_INPUTCLASS);
    IKsControl* control = nullptr;
    ASSERT_EQ(port->QueryInterface(IID_IKsControl, reinterpret_cast<void**>(&control)), S_OK);
    KSPROPERTY property{GUID_VirtualMidiRecordingState, VIRTUALMIDI_PROPERTY_RECORDING,
                        KSPROPERTY_TYPE_GET};
    BYTE state = 0;
    // Starts non-zero so that the check below proves the failing call resets it.
    ULONG returned = 7;
    EXPECT_EQ(control->KsProperty(&property, sizeof property, &state, 1, &returned),
              DMUS_E_UNKNOWN_PROPERTY);
    EXPECT_EQ(returned, 0u);
    SafeRelease(control);
    SafeRelease(port);
}

TEST_F(PortsTest, CaptureReadFillsTheBufferAFewEventsAtATime) {
    IDirectMusicPort* port = OpenPort(u"Loopback In", DMUS_PC_INPUTCLASS);
    DMUS_BUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.guidBufferFormat = GUID_NULL;
    desc.cbBuffer = 128;
    IDirectMusicBuffer* buffer = nullptr;
    ASSERT_EQ(music_->CreateMusicBuffer(&desc, &buffer, nullptr), S_OK);

    EXPECT_EQ(port->Read(buffer), S_FALSE);  // nothing waiting
    // The key number doubles as the time stamp: key 60 arrives at 60 ms, which is 600,000 units of
    // 100 ns.
    for (int key = 60; key < 67; ++key)
        platform::testing::InjectMidiInput(u"Loopback In", {0x90, uint8_t(key), 64}, key * kMs);

    std::vector<int> keys;
    std::vector<REFERENCE_TIME> times;
    int reads = 0;
    // Each Read refills the buffer: 5 * 24 = 120 bytes fit, and a sixth event would need 144.
    // Seven events thus take a read of five and one of two; the third call returns S_FALSE and
    // ends the loop.
    while (port->Read(buffer) == S_OK) {
        ++reads;
        ASSERT_EQ(buffer->ResetReadPtr(), S_OK);
        REFERENCE_TIME time;
        DWORD group, length;
        BYTE* data;
        while (buffer->GetNextEvent(&time, &group, &length, &data) == S_OK) {
            ASSERT_EQ(length, 3u);
            EXPECT_EQ(group, 1u);
            keys.push_back(data[1]);
            times.push_back(time);
        }
    }
    EXPECT_EQ(keys, (std::vector<int>{60, 61, 62, 63, 64, 65, 66}));
    EXPECT_EQ(times.front(), 60 * kMs);
    EXPECT_EQ(reads, 2);  // 24 bytes an event: five fit in 128

    // A deactivated port neither queues nor reads.
    EXPECT_EQ(port->Activate(FALSE), S_OK);
    platform::testing::InjectMidiInput(u"Loopback In", {0x80, 60, 0}, 0);
    EXPECT_EQ(port->Activate(TRUE), S_OK);
    // The port is active again, so S_FALSE shows that the note was dropped on arrival and not held
    // back.
    EXPECT_EQ(port->Read(buffer), S_FALSE);

    IDirectMusicPort* output = OpenPort(u"Loopback Out", DMUS_PC_OUTPUTCLASS);
    EXPECT_EQ(output->Read(buffer), DMUS_E_PORT_NOT_CAPTURE);
    SafeRelease(output);
    SafeRelease(buffer);
    SafeRelease(port);
}

TEST_F(PortsTest, MasterClockFollowsTheKernelClockIn100ns) {
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(music_->GetMasterClock(nullptr, &clock), S_OK);
    REFERENCE_TIME before = 0, after = 0;
    ASSERT_EQ(clock->GetTime(&before), S_OK);
    platform::testing::AdvanceClock(250);
    ASSERT_EQ(clock->GetTime(&after), S_OK);
    // 250 ms are 2,500,000 units; only the difference is compared, so the clock may start
    // anywhere.
    EXPECT_EQ(after - before, 250 * kMs);
    SafeRelease(clock);
}

TEST_F(PortsTest, BufferDescriptionsAreChecked) {
    DMUS_BUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.guidBufferFormat = GUID_VirtualMidiRecordingState;
    desc.cbBuffer = 128;
    IDirectMusicBuffer* buffer = nullptr;
    EXPECT_EQ(music_->CreateMusicBuffer(&desc, &buffer, nullptr), E_INVALIDARG);
    // The format is now valid, which leaves the zero size as the only fault.
    desc.guidBufferFormat = GUID_NULL;
    desc.cbBuffer = 0;
    EXPECT_EQ(music_->CreateMusicBuffer(&desc, &buffer, nullptr), E_INVALIDARG);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(PortsTest, WithoutTheVirtualDeviceNoPortCarriesItsName) {
    // The device goes after `music_` was created, so an existing IDirectMusic8 must notice the
    // change when it enumerates.
    platform::testing::RemoveVirtualMidiDevice();
    GUID guid;
    EXPECT_FALSE(FindPort(u"Orlevant Melvanta", DMUS_PC_OUTPUTCLASS, &guid));
    EXPECT_FALSE(FindPort(u"Orlevant Melvanta", DMUS_PC_INPUTCLASS, &guid));
}

}  // namespace
