// Description items: the short-lived objects that parse one variable-length
// element of a staff stream (a text, lyric, chord symbol, chord diagram,
// metronome mark or hairpin) and write it either as NIFF chunks (through the
// kit's current storage, niff/niff_storage.h) or as MusicXML (XmlWriter).
//
// Items are created by the reader's text factory, parsed, handed on and
// deleted; a reader that keeps one copies it (clone).  Every parse takes an
// element whose whole length the caller has checked lies inside its stream
// and throws CNiffWriterError for a malformed one.  User-interface thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "export/values/beat_counter.h"
#include "platform/win32.h"

class XmlWriter;

class CNiffDescription {
public:
    virtual ~CNiffDescription() = default;
};

// Which item an object is, for readers that log or sort them.
enum class DescriptionTextClass : uint8_t {
    kMisc,
    kLyric,
    kRehearsal,
    kTitle,
    kComposer,
    kLyricist,
    kCopyright,
    kGeneral,
    kPageNumber,
    kDynamic,
    kTechnique,
    kMetronome,
    kSubtitle,
    kGuitarChord,
    kGuitarGrid,
    kLabel,
};

class CNiffDescriptionTextLyric;
class CNiffDescriptionTextDynamic;

// A text item: its text, its offset in the NIFF string table (0 in
// MusicXML) and its position (absolute: page units; relative: from the note).
class CNiffDescriptionText : public CNiffDescription {
public:
    explicit CNiffDescriptionText(DescriptionTextClass textClass) : textClass_(textClass) {}

    DescriptionTextClass textClass() const { return textClass_; }

    // The operations in the order every exporter relies on.
    // Parses the element (text and position) and keeps stringOffset.
    virtual void parse(const uint8_t* element, int32_t stringOffset);
    // Takes the text; with clean, hidden runs and control characters go.
    virtual void parseText(const uint8_t* element, bool clean);
    virtual bool inStringTable() const;
    // The chunk with its placement tags.
    virtual void writeNiff();
    // The chunk alone; false when the kit could not start it (its tags are
    // then left out too).
    virtual bool writeNiffChunk();
    // What the item writes among the texts that follow a note.
    virtual void writeMusicXml(XmlWriter& writer);
    virtual CNiffDescriptionTextLyric* asLyric();
    virtual CNiffDescriptionTextDynamic* asDynamic();
    virtual const uint8_t* textStart(const uint8_t* element) const = 0;
    virtual int32_t textLength(const uint8_t* element) const = 0;
    virtual std::unique_ptr<CNiffDescriptionText> clone() const = 0;

    std::u16string text;
    int32_t stringOffset = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;

protected:
    // Parse with the cleaning the class asks for.
    void parseWith(const uint8_t* element, int32_t stringOffset, bool clean);
    // A "text" chunk holding the string offset.
    bool writeTextChunk();

private:
    DescriptionTextClass textClass_;
};

// Texts placed on the page: 16-bit x and y, doubled.
class CNiffDescriptionTextAbsolute : public CNiffDescriptionText {
public:
    using CNiffDescriptionText::CNiffDescriptionText;
    void parse(const uint8_t* element, int32_t stringOffset) override;
    void writeNiff() override;
    bool writeNiffChunk() override;
    const uint8_t* textStart(const uint8_t* element) const override;
    int32_t textLength(const uint8_t* element) const override;
    virtual void parseWithPosition(const uint8_t* element, int32_t stringOffset);
};

#define MELVANTA_ABSOLUTE_TEXT(Name, Class)                                   \
    class Name : public CNiffDescriptionTextAbsolute {                        \
    public:                                                                   \
        Name() : CNiffDescriptionTextAbsolute(DescriptionTextClass::Class) {} \
        std::unique_ptr<CNiffDescriptionText> clone() const override {        \
            return std::make_unique<Name>(*this);                             \
        }                                                                     \
    };
MELVANTA_ABSOLUTE_TEXT(CNiffDescriptionTextGeneral, kGeneral)
MELVANTA_ABSOLUTE_TEXT(CNiffDescriptionTextTitle, kTitle)
MELVANTA_ABSOLUTE_TEXT(CNiffDescriptionTextSubtitle, kSubtitle)
MELVANTA_ABSOLUTE_TEXT(CNiffDescriptionTextPageNumber, kPageNumber)
MELVANTA_ABSOLUTE_TEXT(CNiffDescriptionTextLyricist, kLyricist)
MELVANTA_ABSOLUTE_TEXT(CNiffDescriptionTextComposer, kComposer)
// The copyright line is a page text (16-bit x and y) like the title.
MELVANTA_ABSOLUTE_TEXT(CNiffDescriptionTextCopyright, kCopyright)
#undef MELVANTA_ABSOLUTE_TEXT

