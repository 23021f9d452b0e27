/*
 * Turns calls into the bytes of a MIDI file and puts the file in place when it is complete. The
 * bytes go to a temporary file: beginTrack() leaves a zero length, endTrack() measures the track,
 * and finish() seeks back to fill in the lengths before it swaps the file in. Calls must come in
 * file order, the header first and then each track from its begin to its end. A failed write is
 * remembered instead of returned, and finish() reports it.
 */
#include "export/midi/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "score/doc/safe_write.h"
#include "unicode/utils/file.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

namespace {

constexpr uint32_t kLargestTempoValue = 0xFFFFFF;

int DataByte(int value) {
    return std::clamp(value, 0, 127);
}

// The cast cuts the fraction off, so rounding decides the result: 90 quarters a minute are
// 666666.67 microseconds, which gives 666667 with 0.5 and 666666 with 0.
uint32_t TempoMicroseconds(double quartersPerMinute, double rounding) {
    // Written as a negation so that a NaN is caught as well.
    if (!(quartersPerMinute > 0)) return kLargestTempoValue;
    double microseconds = 60000000.0 / quartersPerMinute + rounding;
    if (microseconds >= kLargestTempoValue) return kLargestTempoValue;
    return static_cast<uint32_t>(microseconds);
}

}  // namespace

int VarLenWrite(FILE* stream, uint32_t value) {
    // The groups are stacked so that the lowest byte goes out first: 200 gives 0x48, then 0x4881,
    // and is written as 81 48. The buffer has room for four groups, so value must not exceed
    // 0x0FFFFFFF.
    uint32_t buffer = value & 0x7F;
    while ((value >>= 7) != 0) {
        buffer <<= 8;
        buffer |= (value & 0x7F) | 0x80;
    }
    int written = 0;
    for (;;) {
        File_PutByte(stream, static_cast<int>(buffer & 0xFF));
        ++written;
        if ((buffer & 0x80) == 0) break;
        buffer >>= 8;
    }
    return written;
}

int TicksPerBeat(int numerator, int denominatorCode) {
    int denominator = 1 << std::clamp(7 - denominatorCode, 0, 30);
    // A quarter gives 96 / 4 = 24 clocks. From eighths on the click spans several beats: 4/8 gives
    // 192 / 8 = 24, a quarter, and 6/8 gives 288 / 8 = 36, a dotted quarter.
    if (denominator < 8) return 96 / denominator;
    return (numerator % 3 == 0 ? 288 : 192) / denominator;
}

uint32_t TempoMicrosecondsRounded(double quartersPerMinute) {
    return TempoMicroseconds(quartersPerMinute, 0.5);
}

uint32_t TempoMicrosecondsTruncated(double quartersPerMinute) {
    return TempoMicroseconds(quartersPerMinute, 0.0);
}

void ShowCannotOpenFile(const WCHAR* path) {
    WCHAR prefix[64];
    LoadLibraryText(IDS_FILE_CANNOT_OPEN, prefix, 64);
    WCHAR text[512];
    if (FormatText(text, 512, u"%s%s", prefix, path ? path : u"") < 0) text[0] = 0;
    ShowError(text);
}

MidiFileEncoder::~MidiFileEncoder() {
    abandon();
}

bool MidiFileEncoder::open(const WCHAR* path, bool showError) {
    // An unfinished file of an earlier open() is removed first, so one encoder can write several
    // files in turn.
    abandon();
    WCHAR fresh[MAX_PATH];
    stream_ = path ? SafeWrite_CreateTemporary(fresh, path) : nullptr;
    if (stream_ == nullptr) {
        if (showError) ShowCannotOpenFile(path);
        return false;
    }
    path_ = path;
    fresh_ = fresh;
    return true;
}

bool MidiFileEncoder::abandon() {
    bool removed = true;
    if (stream_ != nullptr) File_Close(stream_);
    // A stream handed to the constructor has no fresh_ name: it is closed, but no file is removed.
    // The close comes first because Windows generally refuses to delete an open file.
    if (stream_ != nullptr && !fresh_.empty()) {
        removed = SafeWrite_Abandon(fresh_.c_str());
    }
    stream_ = nullptr;
    path_.clear();
    fresh_.clear();
    tracks_.clear();
    shortWrite_ = false;
    return removed;
}

void MidiFileEncoder::putByte(int value) {
    if (File_PutByte(stream_, value & 0xFF) == EOF) shortWrite_ = true;
}

void MidiFileEncoder::putBytes(const void* bytes, size_t count) {
    // File_WriteBlock reports success with null, so any other answer counts as a failed write.
    if (count != 0 && File_WriteBlock(stream_, bytes, static_cast<int32_t>(count)) != nullptr)
        shortWrite_ = true;
}

void MidiFileEncoder::putDelta(uint32_t delta) {
    VarLenWrite(stream_, delta);  // a failed byte shows in ferror at finish()
}

void MidiFileEncoder::putBigEndian(uint32_t value, int byteCount) {
    for (int shift = 8 * (byteCount - 1); shift >= 0; shift -= 8) putByte(value >> shift);
}

void MidiFileEncoder::writeHeader(int trackCount) {
    putBytes("MThd", 4);
    putBigEndian(6, 4);
    putBigEndian(1, 2);
    putBigEndian(static_cast<uint32_t>(trackCount), 2);
    putBigEndian(256, 2);
}

void MidiFileEncoder::beginTrack() {
    putBytes("MTrk", 4);
    // The position is taken after the four letters, where the length field is about to go.
    tracks_.push_back({ftell(stream_), 0, false});
    putBigEndian(0, 4);
}

