/*
 * Renders each staff as complete measures into memory, cuts that text into measures and their
 * top-level elements, and puts the pieces together again as one MusicXML part. A measure with
 * interleaved voices is regrouped first; for two staves the lower one's elements then follow the
 * upper one's in each measure, after a backup. The cutting is plain string search, not XML
 * parsing, so it depends on the layout the measure writer produces: one blank per level, and tags
 * spelled as searched for. Failures are thrown as CNiffWriterError.
 */
#include "export/musicxml/grand_staff.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "export/musicxml/measures.h"
#include "export/musicxml/part_passes.h"

namespace {

// One staff's measures as a part of its own would have them, in memory.
struct StaffMeasures {
    std::string text;
    // The result of WriteXmlMeasures, passed up to the caller; a grand staff adds up both staves.
    int32_t skipped = 0;
};

// Runs a separate XmlWriter over a memory stream, so the caller's writer sees nothing of a staff
// that fails. Divisions is a parameter because two staves sharing a part must count time in the
// same unit, and depth makes the lines carry the indentation of the place they are later pasted
// into.
StaffMeasures WriteStaffMeasures(const CGYReaderIndexer& index, int32_t staff, int32_t divisions,
                                 int32_t depth) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    if (memory == nullptr) throw CNiffWriterError(0, 0);
    StaffMeasures measures;
    bool failed = false;
    try {
        XmlWriter writer(memory);
        CheckNoteLengths(staff);
        writer.resetPart(staff, divisions, PartMidiSettings(staff, nullptr).transposition);
        writer.setDepth(depth);
        measures.skipped = WriteXmlMeasures(writer, index, staff);
        failed = writer.failed();
    } catch (...) {
        // Closing comes before freeing, since the stream still uses the buffer until then.
        std::fclose(memory);
        std::free(buffer);
        throw;
    }
    // The memory stream sets buffer and size to their final values when flushed or closed, so the
    // text is copied only after this call. From here on the buffer belongs to this function and is
    // released with free.
    if (std::fclose(memory) != 0) failed = true;
    if (buffer != nullptr) measures.text.assign(buffer, size);
    std::free(buffer);
    if (failed) throw CNiffWriterError(0, 0);
    return measures;
}

// A measure's top-level elements: each with the blanks before it.
struct Element {
    std::string name;
    // Includes the line end after the element, so texts can be joined without separators.
    std::string text;
};

// Joining open, the element texts and close gives back exactly the text the measure was cut from.
// Code that reorders or edits elements relies on this to leave everything else unchanged.
struct Measure {
    std::string open;  // "<measure ...>" with its line end
    std::vector<Element> elements;
    std::string close;  // the blanks and "</measure>" with its line end
};

// Expects at to be the position of the "<". The name stops at a blank, a slash, the closing
// bracket or a line end, so an element with attributes and one without give the same name.
std::string NameAt(const std::string& text, size_t at) {
    size_t end = at + 1;
    while (end < text.size() && text[end] != ' ' && text[end] != '>' && text[end] != '/' &&
           text[end] != '\r' && text[end] != '\n')
        ++end;
    return text.substr(at + 1, end - at - 1);
}

// The end (after its line end) of the element starting at `at`.
size_t ElementEnd(const std::string& text, size_t at, const std::string& name) {
    const size_t tagEnd = text.find('>', at);
    if (tagEnd == std::string::npos) throw CNiffWriterError(0, 0);
    size_t end = tagEnd + 1;
    // An element written as a single tag ends with that tag. Any other ends at the first end tag
    // of its own name, so a top-level element must not contain another of the same name.
    if (text[tagEnd - 1] != '/') {
        const size_t close = text.find("</" + name + ">", tagEnd);
        if (close == std::string::npos) throw CNiffWriterError(0, 0);
        // The 3 counts the characters "</" and ">" around the name: "note" makes an end tag of 7.
        end = close + name.size() + 3;
    }
    while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
    return end;
}

