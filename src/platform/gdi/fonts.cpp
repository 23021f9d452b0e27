// Fonts: LOGFONT to face through the face-name table and fontconfig, metrics
// from FreeType, application fonts, enumeration and the Windows folder.
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/gdi/internal/fonts.h"
#include "platform/testing.h"

namespace platform::gdi {

namespace {

// FreeType library, the face cache and the application fonts.  Guarded by
// Lock(); any thread.
struct FontState {
    FT_Library library = nullptr;
    // The key is family, bold and italic, as in "Liberation Sans|1|0" for a bold upright face. The
    // map has to be emptied whenever the set of fonts changes, since an entry may then name a
    // worse match than fontconfig would now give.
    std::map<std::string, std::shared_ptr<FontFace>> faces;  // by request key
    // Holds a path once however often it was added. RebuildAppFonts() replays this list into
    // fontconfig, so the two must change together.
    std::vector<std::string> appFonts;                       // host paths added
    std::string windowsFolder;                               // host path; empty = default
};
FontState& Fonts() {
    static FontState state;
    return state;
}

// Creates the library on first use. The test and the creation are two steps, so the caller must
// hold Lock().
FT_Library Library() {
    auto& state = Fonts();
    if (!state.library) FT_Init_FreeType(&state.library);
    return state.library;
}

// Folds A to Z and leaves other letters alone, which is enough for comparing face names with the
// lower-case keys and with fontconfig's names: "Tahoma" becomes "tahoma", while an accented
// capital stays as it is.
std::u16string Lower(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return out;
}

// The faces the program names, pinned to metric-compatible families.
std::string Family(std::u16string_view face) {
    // Keys must be lower case, because the name is lowered before the lookup. "Courier New" finds
    // "courier new" and gives "Liberation Mono"; an empty name gives "Liberation Sans"; a name
    // without an entry goes to fontconfig in its own spelling.
    static const std::map<std::u16string, std::string> table = {
        {u"arial", "Liberation Sans"},        {u"ms sans serif", "Liberation Sans"},
        {u"ms shell dlg", "Liberation Sans"}, {u"ms shell dlg 2", "Liberation Sans"},
        {u"tahoma", "Liberation Sans"},       {u"times new roman", "Liberation Serif"},
        {u"courier new", "Liberation Mono"},  {u"courier", "Liberation Mono"},
        {u"glyphora", "Glyphora Extra"},      {u"", "Liberation Sans"},
    };
    auto found = table.find(Lower(face));
    if (found != table.end()) return found->second;
    return Utf8FromWide(face);
}

// The music faces never fall back to another family.
bool IsMusicFamily(const std::string& family) {
    // An exact comparison suffices for names that came through the table in Family(), which yields
    // this very spelling.
    return family == "Glyphora Extra";
}

// Bumped whenever the set of fonts changes: a font object resolved under an
// older set looks its face up again when it is next used.
std::atomic<unsigned> g_fontSetGeneration{1};

// fontconfig can drop its application fonts only all together, so removing one means clearing them
// and adding the remaining paths again. Change the appFonts list first, then call this under
// Lock().
void RebuildAppFonts() {
    FcConfigAppFontClear(nullptr);
    for (auto& path : Fonts().appFonts)
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()));
}

// FT_Faces cairo has finished with, waiting to be freed under Lock().  Never
// destroyed: the face cache's own destruction at exit still adds to them.
std::mutex& ReleasedFacesMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<FT_Face>& ReleasedFaces() {
    static auto* faces = new std::vector<FT_Face>;
    return *faces;
}
// Must run under Lock(), since FT_Done_Face changes the shared FreeType library. The list is
// swapped out first, so the small mutex is held briefly and a thread on which cairo releases a
// face does not wait while faces are being freed.
void FreeReleasedFaces() {
    std::vector<FT_Face> faces;
    {
        std::lock_guard<std::mutex> guard(ReleasedFacesMutex());
        faces.swap(ReleasedFaces());
    }
    for (FT_Face face : faces) FT_Done_Face(face);
}

