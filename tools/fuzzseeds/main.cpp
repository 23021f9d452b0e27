// Writes the seed and regression inputs of the fuzz corpora (fuzz/corpus/),
// each made by the program's own writers or built byte by byte here:
//   fuzzseeds OUT-FOLDER
// Regression inputs are named for the fault they once showed.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/track_part.h"
#include "app/resources/strings.h"
#include "engine/timbre/timbre_database.h"
#include "model/globals.h"
#include "model/project.h"
#include "model/tracks.h"
#include "platform/crt/internal/paths.h"
#include "platform/dde/internal/frames.h"
#include "platform/registry/internal/store.h"
#include "platform/testing.h"
#include "rhythm/notation_part_codec.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/page/page_data_file.h"
#include "support/signals.h"
#include "support/smf_builder.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace {

using test_signals::Put16;
using test_signals::Put32;
using test_signals::PutTag;
using test_signals::WavFile;
using test_signals::WavLayout;

// Set once by main before the first seed function runs, because Save reads it on every call. Were
// it still empty, Save would build paths such as "/wav" at the root of the file system.
std::string g_out;

// The target is the corpus subfolder, so a name needs to be unique only within its target:
// "smpte.mid" is used under both "smf" and "midi_import". create_directories accepts a folder that
// already exists, and throws if one cannot be made.
void Save(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string folder = g_out + "/" + target;
    std::filesystem::create_directories(folder);
    test_signals::WriteFile(folder + "/" + name, bytes);
}

// The parentheses pick the count-and-value constructor; braces would be taken as a list of two
// elements.
std::vector<uint8_t> Repeat(uint8_t value, size_t count) {
    return std::vector<uint8_t>(count, value);
}

// A WAVE_FORMAT_EXTENSIBLE file whose sub-format starts with subTag.
std::vector<uint8_t> ExtensibleWav(uint16_t subTag, uint16_t bits, uint16_t channels,
                                   const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    // Placeholder for the RIFF size, which is known only when all chunks are in; it is filled in
    // at the end.
    Put32(out, 0);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    // 16 bytes of basic format, 2 for the extension's size field and the 22 bytes of the extension
    // itself.
    Put32(out, 40);
    Put16(out, 0xFFFE);
    Put16(out, channels);
    Put32(out, 44100);
    Put32(out, 44100 * channels * bits / 8);
    Put16(out, channels * bits / 8);
    Put16(out, bits);
    // The extension holds 2 bytes of valid bits, 4 of channel mask and a 16-byte sub-format, of
    // which subTag is the first 2 and guidTail the other 14.
    Put16(out, 22);
    Put16(out, bits);  // valid bits
    Put32(out, 0);     // channel mask
    Put16(out, subTag);
    const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), guidTail, guidTail + 14);
    PutTag(out, "fact");
    Put32(out, 4);
    // Sample frames, not bytes: 240 bytes of 24-bit mono give 240 / 3 = 80. The frame size must
    // not come out as 0, so bits has to be at least 8 for a single channel.
    Put32(out, uint32_t(data.size() / (channels * bits / 8)));
    PutTag(out, "data");
    Put32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The RIFF size leaves out the tag and the size field itself, hence the 8. It goes low byte
    // first into bytes 4 to 7, over the placeholder.
    const uint32_t riff = uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(riff >> (8 * i));
    return out;
}

