// The melody's time-handle shape edits: the attack and decay drags, the
// speed angles set, scattered and reset. Note times do not change, so no
// time-range notification is involved.
#include "Common/Model/SVMelody.h"

#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVRandomGenerator.h"

#include "GNAudio/GNAudioTimeManager.h"

#include "GNFoundation/GNList.h"

#include <numbers>

using namespace SVTimeEditSupport;

namespace {

constexpr double kQuarterPi = std::numbers::pi / 4.0;
// A scattered angle stays within this share of pi/4 around the neutral one.
constexpr double kScatterLimit = 0.8;

bool isTransportPlaying()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    return manager && manager->isPlaying();
}

} // namespace

void SVMelody::updateHandlesLive(GNList* notes)
{
    // Heard at once while playing; otherwise the play data wait for the end
    // of the drag (finishTimeHandleEdit), so a drag invalidates them once.
    if (isTransportPlaying())
        timeEditDidChangeNotes(notes, false);
    for (int32_t i = notes->getCount() - 1; i >= 0; --i)
        noteIn(notes, i)->invalidateRepresentationsOfTypes19And20();
}

bool SVMelody::changeAttackOfNotesToEdit(bool outgoing, double lengthFactor, double angleChange)
{
    GNList* notes = GNList::createWithList(getNotesToEdit(false));
    if (notes->getCount() == 0)
        return false;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVBezierTimeHandle* handle = noteIn(notes, i)->getTimeHandle();
        if (outgoing)
            handle->changeStartSpeed(lengthFactor, angleChange);
        else
            handle->changePreviousEndSpeed(lengthFactor, angleChange);
    }
    updateHandlesLive(notes);
    return true;
}

bool SVMelody::changeDecayOfNote(SVMelodyNote* note, double lengthFactor, double angleChange)
{
    if (!note)
        return false;
    // A note ends where its successor in the segment starts: that start's
    // incoming arm shapes the decay.
    if (SVMelodyNote* next = nextInSegment(note))
        next->getTimeHandle()->changePreviousEndSpeed(lengthFactor, angleChange);
    else
        note->getTimeHandle()->changeEndSpeed(lengthFactor, angleChange);
    updateHandlesLive(GNList::createWithObjects(note));
    return true;
}

void SVMelody::finishTimeHandleEdit()
{
    GNList* notes = GNList::createWithList(getNotesToEdit(false));
    if (notes->getCount() == 0)
        return;
    // While playing, each drag step already invalidated the play data.
    notesDidChange(notes, NoteChangeTime, isTransportPlaying() ? UpdateDisplay : InvalidatePlayData | UpdateDisplay);
}

void SVMelody::setSpeedAngleOfNotes(GNList* notes, double fraction)
{
    if (!notes || notes->getCount() == 0)
        return;
    for (int32_t i = notes->getCount() - 1; i >= 0; --i)
        noteIn(notes, i)->getTimeHandle()->changeStartSpeed(1.0, fraction * kQuarterPi);
    updateHandlesLive(notes);
}

void SVMelody::randomizeSpeedAngles(GNList* notes, float amount)
{
    if (!notes || notes->getCount() == 0)
        return;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVBezierTimeHandle* handle = noteIn(notes, i)->getTimeHandle();
        double change = SVRandomGenerator::nextScatter(amount);
        const double deviation = (handle->getManualEditedSpeedAngle() - kQuarterPi) / kQuarterPi;
        if (deviation + change > kScatterLimit || deviation + change < -kScatterLimit)
            change = -change;
        handle->changeStartSpeed(1.0, change * kQuarterPi);
    }
    updateHandlesLive(notes);
}

void SVMelody::resetSpeedAnglesOfNotesToEdit()
{
    GNList* notes = GNList::createWithList(getNotesToEdit(true));
    if (notes->getCount() == 0)
        return;
    for (int32_t i = notes->getCount() - 1; i >= 0; --i)
        noteIn(notes, i)->getTimeHandle()->resetSpeed();
    timeEditDidChangeNotes(notes, true);
}
