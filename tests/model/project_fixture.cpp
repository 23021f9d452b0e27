/*
 * Builds the data that the project document tests save and load. BuildModel fills the global model
 * with three tracks and distinct trailer values and leaves it in the state a read would produce,
 * so a saved and reloaded model can be compared with it. LegacyProject::write emits a one-track
 * file field by field, with version checks at the points where the layout changed, and some fields
 * can be overridden to damage it. The order of the write calls is the file format, so moving one
 * shifts every field after it.
 */
#include "model/project_fixture.h"

#include <cstdio>
#include <cstring>

#include "app/track_document.h"
#include "devices/work_wave.h"
#include "engine/wave_open.h"
#include "model/bars.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/io/contour_io.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/score_session.h"
#include "trackview/trackview_state.h"

namespace model_test {

const Bytes kLegacyAudio = {1, 2, 3, 4, 5, 6};
const Bytes kLegacyCompanion = {0x80, 0x90, 0x70};

void ProjectTest::SetUp() {
    ModelTest::SetUp();
    g_noteMode = kNoteModeTranscription;
    g_captionKind = 0;
    g_trackViewZoom = 4.0f;
    g_trackViewScrollX = 0;
    g_trackViewScrollY = 0;
    g_waveviewState = {};
    g_audioInputState = {};
    g_keySignatureChanged = 0;
    g_recentFileCount = 0;
    g_progressShown = 0;
}

void ProjectTest::TearDown() {
    // The format is either the shared static default or a heap block. Only the heap block may go
    // to HeapFree, and the pointer is cleared so that nothing later uses it.
    if (g_waveFormat && g_waveFormat != &g_defaultWaveFormat)
        HeapFree(GetProcessHeap(), 0, g_waveFormat);
    g_waveFormat = nullptr;
    ModelTest::TearDown();
}

void ProjectTest::BuildModel() {
    for (const char16_t* name : {u"Voice", u"Piano", u"Drums"}) AddTrack(name);
    for (uint32_t t = 0; t < 3; ++t) {
        TrackRecord& track = g_tracks[t];
        track.secondsPerFrame = 512.0 / 44100;
        track.hopSamples = 512;
        track.setupHopSamples = 1024;
        track.binWidthHz = 10.7666f;
        track.fineStepHz = 0.5f;
        track.lowHz = 20.6f;
        track.highHz = 22050.0f;
        track.waveFormat = {1, 1, 44100, 88200, 2, 16, 0};
        // The tracks get -1, 0 and 1, so a negative value takes part in the round trip as well.
        track.keySignature = static_cast<int8_t>(t) - 1;
        track.timeSigNumerator = 3;
        track.timeSigDenominator = 4;
        track.instrumentId = static_cast<uint16_t>(40 + t);
        track.instrumentSlots[5] = {128, 1};
        track.instrumentSlots[t] = {0, 0};
    }
    TrackRecord& voice = g_tracks[0];
    voice.barOrigin = 0.5f;
    voice.barEnd[0] = 2.5f;
    voice.barEnd[1] = 4.5f;
    voice.barMark[0] = 1.25;
    voice.barMark[1] = 2.5;
    voice.barCount = 2;
    AddNote(0, 0.6f, 1.0f, 62);
    AddNote(0, 0.0f, 0.0f);
    FillRichNote(g_tracks[0].noteLists[0].notes[1]);
    NoteRecord& silent = AddNote(0, 2.0f, 2.5f);
    silent.chord[0].contour = MakeContour(0, 5, 0, 440.0f);  // no harmonics: not saved
    WriteWorkFile(0, u"fw", "RIFF work audio of the voice track, in its header's form at rest");
    ASSERT_TRUE(ScrambleWaveHeader(WorkFilePath(0, u"fw").c_str(), true));
    // Read back after the scrambling, so later comparisons are made with the bytes as they lie on
    // disk.
    voiceAudio_ = ReadWorkFile(0, u"fw").value_or("");

    TrackRecord& piano = g_tracks[1];
    piano.flags = kTrackAudioNotes;
    piano.sourceTrack = 0;  // another track's audio: not stored
    piano.noteListCount = 2;
    AddNote(1, 1.0f, 3.0f, 48).voice = 1;
    // The second list needs a record before notes[0] can be referred to; it is then initialised
    // and told which list it belongs to.
    ASSERT_TRUE(MVAddNote(1, 1));
    NoteRecord& second = piano.noteLists[1].notes[0];
    InitNoteRecord(&second, 1);
    second.start = 3.0f;
    second.end = 3.5f;
    second.listIndex = 1;
    piano.noteLists[1].listValue = 0;

    g_tracks[2].flags = kTrackNoWorkFile;
    // The file exists although the flag denies it, so a test can show that the flag decides what
    // is stored.
    WriteWorkFile(2, u"fw", "not stored");

    g_keySignatureChanged = 1;
    // Taken from the process heap because TearDown gives it back with HeapFree. Its 48000 Hz
    // stereo differs from the tracks' 44100 Hz mono, so a mix-up of the two would show.
    auto* format = static_cast<WAVEFORMATEX*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WAVEFORMATEX)));
    *format = {1, 2, 48000, 192000, 4, 16, 0};
    g_waveFormat = format;
    for (uint32_t i = 0; i < 6; ++i) g_audioInputState.words[i] = i + 1;
    g_waveviewState = {0.5f, {7, 8, 9, 10}};
    g_trackViewScrollX = 120.0f;
    g_trackViewScrollY = 30;
    g_trackViewZoom = 2.5f;
    g_noteFilterThreshold = 150.0f;

    // As a read leaves them: frame counts fitted to the contours, the first
    // track without the audio-note flag current, the tempo from its bars.
    for (uint32_t t = 0; t < 3; ++t) {
        g_currentTrack = static_cast<int32_t>(t);
        ExtendTrackFrames(t);
    }
    g_currentTrack = 0;
    // Comes last because it needs the bars of the voice track, the one track here that has any.
    g_songTempo = TempoFromFirstBarredTrack();
}