void WavSeeds() {
    // One signal feeds the well-formed files, so that they differ in sample format and channel
    // count rather than in what they hold.
    const auto tone = test_signals::Tone(8000, 0.01, {440.0}, 0.5);
    WavLayout pcm16;
    Save("wav", "pcm16_mono.wav", WavFile(pcm16, test_signals::SampleBytes(tone, 16)));
    WavLayout pcm8;
    pcm8.bits = 8;
    pcm8.channels = 2;
    Save("wav", "pcm8_stereo.wav",
         WavFile(pcm8, test_signals::SampleBytes(test_signals::Interleave({tone, tone}), 8)));
    WavLayout pcm24;
    pcm24.bits = 24;
    Save("wav", "pcm24.wav", WavFile(pcm24, test_signals::SampleBytes(tone, 24)));
    WavLayout float32;
    float32.bits = 32;
    float32.formatTag = 3;
    float32.fact = true;
    Save("wav", "float32_fact.wav", WavFile(float32, test_signals::SampleBytes(tone, 32)));
    Save("wav", "extensible_float32.wav",
         ExtensibleWav(3, 32, 1, test_signals::SampleBytes(tone, 32)));
    // Packed by hand, low byte first: the sample 0x123456 becomes 56 34 12. The buffer has its
    // full size from the start because the loop writes by index, and it is used again below for
    // the file with the short extension.
    std::vector<uint8_t> int24(3 * tone.size());
    for (size_t i = 0; i < tone.size(); ++i) {
        const int32_t v = test_signals::Quantise(tone[i], 24);
        for (int b = 0; b < 3; ++b) int24[3 * i + b] = uint8_t(v >> (8 * b));
    }
    Save("wav", "extensible_pcm24.wav", ExtensibleWav(1, 24, 1, int24));

    // 32-bit integer PCM was decoded as float; -1 and its neighbours are NaN
    // patterns that reached a float-to-integer cast.
    WavLayout int32;
    int32.bits = 32;
    // 256 bytes make 64 samples of 0xFFFFFFFF, which is -1 as an integer.
    std::vector<uint8_t> nan = Repeat(0xFF, 4 * 64);
    Save("wav", "regression_int32_nan_patterns.wav", WavFile(int32, nan));
    std::vector<uint8_t> ramp;
    // Runs from -32 * 2^24 = -536870912 (0xE0000000) to 31 * 2^24 = 520093696 (0x1F000000), in
    // even steps through zero, so a reader that takes the samples as float gives visibly different
    // values.
    for (int i = 0; i < 64; ++i) Put32(ramp, uint32_t(int32_t(i - 32) * 0x1000000));
    Save("wav", "regression_int32_pcm_is_integer.wav", WavFile(int32, ramp));
    // 65,535 channels of 8 bits in 4 KB: once took a gigabyte and left a work file.
    WavLayout channels;
    channels.bits = 8;
    channels.channels = 65535;
    // One frame of 65535 channels at 8 bits really takes 65535 bytes; the header claims 1, so the
    // 4000 data bytes would count as 4000 frames.
    channels.blockAlign = 1;
    Save("wav", "regression_65535_channels.wav", WavFile(channels, Repeat(0x80, 4000)));
    // Keeps the 8 bits and 65535 channels of the layout above but changes the block alignment and
    // adds a fact chunk with a count of 0. Its 64 data bytes are less than a single frame of
    // 65535.
    WavLayout honest = channels;
    honest.blockAlign = -1;
    honest.fact = true;
    honest.factCount = 0;
    Save("wav", "regression_65535_channels_aligned.wav", WavFile(honest, Repeat(0x80, 64)));
    WavLayout misaligned;
    misaligned.bits = 24;
    misaligned.channels = 2;
    // Two channels of 24 bits need 6 bytes a frame, so a reader that steps by this value but reads
    // whole frames would run past each block.
    misaligned.blockAlign = 2;
    Save("wav", "regression_block_align_too_small.wav",
         WavFile(misaligned, test_signals::SampleBytes(tone, 24)));
    // cbSize claims an extension the chunk does not hold.
    std::vector<uint8_t> shortExtension = ExtensibleWav(1, 24, 1, int24);
    // Byte 16 is the low byte of the fmt chunk's size, after 12 bytes of RIFF header and the
    // 4-byte tag. The size was 40, so its upper bytes are already 0 and one write is enough. The
    // chunk now ends right after cbSize, and the 22 extension bytes lie where the next chunk
    // header is expected.
    shortExtension[16] = 18;  // fmt chunk of 18 bytes, cbSize still 22
    Save("wav", "regression_extension_past_chunk.wav", shortExtension);
}

void RiffSeeds() {
    WavLayout layout;
    layout.trailingBytes = 12;
    Save("riff", "wave_with_list.wav", WavFile(layout, {1, 2, 3, 4}));
    std::vector<uint8_t> nested;
    PutTag(nested, "RIFF");
    // Each size counts what follows its own 8-byte header. From the inside out: INAM holds 2
    // bytes, LIST 4 + 8 + 2 = 14, and RIFF 4 + 8 + 14 = 26, which makes a file of 34 bytes. A
    // change to the text must be carried through all three.
    Put32(nested, 4 + 8 + 4 + 8 + 2);
    PutTag(nested, "TEST");
    PutTag(nested, "LIST");
    Put32(nested, 4 + 8 + 2);
    PutTag(nested, "INFO");
    PutTag(nested, "INAM");
    Put32(nested, 2);
    nested.push_back('a');
    nested.push_back(0);
    Save("riff", "nested_list.riff", nested);
    WavLayout liar;
    // Both size fields claim far more than the two data bytes present, so a reader has to limit
    // them by the real file length.
    liar.riffSizeField = 0xFFFFFFF0;
    liar.dataSizeField = 0x7FFFFFF0;
    Save("riff", "sizes_past_the_file.wav", WavFile(liar, {1, 2}));
}

