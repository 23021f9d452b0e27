/*
 * Plays DirectSound buffers into a WAV file or a null device and checks the captured samples,
 * cursor positions, notifications and error codes. The fixture selects the WAV device and a manual
 * clock; tests create a four-block buffer, write to it under lock, start it and advance the clock
 * by the playing time they need. At 8 kHz mono 16-bit, 10 ms is 160 bytes, the block size used
 * throughout, so clock steps translate directly into offsets. The WAV file is read after the
 * buffer and the sound object have been released.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sound_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"

using namespace sound_test;
namespace pt = platform::testing;

namespace {

// A distinct number posing as a handle. The tests only compare it with the reported notifications
// and never wait on it.
HANDLE FakePlaybackEvent(int i) {
    return reinterpret_cast<HANDLE>(intptr_t(0x2000 + i));
}

class SoundPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        pt::SetRealSoundDevicesVisible(false);
        pt::UseManualClock(0);
        out = TempPath("out.wav");
        pt::UseWavPlaybackDevice(out);
    }

    // The streaming buffer as the playback engine makes it: 4 blocks of 16-bit
    // mono, one notification at the end of each block.
    IDirectSoundBuffer8* CreateStreamingBuffer(IDirectSound8* sound, DWORD block,
                                               DWORD flags = 0x8188) {
        WAVEFORMATEX f = Pcm(1, 8000, 16);
        DSBUFFERDESC desc{};
        desc.dwSize = 36;
        desc.dwFlags = flags;
        desc.dwBufferBytes = 4 * block;
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer* plain = nullptr;
        EXPECT_EQ(sound->CreateSoundBuffer(&desc, &plain, nullptr), DS_OK);
        IDirectSoundBuffer8* buffer = nullptr;
        // The query adds a reference of its own, so releasing the plain interface leaves the
        // buffer alive. The caller has to release the one returned.
        EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer)),
                  S_OK);
        plain->Release();
        IDirectSoundNotify* notify = nullptr;
        // A plain condition, not an expectation: buffers created without the needed flag have no
        // notify interface, and some tests ask for such buffers.
        if (buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)) ==
            S_OK) {
            DSBPOSITIONNOTIFY positions[4];
            // The offsets name the last byte of each block: 159, 319, 479 and 639 for a block of
            // 160.
            for (int i = 0; i < 4; ++i)
                positions[i] = {block * DWORD(i + 1) - 1, FakePlaybackEvent(i)};
            EXPECT_EQ(notify->SetNotificationPositions(4, positions), DS_OK);
            notify->Release();
        }
        return buffer;
    }

    // Writes `bytes` from `source` at the buffer offset, in its two regions.
    static void Write(IDirectSoundBuffer8* buffer, DWORD offset, const uint8_t* source,
                      DWORD bytes) {
        void *p1, *p2;
        DWORD l1, l2;
        // A range that runs over the end of the buffer comes back as two regions, the second one
        // at the start. A failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_EQ(buffer->Lock(offset, bytes, &p1, &l1, &p2, &l2, 0), DS_OK);
        ASSERT_EQ(l1 + l2, bytes);
        std::memcpy(p1, source, l1);
        if (l2) std::memcpy(p2, source + l1, l2);
        ASSERT_EQ(buffer->Unlock(p1, l1, p2, l2), DS_OK);
    }

    std::string out;
};

TEST_F(SoundPlayback, NoOutputDeviceFailsWithNoDriver) {
    // Starts as a non-null value so that the check below proves that a failed call clears it.
    IDirectSound8* sound = reinterpret_cast<IDirectSound8*>(1);
    pt::UseNoPlaybackDevice();
    EXPECT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(sound, nullptr);
    pt::ResetAll();
    pt::SetRealSoundDevicesVisible(false);  // the machine's cards hidden: nothing left
    EXPECT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DSERR_NODRIVER);
}

TEST_F(SoundPlayback, StreamingToTheWavDeviceYieldsTheWrittenSamples) {
    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
    ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    const DWORD block = 160;  // 10 ms at 8 kHz mono 16-bit
    IDirectSoundBuffer8* buffer = CreateStreamingBuffer(sound, block);
    // 80 samples per block times 12 gives 960 samples, or 1920 bytes.
    const std::vector<uint8_t> performance = Ramp16(8000 / 100 * 12);  // 12 blocks

    // Fill the way the playback engine does: from nextWrite up to the write cursor.
    DWORD nextWrite = 0;
    size_t fed = 0;
    auto fill = [&] {
        DWORD play = 0, write = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        // The distance is negative once the write cursor has wrapped. Equal positions count as the
        // whole ring being free, which lets the first call fill all four blocks. The rest is
        // rounded down to whole blocks: 200 free bytes allow one block of 160.
        LONG free = LONG(write) - LONG(nextWrite);
        if (free <= 0) free += 4 * block;
        free -= free % LONG(block);
        for (; free > 0; free -= LONG(block)) {
            // Once the performance is used up, blocks of zeros go in, so that the ring does not
            // replay old samples.
            std::vector<uint8_t> piece(block, 0);
            if (fed < performance.size())
                std::memcpy(piece.data(), performance.data() + fed, block);
            fed += block;
            Write(buffer, nextWrite, piece.data(), block);
            nextWrite = (nextWrite + block) % (4 * block);
        }
    };
    // The ring has to hold sound before Play, as the first clock step consumes a whole block.
    fill();
    ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(buffer->SetVolume(0), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);

    for (int i = 0; i < 12; ++i) {
        // Each step plays exactly one block and so passes one notification offset. Refilling after
        // every step keeps the writer ahead of playback.
        pt::AdvanceSoundClock(10);
        fill();
    }
    auto fired = pt::SoundNotifications();
    // Twelve blocks are three rounds of the ring, so the four events repeat in order.
    ASSERT_EQ(fired.size(), 12u);
    for (size_t k = 0; k < fired.size(); ++k)
        EXPECT_EQ(fired[k].event, FakePlaybackEvent(int(k % 4)));

    ASSERT_EQ(buffer->Stop(), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_FALSE(status & DSBSTATUS_PLAYING);
    buffer->Release();
    sound->Release();

    auto file = ReadFile(out);
    ASSERT_EQ(file.size(), 44 + performance.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), performance);
    auto le32 = [&](size_t at) {
        return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    // 36 header bytes count towards the RIFF size, giving 1956 for 1920 bytes of samples.
    EXPECT_EQ(le32(4), 36 + performance.size());
    EXPECT_EQ(le32(40), performance.size());
}

TEST_F(SoundPlayback, ARegionHeldLockedIsPlayedAsSilenceNeverRead) {
    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
    const DWORD block = 160;  // 10 ms at 8 kHz mono 16-bit
    IDirectSoundBuffer8* buffer = CreateStreamingBuffer(sound, block);
    const std::vector<uint8_t> performance = Ramp16(4 * block / 2);
    Write(buffer, 0, performance.data(), 4 * block);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    // Blocks 1 and 3 held (3 as the second part of a wrapping lock from 3 to 0).
    void *p1, *p2, *q1, *q2;
    DWORD l1, l2, m1, m2;
    // Holds bytes 160 to 319 while the buffer plays.
    ASSERT_EQ(buffer->Lock(block, block, &p1, &l1, &p2, &l2, 0), DS_OK);
    // Starts at 560 and wraps: the first region is 560 to 639, the second 0 to 79.
    ASSERT_EQ(buffer->Lock(3 * block + block / 2, block, &q1, &m1, &q2, &m2, 0), DS_OK);
    ASSERT_EQ(m1 + m2, block);
    pt::AdvanceSoundClock(40);  // the whole ring once
    ASSERT_EQ(buffer->Unlock(p1, l1, p2, l2), DS_OK);
    ASSERT_EQ(buffer->Unlock(q1, m1, q2, m2), DS_OK);
    // Plays bytes 0 to 159 a second time. With the locks gone the real samples must be heard,
    // which shows that the silence did not overwrite the buffer.
    pt::AdvanceSoundClock(10);  // block 0 again, unlocked by now
    ASSERT_EQ(buffer->Stop(), DS_OK);
    buffer->Release();
    sound->Release();

    std::vector<uint8_t> expected = performance;
    // Zeros stand where the locks were during the first round; the block appended below is the
    // unlocked repeat, for 800 bytes in total.
    std::fill(expected.begin() + block, expected.begin() + 2 * block, 0);
    std::fill(expected.begin() + 3 * block + block / 2, expected.end(), 0);
    std::fill(expected.begin(), expected.begin() + block / 2, 0);  // the wrapped part
    expected.insert(expected.end(), performance.begin(), performance.begin() + block);
    const auto file = ReadFile(out);
    ASSERT_EQ(file.size(), 44 + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), expected);
}

TEST_F(SoundPlayback, OneShotBufferStopsAtItsEndAndFiresTheStopPosition) {
    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
    IDirectSoundBuffer8* buffer = CreateStreamingBuffer(sound, 160);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)),
              S_OK);
    // This special offset stands for the moment the buffer stops and not for a position in the
    // data.
    DSBPOSITIONNOTIFY stop{DSBPN_OFFSETSTOP, FakePlaybackEvent(9)};
    // Replaces the four block positions set at creation, which is why exactly one event is
    // expected although all four offsets are played.
    ASSERT_EQ(notify->SetNotificationPositions(1, &stop), DS_OK);
    notify->Release();
    auto data = Ramp16(320);
    Write(buffer, 0, data.data(), 640);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    pt::AdvanceSoundClock(100);  // 800 frames: past the 320-frame buffer
    // Both start at 1 so that the zeros expected below must have been written by the calls.
    DWORD status = 1, play = 1;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    // Running to the end without looping returns the play cursor to the start.
    EXPECT_EQ(play, 0u);
    auto fired = pt::SoundNotifications();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].event, FakePlaybackEvent(9));
    buffer->Release();
    sound->Release();
    auto file = ReadFile(out);
    // 100 ms is 1600 bytes, of which the buffer supplies the first 640.
    ASSERT_EQ(file.size(), 44u + 1600u) << "the device plays silence after the buffer stops";
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.begin() + 44 + 640), data);
    EXPECT_EQ(file[44 + 640], 0);
}

TEST_F(SoundPlayback, CapabilitiesFollowTheCreationFlags) {
    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
    // With no flags the buffer offers neither position notifications nor volume control.
    IDirectSoundBuffer8* plain = CreateStreamingBuffer(sound, 160, 0);
    void* notify = nullptr;
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, &notify), E_NOINTERFACE);
    EXPECT_TRUE(FAILED(plain->SetVolume(0)));
    plain->Release();

    WAVEFORMATEX bad = Pcm(1, 8000, 16);
    // One 16-bit channel needs a block of 2 bytes, so 3 contradicts the other fields.
    bad.nBlockAlign = 3;
    DSBUFFERDESC desc{36, 0, 640, 0, &bad, {}};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_BADFORMAT);
    WAVEFORMATEX good = Pcm(1, 8000, 16);
    // The format is valid this time, which leaves the structure size as the only reason to fail.
    DSBUFFERDESC wrongSize{99, 0, 640, 0, &good, {}};
    EXPECT_EQ(sound->CreateSoundBuffer(&wrongSize, &buffer, nullptr), DSERR_INVALIDPARAM);
    sound->Release();
}

TEST_F(SoundPlayback, VolumeScalesThePlayedSamplesInHundredthsOfADecibel) {
    // The gain is 10 to the power of volume / 2000: -600 gives 10^-0.3, about 0.501. The minimum
    // is treated as full silence.
    struct {
        LONG volume;
        double gain;
    } cases[] = {{0, 1.0}, {-600, 0.501187}, {-2000, 0.1}, {DSBVOLUME_MIN, 0.0}};
    for (auto k : cases) {
        SCOPED_TRACE(k.volume);
        // Selected again for each volume, since every pass expects its own samples right behind
        // the file header.
        pt::UseWavPlaybackDevice(out);
        IDirectSound8* sound = nullptr;
        ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
        IDirectSoundBuffer8* buffer = CreateStreamingBuffer(sound, 160, 0x80);  // CTRLVOLUME
        std::vector<uint8_t> data;
        // Alternating signs show that negative samples are scaled like positive ones.
        for (int i = 0; i < 320; ++i) Put16(data, uint16_t(int16_t(i % 2 ? -20000 : 20000)));
        Write(buffer, 0, data.data(), 640);
        ASSERT_EQ(buffer->SetVolume(k.volume), DS_OK);
        // Not one of the tested volumes, so a call that leaves it unset is noticed.
        LONG read = 1;
        ASSERT_EQ(buffer->GetVolume(&read), DS_OK);
        EXPECT_EQ(read, k.volume);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        // 40 ms covers the buffer's 320 frames exactly.
        pt::AdvanceSoundClock(40);
        buffer->Release();
        sound->Release();
        auto file = ReadFile(out);
        ASSERT_GE(file.size(), 44u + 640u);
        for (int i = 0; i < 320; ++i) {
            // The bytes are joined as unsigned and only then turned into a signed sample. The
            // tolerance of 1 allows for rounding: 20000 at -600 is about 10023.7.
            auto sample = int16_t(uint16_t(file[44 + 2 * i] | (file[45 + 2 * i] << 8)));
            EXPECT_NEAR(sample, (i % 2 ? -20000 : 20000) * k.gain, 1.0) << i;
        }
    }
}

TEST_F(SoundPlayback, NullDeviceConsumesWithoutWriting) {
    pt::UseNullPlaybackDevice();
    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
    IDirectSoundBuffer8* buffer = CreateStreamingBuffer(sound, 160);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // 25 ms is 200 frames or 400 bytes, which passes the offsets 159 and 319 but not 479, hence
    // two notifications.
    pt::AdvanceSoundClock(25);
    DWORD play = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 400u);
    EXPECT_EQ(pt::SoundNotifications().size(), 2u);
    buffer->Release();
    sound->Release();
    // ReadFile also returns nothing for a missing file, so the check holds whether or not the
    // output file exists.
    EXPECT_TRUE(ReadFile(out).empty());
}

}  // namespace
