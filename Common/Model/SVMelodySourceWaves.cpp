// How a melody takes its notes from the detection of sound files: detected
// notes of a wave segment, a sound file loaded through the shared pool, the
// melody taken into a track, a reload after a new detection, and the
// arrangement's tempo map written back into the source wave.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <cmath>

namespace {

// The score grid of notes taken from a source wave: an eighth note.
constexpr int32_t kTakenNotesGrid = 1536;
// A note sits on its quanta, or where its source puts it, this close.
constexpr double kTimingTolerance = 0.0001;
// Song times of a recording beyond this lie an hour too late each.
constexpr double kSongTimeHour = 3600.0;

SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

bool validSongTime(GNAudioTimeStamp* stamp)
{
    return stamp && stamp->isSongTimeValid();
}

double reducedBelowAnHour(double seconds)
{
    while (seconds > kSongTimeHour)
        seconds -= kSongTimeHour;
    return seconds;
}

// Notes stored with their original score positions only (as soundbanks
// were once written): every current position is 0 while an original is
// not, so the score would draw them all at its start.
bool notesLackTheirScorePositions(GNList* notes)
{
    bool placedOriginally = false;
    for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        if (note->getCurrentScorePositionQuanta() != 0)
            return false;
        placedOriginally = placedOriginally || note->getOrigScorePositionQuanta() != 0;
    }
    return placedOriginally;
}

SVSourceWave* sourceWaveOfFirstNote(SVMelody* melody)
{
    SVMelodyNote* first = melody->getFirstNote();
    return first ? first->getSourceWave() : nullptr;
}

// Segment start in the melody minus segment start in the source.
double playOffsetOfSegment(SVWaveSegment* segment)
{
    GNList* notes = segment->getNotes();
    if (!notes || notes->getCount() == 0)
        return 0.0;
    return noteIn(notes, 0)->getTimeAnchor() - noteIn(notes, 0)->getTimeAnchorInSourceWave();
}

} // namespace

// --- Detected notes -----------------------------------------------------------------------

void SVMelody::insertNotesOfWaveSegment(SVWaveSegment* segment)
{
    if (!segment)
        return;
    // Notes that lost their segment go first.
    GNRef<GNList> orphans = GNList::allocAndInit();
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        if (!noteIn(_notes, i)->getWaveSegment())
            orphans->addObject(noteIn(_notes, i));
    for (int32_t i = 0; i < orphans->getCount(); ++i)
        noteIn(orphans, i)->removeFromMelodyAndRhythmNote();
    GNList* incoming = segment->getNotes();
    if (!incoming || incoming->getCount() == 0)
        return;
    if (!_allWaveSegments->containsObjectIdenticalTo(segment))
        _insertWaveSegmentToAllWaveSegmentsAtIndex(segment, _allWaveSegments->getCount());
    if (segment->getMelody() != this)
        segment->_setMelody(this);
    // After the last note that starts before the segment's first, from the end.
    const double firstStart = noteIn(incoming, 0)->getStartTime();
    int32_t index = 0;
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i)
        if (noteIn(_notes, i)->getStartTime() < firstStart) {
            index = i + 1;
            break;
        }
    GNRef<GNList> notes = GNList::createWithList(incoming);
    SVMelodyNote* previous = nullptr;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        if (_notes->containsObjectIdenticalTo(note)) {
            previous = note;
            continue;
        }
        if (previous) {
            const int32_t at = getIndexOfNote(previous);
            if (at < 0)
                continue;  // its predecessor is not in the list
            index = at + 1;
        }
        _insertMelodyNoteAtIndex(note, index);
        previous = note;
    }
}