// Walks from one measure to the next, with body marking the start of the text not yet assigned to
// a piece. Text without measures gives an empty vector; a measure or element that is never closed
// throws.
std::vector<Measure> SplitMeasures(const std::string& text) {
    std::vector<Measure> measures;
    size_t at = 0;
    for (;;) {
        // The blank after the name keeps "<measure-style" from matching.
        const size_t open = text.find("<measure ", at);
        if (open == std::string::npos) break;
        Measure measure;
        size_t lineStart = text.rfind('\n', open);
        // Starts at the line's beginning so that the indentation goes into open; a first measure
        // with no line end before it starts at the search position.
        lineStart = lineStart == std::string::npos ? at : lineStart + 1;
        size_t body = text.find('>', open) + 1;
        while (body < text.size() && (text[body] == '\r' || text[body] == '\n')) ++body;
        measure.open = text.substr(lineStart, body - lineStart);
        for (;;) {
            const size_t next = text.find('<', body);
            if (next == std::string::npos) throw CNiffWriterError(0, 0);
            if (text.compare(next, 10, "</measure>") == 0) {
                size_t end = next + 10;
                while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
                measure.close = text.substr(body, end - body);
                at = end;
                break;
            }
            const std::string name = NameAt(text, next);
            const size_t end = ElementEnd(text, next, name);
            measure.elements.push_back(Element{name, text.substr(body, end - body)});
            body = end;
        }
        measures.push_back(std::move(measure));
    }
    return measures;
}

// Reads the first such tag, which must have no attributes; atoi stops at the following "<". A
// missing tag gives 0, so a note without a voice counts as voice 0.
int32_t IntIn(const std::string& text, const std::string& tag) {
    const size_t at = text.find("<" + tag + ">");
    if (at == std::string::npos) return 0;
    return std::atoi(text.c_str() + at + tag.size() + 2);
}

// The indentation of the line that holds position at.
std::string IndentAt(const std::string& text, size_t at) {
    size_t start = text.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = start;
    while (end < text.size() && text[end] == ' ') ++end;
    return text.substr(start, end - start);
}

// Inserts "<staff>N</staff>" on a line of its own before the first of the
// given child tags that the element holds, else before its end tag.
void InsertStaff(std::string& element, const std::string& name, int32_t staff,
                 const std::vector<const char*>& before) {
    size_t at = std::string::npos;
    // npos is the largest size_t, so min ignores tags that are not found and leaves the earliest
    // one that is.
    for (const char* tag : before) at = std::min(at, element.find(tag));
    const bool beforeChild = at != std::string::npos;
    if (!beforeChild) at = element.rfind("</" + name + ">");
    if (at == std::string::npos) return;
    const std::string indent = IndentAt(element, at);
    const size_t lineStart = element.rfind('\n', at);
    const size_t place = lineStart == std::string::npos ? 0 : lineStart + 1;
    const std::string line = "<staff>" + std::to_string(staff) + "</staff>";
    // With only blanks before the tag, a whole new line goes in above it. A child tag already has
    // the right indentation; an end tag stands one level further out, hence the extra blank. If
    // something else precedes the tag on its line, the staff element is put directly before it.
    if (place + indent.size() == at)  // the tag opens its line
        element.insert(place, indent + (beforeChild ? "" : " ") + line + "\r\n");
    else
        element.insert(at, line);
}

// A note or direction of the staff: its staff number, and for a note of the
// lower staff voices 5 to 8.
void MarkStaff(Element& element, int32_t staff) {
    if (element.name == "note") {
        if (staff == 2) {
            // Voice numbers must differ between the staves of one part: voice 1 of the lower staff
            // becomes 5, voice 4 becomes 8.
            const size_t at = element.text.find("<voice>");
            if (at != std::string::npos) {
                const size_t value = at + 7;
                const size_t end = element.text.find("</voice>", value);
                const int32_t voice = std::atoi(element.text.c_str() + value);
                element.text.replace(value, end - value, std::to_string(voice + 4));
            }
        }
        // MusicXML fixes the order of a note's children, and staff has to precede these four; in a
        // direction it has to precede sound.
        InsertStaff(element.text, "note", staff, {"<beam", "<notations", "<lyric", "<play"});
    } else if (element.name == "direction") {
        InsertStaff(element.text, "direction", staff, {"<sound"});
    }
}

