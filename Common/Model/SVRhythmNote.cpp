/*
 * Keeps an ordered list of melody notes and answers the note interface by passing each question on
 * to one of them or combining several. Every change of membership goes through
 * _insertMelodyNoteAtIndex or _removeMelodyNote, each of which registers the other for undo, drops
 * the cached main note and announces the change. The main note is searched for only when next
 * asked for. Neighbours are not stored but looked up in the melody's own list, so they exist only
 * while a melody is set and lists this object.
 */
#include "Common/Model/SVRhythmNote.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNRuntime.h"

#include <algorithm>
#include <iterator>

GN_DEFINE_CLASS(SVRhythmNote, SVNote)
{
    // Undo replays every edit through these.
    declaration.method("_addMelodyNote", &SVRhythmNote::_addMelodyNote)
        .method("_insertMelodyNoteAtIndex", &SVRhythmNote::_insertMelodyNoteAtIndex)
        .method("_removeMelodyNote", &SVRhythmNote::_removeMelodyNote);
}

namespace {

constexpr float kDefaultParameters[SVRhythmNote::kParameterCount] = { 1.8f, 1.02f, 1.0f, 1.3f, 1.5f, 2.0f, 1.0f,
    1.0f, 1.0f, 2.0f, 1.5f, 2.0f, 1.0f, 1.0f, 1.0f, 1.3f, 1.5f, 2.0f };

} // namespace

GNModelObjectChangeKind* SVRhythmNote::getRhythmNoteDidChangeKind()
{
    // Created on the first call and kept in the static, so every caller gets the same object.
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("xxxxDidChangeKind").detach();
    return kind;
}

void SVRhythmNote::initObject()
{
    SVNote::initObject();
    // The membership methods and most getters use the list without a null check, so it must exist
    // before any of them is called.
    _melodyNotes = GNList::allocAndInit();
    _mainNote = nullptr;
    _melody = nullptr;
    std::copy(std::begin(kDefaultParameters), std::end(kDefaultParameters), _parameters);
    GNLog("XXXXXXXXXXX SVRhythmNote XXXXXXXXXX  ");
}

void SVRhythmNote::releaseObjects()
{
    _melodyNotes.reset();
    SVNote::releaseObjects();
}

void SVRhythmNote::setMelody(SVMelody* melody)
{
    _melody = melody;
}

float SVRhythmNote::getParameterAtIndex(int32_t index) const
{
    // An index outside 0 .. kParameterCount - 1 gives 0 and does not touch the array.
    return index >= 0 && index < kParameterCount ? _parameters[index] : 0.0f;
}

GNObject* SVRhythmNote::copy()
{
    GNFatalError("SVRhythmNote copy not implemented!");
    return nullptr;
}

bool SVRhythmNote::hasSuperobject()
{
    return _melody.get() != nullptr;
}

GNModelObject* SVRhythmNote::getSuperobject()
{
    return _melody.get();
}

// --- Membership --------------------------------------------------------------------------

void SVRhythmNote::_addMelodyNote(SVMelodyNote* note)
{
    _insertMelodyNoteAtIndex(note, _melodyNotes->getCount());
}

void SVRhythmNote::_insertMelodyNoteAtIndex(SVMelodyNote* note, int32_t index)
{
    // The signature string describes the arguments that follow: '@' for the note, and 'i' for the
    // index in the opposite call.
    registerUndoWithSelector("_removeMelodyNote", "v@", note);
    // An index out of range is moved to the nearest end: with 3 notes, -1 inserts at 0 and 9
    // appends at 3. The note itself must not be null, as it is used right after.
    _melodyNotes->insertObjectAtIndex(note, std::clamp(index, 0, _melodyNotes->getCount()));
    note->setRhythmNote(this);
    _mainNote = nullptr;
    didChange(getRhythmNoteDidChangeKind());
}

void SVRhythmNote::_removeMelodyNote(SVMelodyNote* note)
{
    // Read before the removal, so that undo puts the note back in its old place.
    const int32_t index = _melodyNotes->getIndexOfObjectIdenticalTo(note);
    registerUndoWithSelector("_insertMelodyNoteAtIndex", "v@i", note, index);
    // The list may hold the last reference to the note.
    GNRef<SVMelodyNote> keepAlive(note);
    if (note)
        note->setRhythmNote(nullptr);
    _melodyNotes->removeObject(note);
    _mainNote = nullptr;
    didChange(getRhythmNoteDidChangeKind());
}

SVMelodyNote* SVRhythmNote::getFirstNote() const
{
    return static_cast<SVMelodyNote*>(_melodyNotes->getFirstObject());
}

SVMelodyNote* SVRhythmNote::getLastNote() const
{
    return static_cast<SVMelodyNote*>(_melodyNotes->getLastObject());
}

void SVRhythmNote::updateMainNote()
{
    SVMelodyNote* main = getFirstNote();
    if (main) {
        // Duration counts as much as quality: 0.5 s at quality 0.8 gives 0.4 and beats 0.3 s at
        // 1.0. Only a strictly larger product wins, so the earliest note is kept on a tie.
        double best = main->getDurationInSourceWave() * main->getPitchQuality();
        for (int32_t i = 1; i < _melodyNotes->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(_melodyNotes->getObjectAtIndex(i));
            const double product = note->getDurationInSourceWave() * note->getPitchQuality();
            if (product > best) {
                best = product;
                main = note;
            }
        }
    }
    _mainNote = main;
}

