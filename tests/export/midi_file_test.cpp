/*
 * Checks the MIDI file encoder from its smallest parts up to a whole file. The number and tempo
 * helpers are tested by tables, and single events are written to a memory stream and compared as
 * hex text. A small three-track sequence then goes to disk, where it is compared byte by byte,
 * walked chunk by chunk by its length fields, and read back through a Python script. An encoder
 * gets its stream from the constructor or from open, and its output is complete once finish has
 * returned, so the tests look at the bytes after that.
 */
#include "export/midi/midi_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "support/source_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes written to an in-memory stream by one call.
template <typename Write>
Bytes Captured(Write write) {
    // open_memstream fills in buffer and size when the stream is flushed or closed, so both are
    // read after fclose. The buffer comes from malloc and is freed once its bytes are copied.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    write(stream);
    fclose(stream);
    Bytes bytes(buffer, buffer + size);
    free(buffer);
    return bytes;
}

// Bytes an encoder writes to an in-memory stream, which finish() closes.
Bytes Encoded(void (*write)(MidiFileEncoder&)) {
    char* buffer = nullptr;
    size_t size = 0;
    MidiFileEncoder encoder(open_memstream(&buffer, &size));
    // The encoder owns the stream, so there is no fclose here. The buffer must not be read before
    // finish has closed it.
    write(encoder);
    EXPECT_TRUE(encoder.finish());
    Bytes bytes(buffer, buffer + size);
    free(buffer);
    return bytes;
}