// Opens one face of a font file and reads its measurements, all kept in font design units so that
// SizeFont() can scale them to any size. Gives null when FreeType cannot open the file. The caller
// holds Lock().
std::shared_ptr<FontFace> OpenFace(const std::string& file, int index) {
    FreeReleasedFaces();
    FT_Face ft = nullptr;
    if (FT_New_Face(Library(), file.c_str(), index, &ft) != 0) return nullptr;
    auto face = std::make_shared<FontFace>();
    face->file = file;
    face->index = index;
    face->ftFace = ft;
    // A font without outlines can report 0 units per em. SizeFont() divides by this value, so it
    // must not stay 0.
    face->unitsPerEm = ft->units_per_EM ? ft->units_per_EM : 2048;
    face->family = WideFromUtf8(ft->family_name ? ft->family_name : "");
    // These tables belong to the FT_Face and must not be freed here. A pointer is null when the
    // font lacks the table, hence the tests below.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST));
    // FreeType marks an absent OS/2 table with version 0xFFFF. A table whose two Windows heights
    // are both 0 is passed over as well, because the sum of ascent and descent is a divisor in
    // SizeFont().
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
        face->winAscent = os2->usWinAscent;
        face->winDescent = os2->usWinDescent;
        face->averageWidth = os2->xAvgCharWidth;
        face->weightClass = os2->usWeightClass;
        face->strikeoutPosition = os2->yStrikeoutPosition;
        face->strikeoutSize = os2->yStrikeoutSize;
    } else {
        face->winAscent = ft->ascender;
        // FreeType counts the descender as negative below the baseline while winDescent is a
        // positive distance, so -434 becomes 434.
        face->winDescent = -ft->descender;
    }
    if (hhea) face->lineGap = hhea->Line_Gap;
    face->maxAdvance = ft->max_advance_width;
    face->italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    face->fixedPitch = FT_IS_FIXED_WIDTH(ft);
    if (post) {
        face->underlinePosition = post->underlinePosition;
        face->underlineThickness = post->underlineThickness;
    }
    // The average width GDI reports for the faces the program names is the
    // weighted lower-case average (the older OS/2 definition, which the pinned
    // faces' originals carry); faces without all the letters keep their own.
    static const int weights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6,  35, 20, 56,
                                    56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2,  166};
    // The 27 weights stand for a to z and then the space, and add up to 1000, which is why the sum
    // is divided by 1000 below. If every one of these characters were 1000 units wide, the sum
    // would be 1000000 and the average 1000.
    long weighted = 0;
    bool complete = true;
    for (int i = 0; i < 27 && complete; ++i) {
        unsigned glyph;
        int advance = face->Advance(i < 26 ? char16_t(u'a' + i) : u' ', &glyph);
        // The first character without a glyph ends the loop, and the partial sum is then dropped.
        complete = glyph != 0;
        weighted += long(advance) * weights[i];
    }
    if (complete) face->averageWidth = int(weighted / 1000);
    // A font that gave no usable width gets half an em, such as 1024 of 2048 units. SizeFont()
    // divides by the average width when a width is requested, so it has to be positive.
    if (face->averageWidth <= 0) face->averageWidth = face->unitsPerEm / 2;
    FT_UInt glyph;
    // Walks the character map in ascending order until FreeType reports glyph 0, the sign that no
    // characters are left. Codes above 0xFFFF do not move the last character, as the metrics hold
    // 16-bit characters. With an empty map the loop does not run.
    FT_ULong first = FT_Get_First_Char(ft, &glyph), last = first;
    for (FT_ULong c = first; glyph != 0; c = FT_Get_Next_Char(ft, c, &glyph))
        if (c <= 0xFFFF) last = c;
    face->firstChar = char16_t(std::min<FT_ULong>(first, 0xFFFF));
    face->lastChar = char16_t(last);
    face->cairoFace = cairo_ft_font_face_create_for_ft_face(ft, 0);
    // Cairo keeps faces (and their glyphs) cached by the FT_Face address after
    // we drop ours; freeing the FT_Face before cairo lets go would let a face
    // opened later at the same address draw the old face's glyphs.  So the
    // FT_Face goes with cairo's last reference; as cairo may let go on any
    // thread and under its own locks, it only joins a list then, and the next
    // face opened under Lock() frees it.
    static cairo_user_data_key_t ownerKey;
    // The address of ownerKey identifies the attached data, so it has to be one static object. If
    // attaching fails, ftFaceOwnedByCairo is not set and the FontFace destructor frees the FT_Face
    // itself.
    if (face->cairoFace &&
        cairo_font_face_set_user_data(face->cairoFace, &ownerKey, ft, [](void* data) {
            std::lock_guard<std::mutex> guard(ReleasedFacesMutex());
            ReleasedFaces().push_back(static_cast<FT_Face>(data));
        }) == CAIRO_STATUS_SUCCESS)
        face->ftFaceOwnedByCairo = true;
    return face;
}

// The fontconfig match for a family, with the full name of what was found.
std::shared_ptr<FontFace> Match(const std::string& family, int weight, bool italic) {
    // Builds a request, lets fontconfig complete it and opens the file of the nearest font. The
    // result may belong to another family than the one asked for; FaceFor() checks that where it
    // matters.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // fontconfig has its own weight scale, so the Windows value is converted: 400 becomes 80 and
    // 700 becomes 200. A weight of 0 means no preference and is taken as normal.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight ? weight : 400));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions have to come before FcFontMatch: the first applies the configured rules
    // and aliases, the second fills in properties still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    // The strings read from the match belong to it, so the pattern is destroyed only after the
    // file has been opened and the full name copied.
    FcPatternGetString(match, FC_FILE, 0, &file);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    std::shared_ptr<FontFace> face;
    if (file) face = OpenFace(reinterpret_cast<const char*>(file), index);
    FcChar8* fullName = nullptr;
    if (face && FcPatternGetString(match, FC_FULLNAME, 0, &fullName) == FcResultMatch)
        face->fullName = WideFromUtf8(reinterpret_cast<const char*>(fullName));
    FcPatternDestroy(match);
    return face;
}

