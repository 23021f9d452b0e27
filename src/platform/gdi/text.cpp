// Text output and measurement: runs placed glyph by glyph at GDI's rounded
// advances, so what is measured is what is drawn.
#include <cairo-ft.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>

#include "platform/crt/internal/utf.h"
#include "platform/gdi/internal/fonts.h"

using namespace platform::gdi;

namespace {

std::u16string FromNarrow(LPCSTR text, int count) {
    // A null pointer or a count of 0 or less gives an empty string, so callers must turn a
    // negative count into a real length first, as DrawTextA does.
    if (!text || count <= 0) return {};
    return platform::crt::WideFromCp1252(std::string_view(text, size_t(count)));
}

// A measured piece of text: `glyphs[i]` is drawn and then the pen moves by `advances[i]`. `width`
// is the sum of the advances, so both must change together.
struct Run {
    SizedFont font;
    std::vector<int> advances;  // device units
    std::vector<unsigned> glyphs;
    int width = 0;
};

Run Measure(const DC& dc, std::u16string_view text, const INT* dx) {
    Run run{SizeFont(dc), {}, {}, 0};
    run.advances = run.font.Advances(text, &run.glyphs);
    // In MM_TEXT the caller's spacing values are taken as device units one to one; other modes
    // scale them.
    double sx = dc.state.mapMode == MM_TEXT ? 1.0 : ScaleX(dc);
    for (size_t i = 0; i < run.advances.size(); ++i) {
        // Caller spacing replaces the font's advance, and the extra spacing is then added on top.
        // `dx` must hold an entry for each advance. With sx = 0.5, a dx of 15 and an extra of 2
        // give 8 + 1 = 9. Each part is rounded before it is summed, so `width` equals the distance
        // the pen travels in DrawRun.
        if (dx) run.advances[i] = int(std::lround(dx[i] * sx));
        run.advances[i] += int(std::lround(dc.state.charExtra * sx));
        run.width += run.advances[i];
    }
    return run;
}

// Draws a run with its reference point at device (x, y) under the DC's
// alignment.  Returns the run's width in device units.
void DrawRun(DC& dc, double x, double y, const Run& run, UINT options, const RECT* rect,
             std::u16string_view text, const char* op) {
    const TEXTMETRICW& tm = run.font.metrics;
    UINT align = dc.state.textAlign;
    // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE contains the TA_BOTTOM bit. The wider
    // value is therefore compared in full and tested first; a plain bit test would take centred
    // text for right-aligned.
    double left = x;
    if ((align & TA_CENTER) == TA_CENTER)
        left = x - run.width / 2.0;
    else if (align & TA_RIGHT)
        left = x - run.width;
    // Glyphs are placed on the baseline, so the reference y is converted to it. For y = 100,
    // ascent 12 and descent 4, top alignment gives 112 and bottom alignment gives 96.
    double baseline = y;
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = y;
    else if (align & TA_BOTTOM)
        baseline = y - tm.tmDescent;
    else
        baseline = y + tm.tmAscent;

    auto p = MakePrimitive(dc, op, false, false);
    // The record keeps both the reference point and the aligned start on the baseline, each in
    // device units.
    p.points = {{x, y}, {left, baseline}};
    p.text = std::u16string(text);
    if (dc.state.bkMode == OPAQUE) p.brush = {BS_SOLID, Resolve(dc, dc.state.bkColour)};
    Record(dc, p);

    // `x` and `y` arrive in device units but `rect` is logical, so its corners are mapped here.
    Matrix m = LogicalToDevice(dc.state);
    std::optional<cairo_rectangle_t> box;
    if (rect) {
        auto [x0, y0] = m.Apply(rect->left, rect->top);
        auto [x1, y1] = m.Apply(rect->right, rect->bottom);
        // A mapping with y upward or a mirrored axis can swap the corners, hence the minimum and
        // the absolute size.
        box = cairo_rectangle_t{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0),
                                std::fabs(y1 - y0)};
    }
    Render(dc, false, [&](cairo_t* cr) {
        COLORREF bk = Resolve(dc, dc.state.bkColour);
        // The rectangle is filled before the clip and the text, so it lies beneath both. It
        // depends on the flag alone, not on the background mode, and also works with empty text.
        if (box && (options & ETO_OPAQUE)) {
            cairo_set_source_rgb(cr, Red(bk), Green(bk), Blue(bk));
            cairo_rectangle(cr, box->x, box->y, box->width, box->height);
            cairo_fill(cr);
        }
        // The clip stays in force for the rest of this callback, so it also limits the text
        // background, underline and strikeout.
        if (box && (options & ETO_CLIPPED)) {
            cairo_rectangle(cr, box->x, box->y, box->width, box->height);
            cairo_clip(cr);
        }
        // The opaque background covers the text cell only, from the ascent above the baseline down
        // for the full text height.
        if (dc.state.bkMode == OPAQUE && run.width > 0) {
            cairo_set_source_rgb(cr, Red(bk), Green(bk), Blue(bk));
            cairo_rectangle(cr, left, baseline - tm.tmAscent, run.width, tm.tmHeight);
            cairo_fill(cr);
        }
        const LOGFONTW& lf = dc.state.font->logFont;
        // From here on `options` means the cairo object and hides the ETO_ flags, so tests of
        // those flags belong above this line.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, lf.lfQuality == NONANTIALIASED_QUALITY
                                                      ? CAIRO_ANTIALIAS_NONE
                                                      : CAIRO_ANTIALIAS_GRAY);
        // Hinting is switched off so that cairo does not adjust shapes or metrics; spacing comes
        // from the run's own advances.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_set_font_options(cr, options);
        // Cairo keeps its own copy of the options, so they can be released at once.
        cairo_font_options_destroy(options);
        cairo_set_font_face(cr, run.font.face->cairoFace);
        cairo_matrix_t fontMatrix;
        cairo_matrix_init_scale(&fontMatrix, run.font.em * run.font.stretch, run.font.em);
        // Escapement is in tenths of a degree, counterclockwise. Cairo's y axis points down, so
        // the angle is negated: 900 becomes -pi/2, a quarter turn to the left.
        if (lf.lfEscapement) cairo_matrix_rotate(&fontMatrix, -lf.lfEscapement * M_PI / 1800.0);
        cairo_set_font_matrix(cr, &fontMatrix);
        COLORREF fg = Resolve(dc, dc.state.textColour);
        cairo_set_source_rgb(cr, Red(fg), Green(fg), Blue(fg));
        std::vector<cairo_glyph_t> glyphs;
        double pen = left;
        for (size_t i = 0; i < run.glyphs.size(); ++i) {
            // Each glyph gets an absolute position from the rounded advances, so the drawn text
            // ends exactly at `left + run.width`.
            glyphs.push_back({run.glyphs[i], pen, baseline});
            pen += run.advances[i];
        }
        if (!run.font.face->standIn) cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
        // Position and thickness are in font units, with positive positions above the baseline. At
        // a scale of 0.01, position -100 and thickness 50 give a line one pixel thick, one pixel
        // below the baseline. The minimum of 1 keeps thin lines visible at small sizes.
        auto line = [&](double position, double thickness) {
            double t = std::max(1.0, std::round(thickness * run.font.Scale()));
            cairo_rectangle(cr, left, std::round(baseline - position * run.font.Scale()), run.width,
                            t);
            cairo_fill(cr);
        };
        if (lf.lfUnderline)
            line(run.font.face->underlinePosition, run.font.face->underlineThickness);
        // A face that gives 0 for the strikeout values gets a third of its ascent as position and
        // a twentieth of the em as thickness, for example 50 of 1000 units.
        if (lf.lfStrikeOut)
            line(run.font.face->strikeoutPosition ? run.font.face->strikeoutPosition
                                                  : run.font.face->winAscent / 3,
                 run.font.face->strikeoutSize ? run.font.face->strikeoutSize
                                              : run.font.face->unitsPerEm / 20);
    });
}

