#pragma once

#include "GNUserInterface/GNGraphicsContext.h"
#include "Platform/PlatformCanvas.h"
#include "Platform/PlatformSurface.h"

#include <cstdint>
#include <string>
#include <vector>

// A graphics context that draws nothing and writes down what it is told:
// the state changes the state half hands its back end (`calls`, as text:
// "color(r,g,b,a)", "lineWidth(w)", "transform(...)", "clip(...)",
// "antialias(on|off)", "begin", "end", "willSave", "didRestore"), and each
// drawing operation with the colour and line width in force then
// (`drawings`). The looks' tests check the coordinates they fix against it.
class RecordingGraphicsContext : public GNGraphicsContext {
    GN_DECLARE_CLASS(RecordingGraphicsContext)
public:
    struct Drawing {
        // "fillRect", "strokeRect", "eraseRect" (x, y, width, height; a
        // gradient filling this context while it is the current one
        // records its lines instead);
        // "fillChecker" (x, y, width, height; the even squares' colour in
        // `color`, the odd ones' in `secondColor`);
        // "fillCircle", "strokeCircle" (x, y, radius); "drawLine" (x1, y1,
        // x2, y2); "fillPath", "strokePath" (the points x0, y0, x1, y1, ...;
        // `closed` when the figure was closed); "drawString" (the rectangle,
        // or the point, with `text` and `alignment`); "drawPixels" (the
        // target rectangle, with `pixels`, `from`, `compositing` and
        // `alpha`: an image drawn).
        std::string operation;
        std::vector<float> values;
        uint32_t color = 0;  // GNColorToARGB of the current colour
        uint32_t secondColor = 0;
        float lineWidth = 0;
        bool closed = false;
        std::string text;
        int32_t alignment = 0;
        int32_t fontStyle = -1;  // the style bits of the font in force; -1 for none
        std::string fontFile;  // the file, size and ascent of the font in force
        double fontSize = 0;
        double fontAscent = 0;
        GNPoint origin { 0, 0 };  // where the transform in force puts (0, 0)
        bool antialiased = true;  // whether edges were smoothed
        std::shared_ptr<PlatformSurface> pixels;
        PlatformPixelRect from;
        PlatformCompositing compositing = PlatformCompositing::SourceOver;
        double alpha = 1;

        GNRect rect() const;
    };

    std::vector<std::string> calls;
    std::vector<Drawing> drawings;

    // The drawings of one operation, in order.
    std::vector<Drawing> drawingsOf(const std::string& operation) const;
    void clear();

    void beginPath() override;
    void moveToPoint(float x, float y) override;
    void lineToPoint(float x, float y) override;
    void closePath() override;
    void fillPath() override;
    void strokePath() override;
    void fillRect(float x, float y, float width, float height) override;
    void strokeRect(float x, float y, float width, float height) override;
    void fillCircle(float x, float y, float radius) override;
    void strokeCircle(float x, float y, float radius) override;
    void drawLine(float x1, float y1, float x2, float y2) override;
    void eraseRect(float x, float y, float width, float height) override;
    void fillCheckerRect(float x, float y, float width, float height, GNColor* even, GNColor* odd) override;
    void drawStringAtPoint(GNString* string, float x, float y) override;
    void drawUTF8StringAtPoint(const char* text, float x, float y) override;
    void drawPixels(const std::shared_ptr<PlatformSurface>& pixels, const PlatformPixelRect& from,
        const PlatformPixelRect& to, PlatformCompositing compositing, double alpha) override;
    void drawStringInRect(GNString* string, GNRect rect, int32_t alignment) override;

    void applyFont(GNFont* font) override;
    void applyColor(GNColor* color) override;
    void applyLineWidth(float width) override;
    void applyTransform(GNAffineTransform* transform) override;
    void applyClipRect(float x, float y, float width, float height) override;
    void applyAntialiasing(bool antialiasing) override;
    void beginDrawing() override;
    void endDrawing() override;
    void willSaveGraphicsState() override;
    void didRestoreGraphicsState() override;

private:
    void record(const char* operation, std::vector<float> values);

    std::vector<float> _pathPoints;
    bool _pathClosed = false;
};

// ARGB of a colour as the recording context keeps it.
uint32_t recordedColor(float red, float green, float blue, float alpha = 1);