// Texts placed from a note: an x and a y byte (sign bit and 7-bit magnitude,
// times 5).
class CNiffDescriptionTextRelative : public CNiffDescriptionText {
public:
    using CNiffDescriptionText::CNiffDescriptionText;
    void parse(const uint8_t* element, int32_t stringOffset) override;
    void writeNiff() override;
    bool writeNiffChunk() override;
    const uint8_t* textStart(const uint8_t* element) const override;
    int32_t textLength(const uint8_t* element) const override;
    // A "direction" above the note (the word frame); lyrics and chord
    // symbols write their own element instead.
    virtual void writeMusicXmlDirection(XmlWriter& writer);
    virtual void writeDirectionType(XmlWriter& writer);
    virtual void writeDirectionTail(XmlWriter& writer);

protected:
    void parseRelativePosition(const uint8_t* element);
};

// The plain word texts: a "words" direction in MusicXML.
class CNiffDescriptionTextWords : public CNiffDescriptionTextRelative {
public:
    using CNiffDescriptionTextRelative::CNiffDescriptionTextRelative;
    void writeMusicXml(XmlWriter& writer) override;
};

#define MELVANTA_WORD_TEXT(Name, Class)                                    \
    class Name : public CNiffDescriptionTextWords {                        \
    public:                                                                \
        Name() : CNiffDescriptionTextWords(DescriptionTextClass::Class) {} \
        std::unique_ptr<CNiffDescriptionText> clone() const override {     \
            return std::make_unique<Name>(*this);                          \
        }                                                                  \
    };
MELVANTA_WORD_TEXT(CNiffDescriptionTextMisc, kMisc)
MELVANTA_WORD_TEXT(CNiffDescriptionTextRehearsal, kRehearsal)
MELVANTA_WORD_TEXT(CNiffDescriptionTextTechnique, kTechnique)
#undef MELVANTA_WORD_TEXT

// Index 1..18 of a dynamic word ("pppp" ... "ffff", "sp", "sf", "sfz", "fz",
// "fp", "cresc", "crescendo", "dim"), compared whole and case-sensitively;
// 0 for any other text.
int32_t DynamicWordIndex(const std::u16string& text);

class CNiffDescriptionTextDynamic : public CNiffDescriptionTextRelative {
public:
    CNiffDescriptionTextDynamic() : CNiffDescriptionTextRelative(DescriptionTextClass::kDynamic) {}
    bool inStringTable() const override;
    bool writeNiffChunk() override;
    // Dynamic words 1..15 a "dynamics" direction, 16..18 nothing, any other
    // text a "words" direction.
    void writeMusicXml(XmlWriter& writer) override;
    CNiffDescriptionTextDynamic* asDynamic() override { return this; }
    void writeDirectionType(XmlWriter& writer) override;
    void writeDirectionTail(XmlWriter& writer) override;
    std::unique_ptr<CNiffDescriptionText> clone() const override {
        return std::make_unique<CNiffDescriptionTextDynamic>(*this);
    }
    int32_t wordIndex() const { return DynamicWordIndex(text); }
};

class CNiffDescriptionTextLyric : public CNiffDescriptionTextRelative {
public:
    CNiffDescriptionTextLyric() : CNiffDescriptionTextRelative(DescriptionTextClass::kLyric) {}
    bool writeNiffChunk() override;
    CNiffDescriptionTextLyric* asLyric() override { return this; }
    // The "lyric" element of verse `verse`, with the syllabic state of the
    // writer's part.
    void writeMusicXmlDirection(XmlWriter& writer) override;
    std::unique_ptr<CNiffDescriptionText> clone() const override {
        return std::make_unique<CNiffDescriptionTextLyric>(*this);
    }
    uint8_t verse = 0;
};

// A chord item with its chord symbol (the text is empty without one).
class CNiffDescriptionTextGuitarChord : public CNiffDescriptionTextRelative {
public:
    CNiffDescriptionTextGuitarChord()
        : CNiffDescriptionTextRelative(DescriptionTextClass::kGuitarChord) {}
    void parse(const uint8_t* element, int32_t stringOffset) override;
    void parseText(const uint8_t* element, bool clean) override;
    bool inStringTable() const override;
    bool writeNiffChunk() override;
    std::unique_ptr<CNiffDescriptionText> clone() const override {
        return std::make_unique<CNiffDescriptionTextGuitarChord>(*this);
    }
    bool hasSymbol = false;
};

