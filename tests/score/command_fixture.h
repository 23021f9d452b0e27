// A small page for the score command tests: streams set by the test, the
// object table painted from them, and every object placed by its musical
// position (each row's elements 10 pixels apart, a symbol just before the
// element it leads to).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "doc_fixture.h"

namespace score_test {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts);
// The offset of the nth element equal to `element` in the stream, or -1.
int32_t OffsetOf(const Bytes& stream, const Bytes& element, int nth = 0);
// An item of format version 5: code, payload bytes, then the UTF-16 text.
Bytes TextItem(int code, const Bytes& payload, const std::u16string& text = u"");
// A one-head chord: duration code, staff position, voice.
Bytes Note(int code, int position, int voice = 0);

class CommandPage : public ScoreDocument {
protected:
    void SetUp() override;
    void TearDown() override;
    // Sets the streams (slot 0 first), counts the pages, shows page 1 and
    // paints its tables.
    void Build(const std::vector<Bytes>& streams);
    // Paints the current page's tables again and places its objects.
    static void Repaint();
    // The object index of the nth element equal to `element` in slot.
    static int32_t Object(int32_t slot, const Bytes& element, int nth = 0);
    // Makes the object the selected one (loaded as the insert object).
    static void Select(int32_t object);
    // Sets a multi-selection.
    static void SelectList(std::initializer_list<int32_t> objects);
    // The element of an object as it stands in its stream.
    static Bytes ElementOf(int32_t object);
    // Template ids of the dialogs opened since SetUp or the last ForgetDialogs.
    static std::vector<int> DialogsOpened();
    static void ForgetDialogs();
    static size_t dialogsBefore_;
};

}  // namespace score_test
