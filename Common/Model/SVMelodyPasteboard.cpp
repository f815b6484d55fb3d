// Copy, cut and paste of a melody's notes through the notes record
// ("SVNotesPboardType", SVNotesPasteboard), and the transfer of copied
// pitches onto other notes.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixerTrack.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace SVTimeEditSupport;

namespace {

// A paste needs this much of the last pasted note free after its start,
// and a note this much of its length before another counts as in the way.
constexpr double kRoomFraction = 0.3;
// Score positions are found on at most this grid (quanta).
constexpr int32_t kCoarsestScoreGrid = 1536;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Leading, then trailing, silence and noise notes off the list while more
// than one note remains.
void trimSilentEnds(GNList* notes)
{
    // The count test runs first, so an empty list is left alone. A list of nothing but silences
    // shrinks from the front until its last note alone is left, so a non-empty list stays
    // non-empty.
    while (notes->getCount() > 1 && noteIn(notes, 0)->isSilentOrNoise())
        notes->removeObjectAtIndex(0);
    while (notes->getCount() > 1 && lastNoteIn(notes)->isSilentOrNoise())
        notes->removeObjectAtIndex(notes->getCount() - 1);
}

// A missing key and an object that is not a number both give the fallback, so callers need no
// check of their own.
double numberIn(GNDictionary* record, const char* key, double fallback)
{
    auto* number = dynamic_cast<GNNumber*>(record->getObjectForKey(str(key)));
    return number ? number->getDoubleValue() : fallback;
}

bool isStereoTrack(SVMelody* melody)
{
    SVTrack* track = melody ? melody->getTrack() : nullptr;
    GNAudioMixerTrack* mixerTrack = track ? track->getMixerTrackIfAny() : nullptr;
    return mixerTrack && mixerTrack->getChannelFormat() == GNAudioStereo;
}

// Halves away from zero.
int32_t roundedToMultiple(int32_t value, int32_t step)
{
    // With a step of 480, 720 (1.5 steps) becomes 960 and -720 becomes -960. The step must not be
    // zero; the paste calls this only with a snap above zero.
    return static_cast<int32_t>(std::lround(static_cast<double>(value) / step)) * step;
}

// The melody's notes after the last of the list that are silence or noise.
void appendFollowingSilences(GNList* notes)
{
    // The last note is taken once, before the list grows, and the walk stops at the first sounding
    // note. The list must not be empty.
    for (auto* next = nextInMelody(lastNoteIn(notes)); next && next->isSilentOrNoise(); next = nextInMelody(next))
        notes->addObject(next);
}

void prependPrecedingSilences(GNList* notes)
{
    // Each note found goes in at index 0, so walking backwards still leaves the list in melody
    // order.
    for (auto* previous = static_cast<SVMelodyNote*>(noteIn(notes, 0)->getPreviousNote());
         previous && previous->isSilentOrNoise(); previous = static_cast<SVMelodyNote*>(previous->getPreviousNote()))
        notes->insertObjectAtIndex(previous, 0);
}

// Logs every note that starts before its predecessor, and then every note.
void checkPastedOrder(SVMelody* melody)
{
    GNList* notes = melody->getNotes();
    bool found = false;
    for (int32_t i = 1; i < notes->getCount(); ++i) {
        if (noteIn(notes, i - 1)->getStartTime() > noteIn(notes, i)->getStartTime()) {
            GNLog("PASTE: Error at Note %d", i);
            found = true;
        }
    }
    if (!found)
        return;
    for (int32_t i = 0; i < notes->getCount(); ++i)
        GNLog("   %d   %f  %f ", i, noteIn(notes, i)->getStartTime(), noteIn(notes, i)->getEndTime());
}

} // namespace