std::u16string ProjectTest::InFolder(const std::u16string& name) {
    return platform::testing::TestFolder() + u"\\" + name;
}

std::optional<Bytes> ProjectTest::Load(const std::u16string& path) {
    FILE* file = _wfopen(path.c_str(), u"rb");
    // A file that cannot be opened gives nullopt, while an empty file gives an empty byte list, so
    // the two stay distinct.
    if (!file) return std::nullopt;
    Bytes bytes;
    uint8_t buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    fclose(file);
    return bytes;
}

void ProjectTest::Store(const std::u16string& path, const Bytes& bytes) {
    FILE* file = _wfopen(path.c_str(), u"wb");
    // A failed assertion leaves just this helper; the calling test goes on.
    ASSERT_NE(nullptr, file);
    // An empty vector may have a null data pointer. The file is still created, with length 0.
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

bool ProjectTest::Exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

void WideLine(RecordWriter& out, const char16_t* text) {
    // The text is stored without a length or a NUL; CR LF ends it, so an empty line takes 4 bytes.
    for (; *text; ++text) out.u16(*text);
    out.u16(0x000D);
    out.u16(0x000A);
}

void Double(RecordWriter& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The low half goes first, which makes the eight bytes a little-endian double.
    out.u32(static_cast<uint32_t>(bits));
    out.u32(static_cast<uint32_t>(bits >> 32));
}

// One note with one chord entry without a contour.
void LegacyNote(RecordWriter& out, int32_t version) {
    for (float time : {1.0f, 1.5f, 1.0f, 1.5f, 0.9f, 1.6f, 1.0f, 1.5f}) out.f32(time);
    out.byteInWord(1);
    out.f32(440.0f);
    out.byteInWord(69);
    out.u32(300);
    out.u32(0);
    out.zeros(64);
    out.u32(0);
    out.byteInWord(0);
    out.u32(0);
    out.u32(0);
    out.zeros(12);
    out.f32(100.0f);
    out.zeros(2);
    out.u8(0);
    out.u8(0);
    // From version 52 on the rhythm state takes four bytes, before that a single byte. The
    // readers' test expects 5 or 0 accordingly.
    if (version >= 52)
        out.u32(5);
    else
        out.u8(0);
    out.u8(0);
    out.u8(2);
    out.u8(0);
}

void Companion(RecordWriter& out, bool scaled) {
    out.u32(static_cast<uint32_t>(kLegacyCompanion.size()));
    if (!scaled) {
        out.raw(kLegacyCompanion.data(), kLegacyCompanion.size());
        return;
    }
    // In the scaled form both counts stand before the data: 3, 2, the three bytes, the scale, then
    // the two samples.
    out.u32(2);  // two 8-bit samples after the copied bytes
    out.raw(kLegacyCompanion.data(), kLegacyCompanion.size());
    out.u32(2);  // scale
    out.u8(128 + 64);
    out.u8(128 - 64);
}

}  // namespace

