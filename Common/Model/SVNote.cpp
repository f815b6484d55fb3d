/*
 * Answers the queries of the note interface with constants, so a subclass overrides just those it
 * can fill. The two setters for the start in the source wave ignore their argument. The working
 * part is the invalidation: two public methods pass a fixed pair of type numbers to one private
 * helper, which looks the numbers up in the shared registry and walks the item's display reps.
 */
#include "Common/Model/SVNote.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRuntime.h"

GN_DEFINE_CLASS(SVNote, RKDisplayedItem) { }

int32_t SVNote::getItemType()
{
    return 2;
}

SVMelody* SVNote::getMelody()
{
    return nullptr;
}

SVWaveSegment* SVNote::getWaveSegment()
{
    return nullptr;
}

void SVNote::resetStartInSourceWave(double) { }

void SVNote::setStartInSourceWave(double) { }

double SVNote::getStartInSourceWave()
{
    return 0.0;
}

double SVNote::getEndInSourceWave()
{
    return 0.0;
}

double SVNote::getDurationInSourceWave()
{
    return 0.0;
}

double SVNote::getTimeHandleSourceDuration()
{
    return 0.0;
}

bool SVNote::setTimeAnchor(double)
{
    return false;
}

double SVNote::getTimeAnchor()
{
    return 0.0;
}

double SVNote::getTimeHandleEnd()
{
    return 0.0;
}

double SVNote::getTimeHandleDuration()
{
    return 0.0;
}

double SVNote::getStartTime()
{
    return 0.0;
}

double SVNote::getEndTime()
{
    return 0.0;
}

double SVNote::getDuration()
{
    return 0.0;
}

float SVNote::getPitch()
{
    return 0.0f;
}

float SVNote::getDisplayPitch()
{
    return 0.0f;
}

float SVNote::getPitchCorrection()
{
    return 0.0f;
}

float SVNote::getScaleStepPitch(int32_t, RKToneScale*)
{
    return 0.0f;
}

int32_t SVNote::getScaleStepIndex(int32_t, RKToneScale*)
{
    return 0;
}

SVNote* SVNote::getNextNoteInWaveSegment()
{
    return nullptr;
}

SVNote* SVNote::getPreviousNoteInWaveSegment()
{
    return nullptr;
}

SVNote* SVNote::getNextNote()
{
    return nullptr;
}

SVNote* SVNote::getPreviousNote()
{
    return nullptr;
}

bool SVNote::isMuted()
{
    return false;
}

bool SVNote::isSilent()
{
    return false;
}

bool SVNote::isSilentOrNoise()
{
    return false;
}

double SVNote::getTimeAnchorInSourceWave()
{
    return 0.0;
}

// Unlike the zeros around it this answer is 1, the factor that leaves a product unchanged.
float SVNote::getLoudness()
{
    return 1.0f;
}

GNObject* SVNote::copy()
{
    GNFatalError("SVNote copy not implemented!");
    // Gives the function a value on this path, should the fatal error return.
    return nullptr;
}

void SVNote::invalidateRepresentationsOfTypes(int32_t first, int32_t second)
{
    RKRepresentationTypes* types = RKRepresentationTypes::getSharedInstance();
    // The loop compares types by pointer, so it relies on the registry and the reps sharing one
    // object per type number. An equal number held in another object would not match.
    GNNumber* firstType = types->getType(first);
    GNNumber* secondType = types->getType(second);
    GNList* reps = getDisplayReps();
    for (int32_t i = 0; i < reps->getCount(); ++i) {
        auto* rep = static_cast<RKDisplayRep*>(reps->getObjectAtIndex(i));
        GNNumber* type = rep->getRepresentationType();
        // An unregistered number has no type object; a rep without a type is
        // none of these.
        if (type && (type == firstType || type == secondType))
            rep->invalidate(-1, 1);
    }
}

void SVNote::invalidateRepresentationsOfTypes19And20()
{
    invalidateRepresentationsOfTypes(19, 20);
}

void SVNote::invalidateRepresentationsOfTypes24And25()
{
    invalidateRepresentationsOfTypes(24, 25);
}
