/*
 * Draws a ruler for a score strip from the state of that strip: drawRect finds the SVScoreNoteView
 * through the ruler's client view and takes melody, tone scale and editor from it on each drawing.
 * The gradient behind the staff comes from one image shared by the rulers, held in gGradientImage.
 * getGradientImage makes or replaces it, and an exit handler registered by the first ruler
 * releases it.
 */
#include "Common/UserInterface/SVScoreVertiRulerView.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVScoreNoteEngraving.h"
#include "Common/UserInterface/SVScoreNoteImages.h"
#include "Common/UserInterface/SVScoreNoteRep.h"
#include "Common/UserInterface/SVScoreNoteView.h"
#include "GNFoundation/GNTask.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <cmath>
#include <cstdlib>
#include <utility>

GN_DEFINE_CLASS(SVScoreVertiRulerView, GNRulerView) { }

namespace {

constexpr int32_t kClefGlyph = 24;

GNImage* gGradientImage = nullptr;
bool gExitHandlerRegistered = false;

void releaseGradientAtExit(void*)
{
    // The pointer is cleared before the release, so it does not keep the address of a released
    // image.
    if (GNImage* image = std::exchange(gGradientImage, nullptr))
        image->release();
}

} // namespace

void SVScoreVertiRulerView::initObject()
{
    GNRulerView::initObject();
    // The flag is shared by the rulers, so further rulers do not add the handler again.
    if (!gExitHandlerRegistered) {
        gExitHandlerRegistered = true;
        GNTask::getCurrentTask()->addExitHandler(&releaseGradientAtExit, nullptr);
    }
}

float SVScoreVertiRulerView::getRulerThickness()
{
    return kThickness;
}

float SVScoreVertiRulerView::getClefX(float rulerWidth, int32_t keySignature)
{
    float x = rulerWidth / 2;
    const int32_t count = std::abs(keySignature);
    // With a ruler 40 wide, 2 signs leave x at 20, 3 signs give 16, 4 give 12, and 5 or more give
    // 8. Sharps and flats count alike through the absolute value.
    for (int32_t more : { 2, 3, 4 })
        if (count > more)
            x -= 4;
    return x;
}

GNImage* SVScoreVertiRulerView::getGradientImage(float width, float height)
{
    // Written as a negated comparison so that a NaN size is turned away as well as one below 1.
    if (!(width >= 1) || !(height >= 1))
        return nullptr;
    if (gGradientImage && gGradientImage->getSize().height == height && gGradientImage->getSize().width == width)
        return gGradientImage;
    if (GNImage* old = std::exchange(gGradientImage, nullptr))
        old->release();
    GNOwned<GNImage> image = GNImage::allocAndInit();
    image->initOffscreenWithSize(GNSize { width, height }, 32, false);
    image->lockFocus();
    SVScoreNoteView::drawGradient(height, 0, static_cast<int32_t>(std::ceil(height)) + 1, 0, width);
    image->unlockFocus();
    // detach hands the reference over to gGradientImage. Callers get a borrowed pointer, which a
    // later call with another size replaces.
    gGradientImage = image.detach();
    return gGradientImage;
}

void SVScoreVertiRulerView::drawRect(GNRect rect)
{
    auto* strip = dynamic_cast<SVScoreNoteView*>(getClientView());
    SVEditorView* editor = strip ? strip->getDazuView() : nullptr;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!editor || !editor->getArrangement() || !context)
        return;
    SVMelody* melody = strip->getMelody();
    const bool tonal = !melody || melody->notesHaveTonalMeaning();
    RKToneScale* scale = strip->getToneScale();
    // Key 0 stands for no signature: it leaves the clef in the middle and skips the signature
    // below.
    const int32_t key = tonal && scale ? scale->getKeySignature() : 0;
    const GNSize size = getFrame().size;
    if (GNImage* gradient = getGradientImage(size.width, size.height))
        gradient->drawAtPoint(GNPoint { 0, 0 });
    const float left = rect.origin.x;
    const float right = rect.origin.x + rect.size.width + 1;
    context->setLineWidth(1);
    context->setColor(GNColor::getColorWithRGB(0.333f, 0.333f, 0.333f));
    context->drawLine(left, size.height - 2, right, size.height - 2);
    context->setColor(GNColor::getBlackColor());
    context->drawLine(left, size.height - 1, right, size.height - 1);
    SVScoreNoteView::drawStaffLines(size.height, tonal, left, right);
    SVScoreNoteImages* glyphs = SVScoreNoteImages::getSharedInstance();
    // Truncation keeps an odd height from adding half a pixel: 81 gives 40, not 40.5.
    const float referenceY = std::trunc(size.height / 2) + SVScoreNoteRep::kStaffMiddleAboveReference;
    const float clefX = getClefX(size.width, key);
    const GNPoint offset = SVScoreNoteImages::getGlyphOffset(kClefGlyph, 6);
    glyphs->drawGlyphImage(kClefGlyph, GNPoint { clefX + offset.x, referenceY + offset.y });
    if (key != 0)
        SVDrawScoreKeySignature(key, glyphs, clefX + 5, referenceY);
}
