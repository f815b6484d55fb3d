/*
 * Draws notes and backgrounds in the user's own colours. Activation and a change of a watched
 * preference do not compute anything: they switch the table's colours off, and buildNoteColorTable
 * later fills the three channel arrays and switches them on again. Background tiles bypass the
 * table and read their preference at each call. Notifications that concern no watched key go on to
 * the base class.
 */
#include "Common/UserInterface/SVAppearanceX.h"

#include "Common/Model/SVPreferences.h"
#include "Common/UserInterface/RKColorTable.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <cmath>

GN_DEFINE_CLASS(SVAppearanceX, SVAppearance) { }

namespace {

struct Channels {
    float red, green, blue;
};

// The preferences whose change rebuilds the table and is announced.
constexpr const char* kColourKeys[]
    = { "SVBackgroundColor", "SVNoteColor", "SVNoteBorderColor", "SVNoteBrightness", "SVUnselectedNoteLightness" };

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNObject* preference(const char* key)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // Before the preferences exist the answer is null, which colourPreference turns into its
    // fallback.
    return preferences ? preferences->getObjectForKey(str(key)) : nullptr;
}

// The stored colour, or the fallback when there is none.
Channels colourPreference(const char* key, Channels fallback)
{
    // A stored value that is not a colour is treated like a missing one.
    auto* colour = dynamic_cast<GNColor*>(preference(key));
    return colour ? Channels { colour->getRed(), colour->getGreen(), colour->getBlue() } : fallback;
}

// The tile of the definition editor is reddish; 169/210 stands as the
// scheme has always drawn it, not 169/255.
constexpr Channels kDefinitionBackground { 169.0f / 210, 158.0f / 255, 143.0f / 255 };
constexpr Channels kBackground { 143.0f / 255, 158.0f / 255, 169.0f / 210 };

} // namespace

void SVAppearanceX::activate()
{
    // Marks the table as out of date, so colours made earlier from other preferences are not used
    // again.
    _colorTable->setCreatesColors(false);
    SVAppearance::activate();
}

void SVAppearanceX::buildNoteColorTable()
{
    const Channels border = colourPreference("SVNoteBorderColor", { 0, 0, 0 });
    const Channels note = colourPreference("SVNoteColor", { 0.9f, 0.9f, 1.0f });
    // A brightness of 2 gives the exponent 0.5: a quarter of the way along the table t is already
    // 0.5, so the note colour is approached sooner.
    const float exponent = 1 / SVPreferences::getNoteBrightness();
    const int32_t count = _colorTable->getColorCount();
    float* red = _colorTable->getRedValues();
    float* green = _colorTable->getGreenValues();
    float* blue = _colorTable->getBlueValues();
    for (int32_t i = 0; i < count; ++i) {
        // Divides by the count, not by count - 1, so t stays below 1 and the last entry falls just
        // short of the note colour.
        const float t = std::pow(static_cast<float>(i) / count, exponent);
        red[i] = border.red + (note.red - border.red) * t;
        green[i] = border.green + (note.green - border.green) * t;
        blue[i] = border.blue + (note.blue - border.blue) * t;
    }
    if (count > 0) {
        // Note outlines whose range starts at 0 are stroked with this entry, so they show the
        // exact border colour.
        red[0] = border.red;
        green[0] = border.green;
        blue[0] = border.blue;
    }
    // Comes last, when all three channels hold their new values.
    _colorTable->setCreatesColors(true);
}

void SVAppearanceX::drawBackgroundPattern(float width, float height, int32_t bandType, bool highlighted,
    int32_t drawingKind)
{
    const bool definitionKind = drawingKind == 1 || drawingKind == 3;
    Channels base = definitionKind ? kDefinitionBackground : colourPreference("SVBackgroundColor", kBackground);
    if (!highlighted) {
        // Tiles that do not start a bar are darker, and a little more so in blue than in red.
        base.red -= 0.14f;
        base.green -= 0.15f;
        base.blue -= 0.17f;
    }
    // The smaller exponent brightens faster: t reaches 0.5 at 1/256 of the width with 0.125, but
    // only at 1/16 with 0.25, which keeps black-key bands darker.
    const float exponent = bandType == 2 ? 0.25f : 0.125f;
    for (int32_t x = 0; x < width; ++x) {
        const float t = std::pow(x / width, exponent);
        drawTileColumn(x, height,
            GNColor::getColorWithRGB(base.red + t * (1 - base.red), base.green + t * (1 - base.green),
                base.blue + t * (1 - base.blue)));
    }
    // The lines go over the finished columns, in greys from 0.8 at the span's edges towards 1
    // inside.
    if (drawingKind == 3 && bandType == 1)
        drawBandLines(width, height, 0.8f, 0.1f, [](float step) { return step * 0.2f + 0.8f; });
}

void SVAppearanceX::drawBevelRect(float x1, float y1, float x2, float y2, int32_t drawingKind)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "a current graphics context");
    context->setLineWidth(1);
    context->setColor(drawingKind == 1 ? GNColor::getColorWithRGB(1, 0.8f, 0.8f)
                                       : GNColor::getColorWithRGB(0.76f, 0.8f, 0.9f));
    // Draws one line between the two points, not a frame.
    context->drawLine(x1, y1, x2, y2);
}

void SVAppearanceX::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqual(GNPreferences::getDidChangeNotificationName())) {
        GNDictionary* info = notification->getUserInfo();
        auto* key = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("key"))) : nullptr;
        for (const char* colourKey : kColourKeys) {
            if (key && key->isEqualToCString(colourKey)) {
                // Must precede the notification, so an observer that draws at once gets a rebuilt
                // table.
                _colorTable->setCreatesColors(false);
                GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
                    str("GNAppearanceDidChangeNotification"), this);
                return;
            }
        }
    }
    SVAppearance::handleNotification(notification);
}
