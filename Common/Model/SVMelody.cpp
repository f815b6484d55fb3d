#include "Common/Model/SVMelody.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRhythmNote.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include <algorithm>
#include <cstdlib>

GN_DEFINE_CLASS(SVMelody, RKDisplayedItem)
{
    // Undo replays every edit through these.
    declaration.method("_insertMelodyNoteAtIndex", &SVMelody::_insertMelodyNoteAtIndex)
        .method("_removeMelodyNote", &SVMelody::_removeMelodyNote)
        .method("_insertRhythmNoteAtIndex", &SVMelody::_insertRhythmNoteAtIndex)
        .method("_removeRhythmNote", &SVMelody::_removeRhythmNote)
        .method("_setNotesHaveTonalMeaning", &SVMelody::_setNotesHaveTonalMeaning)
        .method("_setAllWaveSegments", &SVMelody::_setAllWaveSegments);
#define SV_DECLARE_MELODY_METHOD(type, member, setter, getter, initial, signature, kind, once) \
    declaration.method(#setter, &SVMelody::setter);
    SV_MELODY_VALUES(SV_DECLARE_MELODY_METHOD)
#undef SV_DECLARE_MELODY_METHOD
}

namespace {

// A 4/4 bar in quanta: notes farther away give no timing deviation.
constexpr int32_t kDeviationReach = 4 * 3072;

} // namespace

GNModelObjectChangeKind* SVMelody::getNoteListDidChangeKind()
{
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("noteListDidChangeKind").detach();
    return kind;
}

GNModelObjectChangeKind* SVMelody::getRhythmNotesDidChangeKind()
{
    return getMelodyDidChangeKind();
}

GNModelObjectChangeKind* SVMelody::getMelodyDidChangeKind()
{
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("xxxxDidChangeKind").detach();
    return kind;
}

GNModelObjectChangeKind* SVMelody::getMidiOutDidChangeKind()
{
    static GNModelObjectChangeKind* kind =
        GNModelObjectChangeKind::createWithName("melodyMidiOutDidChangeKind").detach();
    return kind;
}

namespace {

enum class MelodyKind { Melody, MidiOut, None };

GNModelObjectChangeKind* changeKindOf(MelodyKind kind)
{
    switch (kind) {
    case MelodyKind::Melody: return SVMelody::getMelodyDidChangeKind();
    case MelodyKind::MidiOut: return SVMelody::getMidiOutDidChangeKind();
    case MelodyKind::None: break;
    }
    return nullptr;
}

} // namespace

#define SV_DEFINE_MELODY_SETTER(type, member, setter, getter, initial, signature, kind, once) \
    void SVMelody::setter(type newValue)                                                     \
    {                                                                                        \
        if constexpr (once)                                                                  \
            registerUndoOnce(#setter, signature, _##member);                                 \
        else                                                                                 \
            registerUndoWithSelector(#setter, signature, _##member);                         \
        _##member = newValue;                                                                \
        publishPlayValues();                                                                 \
        if (GNModelObjectChangeKind* changeKind = changeKindOf(MelodyKind::kind))            \
            didChange(changeKind);                                                           \
    }
SV_MELODY_VALUES(SV_DEFINE_MELODY_SETTER)
#undef SV_DEFINE_MELODY_SETTER

void SVMelody::publishPlayValues()
{
    _playValues.pitchRatio.store(_pitchRatio);
    _playValues.formantRatio.store(_formantRatio);
    _playValues.takesGlobalOffsets.store(_takesGlobalOffsets);
}

GNModelObjectChangeKind* SVMelody::getWaveSegmentListDidChangeKind()
{
    static GNModelObjectChangeKind* kind =
        GNModelObjectChangeKind::createWithName("waveSegmentListDidChangeKind").detach();
    return kind;
}

void SVMelody::initObject()
{
    RKDisplayedItem::initObject();
    _notes = GNList::allocAndInit();
    _rhythmNotes = GNList::allocAndInit();
    _allWaveSegments = GNList::allocAndInit();
}

void SVMelody::releaseObjects()
{
    _allWaveSegments.reset();
    _playAlgorithmParams.reset();
    _notes.reset();
    _rhythmNotes.reset();
    _name.reset();
    _undoManager.reset();
    RKDisplayedItem::releaseObjects();
}

GNUndoManager* SVMelody::getUndoManager()
{
    return _undoManager ? _undoManager.get() : RKDisplayedItem::getUndoManager();
}

GNModelObject* SVMelody::getSuperobject()
{
    return _track.get();
}

SVTrack* SVMelody::getTrack() const
{
    return _track.get();
}

void SVMelody::setTrack(SVTrack* track)
{
    _track = track;
}

void SVMelody::setUndoManager(GNUndoManager* manager)
{
    _undoManager = manager;
}

void SVMelody::setPlayAlgorithmParams(SVPlayAlgorithmParams* params)
{
    _playAlgorithmParams = params;
}

void SVMelody::_setAllWaveSegments(GNList* segments)
{
    registerUndoWithSelector("_setAllWaveSegments", "v@", GNList::createWithList(_allWaveSegments));
    _allWaveSegments = segments ? segments : GNList::create();
    didChange(getWaveSegmentListDidChangeKind());
}

GNList* SVMelody::collectWaveSegmentsOfNotes() const
{
    GNList* segments = GNList::create();
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVWaveSegment* segment = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i))->getWaveSegment();
        if (segment && !segments->containsObjectIdenticalTo(segment))
            segments->addObject(segment);
    }
    return segments;
}

