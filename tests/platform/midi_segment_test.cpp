/*
 * Plays Standard MIDI Files and single messages through a DirectMusic performance and compares the
 * bytes and times that reach the port. A test calls AddPort to route channel block 0, then Load to
 * write an SmfBuilder song to a temporary file and read it back into `segment_`, then
 * PlaySegmentEx. Tests move time by advancing the manual clock; a following call on the
 * performance, such as IsPlaying or GetTime, lets the events that have fallen due go out. The last
 * tests cover the loader's cache and the errors of loader, ports and performance.
 */
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "midi_fixture.h"
#include "platform/crt/internal/paths.h"
#include "support/smf_builder.h"

namespace {

using miditest::DirectMusicTest;
using miditest::kMs;
using miditest::SafeRelease;
using platform::testing::MidiEvent;
using testsupport::SmfBuilder;

// A performance on "Loopback Out" (channel block 0) and a loader without
// cache, as the program's segment player sets them up.
class SegmentTest : public DirectMusicTest {
protected:
    void SetUp() override {
        DirectMusicTest::SetUp();
        ASSERT_EQ(
            CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&performance_)),
            S_OK);
        // Init wants the address of an IDirectMusic pointer, which `music_`, an IDirectMusic8
        // pointer, cannot supply. Because the pointer is not null, the performance works with this
        // object instead of making one.
        IDirectMusic* music = music_;
        ASSERT_EQ(performance_->Init(&music, nullptr, nullptr), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IDirectMusicLoader8, reinterpret_cast<void**>(&loader_)),
                  S_OK);
        // The process id keeps test processes that run side by side from sharing a file.
        path_ = ::testing::TempDir() + "midi_segment_" + std::to_string(getpid()) + ".dat";
    }
    void TearDown() override {
        SafeRelease(segment_);
        SafeRelease(loader_);
        // SetUp may have stopped before the performance existed, hence the null check. The base
        // class comes last because it releases `music_` and uninitialises COM, which the objects
        // above still need.
        if (performance_) performance_->CloseDown();
        SafeRelease(performance_);
        std::remove(path_.c_str());
        DirectMusicTest::TearDown();
    }

    void AddPort(const std::u16string& name) {
        IDirectMusicPort* port = OpenPort(name, DMUS_PC_OUTPUTCLASS);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(performance_->AddPort(port), S_OK);
        // Block 0 covers performance channels 0 to 15, which play on channel group 1 of the port.
        ASSERT_EQ(performance_->AssignPChannelBlock(0, port, 1), S_OK);
        port->Release();  // the performance keeps it
    }

    HRESULT Load(const SmfBuilder& file) {
        file.Write(path_);
        // LoadObjectFromFile overwrites the pointer, so the old reference has to be dropped first;
        // a test that wants to keep the previous segment calls AddRef before loading again.
        SafeRelease(segment_);
        std::u16string windowsPath = platform::crt::FromHostPath(path_);
        const HRESULT result =
            loader_->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8,
                                        windowsPath.data(), reinterpret_cast<void**>(&segment_));
        if (result == S_OK) {
            EXPECT_EQ(segment_->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr), S_OK);
            EXPECT_EQ(segment_->Download(performance_), S_OK);
        }
        return result;
    }

    REFERENCE_TIME Now() {
        REFERENCE_TIME now = 0;
        EXPECT_EQ(performance_->GetTime(&now, nullptr), S_OK);
        return now;
    }

    // Events sent to the port, with times from `start`.
    static std::vector<MidiEvent> SentSince(const std::u16string& port, REFERENCE_TIME start) {
        std::vector<MidiEvent> events = platform::testing::MidiSentTo(port);
        // Nothing is filtered here: an event recorded before `start` would appear with a negative
        // time.
        for (MidiEvent& event : events) event.time -= start;
        return events;
    }

    IDirectMusicPerformance8* performance_ = nullptr;
    IDirectMusicLoader8* loader_ = nullptr;
    IDirectMusicSegment8* segment_ = nullptr;
    std::string path_;
};

