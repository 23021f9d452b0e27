// Shared pieces of the score reader tests: a model with one staff, a reader
// that logs its virtual calls as text, a writer-like reader that opens and
// writes symbol states as the NIFF symbol writer does, and a NIFF storage
// that records every call.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "export/niff/niff_storage.h"
#include "export/reader/reader.h"
#include "score/model.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"

namespace export_test {

// Writes the counter's own numerator and denominator without reducing them, so the expected logs
// rely on the form the counter keeps: zero is "0/1" and two whole notes are "2/1".
inline std::string Fraction(const CBeatCounter& value) {
    return std::to_string(value.numerator()) + "/" + std::to_string(value.denominator());
}

// Makes one output character per UTF-16 unit. Anything from 128 up becomes '?', so a character
// outside the basic plane gives two of them.
inline std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

// One staff (slot 1) holding the builder's stream, or several.
class ReaderTest : public testing::Test {
protected:
    // The model is global, so it is emptied before and after a test; otherwise streams set by one
    // test would reach the next.
    void SetUp() override { score_test::ClearModel(); }
    void TearDown() override { score_test::ClearModel(); }

    // Replaces the whole model, so a pointer taken from start() earlier must be fetched again
    // afterwards. The format version comes from the first builder and holds for all staves; an
    // empty list gives version 5.
    void setStaves(const std::vector<score_test::ScoreStreamBuilder>& staves) {
        score_test::ClearModel();
        g_scoreFormatVersion = staves.empty() ? 5 : staves[0].version();
        // Slot 0 has a stream of its own and the builders fill the slots from 1, so one builder
        // gives a count of 2.
        g_staffCount = static_cast<int32_t>(staves.size()) + 1;
        score_test::SetStream(0, {0x80, 0x88, 0x90});
        for (size_t i = 0; i < staves.size(); ++i) {
            score_test::SetStream(static_cast<int>(i) + 1, staves[i].bytes());
        }
    }
    void setStaff(const score_test::ScoreStreamBuilder& builder) { setStaves({builder}); }
    const uint8_t* start(int slot = 1) const { return g_staffStreams[slot]; }
};

// Logs the calls that tell what the walk did, one line each.
class LoggingReader : public CGYReader {
public:
    std::string text() const { return log.str(); }
    // Nothing here empties the log, and a reader used for two walks holds both texts one after the
    // other. Tests that compare several walks make a new reader for each.
    std::ostringstream log;

    // Counted instead of logged, so that the text stays a list of results; padding rests made at a
    // bar end raise the count too.
    void preRead() override {
        ++preReads;
        CGYReader::preRead();
    }
    // The line is written before the base call, which emits padding rests of its own, so "endBar"
    // stands ahead of them in the log. The position is where the last element started, not the end
    // of the bar: four quarters give 3/4.
    void endBar(int32_t code) override {
        log << "endBar " << code << " at " << Fraction(clock.position) << "\n";
        CGYReader::endBar(code);
    }
    // Logs without calling the base method, as the text, hairpin and position handlers below also
    // do.
    void onStartRepeat(int32_t code) override { log << "startRepeat " << code << "\n"; }
    void onScoreEnd() override {
        log << "scoreEnd\n";
        CGYReader::onScoreEnd();
    }
    void onSystemEnd() override {
        log << "systemEnd\n";
        CGYReader::onSystemEnd();
    }
    void onPageMark() override {
        log << "page\n";
        CGYReader::onPageMark();
    }
    void readClef(int32_t shape, int32_t step, int32_t octave) override {
        log << "clef " << shape << " " << step << " " << octave << "\n";
        CGYReader::readClef(shape, step, octave);
    }
    void readKeySig(int32_t key) override {
        log << "key " << key << "\n";
        CGYReader::readKeySig(key);
    }
    // The two suffixes appear only when they apply, so a plain signature logs just "time 4/4".
    void readTimeSig(const FileExporting::CTimeSig& timeSig, bool implied) override {
        log << "time " << timeSig.numerator() << "/" << timeSig.denominator()
            << (timeSig.symbol() ? " symbol" : "") << (implied ? " implied" : "") << "\n";
        CGYReader::readTimeSig(timeSig, implied);
    }
    // The position is that of the chord's own voice, which can differ from the start of a chord
    // logged just before in another voice.
    void outputStem(const ExportChord& chord) override {
        log << "chord v" << chord.voice << " " << Fraction(chord.length) << " @"
            << Fraction(clock.voices[chord.voice].position) << "\n";
        CGYReader::outputStem(chord);
    }
    // A rest standing for a skipped bar comes with voice -1. The log shows that number, but the
    // clock lookup falls back to voice 0 to stay inside the array.
    void outputRest(const RestRecord& rest) override {
        log << "rest v" << rest.voice << " " << Fraction(rest.length) << " shape "
            << int(rest.shape) << " @"
            << Fraction(clock.voices[rest.voice < 0 ? 0 : rest.voice].position);
        // Left out when zero, so ordinary rests and padding rests log without a bar count.
        if (rest.barCount) log << " bars " << rest.barCount;
        log << "\n";
        CGYReader::outputRest(rest);
    }
    void onText(CNiffDescriptionText* item) override {
        log << "text " << int(item->textClass()) << " \"" << Narrow(item->text) << "\"\n";
    }
    // The ratio and the span are logged separately: three eighths in the time of a quarter read
    // "tuplet 3/8 span 1/4".
    void onTuplet(const TupletRecord& tuplet) override {
        log << "tuplet " << tuplet.ratio.numerator() << "/" << tuplet.ratio.denominator()
            << " span " << Fraction(tuplet.span) << " v" << tuplet.voice << "\n";
        CGYReader::onTuplet(tuplet);
    }
    void onSlur(const SlurRecord& slur) override {
        log << "slur " << Fraction(slur.end) << " v" << slur.voice << "\n";
        CGYReader::onSlur(slur);
    }
    void onHairpin(const CNiffDescriptionHairpin& hairpin) override {
        log << "hairpin " << int(hairpin.type) << "\n";
    }
    void onPositionPair(int32_t x, int32_t y) override {
        log << "position " << x << " " << y << "\n";
    }
    void readGuitarChord(const uint8_t* element) override {
        log << "guitarChord\n";
        CGYReader::readGuitarChord(element);
    }
    void readGuitarGrid(const uint8_t* element) override {
        log << "guitarGrid\n";
        CGYReader::readGuitarGrid(element);
    }

