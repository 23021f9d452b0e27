/*
 * Checks the exact bytes that XmlWriter and its escape functions produce. The escape tests call
 * XmlEscapeText and XmlEscapeChar directly, while the writer tests send tags through a writer
 * whose stream is a buffer in memory and compare the result with a literal. Indentation is part of
 * that output, so the writer's depth matters: some calls change it and others leave it to the
 * caller. The section tests push and pop CXMLOptionalSection objects, whose tags appear only once
 * openSections is called, so a group that stays empty leaves no bytes.
 */
#include "export/musicxml/xml_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "export/values/beat_counter.h"

namespace {

// A writer over an in-memory stream; output() gives the bytes so far.
class XmlWriterTest : public testing::Test {
protected:
    void SetUp() override {
        // open_memstream keeps the addresses of buffer_ and size_ and updates both on a flush or
        // close, so the fixture must outlive the stream.
        stream_ = open_memstream(&buffer_, &size_);
        ASSERT_NE(stream_, nullptr);
        writer_ = std::make_unique<XmlWriter>(stream_);
    }
    void TearDown() override {
        // The writer goes first because it holds the stream. The buffer is freed only after
        // fclose, which can still flush into it and move it.
        writer_.reset();
        fclose(stream_);
        free(buffer_);
    }
    std::string output() {
        // Without the flush, buffer_ and size_ may not yet show what was written last.
        fflush(stream_);
        return std::string(buffer_, size_);
    }

