// Builds staff-stream bytes element by element for tests of the score
// readers and painters.  Item headers follow the format version given (a
// one-byte length below 3, two bytes from 3 on; narrow texts below 3).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace score_test {

struct NoteOptions {
    int code = 5;  // duration code: 0 a 128th .. 5 quarter .. 8 breve
    int dots = 0;
    int voice = 0;
    bool sameTime = false;
    bool grace = false;
    bool small = false;
    bool beamed = false;
    bool beamStart = false;
    bool stemDown = false;
    int headSet = 0;
    int articulation = 0;  // byte 2 bits 5-7
    int flags = 0;         // byte 3 bits 0-6
};

class ScoreStreamBuilder {
public:
    explicit ScoreStreamBuilder(uint8_t version = 5) : version_(version) {}

    ScoreStreamBuilder& raw(std::vector<uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Bar line of a style 0..31 (2 start repeat, 3 end repeat, 9 jump point).
    ScoreStreamBuilder& bar(int style = 0) { return raw({static_cast<uint8_t>(style << 3)}); }
    ScoreStreamBuilder& endSystem() { return raw({0x80}); }
    ScoreStreamBuilder& page() { return raw({0x88}); }
    ScoreStreamBuilder& endScore() { return raw({0x90}); }
    ScoreStreamBuilder& clef(int type, int octave = 0) {
        return raw({static_cast<uint8_t>(1 | type << 3), static_cast<uint8_t>(octave)});
    }
    ScoreStreamBuilder& key(int count, bool sharps, bool hidden = false) {
        return raw({static_cast<uint8_t>(2 | (sharps ? 8 : 0) | count << 4 | (hidden ? 0x80 : 0))});
    }
    // denominator 1..128; flags go to byte 1 (0x20 symbol, 0x80 hidden).
    ScoreStreamBuilder& time(int numerator, int denominator, int flags = 0) {
        int code = 0;
        while ((128 >> code) > denominator) ++code;
        return raw({static_cast<uint8_t>(3 | numerator << 3), static_cast<uint8_t>(code | flags)});
    }
    // Heads are staff positions (12 the bottom line of five) with the
    // accidental code in bits 5-7, or fret | string << 5 on tablature.
    ScoreStreamBuilder& chord(std::vector<uint8_t> heads, NoteOptions note = {}) {
        raw({static_cast<uint8_t>(4 | heads.size() << 3),
             static_cast<uint8_t>((note.sameTime ? 1 : 0) | note.code << 2 | note.dots << 6),
             static_cast<uint8_t>(note.articulation << 5),
             static_cast<uint8_t>(note.flags | (note.small ? 0x80 : 0)),
             static_cast<uint8_t>(note.headSet | (note.grace ? 4 : 0) | note.voice << 3 |
                                  (note.stemDown ? 0x20 : 0) | (note.beamed ? 0x40 : 0) |
                                  (note.beamStart ? 0xC0 : 0))});
        return raw(heads);
    }
    ScoreStreamBuilder& note(int code, int voice = 0, int position = 16) {
        return chord({static_cast<uint8_t>(position)}, {.code = code, .voice = voice});
    }
    // Rest of value index 0 (128th) .. 7 (whole).
    ScoreStreamBuilder& rest(int index, int dots = 0, int voice = 0, bool sameTime = false) {
        return raw({static_cast<uint8_t>(5 | index << 4 | (sameTime ? 0x80 : 0)),
                    static_cast<uint8_t>(dots | voice << 6)});
    }
    ScoreStreamBuilder& multiRest(int bars, int voice = 0) {
        return raw({static_cast<uint8_t>(5 | 8 | (bars & 15) << 4),
                    static_cast<uint8_t>((bars >> 4 & 63) | voice << 6)});
    }
    // Spanning mark: subtype, 14-bit length in 128ths, voice, bytes 3 and 4.
    ScoreStreamBuilder& symbol(int subtype, int span, int voice, int byte3, int byte4) {
        return raw({static_cast<uint8_t>(6 | subtype << 3), static_cast<uint8_t>(span & 255),
                    static_cast<uint8_t>((span >> 8 & 63) | voice << 6),
                    static_cast<uint8_t>(byte3), static_cast<uint8_t>(byte4)});
    }
    // count notes of (unit128ths) 128ths each, written span in 128ths.
    ScoreStreamBuilder& tuplet(int count, int unit128ths, int span, int voice = 0) {
        return symbol(0, span, voice, count, unit128ths - 1);
    }
    ScoreStreamBuilder& slur(int span, int voice = 0) { return symbol(1, span, voice, 0, 0); }
    // Item with a raw payload.
    ScoreStreamBuilder& item(int code, std::vector<uint8_t> payload) {
        bytes_.push_back(static_cast<uint8_t>(7 | code << 3));
        bytes_.push_back(static_cast<uint8_t>(payload.size() & 255));
        if (version_ >= 3) bytes_.push_back(static_cast<uint8_t>(payload.size() >> 8));
        return raw(payload);
    }
    // Item whose payload is the fixed bytes followed by the text (UTF-16LE
    // from version 3, else narrow with a terminator).
    ScoreStreamBuilder& textItem(int code, std::vector<uint8_t> fixed, const std::u16string& text) {
        for (char16_t c : text) {
            fixed.push_back(static_cast<uint8_t>(c & 255));
            if (version_ >= 3) fixed.push_back(static_cast<uint8_t>(c >> 8));
        }
        if (version_ < 3) fixed.push_back(0);
        return item(code, fixed);
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint8_t version() const { return version_; }

private:
    uint8_t version_;
    std::vector<uint8_t> bytes_;
};

}  // namespace score_test
