/*
 * Shows the border between a note and its predecessor as a thin vertical line inside a wider strip
 * that can be hit. computeBounds takes the note's start column and the pitches of both notes and
 * stretches the strip over them. drawInRect draws the line in the strip's middle, in a colour that
 * depends on the view's mode, the tool and the selection, while drawDragLine repeats the same line
 * at any position during a drag.
 */
#include "Common/UserInterface/SVEditorNoteSeparatorRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVEditorNoteSpan.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVEditorNoteSeparatorRep, SVNoteDisplayRep) { }

namespace {

// Cents the strip reaches above the higher and below the lower note.
constexpr float kMarginCents = 200.0f;

} // namespace

void SVEditorNoteSeparatorRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorNoteSeparatorRep::computeBounds()
{
    SVEditorNoteSpan span;
    if (!span.takeFrom(this))
        return;
    SVMelodyNote* note = span.note;
    const SVMelodyViewScales& scales = span.scales;
    const Columns& columns = span.columns;
    // A note that belongs to a melody is paired with the previous note there, any other with the
    // previous one in its wave segment.
    auto* previous = dynamic_cast<SVMelodyNote*>(note->getMelody() ? note->getPreviousNote()
                                                                    : note->getPreviousNoteInWaveSegment());
    const float yThis = std::trunc(scales.repOrigin.y - scales.pixelsPerCent * note->getDisplayPitch());
    // Without a previous note both positions are equal, and the strip covers just the margins
    // around this note.
    const float yPrevious =
        previous ? std::trunc(scales.repOrigin.y - scales.pixelsPerCent * previous->getDisplayPitch()) : yThis;
    const float margin = std::trunc(scales.pixelsPerCent * kMarginCents);
    // At 0.1 pixels per cent the margin is 20. Notes at y 300 and 340 then give a top of 280 and a
    // height of 40 + 40 = 80, down to 360. Starting 3 pixels left of the border puts the border on
    // the middle one of the 7 columns.
    const GNRect frame { { columns.x - 3, std::min(yThis, yPrevious) - margin },
        { 7, std::max(1.0f, std::fabs(yThis - yPrevious) + std::trunc(scales.pixelsPerCent * 2 * kMarginCents)) } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(frame);
}

void SVEditorNoteSeparatorRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    if (context && host) {
        const int32_t tool = host->getTool();
        GNColor* color = GNColor::getColorWithRGB(0.6f, 0.6f, 0.6f);
        // Definition mode comes first, so there a selected separator is black as well, whatever
        // the tool.
        if (host->isInDefinitionMode())
            color = GNColor::getColorWithRGB(0, 0, 0);
        else if (tool == 3 || tool == 4)
            color = isSelected() ? GNColor::getColorWithRGB(1, 0, 0) : GNColor::getColorWithRGB(0.3f, 0.3f, 0.3f);
        const GNRect frame = getFrame();
        context->saveGraphicsState();
        context->setColor(color);
        context->setLineWidth(1);
        context->drawLine(frame.origin.x + 3, frame.origin.y + 1, frame.origin.x + 3,
            frame.origin.y + frame.size.height - 1);
        context->restoreGraphicsState();
    }
    finishDrawing();
}

void SVEditorNoteSeparatorRep::drawDragLine(float x, float y, float, float height)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->saveGraphicsState();
    context->setColor(GNColor::getColorWithRGB(1, 0, 0));
    context->setLineWidth(1);
    // The offsets match those in drawInRect, so a drag line placed at the frame's origin covers
    // the separator's own line.
    context->drawLine(x + 3, y + 1, x + 3, y + height - 1);
    context->restoreGraphicsState();
}
