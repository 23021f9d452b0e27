// The streaming writer under the MusicXML exporter.  It knows nothing of
// music: start and end tags, one-line elements, one space of indentation per
// nesting level, escaped element text, and wrapper elements that appear only
// once something is written inside them (CXMLOptionalSection).
//
// Names and texts are wide; they are printed in the ANSI code page.  Element
// text is escaped to printable ASCII, so with the fixed ASCII names the
// exporter passes the file is plain ASCII.  Every line ends in "\r\n".
// Names, attribute values and raw texts are printed as given, never escaped.
//
// The stream belongs to the caller, who opens it for binary writing and closes
// it.  A failed write is remembered (failed()) so that the caller can refuse
// to keep a partial file.  User-interface thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "export/descriptions/description_items.h"
#include "export/musicxml/xml_part_state.h"
#include "platform/win32.h"

class XmlWriter;
using PartAccidental = XmlPartState::Accidental;

// A wrapper element written only when a child is; sections chain to their
// enclosing section, and opening one opens its unopened ancestors first.
// Sections live on the stack of the routine that fills them (or inside the
// writer); the name is not owned.
class CXMLOptionalSection {
public:
    explicit CXMLOptionalSection(const WCHAR* sectionName) : name(sectionName) {}
    virtual ~CXMLOptionalSection() = default;

    // Opens the unopened parent chain, then writes the start tag; depth + 1.
    virtual void open(XmlWriter& writer);
    // Depth - 1, then the end tag.
    virtual void close(XmlWriter& writer);

    const WCHAR* name;
    bool opened = false;
    CXMLOptionalSection* parent = nullptr;
};

class XmlWriter {
public:
    explicit XmlWriter(FILE* stream) : stream_(stream) {}
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    FILE* stream() const { return stream_; }
    int32_t depth() const { return depth_; }
    // For callers that open a block with an attribute tag (+1) and close it
    // with closeTagInline.
    void setDepth(int32_t depth) { depth_ = depth; }

    // Bytes already in the document's encoding, as they are (a part's text
    // written by another writer).
    void writeText(const std::string& bytes);
    // Indent, "<name>", then text as it is (usually "\r\n" or nothing).
    void openTag(const WCHAR* name, const WCHAR* text);
    // Indent, "<name>\r\n"; depth + 1.
    void openBlock(const WCHAR* name);
    // Indent, "<nameAndAttribute=\"" prefix value "\"" rest ">" tail.  A rest
    // of "/" makes an empty element.  Null texts print nothing.
    void openTagWithAttribute(const WCHAR* nameAndAttribute, const WCHAR* value,
                              const WCHAR* prefix, const WCHAR* rest, const WCHAR* tail);
    void openTagWithIntAttribute(const WCHAR* nameAndAttribute, int32_t number, const WCHAR* prefix,
                                 const WCHAR* rest, const WCHAR* tail);
    // Indent, "<name>number</name>\r\n".
    void intElement(const WCHAR* name, int32_t number);
    // Indent, "<name>c</name>\r\n", the character unescaped.
    void charElement(const WCHAR* name, WCHAR character);
    // Indent, "<name>" escaped text "</closeName>\r\n" (closeName null: name);
    // a null text prints "<name />\r\n".
    void textElement(const WCHAR* name, const WCHAR* text, const WCHAR* closeName = nullptr);
    // Depth - 1, then indent, "</name>\r\n".
    void closeTag(const WCHAR* name);
    // Indent unless noIndent, "</name>\r\n"; depth unchanged.
    void closeTagInline(const WCHAR* name, bool noIndent);
    // Both texts as they are (null: nothing), no indent.
    void writeRaw(const WCHAR* first, const WCHAR* second);
    // Depth spaces (none while the depth is negative).
    void indent();

    // The section's parent becomes the current section and the section the
    // current one (a section already current is not pushed again).  Throws
    // CNiffWriterError for a section that already encloses the current one.
    void pushSection(CXMLOptionalSection* section);
    // Right before a child of the current section is written: opens it and
    // its unopened ancestors, outermost first.  Throws CNiffWriterError when
    // no section is current.
    void openSections();
    // Closes the current section if it was opened; its parent becomes
    // current.  Throws CNiffWriterError when no section is current.
    void popSection();
    CXMLOptionalSection* currentSection() const { return currentSection_; }

    // The "attributes" wrapper of a measure.
    CXMLOptionalSection attributesSection{u"attributes"};

    // True once a write to the stream has failed.
    bool failed() const { return failed_; }

