// Description items: the short-lived objects that parse one variable-length
// element of a staff stream (a text, lyric, chord symbol, chord diagram,
// metronome mark or hairpin) and hand it to a reader's onText or onHairpin.
//
// Items are created by the reader's text factory, parsed, handed on and
// deleted; a reader that keeps one copies it.  User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "export/values/beat_counter.h"
#include "platform/win32.h"

class CNiffDescription {
public:
    virtual ~CNiffDescription() = default;
};

// Which item an element makes, by its item code.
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

// A text item.  Absolute texts (titles, page texts) are placed on the page,
// the others relative to a note.
class CNiffDescriptionText : public CNiffDescription {
public:
    explicit CNiffDescriptionText(DescriptionTextClass textClass) : textClass_(textClass) {}

    DescriptionTextClass textClass() const { return textClass_; }
    bool isAbsolute() const;

    // Parses a kind-7 element whose whole length the caller has checked is
    // inside its stream.  lyricLine is the NIFF writer's current lyric line
    // (0 for every other reader).  Throws CNiffWriterError for a malformed
    // element.
    virtual void parse(const uint8_t* element, int32_t lyricLine);
    // Whether the text goes into the NIFF string table.
    virtual bool inStringTable() const;
    virtual std::unique_ptr<CNiffDescriptionText> clone() const;

    std::u16string text;
    int32_t stringOffset = 0;
    int32_t offsetX = 0;  // absolute: page units; relative: from the note
    int32_t offsetY = 0;

private:
    DescriptionTextClass textClass_;
};

// A text that comes from no element: the bar count over a multi-bar rest.
class CNiffDescriptionTextLabel : public CNiffDescriptionText {
public:
    explicit CNiffDescriptionTextLabel(std::u16string labelText)
        : CNiffDescriptionText(DescriptionTextClass::kLabel) {
        text = std::move(labelText);
    }
    void parse(const uint8_t*, int32_t) override {}
    std::unique_ptr<CNiffDescriptionText> clone() const override;
};

// A crescendo (type 2) or diminuendo (type 1) line.
class CNiffDescriptionHairpin : public CNiffDescription {
public:
    explicit CNiffDescriptionHairpin(uint8_t hairpinType) : type(hairpinType) {}

    // Offsets and opening from the element; throws CNiffWriterError when the
    // element is too short to hold them.
    void parse(const uint8_t* element);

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
