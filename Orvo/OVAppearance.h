#pragma once

#include "Common/UserInterface/SVAppearance.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNStorage.h"
#include "GNUserInterface/GNColor.h"
#include "Orvo/OVRasterCache.h"

#include <cstdint>
#include <vector>

class GNImage;

// One of the three looks of a note's tube: the parts of three skin images
// stretched over the note box (rectangles x, y, width, height in image
// pixels), the smallest vertical scale in pixels per cent it is chosen
// above, and how far the tube reaches beyond the note box on the side of
// its y origin (low) and on the other (high). The images are kept alive by
// the appearance that holds the style.
struct OVTubeStyle {
    GNImage* lightnessImage;
    GNRect lightnessRect;
    GNImage* bottomImage;  // null: nothing under the amplitude outline
    GNRect bottomRect;
    GNImage* topImage;
    GNRect topRect;
    float minimumScale;
    float extensionLow;
    float extensionHigh;
};

// The instrument's colour scheme and note look: the skin colours of the
// current bitmap skin, notes drawn as tubes of three stretched skin images
// and an amplitude outline (one layer per drawing pass), the tube images
// chosen by the editor's vertical zoom, and flat skin-coloured lines in
// place of the engine's shaded backgrounds and grid. Registered as the
// appearance style "Orvo". User-interface thread only.
class OVAppearance : public SVAppearance {
    GN_DECLARE_CLASS(OVAppearance)
public:
    // Highlight values of drawTubeNote.
    enum : int32_t {
        PlainNote = 1,
        HighlightedNote = 2,
    };

    void drawBackgroundPattern(float width, float height, int32_t bandType, bool highlighted,
        int32_t drawingKind) override;
    void drawShadedBars(float width, float height, int32_t beat, int32_t snapShade, bool highlighted) override;
    void drawBevelRect(float x1, float y1, float x2, float y2, int32_t drawingKind) override;
    void drawSeparatorLine(float x1, float y1, float x2, float y2) override;
    bool drawsOpaqueImages() override;
    // The tube images carry the colour.
    void setNoteColor(float fraction) override;

    virtual float getAmplitudeScale();
    // Applied to amplitude values before they are scaled into tube and
    // outline heights.
    virtual float getAmplitudeExponent();
    // The number of drawing passes of the editor view (0 to 3).
    virtual int32_t getStyleVariant();
    // Around a note's tube in getTubeNoteBounds and the editor's rubber band.
    virtual float getFrameMargin();

    // Rebuilds the three tube styles from the images found by name (the
    // current skin's, else the resources') and re-reads the skin colours of
    // the current look; the small style becomes current.
    void reloadSkinResources();
    // Chooses the tube style: above 0.1 pixels per cent the large one, above
    // 0.05 up to 0.1 the middle one, else the small one.
    void setVerticalScale(float pixelsPerCent);
    float getVerticalScale() const { return _verticalScale; }
    // The index of the current style in getTubeStyles: 0 large, 1 middle,
    // 2 small.
    int32_t getCurrentTubeStyleIndex() const;
    GNStorage* getTubeStyles() const { return _tubeStyles; }
    // The amplitude outlines and stretched tube images kept as images for
    // the next redraw.
    const OVRasterCache& getKeptRasters() const { return _keptRasters; }

    // Draws one layer of one note into the current context: pass 0 the
    // highlight (highlighted notes only), 1 the tube's bottom image, 2 the
    // amplitude outline (when values are given: one half thickness per
    // pixel column of the outline box), 3 the tube's top image. Raises the
    // assertion exception without a current context.
    void drawTubeNote(const float* amplitudeValues, int32_t valueCount, int32_t highlight, int32_t pass,
        GNRect tubeBox, GNRect outlineBox);
    // The area a note draws into: the tube box grown by the frame margin,
    // joined with the outline box.
    GNRect getTubeNoteBounds(GNRect tubeBox, GNRect outlineBox);
    // The columns 0 to last of an amplitude outline that its edge runs
    // through: the ends and every bend; a column left out lies within a
    // fifth of a pixel of the edge drawn past it.
    static void getOutlineColumns(const float* values, int32_t last, std::vector<int32_t>& kept);

    // Skin colours; null where the skin has none.
    GNColor* getEditorGidColor() const { return _editorGidColor; }
    GNColor* getLineColor() const { return _lineColor; }
    GNColor* getBrowserGidColor() const { return _browserGidColor; }
    GNColor* getInvalidTextColor() const { return _invalidTextColor; }
    GNColor* getCycleRangeColor() const { return _cycleRangeColor; }
    GNColor* getWaveFillColor() const { return _waveFillColor; }
    GNColor* getWaveBorderColor() const { return _waveBorderColor; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void drawAmplitudeOutline(const float* values, int32_t valueCount, float width, float height);
    // The part of the image stretched over the destination (current
    // coordinates), through the kept rasters.
    void drawTubeImage(GNImage* image, GNRect part, GNRect destination);
    // Composites the raster kept for _rasterKey over the area (whole pixels
    // from the current origin), drawing it with `draw` first when none is
    // kept; draws directly where a raster cannot stand for the drawing.
    template <typename Draw>
    void drawKept(int32_t left, int32_t top, int32_t width, int32_t height, const Draw& draw);
    // Fills and strokes the outline's contour in the current context.
    void fillAndStrokeOutline(const float* values, int32_t last, float height);

    GNRef<GNStorage> _tubeStyles;
    OVTubeStyle* _currentTubeStyle = nullptr;
    float _verticalScale = 0;
    GNRef<GNColor> _editorGidColor;
    GNRef<GNColor> _lineColor;
    GNRef<GNColor> _browserGidColor;
    GNRef<GNColor> _invalidTextColor;
    GNRef<GNColor> _cycleRangeColor;
    GNRef<GNColor> _waveFillColor;
    GNRef<GNColor> _waveBorderColor;
    // The images the styles point to, held here.
    GNRef<GNList> _tubeImages;
    // The columns the last outline ran through, kept to spare an allocation
    // per note.
    std::vector<int32_t> _outlineColumns;
    // What was drawn before, composited again while it stays the same.
    OVRasterCache _keptRasters;
    // The key of the drawing at hand, kept to spare an allocation per note.
    std::vector<uint8_t> _rasterKey;
};
