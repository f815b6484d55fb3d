/*
 * Turns a family name, pixel size and style into a font that can draw, shape and measure text.
 * Fontconfig picks the face from a configuration that is loaded once per process, at the first
 * font request, so a configuration has to be set before that. The match then feeds two views of
 * one font file: a cairo scaled font that gives the line metrics and text widths, and a HarfBuzz
 * font in design units that gives glyph numbers and kerned advances. Measuring reuses one shaping
 * buffer and a small result cache inside the font, even in const methods, so calls on one font
 * must not overlap between threads.
 */
#include "Platform/PlatformFont.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <hb.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The two requested values are inputs that count only until gConfigTried is set;
// gConfigurationFile records what was really loaded and stays empty when fontconfig's own
// configuration is used.
std::string gRequestedConfigurationFile;
std::string gRequestedConfigurationText;
std::string gConfigurationFile;
FcConfig* gConfig = nullptr;
bool gConfigTried = false;

// Finds the folder through the /proc/self/exe link, so the result doesn't depend on the working
// folder: "/opt/app/bin/tool" gives "/opt/app/bin". Empty when the link can't be read.
std::string programFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero; the buffer's last byte is held back so that the zero
    // can be added at path[length].
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    path[length] = 0;
    std::string text(path);
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

bool isReadable(const std::string& path)
{
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

// Our configuration, read once; null means fontconfig's own.
FcConfig* configuration()
{
    // Set before the attempt, so a failure is remembered too: later calls answer null at once,
    // without reading files or printing the message again.
    if (gConfigTried)
        return gConfig;
    gConfigTried = true;
    // Text given in memory wins over a file. If it fails to parse or its fonts can't be built, the
    // half-made configuration is destroyed and the file is tried next.
    if (!gRequestedConfigurationText.empty()) {
        FcConfig* config = FcConfigCreate();
        if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(gRequestedConfigurationText.c_str()),
                FcTrue)
            && FcConfigBuildFonts(config)) {
            gConfig = config;
            gConfigurationFile = "(resource packet)";
            return gConfig;
        }
        fprintf(stderr, "PlatformFont: cannot read the font configuration of the resource packet\n");
        FcConfigDestroy(config);
    }
    std::string file = gRequestedConfigurationFile;
    if (file.empty())
        file = programFolder() + "/Resources/fonts/fonts.conf";
    // With null returned here, the calls in create fall back to fontconfig's current default
    // configuration, so fonts are still found.
    if (!isReadable(file)) {
        fprintf(stderr, "PlatformFont: no font configuration at %s; using the system's fonts\n", file.c_str());
        return nullptr;
    }
    FcConfig* config = FcConfigCreate();
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue)
        || !FcConfigBuildFonts(config)) {
        fprintf(stderr, "PlatformFont: cannot read the font configuration %s\n", file.c_str());
        FcConfigDestroy(config);
        return nullptr;
    }
    // Kept for the rest of the process; nothing here destroys it once it has been accepted.
    gConfig = config;
    gConfigurationFile = file;
    return gConfig;
}

// Copies the value, because the string fontconfig hands out belongs to the pattern and goes away
// with it. A missing property gives an empty string.
std::string stringOf(FcPattern* pattern, const char* object, int index = 0)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char*>(value);
}

// Whether the family that matched stands for the family asked for: it comes
// in the substituted request's family list before the generic "sans-serif"
// that the configuration appends to every request.
bool matchedAsRequested(FcPattern* request, const std::string& matchedFamily)
{
    // Both indexes keep the first occurrence. With the list "Arial", "Liberation Sans",
    // "sans-serif", "DejaVu Sans", a match of Liberation Sans is 1 < 2 and counts as requested,
    // while DejaVu Sans is 3 > 2 and counts as a substitute. A family that isn't in the list is a
    // substitute as well.
    int matchedIndex = -1;
    int genericIndex = -1;
    for (int i = 0;; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(request, FC_FAMILY, i, &family) != FcResultMatch)
            break;
        if (matchedIndex < 0 && FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(matchedFamily.c_str())) == 0)
            matchedIndex = i;
        if (genericIndex < 0 && FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>("sans-serif")) == 0)
            genericIndex = i;
    }
    if (matchedIndex < 0)
        return false;
    return genericIndex < 0 || matchedIndex < genericIndex;
}

} // namespace