void SmfSeeds() {
    using testsupport::SmfBuilder;
    SmfBuilder simple(0, 480);
    // The first argument of each event is the delta in ticks since the one before. At 480 ticks a
    // quarter and 600000 microseconds a quarter, this note lasts one quarter, or 0.6 s.
    simple.Track().Tempo(0, 600000).NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).EndOfTrack(0);
    Save("smf", "format0.mid", simple.Bytes());
    SmfBuilder two(1, 96);
    two.Track().Tempo(0, 500000).Tempo(192, 250000).EndOfTrack(0);
    // The event {65, 80} has no status byte and relies on running status: it is read as another
    // note-on for channel 1 because it directly follows one. Putting an event with a different
    // status between them would change its meaning. Note 65 gets no note-off, so it is still
    // sounding when the track ends.
    two.Track().NoteOn(0, 1, 64, 90).Event(10, {65, 80}).NoteOff(96, 1, 64).EndOfTrack(0);
    Save("smf", "format1_running_status.mid", two.Bytes());
    // The high byte 0xE7 is -25 as a signed byte and the low byte 0x28 is 40. That gives 1000
    // ticks a second whatever the tempo, so the note below lasts one second.
    SmfBuilder smpte(0, 0xE728);  // 25 frames of 40 ticks
    smpte.Track().NoteOn(0, 0, 60, 100).NoteOff(1000, 0, 60).EndOfTrack(0);
    Save("smf", "smpte.mid", smpte.Bytes());
    // Largest deltas and tempos overflowed the float-to-integer conversion.
    SmfBuilder huge(0, 1);
    // The largest tempo three bytes can hold, about 16.8 s a quarter. With a division of 1, every
    // tick is a whole quarter.
    huge.Track().Tempo(0, 0xFFFFFF);
    // 0x0FFFFFFF is the largest delta a four-byte variable-length number can hold. Each one adds
    // about 4.5 thousand million seconds at this tempo, and 250 of them pile up.
    for (int i = 0; i < 250; ++i) huge.NoteOn(0x0FFFFFFF, 0, 60, 100);
    huge.EndOfTrack(0x0FFFFFFF);
    Save("smf", "regression_huge_delta_and_tempo.mid", huge.Bytes());
    // Every event walked the whole tempo list.
    SmfBuilder many(0, 96);
    many.Track();
    // Every tempo differs from the last (400000, 400001, ...), so a reader cannot merge equal
    // neighbours and the list really grows to 4000 entries, with two note events for each.
    for (int i = 0; i < 4000; ++i)
        many.Tempo(1, 400000 + i).NoteOn(0, 0, 60, 100).NoteOff(1, 0, 60);
    many.EndOfTrack(0);
    Save("smf", "regression_many_tempo_changes.mid", many.Bytes());
}

