// The real ALSA back end, without sound hardware: alsa-lib is pointed at a
// configuration of the test's own, whose "file" plug-ins write what is played
// to a file (over a "null" slave) and capture from a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/sound_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/alsa_file_pcm.h"
#include "support/hang_guard.h"

using namespace sound_test;
namespace pt = platform::testing;

namespace {

class SoundAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        pt::SetRealSoundDevicesVisible(false);
        played = TempPath("played.raw");
        source = TempPath("source.raw");
        teed = TempPath("teed.raw");
        config = TempPath("asound.conf");
        alsa = std::make_unique<test_signals::AlsaFilePcmConfig>(config, played, source, teed);
    }
    void TearDown() override { alsa.reset(); }

    std::string played, source, teed, config;
    std::unique_ptr<test_signals::AlsaFilePcmConfig> alsa;
};

}  // namespace

TEST_F(SoundAlsa, PlaybackThroughAFilePcmWritesTheBufferInOrderAcrossTheWrap) {
    pt::UseAlsaPlaybackDevice("test_out");
    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
    WAVEFORMATEX f = Pcm(1, 8000, 16);
    DSBUFFERDESC desc{36, DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2, 1280, 0, &f,
                      {}};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)),
              S_OK);
    HANDLE events[2] = {reinterpret_cast<HANDLE>(intptr_t(0x3001)),
                        reinterpret_cast<HANDLE>(intptr_t(0x3002))};
    DSBPOSITIONNOTIFY positions[2] = {{639, events[0]}, {1279, events[1]}};
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
    notify->Release();
    auto ring = Ramp16(640, 100);
    void *p1, *p2;
    DWORD l1, l2;
    ASSERT_EQ(buffer->Lock(0, 1280, &p1, &l1, &p2, &l2, 0), DS_OK);
    std::memcpy(p1, ring.data(), l1);
    buffer->Unlock(p1, l1, p2, l2);

    // Start in the second half, so the first bytes out wrap to the start.
    ASSERT_EQ(buffer->SetCurrentPosition(960), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    test_wait::WaitFor([&] { return pt::SoundNotifications().size() >= 4; },
                       "four notifications of the playing buffer");
    ASSERT_EQ(buffer->Stop(), DS_OK);
    DWORD cursor = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&cursor, nullptr), DS_OK);
    EXPECT_LT(cursor, 1280u);
    buffer->Release();
    sound->Release();

    auto file = ReadFile(played);
    ASSERT_GE(file.size(), 2560u) << "at least one wrap went out";
    size_t mismatches = 0;
    for (size_t i = 0; i < file.size(); ++i)
        if (file[i] != ring[(960 + i) % 1280]) ++mismatches;
    EXPECT_EQ(mismatches, 0u);
    // The positions fire in the order the cursor passes them: the end of the
    // buffer first (from 960), then the middle.
    auto fired = pt::SoundNotifications();
    ASSERT_GE(fired.size(), 4u);
    for (size_t i = 0; i + 1 < fired.size(); ++i) {
        if (fired[i].offset == DSBPN_OFFSETSTOP) break;
        EXPECT_EQ(fired[i].event, events[(i + 1) % 2]) << i;
    }
}

TEST_F(SoundAlsa, CaptureFromAFilePcmGivesItsSamplesAtTheirRingPositions) {
    // A long ramp: the null slave runs as fast as it is read, so the ring
    // wraps many times before the test looks; each sample still lands where
    // its number says (the ring holds 8192 samples, which divides 65536).
    // The ramp's end (a whole number of rings) leaves the ring as it is.
    std::vector<uint8_t> samples;
    samples.reserve(8u << 20);
    for (uint32_t n = 0; n < (4u << 20); ++n) Put16(samples, uint16_t(7 + n));
    WriteFile(source, samples);
    const GUID* guid = pt::AddAlsaCaptureDevice(u"File line in", "test_in");
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(guid, &capture, nullptr), DS_OK);
    WAVEFORMATEX f = Pcm(1, 8000, 16);
    DSCBUFFERDESC desc{28, 0, 16384, 0, &f, 0, nullptr};
    IDirectSoundCaptureBuffer* buffer = nullptr;
    ASSERT_EQ(capture->CreateCaptureBuffer(&desc, &buffer, nullptr), DS_OK);
    // The ring's last byte passed: every sample of it written at least once,
    // however slowly the capture thread got going.
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)),
              S_OK);
    DSBPOSITIONNOTIFY ringEnd{16383, reinterpret_cast<HANDLE>(intptr_t(0x3003))};
    ASSERT_EQ(notify->SetNotificationPositions(1, &ringEnd), DS_OK);
    notify->Release();
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    test_wait::WaitFor([&] { return !pt::SoundNotifications().empty(); },
                       "the capture reaches the ring's end");
    ASSERT_EQ(buffer->Stop(), DS_OK);
    void *p1, *p2;
    DWORD l1, l2;
    ASSERT_EQ(buffer->Lock(0, 16384, &p1, &l1, &p2, &l2, 0), DS_OK);
    ASSERT_EQ(l1, 16384u);
    const auto* ring = static_cast<const uint8_t*>(p1);
    size_t misplaced = 0;
    for (uint32_t j = 0; j < 8192; ++j) {
        auto value = uint16_t(ring[2 * j] | (ring[2 * j + 1] << 8));
        if (uint16_t(value - 7) % 8192 != j) ++misplaced;
    }
    EXPECT_EQ(misplaced, 0u);
    buffer->Unlock(p1, l1, p2, l2);
    buffer->Release();
    capture->Release();
}