// 256 ticks a quarter; 120 bpm, from beat 2 60 bpm, from beat 3 240 bpm.
SmfBuilder TempoChangingSong() {
    SmfBuilder file(1, 256);
    // Times are deltas in ticks, so the tempo changes fall at ticks 0, 512 and 768. The first 512
    // ticks last 2 * 500 ms, the next 256 last 1000 ms, and the final note, 512 ticks at 250 ms a
    // quarter, lasts 500 ms and ends at 2500 ms.
    file.Track().Tempo(0, 500000).Tempo(512, 1000000).Tempo(256, 250000).EndOfTrack(0);
    file.Track()
        .Event(0, {0xC0, 19})
        .NoteOn(0, 0, 60, 100)
        .NoteOff(256, 0, 60)     // 500 ms
        .NoteOn(256, 0, 62, 90)  // 1000 ms
        .NoteOff(256, 0, 62)     // 2000 ms
        .NoteOn(0, 0, 64, 80)
        .NoteOff(512, 0, 64)  // 2500 ms
        .EndOfTrack(0);
    file.Track().NoteOn(384, 9, 36, 127).NoteOff(128, 9, 36).EndOfTrack(0);  // 750 ms, 1000 ms
    return file;
}

TEST_F(SegmentTest, PlaysTheFilesEventsAtTheirTimesThroughTheTempoMap) {
    AddPort(u"Loopback Out");
    ASSERT_EQ(Load(TempoChangingSong()), S_OK);
    IDirectMusicSegmentState* state = nullptr;
    const REFERENCE_TIME start = Now();
    ASSERT_EQ(
        performance_->PlaySegmentEx(segment_, nullptr, nullptr, 0, 0, &state, nullptr, nullptr),
        S_OK);
    IDirectMusicSegmentState8* state8 = nullptr;
    ASSERT_EQ(
        state->QueryInterface(IID_IDirectMusicSegmentState8, reinterpret_cast<void**>(&state8)),
        S_OK);
    SafeRelease(state);
    EXPECT_EQ(performance_->IsPlaying(segment_, nullptr), S_OK);

    // Nothing is sent before its time.
    platform::testing::AdvanceClock(499);
    EXPECT_EQ(performance_->IsPlaying(segment_, nullptr), S_OK);
    // The program change and the first note are out; the note-off due at 500 ms is held back.
    EXPECT_EQ(SentSince(u"Loopback Out", start).size(), 2u);

    // The steps land on 599, 699, 799 ms and so on up to 3499, never on 750 or 1000, yet the
    // expected times are exact: an event carries its due time and not the time of the call that
    // sent it.
    for (int step = 0; step < 30; ++step) {
        platform::testing::AdvanceClock(100);
        performance_->IsPlaying(segment_, nullptr);
    }
    EXPECT_EQ(performance_->IsPlaying(segment_, nullptr), S_FALSE);
    EXPECT_EQ(performance_->IsPlaying(nullptr, state8), S_FALSE);

    // Events with the same time follow the order of the tracks: at 1000 ms note 62 of the second
    // track precedes the note-off of the third. Within a track the file order holds, so note 62
    // ends before 64 starts.
    const std::vector<MidiEvent> expected = {
        {{0xC0, 19}, 0},
        {{0x90, 60, 100}, 0},
        {{0x80, 60, 0}, 500 * kMs},
        {{0x99, 36, 127}, 750 * kMs},
        {{0x90, 62, 90}, 1000 * kMs},
        {{0x89, 36, 0}, 1000 * kMs},
        {{0x80, 62, 0}, 2000 * kMs},
        {{0x90, 64, 80}, 2000 * kMs},
        {{0x80, 64, 0}, 2500 * kMs},
    };
    EXPECT_EQ(SentSince(u"Loopback Out", start), expected);
    SafeRelease(state8);
}

TEST_F(SegmentTest, StopEndsSoundingNotesAndTheRestOfTheSong) {
    AddPort(u"Loopback Out");
    ASSERT_EQ(Load(TempoChangingSong()), S_OK);
    const REFERENCE_TIME start = Now();
    ASSERT_EQ(
        performance_->PlaySegmentEx(segment_, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr),
        S_OK);
    platform::testing::AdvanceClock(1200);  // note 62 sounds
    ASSERT_EQ(performance_->IsPlaying(segment_, nullptr), S_OK);
    ASSERT_EQ(segment_->SetStartPoint(0), S_OK);
    ASSERT_EQ(performance_->Stop(nullptr, nullptr, 0, 0), S_OK);
    EXPECT_EQ(performance_->IsPlaying(segment_, nullptr), S_FALSE);
    platform::testing::AdvanceClock(3000);
    performance_->IsPlaying(segment_, nullptr);

    const std::vector<MidiEvent> sent = SentSince(u"Loopback Out", start);
    // Six events were due by 1200 ms; the seventh is the note-off that Stop adds for the sounding
    // note 62, stamped with the time of the stop. The 3000 ms that follow add nothing.
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent.back(), (MidiEvent{{0x80, 62, 0}, 1200 * kMs}));
}