// The next "<clef" start tag from `from` (not "<clef-octave-change>").
size_t FindClef(const std::string& text, size_t from) {
    for (size_t at = text.find("<clef", from); at != std::string::npos;
         at = text.find("<clef", at + 1))
        if (at + 5 < text.size() && (text[at + 5] == ' ' || text[at + 5] == '>')) return at;
    return std::string::npos;
}

// The lower staff's attributes keep only its clefs, numbered 2; key, time
// and divisions are the upper staff's.
bool LowerAttributes(Element& element) {
    // Collects the clefs as whole lines, with indentation and line ends, then rebuilds the element
    // around them. False means there was no clef, and the caller then drops the element.
    std::string clefs;
    for (size_t at = FindClef(element.text, 0); at != std::string::npos;
         at = FindClef(element.text, at + 1)) {
        const size_t end = element.text.find("</clef>", at);
        if (end == std::string::npos) break;
        size_t lineStart = element.text.rfind('\n', at);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        size_t lineEnd = end + 7;
        while (lineEnd < element.text.size() &&
               (element.text[lineEnd] == '\r' || element.text[lineEnd] == '\n'))
            ++lineEnd;
        std::string clef = element.text.substr(lineStart, lineEnd - lineStart);
        const size_t number = clef.find("number=\"1\"");
        if (number != std::string::npos) clef.replace(number, 10, "number=\"2\"");
        clefs += clef;
    }
    if (clefs.empty()) return false;
    const size_t open = element.text.find("<attributes>");
    size_t openEnd = open + 12;
    while (openEnd < element.text.size() &&
           (element.text[openEnd] == '\r' || element.text[openEnd] == '\n'))
        ++openEnd;
    const size_t close = element.text.rfind("</attributes>");
    size_t closeStart = element.text.rfind('\n', close);
    closeStart = closeStart == std::string::npos ? close : closeStart + 1;
    // Keeps everything up to the line end after the start tag and everything from the end tag's
    // line on; only the content between them is replaced.
    element.text = element.text.substr(0, openEnd) + clefs + element.text.substr(closeStart);
    return true;
}

// Where a measure's music stands after its elements, in divisions.
int32_t EndPosition(const std::vector<Element>& elements) {
    // Chord notes sound with the note before them and grace notes take no time, so neither moves
    // the position. A note of 4, a backup of 4 and a note of 2 give 2: the end of what was written
    // last, not the longest voice, which is what a following backup has to undo.
    int32_t position = 0;
    for (const Element& element : elements) {
        if (element.name == "note") {
            if (element.text.find("<chord") != std::string::npos ||
                element.text.find("<grace") != std::string::npos)
                continue;
            position += IntIn(element.text, "duration");
        } else if (element.name == "backup") {
            position -= IntIn(element.text, "duration");
        } else if (element.name == "forward") {
            position += IntIn(element.text, "duration");
        }
    }
    return position;
}

std::string Block(const std::string& indent, const char* name, int32_t duration, int32_t voice) {
    std::string text = indent + "<" + name + ">\r\n" + indent + " <duration>" +
                       std::to_string(duration) + "</duration>\r\n";
    // Voice 0 leaves the voice element out, as for a backup, which has none in MusicXML.
    if (voice > 0) text += indent + " <voice>" + std::to_string(voice) + "</voice>\r\n";
    return text + indent + "</" + name + ">\r\n";
}

// A note with what comes before it and the notes of its chord.
struct NoteGroup {
    int32_t voice = 0;
    // Divisions from the start of the measure, taken before regrouping; length is in the same unit
    // and 0 for a grace note.
    int32_t onset = 0;
    int32_t length = 0;
    std::vector<Element> elements;
};