// Has no effect once the first font request has tried to load a configuration. Null or an empty
// path selects the default file beside the program.
void PlatformFont::setConfigurationFile(const char* path)
{
    if (gConfigTried)
        return;
    gRequestedConfigurationFile = path ? path : "";
}

void PlatformFont::setConfigurationText(const std::string& text)
{
    if (!gConfigTried)
        gRequestedConfigurationText = text;
}

// Empty before the first font request and whenever the system's configuration is in use; a
// configuration from memory answers a fixed label instead of a path.
std::string PlatformFont::getConfigurationFile()
{
    return gConfigurationFile;
}

// Splits at "\n", "\r" and "\r\n", the last counting as one break. There is one more line than
// there are breaks: "a\r\nb\n" gives "a", "b" and "", and an empty text gives one empty line.
// measureText relies on this for its height.
std::vector<std::string> PlatformSplitTextLines(const std::string& utf8)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '\n' && utf8[i] != '\r')
            continue;
        lines.push_back(utf8.substr(start, i - start));
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.push_back(utf8.substr(start));
    return lines;
}

PlatformFont::PlatformFont() = default;

// A handle can still be null here, because create drops a partly built font when a later step
// fails.
PlatformFont::~PlatformFont()
{
    if (_shapingBuffer)
        hb_buffer_destroy(static_cast<hb_buffer_t*>(_shapingBuffer));
    if (_shapingFont)
        hb_font_destroy(static_cast<hb_font_t*>(_shapingFont));
    if (_scaledFont)
        cairo_scaled_font_destroy(static_cast<cairo_scaled_font_t*>(_scaledFont));
    if (_fontFace)
        cairo_font_face_destroy(static_cast<cairo_font_face_t*>(_fontFace));
}