void MidiImportSeeds() {
    using testsupport::SmfBuilder;
    // A time signature meta event: 3 over 2 to the power 2, that is 3/4, with 24 MIDI clocks a
    // click and 8 thirty-second notes a quarter.
    const std::vector<uint8_t> threeFour = {0xFF, 0x58, 0x04, 3, 2, 24, 8};
    SmfBuilder song(1, 480);
    song.Track().Tempo(0, 500000).Event(0, threeFour).EndOfTrack(0);
    // Covers a program change, a second note-on by running status, and a note ended by a note-on
    // of velocity 0. That last event carries its own status byte, so it does not depend on the
    // status left by the NoteOff before it. Both notes end at tick 480.
    song.Track().Event(0, {0xC0, 40}).NoteOn(0, 0, 60, 100).Event(240, {64, 90}).NoteOff(240, 0, 60)
        .Event(0, {0x90, 64, 0}).EndOfTrack(0);
    song.Track().NoteOn(480, 1, 55, 70).NoteOff(960, 1, 55).EndOfTrack(0);
    Save("midi_import", "song.mid", song.Bytes());
    SmfBuilder changes(1, 96);
    // The same metre is given twice at one tick, followed by a system exclusive message, so the
    // importer meets a change that changes nothing and an event that is not a note.
    changes.Track().Tempo(0, 498000).Tempo(96, 400000).Event(0, threeFour).Event(0, threeFour)
        .Event(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}).EndOfTrack(0);
    // This track also sets a tempo at tick 0, competing with the 498000 of the first track. Note
    // 72 is struck again 10 ticks later while still sounding, and a single note-off follows for
    // the two.
    changes.Track().Tempo(0, 250000).NoteOn(0, 0, 72, 80).NoteOn(10, 0, 72, 80).NoteOff(96, 0, 72)
        .EndOfTrack(0);
    Save("midi_import", "tempo_and_metre_changes.mid", changes.Bytes());
    SmfBuilder frames(1, 0xE728);  // 25 frames of 40 ticks a second
    frames.Track().EndOfTrack(0).Track().NoteOn(0, 0, 60, 100).NoteOff(1000, 0, 60).EndOfTrack(0);
    Save("midi_import", "smpte.mid", frames.Bytes());
    // Chunks past the announced count.
    std::vector<uint8_t> extra = song.Bytes();
    // Bytes 10 and 11 of the file header hold the track count, high byte first. The song has three
    // tracks and now announces two; the edit is made on a copy.
    extra[11] = 2;
    Save("midi_import", "more_chunks_than_announced.mid", extra);
    // A meta length running past its chunk.
    SmfBuilder liar(1, 96);
    // The text event claims 0x7F = 127 bytes but only one follows. Neither track has an
    // end-of-track event, so the reader has to stop at the chunk's end by itself.
    liar.Track().Event(0, {0xFF, 0x01, 0x7F, 'x'}).Track().NoteOn(0, 0, 60, 1);
    Save("midi_import", "meta_past_its_chunk.mid", liar.Bytes());
}

void RegistrySeeds() {
    // An empty tree, so the seed is just what FormatTree writes for a registry without keys.
    platform::registry::Tree tree;
    const std::string text = platform::registry::FormatTree(tree);
    Save("registry", "fresh.txt", std::vector<uint8_t>(text.begin(), text.end()));
    // Written by hand to cover several value forms: a dword, a string, a key's default value (@),
    // and binary data with and without an explicit type. In the resulting text the key paths have
    // single backslashes, while inside quoted strings both quotes and backslashes are escaped.
    const std::string sample =
        "melvanta-registry 1\n"
        "[32\\HKEY_CURRENT_USER\\SOFTWARE]\n"
        "[32\\HKEY_CURRENT_USER\\SOFTWARE\\Orlevant\\Melvanta]\n"
        "\"Count\"=dword:0000000a\n"
        "\"Name\"=\"text with \\\"quotes\\\" and \\\\ backslashes\"\n"
        "@=\"the default value\"\n"
        "\"Placement\"=hex:2c,00,00,00\n"
        "\"Other\"=hex(7):41,00,00,00,00,00\n";
    Save("registry", "values.txt", std::vector<uint8_t>(sample.begin(), sample.end()));
}

void DdeSeeds() {
    using namespace platform::dde::internal;
    ConnectRequest connect;
    connect.processId = 42;
    connect.instanceId = 7;
    connect.service = u"Melvanta";
    connect.topic = u"Plugin";
    ConnectReply reply;
    reply.accepted = true;
    TransactionRequest poke;
    poke.transactionId = 3;
    poke.type = 0x4090;
    poke.format = 1;
    poke.item = u"Notes";
    poke.data = {1, 2, 3, 4, 5};
    TransactionReply answer;
    // Repeats the transaction number of the poke, which ties the answer to its request.
    answer.transactionId = 3;
    answer.flags = 0x8000;
    answer.hasData = true;
    answer.data = {9, 8, 7};
    // This byte stands before the frames and belongs to none of them; the frames then follow end
    // to end without separators.
    std::vector<uint8_t> stream = {0x07};  // piece size
    // The order is that of a real exchange: connect, its reply, a transaction, its reply.
    for (const auto& frame : {EncodeFrame(FrameKind::Connect, Encode(connect)),
                              EncodeFrame(FrameKind::ConnectReply, Encode(reply)),
                              EncodeFrame(FrameKind::Transaction, Encode(poke)),
                              EncodeFrame(FrameKind::TransactionReply, Encode(answer))})
        stream.insert(stream.end(), frame.begin(), frame.end());
    Save("dde", "conversation.bin", stream);
}