    // The measures walk's per-part state and its operations
    // (xml_attributes.cpp, xml_barlines.cpp).
    XmlPartState part;
    // Starts a part: every attribute re-armed, nothing written once yet.
    void resetPart(int32_t staff, int32_t divisions, int32_t transposition);
    // Each does nothing for an unchanged value without re-arm; otherwise it
    // opens the "attributes" section (writing its start tag), stores the
    // value and marks it pending.
    void setClef(int32_t staffIndex, const WCHAR* sign, int32_t line, int32_t octaveChange);
    void setKey(int32_t fifths);
    void setTime(int32_t code, int32_t beats, bool symbol);
    // Writes the pending children inside the open "attributes" element.
    void flushAttributes();
    // When the "attributes" section is current: flush, end tag, and mark the
    // part's attributes written.
    void closeAttributes();
    // Makes sure the part has had an attributes block (divisions at least)
    // before its first note, rest or padded bar.
    void ensureAttributes();
    // A bar line of type t at location u"left" or u"right"; returns the type
    // the next measure's left bar line takes (0, or 13 after an end-and-start
    // repeat; 2 for a start repeat found at a bar end).
    int32_t writeBarline(int32_t type, const WCHAR* location);
    // Looks for a volta ending text in the bar starting at offset from of the
    // stream (bytes up to to); with writeNow its left bar line is written.
    void scanEndings(const uint8_t* stream, int32_t from, int32_t to, bool writeNow);
    // An attributes block holding the measure style of a multi-bar rest.
    void writeMultipleRest(int32_t bars);

    // Notes and rests (xml_notes.cpp).
    // Places the next element of voice: commits the bar clock and writes
    // "backup" or "forward" to its start.  Returns false (writing nothing)
    // when length does not fit into the bar.
    bool moveToVoice(int32_t voice, bool sameTime, const CBeatCounter& length);
    // The length in divisions; throws CNiffWriterError when the divisions
    // cannot express it.
    int32_t writeDuration(const CBeatCounter& length) const;
    // Ties of one head: bit 1 a tie stopped here, bit 0 one started.  cue
    // notes get no "tie" elements (their "tied" notations remain).
    int32_t writeTie(int32_t voice, int32_t slot, bool grace, bool cue, bool startsTie);
    void writeTimeModification(int32_t voice);
    // articulationBytes: the chord's bytes 2 and 3 (0 for none); string and
    // fret only on tablature (string -1 otherwise).
    void writeNotations(int32_t voice, int32_t notatedTicks, int32_t string, int32_t fret,
                        uint8_t articulationByte2, uint8_t articulationByte3, int32_t tieFlags,
                        bool firstHead, bool grace);
    void setKeyAccidentals(bool untiedOnly);
    void resetAccidentalsAtBarline();
    void setAccidental(int32_t step, int32_t octave, int32_t alteration);
    void setTiedOver(int32_t step, int32_t octave, bool tiedOver);
    int32_t accidentalAt(int32_t step, int32_t octave);

    // Directions, chord symbols and lyrics (xml_directions.cpp).
    // The pedal and segno/coda marks collected for the next note or rest, one
    // "direction-type" per mark; nothing without marks.
    void writeNoteDirections();
    // Segno and coda texts from the element after offset up to the next note
    // or rest of the stream (length bytes).
    void scanSegnoCoda(const uint8_t* stream, int32_t offset, int32_t length);
    // A hairpin item (type 2 crescendo, 1 diminuendo) waits for the next note
    // or rest; ignored while one waits or when it lies too far off.
    void registerHairpin(const uint8_t* element, uint8_t type);
    // Before the first head of a chord and every visible rest: stops the open
    // wedge, starts the pending one, then writes the texts and chord symbols
    // that follow element.
    void writeRelativeTexts(const uint8_t* element);
    // Inside the first head of a chord and every visible rest: the lyrics
    // that follow element, verse by verse.
    void writeLyrics(const uint8_t* element);
    // At a part's end: stops an open wedge and drops a pending one, so that
    // no wedge runs into the next part.
    void finishWedges();

private:
    friend class CXMLOptionalSection;
    // Makes "attributes" the current section and writes its start tag.
    void openAttributesSection();
    PartAccidental& accidental(int32_t step, int32_t octave);
    void print(const WCHAR* text);
    void printAscii(const char* text);

    FILE* stream_;
    bool failed_ = false;
    int32_t depth_ = 0;
    CXMLOptionalSection* currentSection_ = nullptr;
    // Wedges live across notes: one registered and not yet started, one
    // started and not yet stopped.
    CNiffDescriptionHairpin pendingHairpin_{2};
    CNiffDescriptionHairpin openHairpin_{2};
    bool hairpinPending_ = false;
    bool hairpinOpen_ = false;
};

// A self-closing element, its name written with the slash ("<rest/").
inline void EmptyElement(XmlWriter& writer, const WCHAR* nameAndSlash) {
    writer.openTag(nameAndSlash, u"\r\n");
}

// Escapes element text.  With a null destination: the wide characters the
// escaped text needs, terminator included.  With a destination of at least
// that size: writes the terminated escaped text there and returns the same
// count.  A null text counts as empty (1).
//
// Letters, digits and " !$%^*()-=_+[]{};'#:@~,./?" pass; everything else goes
// through XmlEscapeChar.  A surrogate pair is taken as the one character it
// encodes, so the result is always well-formed XML 1.0.
int XmlEscapeText(WCHAR* destination, const WCHAR* text);

// The replacement of one character (a code point) that may not pass:
// &quot; &amp; &lt; &gt; &apos; for the five XML specials; a space for a
// character XML 1.0 does not allow at all (controls other than tab, line feed
// and carriage return, U+FFFE, U+FFFF); &#xfffd; for half a surrogate pair;
// otherwise "&#x%04x;" with the code point in lower-case hexadecimal.
std::u16string XmlEscapeChar(char32_t character);