std::shared_ptr<PlatformFont> PlatformFont::create(const char* familyUtf8, double pixelSize, int32_t style)
{
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(pixelSize > 0))
        return nullptr;
    const char* family = familyUtf8 && *familyUtf8 ? familyUtf8 : "sans-serif";
    bool fixedTest = strcmp(family, kFixedTestFamily) == 0;
    if (fixedTest) {
        // Its glyphs come from the monospaced face, at the size where that
        // face's advance (1233 of 2048 units) is the cell's; its metrics
        // are its own.
        std::shared_ptr<PlatformFont> font = create("DejaVu Sans Mono", pixelSize * 7.0 / 12.0 * 2048.0 / 1233.0, style);
        if (!font)
            return nullptr;
        // At size 12 the ascent is 9, the descent 3 and the line spacing 12. _drawingSize is left
        // as the inner call set it, about 11.63 at size 12, since 11.63 * 1233 / 2048 gives the 7
        // pixel advance.
        double scale = pixelSize / 12.0;
        font->_familyName = kFixedTestFamily;
        font->_isSubstitute = false;
        font->_isFixedTestFont = true;
        font->_size = pixelSize;
        font->_ascent = 9 * scale;
        font->_descent = 3 * scale;
        font->_lineSpacing = 12 * scale;
        return font;
    }
    FcConfig* config = configuration();
    FcPattern* request = FcPatternCreate();
    FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // Bit 0 of the style asks for bold and bit 1 for italic, so 3 asks for both; other bits are
    // ignored.
    FcPatternAddInteger(request, FC_WEIGHT, (style & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(request, FC_SLANT, (style & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(request, FC_PIXEL_SIZE, pixelSize);
    // Both substitutions have to run before the match. The first also expands the request's family
    // list, which matchedAsRequested reads afterwards, so the request is destroyed only after that
    // check.
    FcConfigSubstitute(config, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, request, &result);
    if (!match) {
        FcPatternDestroy(request);
        return nullptr;
    }

    std::shared_ptr<PlatformFont> font(new PlatformFont());
    font->_faceFamilyName = stringOf(match, FC_FAMILY);
    font->_filePath = stringOf(match, FC_FILE);
    font->_isSubstitute = !matchedAsRequested(request, font->_faceFamilyName);
    font->_familyName = font->_isSubstitute ? font->_faceFamilyName : std::string(family);
    font->_size = pixelSize;
    font->_drawingSize = pixelSize;
    font->_style = style & 3;
    FcPatternDestroy(request);
    // Collections hold several faces in one file; the index is read before the pattern is
    // destroyed, so that the shaper opens the same face as cairo.
    int faceIndex = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);

    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    // Cairo reports failure through an error object, not through null, so the status is what has
    // to be checked.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    // Stored at once, so that the destructor releases the face if the scaled font fails below.
    font->_fontFace = face;

    cairo_matrix_t fontMatrix;
    cairo_matrix_t identity;
    // The font matrix carries the size and the other matrix is the identity, so extents from this
    // scaled font come out in pixels.
    cairo_matrix_init_scale(&fontMatrix, pixelSize, pixelSize);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted outlines and metrics: advances scale exactly with the size.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &fontMatrix, &identity, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaled);
        return nullptr;
    }
    font->_scaledFont = scaled;

    // The metrics of the face's own tables: the cell ascent and descent of
    // the OS/2 table (the Windows ascent and descent), the line spacing of the
    // horizontal header.
    if (FT_Face ftFace = cairo_ft_scaled_font_lock_face(scaled)) {
        double em = ftFace->units_per_EM > 0 ? ftFace->units_per_EM : 2048;
        double ascent = ftFace->ascender;
        // FreeType's descender is negative below the baseline, while the OS/2 Windows descent is
        // positive; the sign is turned so that both mean a distance downwards.
        double descent = -ftFace->descender;
        // FreeType marks an absent OS/2 table with version 0xFFFF; then the face's general
        // ascender and descender stay in use.
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2));
            os2 && os2->version != 0xFFFF && os2->usWinAscent > 0) {
            ascent = os2->usWinAscent;
            descent = os2->usWinDescent;
        }
        double lineSpacing = ftFace->height > 0 ? ftFace->height : ascent + descent;
        font->_unitsPerEm = em;
        font->_ascent = ascent * pixelSize / em;
        font->_descent = descent * pixelSize / em;
        font->_lineSpacing = lineSpacing * pixelSize / em;
        cairo_ft_scaled_font_unlock_face(scaled);
    } else {
        cairo_font_extents_t extents;
        cairo_scaled_font_extents(scaled, &extents);
        font->_ascent = extents.ascent;
        font->_descent = extents.descent;
        font->_lineSpacing = extents.height;
    }

    // The shaper reads the same file in design units; the pixel advances
    // scale from them exactly, as the unhinted outlines do.
    hb_blob_t* blob = hb_blob_create_from_file(font->_filePath.c_str());
    hb_face_t* shapingFace = hb_face_create(blob, static_cast<unsigned>(faceIndex));
    hb_blob_destroy(blob);
    hb_font_t* shapingFont = hb_font_create(shapingFace);
    hb_face_destroy(shapingFace);
    int upem = static_cast<int>(hb_face_get_upem(hb_font_get_face(shapingFont)));
    // With the scale equal to the units per em, shaped positions are design units. getAdvance
    // divides by _unitsPerEm, so that value has to agree with this scale: 1233 units of 2048 at
    // size 12 are 1233 * 12 / 2048, about 7.22 pixels.
    hb_font_set_scale(shapingFont, upem, upem);
    font->_unitsPerEm = upem > 0 ? upem : font->_unitsPerEm;
    font->_shapingFont = shapingFont;
    font->_shapingBuffer = hb_buffer_create();
    return font;
}

// Maps a character through the font's character map without shaping; 0, the missing-glyph number,
// means that the font doesn't have it.
uint32_t PlatformFont::getGlyph(char32_t character) const
{
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(static_cast<hb_font_t*>(_shapingFont), character, &glyph))
        return 0;
    return glyph;
}