Bytes LegacyProject::write() const {
    const int32_t v = version;
    RecordWriter out;
    const char* header = backupHeader ? "Backup" : "OMVProject";
    // The NUL is written too: 11 bytes for the project header, 7 for the backup one.
    out.raw(header, std::strlen(header) + 1);
    out.raw("Orlevant Melvanta", 18);
    out.u8(static_cast<uint8_t>(v));
    if (backupHeader) out.zeros(13);
    out.u32(1);
    out.u32(format);
    if (v >= 59) {
        out.zeros(v >= 63 ? 16 : 12);
        WideLine(out, u"Old");
    }
    if (v >= 42) out.u8(listCount);
    // Before version 42 there is one list and no count byte, and the list values 7 and 8 come much
    // later, after the companion blocks. An additional list is written empty.
    for (uint8_t l = 0; l < (v >= 42 ? listCount : 1); ++l) {
        out.u32(l == 0 ? 1 : 0);
        if (l == 0) LegacyNote(out, v);
        if (v >= 42) out.u32(l == 0 ? 7 : 8);
    }
    if (v >= 64) {
        out.u16(1);
        out.zeros(10);
        out.u8(1);
        WideLine(out, u"discarded");
    }
    if (v >= 41) out.u32(checkWord);
    if (v >= 44) out.u32(0x12345678);
    out.u32(barCount);
    // The count word keeps its full value but at most 4 bars follow, so an absurd count does not
    // need a huge file.
    for (uint32_t b = 0; b < std::min<uint32_t>(barCount, 4); ++b) {
        out.f32(2.0f * static_cast<float>(b + 1));
        Double(out, 0.25 * b);
    }
    out.f32(0.0f);
    const char16_t name[] = u"Old track";
    // The name field is always 128 units wide; the 9 letters are followed by zeros.
    for (int i = 0; i < 128; ++i) out.u16(i < 9 ? name[i] : 0);
    out.u8(static_cast<uint8_t>(-2));
    out.u16(6);
    out.u16(denominator);
    out.u8(1);
    out.u16(73);
    out.zeros(24);
    Double(out, secondsPerFrame);
    out.u32(512);
    out.u32(0);
    out.u32(300);
    for (float value : {10.0f, 0.5f, 20.0f, 22050.0f}) out.f32(value);
    out.u32(1024);
    out.u32(0);
    // Eighteen bytes in the field order of WAVEFORMATEX: mono 16-bit PCM at 44100 x 2 = 88200
    // bytes per second. Two zero bytes then bring the block to 20.
    out.u16(1);
    out.u16(1);
    out.u32(44100);
    out.u32(88200);
    out.u16(2);
    out.u16(16);
    out.u16(0);
    out.zeros(2);
    out.u8(0x02);  // cleared on reading
    out.u8(sourceTrack);
    // Source 0 is the track itself, so its audio follows. The size word and the number of bytes
    // stored are separate, which lets a test claim more than is there.
    if (sourceTrack == 0) {
        out.u32(claimedSize);
        for (uint32_t i = 0; i < embeddedSize; ++i) out.u8(kLegacyAudio[i % kLegacyAudio.size()]);
    }
    out.u8(companion);
    if (companion != 0xFF) {
        // The "sk" block comes first and is left out when the format has kFormatNoCompanion; the
        // "ssk" block follows in both cases.
        if (!(format & kFormatNoCompanion)) Companion(out, format & kFormatCompanionBytes);
        Companion(out, format & kFormatCompanionBytes);
    }
    out.u32(0);
    // The list count and both list values of the older layouts, which newer ones keep with the
    // lists.
    if (v < 42) {
        out.u8(2);
        out.zeros(3);
        out.u32(7);
        out.u32(8);
    }
    out.u16(3);
    // Three slots with the states 10, 11 and 12; the slots after them are not in the file.
    for (uint8_t s = 0; s < 3; ++s) {
        out.u8(static_cast<uint8_t>(10 + s));
        out.u32(s);
    }
    // Trailer.
    out.u32(1);
    out.u32(0);
    for (uint32_t i = 0; i < 6; ++i) out.u32(i);
    out.zeros(12);
    out.f32(0.25f);
    for (uint32_t i = 0; i < 4; ++i) out.u32(i);
    out.u32(77);
    if (v >= 45)
        for (int line = 0; line < 3; ++line) WideLine(out, u"");
    out.u32(1);
    out.zeros(12);
    out.i32(40);
    out.i32(-5);
    out.f32(zoom);
    out.u32(0);
    out.u32(0);
    out.f32(120.0f);
    out.u32(32);
    if (v >= 49) {
        out.u32(3);
        out.zeros(3);
    }
    if (v >= 50) {
        out.u8(1);
        out.u8(1);
    }
    return out.bytes();
}

}  // namespace model_test
