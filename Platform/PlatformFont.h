#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PlatformTextSize {
    double width = 0;
    double height = 0;
};

// A typeface at an em size in pixels with a style (bit 1 bold, bit 2
// italic), found through the process's font configuration: our own
// fontconfig file, which names the font folders and maps the family names the
// program asks for to installed metric-compatible fonts, so that text
// measures and draws the same on every machine. A family the configuration
// does not know gives its sans-serif font. User-interface thread only.
class PlatformFont {
public:
    // Reads the configuration file the first time a font is made: the file
    // set here, else "Resources/fonts/fonts.conf" beside the program. Without
    // a readable file the system's own configuration serves (and measurements
    // then follow the machine's fonts). Only before the first font is made.
    static void setConfigurationFile(const char* path);
    // The configuration's text itself, for a program whose resources live in
    // an archive rather than in files; wins over any file. Only before the
    // first font is made.
    static void setConfigurationText(const std::string& text);
    // The file in use, empty while none has been read.
    static std::string getConfigurationFile();

    // Null only when no font at all can be found.
    static std::shared_ptr<PlatformFont> create(const char* familyUtf8, double pixelSize, int32_t style);

    ~PlatformFont();
    PlatformFont(const PlatformFont&) = delete;
    PlatformFont& operator=(const PlatformFont&) = delete;

    // The family asked for when the configuration knows it (directly or as a
    // family it maps), else the family that stood in for it.
    const std::string& getFamilyName() const { return _familyName; }
    // The installed family that draws.
    const std::string& getFaceFamilyName() const { return _faceFamilyName; }
    const std::string& getFilePath() const { return _filePath; }
    bool isSubstitute() const { return _isSubstitute; }
    double getSize() const { return _size; }
    int32_t getStyle() const { return _style; }

    // Cell ascent and descent and the distance between lines, in pixels.
    double getAscent() const { return _ascent; }
    double getDescent() const { return _descent; }
    double getLineSpacing() const { return _lineSpacing; }

    // Width (the widest line) and height (lines times line spacing) of UTF-8
    // text; lines end at LF, CR or CR LF. Without `withTrailingSpaces`, spaces
    // at the end of a line are not measured.
    PlatformTextSize measureText(const std::string& utf8, bool withTrailingSpaces) const;

    // The advance of a character (a Unicode code point) set in front of the
    // next one, in pixels: the glyph's advance with the face's kerning of
    // the pair (its GPOS and kern tables, as a shaper applies them, without
    // ligatures). 0 for `next` measures in front of a space. Measured each
    // call: GNFont caches the answers. No padding is added on either side.
    double getAdvance(char32_t character, char32_t next) const;
    // The glyph that draws the character; 0 (the missing glyph) when the
    // face has none.
    uint32_t getGlyph(char32_t character) const;

    // The synthetic fixed-advance font of the tests, family
    // "GN Fixed Test": at 12 pixels every character advances 7, lines are
    // 12 high with an ascent of 9 (other sizes scale); it draws the glyphs
    // of DejaVu Sans Mono in those cells. Text layouts can be checked by
    // hand with it on any machine.
    static constexpr const char* kFixedTestFamily = "GN Fixed Test";
    bool isFixedTestFont() const { return _isFixedTestFont; }

    // The Cairo font face and options, for the layer's drawing code.
    void* getNativeFontFace() const { return _fontFace; }
    // The em size the face is drawn at (the size, but for the synthetic font).
    double getDrawingSize() const { return _drawingSize; }

private:
    PlatformFont();

    std::string _familyName;
    std::string _faceFamilyName;
    std::string _filePath;
    bool _isSubstitute = false;
    double _size = 0;
    int32_t _style = 0;
    double _ascent = 0;
    double _descent = 0;
    double _lineSpacing = 0;
    void* _fontFace = nullptr;     // cairo_font_face_t
    void* _scaledFont = nullptr;   // cairo_scaled_font_t, for measuring
    void* _shapingFont = nullptr;  // hb_font_t, in design units
    void* _shapingBuffer = nullptr;  // hb_buffer_t, reused by every measuring
    double _unitsPerEm = 2048;
    double _drawingSize = 0;
    bool _isFixedTestFont = false;
    // The last texts measured and their sizes: labels measure the same
    // texts at every repaint.
    struct MeasuredText {
        std::string text;
        bool withTrailingSpaces = false;
        PlatformTextSize size;
    };
    static constexpr size_t kMeasuredTexts = 16;
    static constexpr size_t kLongestMeasuredText = 64;
    mutable std::array<MeasuredText, kMeasuredTexts> _measured;
    mutable size_t _measuredCount = 0;
    mutable size_t _nextMeasured = 0;
};

// The lines of a text as fonts measure and draw them: split at LF, CR and
// CR LF.
std::vector<std::string> PlatformSplitTextLines(const std::string& utf8);