// Shapes the character together with its successor, so that the result includes the kerning
// between them, and answers the first one's share in pixels. The successor matters only for
// kerning; 0 means that nothing follows, and a space stands in.
double PlatformFont::getAdvance(char32_t character, char32_t next) const
{
    if (_isFixedTestFont)
        return 7.0 * _size / 12.0;
    if (next == 0)
        next = U' ';
    auto* font = static_cast<hb_font_t*>(_shapingFont);
    auto* buffer = static_cast<hb_buffer_t*>(_shapingBuffer);
    hb_buffer_clear_contents(buffer);
    uint32_t pair[2] = { static_cast<uint32_t>(character), static_cast<uint32_t>(next) };
    // Cluster numbers are the indexes in the pair: glyphs from `character` carry 0 and those from
    // `next` carry 1, which is how the loop below tells them apart.
    hb_buffer_add_utf32(buffer, pair, 2, 0, 2);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    // Kerning yes; ligatures and contextual forms no: every character keeps
    // a glyph and an advance of its own.
    static const hb_feature_t features[] = {
        { HB_TAG('k', 'e', 'r', 'n'), 1, 0, static_cast<unsigned>(-1) },
        { HB_TAG('l', 'i', 'g', 'a'), 0, 0, static_cast<unsigned>(-1) },
        { HB_TAG('c', 'l', 'i', 'g'), 0, 0, static_cast<unsigned>(-1) },
        { HB_TAG('c', 'a', 'l', 't'), 0, 0, static_cast<unsigned>(-1) },
        { HB_TAG('d', 'l', 'i', 'g'), 0, 0, static_cast<unsigned>(-1) },
    };
    hb_shape(font, buffer, features, sizeof features / sizeof features[0]);
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    hb_position_t advance = 0;
    bool sawNext = false;
    for (unsigned i = 0; i < count; ++i) {
        if (infos[i].cluster == 0)
            advance += positions[i].x_advance;
        else
            sawNext = true;
    }
    if (!sawNext) {
        // The pair became one glyph: the character's own advance.
        hb_codepoint_t glyph = getGlyph(character);
        advance = hb_font_get_glyph_h_advance(font, glyph);
    }
    return advance * _size / _unitsPerEm;
}

// The width is that of the widest line and the height counts every line, blank ones included.
// Widths come from cairo's plain text extents, which apply no kerning, so they can differ from a
// sum of getAdvance values.
PlatformTextSize PlatformFont::measureText(const std::string& utf8, bool withTrailingSpaces) const
{
    // The trailing-space flag is part of the key, because "a " has two different widths depending
    // on it.
    for (size_t i = 0; i < _measuredCount; ++i) {
        const MeasuredText& known = _measured[i];
        if (known.withTrailingSpaces == withTrailingSpaces && known.text == utf8)
            return known.size;
    }
    PlatformTextSize size;
    std::vector<std::string> lines = PlatformSplitTextLines(utf8);
    for (std::string& line : lines) {
        if (!withTrailingSpaces) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
        }
        if (line.empty())
            continue;
        if (_isFixedTestFont) {
            // One cell per character: count the UTF-8 lead bytes.
            double characters = 0;
            // Continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9 and counts
            // once. Three characters at size 12 are 21 pixels wide.
            for (unsigned char byte : line)
                characters += (byte & 0xC0) != 0x80 ? 1 : 0;
            size.width = std::max(size.width, characters * getAdvance(U'x', U' '));
            continue;
        }
        cairo_text_extents_t extents;
        cairo_scaled_font_text_extents(static_cast<cairo_scaled_font_t*>(_scaledFont), line.c_str(), &extents);
        // The advance is used, not the inked width, so spaces at the end count when they were
        // kept.
        size.width = std::max(size.width, extents.x_advance);
    }
    size.height = _lineSpacing * static_cast<double>(lines.size());
    // Short texts only: labels and titles, not documents.
    if (utf8.size() > kLongestMeasuredText)
        return size;
    // The slots form a ring: the oldest entry is overwritten first, and a hit doesn't renew an
    // entry.
    MeasuredText& slot = _measured[_nextMeasured];
    slot.text = utf8;
    slot.withTrailingSpaces = withTrailingSpaces;
    slot.size = size;
    _nextMeasured = (_nextMeasured + 1) % kMeasuredTexts;
    // The count grows with the filled slots. When the index wraps to 0 all slots are in use, and
    // the maximum keeps the count full from then on.
    _measuredCount = std::max(_measuredCount, _nextMeasured == 0 ? kMeasuredTexts : _nextMeasured);
    return size;
}
