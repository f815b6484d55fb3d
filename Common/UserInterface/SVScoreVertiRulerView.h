#pragma once

#include "GNUserInterface/GNRulerView.h"

class GNImage;

// The ruler at the left of the score strip: the strip's gradient, its staff,
// the treble clef and the key signature of the arrangement's tone scale (none
// for a melody without tonal meaning). The gradient is drawn once into an
// image shared by every score ruler, and again when a ruler of another
// height draws. User-interface thread only.
class SVScoreVertiRulerView : public GNRulerView {
    GN_DECLARE_CLASS(SVScoreVertiRulerView)
public:
    static constexpr float kThickness = 40;

    float getRulerThickness() override;
    void drawRect(GNRect rect) override;

    // The x of the clef's anchor for a key of the number of signs: the
    // ruler's middle, 4 pixels further left for each of more than 2, 3 and 4.
    static float getClefX(float rulerWidth, int32_t keySignature);
    // The shared gradient image, made for the size when it has another height.
    static GNImage* getGradientImage(float width, float height);

protected:
    void initObject() override;
};