// Returns the original notes that remain after trimming, not the copies written to the record, or
// null when nothing was written. The notes are split into runs, each run is copied into a segment
// of its own, and the timing values a later paste needs are stored beside the copies.
GNList* SVMelody::copyNotesToPasteboard(SVMelody* melody, GNList* notes)
{
    if (!melody || !notes || notes->getCount() == 0)
        return nullptr;
    GNList* kept = GNList::createWithList(notes);
    trimSilentEnds(kept);
    if (kept->getCount() == 0)
        return nullptr;

    // Runs of neighbours in one segment each become a segment of copies.
    GNList* copies = GNList::create();
    GNList* segments = GNList::create();
    int32_t runStart = 0;
    // The loop goes one step past the last index so that the final run is closed as well. For A1,
    // A2 of one segment and B1 of another, the run A1, A2 closes at i = 2 and B1 at i = 3. The end
    // test stands first in the condition because noteIn must not be asked for the index past the
    // end.
    for (int32_t i = 1; i <= kept->getCount(); ++i) {
        // A run also breaks inside one segment when a note between two listed ones was not listed,
        // since the copies of a run must be direct neighbours.
        const bool runEnds = i == kept->getCount() || noteIn(kept, i)->getWaveSegment() != noteIn(kept, i - 1)->getWaveSegment()
            || noteIn(kept, i)->getPreviousNoteInWaveSegment() != noteIn(kept, i - 1);
        if (!runEnds)
            continue;
        GNList* run = GNList::create();
        for (int32_t k = runStart; k < i; ++k)
            run->addObject(noteIn(kept, k));
        runStart = i;
        // A run without a segment or source wave has nothing to play from and is left out of the
        // record. Its notes still stay in the returned list and can still set the start and end
        // below.
        if (!noteIn(run, 0)->getWaveSegment() || !noteIn(run, 0)->getWaveSegment()->getSourceWave())
            continue;
        SVWaveSegment* segment = SVWaveSegment::createWithCopiesOfNotes(run);
        // The last copy ends where the last copied note ended, whatever
        // followed that note in its segment.
        SVMelodyNote* lastCopy = lastNoteIn(segment->getNotes());
        const double end = lastNoteIn(run)->getEndInSourceWave();
        if (lastCopy->getStoredEndInSourceWave() != end) {
            lastCopy->_setEndInSourceWave(end);
            segment->setTimeRangeForNotes(SVWaveSegment::kDefaultLead, SVWaveSegment::kDefaultLead,
                segment->getNotes());
        }
        segments->addObject(segment);
        copies->addObjectsFromList(segment->getNotes());
    }
    if (copies->getCount() == 0)
        return nullptr;

    // The timing is read from the original notes, which still have their place in the melody.
    SVMelodyNote* first = noteIn(kept, 0);
    SVMelodyNote* last = lastNoteIn(kept);
    SVTimeTrack* timeTrack = melody->getTimeTrack();
    const double start = first->getTimeAnchor();
    const double end = last->getTimeHandleEnd();
    const int32_t spanQuanta = timeTrack ? timeTrack->getQuantaForTime(end, 1) - timeTrack->getQuantaForTime(start, 1) : 0;
    // The difference between the anchor and this time is how far the note lies off its score
    // position. An anchor at 2.05 s with its position at 2.00 s stores 0.05, which a snapped paste
    // adds back when it does not keep score positions. Without a time track the stored offset is
    // 0.
    const double positionTime = timeTrack ? timeTrack->getTimeForQuanta(first->getCurrentScorePositionQuanta()) : start;
    GNDictionary* record = GNDictionary::create();
    record->setObjectForKey(copies, str("Notes"));
    record->setObjectForKey(melody->getToneScale(), str("ToneScale"));
    record->setObjectForKey(GNNumber::createWithBool(isStereoTrack(melody)), str("SourceTrackWasStereo"));
    record->setObjectForKey(GNNumber::createWithDouble(end - start), str("PasteDuration"));
    record->setObjectForKey(GNNumber::createWithInt(spanQuanta), str("PasteDurationQuanta"));
    record->setObjectForKey(GNNumber::createWithDouble(first->getTimeHandleDuration()), str("FirstNoteDuration"));
    record->setObjectForKey(GNNumber::createWithDouble(start - positionTime),
        str("FirstNoteTimeOffsetToCurrentPositionQuanta"));
    record->setObjectForKey(GNNumber::createWithDouble(start), str("ExternalStart"));

    SVSourceWavePool::getSharedInstance()->holdSourceWavesForPasteboard(segments);
    SVNotesPasteboard::writeRecord(record);
    // The record's bytes are written: the segments of copies let go of the
    // notes, which go with the record, so that no segment is left pointing
    // at them.
    for (int32_t i = 0; i < segments->getCount(); ++i)
        segmentIn(segments, i)->_setNotes(nullptr);
    return kept;
}

