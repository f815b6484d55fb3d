#include "Common/UserInterface/SVEditorNoteSpan.h"

#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"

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
