/*
 * Puts a bitmap-backed device context under the notation strip, lets a test fill a track, draws
 * the strip and turns the recorded calls into glyphs and texts. A test adds its tracks first, then
 * notes with ready-made rhythm values, then calls DrawStrip, and finally reads the outcome through
 * Glyphs, GlyphsNamed or Texts. These readers filter the display list recorded for dc_, so they
 * see drawing calls and not pixels. SetUp and TearDown share the device context, the bitmap and
 * several globals, and have to run in pairs.
 */
#include "trackview/notation_strip_fixture.h"

#include <cmath>

#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "scorebuild/build_globals.h"
#include "trackview/lane_drawing.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"

namespace trackview_test {

namespace gdi = platform::testing::gdi;

NotationPart Value(uint8_t code, uint32_t bar, uint32_t beam, uint8_t dots) {
    NotationPart part{};
    part.duration = code;
    part.dots = dots;
    part.bar = bar;
    part.beam = beam;
    part.stem = 2;
    // part{} zeroes the ratio, so 1 : 1 has to be written out for a value outside tuplets.
    part.tupletNormal = 1;
    part.tupletActual = 1;
    return part;
}

NotationPart TupletValue(uint8_t code, uint32_t bar, uint8_t actual, uint8_t normal,
                         uint32_t position, uint32_t beam) {
    NotationPart part = Value(code, bar, beam);
    part.tupletActual = actual;
    part.tupletNormal = normal;
    part.tupletPosition = position;
    // The unit is the part's own value, which suits tuplets of equal values; a mixed tuplet needs
    // its unit set afterwards.
    part.tupletUnit = code;
    return part;
}

void NotationStripTest::SetUp() {
    TrackViewTest::SetUp();
    g_viewPixelsPerSecond = 25.0f;  // x zoom 4: 100 px per second
    g_trackViewZoom = 4.0f;
    g_tempoBpm = 120;
    BITMAPINFO info{};
    info.bmiHeader = {40, kWidth, kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_ = CreateCompatibleDC(nullptr);
    void* raw = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    bits_ = static_cast<uint32_t*>(raw);
    // The former bitmap is kept because TearDown must select it back before bitmap_ can be
    // deleted.
    oldBitmap_ = SelectObject(dc_, bitmap_);
    // Rows of 32-bit pixels have no padding, so one run of kWidth * kHeight covers the picture in
    // white.
    for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0x00FFFFFF;
    g_hdcCurrent = dc_;
    gdi::ClearDisplayList(dc_);
}

void NotationStripTest::TearDown() {
    g_hdcCurrent = nullptr;
    SelectObject(dc_, oldBitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    g_waveviewOffscreenPaint = 0;
    g_tempoBpm = 120;
    TrackViewTest::TearDown();
}

// Three bars end at 2, 4 and 6 s. With `bars` 0 the track has no bars of its own, and the strip
// has only those of the reference track to go by.
uint32_t NotationStripTest::AddNotationTrack(const std::u16string& name, int bars, uint8_t lists) {
    const uint32_t track = AddTrack(name, 0, lists);
    TrackRecord& record = g_tracks[track];
    record.noteListCount = lists;
    record.barOrigin = 0;
    record.barCount = 0;
    for (int b = 0; b < bars; ++b) {
        record.barEnd[record.barCount] = 2.0f * (b + 1);
        record.barMark[record.barCount] = 0;
        ++record.barCount;
    }
    return track;
}

NoteRecord& NotationStripTest::AddVoiceNote(uint32_t track, float start, float end, uint8_t pitch,
                                            uint8_t voice,
                                            std::initializer_list<NotationPart> values,
                                            std::initializer_list<NotationPart> rests,
                                            uint8_t staff) {
    NoteRecord& note = AddNote(track, start, end, pitch);
    note.voice = voice;
    note.listIndex = staff;
    note.chordLink = -1;
    // The count doubles as the write index and has no bound check, so the lists given must fit the
    // record's arrays. An empty list leaves 0, which differs from the -1 of a rhythm not yet
    // computed.
    note.rhythmPartCount = 0;
    for (const NotationPart& v : values) note.rhythmParts[note.rhythmPartCount++] = v;
    note.notationPartCount = 0;
    for (const NotationPart& r : rests) note.notationParts[note.notationPartCount++] = r;
    return note;
}

// The table and the reference track are worked out anew on each call, so tracks and notes have to
// be added before it. The strip writes the header's clefs into clefs_, where tests read them
// afterwards.
void NotationStripTest::DrawStrip(uint32_t track, double viewStart, double viewEnd,
                                  InstrumentClefRecord instrument) {
    uint32_t capacity = 0;
    StripEntry* table = BuildLaneNoteTable(&capacity);
    const int32_t reference = static_cast<int32_t>(FindReferenceTrack());
    DrawNotationStrip(static_cast<int32_t>(track), 0, kWidth, kY, RGB(0, 0, 0), clefs_, instrument,
                      0, kOriginX, painted_, reference, table, capacity, nullptr, 60.0, viewStart,
                      viewEnd);
    // BuildLaneNoteTable hands its array over to the caller.
    delete[] table;
}

gdi::DisplayList NotationStripTest::Drawn() const {
    return gdi::DisplayListOf(dc_);
}

void NotationStripTest::ClearDrawn() const {
    gdi::ClearDisplayList(dc_);
}

std::vector<DrawnGlyph> NotationStripTest::Glyphs() const {
    // Names by code; the first name of a shared code stands for it.
    static const char* const kNames[] = {
        "chead",   "mhead",    "sbhead",  "bhead",  "sharp",   "flat",     "dsharp",    "dflat",
        "natural", "natsharp", "natflat", "tclef",  "aclef",   "bclef",    "brest",     "sbrest",
        "mrest",   "crest",    "qrest",   "sqrest", "dsqrest", "hdsqrest", "shdsqrest", "flagd1",
        "flagd2",  "flagd3",   "flagd4",  "flagd5", "flagu1",  "flagu2",   "flagu3",    "flagu4",
        "flagu5",  "clefs8",   "clefs15", "44",     "24",      "ts0",      "ts1",       "ts2",
        "ts3",     "ts4",      "ts5",     "ts6",    "ts7",     "ts8",      "ts9"};
    Glyph_InitTable();
    std::vector<DrawnGlyph> out;
    for (const gdi::Primitive& p : Drawn()) {
        if (p.op != "TextOut" || p.text.size() != 1 || p.points.empty()) continue;
        if (p.font.face.rfind(u"Glyphora", 0) != 0) continue;
        for (const char* name : kNames) {
            // The result of Glyph_Find is used unchecked, so each entry of kNames has to exist in
            // the glyph table.
            if (Glyph_Find(name)->code != p.text[0]) continue;
            out.push_back({name, static_cast<int>(std::lround(p.points[0].first)),
                           static_cast<int>(std::lround(p.points[0].second)), p.textColour,
                           p.font.face});
            break;
        }
    }
    return out;
}

// Keeps the drawing order. A name that is not in kNames, or a later one of a shared code, gives an
// empty list.
std::vector<DrawnGlyph> NotationStripTest::GlyphsNamed(const std::string& name) const {
    std::vector<DrawnGlyph> out;
    for (const DrawnGlyph& g : Glyphs())
        if (g.name == name) out.push_back(g);
    return out;
}

// The counterpart of Glyphs: text of whatever length in a face whose name does not begin with that
// of the music face.
std::vector<gdi::Primitive> NotationStripTest::Texts() const {
    std::vector<gdi::Primitive> out;
    for (const gdi::Primitive& p : Drawn())
        if (p.op == "TextOut" && p.font.face.rfind(u"Glyphora", 0) != 0) out.push_back(p);
    return out;
}

}  // namespace trackview_test