BOOL TextOutCore(HDC handle, int x, int y, UINT options, const RECT* rect, std::u16string_view text,
                 const INT* dx, const char* op) {
    // Measuring, drawing and moving the current position happen under one lock, so another thread
    // cannot change the DC between them.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return FALSE;
    Run run = Measure(*dc, text, dx);
    bool updateCp = dc->state.textAlign & TA_UPDATECP;
    double deviceX, deviceY;
    // With TA_UPDATECP the `x` and `y` arguments are ignored and the text starts at the current
    // position.
    if (updateCp) {
        std::tie(deviceX, deviceY) = ToDevice(*dc, dc->state.currentPos.x, dc->state.currentPos.y);
    } else {
        std::tie(deviceX, deviceY) = ToDevice(*dc, x, y);
    }
    DrawRun(*dc, deviceX, deviceY, run, options, rect, text, op);
    if (updateCp) {
        // The current position moves past the run (left alignment) or to its start (right).
        UINT align = dc->state.textAlign;
        double sx = dc->state.mapMode == MM_TEXT ? 1.0 : ScaleX(*dc);
        // The run is measured in device units but the current position is logical: a width of 48
        // at a scale of 0.5 moves it by 96.
        LONG logicalWidth = LONG(std::lround(run.width / sx));
        // Centred text leaves the current position where it was. No alignment changes its y.
        if ((align & TA_CENTER) == TA_CENTER) {
        } else if (align & TA_RIGHT) {
            dc->state.currentPos.x -= logicalWidth;
        } else {
            dc->state.currentPos.x += logicalWidth;
        }
    }
    return TRUE;
}

}  // namespace

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    // Null text is accepted only with a count of 0, which draws an empty run and succeeds.
    if (count < 0 || (!text && count > 0)) return FALSE;
    return TextOutCore(dc, x, y, 0, nullptr, std::u16string_view(text ? text : u"", size_t(count)),
                       nullptr, "TextOut");
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    if (count < 0 || (!text && count > 0)) return FALSE;
    // The converted string must stay alive until TextOutCore returns, because only a view of it is
    // passed on.
    std::u16string wide = FromNarrow(text, count);
    return TextOutCore(dc, x, y, 0, nullptr, wide, nullptr, "TextOut");
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx) {
    // A call with no text is valid: with ETO_OPAQUE and a rectangle it serves as a plain rectangle
    // fill.
    if (!text && count > 0) return FALSE;
    return TextOutCore(dc, x, y, options, rect, std::u16string_view(text ? text : u"", count), dx,
                       "ExtTextOut");
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx) {
    if (!text && count > 0) return FALSE;
    std::u16string wide = FromNarrow(text, int(count));
    return TextOutCore(dc, x, y, options, rect, wide, dx, "ExtTextOut");
}