void SVMelody::updateAfterInsertingNotes()
{
    // Segments that now lie over each other give way; the shortened notes
    // are invalidated.
    trimOverlapsAfterTimeEdit(nullptr);
    _pitchRangeIsFixed = false;
    if (_notes->getCount() > 0)
        if (SVTimeTrack* track = getTimeTrack())
            SVSourceWave::findScoreNotePositions(_notes, _notes, track, kTakenNotesGrid, false, true);
    invalidateNoteRepsCompletely(GNList::createWithList(_notes));
    invalidateRepresentationsAndChildren(-1);
    refreshRepresentations();
    if (SVTrack* track = getTrack())
        if (SVArrangement* arrangement = track->getArrangement())
            arrangement->postArrangementDidChange(arrangement);
}

void SVMelody::takeDetectedNotesOfWaveSegment(SVWaveSegment* segment)
{
    if (!segment)
        return;
    insertNotesOfWaveSegment(segment);
    updateAfterInsertingNotes();
    _setTookDetectedNotes(true);
    SVSourceWave* wave = segment->getSourceWave();
    _setNotesHaveTonalMeaning(wave && wave->hasTonalNotes());
    if (wave)
        _mainPitch = wave->getMainPitch();
}

// --- Loading a sound file -------------------------------------------------------------------

SVMelody* SVMelody::loadSoundFile(GNAudioTimeStamp* recordStart, GNAudioTimeStamp* recordEnd,
    GNAudioTimeStamp* transferStart, SVMelody* melody, GNString* archiveIdentifier, GNFilePath* path,
    SVDetectSoundfileParameters* parameters)
{
    if (!melody || !path)
        return nullptr;
    const double recordStartTime = validSongTime(recordStart) ? reducedBelowAnHour(recordStart->getSongTime()) : 0.0;
    const double transferStartTime
        = validSongTime(transferStart) && validSongTime(recordEnd) ? transferStart->getSongTime() : 0.0;
    if (parameters && validSongTime(recordStart) && validSongTime(recordEnd) && validSongTime(transferStart))
        parameters->setTimeTrackOffset(transferStartTime - recordStartTime);
    double offset = 0.0;
    if (parameters) {
        if (parameters->hasTimeTrackOffset())
            offset = parameters->getTimeTrackOffset();
        else if (SVTimeTrack* track = parameters->getTimeTrack())
            offset = track->getFirstBarTimeDefinition()->getExternalTime();
    }
    SVSourceWave* wave
        = SVSourceWavePool::getSharedInstance()->getSourceWaveForSoundFile(parameters, archiveIdentifier, path);
    if (!wave)
        return nullptr;
    GNRef<SVWaveSegment> segment = SVWaveSegment::allocAndInit();
    if (!segment->initWithSourceWaveInTimeRange(transferStart, recordEnd, wave) || segment->getNotes()->getCount() == 0) {
        // The empty segment lets go of the wave it took.
        segment->_setSourceWave(nullptr);
        return nullptr;
    }
    melody->_setTookDetectedNotes(wave->isDetected());
    const double anchor = noteIn(segment->getNotes(), 0)->getTimeAnchorInSourceWave();
    SVMelodyNote* last = static_cast<SVMelodyNote*>(melody->getNotes()->getLastObject());
    segment->insertIntoMelodyAtTime(melody, last, anchor + offset + recordStartTime - transferStartTime);
    melody->_pitchRangeIsFixed = !wave->isDetected();
    melody->setName(path->getLastPathComponentWithoutExtension());
    return melody;
}

// --- Taking the melody into a track ----------------------------------------------------------

