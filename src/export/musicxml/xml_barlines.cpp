// Bar lines with repeats and volta endings.
#include "export/musicxml/xml_writer.h"
#include "export/reader/decode.h"
#include "score/elements.h"
#include "score/model.h"
#include "unicode/utils/str.h"

namespace {

const WCHAR* BarStyle(int32_t type) {
    switch (type) {
        case 1:
        case 6:
        case 8:
            return u"light-light";
        case 2:
            return u"heavy-light";
        case 3:
        case 5:
        case 7:
            return u"light-heavy";
        case 4:
            return u"heavy-heavy";
        default:
            return nullptr;
    }
}

}  // namespace

// Returns a type that still has to be written on a left side, or 0. Type 2 is handed back
// unwritten when the location is not left; type 4 writes its backward repeat and hands back 13,
// which stands for a forward repeat without a bar style.
int32_t XmlWriter::writeBarline(int32_t type, const WCHAR* location) {
    const bool left = std::u16string_view(location) == u"left";
    if (type == 2 && !left) return 2;
    const bool running = part.endingNumber > 0;
    // scanEndings sets endingBarsLeft to the bar count plus one, and the extra one marks an ending
    // whose start is still unwritten. For two bars the value goes from 3 to 2 at the start, 1 at
    // the bar line between them and 0 at the stop.
    const bool armed = running && part.endingBarsLeft == part.endingBarCount + 1;
    const bool endsHere = running && !left && part.endingBarsLeft == 1;
    if (!left && running && part.endingBarsLeft > 1 && !armed) {
        // A bar inside a running ending: counted, written only for its own type.
        --part.endingBarsLeft;
        if (type == 0) return 0;
    }
    // A plain bar line needs an element just when it carries the start or stop of an ending.
    if (type == 0 && !(left && armed) && !endsHere) return 0;

    openTagWithAttribute(u"barline location", location, nullptr, nullptr, u"\r\n");
    ++depth_;
    if (const WCHAR* style = BarStyle(type)) textElement(u"bar-style", style);
    WCHAR rest[32];
    if (left && armed) {
        FormatText(rest, 32, u" number=\"%d\"/", part.endingNumber);
        openTagWithAttribute(u"ending type", u"start", nullptr, rest, u"\r\n");
        --part.endingBarsLeft;
    } else if (endsHere) {
        FormatText(rest, 32, u" number=\"%d\"/", part.endingNumber);
        // The first ending closes its bracket; later ones leave it open.
        openTagWithAttribute(u"ending type", part.endingNumber == 1 ? u"stop" : u"discontinue",
                             nullptr, rest, u"\r\n");
        part.endingNumber = 0;
        --part.endingBarsLeft;
    }
    if (type == 2 || type == 13) {
        openTagWithAttribute(u"repeat direction", u"forward", nullptr, u"/", u"\r\n");
    } else if (type == 3 || type == 4) {
        openTagWithAttribute(u"repeat direction", u"backward", nullptr, u"/", u"\r\n");
    }
    closeTag(u"barline");
    return type == 4 ? 13 : 0;
}

// Searches the bar beginning at from. Leading marks are passed over, and after the first other
// element the next mark ends the search. With writeNow the ending's start is written at once;
// otherwise it stays armed for a later left bar line.
void XmlWriter::scanEndings(const uint8_t* stream, int32_t from, int32_t to, bool writeNow) {
    bool content = false;
    for (int32_t offset = from; offset < to;) {
        const int32_t size = ScoreElementLengthIn(stream, to, offset, g_scoreFormatVersion);
        if (size == 0) return;
        const uint8_t* element = stream + offset;
        if (ElementKind(element[0]) == kElementMark) {
            const bool systemEnd = element[0] == kMarkEndOfSystem || element[0] == kMarkEndOfScore;
            // The bar ends at the next mark; the next system is looked at only
            // from its own end-of-system mark.
            if (content || (systemEnd && offset != from)) return;
        } else {
            content = true;
            if (ElementKind(element[0]) == kElementItem && (element[0] >> 3) == 12) {
                const EndingInfo ending = EndingNumber(element);
                part.endingNumber = ending.number;
                part.endingBarCount = ending.barCount;
                // Has to be set before writeBarline is called, which recognises an unwritten start
                // by this value.
                part.endingBarsLeft = ending.barCount + 1;
                if (writeNow) writeBarline(0, u"left");
            }
        }
        offset += size;
    }
}