// A measure whose voices take turns (a second voice's note inside the first
// voice's beamed triplet) is written voice by voice, each after a backup to
// the measure's start and with forwards over its gaps: readers join a beam
// or tuplet only when its notes follow each other.  Other measures stay as
// they are.
void GroupVoices(std::vector<Element>& elements, const std::string& indent) {
    std::vector<int32_t> order;  // voices in the order they are first written
    int32_t previous = -1;
    bool interleaved = false;
    for (const Element& element : elements) {
        if (element.name != "note" || element.text.find("<chord") != std::string::npos) continue;
        const int32_t voice = IntIn(element.text, "voice");
        // Only a return to an earlier voice counts as interleaved: voices 1 1 2 2 leave the
        // measure alone, 1 2 1 regroup it.
        if (voice == previous) continue;
        if (std::find(order.begin(), order.end(), voice) != order.end())
            interleaved = true;
        else
            order.push_back(voice);
        previous = voice;
    }
    if (!interleaved) return;

    // head opens the measure and tail closes it. glued holds elements such as directions and
    // harmonies until the next note arrives, so that they move together with that note.
    std::vector<Element> head, tail, glued;
    std::vector<NoteGroup> groups;
    int32_t position = 0;
    for (const Element& element : elements) {
        if (element.name == "note") {
            // A chord note joins the group before it and does not advance the position; separated
            // from its main note it would attach to another one.
            if (element.text.find("<chord") != std::string::npos && !groups.empty()) {
                std::vector<Element>& into = groups.back().elements;
                into.insert(into.end(), glued.begin(), glued.end());
                into.push_back(element);
                glued.clear();
                continue;
            }
            NoteGroup group;
            group.voice = IntIn(element.text, "voice");
            group.onset = position;
            group.length = element.text.find("<grace") != std::string::npos
                               ? 0
                               : IntIn(element.text, "duration");
            group.elements = glued;
            group.elements.push_back(element);
            glued.clear();
            position += group.length;
            groups.push_back(group);
        } else if (element.name == "backup") {
            position -= IntIn(element.text, "duration");
        } else if (element.name == "forward") {
            position += IntIn(element.text, "duration");
        } else if (element.name == "barline" &&
                   element.text.find("location=\"right\"") != std::string::npos) {
            tail.push_back(element);
        } else if (groups.empty() && element.name != "direction" && element.name != "harmony") {
            head.push_back(element);  // layout, attributes and left bar lines open the measure
        } else {
            glued.push_back(element);
        }
    }
    std::vector<Element> out = head;
    int32_t at = 0;
    for (size_t v = 0; v < order.size(); ++v) {
        if (v > 0) {
            // Returns to the start of the measure from where the previous voice ended. Example:
            // voice 1 has notes of 4 at 0 and 4, voice 2 one of 4 at 0. Voice 1 is written up to
            // 8, then comes a backup of 8, then voice 2, which ends at 4.
            if (at > 0) out.push_back(Element{"backup", Block(indent, "backup", at, 0)});
            at = 0;
        }
        for (const NoteGroup& group : groups) {
            if (group.voice != order[v]) continue;
            // The old backups and forwards were not kept, so gaps are filled anew from the onsets:
            // a voice starting at 4 gets a forward of 4 first.
            if (group.onset > at)
                out.push_back(
                    Element{"forward", Block(indent, "forward", group.onset - at, group.voice)});
            out.insert(out.end(), group.elements.begin(), group.elements.end());
            at = std::max(at, group.onset) + group.length;
        }
    }
    // Elements after the last note have no note to follow, so they come after all voices but still
    // before the right bar line.
    out.insert(out.end(), glued.begin(), glued.end());
    out.insert(out.end(), tail.begin(), tail.end());
    elements = std::move(out);
}

// The measures of a part of one staff, each measure's voices together.
std::string GroupMeasureVoices(const std::string& text, int32_t depth) {
    std::vector<Measure> measures = SplitMeasures(text);
    if (measures.empty()) return text;
    // A measure's children stand one level deeper than the measure itself.
    const std::string indent(static_cast<size_t>(depth + 1), ' ');
    std::string out;
    for (Measure& measure : measures) {
        GroupVoices(measure.elements, indent);
        out += measure.open;
        for (const Element& element : measure.elements) out += element.text;
        out += measure.close;
    }
    return out;
}

}  // namespace