void SVMelody::takeIntoTrack()
{
    SVTrack* track = getTrack();
    if (!track || _notes->getCount() == 0)
        return;
    track->addAllWaveSegmentsToPlayChain();
    SVArrangement* arrangement = track->getArrangement();
    SVTimeTrack* timeTrack = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (timeTrack && timeTrack->getDetectionState() == 0) {
        arrangement->takeTimeTrackFromMelody(this, false);
        if (notesLackTheirScorePositions(_notes))
            findScorePositionsOfNotes(nullptr, kTakenNotesGrid);
    } else if (timeTrack && !notesMatchTheirQuanta(_notes)) {
        findScorePositionsOfNotes(nullptr, kTakenNotesGrid);
    }
    SVSourceWave* wave = sourceWaveOfFirstNote(this);
    _setNotesHaveTonalMeaning(wave && wave->hasTonalNotes());
    RKToneScale* waveScale = wave ? wave->getToneScale() : nullptr;
    RKToneScale* scale = arrangement ? arrangement->getToneScale() : nullptr;
    if (_notesHaveTonalMeaning && waveScale && waveScale->getDefinitionState() != 0 && scale
        && scale->getDefinitionState() == 0) {
        const bool notifying = RKToneScaleNotificationsEnabled;
        RKToneScaleNotificationsEnabled = false;
        scale->takeValuesFromToneScale(waveScale);
        scale->_setDefinitionState(waveScale->getDefinitionState());
        RKToneScaleNotificationsEnabled = notifying;
    }
    if (wave)
        _mainPitch = wave->getMainPitch();
}

bool SVMelody::notesMatchTheirQuanta(GNList* notes)
{
    SVTimeTrack* track = getTimeTrack();
    if (!track || notesLackTheirScorePositions(notes))
        return false;
    for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        const double quarters = note->getCurrentScorePositionQuanta() / 3072.0;
        const double time = track->getBarTimeDefinitionAtQuarters(quarters)->getTimeForQuarters(quarters);
        SVWaveSegment* segment = note->getWaveSegment();
        const double stored = note->getCurrentScoreQuantaSourceWaveAnchor();
        const double placed = segment ? segment->getSourceTimeForTime(time) : time;
        if (std::fabs(placed - stored) > kTimingTolerance)
            return false;
    }
    return true;
}

// --- Reloading after a new detection ----------------------------------------------------------

void SVMelody::reloadFromSourceWave(SVSourceWave* wave)
{
    if (!wave)
        return;
    const int32_t count = _notes->getCount();
    const double sourceOffset = getSourceTimeOffset();
    const int32_t firstPosition = count > 0 ? noteIn(_notes, 0)->getCurrentScorePositionQuanta() : 0;
    // The placeholder keeps the wave's client list from running empty (and
    // the pool from dropping the wave) while the old segments go.
    GNRef<SVWaveSegment> placeholder = SVWaveSegment::allocAndInit();
    GNRef<SVSourceWave> keepWave(wave);
    wave->addClient(placeholder);
    // The new notes are found before the old ones go: a wave that gives none
    // leaves the melody as it was.
    SVSourceWave* found = SVSourceWavePool::getSharedInstance()->getSourceWaveForSoundFile(
        nullptr, wave->getArchiveIdentifier(), wave->getSoundFilePath());
    GNRef<SVWaveSegment> segment = SVWaveSegment::allocAndInit();
    if (!found || !segment->initWithSourceWaveInTimeRange(nullptr, nullptr, found)
        || segment->getNotes()->getCount() == 0) {
        segment->_setSourceWave(nullptr);
        wave->removeClient(placeholder);
        return;
    }
    GNRef<GNList> old = GNList::createWithList(_allWaveSegments);
    for (int32_t i = old->getCount() - 1; i >= 0; --i)
        static_cast<SVWaveSegment*>(old->getObjectAtIndex(i))->removeFromMelody();
    refreshRepresentations();
    _setTookDetectedNotes(true);
    _setNotesHaveTonalMeaning(found->hasTonalNotes());
    _pitchRangeIsFixed = false;
    _mainPitch = found->getMainPitch();
    SVMelodyNote* first = noteIn(segment->getNotes(), 0);
    const int32_t newPosition = first->getCurrentScorePositionQuanta();
    const bool matches = notesMatchTheirQuanta(segment->getNotes());
    if ((count > 0 && newPosition != firstPosition) || !matches) {
        // At its place in the source, moved by the old notes' offset from
        // theirs (the only segment is the first note's), then placed on the
        // score where it lies.
        segment->insertIntoMelodyAtTime(this, nullptr, first->getTimeAnchorInSourceWave() + sourceOffset);
        findScorePositionsOfNotes(nullptr, kTakenNotesGrid);
    } else {
        segment->insertIntoMelodyAtScorePosition(this, count > 0 ? firstPosition : newPosition, nullptr);
    }
    wave->removeClient(placeholder);
    invalidateRepresentationsAndChildren(-1);
    refreshRepresentations();
}

