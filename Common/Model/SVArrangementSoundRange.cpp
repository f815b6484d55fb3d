// The arrangement's sound range following the notes: widened to them after
// time edits, or kept with a notification while the user locked it.
#include "Common/Model/SVArrangement.h"

#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include <algorithm>

namespace {

// Notes may lie this far outside the range without widening it, seconds.
constexpr double kSoundRangeTolerance = 0.00001;

// The retain lets the string stay valid in the callers' function statics, which hold a bare
// pointer and do not release it.
GNString* permanentName(const char* text)
{
    GNString* name = GNString::createWithCString(text);
    name->retain();
    return name;
}

} // namespace

GNString* SVArrangement::getSoundRangeWasUpdatedNotificationName()
{
    static GNString* name = permanentName("SVArrangementSoundRangeWasUpdatedNotification");
    return name;
}

GNString* SVArrangement::getSoundRangeLockAppliedNotificationName()
{
    static GNString* name = permanentName("SVArrangementSoundRangeLockAppliedNotification");
    return name;
}

void SVArrangement::setSoundRange(double start, double end)
{
    // An unchanged range ends here, before the undo manager or the setters are touched.
    if (start == _soundStartTime && end == _soundEndTime)
        return;
    GNUndoManager* manager = getUndoManager();
    // Undo registration is switched on for the two setters even if the caller had it off, then put
    // back to the state found here.
    const bool wasDisabled = manager && manager->isUndoRegistrationDisabled();
    if (wasDisabled)
        manager->enableUndoRegistration();
    _setSoundStartTime(start);
    // An end before the start is raised to it: 5 and 3 store the empty range 5 to 5.
    _setSoundEndTime(std::max(start, end));
    if (wasDisabled)
        manager->disableUndoRegistration();
}

void SVArrangement::extendSoundRangeToNotes()
{
    // Taking the minimum and maximum with the current range means it can grow here but not shrink.
    const double start = std::min(getEarliestNoteStartTime(), _soundStartTime);
    const double end = std::max(getLatestNoteEndTime(), _soundEndTime);
    if (start >= _soundStartTime && end <= _soundEndTime)
        return;
    setSoundRange(start, end);
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(getSoundRangeWasUpdatedNotificationName(), this);
}

void SVArrangement::checkSoundRangeAgainstNotes()
{
    // With a range start of 2.0, a note at 1.999995 passes, while one at 1.9999 goes on to the
    // lock test.
    if (getEarliestNoteStartTime() + kSoundRangeTolerance >= _soundStartTime
        && getLatestNoteEndTime() - kSoundRangeTolerance <= _soundEndTime)
        return;
    if (_soundRangeLock)
        GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
            getSoundRangeLockAppliedNotificationName(), this);
    else
        extendSoundRangeToNotes();
}
