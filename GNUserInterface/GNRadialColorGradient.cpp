/*
 * Fills a rectangle with concentric circles drawn from the largest to the smallest, so each
 * smaller disc covers the middle of the one before. prepareContext comes first and may already
 * have filled the rectangle; the circles need exactly four colours.
 */
#include "GNUserInterface/GNRadialColorGradient.h"

#include "GNFoundation/GNException.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <cmath>

GN_DEFINE_CLASS(GNRadialColorGradient, GNColorGradient) { }

GNRadialColorGradient::GNRadialColorGradient() = default;

GNRadialColorGradient::~GNRadialColorGradient() = default;

void GNRadialColorGradient::fillRect(float x, float y, float width, float height)
{
    bool filled;
    GNGraphicsContext* context = prepareContext(x, y, width, height, &filled);
    if (filled || getColorCount() != 4)
        return;
    float radius = std::sqrt((height / 2) * (height / 2) + (width / 2) * (width / 2));
    float centreX = x + width / 2;
    float centreY = y + height / 2;
    // Radii step by one. A 60 by 80 rectangle has radius 50 and 25 rings: outer circles 49 down to
    // 25, then inner ones 24 down to 0.
    auto rings = static_cast<int32_t>(radius / 2);
    for (int32_t k = rings - 1; k >= 0; --k) {
        context->setColor(GNColor::getTemporaryColorByInterpolating(getColorAtIndex(2), getColorAtIndex(3),
            static_cast<float>(k) / rings));
        context->fillCircle(centreX, centreY, static_cast<float>(rings + k));
    }
    for (int32_t k = rings - 1; k >= 0; --k) {
        context->setColor(GNColor::getTemporaryColorByInterpolating(getColorAtIndex(0), getColorAtIndex(1),
            static_cast<float>(k) / rings));
        context->fillCircle(centreX, centreY, static_cast<float>(k));
    }
}