BOOL GetTextExtentPoint32W(HDC handle, LPCWSTR text, int count, LPSIZE size) {
    if (!size || count < 0 || (!text && count > 0)) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return FALSE;
    // Uses the same measuring as drawing, so extra character spacing is included in the result.
    Run run = Measure(*dc, std::u16string_view(text ? text : u"", size_t(count)), nullptr);
    double sx = dc->state.mapMode == MM_TEXT ? 1.0 : ScaleX(*dc);
    double sy = dc->state.mapMode == MM_TEXT ? 1.0 : ScaleY(*dc);
    size->cx = LONG(std::lround(run.width / sx));
    size->cy = LONG(std::lround(run.font.metrics.tmHeight / sy));
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
    if (count < 0) return FALSE;
    std::u16string wide = FromNarrow(text, count);
    return GetTextExtentPoint32W(dc, wide.c_str(), int(wide.size()), size);
}

BOOL GetTextExtentExPointW(HDC handle, LPCWSTR text, int count, int maxExtent, LPINT fit,
                           LPINT extents, LPSIZE size) {
    if (!size || count < 0 || (!text && count > 0)) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return FALSE;
    Run run = Measure(*dc, std::u16string_view(text ? text : u"", size_t(count)), nullptr);
    int total = 0, fitting = 0;
    // The loop does not stop at the limit, because `extents` and `size` cover the whole string.
    // Advances of 5, 5, 5 with a limit of 12 give extents 5, 10, 15 and a fit of 2.
    for (size_t i = 0; i < run.advances.size(); ++i) {
        total += run.advances[i];
        if (extents) extents[i] = total;
        if (total <= maxExtent) fitting = int(i) + 1;
    }
    if (fit) *fit = fitting;
    size->cx = total;
    size->cy = run.font.metrics.tmHeight;
    return TRUE;
}

