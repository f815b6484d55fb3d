/*
 * Supplies the staff on which a score note in a lane is laid out, and gives each note the stretch
 * of staff up to the next one. Computing the bounds lays out the note and its successor; drawing
 * then takes the line positions from the layout and their ends from the display rect, so bounds
 * must be computed before the lines can be drawn.
 */
#include "Common/UserInterface/SVArrangementScoreNoteRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVArrangementLaneHost.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVArrangementScoreNoteRep, SVScoreNoteRep) { }

namespace {

// How far the staff reaches beyond a melody's first and last note.
constexpr float kStaffOverhang = 100;

} // namespace

void SVArrangementScoreNoteRep::initObject()
{
    SVScoreNoteRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

// Returns false and leaves the staff untouched when host, lane or note is missing.
bool SVArrangementScoreNoteRep::getStaff(bool tonalMeaning, Staff* staff)
{
    SVArrangementLaneHost* host = SVArrangementLaneHost::ofRep(this);
    RKDisplayRep* lane = getParentRep();
    SVMelodyNote* note = getNote();
    if (!host || !lane || !note)
        return false;
    const auto laneHeight = static_cast<float>(host->getLaneHeight(lane));
    // The reference sits half the lane above its bottom, but at most 40 pixels: 30 in a lane 60
    // high, 40 in one 100 high. With tonal meaning it moves down by a fixed amount.
    float lift = std::min(laneHeight / 2, kLargestStaffLift);
    if (tonalMeaning)
        lift -= kStaffMiddleAboveReference;
    staff->pixelsPerSecond = host->getLanePixelsPerSecond();
    staff->originX = host->getLaneRepOrigin().x;
    staff->referenceY = host->getLaneTop(lane) + laneHeight - lift;
    staff->wholeGroups = false;
    SVMelody* melody = note->getMelody();
    SVArrangement* arrangement = melody ? melody->getArrangement() : nullptr;
    staff->toneScale = arrangement ? arrangement->getToneScale() : nullptr;
    return true;
}

void SVArrangementScoreNoteRep::computeBounds()
{
    SVMelodyNote* note = getNote();
    if (!note || !layOutNote(note, &_layout)) {
        SVScoreNoteRep::computeBounds();
        return;
    }
    const Layout& layout = _layout;
    const GNRect glyphs = getGlyphBounds(layout);
    float left = std::trunc(glyphs.origin.x);
    if (!note->getPreviousNonSilentNote())
        left -= kStaffOverhang;
    // Holds for the last sounding note, and also when the next one cannot be laid out.
    float right = std::trunc(glyphs.origin.x) + kStaffOverhang;
    if (SVMelodyNote* next = note->getNextNonSilentNote()) {
        Layout following;
        if (layOutNote(next, &following))
            right = getGlyphBounds(following).origin.x;
    }
    const float reference = layout.staffBaseY;
    // The five lines lie 6 to 30 pixels above the base and are up to 3 wide, so they reach 31.5
    // and fit into 32. A single line gets 5 pixels to either side.
    const GNRect staff = layout.hasTonalMeaning
        ? GNRect { { left, reference - 32 }, { right - left, 32 } }
        : GNRect { { left, reference - 5 }, { right - left, 10 } };
    const GNRect area = GNUnionRect(glyphs, staff);
    setFrame(area);
    // Presses count on the glyphs alone; otherwise the long staff would catch those meant for its
    // surroundings.
    setHitRect(glyphs);
    setDisplayRect(area);
}

void SVArrangementScoreNoteRep::drawInRect(GNRect rect)
{
    RKDisplayRep* root = getRootRep();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (root && root->isSelected() && context && getNote()) {
        const Layout& layout = getLayout();
        const GNRect area = getDisplayRect();
        const float left = area.origin.x;
        const float right = area.origin.x + area.size.width;
        // Run twice: first wide and light, then narrow and dark. In the other order the light
        // lines would cover the dark ones.
        auto drawLines = [&] {
            if (!layout.hasTonalMeaning) {
                context->drawLine(left, layout.staffBaseY, right, layout.staffBaseY);
                return;
            }
            for (int32_t i = 1; i <= 5; ++i) {
                const float y = layout.staffBaseY - 6 * static_cast<float>(i);
                context->drawLine(left, y, right, y);
            }
        };
        context->setColor(GNColor::getColorWithRGB(1, 0.6f, 0.6f));
        context->setLineWidth(3);
        drawLines();
        context->setColor(GNColor::getColorWithRGB(0.2f, 0.2f, 0.2f));
        context->setLineWidth(1);
        drawLines();
    }
    // The glyphs come last, so that they lie over the staff lines.
    SVScoreNoteRep::drawInRect(rect);
}
