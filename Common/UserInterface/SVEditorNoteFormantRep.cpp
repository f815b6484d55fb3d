/*
 * Shows a note's formant as a horizontal bar whose height on the pitch scale stands for the shift.
 * computeBounds turns the formant ratio into cents and centres the frame on the shifted pitch, and
 * drawInRect fills that frame without working out the pitch again. The conversion to cents is
 * static, and the formant transition uses it too, so both meet at the same height.
 */
#include "Common/UserInterface/SVEditorNoteFormantRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVDrawBevelFrame.h"
#include "Common/UserInterface/SVEditorNoteSpan.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <cmath>

GN_DEFINE_CLASS(SVEditorNoteFormantRep, SVNoteDisplayRep) { }

// A ratio of 2 gives 1200 cents and 0.5 gives -1200. Zero or a negative ratio counts as no shift,
// since its logarithm would be infinite or NaN.
float SVEditorNoteFormantRep::getFormantShiftCents(float ratio)
{
    return ratio > 0 ? std::log(ratio) * 1731.234049f : 0.0f;
}

void SVEditorNoteFormantRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorNoteFormantRep::computeBounds()
{
    SVEditorNoteSpan span;
    if (!span.takeFrom(this))
        return;
    SVMelodyNote* note = span.note;
    // Two pixels off each end keep the bars of adjoining notes apart.
    const float x0 = span.columns.x + 2;
    const float x1 = span.columns.x + span.columns.width - 2;
    const float shift = note->wantsFormantAdaption() ? getFormantShiftCents(note->getFormant()) : 0.0f;
    // The 4 is half the bar's height of 8, so the shifted pitch runs through its middle.
    const float y = std::trunc(span.scales.repOrigin.y - span.scales.pixelsPerCent * (note->getDisplayPitch() + shift)) - 4;
    const GNRect frame { { x0, y }, { x1 - x0, 8 } };
    setFrame(frame);
    setDisplayRect(frame);
    setHitRect(GNRect { { x0, y - 4 }, { x1 - x0, 16 } });
}

void SVEditorNoteFormantRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVMelodyNote* note = getNote();
    // A silent note has a frame and a hit rectangle from the layout, but no bar.
    if (context && note && !note->isSilent()) {
        const GNRect frame = getFrame();
        const float x = frame.origin.x;
        const float y = frame.origin.y;
        const float w = frame.size.width - 1;
        const float h = 8 - 1;
        context->saveGraphicsState();
        // The coloured line lies on the shifted pitch, a 3-pixel stroke under a 1-pixel one, and
        // goes down before the bevel so that the bevel is drawn over it.
        if (isSelected() && note->wantsFormantAdaption()) {
            const bool grey = SVAppearance::getCurrentAppearance()->usesGrayShades();
            context->setLineWidth(3);
            context->setColor(grey ? GNColor::getColorWithRGB(1, 0.5f, 0) : GNColor::getColorWithRGB(1, 0.4f, 0.4f));
            context->drawLine(x + 2, y + 4, x + w - 2, y + 4);
            context->setLineWidth(1);
            context->setColor(grey ? GNColor::getColorWithRGB(1, 0.5f, 0) : GNColor::getColorWithRGB(1, 0, 0));
            context->drawLine(x + 2, y + 4, x + w - 2, y + 4);
        }
        SVDrawBevelFrame(x, y, w, h, 1);
        context->restoreGraphicsState();
    }
    finishDrawing();
}
