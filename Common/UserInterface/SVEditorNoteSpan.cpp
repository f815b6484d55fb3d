/*
 * Gathers what the reps of a note need to place themselves, and works out where a transition
 * between two notes lies. takeFrom checks note, segment and view before it writes a field, so a
 * failed call leaves the struct as it was and callers must stop on false.
 */
#include "Common/UserInterface/SVEditorNoteSpan.h"

#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"

#include <algorithm>
#include <cmath>

bool SVEditorNoteSpan::takeFrom(SVNoteDisplayRep* rep)
{
    SVMelodyNote* shown = rep ? rep->getNote() : nullptr;
    SVWaveSegment* itsSegment = shown ? shown->getWaveSegment() : nullptr;
    SVMelodyRepHost* itsHost = SVMelodyRepHost::ofRep(rep);
    if (!itsSegment || !itsHost)
        return false;
    note = shown;
    segment = itsSegment;
    host = itsHost;
    scales = itsHost->getMelodyViewScales();
    columns = SVNoteDisplayRep::columnsForSourceSpan(itsSegment, shown->getStartInSourceWave(),
        shown->getEndInSourceWave(), scales.pixelsPerSecond, scales.repOrigin.x);
    return true;
}

SVMelodyNote* SVEditorNoteSpan::nextInSegment(SVMelodyNote* note)
{
    return note ? dynamic_cast<SVMelodyNote*>(note->getNextNoteInWaveSegment()) : nullptr;
}

SVEditorNoteSpan::TransitionPlace SVEditorNoteSpan::placeTransition(const SVMelodyViewScales& scales, float xLeft,
    float width, float xb, float pitchThis, float pitchNext, bool marker)
{
    // A band 20 pixels wide gives a hit strip of 6, one of 50 pixels is held at 10.
    const float a = std::min(10.0f, std::trunc(0.3f * width));
    const float xh = std::trunc(xb - a / 2);
    const float yThis = std::trunc(scales.repOrigin.y - scales.pixelsPerCent * pitchThis);
    const float yNext = std::trunc(scales.repOrigin.y - scales.pixelsPerCent * pitchNext);
    // Notes 100 cents apart at 0.1 pixels per cent are 10 pixels apart, so the minimum of 20
    // applies, centred between them.
    const float height = std::max(std::trunc(std::fabs(yThis - yNext)), std::trunc(200 * scales.pixelsPerCent));
    const float yMid = std::trunc((yThis + yNext) / 2);
    TransitionPlace place;
    place.frame = marker ? GNRect { { xh, yThis - 5 }, { a, 10 } }
                         : GNRect { { xLeft, std::trunc(yMid - height / 2) }, { width, height } };
    place.hit = GNRect { { xh, place.frame.origin.y }, { a, place.frame.size.height } };
    return place;
}
