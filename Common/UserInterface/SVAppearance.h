#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "Common/UserInterface/RKColorTable.h"
#include "Common/UserInterface/SVNoteShapeCache.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <memory>
#include <vector>

class GNColor;
class GNDrawPath;
class GNNotification;
class GNString;

// The engine's colour scheme of the note editor, the arrangement view and
// the instrument's phrase display: a note colour table and the painters of
// view backgrounds, ruler shadings and separator lines, all drawn into the
// current graphics context. It is not a look of the shell (GNAppearance
// still paints the controls). Styles are registered by name and one
// appearance is current at a time; the user's choice is the preference
// "SVAppearanceStyle". User-interface thread only.
class SVAppearance : public GNObject {
    GN_DECLARE_CLASS(SVAppearance)
public:
    SVAppearance();
    ~SVAppearance() override;

    // --- Styles ----------------------------------------------------------------
    // Stores the class registered under the class name under the style name;
    // a later registration of the name replaces the earlier one. Nothing for
    // a class name that is not registered.
    static void registerStyle(GNString* className, GNString* styleName);
    // The registered style names (new list).
    static GNList* getStyleNames();
    // Nothing for an unknown name. Otherwise deactivates and releases the
    // current appearance, makes, initialises and activates one of the style's
    // class, and when there was a previous one posts
    // "GNAppearanceDidChangeNotification" with the new one as sender.
    static void setCurrentStyle(GNString* styleName);
    // On first use takes the style of "SVAppearanceStyle" when the
    // preferences hold it, else a plain SVAppearance (no notification).
    static SVAppearance* getCurrentAppearance();
    // Forgets the registry and the current appearance (deactivating it):
    // the exit of the process and tests that start afresh.
    static void removeAllStyles();

    // --- Operations ------------------------------------------------------------
    // Observes the preferences while active.
    virtual void activate();
    virtual void deactivate();
    // Fills the note colour table from the engine's hue curve and turns its
    // colours on.
    virtual void buildNoteColorTable();
    // One background tile: bandType 1 a white-key band, 2 a black-key band, 0
    // in the arrangement view; highlighted for a tile that starts a bar;
    // drawingKind 0 note editor, 1 or 3 definition editor, 2 arrangement view.
    virtual void drawBackgroundPattern(float width, float height, int32_t bandType, bool highlighted,
        int32_t drawingKind);
    // One tile of the time ruler: beat 0 a bar's first beat, 1 any other;
    // snapShade 0 no snap state shown, 1 without beat snap, 2 with it.
    virtual void drawShadedBars(float width, float height, int32_t beat, int32_t snapShade, bool highlighted);
    virtual void drawShadedBarsDefault(float width, float height, int32_t beat, int32_t snapShade);
    virtual void drawBevelRect(float x1, float y1, float x2, float y2, int32_t drawingKind);
    virtual void drawSeparatorLine(float x1, float y1, float x2, float y2);
    // Shared, red 0, green 1, blue 0.
    virtual GNColor* getAccentColor();
    // Whether the views' background tiles may be opaque images.
    virtual bool drawsOpaqueImages();
    // Sets the current context's colour to the note colour table's entry at
    // the fraction (0..1) of its length.
    virtual void setNoteColor(float fraction);
    virtual bool usesGrayShades();
    // The current context's colour for the two layers of a formant or
    // amplitude transition: the thick layer (selected false) and the thin
    // one (selected true), stronger for a highlighted (selected) rep; orange
    // tones with the appearance's grey shades, else blue ones. A null
    // appearance stands for the current one.
    static void setSeparatorColor(bool highlighted, SVAppearance* appearance, bool selected);