// An unset or empty XDG_DATA_HOME falls back to .local/share under HOME, or under /tmp when HOME
// is unset. HOME=/home/u gives the base /home/u/.local/share.
std::string DefaultWindowsFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base =
        data && *data
            ? data
            : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.local/share";
    return base + "/melvanta/Windows";
}

// The one static instance registers the reset during start-up, so tests get it without calling
// anything in this module.
struct FontsResetHook {
    FontsResetHook() {
        testing::RegisterReset([] {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            auto& state = Fonts();
            // Fonts that still hold a face keep it alive through their shared pointer. The new
            // generation makes SizeFont() look the face up again at their next use.
            state.faces.clear();
            ++g_fontSetGeneration;
            // Skipped when no font was added, so that a reset does not touch fontconfig
            // needlessly.
            if (!state.appFonts.empty()) {
                state.appFonts.clear();
                RebuildAppFonts();
            }
            state.windowsFolder.clear();
        });
    }
} fontsResetHook;

}  // namespace

// Exactly one side frees the FT_Face. Normally the callback attached in OpenFace() queues it once
// cairo's last reference goes, which may be later than this call; the direct FT_Done_Face is for a
// face whose callback could not be attached.
FontFace::~FontFace() {
    if (cairoFace) cairo_font_face_destroy(cairoFace);
    if (ftFace && !ftFaceOwnedByCairo) FT_Done_Face(static_cast<FT_Face>(ftFace));
}

