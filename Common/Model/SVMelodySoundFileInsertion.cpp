// The melody's insertion of a sound file's notes: a dropped file or a
// finished recording, detected through the source-wave pool, put at a time
// or on the score in place of the notes it meets.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeStamp.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"

using namespace SVTimeEditSupport;

namespace {

// Score positions are found on at most this grid (quanta).
constexpr int32_t kCoarsestScoreGrid = 1536;
// A note that sounds this much of its length in the range is replaced.
constexpr double kMeetingFraction = 0.3;

// The segment of the wave's detected notes, all of them or those of the
// source range; null when it has none.
SVWaveSegment* segmentOfWave(SVSourceWave* wave, bool ranged, double rangeStart, double rangeLength)
{
    SVWaveSegment* segment = SVWaveSegment::create();
    // Two null stamps ask for the whole wave, so the range arguments count only when `ranged` is
    // set; a start of 3 s and a length of 2 s give stamps at 3 s and 5 s.
    const bool filled = ranged
        ? segment->initWithSourceWaveInTimeRange(GNAudioTimeStamp::timeStampWithSongTime(rangeStart),
              GNAudioTimeStamp::timeStampWithSongTime(rangeStart + rangeLength), wave)
        : segment->initWithSourceWaveInTimeRange(nullptr, nullptr, wave);
    // A failed initialisation and an empty result look alike to the caller, which may take the
    // first and last note of any segment it gets.
    return filled && segment->getNotes()->getCount() > 0 ? segment : nullptr;
}

} // namespace