// The staff is rendered before the part tag is opened, so an error during rendering leaves no
// half-open part in the output.
int32_t WriteSingleStaffPart(XmlWriter& writer, const CGYReaderIndexer& index, int32_t staff) {
    const int32_t depth = writer.depth() + 1;
    const StaffMeasures measures =
        WriteStaffMeasures(index, staff, PartDivisions(index, staff), depth);
    writer.openTagWithIntAttribute(u"part id", staff, u"P", nullptr, u"\r\n");
    writer.setDepth(depth);
    writer.writeText(GroupMeasureVoices(measures.text, depth));
    writer.closeTag(u"part");  // one level up, as it indents
    return measures.skipped;
}

// Joins staff and staff + 1 into one part that carries the number of the upper staff. Both are
// rendered, split and compared before the part tag is written, so a mismatch throws while the
// output is still untouched.
int32_t WriteGrandStaffPart(XmlWriter& writer, const CGYReaderIndexer& index, int32_t staff) {
    const int32_t divisions =
        std::lcm(PartDivisions(index, staff), PartDivisions(index, staff + 1));
    const int32_t depth = writer.depth() + 1;
    const StaffMeasures upper = WriteStaffMeasures(index, staff, divisions, depth);
    const StaffMeasures lower = WriteStaffMeasures(index, staff + 1, divisions, depth);
    std::vector<Measure> upperMeasures = SplitMeasures(upper.text);
    std::vector<Measure> lowerMeasures = SplitMeasures(lower.text);
    // Measures are paired by index, so both staves need the same number of them.
    if (upperMeasures.size() != lowerMeasures.size() || upperMeasures.empty())
        throw CNiffWriterError(0, 0);

    writer.openTagWithIntAttribute(u"part id", staff, u"P", nullptr, u"\r\n");
    writer.setDepth(depth);
    const std::string indent(static_cast<size_t>(depth + 1), ' ');
    std::string text;
    // The staves element is written once for the part, in the first upper attributes that contain
    // a clef.
    bool stavesWritten = false;
    for (size_t m = 0; m < upperMeasures.size(); ++m) {
        Measure& top = upperMeasures[m];
        Measure& bottom = lowerMeasures[m];
        // Regrouping comes before the end position is measured below, because it can change which
        // voice is written last and so where the measure ends.
        GroupVoices(top.elements, indent);
        GroupVoices(bottom.elements, indent);
        // The measure tags come from the upper staff; those of the lower staff are not used.
        text += top.open;
        // The right bar line closes the measure after both staves' music.
        std::string rightBarline;
        for (Element& element : top.elements) {
            if (element.name == "barline" &&
                element.text.find("location=\"right\"") != std::string::npos) {
                rightBarline += element.text;
                continue;
            }
            if (!stavesWritten && element.name == "attributes") {
                // Staves come after key and time, before the clefs.
                const size_t clef = FindClef(element.text, 0);
                if (clef != std::string::npos) {
                    size_t lineStart = element.text.rfind('\n', clef);
                    lineStart = lineStart == std::string::npos ? clef : lineStart + 1;
                    element.text.insert(lineStart,
                                        IndentAt(element.text, clef) + "<staves>2</staves>\r\n");
                    stavesWritten = true;
                }
            }
            MarkStaff(element, 1);
            text += element.text;
        }
        // The distance from the end of the upper staff's last written voice back to the start of
        // the measure, where the lower staff begins.
        const int32_t back = EndPosition(top.elements);
        std::string lowerText;
        for (Element& element : bottom.elements) {
            // Bar lines, layout and the page's texts are the upper staff's.
            if (element.name == "barline" || element.name == "print") continue;
            // LowerAttributes edits the element in place, so it has to run before the text is
            // appended.
            if (element.name == "attributes" && !LowerAttributes(element)) continue;
            MarkStaff(element, 2);
            lowerText += element.text;
        }
        // When the lower staff adds nothing, the backup is left out as well.
        if (!lowerText.empty() || EndPosition(bottom.elements) != 0) {
            if (back > 0) {
                text += indent + "<backup>\r\n" + indent + " <duration>" + std::to_string(back) +
                        "</duration>\r\n" + indent + "</backup>\r\n";
            }
            text += lowerText;
        }
        text += rightBarline;
        text += top.close;
    }
    writer.writeText(text);
    writer.closeTag(u"part");  // one level up, as it indents
    return upper.skipped + lower.skipped;
}