    int preReads = 0;
};

// Records every storage call, one line each.
class RecordingStorage : public NiffStorage {
public:
    // Installs itself as the current storage and keeps the one it displaced. The destructor puts
    // that one back, so nested recorders must be destroyed in reverse order of construction.
    RecordingStorage() { previous_ = SetCurrentNiffStorage(this); }
    ~RecordingStorage() override { SetCurrentNiffStorage(previous_); }

    // The identifiers are four characters with no terminating zero, hence the explicit length.
    // Like the other calls here it returns true, so the code writing to it never sees a storage
    // failure.
    bool listStart(const char identifier[4], const char type[4]) override {
        log << "list " << std::string(identifier, 4) << " " << std::string(type, 4) << "\n";
        return true;
    }
    bool listEnd() override {
        log << "end\n";
        return true;
    }
    bool chunkStart(const char identifier[4]) override {
        log << "chunk " << std::string(identifier, 4) << "\n";
        return true;
    }
    // A uint8_t would go into the stream as a character, so it is widened to print as a number;
    // writeByte does the same.
    bool tagStart(uint8_t tag) override {
        log << " tag " << int(tag) << "\n";
        return true;
    }
    bool writeByte(uint8_t value) override {
        log << "  byte " << int(value) << "\n";
        return true;
    }
    bool writeShort(int16_t value) override {
        log << "  short " << value << "\n";
        return true;
    }
    bool writeLong(int32_t value) override {
        log << "  long " << value << "\n";
        return true;
    }
    bool writeRational(int16_t numerator, int16_t denominator) override {
        log << "  rational " << numerator << "/" << denominator << "\n";
        return true;
    }
    std::string text() const { return log.str(); }
    std::ostringstream log;

private:
    NiffStorage* previous_;
};

// Opens beam, slur and tie states and sends output events the way the NIFF
// symbol writer does, so that the states write through the current storage.
class SymbolWritingReader : public CGYReader {
public:
    // Chords of each beam group the reader will meet (no look-ahead here).
    int32_t beamCount = 0;
    // Ties every head of the first chord to the next chord.
    bool tieFirstChord = false;

    // Opens at most one beam state per voice: a beam start that finds one already open adds
    // nothing, and grace notes are passed over.
    void onStemEvent(CNiffEventOnReadStem& event) override {
        CGYReader::onStemEvent(event);
        if (event.beamStart && !event.grace &&
            FindOpenState(SymbolKind::kBeam, event.voice()) == nullptr) {
            appendState(
                std::make_unique<CNiffSymbolStateBeam>(beamIds++, event.voice(), beamCount));
        }
    }
    // chords_ is raised in outputStem, so it equals 1 from the output of the first stem until the
    // second. Heads read in that span open one tie each, keyed by voice and line.
    void readNotehead(const ExportChord& chord, int32_t head) override {
        if (tieFirstChord && chords_ == 1) {
            appendState(std::make_unique<CNiffSymbolStateTie>(tieIds++, chord.voice,
                                                              chord.heads[head].line()));
        }
        CGYReader::readNotehead(chord, head);
    }
    void onSlur(const SlurRecord& slur) override { newSlurState(slur); }
    // The count goes up before the base call, so anything the base class triggers already sees
    // this chord counted. The event follows the base call.
    void outputStem(const ExportChord& chord) override {
        ++chords_;
        CGYReader::outputStem(chord);
        fireEvent(CNiffEventOnOutputStem(chord.voice, chord.beamed, chord.grace));
    }
    void outputNotehead(const ExportChord& chord, int32_t head) override {
        fireEvent(CNiffEventOnOutputNotehead(chord.voice, chord.heads[head].staffStep,
                                             chord.heads[head].line(), chord.small));
    }
    // Voice -1, used for a skipped bar, is sent as voice 0 because the open states are looked up
    // by a real voice.
    void outputRest(const RestRecord& rest) override {
        CGYReader::outputRest(rest);
        fireEvent(CNiffEventOnOutputRest(rest.voice < 0 ? 0 : rest.voice));
    }
    bool skipsBarEnd() const override { return false; }

private:
    // Stems output so far, grace chords included.
    int chords_ = 0;
};

}  // namespace export_test