void MidiFileEncoder::writeSetupMessages() {
    static constexpr uint8_t kGeneralMidiOn[] = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    static constexpr uint8_t kMasterVolume[] = {0x00, 0xF0, 0x07, 0x7F, 0x7F,
                                                0x04, 0x01, 0x7F, 0x7F, 0xF7};
    static constexpr uint8_t kMasterBalance[] = {0x00, 0xF0, 0x07, 0x7F, 0x7F,
                                                 0x04, 0x02, 0x00, 0x40, 0xF7};
    putBytes(kGeneralMidiOn, sizeof kGeneralMidiOn);
    putBytes(kMasterVolume, sizeof kMasterVolume);
    putBytes(kMasterBalance, sizeof kMasterBalance);
}

void MidiFileEncoder::writeText(uint32_t delta, MidiTextKind kind, const WCHAR* text) {
    const char* ansi = TempAnsiFromWide(text);
    size_t length = strlen(ansi);
    putDelta(delta);
    putByte(0xFF);
    putByte(static_cast<int>(kind));
    putDelta(static_cast<uint32_t>(length));
    putBytes(ansi, length);
}

void MidiFileEncoder::writeTempo(uint32_t delta, uint32_t microsecondsPerQuarter) {
    putDelta(delta);
    putByte(0xFF);
    putByte(0x51);
    putByte(0x03);
    putBigEndian(std::min(microsecondsPerQuarter, kLargestTempoValue), 3);
}

void MidiFileEncoder::writeTimeSignature(uint32_t delta, int numerator, int denominatorCode) {
    putDelta(delta);
    putByte(0xFF);
    putByte(0x58);
    putByte(0x04);
    putByte(numerator);
    // The event holds the denominator as a power of two: code 5 gives 2, which stands for 4.
    putByte(7 - denominatorCode);
    putByte(TicksPerBeat(numerator, denominatorCode));
    putByte(8);
}

void MidiFileEncoder::writeKeySignature(uint32_t delta, int sharps) {
    putDelta(delta);
    putByte(0xFF);
    putByte(0x59);
    putByte(0x02);
    putByte(sharps);  // two's complement: three flats are FD
    putByte(0x00);
}

void MidiFileEncoder::channelMessage(uint32_t delta, int status, int channel, int first,
                                     const int* second) {
    putDelta(delta);
    // Channels 1 to 16 become 0 to 15 in the low half of the status byte.
    putByte(status | ((channel - 1) & 0x0F));
    putByte(DataByte(first));
    if (second != nullptr) putByte(DataByte(*second));
}

void MidiFileEncoder::writeNoteOn(uint32_t delta, int channel, int key, int velocity) {
    int audible = std::clamp(velocity, 1, 127);
    channelMessage(delta, 0x90, channel, key, &audible);
}

void MidiFileEncoder::writeNoteOff(uint32_t delta, int channel, int key, NoteEndForm form) {
    static constexpr int kSilent = 0;
    channelMessage(delta, form == NoteEndForm::NoteOffStatus ? 0x80 : 0x90, channel, key, &kSilent);
}

void MidiFileEncoder::writeProgramChange(uint32_t delta, int channel, int program) {
    channelMessage(delta, 0xC0, channel, program - 1, nullptr);
}

void MidiFileEncoder::writeControlChange(uint32_t delta, int channel, int controller, int value) {
    channelMessage(delta, 0xB0, channel, controller, &value);
}

void MidiFileEncoder::writeChannelMessage(uint32_t delta, uint8_t status, int first, int second) {
    putDelta(delta);
    putByte(status);
    putByte(DataByte(first));
    putByte(DataByte(second));
}

void MidiFileEncoder::endTrack(uint32_t delta) {
    putDelta(delta);
    putByte(0xFF);
    putByte(0x2F);
    putByte(0x00);
    if (tracks_.empty() || tracks_.back().ended) return;
    TrackLength& track = tracks_.back();
    // The four bytes of the field itself do not count: with the field at 18 and the track ending
    // at 122, the length is 100.
    track.length = static_cast<uint32_t>(ftell(stream_) - track.lengthField - 4);
    track.ended = true;
}

bool MidiFileEncoder::finish() {
    if (stream_ == nullptr) return false;
    // Read before the first seek moves the position away from the end; open tracks are measured
    // against it.
    long end = ftell(stream_);
    bool good = end >= 0;
    for (TrackLength& track : tracks_) {
        if (!track.ended) track.length = static_cast<uint32_t>(end - track.lengthField - 4);
        if (File_Seek(stream_, track.lengthField) != nullptr) {
            good = false;
            continue;
        }
        putBigEndian(track.length, 4);
    }
    // Tested after the length fields are written, so that a failure there counts too.
    good = good && !shortWrite_ && ferror(stream_) == 0;
    // The close stands first in the expression so that it happens even when good is already false.
    good = File_Close(stream_) == nullptr && good;
    stream_ = nullptr;
    tracks_.clear();
    shortWrite_ = false;
    if (!fresh_.empty()) {
        // ReplaceWithNewFile removes the new file itself when it fails.
        if (good) {
            good = ReplaceWithNewFile(path_.c_str(), fresh_.c_str());
        } else {
            if (!errno) errno = EIO;  // the caller's report
            SafeWrite_Abandon(fresh_.c_str());
        }
    }
    path_.clear();
    fresh_.clear();
    return good;
}