// A file that can't be opened gives an empty vector, so a comparison fails with a readable
// difference.
Bytes ReadHostFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    // Two digits, a space and the terminating zero fill the four characters exactly.
    char piece[4];
    for (uint8_t byte : bytes) {
        snprintf(piece, sizeof piece, "%02X ", byte);
        text += piece;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

// Seven bits go into each byte, highest first, and every byte but the last has its top bit set:
// 256 = 2 × 128 + 0 gives 82 00. The rows stand on both sides of each change in length, up to
// 0x0FFFFFFF, the largest value that four bytes hold.
TEST(VarLenWriteTest, Table) {
    struct Case {
        uint32_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {256, {0x82, 0x00}},
        {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        int count = 0;
        Bytes bytes = Captured([&](FILE* stream) { count = VarLenWrite(stream, c.value); });
        EXPECT_EQ(Hex(bytes), Hex(c.bytes)) << c.value;
        // The returned count must agree with the bytes really written.
        EXPECT_EQ(count, static_cast<int>(c.bytes.size())) << c.value;
    }
}

// A quarter note is 24 clocks, and the code goes up by one as the note value doubles: 5 is a
// quarter, 4 an eighth. For eighths and sixteenths a numerator divisible by 3 beats in threes, so
// 6/8 gives 3 × 12 = 36 and 12/16 gives 3 × 6 = 18, while 2/8 and 5/8 give 24. Quarters and longer
// values stay simple: 6/4 gives 24 and 3/2 gives 48.
TEST(TicksPerBeatTest, SimpleAndCompoundSignatures) {
    struct Case {
        int numerator;
        int denominatorCode;
        int clocks;
    };
    const Case cases[] = {
        {4, 5, 24},  {3, 5, 24}, {2, 6, 48}, {6, 4, 36}, {3, 4, 36}, {2, 4, 24},
        {12, 3, 18}, {5, 4, 24}, {9, 4, 36}, {1, 7, 96}, {6, 5, 24}, {3, 6, 48},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TicksPerBeat(c.numerator, c.denominatorCode), c.clocks)
            << c.numerator << " code " << c.denominatorCode;
    }
}

// Microseconds for a quarter are 60,000,000 / tempo. At 7 that is 8571428.57, so the two functions
// differ by one. A tempo event has 24 bits for the value: tempo 4 still fits with 15,000,000, but
// 3 would need 20,000,000 and is held at 0xFFFFFF, as are zero and negative tempos.
TEST(TempoTest, RoundedForTheScoreTruncatedForTheTracks) {
    struct Case {
        double tempo;
        uint32_t rounded;
        uint32_t truncated;
    };
    const Case cases[] = {
        {100, 600000, 600000},
        {120, 500000, 500000},
        {7, 8571429, 8571428},   // 8571428.57…
        {96.5, 621762, 621761},  // 621761.66…
        {4, 15000000, 15000000},
        {3, 0xFFFFFF, 0xFFFFFF},  // too slow for 24 bits: the slowest
                                  // there is
        {0, 0xFFFFFF, 0xFFFFFF},
        {-20, 0xFFFFFF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TempoMicrosecondsRounded(c.tempo), c.rounded) << c.tempo;
        EXPECT_EQ(TempoMicrosecondsTruncated(c.tempo), c.truncated) << c.tempo;
    }
}

TEST(MidiEventTest, EncodingTable) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can't capture anything and each
        // row has to be complete in itself.
        void (*write)(MidiFileEncoder&);
        const char* bytes;
    };
    // Each expected text starts with the delta time. Channels and programs are given from 1 and
    // written from 0, so channel 16 ends up as 9F and program 128 as 7F. Values out of range are
    // limited, not wrapped: 300 becomes 7F and -5 becomes 00. A note-on with velocity 0 is written
    // with 1, because in MIDI a zero velocity would end the note. A character without a 1252 form
    // becomes a question mark, 3F.
    const Case cases[] = {
        {"set-up", [](MidiFileEncoder& e) { e.writeSetupMessages(); },
         "00 F0 05 7E 7F 09 01 F7 00 F0 07 7F 7F 04 01 7F 7F F7 00 F0 07 7F 7F 04 02 00 40 F7"},
        {"4/4", [](MidiFileEncoder& e) { e.writeTimeSignature(0, 4, 5); },
         "00 FF 58 04 04 02 18 08"},
        {"6/8", [](MidiFileEncoder& e) { e.writeTimeSignature(0, 6, 4); },
         "00 FF 58 04 06 03 24 08"},
        {"tempo 100", [](MidiFileEncoder& e) { e.writeTempo(0, TempoMicrosecondsRounded(100)); },
         "00 FF 51 03 09 27 C0"},
        {"tempo 120", [](MidiFileEncoder& e) { e.writeTempo(256, 500000); },
         "82 00 FF 51 03 07 A1 20"},
        {"tempo clamp", [](MidiFileEncoder& e) { e.writeTempo(0, 0x1234567); },
         "00 FF 51 03 FF FF FF"},
        {"3 flats", [](MidiFileEncoder& e) { e.writeKeySignature(0, -3); }, "00 FF 59 02 FD 00"},
        {"no key", [](MidiFileEncoder& e) { e.writeKeySignature(0, 0); }, "00 FF 59 02 00 00"},
        {"7 sharps", [](MidiFileEncoder& e) { e.writeKeySignature(0, 7); }, "00 FF 59 02 07 00"},
        {"name", [](MidiFileEncoder& e) { e.writeText(0, MidiTextKind::TrackName, u"Oboe"); },
         "00 FF 03 04 4F 62 6F 65"},
        {"empty name", [](MidiFileEncoder& e) { e.writeText(0, MidiTextKind::TrackName, u""); },
         "00 FF 03 00"},
        {"text 1252",
         [](MidiFileEncoder& e) { e.writeText(5, MidiTextKind::Copyright, u"\u00a9 caf\u00e9"); },
         "05 FF 02 06 A9 20 63 61 66 E9"},
        {"no 1252 form", [](MidiFileEncoder& e) { e.writeText(0, MidiTextKind::Lyric, u"\u266f"); },
         "00 FF 05 01 3F"},
        {"marker, text",
         [](MidiFileEncoder& e) {
             // Two text events in a row show that the kind alone selects the type byte, 06 or 01,
             // and that each event has a delta time of its own.
             e.writeText(0, MidiTextKind::Marker, u"A");
             e.writeText(0, MidiTextKind::Text, u"B");
         },
         "00 FF 06 01 41 00 FF 01 01 42"},
        {"note on", [](MidiFileEncoder& e) { e.writeNoteOn(0, 1, 60, 100); }, "00 90 3C 64"},
        {"note on 16", [](MidiFileEncoder& e) { e.writeNoteOn(0, 16, 127, 127); }, "00 9F 7F 7F"},
        {"note on 0 velocity", [](MidiFileEncoder& e) { e.writeNoteOn(0, 2, 60, 0); },
         "00 91 3C 01"},
        {"note end score",
         [](MidiFileEncoder& e) { e.writeNoteOff(256, 3, 64, NoteEndForm::ZeroVelocityNoteOn); },
         "82 00 92 40 00"},
        {"note end tracks",
         [](MidiFileEncoder& e) { e.writeNoteOff(1, 10, 76, NoteEndForm::NoteOffStatus); },
         "01 89 4C 00"},
        {"program", [](MidiFileEncoder& e) { e.writeProgramChange(0, 1, 1); }, "00 C0 00"},
        {"program 128", [](MidiFileEncoder& e) { e.writeProgramChange(0, 4, 128); }, "00 C3 7F"},
        {"head controls",
         [](MidiFileEncoder& e) {
             // The status byte B1 is repeated for each of the four messages; running status is not
             // used.
             e.writeControlChange(0, 2, 0x5B, 40);
             e.writeControlChange(0, 2, 0x0A, 0x3D);
             e.writeControlChange(0, 2, 0x00, 0);
             e.writeControlChange(0, 2, 0x20, 0);
         },
         "00 B1 5B 28 00 B1 0A 3D 00 B1 00 00 00 B1 20 00"},
        {"data bytes limited", [](MidiFileEncoder& e) { e.writeControlChange(0, 1, 300, -5); },
         "00 B0 7F 00"},
        {"pitch bend centre", [](MidiFileEncoder& e) { e.writeChannelMessage(0, 0xE0, 0, 0x40); },
         "00 E0 00 40"},
        {"end of track", [](MidiFileEncoder& e) { e.endTrack(1); }, "01 FF 2F 00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(Encoded(c.write)), c.bytes) << c.what;
    }
}