void SVMelody::deleteSelectedNotes(SVMelody* melody, bool cut)
{
    if (!melody)
        return;
    // The range is noted before anything is removed, so that the end of the method can tell
    // whether the melody's extent changed.
    double start = 0.0;
    double end = 0.0;
    melody->getTimeRange(&start, &end);
    // Copying has to come before the removal, because it reads the segments, neighbours and timing
    // of the notes. It takes the notes to edit, whereas the removal below asks for the notes to
    // delete; the two lists are separate questions to the melody.
    if (cut)
        copyNotesToPasteboard(melody, GNList::createWithList(melody->getNotesToEdit(false)));
    GNList* doomed = GNList::createWithList(melody->getNotesToDelete());
    trimSilentEnds(doomed);
    if (doomed->getCount() == 0)
        return;
    melody->removeNotes(doomed);
    melody->refreshRepresentations();
    melody->invalidateMidiData(NoteChangePitchCentre);
    // An emptied melody has no notes left to invalidate, and a suppressed display refresh skips
    // this step too.
    if (melody->_notes->getCount() > 0 && !melody->_suppressDisplayRefresh)
        invalidateEachRepOfNotes(GNList::createWithList(melody->_notes), NoteChangeStructure);
    melody->invalidateRepresentationsWithoutChildren();
    if (melody->timeRangeDiffers(start, end))
        melody->timeRangeDidChange();
}

