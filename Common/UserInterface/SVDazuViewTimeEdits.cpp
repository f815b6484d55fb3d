// The melody view's edits of its arrangement's tempo map, from the time
// ruler's fields and the transport bar: the tempo or the signature of one
// bar-time definition, after which the notes follow the map while note
// adaption is on and keep their times otherwise.
#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>
#include <cmath>

namespace {

// The definition asked for, or the one in force at the arrangement's
// current position.
SVBarTimeDefinition* definitionOrCurrent(SVArrangement* arrangement, SVBarTimeDefinition* definition)
{
    if (definition || !arrangement || !arrangement->getTimeTrack())
        return definition;
    return arrangement->getTimeTrack()->getBarTimeDefinitionAtTime(arrangement->getCurrentPosition());
}

} // namespace

bool SVDazuView::setTempoAtPosition(double tempo, SVBarTimeDefinition* definition)
{
    SVArrangement* arrangement = getArrangement();
    definition = definitionOrCurrent(arrangement, definition);
    if (!definition || !std::isfinite(tempo))
        return false;
    arrangement->saveTimeTrackEditStart();
    const double held = std::clamp(tempo, SVBarTimeDefinition::kMinimumTempo, SVBarTimeDefinition::kMaximumTempo);
    return adaptNotesToChangedTimeItems(arrangement->getTimeTrack()->setTempoOfBarTimeDefinition(definition, held, true));
}

bool SVDazuView::setSignatureNumerator(SVBarTimeDefinition* definition, int32_t numerator)
{
    SVArrangement* arrangement = getArrangement();
    definition = definitionOrCurrent(arrangement, definition);
    if (!definition || numerator < 1)
        return false;
    arrangement->saveTimeTrackEditStart();
    return adaptNotesToChangedTimeItems(arrangement->getTimeTrack()->setSignatureOfBarTimeDefinition(
        definition, numerator, definition->getSignatureDenom()));
}

bool SVDazuView::setSignatureDenominator(SVBarTimeDefinition* definition, int32_t denominator)
{
    SVArrangement* arrangement = getArrangement();
    definition = definitionOrCurrent(arrangement, definition);
    if (!definition || denominator < 1)
        return false;
    arrangement->saveTimeTrackEditStart();
    return adaptNotesToChangedTimeItems(arrangement->getTimeTrack()->setSignatureOfBarTimeDefinition(
        definition, definition->getSignatureNum(), denominator));
}

bool SVDazuView::adaptNotesToChangedTimeItems(GNList* changed)
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement || !changed || changed->getCount() == 0)
        return false;
    GNList* melodies = arrangement->getMelodiesWithNotes();
    const bool follow = isNoteAdaptionActive();
    bool followed = true;
    for (int32_t i = 0; melodies && i < melodies->getCount(); ++i) {
        auto* melody = static_cast<SVMelody*>(melodies->getObjectAtIndex(i));
        if (follow)
            followed = melody->retimeNotesFromQuanta(nullptr) && followed;
        else
            melody->findScorePositionsOfNotes(melody->getNotesAffectedByRetiming(nullptr), 0);
    }
    // Notes that cannot follow leave the map as it was.
    if (!followed) {
        GNLog("SVDazuView: the notes cannot follow the time change; it is undone");
        arrangement->applyTimeTrackChange();
    }
    arrangement->postTimeScaleDidChange(true);
    setNeedsDisplay();
    return followed;
}
