#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <memory>

class GNAffineTransform;
class GNColor;
class GNDrawPath;
class GNFont;
class GNStorage;
class GNString;
struct GNGraphicsContextPrivate;
class PlatformSurface;
struct PlatformPixelRect;
enum class PlatformCompositing;

// One entry of a context's state stack, copied by value when a state is
// saved. The transform belongs to the state; font and colour are retained.
struct GNGraphicsState {
    GNAffineTransform* transform;
    GNFont* font;
    GNColor* color;
    GNRect clipRect;  // device space; the unset clip when no clip is set
    float lineWidth;
    bool antialiasing;
};

// The clip of a state without a clip rectangle.
constexpr GNRect GNUnsetClipRect { { -1e10f, -1e10f }, { 1e20f, 1e20f } };
bool GNIsUnsetClipRect(GNRect rect);

// Alignment flags of drawStringInRect: the low four bits 1 right, 2 centred,
// otherwise left; 0x10 top, 0x20 bottom, otherwise vertically centred.
enum : int32_t {
    GNTextAlignmentRight = 0x01,
    GNTextAlignmentCenter = 0x02,
    GNTextAlignmentTop = 0x10,
    GNTextAlignmentBottom = 0x20,
};

// How text edges are drawn, for the whole process: 1 sub-pixel smoothing,
// 2 one bit per pixel, anything else the platform's default smoothing.
void GNSetTextAntialiasingMode(int32_t mode);
int32_t GNGetTextAntialiasingMode();

// The surface every view, control, look and image draws through. A
// process-wide stack of focused contexts gives the current one; inside each
// context a stack of graphics states (transform, font, colour, clip, line
// width, antialiasing) is saved and restored, telling the back end only what
// changed. The back end (Cairo, through the platform layer's canvas) is the
// second half of this class: the drawing operations and the apply hooks.
// A context draws into a window's backing store, an offscreen image or a
// surface of its own, as its back-end record says. User-interface thread only.
class GNGraphicsContext : public GNObject {
    GN_DECLARE_CLASS(GNGraphicsContext)
public:
    // The top of the focus stack, or null.
    static GNGraphicsContext* getCurrentContext();
    static int32_t getFocusDepth();
    // Unlocks contexts until the stack holds `depth`, restoring each to its
    // base state first: painting passes recover from exceptions with it.
    static void unlockFocusToDepth(int32_t depth);
    // Autoreleased; takes ownership of the record.
    static GNGraphicsContext* createWithPrivate(GNGraphicsContextPrivate* record);

    GNGraphicsContext();
    ~GNGraphicsContext() override;

    GNGraphicsContextPrivate* getPrivate() const { return _private; }

    // Pushes the context onto the focus stack (which retains it) and begins
    // drawing. unlockFocus of a context that is not on top ends the process.
    void lockFocus();
    void unlockFocus();

    // --- Graphics states ----------------------------------------------------
    void saveGraphicsState();
    // Restoring the base state is refused with "GNAssertionException": the
    // context keeps its base state for its whole life.
    void restoreGraphicsState();
    int32_t getGraphicsStateCount();
    void restoreGraphicsStateToCount(int32_t count);
    void translateBy(float dx, float dy);
    void resetTransform();
    GNPoint getOrigin();
    GNAffineTransform* getTransform();
    // The rectangle is in user space; the clip is kept in device space.
    void addClipRect(GNRect rect);
    // The unset clip unchanged, else the clip in user space.
    GNRect getClipRect();
    // Intersects the clip with the path; the state's clip rectangle stays,
    // and the next apply of a clip rectangle replaces the path clip.
    void clipToPath(GNDrawPath* path);
    void setColor(GNColor* color);
    GNColor* getColor();
    void setFont(GNFont* font);
    GNFont* getFont();
    void setLineWidth(float width);
    float getLineWidth();
    void setAntialiasing(bool antialiasing);
    bool isAntialiasing();
    // Set while a table draws its rows for something other than the screen
    // (a drag image, a printout): tables then draw no selection highlight,
    // no column highlight and do not clip to their visible rectangle. Off
    // for every context made for a window or an image.
    void setSuppressesSelection(bool flag) { _suppressesSelection = flag; }
    bool suppressesSelection() const { return _suppressesSelection; }