// Works out a start x and an end for the record's notes, checks that they fit, clears the replaced
// notes or the silences there, inserts the segments and then announces the change. Each failing
// return comes before the first change to the melody, so a refused paste leaves its notes as they
// were. On failure the result code is set and endTimeOut is not written.
GNList* SVMelody::pasteNotesFromPasteboard(SVMelody* melody, int32_t snap, bool keepScorePositions,
    double* endTimeOut, bool useExternalStart, bool keepReplacedPitches, int32_t* resultCodeOut, int32_t scoreGrid,
    double time)
{
    auto fail = [resultCodeOut](int32_t code) -> GNList* {
        if (resultCodeOut)
            *resultCodeOut = code;
        return nullptr;
    };
    if (!melody)
        return fail(PasteNothing);
    // Held for the whole call, so that removals or observers of the notification below cannot end
    // the melody while later lines still use it.
    GNRef<SVMelody> keepAlive(melody);
    GNList* selection = GNList::createWithList(melody->getNotesToEdit(false));
    SVTimeTrack* timeTrack = melody->getTimeTrack();
    // Must be read before the insertion; the stereo format, tonal meaning and main pitch are taken
    // over only by a melody that began empty.
    const bool wasEmpty = melody->_notes->getCount() == 0;
    GNDictionary* record = SVNotesPasteboard::readRecord();
    if (!record)
        return fail(PasteNothing);
    double x = useExternalStart ? numberIn(record, "ExternalStart", time) : time;
    auto* pasted = dynamic_cast<GNList*>(record->getObjectForKey(str("Notes")));
    if (!pasted || pasted->getCount() == 0)
        return fail(PasteNothing);
    GNList* segments = getWaveSegmentsOfNotes(pasted);
    if (segments->getCount() == 0 || segmentIn(segments, 0)->getNotes()->getCount() == 0)
        return fail(PasteNothing);
    SVMelodyNote* first = noteIn(segmentIn(segments, 0)->getNotes(), 0);
    SVMelodyNote* last = lastNoteIn(segmentIn(segments, segments->getCount() - 1)->getNotes());
    // Score positions of a damaged record can lie at both ends of the int
    // range; a span no int holds is no paste.
    const int64_t span = static_cast<int64_t>(last->getCurrentScorePositionQuanta())
        - first->getCurrentScorePositionQuanta();
    if (span > INT32_MAX || span < INT32_MIN)
        return fail(PasteNothing);
    const int32_t spanQuanta = static_cast<int32_t>(span);
    // Duration and distance describe the notes as they were copied, so they are read before the
    // insertion gives the notes a new place.
    const double lastDuration = last->getTimeHandleDuration();
    const double startsDistance = last->getTimeAnchor() - first->getTimeAnchor();
    const double offsetToPosition = numberIn(record, "FirstNoteTimeOffsetToCurrentPositionQuanta", 0.0);
    // Chooses the insertion at the end: true places the segments by targetQuanta, false by the
    // time x. The branches that settle on a time clear it.
    bool quantaMode = true;
    int32_t targetQuanta = 0;
    double end = 0.0;

    const bool hasSelection = selection->getCount() > 0;
    // A selection is replaced in place: its first note sets the start, overriding the given time
    // and any external start, and both snapping and score positions are switched off.
    if (hasSelection) {
        x = noteIn(selection, 0)->getTimeAnchor();
        snap = 0;
        keepScorePositions = false;
    }
    // A snap above zero is a grid step in quanta, and -1 keeps the note's position within its bar.
    // Other values, or a melody without a time track, give a paste at a free time.
    const bool snaps = timeTrack && (snap > 0 || snap == -1);
    // Kept at 1 or more because it serves as a divisor below.
    const int32_t barQuanta = timeTrack ? std::max(1, timeTrack->getQuantaPerBarAtTime(x)) : 1;
    if (snaps) {
        // A position at the far end of the score (a damaged record's
        // external start, or a time beyond the tempo map's reach) leaves no
        // room for the snapped placement's quanta in an int: nothing fits
        // there.
        const int64_t reach = std::llabs(static_cast<int64_t>(timeTrack->getQuantaForTime(x, 1)))
            + std::llabs(static_cast<int64_t>(first->getCurrentScorePositionQuanta()))
            + std::llabs(static_cast<int64_t>(spanQuanta)) + 2 * static_cast<int64_t>(barQuanta)
            + 2 * std::llabs(static_cast<int64_t>(snap));
        if (reach > INT32_MAX)
            return fail(PasteNoSpaceAfter);
    }
    auto placeOnScore = [&] {
        // Both ends come from score positions, so the tempo at the target decides how long the
        // pasted span lasts. The share of the last note is added in seconds.
        x = timeTrack->getTimeForQuanta(targetQuanta);
        end = timeTrack->getTimeForQuanta(targetQuanta + spanQuanta) + kRoomFraction * lastDuration;
    };
    if (snaps && snap > 0) {
        const int32_t unrounded = timeTrack->getQuantaForTime(x, 1);
        // The distance moved is rounded, not the position itself, so a note off the grid stays
        // equally far off it. With the first note at 1000, a snap of 480 and x at 2100, the
        // distance 1100 rounds to 960 and the target is 1960.
        targetQuanta = first->getCurrentScorePositionQuanta()
            + roundedToMultiple(unrounded - first->getCurrentScorePositionQuanta(), snap);
        placeOnScore();
    } else if (snaps) {
        int32_t inBar = first->getCurrentQuantaPositionInBar() % barQuanta;
        // The remainder keeps the sign of a negative position; adding a bar brings it into 0 to
        // barQuanta - 1.
        if (inBar < 0)
            inBar += barQuanta;
        const int32_t unrounded = timeTrack->getQuantaForTime(x, 1);
        int32_t barStart = unrounded;
        timeTrack->getBarStartForQuanta(&barStart);
        targetQuanta = barStart + inBar;
        // Picks the nearest bar for the same position. With bars of 12288, x at 25076 in the bar
        // from 24576 and 11000 within the bar, the target 35576 is 10500 too late, more than half
        // a bar, and becomes 23288.
        if (targetQuanta - unrounded > barQuanta / 2)
            targetQuanta -= barQuanta;
        else if (unrounded - targetQuanta > barQuanta / 2)
            targetQuanta += barQuanta;
        placeOnScore();
    } else {
        // With anchors 2.0 s apart and a last note of 0.5 s, the end is x + 2.15 s.
        end = x + startsDistance + kRoomFraction * lastDuration;
    }

    GNList* pattern = nullptr;
    SVMelodyNote* previous = nullptr;
    if (hasSelection) {
        // Measured before silences join the selection, so they do not count as room for the pasted
        // notes.
        const double selectionLength = lastNoteIn(selection)->getTimeHandleEnd() - noteIn(selection, 0)->getTimeAnchor();
        // These silences are removed along with the selection, so they join it before the check
        // for notes in the way.
        appendFollowingSilences(selection);
        if (melody->hasNoteInTimeRange(selection, x, end, kRoomFraction))
            return fail(PasteNoSpaceAfter);
        // A selection of 1.0 s takes notes whose starts span 0.9 s if the last lasts 0.3 s (0.99 s
        // needed), but not if it lasts 0.5 s (1.05 s).
        if (selectionLength < startsDistance + kRoomFraction * lastDuration)
            return fail(PasteTooLong);
        quantaMode = false;
        prependPrecedingSilences(selection);
        // The pitches must be read while the replaced notes are still in the melody.
        if (keepReplacedPitches)
            pattern = getPitchPatternOfNotes(selection, melody->getToneScale());
        melody->removeNotes(selection);
        // Looked up after the removal, so that the insertion never follows a note that has just
        // been taken out.
        previous = melody->getLastNoteEndingBefore(x, kRoomFraction);
    } else {
        if (snaps) {
            auto place = [&] {
                if (keepScorePositions) {
                    placeOnScore();
                } else {
                    // The first note gets back its recorded offset from the score position, and
                    // the notes keep their spacing in seconds rather than in quanta. A target at
                    // 4.00 s with an offset of 0.05 gives x = 4.05 s.
                    x = timeTrack->getTimeForQuanta(targetQuanta) + offsetToPosition;
                    end = x + startsDistance + kRoomFraction * lastDuration;
                    quantaMode = false;
                }
            };
            place();
            // An occupied place is retried once, one grid step or one bar later. If the start is
            // still covered the result is PasteNoSpaceSnapped; a note further on gives
            // PasteNoSpaceAfter below.
            if (melody->getNoteCoveringTime(x, kRoomFraction, nullptr)
                || melody->hasNoteInTimeRange(nullptr, x, end, kRoomFraction)) {
                targetQuanta += snap > 0 ? snap : barQuanta;
                place();
            }
            if (melody->getNoteCoveringTime(x, kRoomFraction, nullptr))
                return fail(PasteNoSpaceSnapped);
        } else {
            quantaMode = false;
            if (melody->getNoteCoveringTime(x, kRoomFraction, nullptr))
                return fail(PasteNoSpace);
        }
        if (melody->hasNoteInTimeRange(nullptr, x, end, kRoomFraction))
            return fail(PasteNoSpaceAfter);
        // Silences are cleared only once the room is certain, as no failing return follows.
        previous = melody->removeSilencesAroundTimeRange(x, end);
    }

    double rangeStart = 0.0;
    double rangeEnd = 0.0;
    melody->getTimeRange(&rangeStart, &rangeEnd);
    if (wasEmpty && numberIn(record, "SourceTrackWasStereo", 0.0) != 0.0)
        if (SVTrack* track = melody->getTrack())
            if (GNAudioMixerTrack* mixerTrack = track->getMixerTrack())
                mixerTrack->setChannelFormat(GNAudioStereo);

    int32_t grid = scoreGrid;
    // Halving keeps a finer grid in step with the one asked for: 6144 becomes 3072 and then 1536.
    // Values already at or below the limit, zero included, stay as they are.
    while (grid > kCoarsestScoreGrid)
        grid /= 2;
    if (quantaMode)
        insertWaveSegmentsAtQuanta(previous, melody, segments, targetQuanta, grid);
    else
        insertWaveSegmentsAtTime(previous, melody, segments, grid, x);
    // Has to follow the insertion, because the overlap is measured with the pasted notes at their
    // new score positions. Pattern and notes then share the same score, hence the shift of 0.
    if (pattern)
        applyPitchPattern(pasted, melody, pattern, 0);

    // The room check asked for only part of the last note's length, so the pasted segments may
    // still reach into what follows.
    GNList* shortened = trimOverlappingWaveSegments(melody);
    if (wasEmpty && melody->_allWaveSegments->getCount() > 0)
        if (SVSourceWave* wave = segmentIn(melody->_allWaveSegments, 0)->getSourceWave()) {
            melody->_setNotesHaveTonalMeaning(wave->hasTonalNotes());
            melody->setMainPitch(wave->getMainPitch());
        }
    melody->refreshRepresentations();
    if (shortened->getCount() > 0)
        melody->notesDidChange(shortened, NoteChangeTime, InvalidatePlayData | UpdateDisplay);
    melody->invalidateMidiData(NoteChangePitchCentre);

    if (quantaMode)
        x = timeTrack->getTimeForQuanta(targetQuanta);
    // Counts the last note in full, unlike end, which held only the share needed for the room
    // check.
    if (endTimeOut)
        *endTimeOut = x + (last->getEndTime() - first->getStartTime());
    // Only the default state moves to edited; other states are left as they are.
    if (timeTrack && timeTrack->getDetectionState() == SVTimeTrack::DetectionStateDefault)
        timeTrack->_setDetectionState(SVTimeTrack::DetectionStateEdited);
    checkPastedOrder(melody);

    GNDictionary* info = GNDictionary::create();
    info->setObjectForKey(GNList::createWithList(pasted), str("notes"));
    GNNotificationCenter::getDefaultCenter()->postNotificationWithUserInfo(
        str("SVNotesWereAddedToMelodyNotification"), melody, info);
    if (melody->timeRangeDiffers(rangeStart, rangeEnd))
        melody->timeRangeDidChange();
    if (resultCodeOut)
        *resultCodeOut = PasteDone;
    return pasted;
}

