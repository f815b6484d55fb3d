#pragma once

#include "Common/UserInterface/SVDazuVertiRulerView.h"

#include <cstdint>
#include <string>
#include <vector>

class RKToneScale;
class SVPitchAxis;

// The note editor's pitch ruler: one keyboard octave per octave of the
// editor's pitch axis, rendered once into an octave image with the note
// names of the editor's tone scale and tiled along the axis, with the octave
// numbers written over the tiles. While the editor's pitch assignment is
// active the octave turns into twelve key buttons; a click on one makes its
// pitch class the key of the editor's tone scale. The client is any view
// that is an SVPitchAxis. User-interface thread only.
class SVEditorVertiRulerView : public SVDazuVertiRulerView {
    GN_DECLARE_CLASS(SVEditorVertiRulerView)
public:
    SVEditorVertiRulerView();
    ~SVEditorVertiRulerView() override;

    // The client as a pitch axis, or null.
    SVPitchAxis* getPitchAxis();

    void drawRect(GNRect rect) override;
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    float getRulerThickness() override;
    void updateCachedImages() override;
    void drawItemsInRect(GNRect rect, GNList* images) override;
    virtual void drawBaseLine(GNRect rect);

    // The 13 band boundaries of an octave image of the height: y(i) =
    // height - round((c(i) - c(0)) x pixelsPerCent), c(i) the cents of step
    // i mod n plus the tuning offset plus 1200 for each whole n steps.
    static std::vector<float> getBandBoundaries(RKToneScale* scale, float height, float pixelsPerCent);
    // The label font's size: 12, or round(80 x pixelsPerCent) when smaller.
    static float getLabelFontSize(float pixelsPerCent);
    // The pitch class nearest to the pitch (cents): 49 cents above a class
    // is that class, 50 the next.
    static int32_t getPitchClassForPitch(float cents);

    struct Label {
        std::string text;
        GNRect rect;
    };
    // The texts of the octave image's bands from pitch class 0 up: note names
    // ("%s   " for class 0; "%sm" for a minor key's button), empty where the
    // scale has no name.
    std::vector<Label> getBandLabels();
    // The twelve octave numbers from the lowest octave up, where they are
    // written over the tiled images.
    std::vector<Label> getOctaveLabels();
    GNRect getFirstBandRect() const { return _firstBandRect; }

private:
    GNRect _firstBandRect {};
};
