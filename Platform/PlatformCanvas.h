#pragma once

#include "Platform/PlatformSurface.h"

#include <cstdint>
#include <memory>
#include <string>

class PlatformFont;
class PlatformPath;

// The six values of a 2-D affine matrix: (x, y) maps to
// (m11 x + m21 y + dx, m12 x + m22 y + dy).
struct PlatformMatrix {
    double m11 = 1;
    double m12 = 0;
    double m21 = 0;
    double m22 = 1;
    double dx = 0;
    double dy = 0;
};

// How an image is put onto the target.
enum class PlatformCompositing {
    Copy,        // the source replaces the target, alpha included
    SourceOver,  // alpha blending
};

// How text edges are drawn: the platform's default (greyscale smoothing),
// sub-pixel smoothing, or one bit per pixel.
enum class PlatformTextRendering {
    Default,
    SubPixel,
    Aliased,
};

// Draws into a surface with Cairo. Coordinates follow the pixel grid of the
// drawing code: integer coordinates name pixels, so pixel (i, j) is covered
// by the rectangle from (i, j) with size (1, 1), and lines and outlines run
// through pixel centres: a one-pixel line from (0, 5) to (9, 5) covers
// exactly pixels 0 to 9 of row 5, and the outline of the box (0, 0) to
// (9, 9) covers the outermost pixels of a 10 x 10 square. Clip rectangles
// are in device pixels. The canvas keeps its colour, line width, transform,
// antialiasing and clip until they are set again. User-interface thread only.
class PlatformCanvas {
public:
    explicit PlatformCanvas(std::shared_ptr<PlatformSurface> target);
    ~PlatformCanvas();
    PlatformCanvas(const PlatformCanvas&) = delete;
    PlatformCanvas& operator=(const PlatformCanvas&) = delete;

    const std::shared_ptr<PlatformSurface>& getTarget() const { return _target; }

    // --- State --------------------------------------------------------------
    void setMatrix(const PlatformMatrix& matrix);
    const PlatformMatrix& getMatrix() const { return _matrix; }
    // Replaces the clip (a clip path included) by a device rectangle.
    void setClipRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void resetClip();
    void intersectClipRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // Intersects the clip with the filled area of the path (user space).
    void intersectClipPath(const PlatformPath& path);
    // Brackets a temporary clip: restoreClip brings back the clip saved here.
    void saveClip();
    void restoreClip();
    void setColor(uint32_t argb);
    // Widths below one pixel draw one pixel wide.
    void setLineWidth(double width);
    void setAntialias(bool antialias);
    void setTextRendering(PlatformTextRendering rendering);
    PlatformTextRendering getTextRendering() const { return _textRendering; }

    // --- Drawing with the current colour ----------------------------------
    void fillPath(const PlatformPath& path);
    void strokePath(const PlatformPath& path);
    // Covers the pixels x ... x + width - 1 and y ... y + height - 1.
    void fillRect(double x, double y, double width, double height);
    // Outlines the box from (x, y) to (x + width, y + height) through pixel
    // centres.
    void strokeRect(double x, double y, double width, double height);
    void fillEllipse(double x, double y, double width, double height);
    void strokeEllipse(double x, double y, double width, double height);
    void drawLine(double x1, double y1, double x2, double y2);
    // Fills a rectangle with a colour under source-over compositing, leaving
    // the current colour alone.
    void fillRectWithColor(double x, double y, double width, double height, uint32_t argb);
    // Fills a rectangle with a 50 % checker of two colours, one pixel per
    // square, anchored to the device pixels so that neighbouring fills
    // continue the pattern; pixel (i, j) takes the first colour when i + j
    // is even. Leaves the current colour alone.
    void fillRectWithChecker(double x, double y, double width, double height, uint32_t evenArgb, uint32_t oddArgb);
    // Sets every pixel inside the clip to the colour, alpha included.
    void clear(uint32_t argb);
    // Draws one line of text whose top-left corner is (x, y); the baseline
    // lies at y plus the font's ascent.
    void drawText(const PlatformFont& font, const std::string& utf8, double x, double y);
    // Draws characters (code points) with their glyphs, the i-th at
    // x + offsets[i] on the baseline y: laid-out text, whose layout placed
    // every character itself.
    void drawCharacters(const PlatformFont& font, const char32_t* characters, const double* offsets, size_t count,
        double x, double baselineY);
    // Draws the source rectangle of a surface into the target rectangle
    // (both in pixels; a different size scales with a high-quality filter).
    // `alpha` multiplies every source pixel's alpha. A colour key is drawn
    // with the source's keyed copy (PlatformSurface::createKeyedCopy).
    void drawSurface(PlatformSurface& source, PlatformPixelRect from, PlatformPixelRect to,
        PlatformCompositing compositing, double alpha);
    // Fills the target rectangle with the source rectangle repeated
    // unscaled from the target's origin across and down (one Cairo
    // repeating pattern, not a copy per tile).
    void tileSurface(PlatformSurface& source, PlatformPixelRect from, PlatformPixelRect to,
        PlatformCompositing compositing);

    // Writes out pending drawing to the target's pixels.
    void flush();

private:
    // Lines, outlines and shapes run through pixel centres; rectangles,
    // images and text are placed on pixel edges.
    void useCentreGrid();
    void useEdgeGrid();
    void applySource();
    // The font's face, size and the text rendering.
    void applyFont(const PlatformFont& font);
    void applyStroke();
    // Strokes the path built in the Cairo context with the colour and width.
    void strokeOpenFigure();
    // The colour as the Cairo context's source.
    void useSourceColor(uint32_t argb);
    void useMatrix(double offset);
    // cairo_restore, after which what the Cairo context holds is unknown.
    void restoreNative();
    void forgetAppliedState();

    std::shared_ptr<PlatformSurface> _target;
    void* _cairo;  // cairo_t
    PlatformMatrix _matrix;
    uint32_t _color = 0xFF000000u;
    double _lineWidth = 1;
    bool _antialias = true;
    PlatformTextRendering _textRendering = PlatformTextRendering::Default;
    // What applyFont gave the Cairo context last, so that a run of texts in
    // one font sets it once; null once a restore may have taken it back.
    const void* _appliedFontFace = nullptr;
    // The same for the source colour, the matrix, the line width and the
    // line caps: a run of drawings in one colour and place sets them once.
    bool _sourceKnown = false;
    uint32_t _appliedArgb = 0;
    bool _matrixKnown = false;
    PlatformMatrix _appliedMatrix;
    double _appliedOffset = 0;
    double _appliedLineWidth = -1;
    bool _squareCaps = false;
    double _appliedFontSize = 0;
    PlatformTextRendering _appliedTextRendering = PlatformTextRendering::Default;
};