    // --- Drawing (the back end) --------------------------------------------
    virtual void beginPath();
    virtual void moveToPoint(float x, float y);
    virtual void moveTo(float x, float y);
    virtual void lineToPoint(float x, float y);
    virtual void lineTo(float x, float y);
    virtual void curveToPoint(float x1, float y1, float x2, float y2, float x3, float y3);
    virtual void curveTo(float x1, float y1, float x2, float y2, float x3, float y3);
    // Angles in radians; see the back end for the sweep.
    virtual void appendArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise);
    virtual void closePath();
    virtual void endPath();
    virtual void setPath(GNDrawPath* path);
    virtual void fillPath();
    virtual void strokePath();
    virtual void fillDrawPath(GNDrawPath* path);
    virtual void strokeDrawPath(GNDrawPath* path);
    virtual void fillRect(float x, float y, float width, float height);
    // Outlines the box (x, y) to (x + width - 1, y + height - 1): the
    // outermost pixels of the rectangle.
    virtual void strokeRect(float x, float y, float width, float height);
    virtual void fillCircle(float x, float y, float radius);
    virtual void strokeCircle(float x, float y, float radius);
    virtual void drawLine(float x1, float y1, float x2, float y2);
    // Fills with transparent black under source-over compositing.
    virtual void eraseRect(float x, float y, float width, float height);
    // Fills with a 50 % checker of two colours, one device pixel per square
    // (the first colour where x + y is even), continuous across fills; the
    // current colour stays.
    virtual void fillCheckerRect(float x, float y, float width, float height, GNColor* even, GNColor* odd);
    // y is the baseline.
    virtual void drawStringAtPoint(GNString* string, float x, float y);
    // The same for UTF-8 text, which is drawn as it is: text that arrives as
    // UTF-8 (a page's) needs no string made and converted back for it.
    virtual void drawUTF8StringAtPoint(const char* text, float x, float y);
    // Puts the part `from` of the pixels into the rectangle `to` (scaled
    // when the sizes differ), with the alpha: how images draw.
    virtual void drawPixels(const std::shared_ptr<PlatformSurface>& pixels, const PlatformPixelRect& from,
        const PlatformPixelRect& to, PlatformCompositing compositing, double alpha);
    virtual void drawStringInRect(GNString* string, GNRect rect, int32_t alignment);
    // Draws characters (code points) of the font in the colour, each at the
    // given advance from the one before, the first at x on the baseline y:
    // laid-out text places every character where its layout measured it.
    // The rendering style: 1 antialiased, 2 the platform's default, other
    // values keep the context's text rendering.
    virtual void drawTextRun(GNFont* font, GNColor* color, int32_t renderingStyle, const char32_t* characters,
        const float* advances, int32_t count, float x, float y);

    // --- Back-end hooks: the state half calls them, drawing code does not ---
    virtual void applyFont(GNFont* font);
    virtual void applyColor(GNColor* color);
    virtual void applyLineWidth(float width);
    virtual void applyTransform(GNAffineTransform* transform);
    virtual void applyClipRect(float x, float y, float width, float height);
    virtual void clipToDrawPath(GNDrawPath* path);
    virtual void applyAntialiasing(bool antialiasing);
    virtual void beginDrawing();
    virtual void endDrawing();
    virtual void willSaveGraphicsState();
    virtual void didRestoreGraphicsState();

protected:
    void initObject() override;
    void releaseObjects() override;

    GNGraphicsState* currentState();

private:
    GNGraphicsContextPrivate* _private = nullptr;
    GNRef<GNStorage> _states;
    GNGraphicsState* _currentState = nullptr;
    bool _suppressesSelection = false;
};

// ARGB of a colour: each component times 255, truncated; null is opaque black.
uint32_t GNColorToARGB(GNColor* color);