// The file of a set-up track and two note tracks, as the writers lay it out.
void WriteSmallSequence(MidiFileEncoder& encoder) {
    // The count goes into the header before any track exists, so it has to match the number of
    // beginTrack calls that follow.
    encoder.writeHeader(3);
    encoder.beginTrack();
    encoder.writeSetupMessages();
    encoder.writeText(0, MidiTextKind::TrackName, u"Little tune");
    encoder.writeTempo(0, TempoMicrosecondsRounded(120));
    encoder.writeTimeSignature(0, 3, 5);
    encoder.writeKeySignature(0, -3);
    // Times are ticks since the previous event in the same track. With 256 ticks to a quarter, 768
    // is one full bar of 3/4.
    encoder.writeTempo(768, TempoMicrosecondsRounded(100));
    encoder.endTrack(0);

    encoder.beginTrack();
    encoder.writeText(0, MidiTextKind::TrackName, u"Flute");
    encoder.writeControlChange(0, 1, 0x0A, 0x3D);
    // Program 74 is stored as 73.
    encoder.writeProgramChange(0, 1, 74);
    encoder.writeNoteOn(0, 1, 63, 90);
    // One quarter later. The next note starts with delta 0, at the same tick as this end, so the
    // order of the two calls is the order in the file.
    encoder.writeNoteOff(256, 1, 63, NoteEndForm::ZeroVelocityNoteOn);
    encoder.writeNoteOn(0, 1, 67, 90);
    encoder.writeNoteOff(512, 1, 67, NoteEndForm::ZeroVelocityNoteOn);
    // The argument is the delta time of the end-of-track event, here one tick after the last note
    // end.
    encoder.endTrack(1);

    encoder.beginTrack();
    encoder.writeText(0, MidiTextKind::TrackName, u"Metronome");
    encoder.writeNoteOn(0, 10, 76, 60);
    // The metronome track ends its note with a real note-off status, 89, where the flute track
    // uses a note-on of velocity 0, so the file holds both forms.
    encoder.writeNoteOff(256, 10, 76, NoteEndForm::NoteOffStatus);
    encoder.endTrack(1);
}