SVMelodyNote* SVRhythmNote::getMainNote()
{
    // Within this class only a change of membership clears the cache. When a note's own duration
    // or pitch quality changes, updateMainNote has to be called to choose again.
    if (!_mainNote.get())
        updateMainNote();
    return _mainNote.get();
}

void SVRhythmNote::dismantle()
{
    // The melody's list may hold the last reference, and the object is still used after leaving
    // it.
    GNRef<SVRhythmNote> keepAlive(this);
    GNList* reps = getDisplayReps();
    // Relies on remove() taking the representation out of this list; otherwise the loop would not
    // end.
    while (reps->getCount() > 0)
        static_cast<RKDisplayRep*>(reps->getLastObject())->remove();
    if (SVMelody* melody = _melody.get())
        melody->_removeRhythmNote(this);
    // Going from the back, three notes are registered with the indices 2, 1, 0. Undo runs in
    // reverse and inserts at 0, 1, 2, so each index is valid when its turn comes.
    while (SVMelodyNote* note = getLastNote())
        _removeMelodyNote(note);
}

// --- The note interface ----------------------------------------------------------------

int32_t SVRhythmNote::getItemType()
{
    return 4;
}

SVMelody* SVRhythmNote::getMelody()
{
    return _melody.get();
}

SVWaveSegment* SVRhythmNote::getWaveSegment()
{
    // The first note answers for the whole group. An empty rhythm note has no segment.
    SVMelodyNote* first = getFirstNote();
    return first ? first->getWaveSegment() : nullptr;
}

double SVRhythmNote::getStartInSourceWave()
{
    SVMelodyNote* first = getFirstNote();
    return first ? first->getStartInSourceWave() : 0.0;
}

double SVRhythmNote::getStartTime()
{
    SVMelodyNote* first = getFirstNote();
    return first ? first->getStartTime() : 0.0;
}

double SVRhythmNote::getTimeAnchorInSourceWave()
{
    SVMelodyNote* first = getFirstNote();
    return first ? first->getTimeAnchorInSourceWave() : 0.0;
}

bool SVRhythmNote::isSilent()
{
    SVMelodyNote* first = getFirstNote();
    // Only the first note is asked, and an empty rhythm note does not count as silent.
    return first && first->isSilent();
}

double SVRhythmNote::getEndInSourceWave()
{
    SVMelodyNote* last = getLastNote();
    return last ? last->getEndInSourceWave() : 0.0;
}

double SVRhythmNote::getEndTime()
{
    SVMelodyNote* last = getLastNote();
    return last ? last->getEndTime() : 0.0;
}

double SVRhythmNote::getDurationInSourceWave()
{
    // The span from first start to last end, gaps included: notes at 1.0 .. 1.5 and 1.7 .. 2.0
    // give 1.0, not the 0.8 of their summed durations.
    return getEndInSourceWave() - getStartInSourceWave();
}

float SVRhythmNote::getPitch()
{
    SVMelodyNote* main = getMainNote();
    return main ? main->getPitch() : 0.0f;
}

float SVRhythmNote::getDisplayPitch()
{
    SVMelodyNote* main = getMainNote();
    return main ? main->getDisplayPitch() : 0.0f;
}

float SVRhythmNote::getScaleStepPitch(int32_t mode, RKToneScale* scale)
{
    SVMelodyNote* main = getMainNote();
    return main ? main->getScaleStepPitch(mode, scale) : 0.0f;
}

int32_t SVRhythmNote::getScaleStepIndex(int32_t mode, RKToneScale* scale)
{
    SVMelodyNote* main = getMainNote();
    // The 0 for an empty rhythm note cannot be told from a real index of 0.
    return main ? main->getScaleStepIndex(mode, scale) : 0;
}

SVNote* SVRhythmNote::getRhythmNoteAtOffset(int32_t offset)
{
    SVMelody* melody = _melody.get();
    if (!melody)
        return nullptr;
    GNList* list = melody->getRhythmNotes();
    const int32_t index = list->getIndexOfObjectIdenticalTo(this);
    // An index below 0 means the melody does not list this note. Without that test, -1 + 1 would
    // return the melody's first rhythm note as the next one.
    if (index < 0 || index + offset < 0 || index + offset >= list->getCount())
        return nullptr;
    return static_cast<SVNote*>(list->getObjectAtIndex(index + offset));
}

SVNote* SVRhythmNote::getNextNote()
{
    return getRhythmNoteAtOffset(1);
}

SVNote* SVRhythmNote::getPreviousNote()
{
    return getRhythmNoteAtOffset(-1);
}

SVNote* SVRhythmNote::getNextNoteInWaveSegment()
{
    SVNote* next = getNextNote();
    // A rhythm note reports the segment of its first melody note, so that is what is compared
    // here.
    return next && next->getWaveSegment() == getWaveSegment() ? next : nullptr;
}

SVNote* SVRhythmNote::getPreviousNoteInWaveSegment()
{
    SVNote* previous = getPreviousNote();
    return previous && previous->getWaveSegment() == getWaveSegment() ? previous : nullptr;
}

float SVRhythmNote::getLoudness()
{
    SVMelodyNote* first = getFirstNote();
    // Starts from the first note and not from 0, so negative values work too: -12 and -6 give -6.
    float loudest = first ? first->getLoudness() : 0.0f;
    for (int32_t i = 1; i < _melodyNotes->getCount(); ++i)
        loudest = std::max(loudest, static_cast<SVMelodyNote*>(_melodyNotes->getObjectAtIndex(i))->getLoudness());
    return loudest;
}
