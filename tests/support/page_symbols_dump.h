// Text dump of a PageSymbols for golden comparisons: one line per record
// (staves, symbols, noteheads, arcs, lines, labels, texts, marks, each in
// record order) with its attachments as code:value, and a box when one is
// set.  Header-only, so tools can use it too.
#pragma once

#include <cstdio>
#include <string>

#include "scorebuild/records/page_symbols.h"

namespace scorebuild_test {

namespace detail {

// Formats into a 256-byte buffer, where snprintf cuts a piece at 255 characters, so the longer
// records are built from several calls. The values go through C varargs: each must match its
// conversion, and strings must come as char pointers.
inline void Append(std::string* out, const char* format, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    *out += buffer;
}

// Adds nothing for a count of zero or less, and stops at kAttachmentCapacity if the count is
// larger. Two attachments with codes 5 and 7 and values 2 and 0 come out as " [5:2 7:0]".
inline void AppendAttachments(std::string* out, const Attachment* attachments, int16_t count) {
    if (count <= 0) return;
    *out += " [";
    for (int i = 0; i < count && i < kAttachmentCapacity; ++i) {
        const Attachment& a = attachments[i];
        Append(out, "%s%d:%d", i ? " " : "", a.code, a.value);
        // One non-zero coordinate is enough to print the box; an all-zero box reads the same as
        // none.
        if (a.x1 || a.x2 || a.y1 || a.y2) Append(out, "@%d..%d,%d..%d", a.x1, a.x2, a.y1, a.y2);
    }
    *out += "]";
}

// Stops at the first zero or at capacity, so a text that fills its array needs no terminator. Each
// unit from 128 up becomes one '?', which keeps the dump plain ASCII.
inline std::string Narrow(const WCHAR* text, int capacity) {
    std::string narrow;
    for (int i = 0; i < capacity && text[i]; ++i)
        narrow += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return narrow;
}

}  // namespace detail

// staffCount staff records are listed (the page layout knows how many).
inline std::string DumpPageSymbols(const PageSymbols& page, int staffCount = 0) {
    using detail::Append;
    std::string out;
    // With the default staffCount of 0, or with no staves array, the dump starts at the symbols.
    for (int i = 0; i < staffCount && i < kPageStaffLimit && page.staves; ++i) {
        const StaffRecord& s = page.staves[i];
        Append(&out, "staff %d: left %d top %d bottom %d lines %d clef %d system %u number %d", i,
               s.left, s.top, s.bottom, s.lineCount, s.clefOffset, s.systemId, s.staffNumber);
        // Three fixed decimals keep tiny floating-point differences out of the comparison.
        Append(&out, " type %d spacing %.3f\n", s.staffType, s.lineSpacing);
    }
    // Only symbolCount bounds this loop, so it must not exceed the records present; the loops
    // below rely on their counts in the same way.
    for (int i = 0; i < page.symbolCount; ++i) {
        const SymbolRecord& s = page.symbols[i];
        Append(&out, "symbol %d: type %d value %d x %d..%d steps %d..%d voice %d staff %d", i,
               s.type, s.value, s.x1, s.x2, s.topStep, s.bottomStep, s.voice, s.staff);
        Append(&out, " top %d spacing %d status %d base %u flag %u extra %g", s.staffTop,
               s.lineSpacing, s.status, s.typeBase, s.flag, static_cast<double>(s.extraValue));
        // The newline waits until after the attachments so that the record stays on one line.
        detail::AppendAttachments(&out, s.attachments, s.attachmentCount);
        out += "\n";
    }
    for (int i = 0; i < page.noteheadCount; ++i) {
        const NoteheadRecord& h = page.noteheads[i];
        // stemDown is tested first, so a head with both stem flags set prints "down".
        Append(&out, "head %d: x %d..%d y %d..%d pos %d voice %u code %d dots %u stem %s", i, h.x1,
               h.x2, h.y1, h.y2, h.position, h.voice, h.duration, h.dots,
               h.stemDown ? "down" : (h.stemUp ? "up" : "none"));
        Append(&out, " beamed %u start %u staff %d top %d spacing %d cross %d tab %u", h.beamed,
               h.beamStart, h.staff, h.staffTop, h.lineSpacing, h.crossStaff, h.tabValue);
        Append(&out, " flags %u,%u set %u extra %g ext %d,%d,%d,%d,%d,%d,%d,%d", h.elementFlagA,
               h.elementFlagB, h.headSet, static_cast<double>(h.extraValue), h.extents[0],
               h.extents[1], h.extents[2], h.extents[3], h.extents[4], h.extents[5], h.extents[6],
               h.extents[7]);
        detail::AppendAttachments(&out, h.attachments, h.attachmentCount);
        out += "\n";
    }
    for (int i = 0; i < page.arcCount; ++i) {
        const ArcRecord& a = page.arcs[i];
        // The low seven bits of slope are printed as the number and bit 128 as a suffix: 133 gives
        // "slope 5 below".
        Append(&out, "arc %d: x %d..%d y %d..%d height %u slope %u%s\n", i, a.x1, a.x2, a.y1, a.y2,
               a.height, a.slope & 127u, (a.slope & 128) ? " below" : "");
    }
    for (int i = 0; i < page.lineCount; ++i) {
        const LineRecord& l = page.lines[i];
        Append(&out, "line %d: x %d..%d y %d..%d ref %d thickness %d flags %u\n", i, l.x1, l.x2,
               l.y1, l.y2, l.refY, l.thickness, l.flags);
    }
    for (int i = 0; i < page.labelCount; ++i) {
        const LabelRecord& l = page.labels[i];
        // The temporary string from Narrow lives until the whole call ends, so its c_str() stays
        // valid while Append formats it.
        Append(&out, "label %d: \"%s\" kind %d/%d x %d..%d y %d..%d base %d style %u flags %u\n", i,
               detail::Narrow(l.text, 16).c_str(), l.recordKind, l.kind, l.x1, l.x2, l.y1, l.y2,
               l.baseline, l.style, l.flags);
    }
    for (int i = 0; i < page.textCount; ++i) {
        const TextRecord& t = page.texts[i];
        Append(&out, "text %d: \"%s\" kind %d/%d x %d..%d y %d..%d base %d style %u flags %u\n", i,
               detail::Narrow(t.text, 64).c_str(), t.recordKind, t.kind, t.x1, t.x2, t.y1, t.y2,
               t.baseline, t.style, t.flags);
    }
    for (int i = 0; i < page.markCount; ++i) {
        const MarkRecord& m = page.marks[i];
        Append(&out, "mark %d: \"%s\" diagram %u x %d..%d y %d..%d\n", i,
               detail::Narrow(m.text, 16).c_str(), m.diagram, m.x1, m.x2, m.y1, m.y2);
    }
    // Written only when set, so dumps of pages without overflow carry no extra line.
    if (page.overflow) out += "overflow\n";
    return out;
}

}  // namespace scorebuild_test