class MidiFileTest : public testing::Test {
protected:
    // The same file in two spellings: the encoder takes the system path, while the standard
    // library streams and the Python script need the host path. The file name has to stay the same
    // in both.
    std::u16string path() { return platform::testing::TestFolder() + u"\\small.mid"; }
    std::string hostPath() { return platform::testing::TestFolderHost() + "/small.mid"; }

    // The ASSERT macros need a function returning void, and a failure leaves this helper alone;
    // the calling test carries on.
    void writeSmallFile() {
        MidiFileEncoder encoder;
        ASSERT_TRUE(encoder.open(path().c_str(), false));
        WriteSmallSequence(encoder);
        ASSERT_TRUE(encoder.finish());
    }
};

// A chunk's length field leaves out its own 8-byte head of MTrk and length. Delta times of 128 and
// more take two bytes: 256 is 82 00, 512 is 84 00 and 768 is 86 00.
TEST_F(MidiFileTest, SmallSequenceBytes) {
    writeSmallFile();
    // clang-format off
    const Bytes expected = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0x00,
        // set-up track: 28 + 15 + 7 + 8 + 6 + 8 + 4 = 76 bytes
        'M', 'T', 'r', 'k', 0, 0, 0, 76,
        0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
        0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7,
        0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x40, 0xF7,
        0x00, 0xFF, 0x03, 11, 'L', 'i', 't', 't', 'l', 'e', ' ', 't', 'u', 'n', 'e',
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,
        0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00,
        0x86, 0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,
        0x00, 0xFF, 0x2F, 0x00,
        // flute: 9 + 4 + 3 + 4 + 5 + 4 + 5 + 4 = 38 bytes
        'M', 'T', 'r', 'k', 0, 0, 0, 38,
        0x00, 0xFF, 0x03, 5, 'F', 'l', 'u', 't', 'e',
        0x00, 0xB0, 0x0A, 0x3D,
        0x00, 0xC0, 73,
        0x00, 0x90, 63, 90,
        0x82, 0x00, 0x90, 63, 0,
        0x00, 0x90, 67, 90,
        0x84, 0x00, 0x90, 67, 0,
        0x01, 0xFF, 0x2F, 0x00,
        // metronome: 13 + 4 + 5 + 4 = 26 bytes
        'M', 'T', 'r', 'k', 0, 0, 0, 26,
        0x00, 0xFF, 0x03, 9, 'M', 'e', 't', 'r', 'o', 'n', 'o', 'm', 'e',
        0x00, 0x99, 76, 60,
        0x82, 0x00, 0x89, 76, 0,
        0x01, 0xFF, 0x2F, 0x00,
    };
    // clang-format on
    EXPECT_EQ(Hex(ReadHostFile(hostPath())), Hex(expected));
}

TEST_F(MidiFileTest, EveryLengthFieldCoversItsChunk) {
    writeSmallFile();
    Bytes bytes = ReadHostFile(hostPath());
    ASSERT_GE(bytes.size(), 14u);
    // The header chunk takes 14 bytes: 8 of head and 6 of data. From there the walk goes 14, 98,
    // 144, 178, adding 8 + 76, 8 + 38 and 8 + 26.
    size_t at = 14;
    int chunks = 0;
    while (at < bytes.size()) {
        // The head must lie wholly inside the file before its bytes are read.
        ASSERT_LE(at + 8, bytes.size());
        EXPECT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 4), "MTrk");
        // Length fields are big-endian. The bytes are widened to unsigned first, so that shifting
        // by 24 can't run into a sign bit.
        uint32_t length = (uint32_t{bytes[at + 4]} << 24) | (uint32_t{bytes[at + 5]} << 16) |
                          (uint32_t{bytes[at + 6]} << 8) | bytes[at + 7];
        at += 8 + length;
        // This has to stop the test before the next check, which reads the three bytes ahead of
        // this position.
        ASSERT_LE(at, bytes.size());
        // Every chunk ends exactly with its end-of-track event.
        EXPECT_EQ(Hex(Bytes(bytes.begin() + at - 3, bytes.begin() + at)), "FF 2F 00");
        ++chunks;
    }
    EXPECT_EQ(at, bytes.size());
    // Byte 11 is the low byte of the header's track count, which is enough for fewer than 256
    // tracks.
    EXPECT_EQ(chunks, bytes[11]);
}