    // --- Notes (SVAppearanceNotes.cpp) -----------------------------------------
    // One note as a shape symmetric about y = height / 2, whose half
    // thickness at column x is halfWidths[x] (int(width) values): glow
    // layers of the colour table (style 0 unselected, 1 melody selected, 2
    // note selected, 3 pale), then its outline in the style's colour. A flat
    // note (a muted one) is a line along the middle; an unfilled one has no
    // glow. Only the columns of the clip (and 5 beside it, 7 when drawn
    // from a kept picture) are drawn unless the clip is the unset one. The
    // layers grow with the vertical scale.
    virtual void drawNoteBlob(float width, float height, const float* halfWidths, int32_t style, bool flat,
        bool filled, float amplitudeScale, float pixelsPerCent, GNRect clip);
    // drawNoteBlob with the current context's clip; raises the assertion
    // exception without a current context.
    virtual void drawNoteFrame(float width, float height, const float* halfWidths, int32_t style, bool flat,
        bool filled, float amplitudeScale, float pixelsPerCent);
    // drawNoteFrame at the frame's top-left corner and of its size; an
    // empty outline is none.
    void drawNoteFrameInRect(GNRect frame, const std::vector<float>& halfWidths, int32_t style, bool flat, bool filled,
        float amplitudeScale, float pixelsPerCent);
    // A note's outline stretched by the factor (columns of the outline per
    // value), in the table's first colour: drag feedback. Only the clip's
    // columns matter to the caller; the outline is drawn whole.
    virtual void drawAmplitudeCurve(float width, float height, const float* halfWidths, int32_t valueCount,
        float stretch, GNRect clip);
    // drawAmplitudeCurve with the current context's clip; raises the
    // assertion exception without a current context.
    virtual void drawNoteOverlay(float width, float height, const float* halfWidths, int32_t valueCount,
        float stretch);
    // The glow of a note shape over the columns first .. end - 1: layers + 2
    // filled shapes, each thinner and further along the colour table from
    // the fraction start over the span, and its outline in the colour at
    // start, symmetric about y = middle.
    void fillNoteGlow(const float* halfWidths, int32_t first, int32_t end, float middle, int32_t layers,
        float start, float span);
    void strokeNoteOutline(const float* halfWidths, int32_t first, int32_t end, float middle, float start);
    // The glow (none for negative layers) and outline of a note shape over
    // the columns 0 .. end - 1, as fillNoteGlow and strokeNoteOutline draw
    // them, of which the columns first .. visibleEnd - 1 are needed. A shape
    // drawn before is copied from its kept picture (see SVNoteShapeCache);
    // one the pictures cannot serve (too large, or a transform that scales)
    // is drawn as paths over the needed columns. A reminder the caller keeps
    // for the array finds the picture again at once (see
    // SVNoteShapeCache::Reminder).
    void drawNoteShape(const float* halfWidths, int32_t end, float middle, int32_t layers, float start, float span,
        int32_t first, int32_t visibleEnd, SVNoteShapeCache::Reminder* reminder = nullptr);
    // The pictures of the note shapes drawn; emptied when the appearance is
    // deactivated or its colour table rebuilt.
    SVNoteShapeCache& getNoteShapeCache() { return *_noteShapes; }
    // A note's pitch curve: a 3-pixel light line under a 1-pixel strong one,
    // in red tones while pitch centres are corrected.
    virtual void strokePitchCurve(GNDrawPath* path, bool selected);

    // A vertical line of width 5 at x + 2 over the height in the colour:
    // one column of a background tile.
    static void drawTileColumn(int32_t x, float height, GNColor* color);

    RKColorTable* getColorTable() const { return _colorTable; }
    // The table's colour at int(fraction × count), built first when needed.
    GNColor* getNoteColorAtFraction(float fraction);

    void handleNotification(GNNotification* notification) override;

protected:
    void initObject() override;
    void releaseObjects() override;

    // The white-key band of the definition editor's tool 18: pairs of
    // one-pixel lines across the width, meeting in the middle of a span of
    // the height (spanFraction of it, rounded down to an even number of
    // pixels, from topFraction of it down), each pair in the grey that
    // `grey` gives for its step (0 at the span's edges, towards 1 inside).
    static void drawBandLines(float width, float height, float spanFraction, float topFraction,
        float (*grey)(float step));

    GNRef<RKColorTable> _colorTable;
    std::unique_ptr<SVNoteShapeCache> _noteShapes;
    // When set, the ruler shading uses one shade range and no separator.
    bool _flat = false;
};
