/*
 * Decodes the input with an unarchiver limited to three class names, then runs a fixed series of
 * queries, handle limits, pitch moves and transpositions on the note that comes back. All of them
 * work on the same object, so later calls see the note as earlier ones left it, and the copy and
 * the new archive are made from the changed note.
 */
#include "tests/fuzz/SVMelodyNoteArchiveFuzzEntry.h"
#include "tests/fuzz/FuzzIdlePass.h"

#include "Common/Model/SVMelodyNote.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNUnarchiver.h"

bool SVMelodyNoteArchiveFuzzEntry(const uint8_t* data, size_t size)
{
    FuzzIdlePass idlePass;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNUnarchiver* reader = GNUnarchiver::create();
    for (const char* name : { "SVMelodyNote", "SVBezierTimeHandle", "RKBezierSegment" })
        reader->allowClassname(name);
    // A null root and a root of one of the other two allowed classes both become null here.
    auto* note = dynamic_cast<SVMelodyNote*>(
        reader->getRootObjectForData(GNData::createWithBytes(data, static_cast<int64_t>(size))));
    if (!note)
        return false;
    note->getDisplayPitch();
    note->getLoudness();
    for (int32_t mode = -1; mode <= 4; ++mode)
        note->getScaleStepPitch(mode, nullptr);
    note->getScaleFitWeight(nullptr);
    note->getScoreGridQuanta();
    note->getQuantaToNextNote(true);
    note->limitTimeHandles(true);
    note->checkMovedProperly(false);
    note->movePitchBy(150.0f, 3, true, nullptr);
    note->movePitchBy(-250.0f, 4, false, nullptr);
    note->transposeBySteps(2, 4, false, nullptr);
    note->transposeBySteps(-1, 2, false, nullptr);
    GNRef<GNObject> copy = GNRef<GNObject>::adopt(note->copy());
    GNArchiver::create()->getDataForRootObject(note);
    return true;
}
