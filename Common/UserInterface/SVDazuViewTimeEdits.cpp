// The melody view's edits of the time line: tempo and signature changes,
// beats dragged and the map shifted, and what the notes do afterwards: follow
// the map from their musical positions (note adaption) or keep their times
// and find new musical positions. A change the notes cannot follow puts the
// map back as it was before the edit.
#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNApplication.h"

#include <algorithm>
#include <cfloat>

namespace {

// Tempi below this are taken for a slip of the hand and ignored.
constexpr double kLeastTempo = 15.0;
// The tool that moves tempo points with the notes following.
constexpr int32_t kMovingTempoTool = 34;

GNString* localized(const char* key, const char* table)
{
    return GNGetLocalizedString(key, table);
}

SVMelody* melodyAt(GNList* melodies, int32_t index)
{
    return static_cast<SVMelody*>(melodies->getObjectAtIndex(index));
}

bool isPlaying()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    return manager && manager->isPlaying();
}

// The earliest start among the definitions, or -DBL_MAX when none is given
// (every note is touched then).
double earliestStart(GNList* definitions)
{
    if (!definitions || definitions->getCount() == 0)
        return -DBL_MAX;
    double earliest = DBL_MAX;
    for (int32_t i = 0; i < definitions->getCount(); ++i)
        if (auto* definition = dynamic_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(i)))
            earliest = std::min(earliest, definition->getExternalTime());
    return earliest == DBL_MAX ? -DBL_MAX : earliest;
}

} // namespace

int32_t SVDazuView::runViewAlert(GNString* title, GNString* message, GNString* button)
{
    return GNApplication::runAlertPanel(title, message, button, nullptr, nullptr);
}

void SVDazuView::postTimeScaleDidChange()
{
    if (SVArrangement* arrangement = getArrangement())
        arrangement->postTimeScaleDidChange(true);
}

bool SVDazuView::retimeMelodiesAfterTimeChange(SVMelody* melody, GNList*)
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement)
        return true;
    if (melody)
        melody->alignNotesToBarGrid();
    bool followed = true;
    GNList* melodies = arrangement->getMelodiesWithNotes();
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        followed = melodyAt(melodies, i)->retimeNotesFromQuanta(nullptr) && followed;
    return followed;
}

void SVDazuView::keepNoteTimesAfterTimeChange(GNList* changedDefinitions)
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement)
        return;
    const int32_t grid = isCorrectingDefinition() ? getEffectiveSnapQuanta() : 0;
    const double from = earliestStart(changedDefinitions);
    GNList* melodies = arrangement->getMelodiesWithNotes();
    for (int32_t i = melodies->getCount() - 1; i >= 0; --i) {
        SVMelody* melody = melodyAt(melodies, i);
        GNList* notes = melody->getNotes();
        GNList* touched = GNList::create();
        for (int32_t n = 0; n < notes->getCount(); ++n) {
            auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(n));
            if (note->getEndTime() >= from)
                touched->addObject(note);
        }
        if (touched->getCount() > 0)
            SVSourceWave::findScoreNotePositions(notes, touched, melody->getTimeTrack(), grid, false, true);
    }
    if (RKDisplayRep* current = getCurrentMelodyRep())
        current->invalidateChildRepsOfType(2, RKRepresentationTypes::getSharedInstance()->getType(9));
}

void SVDazuView::setTempoAtPosition(double tempo, SVBarTimeDefinition* definition, bool scaleAll,
    bool alertOnFailure)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track || tempo < kLeastTempo)
        return;
    const bool playing = isPlaying();
    const double reference = getCurrentTime();
    if (!definition)
        definition = track->getBarTimeDefinitionAtTime(reference);
    if (!definition)
        return;
    const double referenceQuarters = track->getQuartersForTime(reference);
    GNList* changed = nullptr;
    auto applyTempo = [&] {
        GNList* definitions = track->getBarPositions();
        if (scaleAll && definitions && definitions->getCount() > 1 && definition->getTempo() > 0) {
            track->scaleTempoInTimeRange(tempo / definition->getTempo(), 0, 0);
            changed = GNList::createWithList(definitions);
        } else {
            changed = track->setTempoOfBarTimeDefinition(definition, tempo, true);
        }
    };
    auto relocate = [&] {
        auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
        if (playing && application)
            application->stopPlayback();
        setCurrentPosition(static_cast<float>(track->getTimeForQuarters(referenceQuarters)));
        if (playing && application)
            application->play();
    };
    if (usesNoteAdaption()) {
        const double rangeStart = track->getQuartersForTime(arrangement->getPlayRangeStart());
        const double rangeEnd = track->getQuartersForTime(arrangement->getPlayRangeEnd());
        arrangement->saveTimeTrackEditStart();
        applyTempo();
        if (retimeMelodiesAfterTimeChange(nullptr, changed)) {
            arrangement->setPlayRangeUnsnapped(track->getTimeForQuarters(rangeStart),
                track->getTimeForQuarters(rangeEnd), true);
            relocate();
        } else {
            if (GNUndoManager* manager = arrangement->getUndoManager(); manager && manager->isUndoRegistrationDisabled())
                manager->enableUndoRegistration();
            arrangement->applyTimeTrackChange();
            if (alertOnFailure)
                runViewAlert(localized("Time Change", "EditorWindow"),
                    localized("This Time Change could not be Performed!", "EditorWindow"),
                    localized("OK", "EditorWindow"));
        }
    } else {
        applyTempo();
        relocate();
        keepNoteTimesAfterTimeChange(changed);
    }
    postTimeScaleDidChange();
    setUndoActionName(localized("Changing Tempo", "EditorWindow"), true);
    refreshInspectors(0);
}

