/*
 * Drives the WinMM MIDI calls against a set of test devices, and in the last test against the real
 * back end. What is sent to "Loopback Out" is recorded with its time and also comes back through
 * "Loopback In", so one short message can be followed from midiOutShortMsg to an input callback or
 * a posted window message. The other tests cover device names, exclusive use of inputs and the
 * error codes for refused calls. Where times are compared, the manual clock is set first, which
 * makes them exact.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "test_window.h"

namespace {

using platform::testing::MidiEvent;

using miditest::InputIndex;
using miditest::OutputIndex;

TEST(WinmmMidi, DevicesCarryTheirWinmmNames) {
    std::vector<std::string> outputs, inputs;
    for (UINT i = 0; i < midiOutGetNumDevs(); ++i) {
        MIDIOUTCAPSA caps{};
        ASSERT_EQ(midiOutGetDevCapsA(i, &caps, sizeof caps), MMSYSERR_NOERROR);
        outputs.push_back(caps.szPname);
    }
    for (UINT i = 0; i < midiInGetNumDevs(); ++i) {
        MIDIINCAPSA caps{};
        ASSERT_EQ(midiInGetDevCapsA(i, &caps, sizeof caps), MMSYSERR_NOERROR);
        inputs.push_back(caps.szPname);
    }
    // The position in each list is the device ID, so the order matters as much as the names.
    // "Pelto Midi" stands in both lists, as output 2 and as input 1.
    EXPECT_EQ(outputs, (std::vector<std::string>{"Loopback Out", "Loopback Synth", "Pelto Midi"}));
    EXPECT_EQ(inputs, (std::vector<std::string>{"Loopback In", "Pelto Midi"}));

    MIDIOUTCAPSW caps{};
    // IDs run from 0 to the count less one, so the count itself is the first bad ID.
    EXPECT_EQ(midiOutGetDevCapsW(midiOutGetNumDevs(), &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    ASSERT_EQ(midiOutGetDevCapsW(1, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wTechnology, MOD_SWSYNTH);
}

TEST(WinmmMidi, ShortMessagesGoThroughTheLoopback) {
    platform::testing::UseManualClock(5000);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(OutputIndex(u"Loopback Out")), 0, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);
    struct Case {
        DWORD message;
        MMRESULT expected;
        std::vector<uint8_t> sent;
    };
    // A refused message has an empty byte list, which adds nothing to the expected record below.
    // The final comparison therefore also proves that refused messages never reached the device.
    const Case cases[] = {
        {0x00643C90,
         MMSYSERR_NOERROR,
         {0x90, 60, 100}},  // note on: status | key << 8 | velocity << 16
        {0x00003C80, MMSYSERR_NOERROR, {0x80, 60, 0}},
        {0x000013C2, MMSYSERR_NOERROR, {0xC2, 19}},  // program change takes one data byte
        {0x00FE, MMSYSERR_NOERROR, {0xFE}},          // active sensing, status only
        {0x00643C, MMSYSERR_INVALPARAM, {}},         // no status byte
        {0x00803C90, MMSYSERR_INVALPARAM, {}},       // data byte with the top bit
        {0x00F0, MMSYSERR_INVALPARAM, {}},           // system exclusive is not a short message
    };
    std::vector<MidiEvent> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(midiOutShortMsg(out, c.message), c.expected);
        // The manual clock stands still at 5000 ms, so each message carries the same time: 5000 *
        // 10'000 = 50,000,000 units of 100 ns.
        if (!c.sent.empty()) expected.push_back({c.sent, 5000 * 10'000});
    }
    EXPECT_EQ(platform::testing::MidiSentTo(u"Loopback Out"), expected);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    // A closed handle is refused for sending and for a second close alike.
    EXPECT_EQ(midiOutShortMsg(out, 0x90), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_INVALHANDLE);
}

// Shared between the test's thread and the thread that runs InputProc; the mutex guards the lists
// and the flag. otherThread starts true and is cleared by the first callback that runs on the
// caller's own thread, so a single such call is enough to fail the test.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<UINT> messages;
    std::vector<DWORD_PTR> data;
    std::vector<DWORD_PTR> stamps;
    bool otherThread = true;
    std::thread::id caller;
};

// The instance value given to midiInOpen is the Received to fill, which must outlive the input
// handle. Only MIM_DATA has its parameters kept: param1 is the packed message and param2 its time
// stamp.
void CALLBACK InputProc(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                        DWORD_PTR param2) {
    auto* received = reinterpret_cast<Received*>(instance);
    std::lock_guard<std::mutex> lock(received->mutex);
    received->messages.push_back(message);
    if (std::this_thread::get_id() == received->caller) received->otherThread = false;
    if (message == MIM_DATA) {
        received->data.push_back(param1);
        received->stamps.push_back(param2);
    }
    received->changed.notify_all();
}

TEST(WinmmMidi, InputCallbacksRunOnAPlatformThreadInOrder) {
    platform::testing::UseManualClock(1000);
    Received received;
    // Set before midiInOpen, because the MIM_OPEN callback already compares its thread with this
    // one.
    received.caller = std::this_thread::get_id();
    HMIDIIN in = nullptr;
    ASSERT_EQ(
        midiInOpen(&in, UINT(InputIndex(u"Loopback In")), reinterpret_cast<DWORD_PTR>(&InputProc),
                   reinterpret_cast<DWORD_PTR>(&received), CALLBACK_FUNCTION),
        MMSYSERR_NOERROR);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(OutputIndex(u"Loopback Out")), 0, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);

    EXPECT_EQ(midiOutShortMsg(out, 0x00403090), MMSYSERR_NOERROR);  // before start: dropped
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    platform::testing::AdvanceClock(20);
    EXPECT_EQ(midiOutShortMsg(out, 0x00403C90), MMSYSERR_NOERROR);
    platform::testing::AdvanceClock(30);
    EXPECT_EQ(midiOutShortMsg(out, 0x00003C80), MMSYSERR_NOERROR);
    // Stopping right after the second note must not lose it: both notes sent while the input ran
    // are expected below, although callbacks run on another thread.
    ASSERT_EQ(midiInStop(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0x00403E90), MMSYSERR_NOERROR);  // after stop: dropped
    ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);                   // returns after MIM_CLOSE ran
    midiOutClose(out);

    // Locked only once the input is closed. midiInClose waits for the MIM_CLOSE callback, which
    // takes this mutex, so holding it across the close would hang the test.
    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(received.messages, (std::vector<UINT>{MIM_OPEN, MIM_DATA, MIM_DATA, MIM_CLOSE}));
    EXPECT_EQ(received.data, (std::vector<DWORD_PTR>{0x00403C90, 0x00003C80}));
    // Stamps count from midiInStart, not from the clock's own zero: the clock stood at 1000 ms at
    // the start, and the steps of 20 and 30 ms give 20 and 50.
    EXPECT_EQ(received.stamps, (std::vector<DWORD_PTR>{20, 50}));  // ms since midiInStart
    EXPECT_TRUE(received.otherThread);
}

TEST(WinmmMidi, WindowCallbacksArriveAsPostedMessagesInOrder) {
    HWND window = platform_test::MakeTestWindow();
    ASSERT_NE(window, nullptr);
    HMIDIIN in = nullptr;
    // With CALLBACK_WINDOW the callback argument carries the window handle instead of a procedure.
    ASSERT_EQ(midiInOpen(&in, UINT(InputIndex(u"Loopback In")), reinterpret_cast<DWORD_PTR>(window),
                         0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(OutputIndex(u"Loopback Out")), 0, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0x00403C90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0x00003C80), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStop(in), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);  // returns after MM_MIM_CLOSE was posted
    midiOutClose(out);

    struct Expected {
        UINT message;
        LPARAM lParam;
    };
    const Expected expected[] = {
        {MM_MIM_OPEN, 0}, {MM_MIM_DATA, 0x00403C90}, {MM_MIM_DATA, 0x00003C80}, {MM_MIM_CLOSE, 0}};
    // Read after the close, when all four messages have been posted, so no waiting is needed.
    const auto posted = platform_test::TakePosted(window);
    ASSERT_EQ(posted.size(), std::size(expected));
    for (size_t i = 0; i < posted.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(posted[i].message, expected[i].message);
        // The handle is closed by now; only its value is compared, and it is not passed to another
        // call before midiInOpen is given the variable again.
        EXPECT_EQ(posted[i].wParam, reinterpret_cast<WPARAM>(in));
        // The lParam of the open and close messages is not checked, so the zeros in their rows are
        // only fillers.
        if (expected[i].message == MM_MIM_DATA) {
            EXPECT_EQ(posted[i].lParam, expected[i].lParam);
        }
    }

    // A handle that is no window (or no longer one) is refused.
    DestroyWindow(window);
    EXPECT_EQ(midiInOpen(&in, UINT(InputIndex(u"Loopback In")), reinterpret_cast<DWORD_PTR>(window),
                         0, CALLBACK_WINDOW),
              MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiInOpen(&in, UINT(InputIndex(u"Loopback In")), 0x4242, 0, CALLBACK_WINDOW),
              MMSYSERR_INVALPARAM);
}

TEST(WinmmMidi, AnInputHasOneClientAndTheVirtualInputIsHeldByItsReaders) {
    const UINT loopbackIn = UINT(InputIndex(u"Loopback In"));
    HMIDIIN first = nullptr, second = nullptr;
    ASSERT_EQ(midiInOpen(&first, loopbackIn, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInOpen(&second, loopbackIn, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    // A refused open leaves the caller's handle as it was, here null.
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(midiInClose(first), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInOpen(&second, loopbackIn, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    midiInClose(second);

    // The probe of the virtual device: the open fails while another program records.
    const UINT virtualIn = UINT(InputIndex(u"Pelto Midi"));
    HMIDIIN probe = nullptr;
    ASSERT_EQ(midiInOpen(&probe, virtualIn, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInClose(probe), MMSYSERR_NOERROR);
    // A connected reader blocks the open just as a second client does, though no handle in this
    // process holds the input. The returned number identifies the reader for the disconnect, after
    // which the input opens again.
    const int reader = platform::testing::ConnectVirtualMidiReader();
    EXPECT_EQ(midiInOpen(&probe, virtualIn, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    platform::testing::DisconnectVirtualMidiReader(reader);
    ASSERT_EQ(midiInOpen(&probe, virtualIn, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    midiInClose(probe);
}

TEST(WinmmMidi, RefusesWhatItCannotDo) {
    HMIDIIN in = nullptr;
    EXPECT_EQ(midiInOpen(&in, midiInGetNumDevs(), 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiInOpen(&in, 0, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);  // no procedure
    EXPECT_EQ(midiInOpen(&in, 0, 0, 0, CALLBACK_EVENT), MMSYSERR_NOTSUPPORTED);
    // The address of a local variable stands in for a handle that midiInOpen never gave out.
    EXPECT_EQ(midiInStart(reinterpret_cast<HMIDIIN>(&in)), MMSYSERR_INVALHANDLE);
    HMIDIOUT out = nullptr;
    // Outputs refuse a callback procedure as not supported, whereas the input above accepts that
    // mode and objects only to the null procedure.
    EXPECT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_FUNCTION), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(midiOutOpen(&out, 99, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    // The mapper plays through the software synthesiser.
    ASSERT_EQ(midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0x00403C90), MMSYSERR_NOERROR);
    // The message turns up at "Loopback Synth", output 1, so the mapper does not simply take the
    // first device.
    EXPECT_EQ(platform::testing::MidiSentTo(u"Loopback Synth").size(), 1u);
    midiOutClose(out);
}

// Runs only where the sequencer device is absent. The back end must then report fewer devices
// rather than fail: no inputs, and either no output or the software synthesiser alone, so the loop
// may run zero times.
TEST(WinmmMidi, RealBackendFailsSoftWithoutTheSequencer) {
    if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
    platform::testing::UseRealMidiBackend();
    EXPECT_EQ(midiInGetNumDevs(), 0u);
    // At most the software synthesiser remains, and never the virtual device.
    for (UINT i = 0; i < midiOutGetNumDevs(); ++i) {
        MIDIOUTCAPSW caps{};
        ASSERT_EQ(midiOutGetDevCapsW(i, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_EQ(caps.wTechnology, MOD_SWSYNTH);
    }
    EXPECT_LE(midiOutGetNumDevs(), 1u);
}

}  // namespace