void SVMelody::setName(GNString* name)
{
    _name = name;
    if (_melodyNameIsInital)
        _setMelodyNameIsInital(false);
    SVTrack* track = _track.get();
    if (GNAudioMixerTrack* mixerTrack = track ? track->getMixerTrackIfAny() : nullptr)
        mixerTrack->setTitle(name);
}

void SVMelody::setInitialName(GNString* name)
{
    setName(name);
    _setMelodyNameIsInital(true);
}

void SVMelody::setArrangement(SVArrangement* arrangement)
{
    _arrangement = arrangement;
}

SVArrangement* SVMelody::getArrangement() const
{
    SVTrack* track = _track.get();
    SVArrangement* arrangement = track ? track->getArrangement() : nullptr;
    return arrangement ? arrangement : _arrangement.get();
}

double SVMelody::getEffectivePitchRatio() const
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement || !_takesGlobalOffsets)
        return _pitchRatio;
    return static_cast<double>(_pitchRatio) * arrangement->getPitch();
}

SVTimeTrack* SVMelody::getTimeTrack() const
{
    SVArrangement* arrangement = getArrangement();
    return arrangement ? arrangement->getTimeTrack() : nullptr;
}

int32_t SVMelody::getIndexOfNote(SVMelodyNote* note) const
{
    return _notes->getIndexOfObjectIdenticalTo(note);
}

void SVMelody::_insertMelodyNoteAtIndex(SVMelodyNote* note, int32_t index)
{
    if (!note)
        return;
    registerUndoWithSelector("_removeMelodyNote", "v@", note);
    _notes->insertObjectAtIndex(note, std::clamp(index, 0, _notes->getCount()));
    note->setMelody(this);
    didChange(getNoteListDidChangeKind());
}

void SVMelody::_removeMelodyNote(SVMelodyNote* note)
{
    const int32_t index = _notes->getIndexOfObjectIdenticalTo(note);
    if (index < 0)
        return;
    registerUndoWithSelector("_insertMelodyNoteAtIndex", "v@i", note, index);
    // The list may hold the last reference to the note.
    GNRef<SVMelodyNote> keepAlive(note);
    note->setMelody(nullptr);
    _notes->removeObjectAtIndex(index);
    didChange(getNoteListDidChangeKind());
}

void SVMelody::_insertRhythmNoteAtIndex(SVRhythmNote* rhythmNote, int32_t index)
{
    if (!rhythmNote)
        return;
    registerUndoWithSelector("_removeRhythmNote", "v@", rhythmNote);
    _rhythmNotes->insertObjectAtIndex(rhythmNote, std::clamp(index, 0, _rhythmNotes->getCount()));
    rhythmNote->setMelody(this);
    didChange(getRhythmNotesDidChangeKind());
}

void SVMelody::_removeRhythmNote(SVRhythmNote* rhythmNote)
{
    const int32_t index = _rhythmNotes->getIndexOfObjectIdenticalTo(rhythmNote);
    if (index < 0)
        return;
    registerUndoWithSelector("_insertRhythmNoteAtIndex", "v@i", rhythmNote, index);
    GNRef<SVRhythmNote> keepAlive(rhythmNote);
    rhythmNote->setMelody(nullptr);
    _rhythmNotes->removeObjectAtIndex(index);
    didChange(getRhythmNotesDidChangeKind());
}

void SVMelody::_setNotesHaveTonalMeaning(bool flag)
{
    registerUndoWithSelector("_setNotesHaveTonalMeaning", "vc", _notesHaveTonalMeaning);
    _notesHaveTonalMeaning = flag;
    didChange(getNoteListDidChangeKind());
}

double SVMelody::getTimingDeviationAtQuanta(int32_t quanta) const
{
    SVMelodyNote* before = nullptr;
    SVMelodyNote* after = nullptr;
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i));
        const int32_t position = note->getCurrentScorePositionQuanta();
        if (std::abs(static_cast<int64_t>(position) - quanta) > kDeviationReach)
            continue;
        if (position <= quanta)
            before = note;
        else if (!after)
            after = note;
    }
    if (before && after) {
        const double from = before->getCurrentScorePositionQuanta();
        const double to = after->getCurrentScorePositionQuanta();
        const double share = (quanta - from) / (to - from);
        return before->getUnquantizedDistToQuantizedPosInQuarters()
            + share
            * (after->getUnquantizedDistToQuantizedPosInQuarters() - before->getUnquantizedDistToQuantizedPosInQuarters());
    }
    if (before)
        return before->getUnquantizedDistToQuantizedPosInQuarters();
    if (after)
        return after->getUnquantizedDistToQuantizedPosInQuarters();
    return 0.0;
}

bool SVMelody::hasNoteWantingPitchTransition() const
{
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i));
        SVNote* next = note->getNextNoteInWaveSegment();
        if (!note->isSilentOrNoise() && next && !next->isSilentOrNoise() && note->getWantsPitchTransition())
            return true;
    }
    return false;
}