void NotationSeeds() {
    NotationPart parts[3] = {};
    // The three parts differ so that mixed-up fields or records show: durations 4, 5, 6, dots 0,
    // 1, 0 and bars 0, 1, 2. The tuplet ratio of 1 to 1 leaves the durations as they are.
    for (int i = 0; i < 3; ++i) {
        parts[i].duration = uint8_t(4 + i);
        parts[i].dots = uint8_t(i % 2);
        parts[i].bar = uint32_t(i);
        parts[i].stem = 2;
        parts[i].tupletNormal = parts[i].tupletActual = 1;
    }
    // The first byte holds the format version less 40, so the 0 in the oldest sample below stands
    // for version 40.
    std::vector<uint8_t> newest = {uint8_t(kPartFullRecordsVersion - 40), 1};
    WriteNotationParts(parts, 3, kNotationPartCapacity, newest);
    Save("notation_parts", "three_parts_newest.bin", newest);
    // After the two lead bytes, the 32-bit count is all ones, which is -1 when read as signed. No
    // records follow.
    std::vector<uint8_t> negative = {
        uint8_t(kPartFullRecordsVersion - 40), 0, 0xFF, 0xFF, 0xFF, 0xFF};
    Save("notation_parts", "count_minus_one.bin", negative);
    std::vector<uint8_t> oldest = {0, 0};
    // A count of one record, then 24 bytes with the values 0 to 23, so a field read from the wrong
    // offset gives a recognisable value.
    Put32(oldest, 1);
    for (int i = 0; i < 24; ++i) oldest.push_back(uint8_t(i));
    Save("notation_parts", "version40.bin", oldest);
}

std::vector<uint8_t> Bitmap(int width, int height, int bits, uint32_t headerSize = 40) {
    const uint32_t colours = bits <= 8 ? (1u << bits) : 0;
    // Rows are padded to whole 4-byte units: 9 pixels of 1 bit take 4 bytes, 5 of 8 bits take 8,
    // and 3 of 24 bits take 12.
    const uint32_t stride = ((uint32_t(width) * bits + 31) / 32) * 4;
    // Uses the real header length of 40, not headerSize. That parameter only goes into the
    // header's size field, so a false value there leaves the rest of the file laid out as usual.
    // For the 1-bit image the pixels start at 14 + 40 + 8 = 62.
    const uint32_t offset = 14 + 40 + colours * 4;
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, offset + stride * uint32_t(height));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, headerSize);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    Put16(out, 1);
    Put16(out, uint32_t(bits));
    // Six zero fields complete the 40-byte header; the fields before them take 16.
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    // A grey ramp: entry c has the value c in all three colours.
    for (uint32_t c = 0; c < colours; ++c) Put32(out, c * 0x010101u);
    for (uint32_t i = 0; i < stride * uint32_t(height); ++i) out.push_back(uint8_t(i));
    return out;
}

void BitmapSeeds() {
    Save("bitmap", "mono.bmp", Bitmap(9, 3, 1));
    Save("bitmap", "palette8.bmp", Bitmap(5, 4, 8));
    Save("bitmap", "rgb24.bmp", Bitmap(3, 2, 24));
    std::vector<uint8_t> topDown = Bitmap(2, 2, 32);
    // The height sits at byte 22, after the 14-byte file header, the header size and the width. A
    // negative height marks rows stored from the top down. It is patched in afterwards because
    // Bitmap computes its sizes from the height, which must be positive there.
    for (int i = 0; i < 4; ++i) topDown[22 + i] = uint8_t(uint32_t(-2) >> (8 * i));
    Save("bitmap", "top_down32.bmp", topDown);
    // A header size near 2^32 wrapped the bounds check round to a small sum.
    std::vector<uint8_t> wrap = Bitmap(1, 1, 24, 0xFFFFFFF0);
    // 54 = 14 + 40, so the file ends with its headers and no pixel data is left.
    wrap.resize(54);
    Save("bitmap", "regression_header_size_wraps.bmp", wrap);
}

