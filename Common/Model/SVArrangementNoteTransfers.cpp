// The arrangement's transfers of notes between tracks, all through the
// notes pasteboard: moving notes to a neighbouring track, duplicating a
// melody into a new track, and the doubling of every track.
#include "Common/Model/SVArrangement.h"

#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTrack.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

namespace {

// Pasted notes find their score positions on this grid (quanta).
constexpr int32_t kTransferScoreGrid = 1536;
// The humanizing: start handles turned within this fraction of their
// range, starts moved by up to this many seconds.
constexpr float kHumanizeAngle = 0.3f;
constexpr float kHumanizeTime = 0.01f;

// The record's notes into the melody where they were copied from.
GNList* pasteAtOwnTime(SVMelody* melody)
{
    int32_t code = SVMelody::PasteNothing;
    double end = 0.0;
    GNList* pasted = SVMelody::pasteNotesFromPasteboard(melody, 0, false, &end, true, false, &code,
        kTransferScoreGrid, 0.0);
    return code == SVMelody::PasteDone ? pasted : nullptr;
}

} // namespace

GNList* SVArrangement::moveNotesToNeighbourTrack(GNList* notes, bool cut, int32_t direction, bool sameSource,
    bool humanize)
{
    if (!notes || notes->getCount() == 0)
        return nullptr;
    SVMelody* source = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0))->getMelody();
    SVTrack* sourceTrack = source ? source->getTrack() : nullptr;
    const int32_t index = sourceTrack ? _tracks->getIndexOfObjectIdenticalTo(sourceTrack) : -1;
    if (index < 0)
        return nullptr;
    const bool down = direction == 1;
    SVTrack* neighbour = getTrackAtIndex(down ? index + 1 : index - 1);
    SVTrack* target = nullptr;
    if (neighbour && SVMelody::hasRoomForNotes(notes, neighbour->getMelody(), sameSource)) {
        target = neighbour;
    } else {
        target = getFirstEmptyTrack();
        if (!target && getTrackCount() < SVArrangementFile::getMaximumTrackCount())
            target = addNewTrack();
        if (!target)
            return nullptr;
        // Right next to the source track; one above it that moves down
        // leaves a gap the source closes.
        const int32_t targetIndex = _tracks->getIndexOfObjectIdenticalTo(target);
        moveTrackToIndex(target, down && targetIndex > index ? index + 1 : index);
    }
    if (cut)
        SVMelody::deleteSelectedNotes(source, true);
    else
        SVMelody::copyNotesToPasteboard(source, GNList::createWithList(source->getNotesToEdit(false)));
    SVMelody* melody = target->getMelody();
    GNList* pasted = pasteAtOwnTime(melody);
    if (pasted && humanize) {
        melody->randomizeSpeedAngles(pasted, kHumanizeAngle);
        melody->finishTimeHandleEdit();
        melody->randomizeTimeCourse(pasted, kHumanizeTime);
    }
    return pasted;
}

SVMelody* SVArrangement::duplicateMelodyIntoNewTrack(SVMelody* melody)
{
    SVTrack* sourceTrack = melody ? melody->getTrack() : nullptr;
    if (!sourceTrack)
        return nullptr;
    SVTrack* track = addNewTrack();
    moveTrackToIndex(track, _tracks->getIndexOfObjectIdenticalTo(sourceTrack) + 1);
    SVMelody::copyNotesToPasteboard(melody, GNList::createWithList(melody->getNotes()));
    pasteAtOwnTime(track->getMelody());
    return track->getMelody();
}

void SVArrangement::duplicateAllTracks(float cents, float formant, double speedAngle, int32_t count,
    float laterFormant, double timeOffset)
{
    GNList* melodies = getMelodiesWithNotes();
    for (int32_t i = 0; i < melodies->getCount(); ++i) {
        auto* melody = static_cast<SVMelody*>(melodies->getObjectAtIndex(i));
        SVMelody* copy = duplicateMelodyIntoNewTrack(melody);
        if (!copy)
            continue;
        copy->setName(GNString::createWithFormat("%@_1", melody->getTrack()->getName()));
        copy->moveByTime(0, timeOffset);
        GNList* all = GNList::createWithList(copy->getNotes());
        copy->transposeNotes(all, cents, 0, false, nullptr, 0.0f);
        copy->moveFormantOfNotes(all, formant);
        copy->setSpeedAngleOfNotes(all, speedAngle);
        copy->finishTimeHandleEdit();
        if (count >= 0 && i >= count) {
            copy->transposeNotes(all, 1200.0f, 0, false, nullptr, 0.0f);
            copy->moveFormantOfNotes(all, laterFormant);
        }
    }
}
