/*
 * Places and draws the strip that marks where a rhythm note begins. computeBounds turns the note's
 * time anchor and pitch into one rect through the host's scales and uses it as frame, hit area and
 * display area alike. drawInRect then takes its line from that frame, so the bounds have to be
 * computed first.
 */
#include "Common/UserInterface/SVEditorRhythmNoteSepaRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVEditorRhythmNoteSepaRep, SVEditorNoteSeparatorRep) { }

void SVEditorRhythmNoteSepaRep::initObject()
{
    SVEditorNoteSeparatorRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorRhythmNoteSepaRep::computeBounds()
{
    auto* note = dynamic_cast<SVNote*>(getDisplayedItem());
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    // Without a segment or host the earlier bounds stay in place.
    if (!segment || !host)
        return;
    const SVMelodyViewScales scales = host->getMelodyViewScales();
    const auto anchor = static_cast<float>(segment->getTimeForSourceTimeRounded(note->getTimeAnchorInSourceWave()));
    // At 0.1 pixels per cent, with the origin at 500 and a pitch of 1000 cents, this gives 400 -
    // 20 = 380.
    const float y = std::trunc(scales.repOrigin.y - scales.pixelsPerCent * note->getDisplayPitch())
        - std::trunc(200 * scales.pixelsPerCent);
    // Three pixels left of the anchor, so that it falls on the middle of the seven columns, where
    // drawInRect puts the line.
    const GNRect frame { { SVRoundedPixel(scales.pixelsPerSecond * anchor + scales.repOrigin.x - 3), y },
        { 7, std::max(1.0f, std::trunc(400 * scales.pixelsPerCent)) } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(frame);
}

void SVEditorRhythmNoteSepaRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    auto* note = dynamic_cast<SVNote*>(getDisplayedItem());
    if (context && note && !note->isSilent()) {
        const GNRect frame = getFrame();
        context->saveGraphicsState();
        context->setColor(isSelected() ? GNColor::getColorWithRGB(1, 0, 0) : GNColor::getColorWithRGB(0.5f, 0.5f, 0.5f));
        context->setLineWidth(1);
        context->drawLine(frame.origin.x + 3, frame.origin.y + 1, frame.origin.x + 3,
            frame.origin.y + frame.size.height - 1);
        context->restoreGraphicsState();
    }
    finishDrawing();
}
