// Notes, chords, rests and the line elements that set note state, written
// into the current measure of a MusicXML part.
#pragma once

#include <cstdint>

#include "export/musicxml/xml_writer.h"

// The clef the notes are read under.
struct XmlClefContext {
    const WCHAR* sign = u"G";
    int32_t line = 2;
    int32_t octaveChange = 0;
};

// Step (0..6 for C..B) and octave of a staff position (-12..19) under the
// clef on a staff of the part's line count; positions outside the clef
// rule's range are clamped to its ends.
void XmlStepAndOctave(const XmlClefContext& clef, int32_t staff, int32_t position, int32_t& step,
                      int32_t& octave);

// A note or chord element.  Returns false when it did not fit into its bar
// (it is left out, and so is the rest of the bar's music).
bool XmlWriteChord(XmlWriter& writer, const uint8_t* element, const XmlClefContext& clef);
// A rest element (multi-bar rests included); false when left out.
bool XmlWriteRest(XmlWriter& writer, const uint8_t* element);
// A line element (tuplet, slur, tie mark, ornament): sets note state only.
void XmlReadLineElement(XmlWriter& writer, const uint8_t* element);
