/*
 * Tests DirectSound capture against a device that plays back a WAV file instead of real hardware.
 * The fixture writes a one-second ramp, registers it as a capture device and sets a manual clock
 * to zero, so captured bytes follow exactly from the milliseconds a test advances. A test creates
 * a looping ring buffer, sets its notification positions before starting it, moves the clock, and
 * then compares cursor, contents and signals with the file. One test goes back to the real clock,
 * and the last two use kernel events to check that waiting threads wake.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/sound_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/hang_guard.h"

using namespace sound_test;
namespace pt = platform::testing;

namespace {

// The two lists run in parallel: entry i of each comes from the same callback. The GUID pointers
// are kept as received, not the GUIDs behind them, because the tests compare the pointers
// themselves.
struct Enumerated {
    std::vector<LPGUID> guids;
    std::vector<std::u16string> names;
};

// The context pointer is the Enumerated to fill. Returning TRUE asks for the next device; FALSE
// would end the enumeration early.
BOOL CALLBACK CollectCaptureDevice(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context) {
    auto* out = static_cast<Enumerated*>(context);
    out->guids.push_back(guid);
    out->names.push_back(description);
    return TRUE;
}

// Builds a distinct handle value for each position without creating an event. It is good only for
// comparing with what SoundNotifications reports; tests that wait need a real event.
HANDLE FakeCaptureEvent(int i) {
    return reinterpret_cast<HANDLE>(intptr_t(0x1000 + i));
}

class SoundCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // Hiding the host's own devices keeps the device count, and which device is the default,
        // the same on every machine.
        pt::SetRealSoundDevicesVisible(false);
        pt::UseManualClock(0);
        format = Pcm(1, 22050, 16);
        samples = Ramp16(22050);  // one second
        path = TempPath("in.wav");
        WriteFile(path, WavBytes(format, samples));
        // The returned pointer is both the device's identity for creating a capture and the value
        // that enumeration must report.
        guid = pt::AddFileCaptureDevice(u"Test line in", path);
    }

    // A looping ring of 32 blocks with one notification at the end of each.
    IDirectSoundCaptureBuffer* CreateRing(IDirectSoundCapture* capture, DWORD block) {
        WAVEFORMATEX f = format;
        DSCBUFFERDESC desc{};
        desc.dwSize = 28;
        desc.dwBufferBytes = 32 * block;
        desc.lpwfxFormat = &f;
        IDirectSoundCaptureBuffer* buffer = nullptr;
        EXPECT_EQ(capture->CreateCaptureBuffer(&desc, &buffer, nullptr), DS_OK);
        IDirectSoundNotify* notify = nullptr;
        EXPECT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)),
                  S_OK);
        DSBPOSITIONNOTIFY positions[32];
        // Each offset is the last byte of its block, so it fires when the block is complete. With
        // blocks of 882 bytes the offsets are 881, 1763 and so on up to 28223, the last byte of
        // the ring.
        for (int i = 0; i < 32; ++i) positions[i] = {block * DWORD(i + 1) - 1, FakeCaptureEvent(i)};
        EXPECT_EQ(notify->SetNotificationPositions(32, positions), DS_OK);
        // The positions belong to the buffer, so they stay in force after this interface is
        // released. The caller owns the returned buffer and must release it.
        notify->Release();
        return buffer;
    }

    WAVEFORMATEX format;
    // The PCM bytes without the WAV header, kept so that the ring's contents can be compared with
    // them.
    std::vector<uint8_t> samples;
    std::string path;
    const GUID* guid = nullptr;
};

TEST_F(SoundCapture, EnumerationListsDefaultThenDevicesWithStableGuids) {
    Enumerated first, second;
    ASSERT_EQ(DirectSoundCaptureEnumerateW(CollectCaptureDevice, &first), DS_OK);
    // One registered device gives two entries: the default, which has a null GUID, comes first and
    // the device itself second.
    ASSERT_EQ(first.guids.size(), 2u);
    EXPECT_EQ(first.guids[0], nullptr);
    EXPECT_EQ(first.names[1], u"Test line in");
    EXPECT_EQ(first.guids[1], guid);
    ASSERT_EQ(DirectSoundCaptureEnumerateW(CollectCaptureDevice, &second), DS_OK);
    EXPECT_EQ(second.guids[1], first.guids[1]) << "GUID pointers must survive re-enumeration";
    // The same device added again after a reset keeps its GUID pointer.
    pt::ResetAll();
    pt::SetRealSoundDevicesVisible(false);
    // The description differs this time but the file is the same, and the earlier pointer must
    // come back.
    EXPECT_EQ(pt::AddFileCaptureDevice(u"again", path), guid);
}

TEST_F(SoundCapture, NoDeviceListsNothingAndFailsWithNoDriver) {
    // Drops the device that SetUp added. Real devices have to be hidden again afterwards, because
    // the reset also undoes that setting.
    pt::ResetAll();
    pt::SetRealSoundDevicesVisible(false);
    Enumerated found;
    EXPECT_EQ(DirectSoundCaptureEnumerateW(CollectCaptureDevice, &found), DS_OK);
    EXPECT_TRUE(found.guids.empty());
    // Starting from a pointer that is not null shows that a failed create sets it to null.
    IDirectSoundCapture* capture = reinterpret_cast<IDirectSoundCapture*>(1);
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &capture, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(capture, nullptr);
}

TEST_F(SoundCapture, RefusesFormatsTheDeviceCannotTake) {
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(guid, &capture, nullptr), DS_OK);
    struct Case {
        WAVEFORMATEX format;
        HRESULT expected;
    } cases[] = {
        {Pcm(1, 22050, 16), DS_OK},
        {Pcm(2, 22050, 16), DSERR_BADFORMAT},
        {Pcm(1, 44100, 16), DSERR_BADFORMAT},
        {Pcm(1, 22050, 8), DSERR_BADFORMAT},
    };
    // The file is mono, 22050 Hz, 16 bits. Each refused case differs from it in one property only,
    // so each check stands for itself.
    for (auto& c : cases) {
        // The buffer is one second long in the case's own format, which keeps the size reasonable
        // whatever the format.
        DSCBUFFERDESC desc{28, 0, c.format.nAvgBytesPerSec, 0, &c.format, 0, nullptr};
        IDirectSoundCaptureBuffer* buffer = nullptr;
        EXPECT_EQ(capture->CreateCaptureBuffer(&desc, &buffer, nullptr), c.expected)
            << c.format.nChannels << "ch " << c.format.nSamplesPerSec << " Hz "
            << c.format.wBitsPerSample;
        if (buffer) buffer->Release();
    }
    capture->Release();
}

TEST_F(SoundCapture, FileDeviceFillsTheRingAndSignalsEachBlockOnceInOrder) {
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &capture, nullptr),
              DS_OK);             // default = the file device
    const DWORD block = 441 * 2;  // 20 ms
    IDirectSoundCaptureBuffer* buffer = CreateRing(capture, block);
    const DWORD ringBytes = 32 * block;

    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    // Nothing moves until the clock does.
    pt::AdvanceSoundDevices();
    EXPECT_TRUE(pt::SoundNotifications().empty());

    // 900 ms in uneven steps: more than one trip round the 640 ms ring.
    for (uint64_t step : {3, 7, 10, 40, 1, 19, 20, 100, 200, 500}) pt::AdvanceSoundClock(step);
    // 900 ms are 19845 samples or 39690 bytes. Multiplying before dividing keeps the result exact.
    const uint64_t capturedBytes = 900 * 22050 / 1000 * 2;

    auto fired = pt::SoundNotifications();
    // 39690 / 882 is exactly 45: 32 notifications from the first trip round the ring and 13 from
    // the second. Uneven steps must neither lose one nor signal one twice.
    ASSERT_EQ(fired.size(), capturedBytes / block);
    for (size_t k = 0; k < fired.size(); ++k) {
        // The index wraps with the ring, so notification 32 is at offset 881 again, with the first
        // event.
        EXPECT_EQ(fired[k].offset, block * DWORD(k % 32 + 1) - 1) << "notification " << k;
        EXPECT_EQ(fired[k].event, FakeCaptureEvent(int(k % 32)));
        EXPECT_EQ(fired[k].buffer, buffer);
    }

    DWORD capturePos = 0, readPos = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&capturePos, &readPos), DS_OK);
    // 39690 - 28224 = 11466, the place where the next byte goes and so also where the oldest byte
    // is.
    EXPECT_EQ(readPos, capturedBytes % ringBytes);
    EXPECT_EQ(capturePos, readPos);

    // The ring holds the latest ringBytes of the file, wrapped at readPos.
    void *p1, *p2;
    DWORD l1, l2;
    // Locking the whole ring from readPos returns two pieces, 16758 bytes up to the end and 11466
    // from the start. Joined in that order they run from oldest to newest.
    ASSERT_EQ(buffer->Lock(readPos, ringBytes, &p1, &l1, &p2, &l2, 0), DS_OK);
    ASSERT_EQ(l1 + l2, ringBytes);
    std::vector<uint8_t> ring(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + l1);
    ring.insert(ring.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + l2);
    ASSERT_EQ(buffer->Unlock(p1, l1, p2, l2), DS_OK);
    // These are file bytes 11466 up to 39690, the last full ring captured.
    std::vector<uint8_t> expected(samples.begin() + long(capturedBytes - ringBytes),
                                  samples.begin() + long(capturedBytes));
    EXPECT_EQ(ring, expected);

    WAVEFORMATEX got{};
    DWORD written = 0;
    ASSERT_EQ(buffer->GetFormat(&got, 18, &written), DS_OK);
    EXPECT_EQ(written, 18u);
    EXPECT_EQ(std::memcmp(&got, &format, 18), 0);

    EXPECT_EQ(buffer->Stop(), DS_OK);
    // Cleared only after Stop, so that whatever is recorded from here on would come from a ring
    // that should be still.
    pt::ClearSoundNotifications();
    pt::AdvanceSoundClock(500);
    EXPECT_TRUE(pt::SoundNotifications().empty()) << "a stopped ring must not capture";
    buffer->Release();
    capture->Release();
}

TEST_F(SoundCapture, CapturesSilenceAfterTheFileEnds) {
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(guid, &capture, nullptr), DS_OK);
    // 44100 / 8 is cut to 5512 bytes, an even number, so a block still holds whole 16-bit samples.
    // The ring of 176384 bytes is larger than the 66150 captured below and does not wrap.
    const DWORD block = 22050 * 2 / 8;  // 125 ms
    IDirectSoundCaptureBuffer* buffer = CreateRing(capture, block);
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    pt::AdvanceSoundClock(1500);  // half a second past the file's end
    DWORD readPos = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(nullptr, &readPos), DS_OK);
    const DWORD total = 1500 * 22050 / 1000 * 2;
    EXPECT_EQ(readPos, total % (32 * block));
    void *p1, *p2;
    DWORD l1, l2;
    // Locks the last two samples captured. Adding the ring size before taking 4 away keeps the
    // unsigned sum from going below zero for a small readPos; here the result is 66146, well past
    // the file's 44100 bytes.
    ASSERT_EQ(buffer->Lock((readPos + 32 * block - 4) % (32 * block), 4, &p1, &l1, &p2, &l2, 0),
              DS_OK);
    EXPECT_EQ(l1 + l2, 4u);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 0);
    buffer->Unlock(p1, l1, p2, l2);
    buffer->Release();
    capture->Release();
}

TEST_F(SoundCapture, NotificationPositionsAreChecked) {
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(guid, &capture, nullptr), DS_OK);
    IDirectSoundCaptureBuffer* buffer = CreateRing(capture, 100);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)),
              S_OK);
    // The ring has 32 * 100 = 3200 bytes, so 3199 is the last valid offset and 3200 the first one
    // outside.
    DSBPOSITIONNOTIFY outside{3200, FakeCaptureEvent(0)};
    EXPECT_EQ(notify->SetNotificationPositions(1, &outside), DSERR_INVALIDPARAM);
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    // The offset lies well within the ring, so the refusal comes from the running capture.
    // Positions have to be set before Start.
    DSBPOSITIONNOTIFY inside{10, FakeCaptureEvent(0)};
    EXPECT_EQ(notify->SetNotificationPositions(1, &inside), DSERR_INVALIDCALL)
        << "not while capturing";
    notify->Release();
    buffer->Release();
    capture->Release();
}

TEST_F(SoundCapture, RealTimeFileDeviceRunsOnItsOwnThread) {
    pt::ResetAll();  // back to the real clock
    pt::SetRealSoundDevicesVisible(false);
    const GUID* live = pt::AddFileCaptureDevice(u"live", path, true);
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(live, &capture, nullptr), DS_OK);
    // A ring of 2048 bytes lasts about 46 ms, so in real time the position soon wraps and may pass
    // through 0 again.
    IDirectSoundCaptureBuffer* buffer = CreateRing(capture, 64);
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    DWORD readPos = 0;
    test_wait::WaitFor(
        [&] {
            // The position is stored outside the lambda so that the check after the wait uses the
            // very value that ended it, not a later one.
            buffer->GetCurrentPosition(nullptr, &readPos);
            return readPos != 0;
        },
        "the real-time device's thread captures", std::chrono::milliseconds(5));
    EXPECT_GT(readPos, 0u);
    buffer->Stop();
    buffer->Release();
    capture->Release();
}

}  // namespace

namespace {

TEST_F(SoundCapture, PositionsSignalTheKernelEvent) {
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(guid, &capture, nullptr), DS_OK);
    WAVEFORMATEX f = format;
    const DWORD block = 441 * 2;
    DSCBUFFERDESC desc{28, 0, 32 * block, 0, &f, 0, nullptr};
    IDirectSoundCaptureBuffer* buffer = nullptr;
    ASSERT_EQ(capture->CreateCaptureBuffer(&desc, &buffer, nullptr), DS_OK);
    // The second argument makes the event auto-reset and the third leaves it unsignalled, so each
    // signal satisfies one wait only.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)),
              S_OK);
    DSBPOSITIONNOTIFY positions[32];
    // All 32 positions share one real event, which is why this test does not use CreateRing with
    // its made-up handles.
    for (int i = 0; i < 32; ++i) positions[i] = {block * DWORD(i + 1) - 1, event};
    ASSERT_EQ(notify->SetNotificationPositions(32, positions), DS_OK);
    notify->Release();
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    // 19 ms give 418 whole samples or 836 bytes, short of offset 881. One more millisecond brings
    // the count to 441 samples, 882 bytes, and completes the block.
    pt::AdvanceSoundClock(19);
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT)) << "block not complete yet";
    pt::AdvanceSoundClock(1);
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT))
        << "auto-reset: one wake per signal";
    buffer->Release();
    capture->Release();
    // Closed last, after the buffer whose positions refer to it has been released.
    CloseHandle(event);
}

// Moving the kernel's clock alone moves the device: a test advancing it, a
// Sleep, and a timed wait that used its time all wake a waiting reader.
TEST_F(SoundCapture, DevicesFollowEveryMoveOfTheClock) {
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(guid, &capture, nullptr), DS_OK);
    WAVEFORMATEX f = format;
    const DWORD block = 441 * 2;  // 20 ms
    DSCBUFFERDESC desc{28, 0, 32 * block, 0, &f, 0, nullptr};
    IDirectSoundCaptureBuffer* buffer = nullptr;
    ASSERT_EQ(capture->CreateCaptureBuffer(&desc, &buffer, nullptr), DS_OK);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)),
              S_OK);
    DSBPOSITIONNOTIFY positions[32];
    for (int i = 0; i < 32; ++i) positions[i] = {block * DWORD(i + 1) - 1, event};
    ASSERT_EQ(notify->SetNotificationPositions(32, positions), DS_OK);
    notify->Release();
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);

    DWORD reader = WAIT_FAILED;
    // It does not matter whether the thread is already waiting when the block completes: the event
    // stays signalled until a wait takes it. The main thread must not wait on it before the join,
    // or it could take the signal and leave the reader blocked.
    std::thread waiting([&] { reader = WaitForSingleObject(event, INFINITE); });
    pt::AdvanceClock(19);
    EXPECT_EQ(pt::SoundNotifications().size(), 0u) << "block not complete yet";
    pt::AdvanceClock(1);
    // The join also makes it valid to read the variable that the thread wrote.
    waiting.join();
    EXPECT_EQ(reader, DWORD(WAIT_OBJECT_0));

    // Sleep moves the manual clock by its 20 ms, just enough for the second block. SetClock
    // completes the third by setting an absolute time.
    Sleep(20);
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_OBJECT_0));
    pt::SetClock(pt::PeekClock() + 20);
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_OBJECT_0));
    // Times out (after 20 ms of real time), using 20 ms of the manual clock.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(never, 20), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_OBJECT_0));
    // One notification each for AdvanceClock, Sleep, SetClock and the timed wait. The waits with a
    // timeout of 0 use no time and add none.
    EXPECT_EQ(pt::SoundNotifications().size(), 4u);
    DWORD captured = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&captured, nullptr), DS_OK);
    // 80 ms make exactly four blocks, 3528 bytes, so no move of the clock was missed or counted
    // twice.
    EXPECT_EQ(captured, 4 * block);

    buffer->Release();
    capture->Release();
    CloseHandle(never);
    CloseHandle(event);
}

}  // namespace