// ---------------------------------------------------------------- DrawText

namespace {

struct Line {
    std::u16string text;
    // Counts in `text` after the prefix marks have been removed; -1 means that nothing is
    // underlined.
    int prefixUnderline = -1;  // index of the character after '&'
};

int Width(const DC& dc, std::u16string_view text) {
    return Measure(dc, text, nullptr).width;
}

// Splits into lines (and words when breaking) in device units.
std::vector<Line> Layout(const DC& dc, std::u16string text, UINT format, int width) {
    // A tab becomes eight spaces whatever its column. This runs before the split, so the spaces
    // also count as break points.
    if (format & DT_EXPANDTABS) {
        std::u16string expanded;
        for (char16_t c : text) {
            if (c == u'\t')
                expanded += u"        ";
            else
                expanded.push_back(c);
        }
        text = expanded;
    }
    std::vector<std::u16string> paragraphs;
    if (format & DT_SINGLELINE) {
        // CR and LF are replaced one by one, so a CR LF pair becomes two spaces.
        for (auto& c : text)
            if (c == u'\r' || c == u'\n') c = u' ';
        paragraphs.push_back(text);
    } else {
        std::u16string current;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'\r' || text[i] == u'\n') {
                paragraphs.push_back(current);
                current.clear();
                // CR LF counts as one break, while a lone CR or LF also ends a line.
                if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            } else {
                current.push_back(text[i]);
            }
        }
        // The rest is added even when empty, so the result has at least one line, and "a" followed
        // by a newline gives two.
        paragraphs.push_back(current);
    }
    std::vector<Line> lines;
    for (auto& paragraph : paragraphs) {
        // DT_SINGLELINE wins over DT_WORDBREAK.
        if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
            lines.push_back({paragraph});
            continue;
        }
        std::u16string line;
        size_t i = 0;
        // The bound includes the end so that an empty paragraph still runs once and yields an
        // empty line. For "one two", i goes 0, 4, 8 and stops past the length of 7.
        while (i <= paragraph.size()) {
            size_t end = paragraph.find(u' ', i);
            if (end == std::u16string::npos) end = paragraph.size();
            std::u16string word = paragraph.substr(i, end - i);
            std::u16string candidate = line.empty() ? word : line + u" " + word;
            // The first word on a line is taken without a test, so a word wider than the rectangle
            // stays whole and overflows. The space at a break is dropped.
            if (!line.empty() && Width(dc, candidate) > width) {
                lines.push_back({line});
                line = word;
            } else {
                line = candidate;
            }
            i = end + 1;
        }
        lines.push_back({line});
    }
    if (!(format & DT_NOPREFIX)) {
        for (auto& line : lines) {
            std::u16string out;
            for (size_t i = 0; i < line.text.size(); ++i) {
                // "Save &As" becomes "Save As" with index 5, and "A&&B" becomes "A&B" with no
                // underline. A single & at the very end is kept as text. If a line has several
                // marks, the last one wins.
                if (line.text[i] == u'&' && i + 1 < line.text.size()) {
                    ++i;
                    if (line.text[i] != u'&') line.prefixUnderline = int(out.size());
                }
                out.push_back(line.text[i]);
            }
            line.text = out;
        }
    }
    return lines;
}

}  // namespace