    XmlWriter& writer() { return *writer_; }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* stream_ = nullptr;
    std::unique_ptr<XmlWriter> writer_;
};

// Escapes in two passes: a null target only measures, then a buffer of exactly that size is
// filled. Both passes must agree on the size, which includes the terminator.
std::u16string Escaped(const char16_t* text) {
    int size = XmlEscapeText(nullptr, text);
    // The '#' filler exposes a terminator that was never written, since back() would then still be
    // '#'. For empty text the size is 1, and the one unit is already zero from the line below.
    std::u16string result(static_cast<size_t>(size), u'#');
    result[0] = 0;
    EXPECT_EQ(XmlEscapeText(result.data(), text), size);
    EXPECT_EQ(result.back(), u'\0');
    result.pop_back();
    return result;
}

// Cuts each UTF-16 unit down to one char. That loses nothing for escaped text, which is plain
// ASCII; a unit above 0xFF would lose its high byte.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

TEST(XmlEscapeTest, Table) {
    struct Case {
        const char16_t* text;
        const char* escaped;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Allegro 4", "Allegro 4"},
        {u"Tom & Jerry's <song>", "Tom &amp; Jerry's &lt;song&gt;"},
        {u"say \"hi\"", "say &quot;hi&quot;"},
        {u" !$%^*()-=_+[]{};'#:@~,./?", " !$%^*()-=_+[]{};'#:@~,./?"},
        {u"a`b|c\\d", "a&#x0060;b&#x007c;c&#x005c;d"},
        {u"caf\u00e9", "caf&#x00e9;"},
        {u"a\tb", "a&#x0009;b"},
        {u"line\r\nnext", "line&#x000d;&#x000a;next"},
        {u"\u007f", "&#x007f;"},
        {u"\u20ac", "&#x20ac;"},
        {u"\u266f\u266d", "&#x266f;&#x266d;"},
        // XML 1.0 cannot carry these, not even as references.
        {u"a\u0001b", "a b"},
        {u"\u000b\u000c\u001f", "   "},
        {u"x\ufffey\uffff", "x y "},
        // A surrogate pair is one character; half a pair is a broken one.
        {u"\U0001F600", "&#x1f600;"},
        {u"hi \U0001D11E!", "hi &#x1d11e;!"},
        {u"\U0010FFFF", "&#x10ffff;"},
        {u"a\xd83d", "a&#xfffd;"},
        {u"\xde00z", "&#xfffd;z"},
        {u"\xd83d\xd83d\xde00", "&#xfffd;&#x1f600;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(Escaped(c.text)), c.escaped) << c.escaped;
    }
}

TEST(XmlEscapeTest, SizeCountsTheTerminatorAndNullIsEmpty) {
    EXPECT_EQ(XmlEscapeText(nullptr, u""), 1);
    EXPECT_EQ(XmlEscapeText(nullptr, nullptr), 1);
    EXPECT_EQ(XmlEscapeText(nullptr, u"a&b"), 8);  // "a&amp;b" and the terminator
    // The reference "&#x1f600;" has nine characters, plus the terminator. The two surrogate units
    // count as one character, not as two references.
    EXPECT_EQ(XmlEscapeText(nullptr, u"\U0001F600"), 10);
}

TEST(XmlEscapeTest, CharEntities) {
    // XmlEscapeChar turns an apostrophe into an entity, whereas XmlEscapeText leaves it as it is
    // in the table above.
    EXPECT_EQ(Narrow(XmlEscapeChar(U'\'')), "&apos;");
    EXPECT_EQ(Narrow(XmlEscapeChar(U'&')), "&amp;");
    EXPECT_EQ(Narrow(XmlEscapeChar(0x00e9)), "&#x00e9;");
    EXPECT_EQ(Narrow(XmlEscapeChar(0x1f3b5)), "&#x1f3b5;");
    EXPECT_EQ(Narrow(XmlEscapeChar(0x0000)), " ");
}

TEST_F(XmlWriterTest, PrimitivesWriteTheExactBytes) {
    writer().writeRaw(u"<?xml version=\"1.0\"?>", u"\r\n");
    writer().openTagWithAttribute(u"score-partwise version", u"2.0", nullptr, nullptr, u"\r\n");
    // The openTag calls leave the depth alone, so the caller raises it for the children. openBlock
    // raises it by itself, and closeTag lowers it for both kinds.
    writer().setDepth(writer().depth() + 1);
    // The prefix goes inside the quotes, in front of the number, giving id="P3". The suffix goes
    // behind the closing quote, which is how the slur below gets its "/>".
    writer().openTagWithIntAttribute(u"score-part id", 3, u"P", nullptr, u"\r\n");
    writer().setDepth(writer().depth() + 1);
    writer().textElement(u"part-name", u"Flute & Oboe");
    writer().closeTag(u"score-part");
    writer().openBlock(u"time symbol=\"common\"");
    writer().intElement(u"beats", 4);
    writer().intElement(u"beat-type", -4);
    writer().closeTag(u"time");
    writer().charElement(u"step", u'G');
    writer().openTag(u"tied type=\"stop\"/", u"\r\n");
    writer().openTagWithIntAttribute(u"slur type=\"start\" number", 1, nullptr, u"/", u"\r\n");
    // The first argument carries attributes, so the bare name for the end tag is passed
    // separately.
    writer().textElement(u"words default-x=\"3\" default-y=\"40\"", u"dolce", u"words");
    // Null and empty text differ: null gives the self-closing "<rights />", empty text an open and
    // a close tag.
    writer().textElement(u"rights", nullptr);
    writer().textElement(u"rights", u"");
    writer().indent();
    writer().writeRaw(u"<raw & unescaped>", nullptr);
    // The flag says that the end tag continues the current line; with false it is indented first.
    // Neither call changes the depth, so the closeTag after them still goes from 1 to 0.
    writer().closeTagInline(u"x", true);
    writer().closeTagInline(u"y", false);
    writer().closeTag(u"score-partwise");
    EXPECT_EQ(writer().depth(), 0);
    EXPECT_EQ(output(),
              "<?xml version=\"1.0\"?>\r\n"
              "<score-partwise version=\"2.0\">\r\n"
              " <score-part id=\"P3\">\r\n"
              "  <part-name>Flute &amp; Oboe</part-name>\r\n"
              " </score-part>\r\n"
              " <time symbol=\"common\">\r\n"
              "  <beats>4</beats>\r\n"
              "  <beat-type>-4</beat-type>\r\n"
              " </time>\r\n"
              " <step>G</step>\r\n"
              " <tied type=\"stop\"/>\r\n"
              " <slur type=\"start\" number=\"1\"/>\r\n"
              " <words default-x=\"3\" default-y=\"40\">dolce</words>\r\n"
              " <rights />\r\n"
              " <rights></rights>\r\n"
              " <raw & unescaped></x>\r\n"
              " </y>\r\n"
              "</score-partwise>\r\n");
}

TEST_F(XmlWriterTest, CloseTagLowersTheDepthBeforeIndenting) {
    writer().setDepth(1);
    writer().closeTag(u"part");
    writer().closeTag(u"score-partwise");  // depth -1: no indentation, no crash
    EXPECT_EQ(writer().depth(), -1);
    writer().textElement(u"a", u"b");
    EXPECT_EQ(output(), "</part>\r\n</score-partwise>\r\n<a>b</a>\r\n");
}

TEST_F(XmlWriterTest, TextElementEscapesEmojiAndControls) {
    writer().setDepth(2);
    writer().textElement(u"lyric-text", u"la\u0007\U0001F3B6 <x>");
    EXPECT_EQ(output(), "  <lyric-text>la &#x1f3b6; &lt;x&gt;</lyric-text>\r\n");
}

// A tag name is not escaped but converted, so the accented letter becomes the single byte E9. The
// same letter in the content becomes a character reference.
TEST_F(XmlWriterTest, NamesArePrintedInTheAnsiCodePage) {
    writer().textElement(u"caf\u00e9", u"\u00e9");
    EXPECT_EQ(output(), "<caf\xe9>&#x00e9;</caf\xe9>\r\n");
}

TEST_F(XmlWriterTest, EmptySectionsLeaveNoTrace) {
    writer().setDepth(3);
    CXMLOptionalSection notations(u"notations");
    CXMLOptionalSection ornaments(u"ornaments");
    writer().pushSection(&notations);
    writer().pushSection(&ornaments);
    writer().popSection();
    writer().popSection();
    EXPECT_EQ(output(), "");
    // Pushing does not touch the depth; only opening a section does.
    EXPECT_EQ(writer().depth(), 3);
    EXPECT_EQ(writer().currentSection(), nullptr);
}

// The writer links the caller's own section objects through parent and hands back their addresses,
// so a section must stay alive until it is popped.
TEST_F(XmlWriterTest, OpeningAnInnerSectionOpensItsAncestorsOutermostFirst) {
    writer().setDepth(1);
    CXMLOptionalSection notations(u"notations");
    CXMLOptionalSection ornaments(u"ornaments");
    writer().pushSection(&notations);
    writer().pushSection(&ornaments);
    // Linking the current section a second time would make it its own parent.
    writer().pushSection(&ornaments);  // already current: not pushed again
    EXPECT_EQ(ornaments.parent, &notations);
    writer().openSections();
    writer().openTag(u"trill-mark/", u"\r\n");
    writer().openSections();  // already open: nothing more
    // Closes ornaments and brings the depth from 3 to 2, so the fermata lands beside it inside
    // notations, which is still open.
    writer().popSection();
    EXPECT_EQ(writer().currentSection(), &notations);
    writer().openSections();
    writer().openTag(u"fermata/", u"\r\n");
    writer().popSection();
    EXPECT_EQ(writer().depth(), 1);
    // Popping clears the flag, so the same object can be pushed and opened again.
    EXPECT_FALSE(notations.opened);
    EXPECT_FALSE(ornaments.opened);
    EXPECT_EQ(output(),
              " <notations>\r\n"
              "  <ornaments>\r\n"
              "   <trill-mark/>\r\n"
              "  </ornaments>\r\n"
              "  <fermata/>\r\n"
              " </notations>\r\n");
}

TEST_F(XmlWriterTest, OnlyTheOpenedPartOfASectionChainIsClosed) {
    CXMLOptionalSection notations(u"notations");
    CXMLOptionalSection ornaments(u"ornaments");
    writer().pushSection(&notations);
    writer().openSections();
    writer().openTag(u"tied type=\"start\"/", u"\r\n");
    writer().pushSection(&ornaments);
    writer().popSection();  // never opened: no tags
    writer().popSection();
    EXPECT_EQ(output(),
              "<notations>\r\n"
              " <tied type=\"start\"/>\r\n"
              "</notations>\r\n");
}

TEST_F(XmlWriterTest, TheAttributesSectionIsEmbedded) {
    writer().setDepth(2);
    // This section is a member of the writer, so it needs no object from the caller, but it is
    // pushed and popped like the others.
    writer().pushSection(&writer().attributesSection);
    writer().openSections();
    writer().intElement(u"divisions", 256);
    writer().popSection();
    EXPECT_EQ(output(),
              "  <attributes>\r\n"
              "   <divisions>256</divisions>\r\n"
              "  </attributes>\r\n");
}

TEST_F(XmlWriterTest, SectionCallsWithoutACurrentSectionThrow) {
    EXPECT_THROW(writer().openSections(), CNiffWriterError);
    EXPECT_THROW(writer().popSection(), CNiffWriterError);
    CXMLOptionalSection direction(u"direction");
    // A balanced push and pop must leave no current section behind, so the extra pop throws just
    // as it did on a fresh writer.
    writer().pushSection(&direction);
    writer().popSection();
    EXPECT_THROW(writer().popSection(), CNiffWriterError);
    EXPECT_EQ(output(), "");
}

TEST_F(XmlWriterTest, PushingAnEnclosingSectionAgainThrows) {
    CXMLOptionalSection direction(u"direction");
    CXMLOptionalSection type(u"direction-type");
    writer().pushSection(&direction);
    writer().pushSection(&type);
    // The refused push must leave the chain as it was: type stays current, and both sections can
    // still be opened and closed in order.
    EXPECT_THROW(writer().pushSection(&direction), CNiffWriterError);
    EXPECT_EQ(writer().currentSection(), &type);
    // Opening alone is enough to write the tags, even when nothing follows inside them.
    writer().openSections();
    writer().popSection();
    writer().popSection();
    EXPECT_EQ(output(),
              "<direction>\r\n <direction-type>\r\n </direction-type>\r\n</direction>\r\n");
}

}  // namespace