// Gives the width in unscaled font units and writes the glyph index in every case, 0 meaning that
// the face lacks the character. A width of 0 alone does not tell that, since it is also returned
// when FreeType cannot supply the advance. The argument is a single UTF-16 unit, so the halves of
// a surrogate pair are looked up separately.
int FontFace::Advance(char16_t c, unsigned* glyph) const {
    auto ft = static_cast<FT_Face>(ftFace);
    FT_UInt index = FT_Get_Char_Index(ft, c);
    *glyph = index;
    if (!index) return 0;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(ft, index, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
    return int(advance);
}

// The counter is atomic, so it can be read without Lock().
unsigned FontSetGeneration() {
    return g_fontSetGeneration.load();
}

// Maps a font request to a shared face, asking fontconfig only the first time a key is seen. Of
// the request, just the name, weight and italic flag matter here; height and width are applied
// later by SizeFont().
std::shared_ptr<FontFace> FaceFor(const LOGFONTW& logFont) {
    // The lock is recursive because callers such as GetTextMetricsW already hold it when they get
    // here through SizeFont().
    std::lock_guard<std::recursive_mutex> guard(Lock());
    std::u16string name(logFont.lfFaceName,
                        std::char_traits<char16_t>::length(logFont.lfFaceName) < LF_FACESIZE
                            ? std::char_traits<char16_t>::length(logFont.lfFaceName)
                            : LF_FACESIZE);
    std::string family = Family(name);
    int weight = logFont.lfWeight ? int(logFont.lfWeight) : 400;
    // Weights collapse into two classes split at 600, so 400 and 500 share an entry and so do 600
    // and 900. The face stored for a class is the one matched for the weight that asked first.
    std::string key =
        family + "|" + std::to_string(weight >= 600) + "|" + std::to_string(logFont.lfItalic != 0);
    auto& faces = Fonts().faces;
    auto found = faces.find(key);
    if (found != faces.end()) return found->second;
    auto face = Match(family, weight, logFont.lfItalic != 0);
    std::u16string wanted = Lower(WideFromUtf8(family));
    // fontconfig answers with some font even when the family is not installed, so the music font
    // counts as found only if the family or the full name of the result equals the request,
    // ignoring ASCII case.
    if (face && IsMusicFamily(family) && Lower(face->family) != wanted &&
        Lower(face->fullName) != wanted) {
        // A score drawn in a text face would show letters where notes belong:
        // without the music font its text keeps a text face's metrics and
        // draws nothing.
        face = Match("Liberation Sans", weight, logFont.lfItalic != 0);
        if (face) face->standIn = true;
    }
    // Reached with null when fontconfig had no match or its file could not be opened; the default
    // family is then tried.
    if (!face) face = Match("Liberation Sans", weight, logFont.lfItalic != 0);
    faces[key] = face;
    return face;
}

// Gives one device-pixel width per UTF-16 unit. Widths are rounded one by one, so a text's length
// is the sum of whole pixels, not the rounded sum. Glyph indices are appended to the caller's
// vector without clearing it.
std::vector<int> SizedFont::Advances(std::u16string_view text,
                                     std::vector<unsigned>* glyphs) const {
    std::vector<int> out;
    out.reserve(text.size());
    double scale = Scale() * stretch;
    for (char16_t c : text) {
        unsigned glyph = 0;
        int advance = face->Advance(c, &glyph);
        if (!glyph) {
            // Missing characters show the face's .notdef glyph.
            FT_Fixed notdef = 0;
            // Advance() returns 0 for a missing character, so the width of glyph 0 is asked for
            // directly.
            FT_Get_Advance(static_cast<FT_Face>(face->ftFace), 0, FT_LOAD_NO_SCALE, &notdef);
            advance = int(notdef);
        }
        out.push_back(int(std::lround(advance * scale)));
        // A missing character still adds its 0, which keeps the glyphs in step with the widths.
        if (glyphs) glyphs->push_back(glyph);
    }
    return out;
}

// Turns the font selected in a DC into a face, a scale and GDI metrics, all in device pixels. It
// may replace the face stored in the shared Font object, so the caller holds Lock().
SizedFont SizeFont(const DC& dc) {
    SizedFont sized;
    const LOGFONTW& lf = dc.state.font->logFont;
    Font& font = *dc.state.font;
    if (!font.face || font.faceGeneration != FontSetGeneration()) {
        // Stored before the lookup, so that a change of the font set during it would lead to
        // another lookup and not go unnoticed.
        font.faceGeneration = FontSetGeneration();
        font.face = FaceFor(lf);
    }
    sized.face = font.face;
    const FontFace& f = *sized.face;
    // Under MM_TEXT a logical unit is a pixel, so the height needs no conversion.
    double yScale = dc.state.mapMode == MM_TEXT ? 1.0 : ScaleY(dc);
    double cell = double(f.winAscent + f.winDescent);
    // A negative height is the em size, a positive one the whole cell of ascent plus descent. With
    // 2048 units per em and a cell of 1854 + 434 = 2288, a height of -16 gives an em of 16 pixels,
    // and 16 gives 16 * 2048 / 2288, about 14.3. Height 0 acts like a cell of 16 pixels without
    // regard to the mapping mode.
    if (lf.lfHeight < 0)
        sized.em = -lf.lfHeight * yScale;
    else if (lf.lfHeight > 0)
        sized.em = lf.lfHeight * yScale * f.unitsPerEm / cell;
    else
        sized.em = 16 * f.unitsPerEm / cell;  // height 0: the default size
    double scale = sized.em / f.unitsPerEm;
    int natural = int(std::lround(f.averageWidth * scale));
    // lfWidth asks for an average character width and 0 keeps the natural one. With a natural
    // average of 7 pixels, a width of 14 gives a stretch of 2; the sign is ignored. A font so
    // small that its average rounds to 0 is left unstretched.
    if (lf.lfWidth != 0 && natural > 0) {
        double xScale = dc.state.mapMode == MM_TEXT ? 1.0 : ScaleX(dc);
        sized.stretch = std::fabs(lf.lfWidth * xScale) / (f.averageWidth * scale);
    }
    TEXTMETRICW& tm = sized.metrics;
    // Ascent and descent are rounded first and the height is their sum, so the three agree. At an
    // em of 16 with 2048 units, 1854 and 434 become 14.48 and 3.39, thus 14 + 3 = 17, although
    // 17.875 rounded as a whole would be 18. The internal leading is then 17 - 16 = 1.
    tm.tmAscent = LONG(std::lround(f.winAscent * scale));
    tm.tmDescent = LONG(std::lround(f.winDescent * scale));
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - LONG(std::lround(sized.em)));
    tm.tmExternalLeading = std::max<LONG>(0, LONG(std::lround(f.lineGap * scale)) - 0);
    tm.tmAveCharWidth = LONG(std::lround(f.averageWidth * scale * sized.stretch));
    tm.tmMaxCharWidth = LONG(std::lround(f.maxAdvance * scale * sized.stretch));
    // Reports the weight that was requested, not that of the face found.
    tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = f.firstChar;
    tm.tmLastChar = f.lastChar;
    // A font whose first character is a control code reports 0x1F; one that starts at the space
    // reports 0x20.
    tm.tmDefaultChar = f.firstChar <= 0x1F ? 0x1F : f.firstChar;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = lf.lfItalic ? 255 : 0;
    tm.tmUnderlined = lf.lfUnderline ? 255 : 0;
    tm.tmStruckOut = lf.lfStrikeOut ? 255 : 0;
    // The "fixed pitch" bit is set for variable-pitch fonts (sic, as GDI reports).
    tm.tmPitchAndFamily = BYTE(TMPF_TRUETYPE | TMPF_VECTOR | (f.fixedPitch ? 0 : TMPF_FIXED_PITCH));
    // The symbol set is passed through; any other requested character set is reported as ANSI.
    tm.tmCharSet = lf.lfCharSet == SYMBOL_CHARSET ? SYMBOL_CHARSET : ANSI_CHARSET;
    return sized;
}