// Lays the copied pitches over the selected notes by score position and leaves their timing alone.
// Returns 0 when the pattern was handed on, 1 without a melody or copied notes, and 2 without a
// selection.
int32_t SVMelody::pasteNotePitchesFromPasteboard(SVMelody* melody)
{
    GNDictionary* record = SVNotesPasteboard::readRecord();
    auto* copied = record ? dynamic_cast<GNList*>(record->getObjectForKey(str("Notes"))) : nullptr;
    if (!melody || !copied || copied->getCount() == 0)
        return 1;
    GNList* selection = GNList::createWithList(melody->getNotesToEdit(false));
    if (selection->getCount() == 0)
        return 2;
    SVMelodyNote* model = noteIn(copied, 0);
    SVMelodyNote* target = noteIn(selection, 0);
    // A 4/4 signature gives 12288 quanta and 3/4 gives 9216. The lower limits avoid a division by
    // zero and an empty bar.
    const int32_t bar = std::max(1, target->getCurrentSignatureNum() * 12288 / std::max(1, target->getCurrentSignatureDenom()));
    const int32_t position = target->getCurrentScorePositionQuanta();
    // Puts the first copied note at its own place within the target's bar, then moves it by a bar
    // if that is over half a bar away. With a bar of 12288, a target at 24676 (100 into its bar)
    // and a copied note 12000 into its bar, 36576 becomes 24288.
    int32_t placed = model->getCurrentQuantaPositionInBar() + position - target->getCurrentQuantaPositionInBar();
    if (placed < position - bar / 2)
        placed += bar;
    else if (placed > position + bar / 2)
        placed -= bar;
    auto* scale = dynamic_cast<RKToneScale*>(record->getObjectForKey(str("ToneScale")));
    // Key steps are read in the scale the notes were copied from, and applyPitchPattern turns them
    // into cents in the melody's own scale.
    GNList* pattern = getPitchPatternOfNotes(copied, scale ? scale : RKToneScale::getDefaultToneScale());
    applyPitchPattern(selection, melody, pattern, placed - model->getCurrentScorePositionQuanta());
    return 0;
}