// Every null return comes before the first change to the melody, so a file that yields no notes
// leaves the old ones in place.
GNList* SVMelody::insertSoundFileNotes(GNFilePath* path, SVMelody* melody, bool fromRecording, bool atScorePosition,
    bool alignFirstNote, int32_t grid, bool keepTimeTrack, double time, double rangeLength, double rangeStart)
{
    if (!melody || !path)
        return nullptr;
    GNRef<SVMelody> keepAlive(melody);
    // Read before the insertion fills the list; the channel format, tonal meaning and main pitch
    // at the end depend on it.
    const bool wasEmpty = melody->_notes->getCount() == 0;
    SVTimeTrack* timeTrack = melody->getTimeTrack();

    SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::createForFilePath(path);
    if (parameters && fromRecording && !keepTimeTrack && timeTrack) {
        // With the insertion at 10 s and quanta 0 at 2 s the offset is -8 s.
        parameters->setTimeTrackOffset(-(time - timeTrack->getTimeForQuanta(0)));
        parameters->setTimeTrack(timeTrack);
    }
    SVSourceWave* wave = SVSourceWavePool::getSharedInstance()->getSourceWaveForSoundFile(parameters, nullptr, path);
    if (!wave)
        return nullptr;
    GNRef<SVWaveSegment> segment = segmentOfWave(wave, false, 0.0, 0.0);
    if (!segment)
        return nullptr;
    // A file no longer than the range keeps its whole segment unless the first note is to be
    // aligned; otherwise the notes are taken again from the range alone, which may hold none.
    if (alignFirstNote || wave->getDuration() > rangeLength) {
        segment = segmentOfWave(wave, true, rangeStart, rangeLength);
        if (!segment)
            return nullptr;
        segment->updatePlayData();
    }
    GNRef<GNList> inserted = GNList::createWithList(segment->getNotes());
    double rangeBegin = 0.0;
    double rangeEnd = 0.0;
    // The old range, compared at the end to decide whether a range change is announced.
    melody->getTimeRange(&rangeBegin, &rangeEnd);

    // Where the notes go.
    double x = time;
    double end = x + rangeLength;
    // A score position without first-note alignment, or without a time track, falls back to
    // placement by time.
    const bool onScore = atScorePosition && alignFirstNote && timeTrack;
    int32_t position = 0;
    if (onScore) {
        SVMelodyNote* first = noteIn(inserted, 0);
        SVMelodyNote* last = lastNoteIn(inserted);
        position = timeTrack->getQuantaForTime(x, 1);
        // Read back from the quanta, so the range cleared below starts exactly where the first
        // note will sit.
        x = timeTrack->getTimeForQuanta(position);
        // The last note keeps its original distance from the first: originals 3072 and 9216 with
        // the first put at 6144 give 12288.
        const double lastAt = timeTrack->getTimeForQuanta(
            position + last->getOrigScorePositionQuanta() - first->getOrigScorePositionQuanta());
        RKBezierSegment* handle = last->getTimeHandle()->getBezierSegment();
        const double span = handle->getPointAtIndex(RKBezierSegment::EndPoint).x
            - handle->getPointAtIndex(RKBezierSegment::StartPoint).x;
        // The last note's length follows the tempo where it lands: a span of 0.5 s detected at
        // tempo 120 lasts 1.0 s at tempo 60.
        end = lastAt + span * last->getOrigTempo() / timeTrack->getTempoAtTime(lastAt);
    }

    // The notes met give way, with their silences; else the silences around.
    GNList* met = melody->getNotesMeetingTimeRange(x, end, kMeetingFraction);
    SVMelodyNote* previous = nullptr;
    if (met->getCount() > 0) {
        melody->removeNotes(met);
        // Looked up after the removal, so it cannot be one of the notes just taken out.
        previous = melody->getLastNoteEndingBefore(x, kMeetingFraction);
    } else {
        previous = melody->removeSilencesAroundTimeRange(x, end);
    }
    // The neighbour after this note changes, so its old grouping must not carry over to the first
    // inserted note.
    if (previous)
        previous->_setIsGroupedWithNextNote(false);
    lastNoteIn(inserted)->_setIsGroupedWithNextNote(false);
    // Without alignment the first note keeps its distance from the range start: x of 20 s, an
    // anchor at 3.5 s and a range start of 3 s put it at 20.5 s.
    if (onScore)
        segment->insertIntoMelodyAtScorePosition(melody, position, previous);
    else
        segment->insertIntoMelodyAtTime(melody, previous,
            alignFirstNote ? x : x + noteIn(inserted, 0)->getTimeAnchorInSourceWave() - rangeStart);

    GNList* shortened = trimOverlappingWaveSegments(melody);
    // Halving turns 6144 into 1536, while a grid already at or below the limit passes unchanged.
    while (grid > kCoarsestScoreGrid)
        grid /= 2;
    // A kept tempo map is read again from the melody's source, its bars
    // moved with the notes by the melody's offset from its source.
    if (keepTimeTrack) {
        if (SVArrangement* arrangement = melody->getArrangement())
            arrangement->takeTimeTrackFromMelody(melody, true);
    } else if (timeTrack) {
        if (timeTrack->getDetectionState() == SVTimeTrack::DetectionStateDefault)
            timeTrack->_setDetectionState(SVTimeTrack::DetectionStateEdited);
        // Notes inserted on the score already have their positions and only need their order
        // repaired; notes inserted by time must have positions found.
        if (onScore)
            melody->repairScoreOrder(grid);
        else
            melody->findScorePositionsOfNotes(nullptr, grid);
    }
    // Only notes shortened by the trimming are reported as changed in time; the later call for the
    // whole melody updates the display alone.
    if (shortened->getCount() > 0)
        melody->notesDidChange(shortened, NoteChangeTime, InvalidatePlayData | UpdateDisplay);
    melody->invalidateMidiData(NoteChangePitchCentre);
    melody->notesDidChange(GNList::createWithList(melody->_notes), NoteChangeAll, UpdateDisplay);

    if (SVArrangement* arrangement = melody->getArrangement())
        arrangement->postArrangementDidChange(melody);
    if (!fromRecording && wasEmpty && wave->isStereo())
        if (SVTrack* track = melody->getTrack())
            if (GNAudioMixerTrack* mixerTrack = track->getMixerTrack())
                mixerTrack->setChannelFormat(GNAudioStereo);
    // A recording, or the first content of an empty melody, sets these; a file dropped among
    // existing notes leaves them as they were.
    if (fromRecording || wasEmpty) {
        melody->_setNotesHaveTonalMeaning(wave->hasTonalNotes());
        melody->setMainPitch(wave->getMainPitch());
    }
    GNDictionary* info = GNDictionary::create();
    info->setObjectForKey(GNList::createWithList(inserted), GNString::createWithCString("notes"));
    GNNotificationCenter::getDefaultCenter()->postNotificationWithUserInfo(
        GNString::createWithCString("SVNotesWereAddedToMelodyNotification"), melody, info);
    if (melody->timeRangeDiffers(rangeBegin, rangeEnd))
        melody->timeRangeDidChange();
    return GNList::createWithList(inserted);
}

// Takes its arguments in a different order from the general method, and passes false for both the
// recording and the kept time track, so detection gets no time track or offset from here.
GNList* SVMelody::insertSoundFileNotesAtTime(SVMelody* melody, GNFilePath* path, double time, double rangeLength,
    double rangeStart, int32_t grid, bool alignFirstNote, bool atScorePosition)
{
    return insertSoundFileNotes(path, melody, false, atScorePosition, alignFirstNote, grid, false, time, rangeLength,
        rangeStart);
}