std::u16string WideFromUtf8(const std::string& text) {
    return crt::Utf16FromUtf8(text);
}

// Text that cannot be converted becomes an empty string.
std::string Utf8FromWide(std::u16string_view text) {
    return crt::Utf8FromUtf16(text, false).value_or("");
}

// A null or unconvertible path becomes an empty string, which AddFont() and RemoveFont() treat as
// a font that is not there.
std::string HostPathOf(const char16_t* windowsPath) {
    if (!windowsPath) return {};
    return crt::ToHostPath(windowsPath).value_or("");
}

std::string WindowsFolderHost() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& folder = Fonts().windowsFolder;
    return folder.empty() ? DefaultWindowsFolder() : folder;
}

}  // namespace platform::gdi

namespace platform::testing::gdi {
// An empty path brings the default folder back, since WindowsFolderHost() takes empty to mean
// unset.
void SetWindowsFolder(const std::string& hostPath) {
    std::lock_guard<std::recursive_mutex> guard(platform::gdi::Lock());
    platform::gdi::Fonts().windowsFolder = hostPath;
}
}  // namespace platform::testing::gdi

using namespace platform::gdi;

// Copies the request and registers the font without looking for a face; SizeFont() does that at
// first use, so creating a font does not fail because its family is missing.
HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
    if (!logFont) return nullptr;
    auto font = std::make_shared<Font>();
    font->logFont = *logFont;
    // GetTextFaceW reads the name as a terminated string, so the last unit is forced to 0 whatever
    // the caller passed.
    font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    return ToHandle<HFONT>(Register(font));
}

HFONT CreateFontIndirectA(const LOGFONTA* logFont) {
    if (!logFont) return nullptr;
    LOGFONTW wide{};
    // The fields before the face name have the same layout in both structures, so they can be
    // copied as one block; just the name needs converting.
    std::memcpy(&wide, logFont, offsetof(LOGFONTA, lfFaceName));
    std::u16string face = platform::crt::WideFromCp1252(
        std::string_view(logFont->lfFaceName, strnlen(logFont->lfFaceName, LF_FACESIZE)));
    // At most LF_FACESIZE - 1 units are copied into the zeroed structure, which leaves the name
    // terminated.
    std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), wide.lfFaceName);
    return CreateFontIndirectW(&wide);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    // The values are positional and must follow the field order of LOGFONTW. The DWORD arguments
    // keep only their low byte, as the fields are bytes.
    LOGFONTW lf{height,
                width,
                escapement,
                orientation,
                weight,
                BYTE(italic),
                BYTE(underline),
                BYTE(strikeOut),
                BYTE(charSet),
                BYTE(outPrecision),
                BYTE(clipPrecision),
                BYTE(quality),
                BYTE(pitchAndFamily),
                {}};
    // Without a face the name stays empty, which Family() maps to its default.
    if (face)
        std::char_traits<char16_t>::copy(
            lf.lfFaceName, face,
            std::min<size_t>(std::char_traits<char16_t>::length(face), LF_FACESIZE - 1));
    return CreateFontIndirectW(&lf);
}

BOOL GetTextMetricsW(HDC handle, LPTEXTMETRICW metrics) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !metrics) return FALSE;
    SizedFont sized = SizeFont(*dc);
    *metrics = sized.metrics;
    // Back to logical units under a mapping mode.
    if (dc->state.mapMode != MM_TEXT) {
        // SizeFont() works in pixels, so vertical values are divided by the vertical scale and
        // widths by the horizontal one. Each is rounded alone: at a scale of 2, ascent 13 and
        // descent 3 become 7 and 2, while height 16 becomes 8, so the sum may differ from the
        // height by one.
        double sy = ScaleY(*dc), sx = ScaleX(*dc);
        auto y = [&](LONG v) { return LONG(std::lround(v / sy)); };
        auto x = [&](LONG v) { return LONG(std::lround(v / sx)); };
        metrics->tmHeight = y(metrics->tmHeight);
        metrics->tmAscent = y(metrics->tmAscent);
        metrics->tmDescent = y(metrics->tmDescent);
        metrics->tmInternalLeading = y(metrics->tmInternalLeading);
        metrics->tmExternalLeading = y(metrics->tmExternalLeading);
        metrics->tmAveCharWidth = x(metrics->tmAveCharWidth);
        metrics->tmMaxCharWidth = x(metrics->tmMaxCharWidth);
    }
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
    TEXTMETRICW wide;
    if (!metrics || !GetTextMetricsW(dc, &wide)) return FALSE;
    // Everything before tmFirstChar consists of the same LONG fields in both structures. The
    // characters that follow differ in size and are set one by one.
    std::memcpy(metrics, &wide, offsetof(TEXTMETRICW, tmFirstChar));
    // Characters beyond a byte are capped, so a last character of 0xFFFC is reported as 0xFF.
    auto narrow = [](WCHAR c) { return BYTE(c > 0xFF ? 0xFF : c); };
    metrics->tmFirstChar = narrow(wide.tmFirstChar);
    metrics->tmLastChar = narrow(wide.tmLastChar);
    metrics->tmDefaultChar = narrow(wide.tmDefaultChar);
    metrics->tmBreakChar = narrow(wide.tmBreakChar);
    metrics->tmItalic = wide.tmItalic;
    metrics->tmUnderlined = wide.tmUnderlined;
    metrics->tmStruckOut = wide.tmStruckOut;
    metrics->tmPitchAndFamily = wide.tmPitchAndFamily;
    metrics->tmCharSet = wide.tmCharSet;
    return TRUE;
}