TEST_F(SegmentTest, StartPointSkipsNotesButKeepsTheSettings) {
    AddPort(u"Loopback Out");
    ASSERT_EQ(Load(TempoChangingSong()), S_OK);
    ASSERT_EQ(segment_->SetStartPoint(2 * DMUS_PPQ), S_OK);  // beat 2: 1000 ms into the song
    const REFERENCE_TIME start = Now();
    ASSERT_EQ(
        performance_->PlaySegmentEx(segment_, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr),
        S_OK);
    platform::testing::AdvanceClock(2000);
    EXPECT_EQ(performance_->IsPlaying(segment_, nullptr), S_FALSE);
    // The program change from tick 0 is sent at once although it lies before the start point,
    // while notes 60 and 36 are not struck. The note-off of 36 falls exactly on the start point
    // and is kept. Later times are 1000 ms less than in the full song.
    const std::vector<MidiEvent> expected = {
        {{0xC0, 19}, 0},
        {{0x90, 62, 90}, 0},
        {{0x89, 36, 0}, 0},
        {{0x80, 62, 0}, 1000 * kMs},
        {{0x90, 64, 80}, 1000 * kMs},
        {{0x80, 64, 0}, 1500 * kMs},
    };
    EXPECT_EQ(SentSince(u"Loopback Out", start), expected);
    // The song is 1280 / 256 = 5 quarters long, so 100 quarters lie beyond its end.
    EXPECT_EQ(segment_->SetStartPoint(100 * DMUS_PPQ), E_INVALIDARG);
}

TEST_F(SegmentTest, PerformanceMessagesReachThePortAtTheirTime) {
    AddPort(u"Orlevant Melvanta");
    const int reader = platform::testing::ConnectVirtualMidiReader();
    auto send = [&](REFERENCE_TIME at, DWORD pchannel, BYTE status, BYTE key, BYTE velocity) {
        DMUS_MIDI_PMSG* message = nullptr;
        ASSERT_EQ(performance_->AllocPMsg(sizeof(DMUS_MIDI_PMSG),
                                          reinterpret_cast<DMUS_PMSG**>(&message)),
                  S_OK);
        EXPECT_EQ(message->dwSize, sizeof(DMUS_MIDI_PMSG));
        message->rtTime = at;
        message->dwFlags = DMUS_PMSGF_REFTIME;
        message->dwPChannel = pchannel;
        message->dwType = DMUS_PMSGT_MIDI;
        message->dwGroupID = 0xFFFFFFFF;
        message->bStatus = status;
        message->bByte1 = key;
        message->bByte2 = velocity;
        EXPECT_EQ(performance_->SendPMsg(message), S_OK);
    };
    const REFERENCE_TIME now = Now();
    send(now, 0, 0x90, 60, 72);             // at once
    // Channel 5 in status 0x95 gives way to performance channel 0, so 0x90 is expected below.
    send(now + 100 * kMs, 0, 0x95, 60, 0);  // the channel comes from the performance channel
    send(now, 16, 0x90, 61, 72);            // no port plays channel block 1
    // The first message went out without any move of the clock; the second waits for its time, and
    // the third is accepted but reaches no port.
    EXPECT_EQ(platform::testing::VirtualMidiReaderReceived(reader).size(), 1u);
    platform::testing::AdvanceClock(100);
    EXPECT_EQ(performance_->GetTime(nullptr, nullptr), S_OK);  // lets the scheduler catch up
    const std::vector<MidiEvent> expected = {{{0x90, 60, 72}, now},
                                             {{0x90, 60, 0}, now + 100 * kMs}};
    EXPECT_EQ(platform::testing::VirtualMidiReaderReceived(reader), expected);

    DMUS_PMSG* notMidi = nullptr;
    ASSERT_EQ(performance_->AllocPMsg(sizeof(DMUS_PMSG), &notMidi), S_OK);
    notMidi->dwType = DMUS_PMSGT_MIDI;
    EXPECT_EQ(performance_->SendPMsg(notMidi),
              E_INVALIDARG);  // too short for a MIDI message; freed all the same
}

