/*
 * Turns nested elements into indented XML text on a caller-supplied stdio stream. Tag and raw-text
 * output goes through print or printAscii, which record a failure and carry on, so the caller has
 * to check the flag at the end. Nesting is a single depth counter that block and section calls
 * raise and lower in pairs; inline calls leave it alone. Wrapper sections form a linked stack:
 * push one, call openSections before each child, then pop it. Only textElement escapes what it is
 * given, through two passes of the same escaping routine.
 */
#include "export/musicxml/xml_writer.h"

#include <cstring>

#include "export/values/beat_counter.h"
#include "unicode/utils/str.h"

namespace {

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool PassesUnescaped(char32_t character) {
    // The range test also keeps 0 away from strchr, which would otherwise match the list's own
    // terminator.
    if (character < 32 || character > 127) return false;
    if ((character >= u'a' && character <= u'z') || (character >= u'A' && character <= u'Z') ||
        (character >= u'0' && character <= u'9')) {
        return true;
    }
    static constexpr char kAllowed[] = " !$%^*()-=_+[]{};'#:@~,./?";
    return std::strchr(kAllowed, static_cast<char>(character)) != nullptr;
}

// Calls emit(piece) for each escaped piece of the text, in order.
template <typename Emit>
void EscapePieces(const WCHAR* text, Emit emit) {
    if (text == nullptr) return;
    for (const WCHAR* at = text; *at != 0; ++at) {
        char32_t character = *at;
        // Reading at[1] stays inside the text: after the last character it is the terminator,
        // which is no low surrogate. An unpaired half therefore falls through and is escaped
        // alone.
        if (IsHighSurrogate(character) && IsLowSurrogate(at[1])) {
            // D834 DD1E, for example, gives 0x10000 + 0xD000 + 0x11E = 0x1D11E, written as
            // "&#x1d11e;".
            character = 0x10000 + ((character - 0xD800) << 10) + (char32_t(at[1]) - 0xDC00);
            ++at;
        }
        if (PassesUnescaped(character)) {
            const char16_t single[2] = {static_cast<char16_t>(character), 0};
            emit(std::u16string_view(single, 1));
        } else {
            // The view points into a temporary string that dies at the end of this statement, so
            // emit must copy the piece and not keep it.
            emit(std::u16string_view(XmlEscapeChar(character)));
        }
    }
}

}  // namespace

std::u16string XmlEscapeChar(char32_t character) {
    switch (character) {
        case u'"':
            return u"&quot;";
        case u'&':
            return u"&amp;";
        case u'<':
            return u"&lt;";
        case u'>':
            return u"&gt;";
        case u'\'':
            return u"&apos;";
        default:
            break;
    }
    // XML 1.0 has no way to write these, not even as a reference.
    bool forbiddenControl =
        character < 0x20 && character != 0x09 && character != 0x0A && character != 0x0D;
    if (forbiddenControl || character == 0xFFFE || character == 0xFFFF || character > 0x10FFFF) {
        return u" ";
    }
    if (IsHighSurrogate(character) || IsLowSurrogate(character)) return u"&#xfffd;";
    // The longest result, "&#x10ffff;", takes 10 characters and a terminator, so 16 is enough.
    WCHAR entity[16];
    FormatText(entity, 16, u"&#x%04x;", static_cast<unsigned>(character));
    return entity;
}

int XmlEscapeText(WCHAR* destination, const WCHAR* text) {
    int count = 0;
    EscapePieces(text, [&](std::u16string_view piece) {
        // The count advances with or without a destination, which makes the measuring pass and the
        // writing pass agree.
        if (destination != nullptr) piece.copy(destination + count, piece.size());
        count += static_cast<int>(piece.size());
    });
    if (destination != nullptr) destination[count] = 0;
    return count + 1;
}

void CXMLOptionalSection::open(XmlWriter& writer) {
    // The recursion stops at the first opened ancestor, so start tags come out outermost first and
    // each is indented by the depth its parent has just raised.
    if (parent != nullptr && !parent->opened) parent->open(writer);
    writer.indent();
    writer.printAscii("<");
    writer.print(name);
    writer.printAscii(">\r\n");
    ++writer.depth_;
    opened = true;
}

void CXMLOptionalSection::close(XmlWriter& writer) {
    --writer.depth_;
    writer.indent();
    writer.printAscii("</");
    writer.print(name);
    writer.printAscii(">\r\n");
    // Clearing the flag lets the same section object be pushed and opened again.
    opened = false;
}