// Returns the name the program asked for, not the family that was substituted for it.
int GetTextFaceW(HDC handle, int count, LPWSTR face) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return 0;
    std::u16string name = dc->state.font->logFont.lfFaceName;
    // Without a buffer the result counts the terminator, with one it does not: "Arial" gives 6 and
    // then 5. A buffer of 4 receives "Ari" and the result is 3.
    if (!face) return int(name.size()) + 1;
    if (count <= 0) return 0;
    size_t n = std::min<size_t>(name.size(), size_t(count - 1));
    std::copy_n(name.begin(), n, face);
    face[n] = 0;
    return int(n);
}

BOOL GetCharWidth32W(HDC handle, UINT first, UINT last, LPINT widths) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    // The limit of 0xFFFF keeps the narrowing to char16_t exact. The caller's array needs last -
    // first + 1 entries.
    if (!dc || !widths || last < first || last > 0xFFFF) return FALSE;
    SizedFont sized = SizeFont(*dc);
    std::u16string chars;
    for (UINT c = first; c <= last; ++c) chars.push_back(char16_t(c));
    auto advances = sized.Advances(chars, nullptr);
    std::copy(advances.begin(), advances.end(), widths);
    return TRUE;
}

BOOL GetCharABCWidthsW(HDC handle, UINT first, UINT last, LPABC widths) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !widths || last < first || last > 0xFFFF) return FALSE;
    SizedFont sized = SizeFont(*dc);
    auto ft = static_cast<FT_Face>(sized.face->ftFace);
    double scale = sized.Scale() * sized.stretch;
    for (UINT c = first; c <= last; ++c) {
        unsigned glyph;
        int advance = sized.face->Advance(char16_t(c), &glyph);
        // Used as it stands when the glyph is absent or will not load: the whole advance counts as
        // the middle part.
        ABC abc{0, UINT(std::lround(advance * scale)), 0};
        // FreeType loads into a single slot per face, so the measurements have to be read before
        // the next load and under Lock().
        if (glyph && FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE) == 0) {
            double a = ft->glyph->metrics.horiBearingX * scale;
            double b = ft->glyph->metrics.width * scale;
            abc.abcA = int(std::lround(a));
            abc.abcB = UINT(std::max(0L, std::lround(b)));
            // C is what remains of the rounded advance, so A + B + C equals it in spite of
            // rounding: an advance of 9 with A = 1 and B = 7 leaves C = 1. It turns negative when
            // the glyph reaches past its advance.
            abc.abcC = int(std::lround(advance * scale)) - abc.abcA - int(abc.abcB);
        }
        widths[c - first] = abc;
    }
    return TRUE;
}

// ---------------------------------------------------------------- enumeration