// The score of the document tests: three staves of every common element.
void BuildSampleScore() {
    // Replaces a slot's stream and keeps pointer, length and capacity in step. The length counts
    // only the given bytes, while the capacity includes the zeroed slack behind them. The buffer
    // comes from calloc because the next call for the same slot releases it with free.
    auto set = [](int slot, const std::vector<uint8_t>& bytes) {
        std::free(g_staffStreams[slot]);
        const int32_t length = static_cast<int32_t>(bytes.size());
        g_staffStreams[slot] = static_cast<uint8_t*>(std::calloc(length + kStreamSlack, 1));
        std::memcpy(g_staffStreams[slot], bytes.data(), length);
        g_staffStreamLengths[slot] = length;
        g_staffStreamCapacities[slot] = length + kStreamSlack;
    };
    g_scoreFormatVersion = 5;
    g_staffCount = 3;
    g_pageWidth = 2101;
    g_pageHeight = 2970;
    g_staffSpace = 70;
    g_staffLength = 1800;
    set(0, {0x2F, 0x08, 0x00, 200,  0,    100,  0,    u'O', 0, u'p', 0,   0x88,
            0xA7, 0x06, 0x00, 0x20, 0x03, 0x10, 0x00, u'2', 0, 0x88, 0x90});
    set(1, {0x09, 0x00, 0x1A, 0x1B, 0x05, 0x86, 0x20, 0x00, 0x03, 0x0F, 0x14, 0x10, 0x1C, 0x81,
            0x48, 0x10, 0x54, 0x55, 0x64, 0x0F, 0x04, 0x00, 0x04, 0x88, u'l', 0,    0x97, 0x07,
            0x00, 0x10, 0x80, 0x06, 0x20, 0x00, 0x86, 0x0C, 0x00, 0x03, 0x80, 0x48, 0x80, 0x88,
            0x51, 0x00, 0x82, 0x67, 0x07, 0x00, 0x02, 0x04, 0x01, u'1', 0,    u'.', 0,    0xD6,
            0x08, 0x00, 0x00, 0x00, 0x0C, 0x18, 0x00, 0x00, 0x18, 0x12, 0x38, 0x80, 0x88, 0x90});
    set(2, {0x75, 0x00, 0x3D, 0x00, 0xE6, 0x00, 0x01, 0x01, 0x00, 0x80, 0x88, 0x80, 0x88, 0x90});
    // The slots beyond the three staves get a short stream as well, so none keeps content from
    // before. It is the same five bytes that end the stream of slot 2.
    for (int slot = 3; slot < kStreamSlots; ++slot) set(slot, {0x80, 0x88, 0x80, 0x88, 0x90});
    Text_Copy(g_staffNames[1], kStaffNameUnits + 1, u"Fl\u00f6te");
    g_staffLineCount[2] = 6;
    g_staffTablature[2] = 1;
    g_staffSmall[1] = 1;
    // Comes after the streams and page sizes are set, since it is passed nothing and can only work
    // from the globals.
    CountScorePages();
    g_currentPage = 1;
}

void ScoreSeeds() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/melvanta-seeds-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::filesystem::create_directories(folder + "/Orlevant/Orlevant Shared");
    // The score writer is given a program data folder inside the temporary one, so that work files
    // do not land in the user's own. The shared folder below it is created first.
    Text_Copy(g_appDataPath, MAX_PATH, platform::crt::FromHostPath(folder + "/Orlevant").c_str());
    BuildSampleScore();
    struct Form {
        const char* name;
        // Stored as the first byte of the seed, ahead of the document: 0 for a plain file, 1 for a
        // backup and 2 for an undo state. It has to match the two flags passed to the writer.
        uint8_t mode;
        bool backup, undo;
        int version;
    };
    const Form forms[] = {{"plain_v5.opt", 0, false, false, 0},
                          {"plain_v3.opt", 0, false, false, 3},
                          {"backup.opt", 1, true, false, 0},
                          {"undo_state.opt", 2, true, true, 0}};
    for (const Form& form : forms) {
        const std::string host = folder + "/" + form.name;
        const std::u16string path = platform::crt::FromHostPath(host);
        // A version of 0 means the current form and sets the second argument to true; the version
        // 3 entry passes false there and its number last.
        if (!WriteScoreFile(path.c_str(), form.version == 0, form.version ? 0 : 0, form.backup,
                            form.undo, form.version)) {
            // A form that fails is reported and left out, and the remaining ones are still made.
            std::fprintf(stderr, "could not write %s\n", form.name);
            continue;
        }
        // Because of this leading byte, the seed is not itself a score file, in spite of its name;
        // the document starts at byte 1.
        std::vector<uint8_t> bytes = {form.mode};
        const auto written = test_signals::ReadFile(host);
        bytes.insert(bytes.end(), written.begin(), written.end());
        Save("score_document", form.name, bytes);
    }
    std::filesystem::remove_all(folder);
}

