/*
 * Turns the score model into text. DumpScoreModel writes a geometry line, then the properties and
 * stream of the chosen slots, then a line for each page. DumpScoreStream steps through one stream
 * by element length, and Fields puts the decoded values before the raw bytes. The model is only
 * read, and the text grows in one string handed down to the helpers.
 */
#include "score/stream_dump.h"

#include <cstdarg>
#include <cstdio>

#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/model.h"

namespace {

// The attribute lets the compiler check the arguments from the third on against the format in the
// second.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    // One call adds at most 255 characters; vsnprintf cuts off what is longer.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// A kind without a case adds nothing, but its raw bytes still follow in the dump.
void Fields(std::string& out, const uint8_t* e, int32_t size, uint8_t version) {
    switch (ElementKind(e[0])) {
        case kElementMark:
            if (e[0] == kMarkEndOfSystem) return Append(out, "end-of-system");
            if (e[0] == kMarkNewPage) return Append(out, "new-page");
            if (e[0] == kMarkEndOfScore) return Append(out, "end-of-score");
            return Append(out, "barline code=%d", e[0] >> 3);
        case kElementClef:
            return Append(out, "clef type=%d octave=%d", (e[0] >> 3) & 15, e[1] & 7);
        case kElementKeySignature:
            return Append(out, "key index=%d%s", KeySignatureIndex(e[0]),
                          e[0] & 0x80 ? " hidden" : "");
        case kElementTimeSignature:
            if (e[1] & 0x80) return Append(out, "time placeholder");
            // The denominator is stored as a shift: low bits 5 give 128 >> 5 = 4, so with 3 in the
            // upper bits of the first byte the text is "time 3/4".
            return Append(out, "time %d/%d%s", e[0] >> 3, 128 >> (e[1] & 7),
                          e[1] & 8 ? " hidden" : "");
        case kElementChord:
            return Append(out, "chord heads=%d value=%d dots=%d voice=%d", ChordHeadCount(e),
                          ChordDurationCode(e), ChordDots(e), ChordVoice(e));
        case kElementRest:
            // Must come before the plain rest, which has the same element kind but reads the bits
            // as value and dots.
            if (IsMultiBarRest(e))
                return Append(out, "multi-bar-rest bars=%d voice=%d", MultiBarRestCount(e),
                              e[1] >> 6);
            return Append(out, "rest value=%d dots=%d voice=%d", (e[0] >> 4) & 7, e[1] & 3,
                          e[1] >> 6);
        case kElementSymbol:
            return Append(out, "symbol code=%d span=%d voice=%d", SymbolCode(e), SymbolSpan(e),
                          SymbolVoice(e));
        case kElementItem:
            return Append(out, "item code=%d payload=%d", e[0] >> 3,
                          size - ItemPayloadOffset(version));
    }
}

}  // namespace

std::string DumpScoreStream(const uint8_t* bytes, int32_t length, uint8_t version) {
    std::string out;
    for (int32_t offset = 0; offset < length;) {
        const int32_t size = ScoreElementLengthIn(bytes, length, offset, version);
        // A size of 0 would leave the offset where it is, so the loop has to end here.
        if (size == 0) {
            Append(out, "  @%d cut off: %d bytes left\n", offset, length - offset);
            break;
        }
        Append(out, "  @%d ", offset);
        Fields(out, bytes + offset, size, version);
        out += " |";
        for (int32_t i = 0; i < size; ++i) Append(out, " %02X", bytes[offset + i]);
        out += "\n";
        offset += size;
    }
    return out;
}

std::string DumpScoreModel() {
    std::string out;
    Append(out, "version %d page %dx%d staff-space %d staff-length %d slots %d pages %d\n",
           g_scoreFormatVersion, g_pageWidth, g_pageHeight, g_staffSpace, g_staffLength,
           g_staffCount, g_pageCount);
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        // Slots from the staff count on are left out, except the very last slot, which stands for
        // them.
        if (slot >= g_staffCount && slot != kStreamSlots - 1)
            continue;  // skeleton copies: the last one
        std::string name;
        for (const WCHAR* c = g_staffNames[slot]; *c; ++c) {
            if (*c < 0x80) {
                name += static_cast<char>(*c);
            } else {
                Append(name, "\\u%04x", *c);
            }
        }
        Append(
            out,
            "slot %d lines %d tab %d small %d fixed %d reserved %d %d %d name \"%s\" length %d\n",
            slot, g_staffLineCount[slot], g_staffTablature[slot], g_staffSmall[slot],
            g_staffNotSelectable[slot], g_staffReserved[0][slot], g_staffReserved[1][slot],
            g_staffReserved[2][slot], name.c_str(), g_staffStreamLengths[slot]);
        out +=
            DumpScoreStream(g_staffStreams[slot], g_staffStreamLengths[slot], g_scoreFormatVersion);
    }
    // Pages count from 1 in the link, key and stamp tables, but the start table counts from 0,
    // hence p - 1 below.
    for (int32_t p = 1; p <= g_pageCount && p <= kMaxPages; ++p) {
        Append(out, "page %d id %d dpi %d key %d stored-key %d stamp %d starts", p,
               g_pageLinks[p].id, g_pageLinks[p].dpi, g_pageLinks[p].key, g_pageKeys[p],
               g_pageDataStamps[p]);
        for (int slot = 0; slot < g_staffCount; ++slot)
            Append(out, " %d", g_pageStartTable[p - 1][slot]);
        out += "\n";
    }
    return out;
}