// Gives a list of score positions with key steps, where each entry holds until the next one.
// Silences add no entry, so the pitch before them lasts through them. Notes that are all silent
// yield the end entry alone, which applyPitchPattern ignores.
GNList* SVMelody::getPitchPatternOfNotes(GNList* notes, RKToneScale* scale)
{
    if (!notes || notes->getCount() == 0)
        return nullptr;
    if (!scale)
        scale = RKToneScale::getDefaultToneScale();
    GNList* pattern = GNList::create();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        if (!note->isSilentOrNoise())
            pattern->addObject(RKPosValue::createWithPositionAndValue(note->getCurrentScorePositionQuanta(),
                scale->getKeyStepIndexForCents(note->getPitch())));
    }
    SVMelodyNote* last = lastNoteIn(notes);
    // The closing entry marks where the last note ends, and its negative step says that no pitch
    // follows. The sum is made in double, so positions near the int limits do not overflow.
    pattern->addObject(RKPosValue::createWithPositionAndValue(
        static_cast<double>(last->getCurrentScorePositionQuanta()) + last->getQuantaToNextNote(false), -1.0));
    return pattern;
}

// For each sounding note, adds up how many quanta of it each key step of the pattern covers, and
// gives the note the step with the largest sum.
void SVMelody::applyPitchPattern(GNList* notes, SVMelody* melody, GNList* pattern, int32_t shift)
{
    if (!notes || !melody || !pattern || pattern->getCount() < 2)
        return;
    RKToneScale* scale = melody->getToneScale();
    GNList* changed = GNList::create();
    auto entry = [pattern](int32_t i) { return static_cast<RKPosValue*>(pattern->getObjectAtIndex(i)); };
    auto setPitch = [scale](SVMelodyNote* note, float cents) {
        // The centre is the pitch without offset and correction. A pitch of 6030 with offset 100
        // and correction -20 has its centre at 5950, so a wanted 6200 needs an offset of 250. The
        // correction is cleared because the offset now carries the whole shift.
        const float centre = note->getPitch() - note->getPitchOffset() - note->getStoredPitchCorrection();
        note->_setPitchOffset(cents - centre);
        note->_setPitchCorrection(0.0f);
        note->updateCurrentPitchDiffToAssignedPitch(scale);
    };
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        if (note->isSilentOrNoise())
            continue;
        const double spanStart = note->getCurrentScorePositionQuanta();
        const double spanEnd = spanStart + note->getQuantaToNextNote(false);
        std::array<double, 128> overlap {};
        double total = 0.0;
        // The last entry serves only as the end of the one before it.
        for (int32_t e = 0; e + 1 < pattern->getCount(); ++e) {
            const double step = entry(e)->getValue();
            if (step < 0.0)
                continue;
            const double from = std::floor(entry(e)->getPosition() + shift + 0.5);
            const double to = std::floor(entry(e + 1)->getPosition() + shift + 0.5);
            // A note from 1000 to 2000 and an entry from 1500 to 2600 share 500 quanta; zero or
            // less means they do not meet.
            const double covered = std::min(to, spanEnd) - std::max(from, spanStart);
            if (covered <= 0.0)
                continue;
            total += covered;
            if (step <= 127.0)
                overlap[static_cast<size_t>(step)] += covered;
        }
        // A note barely touched by the pattern keeps its pitch. Coverage must exceed a sixth of
        // the note, but never needs to exceed 512: a note of 1200 quanta needs more than 200, one
        // of 6144 more than 512.
        if (total <= std::min((spanEnd - spanStart) / 6.0, 512.0))
            continue;
        // On a tie the lowest step wins, as max_element returns the first of equal values.
        const size_t step = static_cast<size_t>(std::max_element(overlap.begin(), overlap.end()) - overlap.begin());
        const float cents = std::clamp(scale->getCentsForKeyStepIndex(static_cast<int32_t>(step)),
            SVMelodyNote::kLowestPitch, SVMelodyNote::kHighestPitch);
        setPitch(note, cents);
        changed->addObject(note);
        // Silences after the note follow its pitch even when they are not in the list given, up to
        // the next sounding note.
        for (auto* next = nextInMelody(note); next && next->isSilentOrNoise(); next = nextInMelody(next)) {
            setPitch(next, cents);
            changed->addObjectIfAbsent(next);
        }
    }
    if (changed->getCount() > 0)
        melody->notesDidChange(changed, NoteChangePitch, InvalidatePlayData | UpdateDisplay);
}

// Tests whether the notes would fit at the times they have now, with the same two checks as a
// paste at a free time, and changes nothing. An empty melody or an empty list has room, whatever
// checkSource says.
bool SVMelody::hasRoomForNotes(GNList* notes, SVMelody* melody, bool checkSource)
{
    if (!melody || melody->_notes->getCount() == 0)
        return true;
    if (!notes || notes->getCount() == 0)
        return true;
    SVMelodyNote* first = noteIn(notes, 0);
    SVMelodyNote* last = lastNoteIn(notes);
    // Asks in addition that some segment of the melody plays from the source wave of the first
    // note; the waves of the other notes are not compared.
    if (checkSource) {
        bool shared = false;
        for (int32_t i = 0; i < melody->_allWaveSegments->getCount() && !shared; ++i)
            shared = segmentIn(melody->_allWaveSegments, i)->getSourceWave() == first->getSourceWave();
        if (!shared)
            return false;
    }
    const double from = first->getTimeAnchor();
    const double to = last->getTimeAnchor() + kRoomFraction * last->getTimeHandleDuration();
    if (melody->getNoteCoveringTime(from, kRoomFraction, nullptr))
        return false;
    return !melody->hasNoteInTimeRange(nullptr, from, to, kRoomFraction);
}