void PageDataSeeds() {
    // The layout holds large arrays, so static storage keeps it off the stack, and it is zeroed
    // before use.
    static PageLayout layout;
    PageStaffRecord records[2] = {};
    for (int s = 0; s < 2; ++s) {
        records[s].left = 100;
        // The staves lie at 200 to 260 and 350 to 410. The height of 60 equals four gaps of 15
        // between five lines, so the box agrees with lineCount and lineSpacing below.
        records[s].top = int16_t(200 + 150 * s);
        records[s].right = 1900;
        records[s].bottom = int16_t(260 + 150 * s);
        records[s].group = 0;
        records[s].lineCount = 5;
        records[s].lineSpacing = 15.0;
        records[s].connectorA = -1;
        records[s].connectorB = -1;
    }
    // Only the second staff (index 1) has line rows. They start at row kMaxStaffLines, as each
    // staff owns a block of that many rows, and line l lies flat at 15 * l, so the last one is at
    // 60.
    layout.lineRowsPresent[1] = 1;
    for (int l = 0; l < 5; ++l)
        for (int x = 0; x < kLineRowSamples; ++x)
            layout.lineRows[kMaxStaffLines + l][x] = int16_t(15 * l);
    // Must equal the number of places and tags filled in by the loop below.
    layout.elementPlaceCount = 3;
    for (int i = 0; i < 3; ++i) {
        layout.elementPlaces[i] = ElementPlace{100 + 50 * i, 140 + 50 * i, 200, 260};
        layout.elementPlaceTags[i] = float(i);
    }
    layout.pageWidth = 2100;
    layout.pageHeight = 2970;
    Save("page_data", "two_staves_v7.bin", EncodePageData(records, 2, layout, 11));
    // The records are passed along, but with a count of 0, so this is a page without staves.
    Save("page_data", "empty_v7.bin", EncodePageData(records, 0, PageLayout{}, 0));
}

// A 2x2 32-bit icon and the same image as a cursor with its hotspot.
std::vector<uint8_t> IconFileBytes(bool cursor) {
    std::vector<uint8_t> out;
    Put16(out, 0);
    // The type field of the directory: 1 for an icon, 2 for a cursor.
    Put16(out, cursor ? 2 : 1);
    Put16(out, 1);
    // 40 + 16 + 8 = 64. A mask row needs only 2 bits but is padded to 4 bytes.
    const uint32_t imageBytes = 40 + 2 * 2 * 4 + 2 * 4;  // header, colour rows, mask rows
    out.push_back(2);
    out.push_back(2);
    out.push_back(0);
    out.push_back(0);
    Put16(out, cursor ? 1 : 1);   // planes or hotspot x
    Put16(out, cursor ? 1 : 32);  // bit count or hotspot y
    Put32(out, imageBytes);
    // The image starts after the 6-byte directory header and its single 16-byte entry.
    Put32(out, 6 + 16);
    Put32(out, 40);
    Put32(out, 2);
    // The height in the image header is twice that of the picture, since it covers the colour rows
    // and the mask rows together, while the directory entry above says 2.
    Put32(out, 4);  // colour and mask rows
    Put16(out, 1);
    Put16(out, 32);
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    // Rows are stored from the bottom up: red and green form the lower row, blue and white the
    // upper one.
    for (uint32_t c : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFFFFu}) Put32(out, c);
    for (int row = 0; row < 2; ++row) Put32(out, row == 0 ? 0x40000000u : 0);
    return out;
}

void IconSeeds() {
    Save("icon", "two_by_two.ico", IconFileBytes(false));
    Save("icon", "two_by_two.cur", IconFileBytes(true));
}

void TimbreSeeds() {
    char pattern[] = "/tmp/melvanta-seeds-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string host = folder + "/idat";
    std::vector<TimbreGroupEntry> groups(1);
    groups[0].group = TimbreGroup{69, 41, 5};
    TimbreDescription description{};
    description.count = 4;
    // Amplitudes fall as 1000, 500, 333.3 and 250. The loop fills exactly as many as
    // description.count says.
    for (int h = 0; h < 4; ++h) description.amplitudes[h] = 1000.0f / (h + 1);
    groups[0].descriptions.push_back(description);
    // The writer works on a file, not on memory, so the database goes to the temporary folder and
    // is read back. Nothing is saved if writing fails.
    if (WriteTimbreDatabase(platform::crt::FromHostPath(host).c_str(), groups))
        Save("timbre_database", "one_group_v7.idat", test_signals::ReadFile(host));
    std::filesystem::remove_all(folder);
}