TEST_F(MidiFileTest, ATrackLeftOpenEndsAtTheEndOfTheFile) {
    MidiFileEncoder encoder;
    ASSERT_TRUE(encoder.open(path().c_str(), false));
    encoder.writeHeader(1);
    encoder.beginTrack();
    encoder.writeNoteOn(0, 1, 60, 64);
    // No endTrack came before this, so finish has to fill in the track's length itself. The
    // expected length is 4, the note-on alone, with no end-of-track event added.
    ASSERT_TRUE(encoder.finish());
    EXPECT_EQ(Hex(ReadHostFile(hostPath())),
              "4D 54 68 64 00 00 00 06 00 01 00 01 01 00 4D 54 72 6B 00 00 00 04 00 90 3C 40");
}

TEST_F(MidiFileTest, OpeningAMissingFolderFails) {
    MidiFileEncoder encoder;
    std::u16string missing = platform::testing::TestFolder() + u"\\no such folder\\x.mid";
    EXPECT_FALSE(encoder.open(missing.c_str(), false));
    // finish reports failure as well when no file was opened, so a caller that looks just at the
    // last result still learns of it.
    EXPECT_FALSE(encoder.finish());
}

// The file as an outside reader sees it.
TEST_F(MidiFileTest, ReadBackByAnOutsideReader) {
    const char* python = "/usr/bin/python3";
    // The import is tried in a separate process first, so that a machine without the module skips
    // the test instead of failing it.
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3-mido is not installed";
    }
    writeSmallFile();
    std::filesystem::path script = test_support::SourceFile(__FILE__).parent_path() / "read_midi.py";
    // The quotes keep paths with spaces in one piece for the shell.
    std::string command = std::string(python) + " '" + script.string() + "' '" + hostPath() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dump;
    std::array<char, 256> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) dump.append(chunk.data(), got);
    // The output is read to its end before pclose, which waits for the script and returns its exit
    // status. On failure the text read so far is shown.
    ASSERT_EQ(pclose(pipe), 0) << dump;
    // The reader counts channels and programs from 0, so channel 10 shows as 9 and program 74 as
    // 73. It leaves the F0, the length and the closing F7 out of the sysex data, and names three
    // flats as the key of Eb.
    EXPECT_EQ(dump,
              "type 1 tracks 3 ticks 256\n"
              "track 0\n"
              "  sysex data=(126,127,9,1) time=0\n"
              "  sysex data=(127,127,4,1,127,127) time=0\n"
              "  sysex data=(127,127,4,2,0,64) time=0\n"
              "  MetaMessage('track_name', name='Little tune', time=0)\n"
              "  MetaMessage('set_tempo', tempo=500000, time=0)\n"
              "  MetaMessage('time_signature', numerator=3, denominator=4, "
              "clocks_per_click=24, notated_32nd_notes_per_beat=8, time=0)\n"
              "  MetaMessage('key_signature', key='Eb', time=0)\n"
              "  MetaMessage('set_tempo', tempo=600000, time=768)\n"
              "  MetaMessage('end_of_track', time=0)\n"
              "track 1\n"
              "  MetaMessage('track_name', name='Flute', time=0)\n"
              "  control_change channel=0 control=10 value=61 time=0\n"
              "  program_change channel=0 program=73 time=0\n"
              "  note_on channel=0 note=63 velocity=90 time=0\n"
              "  note_on channel=0 note=63 velocity=0 time=256\n"
              "  note_on channel=0 note=67 velocity=90 time=0\n"
              "  note_on channel=0 note=67 velocity=0 time=512\n"
              "  MetaMessage('end_of_track', time=1)\n"
              "track 2\n"
              "  MetaMessage('track_name', name='Metronome', time=0)\n"
              "  note_on channel=9 note=76 velocity=60 time=0\n"
              "  note_off channel=9 note=76 velocity=0 time=256\n"
              "  MetaMessage('end_of_track', time=1)\n");
}

}  // namespace