int EnumFontFamiliesExW(HDC handle, LPLOGFONTW logFont, FONTENUMPROCW callback, LPARAM lParam,
                        DWORD) {
    // The names are gathered under the lock first and reported afterwards, so the callback may
    // call back into this module or change the fonts without disturbing the list being walked.
    if (!callback || !logFont) return 0;
    std::vector<std::pair<std::string, std::string>> families;  // family, full name
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        if (!LookupDC(handle)) return 0;
        // An empty name lists all families; otherwise one is reported only if its whole name
        // matches, ignoring ASCII case.
        std::u16string wanted = Lower(std::u16string(logFont->lfFaceName));
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_STYLE, nullptr);
        FcFontSet* set = FcFontList(nullptr, pattern, objects);
        std::set<std::string> seen;
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            // A font file may carry several family names, for instance in different languages, and
            // each is considered.
            for (int f = 0;
                 FcPatternGetString(set->fonts[i], FC_FAMILY, f, &family) == FcResultMatch; ++f) {
                std::string name = reinterpret_cast<const char*>(family);
                if (!wanted.empty() && Lower(WideFromUtf8(name)) != wanted) continue;
                FcChar8* full = nullptr;
                std::string fullName = name;
                if (FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &full) == FcResultMatch)
                    fullName = reinterpret_cast<const char*>(full);
                // Regular, bold and other styles share a family name, so the first one met is kept
                // and supplies the full name.
                if (seen.insert(name).second) families.push_back({name, fullName});
            }
        }
        // The pinned names count as installed families.
        for (const char16_t* alias :
             {u"Arial", u"Times New Roman", u"MS Sans Serif", u"Courier New"}) {
            std::string name = Utf8FromWide(alias);
            // A pinned name that fontconfig has already listed is not reported twice.
            if ((wanted.empty() || Lower(alias) == wanted) && seen.insert(name).second)
                families.push_back({name, name});
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    // The result stays 1 when nothing matched. Otherwise it is the callback's last value, and 0
    // from the callback ends the enumeration.
    int result = 1;
    for (auto& [family, fullName] : families) {
        ENUMLOGFONTEXW elf{};
        elf.elfLogFont = *logFont;
        std::u16string f = WideFromUtf8(family), full = WideFromUtf8(fullName);
        std::copy_n(f.begin(), std::min<size_t>(f.size(), LF_FACESIZE - 1),
                    elf.elfLogFont.lfFaceName);
        // The structure began as a copy of the caller's, whose buffer may hold anything past its
        // own terminator, so the name is terminated explicitly.
        elf.elfLogFont.lfFaceName[std::min<size_t>(f.size(), LF_FACESIZE - 1)] = 0;
        std::copy_n(full.begin(), std::min<size_t>(full.size(), LF_FULLFACESIZE - 1),
                    elf.elfFullName);
        TEXTMETRICW tm{};
        {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            // The DC is looked up again for each family because an earlier callback may have
            // deleted it; the metrics then stay zero.
            if (auto dc = LookupDC(handle)) {
                auto font = std::make_shared<Font>();
                font->logFont = elf.elfLogFont;
                // An em of 16 is used for every family, whatever height the caller's structure
                // holds. A temporary DC carries the font, so the selection in the caller's DC is
                // untouched.
                font->logFont.lfHeight = -16;
                DC temp;
                temp.state.font = font;
                tm = SizeFont(temp).metrics;
            }
        }
        // Called without the module lock, so the callback may draw.
        result = callback(&elf.elfLogFont, &tm, TRUETYPE_FONTTYPE, lParam);
        if (!result) break;
    }
    return result;
}

// ---------------------------------------------------------------- application fonts

namespace {

// A ".FOT" stands for the TrueType file of the same name beside it (the
// scalable resource files are not written).
std::string FontFileFor(const std::string& host) {
    std::filesystem::path path(host);
    std::string ext = path.extension().string();
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The extension is compared without regard to case, but the host's file names may be
    // case-sensitive, so both spellings are tried: A.FOT looks for A.TTF and then A.ttf. An empty
    // result means neither exists.
    if (ext == ".fot") {
        for (const char* candidate : {".TTF", ".ttf"}) {
            auto ttf = path;
            ttf.replace_extension(candidate);
            if (std::filesystem::exists(ttf)) return ttf.string();
        }
        return {};
    }
    return host;
}

// Returns the number of faces in the file, which is more than 1 for a collection, or 0 with the
// last error set.
int AddFont(const std::string& host) {
    std::string file = FontFileFor(host);
    if (file.empty() || !std::filesystem::is_regular_file(file)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    FT_Face probe = nullptr;
    // Index -1 asks FreeType just to check the format and report the number of faces, so this
    // probe is closed again at once.
    if (FT_New_Face(Library(), file.c_str(), -1, &probe) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    int count = int(probe->num_faces);
    FT_Done_Face(probe);
    auto& state = Fonts();
    // Adding the same path again only returns the count. There is no use counter, so one
    // RemoveFont() undoes any number of additions.
    if (std::find(state.appFonts.begin(), state.appFonts.end(), file) == state.appFonts.end()) {
        if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()))) {
            SetLastError(ERROR_INVALID_DATA);
            return 0;
        }
        state.appFonts.push_back(file);
        // A cached substitute may be worse than the font just added, so cached faces are dropped
        // and existing font objects are made to look again.
        state.faces.clear();
        ++g_fontSetGeneration;
    }
    return count;
}

// The path goes through the same mapping as in AddFont(), so a font added by its ".FOT" name is
// found again under the TrueType file it stood for.
bool RemoveFont(const std::string& host) {
    std::string file = FontFileFor(host);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& fonts = Fonts().appFonts;
    auto found = std::find(fonts.begin(), fonts.end(), file);
    if (file.empty() || found == fonts.end()) return false;
    // Erased before the rebuild, which adds back whatever the list still holds.
    fonts.erase(found);
    RebuildAppFonts();
    Fonts().faces.clear();
    ++g_fontSetGeneration;
    return true;
}

}  // namespace