void ProjectSeeds() {
    char pattern[] = "/tmp/melvanta-seeds-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::filesystem::create_directories(folder + "/Orlevant/Orlevant Shared");
    Text_Copy(g_appDataPath, MAX_PATH, platform::crt::FromHostPath(folder + "/Orlevant").c_str());
    // The model is emptied first so that the new track gets index 0, which the lines below use
    // directly.
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    // The order matters: the note is added only if the track could be made, and notes[0] is
    // touched only if both steps succeeded.
    if (MVAddTrack(0, 1, FALSE, FALSE) >= 0 && MVAddNote(0, 0)) {
        g_currentTrack = 0;
        NoteRecord& note = g_tracks[0].noteLists[0].notes[0];
        // Initialised before the times are set, so that the values below are the ones that remain.
        InitNoteRecord(&note, 1);
        // The plain, analysed and notated times are set alike, giving a note from 0.5 to 1.0 in
        // all three.
        note.start = note.analysedStart = note.notatedStart = 0.5f;
        note.end = note.analysedEnd = note.notatedEnd = 1.0f;
        const std::string host = folder + "/small.omv";
        if (WriteProject(platform::crt::FromHostPath(host).c_str(), TRUE, FALSE, FALSE))
            Save("project_document", "one_track_one_note.omv", test_signals::ReadFile(host));
    }
    // Outside the condition, so the tracks and the folder are also cleared away when a step
    // failed.
    RemoveAllTracks(FALSE, FALSE);
    std::filesystem::remove_all(folder);
}

}  // namespace

// MPEG-1 layer III frames of silence (zero side information) at 128 kbit/s
// and 44100 Hz: 417 bytes each, header first.
std::vector<uint8_t> SilentMp3Frames(int frames, bool mono) {
    std::vector<uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        // The top two bits of the last header byte are the channel mode: 0xC4 has 11 for mono,
        // 0x44 has 01 for joint stereo.
        const uint8_t header[4] = {0xFF, 0xFB, 0x90, static_cast<uint8_t>(mono ? 0xC4 : 0x44)};
        out.insert(out.end(), header, header + 4);
        // 144 * 128000 / 44100 is 417 when rounded down; less the 4 header bytes, that leaves 413.
        out.insert(out.end(), 413, 0);
    }
    return out;
}

void Mp3Seeds() {
    Save("mp3", "silence_stereo.mp3", SilentMp3Frames(12, false));
    Save("mp3", "silence_mono.mp3", SilentMp3Frames(12, true));
    // The filler contains no 0xFF byte, so no frame header can seem to start before the real
    // frames at byte 700.
    std::vector<uint8_t> junkFirst(700, 0x5A);
    const auto frames = SilentMp3Frames(6, false);
    junkFirst.insert(junkFirst.end(), frames.begin(), frames.end());
    Save("mp3", "junk_before_frames.mp3", junkFirst);
    auto truncated = SilentMp3Frames(3, true);
    // 3 * 417 - 200 = 1051 bytes, so the third frame has its header but only 217 of its 417 bytes.
    truncated.resize(truncated.size() - 200);
    Save("mp3", "truncated_last_frame.mp3", truncated);
    // A stereo stream that turns mono halfway.
    auto switching = SilentMp3Frames(5, false);
    // Mono frames have the same length as the stereo ones, so from byte 5 * 417 = 2085 on only the
    // channel mode in the headers changes.
    const auto mono = SilentMp3Frames(5, true);
    switching.insert(switching.end(), mono.begin(), mono.end());
    Save("mp3", "stereo_then_mono.mp3", switching);
}

int main(int argc, char** argv) {
    CreateTrackPartMutexes();
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzzseeds OUT-FOLDER\n");
        return 2;
    }
    g_out = argv[1];
    // The platform state is reset before the string table is registered and before any seed is
    // made, so the seeds start from a known state.
    platform::testing::ResetAll();
    RegisterStringTable();
    WavSeeds();
    RiffSeeds();
    SmfSeeds();
    MidiImportSeeds();
    RegistrySeeds();
    DdeSeeds();
    NotationSeeds();
    BitmapSeeds();
    ScoreSeeds();
    PageDataSeeds();
    IconSeeds();
    TimbreSeeds();
    ProjectSeeds();
    Mp3Seeds();
    return 0;
}