// --- Writing the tempo map back ------------------------------------------------------------------

bool SVMelody::notesAreUnmoved()
{
    SVMelodyNote* first = getFirstNote();
    SVWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    if (!segment)
        return false;
    const double offset = playOffsetOfSegment(segment);
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (std::fabs(note->getTimeAnchor() - note->getTimeAnchorInSourceWave() - offset) > kTimingTolerance)
            return false;
    }
    return true;
}

bool SVMelody::canQuantizeToSourceTimeTrack()
{
    SVMelodyNote* first = getFirstNote();
    return first && first->getWaveSegment() && _allWaveSegments->getCount() == 1 && notesAreUnmoved();
}

namespace {

// What writing the tempo map back works with: the melody's one segment,
// its source wave and the arrangement's time track; false when it cannot.
struct WriteBack {
    SVWaveSegment* segment = nullptr;
    SVSourceWave* wave = nullptr;
    SVTimeTrack* arrangementTrack = nullptr;
};

bool prepareWriteBack(SVMelody* melody, WriteBack* out)
{
    if (!melody->canQuantizeToSourceTimeTrack())
        return false;
    out->arrangementTrack = melody->getTimeTrack();
    out->segment = melody->getFirstNote()->getWaveSegment();
    out->wave = out->segment->getSourceWave();
    return out->arrangementTrack && out->wave;
}

} // namespace

bool SVMelody::quantizeNotesToSourceTimeTrack()
{
    WriteBack writeBack;
    if (!prepareWriteBack(this, &writeBack))
        return false;
    SVTimeTrack* arrangementTrack = writeBack.arrangementTrack;
    SVWaveSegment* segment = writeBack.segment;
    SVSourceWave* wave = writeBack.wave;
    // The arrangement's map, running in source time.
    GNRef<SVTimeTrack> sourceTrack = SVTimeTrack::allocAndInit();
    sourceTrack->takeBarPositionsFromTimeTrack(arrangementTrack);
    sourceTrack->shiftByTime(-playOffsetOfSegment(segment));
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        note->setOrigScorePosition(sourceTrack, note->getCurrentScorePositionQuanta(), true);
    }
    return wave->takeDetectionResults(segment->getPlayAlgorithm(), getToneScale(), sourceTrack,
        _notesHaveTonalMeaning, _notes);
}

bool SVMelody::timeTrackMatchesSourceTimeTrack()
{
    WriteBack writeBack;
    if (!prepareWriteBack(this, &writeBack))
        return false;
    SVTimeTrack* arrangementTrack = writeBack.arrangementTrack;
    SVTimeTrack* sourceTrack = writeBack.wave->getTimeTrack();
    const double offset = playOffsetOfSegment(writeBack.segment);
    const int32_t from = arrangementTrack->getQuantaForTime(getStartTime(), 3072);
    const int32_t to = arrangementTrack->getQuantaForTime(getEndTime(), 3072);
    for (int32_t quanta = from; quanta <= to; quanta += 3072)
        if (std::fabs(arrangementTrack->getTimeForQuanta(quanta) - offset - sourceTrack->getTimeForQuanta(quanta))
            > kTimingTolerance)
            return false;
    return true;
}

GNList* SVMelody::getSourceWaves() const
{
    GNList* waves = GNList::create();
    GNList* segments = getAllWaveSegments();
    for (int32_t i = 0; segments && i < segments->getCount(); ++i)
        if (SVSourceWave* wave = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i))->getSourceWave())
            waves->addObjectIfAbsent(wave);
    return waves;
}
