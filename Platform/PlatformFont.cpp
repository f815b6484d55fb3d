#include "Platform/PlatformFont.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

std::string gRequestedConfigurationFile;
std::string gRequestedConfigurationText;
std::string gConfigurationFile;
FcConfig* gConfig = nullptr;
bool gConfigTried = false;

std::string programFolder()
{
    char path[PATH_MAX];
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
    if (gConfigTried)
        return gConfig;
    gConfigTried = true;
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
    gConfig = config;
    gConfigurationFile = file;
    return gConfig;
}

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

std::string PlatformFont::getConfigurationFile()
{
    return gConfigurationFile;
}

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

PlatformFont::~PlatformFont()
{
    if (_scaledFont)
        cairo_scaled_font_destroy(static_cast<cairo_scaled_font_t*>(_scaledFont));
    if (_fontFace)
        cairo_font_face_destroy(static_cast<cairo_font_face_t*>(_fontFace));
}

std::shared_ptr<PlatformFont> PlatformFont::create(const char* familyUtf8, double pixelSize, int32_t style)
{
    if (!(pixelSize > 0))
        return nullptr;
    FcConfig* config = configuration();
    FcPattern* request = FcPatternCreate();
    const char* family = familyUtf8 && *familyUtf8 ? familyUtf8 : "sans-serif";
    FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(request, FC_WEIGHT, (style & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(request, FC_SLANT, (style & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(request, FC_PIXEL_SIZE, pixelSize);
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
    font->_style = style & 3;
    FcPatternDestroy(request);

    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    font->_fontFace = face;

    cairo_matrix_t fontMatrix;
    cairo_matrix_t identity;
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
        double descent = -ftFace->descender;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2));
            os2 && os2->version != 0xFFFF && os2->usWinAscent > 0) {
            ascent = os2->usWinAscent;
            descent = os2->usWinDescent;
        }
        double lineSpacing = ftFace->height > 0 ? ftFace->height : ascent + descent;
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
    return font;
}

PlatformTextSize PlatformFont::measureText(const std::string& utf8, bool withTrailingSpaces) const
{
    PlatformTextSize size;
    std::vector<std::string> lines = PlatformSplitTextLines(utf8);
    for (std::string& line : lines) {
        if (!withTrailingSpaces) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
        }
        if (line.empty())
            continue;
        cairo_text_extents_t extents;
        cairo_scaled_font_text_extents(static_cast<cairo_scaled_font_t*>(_scaledFont), line.c_str(), &extents);
        size.width = std::max(size.width, extents.x_advance);
    }
    size.height = _lineSpacing * static_cast<double>(lines.size());
    return size;
}
