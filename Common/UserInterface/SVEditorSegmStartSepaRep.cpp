/*
 * Places and draws the bracket at one end of a wave segment. computeBounds lays a strip seven
 * pixels wide over the edge of the note's columns, and drawInRect draws two lines and two
 * triangles inside it. Both ask marksEnd which end is meant, so a subclass gets the mirrored form
 * by overriding that one method.
 */
#include "Common/UserInterface/SVEditorSegmStartSepaRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVEditorNoteSpan.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVEditorSegmStartSepaRep, SVNoteDisplayRep) { }

void SVEditorSegmStartSepaRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorSegmStartSepaRep::computeBounds()
{
    SVEditorNoteSpan span;
    // If the note's span cannot be taken, the bounds keep their earlier values.
    if (!span.takeFrom(this))
        return;
    const float ppc = span.scales.pixelsPerCent;
    // The outer line has to fall on the note's own edge column. For columns from 100 with width 50
    // the start strip begins at 99 and its outer line is at 100; the end strip begins at 143 and
    // its outer line is at 149, the last column.
    const float x = marksEnd() ? span.columns.x + span.columns.width - 1 - 6 : span.columns.x - 1;
    const float y = std::trunc(span.scales.repOrigin.y - ppc * span.note->getDisplayPitch()) - std::trunc(200 * ppc);
    const GNRect frame { { x, y }, { 7, std::max(1.0f, std::trunc(400 * ppc)) } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(frame);
}

void SVEditorSegmStartSepaRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    if (context && host) {
        const GNRect frame = getFrame();
        const float x = frame.origin.x;
        const float y = frame.origin.y;
        const float height = frame.size.height;
        const bool separating = host->getTool() == 3 || host->getTool() == 4;
        // Outside the two separation tools the bracket is drawn in light greys, and a selection
        // does not show.
        GNColor* outer = separating ? (isSelected() ? GNColor::getColorWithRGB(1, 0.5f, 0.5f) : GNColor::getColorWithRGB(0.5f, 0.5f, 0.5f))
                                    : GNColor::getColorWithRGB(0.8f, 0.8f, 0.8f);
        GNColor* inner = separating ? (isSelected() ? GNColor::getColorWithRGB(1, 0, 0) : GNColor::getColorWithRGB(0.1f, 0.1f, 0.1f))
                                    : GNColor::getColorWithRGB(0.5f, 0.5f, 0.5f);
        // The end separator is the start one mirrored across the strip.
        const bool end = marksEnd();
        const float outerX = end ? x + 6 : x + 1;
        const float innerX = end ? x + 5 : x + 2;
        const float tipX = end ? x + 1 : x + 6;
        context->saveGraphicsState();
        context->setLineWidth(1);
        context->setColor(outer);
        context->drawLine(outerX, y + 1, outerX, y + height - 2);
        context->setColor(inner);
        context->drawLine(innerX, y + 1, innerX, y + height - 2);
        // Two small triangles at the inner line's ends, pointing into the
        // segment.
        const float triangles[2][6] = {
            { innerX, y + 1, tipX, y + 1, innerX, y + 5 },
            { innerX, y + height - 1, tipX, y + height - 1, innerX, y + height - 5 },
        };
        // The triangles are filled in the inner line's colour, the last one set above.
        for (const auto& triangle : triangles) {
            context->beginPath();
            context->moveToPoint(triangle[0], triangle[1]);
            context->lineToPoint(triangle[2], triangle[3]);
            context->lineToPoint(triangle[4], triangle[5]);
            context->closePath();
            context->fillPath();
        }
        context->restoreGraphicsState();
    }
    finishDrawing();
}