void XmlWriter::print(const WCHAR* text) {
    if (text == nullptr) return;
    if (fputs(TempAnsiFromWide(text), stream_) == EOF) failed_ = true;
}

void XmlWriter::writeText(const std::string& bytes) {
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
        failed_ = true;
}

void XmlWriter::printAscii(const char* text) {
    if (fputs(text, stream_) == EOF) failed_ = true;
}

void XmlWriter::indent() {
    for (int32_t level = 0; level < depth_; ++level) {
        if (fputc(' ', stream_) == EOF) failed_ = true;
    }
}

void XmlWriter::openTag(const WCHAR* name, const WCHAR* text) {
    indent();
    printAscii("<");
    print(name);
    printAscii(">");
    print(text);
}

void XmlWriter::openBlock(const WCHAR* name) {
    openTag(name, nullptr);
    printAscii("\r\n");
    // Raised only after the start tag is out, so the tag keeps the outer level and its children go
    // one deeper.
    ++depth_;
}

void XmlWriter::openTagWithAttribute(const WCHAR* nameAndAttribute, const WCHAR* value,
                                     const WCHAR* prefix, const WCHAR* rest, const WCHAR* tail) {
    indent();
    printAscii("<");
    // The name carries the attribute's name with it: "measure number" with value "3" prints
    // <measure number="3">.
    print(nameAndAttribute);
    printAscii("=\"");
    print(prefix);
    print(value);
    printAscii("\"");
    print(rest);
    printAscii(">");
    print(tail);
}

void XmlWriter::openTagWithIntAttribute(const WCHAR* nameAndAttribute, int32_t number,
                                        const WCHAR* prefix, const WCHAR* rest, const WCHAR* tail) {
    WCHAR digits[16];
    FormatText(digits, 16, u"%i", number);
    openTagWithAttribute(nameAndAttribute, digits, prefix, rest, tail);
}

void XmlWriter::intElement(const WCHAR* name, int32_t number) {
    WCHAR digits[16];
    FormatText(digits, 16, u"%d", number);
    openTag(name, digits);
    closeTagInline(name, true);
}

void XmlWriter::charElement(const WCHAR* name, WCHAR character) {
    // A '<' or '&' passed here would break the markup; such text belongs in textElement.
    const WCHAR single[2] = {character, 0};
    openTag(name, single);
    closeTagInline(name, true);
}

void XmlWriter::textElement(const WCHAR* name, const WCHAR* text, const WCHAR* closeName) {
    if (text == nullptr) {
        indent();
        printAscii("<");
        print(name);
        printAscii(" />\r\n");
        return;
    }
    // The size includes the terminator the second pass writes; printing through c_str() stops
    // there.
    std::u16string escaped(static_cast<size_t>(XmlEscapeText(nullptr, text)), u'\0');
    XmlEscapeText(escaped.data(), text);
    openTag(name, escaped.c_str());
    // A separate closing name is needed when name also carries attributes, which an end tag must
    // not repeat.
    closeTagInline(closeName != nullptr ? closeName : name, true);
}

void XmlWriter::closeTag(const WCHAR* name) {
    --depth_;
    closeTagInline(name, false);
}

void XmlWriter::closeTagInline(const WCHAR* name, bool noIndent) {
    if (!noIndent) indent();
    printAscii("</");
    print(name);
    printAscii(">\r\n");
}

void XmlWriter::writeRaw(const WCHAR* first, const WCHAR* second) {
    print(first);
    print(second);
}

void XmlWriter::pushSection(CXMLOptionalSection* section) {
    // Repeated pushes are not counted, so one pop undoes them all and a second would remove the
    // enclosing section.
    if (section == currentSection_) return;
    // Pushing an enclosing section again would chain it to itself, and the
    // next open would never end.
    for (CXMLOptionalSection* outer = currentSection_; outer != nullptr; outer = outer->parent) {
        if (outer == section) throw CNiffWriterError(0, 0);
    }
    section->parent = currentSection_;
    // Only the pointer is kept, so a section must be popped before it goes out of scope.
    currentSection_ = section;
}

void XmlWriter::openSections() {
    if (currentSection_ == nullptr) throw CNiffWriterError(0, 0);
    if (!currentSection_->opened) currentSection_->open(*this);
}

void XmlWriter::popSection() {
    if (currentSection_ == nullptr) throw CNiffWriterError(0, 0);
    CXMLOptionalSection* section = currentSection_;
    // A section that never got a child has printed nothing and leaves no trace in the output.
    if (section->opened) section->close(*this);
    currentSection_ = section->parent;
}