int DrawTextW(HDC handle, LPCWSTR text, int count, LPRECT rect, UINT format) {
    if (!text || !rect) return 0;
    // Layout works on a copy, so the caller's text is not changed. A negative count means the text
    // ends at its null character.
    std::u16string content = count < 0 ? std::u16string(text) : std::u16string(text, size_t(count));
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return 0;
    // DrawText works in logical units with MM_TEXT semantics for layout.
    SizedFont font = SizeFont(*dc);
    int lineHeight = font.metrics.tmHeight +
                     ((format & DT_EXTERNALLEADING) ? font.metrics.tmExternalLeading : 0);
    int rectWidth = rect->right - rect->left;
    auto lines = Layout(*dc, content, format, rectWidth);
    if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE) && !lines.empty()) {
        // The reference changes the stored line, so the width, the alignment and the drawing below
        // all use the shortened text. If not even the dots fit, the line becomes just "...".
        auto& line = lines[0].text;
        if (Width(*dc, line) > rectWidth) {
            while (!line.empty() && Width(*dc, line + u"...") > rectWidth) line.pop_back();
            line += u"...";
        }
    }
    int maxWidth = 0;
    for (auto& line : lines) maxWidth = std::max(maxWidth, Width(*dc, line.text));
    int totalHeight = lineHeight * int(lines.size());
    // Only the right and bottom edges are changed and nothing is drawn. Three lines of height 16
    // set the bottom to top + 48.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + maxWidth;
        rect->bottom = rect->top + totalHeight;
        return totalHeight;
    }
    int y = rect->top;
    // Vertical placement applies to single-line text only. A line of 16 centred in a height of 40
    // starts 12 below the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    // The positions below are top left corners, so the DC's own alignment is suspended. This also
    // switches off TA_UPDATECP, which would make TextOutCore ignore them. An early return added
    // before the restore would leave the DC altered.
    UINT savedAlign = dc->state.textAlign;
    dc->state.textAlign = TA_LEFT | TA_TOP;
    for (auto& line : lines) {
        // Each line is aligned on its own: a width of 40 in a rectangle of 100 starts at 30 when
        // centred and at 60 when right-aligned.
        int w = Width(*dc, line.text);
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rectWidth - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        TextOutCore(handle, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED,
                    (format & DT_NOCLIP) ? nullptr : rect, line.text, nullptr, "DrawText");
        if (line.prefixUnderline >= 0 && !(format & DT_HIDEPREFIX)) {
            // The underline runs from the width of the text before the marked character to the
            // width including it. With 7 units per character and index 5, it spans 35 to 42.
            int start =
                Width(*dc, std::u16string_view(line.text).substr(0, size_t(line.prefixUnderline)));
            int end = Width(
                *dc, std::u16string_view(line.text).substr(0, size_t(line.prefixUnderline) + 1));
            HPEN pen = CreatePen(PS_SOLID, 1, dc->state.textColour);
            HGDIOBJ old = SelectObject(handle, pen);
            int underlineY = y + font.metrics.tmAscent + 1;
            MoveToEx(handle, x + start, underlineY, nullptr);
            LineTo(handle, x + end, underlineY);
            // The old pen goes back before the delete, as a pen should not be deleted while it is
            // selected into a DC.
            SelectObject(handle, old);
            DeleteObject(pen);
        }
        y += lineHeight;
    }
    dc->state.textAlign = savedAlign;
    return totalHeight;
}

int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
    if (!text) return 0;
    // The length is resolved here because FromNarrow would turn a negative count into an empty
    // string. DrawTextW checks `rect`.
    std::u16string wide = FromNarrow(text, count < 0 ? int(std::strlen(text)) : count);
    return DrawTextW(dc, wide.c_str(), int(wide.size()), rect, format);
}

// The extra parameters are ignored, and `text` is not modified whatever the format flags say,
// since DrawTextW works on its own copy.
int DrawTextExW(HDC dc, LPWSTR text, int count, LPRECT rect, UINT format, DRAWTEXTPARAMS*) {
    return DrawTextW(dc, text, count, rect, format);
}