void SVDazuView::setSignatureNumerator(SVBarTimeDefinition* definition, int32_t numerator)
{
    if (numerator >= 1)
        changeSignature(definition, numerator, 0);
}

void SVDazuView::setSignatureDenominator(SVBarTimeDefinition* definition, int32_t denominator)
{
    if (denominator >= 1)
        changeSignature(definition, 0, denominator);
}

void SVDazuView::changeSignature(SVBarTimeDefinition* definition, int32_t numerator, int32_t denominator)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track)
        return;
    if (!definition)
        definition = track->getBarTimeDefinitionAtTime(arrangement->getCurrentPosition());
    if (!definition)
        return;
    keepNoteTimesAfterTimeChange(track->setSignatureOfBarTimeDefinition(definition,
        numerator > 0 ? numerator : definition->getSignatureNum(),
        denominator > 0 ? denominator : definition->getSignatureDenom()));
    refreshInspectors(0);
    postTimeScaleDidChange();
    setUndoActionName(localized("Changing Signature", "EditorWindow"), true);
}

bool SVDazuView::moveTimeItem(double from, double to, bool rounding)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track)
        return false;
    auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
    GNList* changed = document && document->isNoteAdaptionToTempoActive()
        ? track->dragBeatKeepingBarCounts(rounding, from, to)
        : track->dragBeatToTime(rounding, from, to);
    if (!changed || changed->getCount() == 0)
        return false;
    if (!_pendingTimeItems)
        _pendingTimeItems = GNList::create();
    for (int32_t i = 0; i < changed->getCount(); ++i)
        if (!_pendingTimeItems->containsObjectIdenticalTo(changed->getObjectAtIndex(i)))
            _pendingTimeItems->addObject(changed->getObjectAtIndex(i));
    refreshInspectors(1);
    redisplayAll(false);
    setNeedsDisplay();
    return true;
}

void SVDazuView::shiftTimeTrack(int32_t quanta)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track)
        return;
    GNList* moved = track->shiftByQuanta(quanta);
    if (!_pendingTimeItems)
        _pendingTimeItems = GNList::create();
    for (int32_t i = 0; moved && i < moved->getCount(); ++i)
        if (!_pendingTimeItems->containsObjectIdenticalTo(moved->getObjectAtIndex(i)))
            _pendingTimeItems->addObject(moved->getObjectAtIndex(i));
    updateFrameToContent();
}

bool SVDazuView::adaptNotesToChangedTimeItems()
{
    if (!_pendingTimeItems || _pendingTimeItems->getCount() == 0)
        return true;
    GNRef<GNList> pending = _pendingTimeItems;
    _pendingTimeItems.reset();
    postTimeScaleDidChange();
    if (usesNoteAdaption() || getTool() == kMovingTempoTool)
        return retimeMelodiesAfterTimeChange(nullptr, pending);
    keepNoteTimesAfterTimeChange(pending);
    return true;
}

bool SVDazuView::checkReSeparationData(SVSourceWave* wave)
{
    GNList* separations = wave ? wave->getSeparations(0) : nullptr;
    if (separations && separations->getCount() > 0)
        return true;
    runViewAlert(localized("Note Separations", "EditorWindow"),
        localized("No Data for Re-Separation available! This Audio File has probably been Detected by an older "
                  "Sonavire Version.",
            "EditorWindow"),
        localized("OK", "EditorWindow"));
    refreshInspectors(1);
    return false;
}

void SVDazuView::quantizeSelectedNotes(GNList* notes, float ratio, int32_t subdivision)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || !notes || notes->getCount() == 0)
        return;
    melody->quantizeNotesToGrid(notes, ratio, subdivision);
    redisplayScoreView();
}

void SVDazuView::setShowsInspector(bool flag)
{
    _showsInspector = flag;
    if (flag)
        updateInspector();
    else
        setTool(0, GNString::createWithCString("SVSetSelectToolAction"));
    refreshInspectors(1);
}

void SVDazuView::updateInspector() { }
