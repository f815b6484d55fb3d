// STANDIN: removed once the time-edit frame is merged.
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include <cmath>
// Reads the melody's own note list to answer time-range and score-position questions, and runs
// edit start values through lists of notes. The range comes from the first and last entries alone,
// so it holds only while the list is in time order; an empty list gives 0 to 0.
static SVMelodyNote* n(GNList* l, int32_t i) { return static_cast<SVMelodyNote*>(l->getObjectAtIndex(i)); }
void SVMelody::getTimeRange(double* start, double* end)
{
    *start = _notes->getCount() ? n(_notes, 0)->getStartTime() : 0.0;
    *end = _notes->getCount() ? n(_notes, _notes->getCount() - 1)->getEndTime() : 0.0;
}
bool SVMelody::timeRangeDiffers(double start, double end)
{
    double s, e;
    getTimeRange(&s, &e);
    return std::fabs(s - start) > 0.0001 || std::fabs(e - end) > 0.0001;
}
void SVMelody::timeRangeDidChange()
{
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
        GNString::createWithCString("SVMelodyTimeRangeDidChangeNotification"), this);
}
void SVMelody::saveEditStartValuesOfAllNotes()
{
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i)
        n(_notes, i)->saveEditStartValues();
}
void SVMelody::restoreEditStartValuesOfNotes(GNList* notes, SVMelody*)
{
    for (int32_t i = notes->getCount() - 1; i >= 0; --i)
        n(notes, i)->restoreEditStartValues();
    // Runs once, after the last note is restored, so the edit is finished on the complete set.
    finishTimeEdit(notes, true);
}
SVMelodyNote* SVMelody::getNoteAtQuanta(int32_t p)
{
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = n(_notes, i);
        if (note->isSilentOrNoise())
            continue;
        int32_t pos = note->getCurrentScorePositionQuanta();
        // The span is half-open: a note at 480 with 240 to the next one matches 480 to 719, while
        // 720 falls to its successor.
        if (pos <= p && p < pos + note->getQuantaToNextNote(true))
            return note;
    }
    return nullptr;
}
GNList* SVMelody::trimOverlappingWaveSegments() { return GNList::create(); }