// The chord symbol as MusicXML "harmony": steps and alterations of root and
// bass, and the quality matched against the chord-kind table.
class CNiffDescriptionTextGuitarChordForMXML : public CNiffDescriptionTextGuitarChord {
public:
    void parseText(const uint8_t* element, bool clean) override;
    void writeMusicXml(XmlWriter& writer) override;
    void writeMusicXmlDirection(XmlWriter& writer) override;
    std::unique_ptr<CNiffDescriptionText> clone() const override {
        return std::make_unique<CNiffDescriptionTextGuitarChordForMXML>(*this);
    }
    WCHAR rootStep = u'C';
    int32_t rootAlter = 0;
    WCHAR bassStep = u'C';
    int32_t bassAlter = 0;
    int32_t quality = 0;
};

// A chord diagram as six characters, lowest string first.
class CNiffDescriptionTextGuitarGrid : public CNiffDescriptionTextRelative {
public:
    CNiffDescriptionTextGuitarGrid()
        : CNiffDescriptionTextRelative(DescriptionTextClass::kGuitarGrid) {}
    void parse(const uint8_t* element, int32_t stringOffset) override;
    void parseText(const uint8_t* element, bool clean) override;
    void writeNiff() override;
    bool writeNiffChunk() override;
    std::unique_ptr<CNiffDescriptionText> clone() const override {
        return std::make_unique<CNiffDescriptionTextGuitarGrid>(*this);
    }
    uint8_t frets = 6;
    uint8_t strings = 6;
};

class CNiffDescriptionMetronome : public CNiffDescriptionTextRelative {
public:
    using CNiffDescriptionTextRelative::CNiffDescriptionTextRelative;
    virtual void writeMetronome(XmlWriter& writer);
    int32_t beatsPerMinute = 0;  // 0: the text is no metronome mark
    int32_t beatUnit = 0;        // ParseMetronomeMark's code
};

class CNiffDescriptionTextMetronome : public CNiffDescriptionMetronome {
public:
    CNiffDescriptionTextMetronome() : CNiffDescriptionMetronome(DescriptionTextClass::kMetronome) {}
    // Text not cleaned, so that the note symbols stay for the mark's parse.
    void parse(const uint8_t* element, int32_t stringOffset) override;
    // A "metronome" direction; nothing for a text that is no mark; a mark
    // whose beat unit has no note value becomes a "words" direction.
    void writeMusicXml(XmlWriter& writer) override;
    void writeMusicXmlDirection(XmlWriter& writer) override;
    void writeMetronome(XmlWriter& writer) override;
    std::unique_ptr<CNiffDescriptionText> clone() const override {
        return std::make_unique<CNiffDescriptionTextMetronome>(*this);
    }
};

// A text that comes from no element: the bar count over a multi-bar rest.
class CNiffDescriptionTextLabel : public CNiffDescriptionText {
public:
    explicit CNiffDescriptionTextLabel(std::u16string labelText)
        : CNiffDescriptionText(DescriptionTextClass::kLabel) {
        text = std::move(labelText);
    }
    void parse(const uint8_t*, int32_t) override {}
    void parseText(const uint8_t*, bool) override {}
    void writeNiff() override;
    bool writeNiffChunk() override;
    const uint8_t* textStart(const uint8_t* element) const override { return element; }
    int32_t textLength(const uint8_t*) const override { return 0; }
    std::unique_ptr<CNiffDescriptionText> clone() const override {
        return std::make_unique<CNiffDescriptionTextLabel>(*this);
    }
};

// A crescendo (type 2) or diminuendo (type 1) line.
class CNiffDescriptionHairpin : public CNiffDescription {
public:
    explicit CNiffDescriptionHairpin(uint8_t hairpinType) : type(hairpinType) {}

    // Offsets and opening from the element; throws CNiffWriterError when the
    // element is too short to hold them.
    void parse(const uint8_t* element);
    // The wedge's start (or, with stop, its stop) as a "direction"; throws
    // for a type other than 1 and 2.
    void writeMusicXml(XmlWriter& writer, bool stop) const;

    CBeatCounter position{1, 1};
    uint8_t type;
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t endX = 0;
    int32_t endY = 0;
    int32_t openingSize = 0;
};

// A new text item for an item code, or null for codes that make none.
std::unique_ptr<CNiffDescriptionText> MakeDescriptionText(int itemCode);

// The chord-kind table of the MusicXML export: row 0 (no suffix, major) and
// rows 1..51 matched in order by suffix.
struct ChordDegree {
    int32_t value;
    int32_t alter;
    const WCHAR* type;  // "add", "alter", "subtract"
};
struct ChordKindRow {
    const WCHAR* suffix;
    const WCHAR* kind;
    ChordDegree degrees[4];
    int32_t degreeCount;
};
constexpr int kChordKindRows = 52;
extern const ChordKindRow g_chordKindTable[kChordKindRows];
// The row whose suffix (case-insensitive, over the row's length) starts
// suffix, from row 1 on; -1 when none does.
int32_t MatchChordKind(const std::u16string& suffix);
