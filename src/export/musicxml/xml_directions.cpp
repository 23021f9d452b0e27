// The directions, chord symbols and lyrics that the MusicXML export attaches
// to notes and rests: they follow their note in the staff stream and are
// found by short look-aheads from it.
#include <cstdlib>

#include "export/musicxml/xml_writer.h"
#include "export/reader/decode.h"
#include "score/elements.h"
#include "score/model.h"

namespace {

// Reads the elements after a note or rest up to the first one that ends the
// range its texts belong to: a bar line, clef, key, time signature, note or
// rest.
class CGYReaderSpecificText : public CGYReader {
public:
    explicit CGYReaderSpecificText(XmlWriter& writer) : writer_(writer) {}

    void endBar(int32_t code) override {
        CGYReader::endBar(code);
        stop = 1;
    }
    void readClef(int32_t shape, int32_t staffStep, int32_t octave) override {
        CGYReader::readClef(shape, staffStep, octave);
        stop = 1;
    }
    void readKeySig(int32_t key) override {
        CGYReader::readKeySig(key);
        stop = 1;
    }
    void readTimeSig(const FileExporting::CTimeSig& timeSig, bool implied) override {
        CGYReader::readTimeSig(timeSig, implied);
        stop = 1;
    }
    void readStem(const ExportChord& chord) override {
        CGYReader::readStem(chord);
        stop = 1;
    }
    void readRest(const RestRecord& rest) override {
        CGYReader::readRest(rest);
        stop = 1;
    }
    // The next note or rest ends the range whether it fits in the
    // look-ahead's bar or not.
    bool skipsBarEnd() const override { return true; }

    // From the element after element.
    void readAfter(const uint8_t* element) {
        clock = writer_.part.clock;
        setSource(element, writer_.part.staff);
        read(1);
    }

protected:
    XmlWriter& writer_;
};

class CGYReaderRelativeText : public CGYReaderSpecificText {
public:
    using CGYReaderSpecificText::CGYReaderSpecificText;

    void onText(CNiffDescriptionText* item) override { item->writeMusicXml(writer_); }
    void readGuitarChord(const uint8_t* element) override {
        passText(element, std::make_unique<CNiffDescriptionTextGuitarChordForMXML>());
    }
    // Chord diagrams are not exported.
    void readGuitarGrid(const uint8_t*) override {}
};

// Writes each lyric with the verse its place in the list gives it.
class CMXMLLyricList : public CGYLyricList {
public:
    explicit CMXMLLyricList(XmlWriter& writer) : writer_(writer) {}

protected:
    void perLyric(CNiffDescriptionText& lyric, int32_t line) override {
        CNiffDescriptionTextLyric* item = lyric.asLyric();
        if (item == nullptr) return;
        item->verse = static_cast<uint8_t>(line > 255 ? 255 : line);
        item->writeMusicXmlDirection(writer_);
    }

private:
    XmlWriter& writer_;
};

class CGYReaderLyrics : public CGYReaderSpecificText {
public:
    CGYReaderLyrics(XmlWriter& writer, CMXMLLyricList& list)
        : CGYReaderSpecificText(writer), list_(list) {}

    void onText(CNiffDescriptionText* item) override {
        if (item->asLyric() != nullptr) list_.add(*item);
    }
    // Chord items hold no lyrics.
    void readGuitarChord(const uint8_t*) override {}
    void readGuitarGrid(const uint8_t*) override {}

private:
    CMXMLLyricList& list_;
};

}  // namespace

void XmlWriter::scanSegnoCoda(const uint8_t* stream, int32_t offset, int32_t length) {
    if (stream == nullptr) return;
    int32_t at = offset;
    const int32_t first = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
    if (first == 0) return;
    for (at += first; at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size == 0) throw CNiffWriterError(0, 0);
        const uint8_t* element = stream + at;
        const ScoreElementKind kind = ElementKind(element[0]);
        if (kind == kElementChord || kind == kElementRest) break;
        if (kind == kElementItem) {
            const int32_t code = element[0] >> 3;
            if (code == 9) part.segnoCoda = 2;
            if (code == 10) part.segnoCoda = 1;
        }
        at += size;
    }
}

void XmlWriter::writeNoteDirections() {
    CXMLOptionalSection direction(u"direction");
    pushSection(&direction);
    // The format holds one kind of mark per "direction-type".
    if (part.pedalMark != 0) {
        CXMLOptionalSection type(u"direction-type");
        pushSection(&type);
        openSections();
        openTag(part.pedalMark == 2 ? u"pedal type=\"stop\"/" : u"pedal type=\"start\"/", u"\r\n");
        popSection();
        part.pedalMark = 0;
    }
    if (part.segnoCoda != 0) {
        CXMLOptionalSection type(u"direction-type");
        pushSection(&type);
        openSections();
        openTag(part.segnoCoda == 2 ? u"coda/" : u"segno/", u"\r\n");
        popSection();
        part.segnoCoda = 0;
    }
    popSection();
}

void XmlWriter::registerHairpin(const uint8_t* element, uint8_t type) {
    if (hairpinPending_) return;
    CNiffDescriptionHairpin hairpin(type);
    hairpin.parse(element);
    if (std::abs(hairpin.startX) >= 256) return;
    pendingHairpin_ = hairpin;
    hairpinPending_ = true;
}

void XmlWriter::writeRelativeTexts(const uint8_t* element) {
    if (hairpinOpen_) {
        openHairpin_.writeMusicXml(*this, true);
        hairpinOpen_ = false;
    }
    if (hairpinPending_) {
        pendingHairpin_.writeMusicXml(*this, false);
        openHairpin_ = pendingHairpin_;
        hairpinOpen_ = true;
        hairpinPending_ = false;
    }
    CGYReaderRelativeText texts(*this);
    texts.readAfter(element);
}

void XmlWriter::writeLyrics(const uint8_t* element) {
    CMXMLLyricList list(*this);
    CGYReaderLyrics lyrics(*this, list);
    lyrics.readAfter(element);
    list.forEachLine();
    list.clear();
}

void XmlWriter::finishWedges() {
    if (hairpinOpen_) {
        openHairpin_.writeMusicXml(*this, true);
        hairpinOpen_ = false;
    }
    hairpinPending_ = false;
}