int AddFontResourceW(LPCWSTR path) {
    return path ? AddFont(HostPathOf(path)) : 0;
}

// The flags are ignored, so a font added as private is handled like any other.
int AddFontResourceExW(LPCWSTR path, DWORD, PVOID) {
    return AddFontResourceW(path);
}

int AddFontResourceA(LPCSTR path) {
    if (!path) return 0;
    return AddFont(platform::crt::ToHostPathA(path).value_or(""));
}

BOOL RemoveFontResourceW(LPCWSTR path) {
    return path && RemoveFont(HostPathOf(path));
}
BOOL RemoveFontResourceExW(LPCWSTR path, DWORD, PVOID) {
    return RemoveFontResourceW(path);
}
BOOL RemoveFontResourceA(LPCSTR path) {
    return path && RemoveFont(platform::crt::ToHostPathA(path).value_or(""));
}

// FreeType reads the TrueType file itself; the resource file is not needed.
BOOL CreateScalableFontResourceW(DWORD, LPCWSTR resourcePath, LPCWSTR, LPCWSTR) {
    // Any path counts as success though no file appears; FontFileFor() later leads from that path
    // to the TrueType file.
    return resourcePath != nullptr;
}
BOOL CreateScalableFontResourceA(DWORD, LPCSTR resourcePath, LPCSTR, LPCSTR) {
    return resourcePath != nullptr;
}

// ---------------------------------------------------------------- the Windows folder

namespace {
// The program's resource folder: "resources" beside the executable, where the
// build puts the music font, so a moved or installed build still finds it.
std::string ProgramResourceFolder() {
    // On Linux this link names the running executable, so the result does not depend on the
    // current directory. The error argument keeps the filesystem calls from throwing.
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    for (const char* name : {"resources", "Resources"}) {
        auto folder = program.parent_path() / name;
        if (std::filesystem::is_directory(folder, error)) return folder.string();
    }
    return {};
}

// The platform's own Windows folder, with "Fonts" holding the music font
// installed from the program's resources on first use.
std::u16string PrepareWindowsFolder() {
    // Runs at every request for the folder, so a deleted font is put back. Filesystem errors land
    // in a variable that is not examined: a failed copy does not keep the path from being
    // returned.
    std::string host = WindowsFolderHost();
    std::error_code error;
    std::filesystem::create_directories(host + "/Fonts", error);
    std::string installed = host + "/Fonts/DUZUDO__.TTF";
    std::string resources = ProgramResourceFolder();
    const std::string shipped = resources + "/DUZUDO__.TTF";
    // With an empty resource folder the path would point at the root directory, hence the first
    // test.
    if (!resources.empty() && std::filesystem::exists(shipped, error)) {
        // A copy older than the program's own font is an earlier build's: the
        // painters place glyphs where this build's font has them.
        const bool present = std::filesystem::exists(installed, error);
        // The times are compared only when there is a copy to read one from.
        const bool stale = present && std::filesystem::last_write_time(installed, error) <
                                          std::filesystem::last_write_time(shipped, error);
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        if (!present || stale) {
            // Without the overwrite option the copy would fail on an existing file and a stale
            // font would stay.
            std::filesystem::copy_file(shipped, installed, overwrite, error);
            std::filesystem::copy_file(resources + "/OFL.txt", host + "/Fonts/OFL.txt", overwrite,
                                       error);
        }
    }
    return platform::crt::FromHostPath(host);
}
}  // namespace

// A missing or short buffer is left untouched and the result is the size needed with the
// terminator; on success it is the length without it. For a path of 10 units, size 10 returns 11,
// while size 11 writes the path and returns 10.
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    std::u16string folder = PrepareWindowsFolder();
    if (!buffer || size <= folder.size()) return UINT(folder.size() + 1);
    std::copy(folder.begin(), folder.end(), buffer);
    buffer[folder.size()] = 0;
    return UINT(folder.size());
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    std::u16string folder = PrepareWindowsFolder();
    if (!buffer || size <= folder.size()) return UINT(folder.size() + 1);
    for (size_t i = 0; i < folder.size(); ++i) {
        int c = platform::crt::Cp1252FromWide(folder[i]);
        // Every UTF-16 unit yields exactly one byte, with '?' for those outside code page 1252, so
        // the size test on the wide string holds for the narrow buffer too.
        buffer[i] = char(c < 0 ? '?' : c);
    }
    buffer[folder.size()] = 0;
    return UINT(folder.size());
}

// fontconfig keeps its process-wide configuration until exit on purpose;
// LeakSanitizer is told so here, the one place that starts fontconfig.  Other
// libraries with deliberate process-lifetime allocations add their line here.
extern "C" const char* __lsan_default_suppressions() {
    // The sanitizer's runtime calls this function by name and reads one pattern per line, so an
    // added line needs its own "leak:" prefix and newline.
    return "leak:libfontconfig.so\n";
}