TEST_F(SegmentTest, LoaderWithoutCacheReadsARewrittenFileAfresh) {
    ASSERT_EQ(loader_->EnableCache(CLSID_DirectMusicSegment, FALSE), S_OK);
    AddPort(u"Loopback Out");
    ASSERT_EQ(Load(SmfBuilder(0, 96).Track().NoteOn(0, 0, 60, 1).EndOfTrack(0)), S_OK);
    IDirectMusicSegment8* first = segment_;
    // The extra reference keeps the first segment alive when Load releases it. Its address
    // therefore cannot be reused, and differing pointers really mean two segments.
    first->AddRef();
    ASSERT_EQ(Load(SmfBuilder(0, 96).Track().NoteOn(0, 0, 72, 1).EndOfTrack(0)), S_OK);
    EXPECT_NE(segment_, first);
    ASSERT_EQ(
        performance_->PlaySegmentEx(segment_, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr),
        S_OK);
    const std::vector<MidiEvent> sent = platform::testing::MidiSentTo(u"Loopback Out");
    // The song has no note-off, and its one note is due at once, so the clock need not move.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[1], 72);
    EXPECT_EQ(loader_->ReleaseObjectByUnknown(segment_), S_FALSE);  // nothing cached
    first->Release();
}

// EnableCache is not called here, so the loader's default applies: the second load returns the
// cached segment. ReleaseObjectByUnknown drops the entry, which is why its second call finds
// nothing and the next load makes a new segment.
TEST_F(SegmentTest, LoaderCacheGivesTheSameSegmentUntilReleased) {
    const SmfBuilder song = SmfBuilder(0, 96).Track().NoteOn(0, 0, 60, 1).EndOfTrack(0);
    ASSERT_EQ(Load(song), S_OK);
    IDirectMusicSegment8* first = segment_;
    first->AddRef();
    ASSERT_EQ(Load(song), S_OK);
    EXPECT_EQ(segment_, first);
    EXPECT_EQ(loader_->ReleaseObjectByUnknown(segment_), S_OK);
    EXPECT_EQ(loader_->ReleaseObjectByUnknown(segment_), S_FALSE);
    ASSERT_EQ(Load(song), S_OK);
    EXPECT_NE(segment_, first);
    first->Release();
}

TEST_F(SegmentTest, LoaderReportsMissingAndMalformedFiles) {
    std::u16string missing = u"Z:\\no\\such\\folder\\Temp0001.dat";
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(loader_->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8,
                                          missing.data(), &object),
              DMUS_E_LOADER_FAILEDOPEN);
    EXPECT_EQ(object, nullptr);

    std::vector<uint8_t> truncated =
        SmfBuilder(0, 96).Track().NoteOn(0, 0, 60, 1).EndOfTrack(0).Bytes();
    // Cuts into the end of the track, so the file stops before the length its track chunk
    // declares.
    truncated.resize(truncated.size() - 3);
    {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        std::fwrite(truncated.data(), 1, truncated.size(), file);
        // The file must be closed, and so flushed, before the loader opens it.
        std::fclose(file);
    }
    std::u16string windowsPath = platform::crt::FromHostPath(path_);
    EXPECT_EQ(loader_->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8,
                                          windowsPath.data(), &object),
              DMUS_E_INVALIDFILE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(SegmentTest, PortsAndChannelsAreChecked) {
    IDirectMusicPort* input = OpenPort(u"Loopback In", DMUS_PC_INPUTCLASS);
    EXPECT_EQ(performance_->AddPort(input), DMUS_E_PORT_NOT_RENDER);
    IDirectMusicPort* output = OpenPort(u"Loopback Out", DMUS_PC_OUTPUTCLASS);
    EXPECT_EQ(performance_->AssignPChannelBlock(0, output, 1), E_INVALIDARG);  // not added yet
    ASSERT_EQ(performance_->AddPort(output), S_OK);
    EXPECT_EQ(performance_->AssignPChannelBlock(0, output, 2), E_INVALIDARG);  // one channel group
    EXPECT_EQ(performance_->AssignPChannelBlock(0, output, 1), S_OK);
    EXPECT_EQ(performance_->RemovePort(output), S_OK);
    EXPECT_EQ(performance_->RemovePort(output), E_INVALIDARG);
    SafeRelease(input);
    SafeRelease(output);

    IDirectMusicPerformance8* second = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_EQ(second->GetTime(nullptr, nullptr), DMUS_E_NOT_INIT);
    IDirectMusic* made = nullptr;
    // A null `made` asks Init to create the IDirectMusic object; the second call shows that an
    // initialised performance refuses another Init.
    EXPECT_EQ(second->Init(&made, nullptr, nullptr), S_OK);
    ASSERT_NE(made, nullptr);  // made for the caller, with its own reference
    EXPECT_EQ(second->Init(&made, nullptr, nullptr), DMUS_E_ALREADY_INITED);
    SafeRelease(made);
    SafeRelease(second);
}

}  // namespace
