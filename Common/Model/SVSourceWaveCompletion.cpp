// The detection run of SVSourceWave and what completes it after the
// detection driver: notes, tempo map, silent notes at the ends, note
// transitions, score positions, key and tone scale, the SVD file and the
// pool; and the key and tuning detection the pitch tools share.

#include "Common/Model/SVSourceWave.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionShared.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileAcidTimeAndScaleChunk.h"
#include "GNAudio/GNSoundFileAppleLoopTimeAndScaleChunk.h"
#include "GNAudio/GNSoundFileTimeAndScaleChunk.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

// Seconds of silence at an end of the wave that must be exceeded before fillSilenceAtEnds gives it
// a note of its own.
constexpr double kSilenceGap = 0.2;
constexpr float kScaleAssignMargin = 20.0f;

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The cast is unchecked: the list must hold nothing but melody notes, and the index must lie below
// its count.
SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

void post(const char* name, GNObject* sender)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->postNotificationWithStyle(str(name), sender, nullptr, GNPostNow);
}

// A copy of the note for this wave, made silent through the undoable setters.
SVMelodyNote* silentCopy(SVMelodyNote* note, SVSourceWave* wave, double start, double end)
{
    GNOwned<SVMelodyNote> copy(static_cast<SVMelodyNote*>(note->copy()));
    copy->setSourceWave(wave);
    copy->_setStartInSourceWave(start);
    copy->_setEndInSourceWave(end);
    copy->_setNoteType(SVMelodyNote::TypeSilence);
    // A straight line from (start, start) to (end, end) maps the silent stretch onto itself,
    // replacing the handle copied from the sounding note.
    copy->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
    // The copy's reference is handed to the autorelease pool, and detach keeps GNOwned from
    // releasing it a second time. The caller receives a note it does not own and has to put it
    // into a list to keep it.
    copy->autorelease();
    return copy.detach();
}

int32_t mod12(int32_t value)
{
    // C++ keeps the sign of the dividend, so -1 % 12 is -1; adding 12 and reducing again gives 11,
    // a valid index into the twelve-entry arrays.
    return ((value % 12) + 12) % 12;
}

} // namespace

// --- Detection run -----------------------------------------------------------------------------------

SVSourceWave* SVSourceWave::detectNotesInSoundFile(GNFilePath* path, GNString* identifier,
    SVDetectSoundfileParameters* parameters)
{
    // One detection at a time in the process: the stages share scratch
    // memory, and the completion reads what the driver left.
    std::lock_guard<std::recursive_mutex> detectionLock(SVGetDetectionLock());
    resetAnalysis();
    if (!_soundFile) {
        bool opened = false;
        // An exception while opening is treated like an ordinary failure. Both return null before
        // the start notification is posted, so observers are not left waiting for an end.
        GN_DURING
            opened = openSoundFile(path);
        GN_HANDLER
            opened = false;
        GN_ENDHANDLER
        if (!opened) {
            GNLog("Sound File reading failed!");
            return nullptr;
        }
    }
    // From here on each return posts the finish notification, either through refuse or at the end;
    // a new early return has to do the same.
    post("GNSourceWaveWillStartDetectionNotification", this);

    _sampleRate = _soundFile->getSampleRate();
    const int64_t samples = _soundFile->getSampleCount();
    // Shared exit for a detection that cannot run. It clears both state flags because the failure
    // of detectNotes comes after they were set.
    const auto refuse = [this, path](const char* why) -> SVSourceWave* {
        _isDetecting = false;
        _isDetected = false;
        GNLog("%s", GNString::createWithFormat("Detection of %@ could not run: %s.",
                        path ? path->getLastPathComponent() : nullptr, why)
                        ->getCString());
        post("GNSourceWaveDidFinishDetectionNotification", this);
        return nullptr;
    };
    // Refused before the frame curves are made for it.
    if (samples > SVDetectionMaximumSampleCount)
        return refuse("the file has more samples than detection can index");
    // Written as a negated comparison so that NaN is refused along with zero and negative rates,
    // before the rate is used as a divisor below.
    if (!(_sampleRate > 0.0))
        return refuse("the file has no sample rate");
    // Narrowing to 32 bits has to stay behind the limit test above.
    _sampleCount = static_cast<int32_t>(samples);
    // 88200 samples at 44100 Hz give 2.0 seconds. Geometry is set before allocateFrameCurves,
    // which makes the curves for it.
    setDurationAndFrameRate(_sampleCount / _sampleRate, 441.0);
    allocateFrameCurves();

    _isDetected = true;
    _isDetecting = true;
    setSoundFilePath(path);
    setArchiveIdentifier(identifier);
    // Values are copied into the wave's own parameter object; with null the settings already there
    // apply. The caller's pointer is used once more below, for its tone scale.
    if (parameters)
        _detectParameters->copyValuesFrom(parameters);

    // The file fits the indices and has a rate: what detection lacked is its
    // working memory.
    if (!detectNotes())
        return refuse("its working memory could not be allocated");
    finishNoteDetection();

    const int32_t count = _notes->getCount();
    if (count >= 3 && _detectParameters->getNoteSeparationMode() == SVDetectSoundfileParameters::SeparationPolyphonic) {
        std::vector<float> durations;
        // Many short polyphonic notes call for a shorter analysis window: durations of 0.1, 0.2
        // and 0.5 seconds have a median of 0.2, which is under 0.22 and sets the size to 2048. The
        // median keeps one long note from hiding this.
        for (int32_t i = 0; i < count; ++i)
            durations.push_back(static_cast<float>(noteAt(_notes, i)->getDurationInSourceWave()));
        if (SVGetMedian(durations.data(), count) < 0.22f)
            _playAlgorithm->setFourierSize(2048);
    }

    // Tone scale: the parameters' scale, else the key of the notes.
    RKToneScale* given = parameters ? parameters->getToneScale() : nullptr;
    // A scale given by the caller is taken over even if no notes were found. Otherwise the key is
    // detected, but just for a wave with tonal notes.
    if (given)
        _toneScale->takeValuesFromToneScale(given);
    if (hasTonalNotes() && count > 0) {
        if (!given) {
            RKToneScale* key = detectKeyForNotes(_notes, nullptr);
            _toneScale->takeValuesFromToneScale(key);
        }
        // The scale must be settled before this loop, since each note is moved to the nearest step
        // of it.
        for (int32_t i = count - 1; i >= 0; --i)
            noteAt(_notes, i)->assignToNearestScaleStep(_toneScale, nullptr, false, kScaleAssignMargin);
        if (!given)
            _toneScale->_setDefinitionState(1);
    }
    updateClientSegments();
    // State flags are settled before the SVD file is written, so that it describes a finished
    // detection.
    _isDetecting = false;
    _detectParameters->setNeedsChecking(false);

    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    const bool writable = pool->canWriteSvdFileForSourceWave(this);
    // Writing is attempted only where the pool says it can be done; the two ways of failing get
    // different log texts below.
    const bool written = writable && pool->writeSvdFile(this);
    if (!written) {
        // The detected wave stays usable while the program runs; without
        // this a file that cannot get an SVD beside it could never be opened.
        GNLog("%s", GNString::createWithFormat(writable
                            ? "The detection file (.svd) of %@ could not be written; its detection is kept until the program ends."
                            : "The detection file (.svd) of %@ cannot be written beside it (inside a file archive); its detection is kept until the program ends.",
                        getSoundFilePosixPath())
                        ->getCString());
    }
    _archiveVersion = kClassVersion;
    // A wave whose file could not be written stays marked as unsaved, yet still enters the pool
    // and is returned as a success. Observers of the finish notification are called for before
    // addSourceWave, so they should not count on finding the wave in the pool.
    _svdNeedsSaving = !written;
    post("GNSourceWaveDidFinishDetectionNotification", this);
    pool->addSourceWave(this, path);
    return this;
}

// Turns the driver's result into finished notes. The steps build on one another: notes need
// handles before anchors, anchors before transitions and score positions, and the time track must
// be in place before the score positions are sought. The silent notes come after the tempo step,
// so tempo detection does not see them, but before the transitions, so that they get handles too.
void SVSourceWave::finishNoteDetection()
{
    SVDetectSoundfileParameters* parameters = _detectParameters;
    // 1. Silence filling.
    const bool fillSilence = parameters->shouldSetMargins() == SVDetectSoundfileParameters::FlagNo
        || parameters->getSilenceNoteLimit() < 1e-6f;

    // 2. Notes.
    _notes->removeAllObjects();
    if (parameters->getNoteSeparationMode() != SVDetectSoundfileParameters::SeparationNone
        && parameters->getSeparationPeakLimit() >= 1e-6f) {
        buildNotesFromSeparations();
    } else {
        // With separation switched off, or a peak limit of practically zero, the whole wave
        // becomes one note from 0 to its duration.
        GNOwned<SVMelodyNote> note = SVMelodyNote::allocAndInit();
        note->setSourceWave(this);
        note->_setStartInSourceWave(0.0);
        note->_setEndInSourceWave(_duration);
        _notes->addObject(note.get());
    }
    // Each note's time handle spans its own time in the source, so that
    // finding its anchor can move the handle's start there: a new note's
    // handle starts and ends at 0, and a start moved past its end is
    // refused, which left most anchors (and the score positions found from
    // them) at 0.
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteAt(_notes, i);
        const double start = note->getStartInSourceWave();
        // An end that lies before the start is raised to it, so start 1.0 with end 0.8 gives a
        // handle of no length at 1.0 instead of one running backwards.
        const double end = std::max(start, note->getEndInSourceWave());
        note->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
    }

    // 3. Analysis.
    const int32_t count = _notes->getCount();
    // Kept as separate passes so that averages and pitch positions exist for the whole list before
    // the first anchor is sought, and the anchors before the first transition is decided. One
    // merged loop would lose that order between neighbours.
    for (int32_t i = 0; i < count; ++i) {
        noteAt(_notes, i)->findNoteAverages();
        noteAt(_notes, i)->findFinalPitchPosition();
    }
    for (int32_t i = 0; i < count; ++i)
        noteAt(_notes, i)->findTimeAnchor();
    for (int32_t i = 0; i < count; ++i)
        noteAt(_notes, i)->decideWantsPitchTransition(false);

    // 4. Time track.
    SVTimeTrack* timeTrack = getTimeTrack();
    // A time track in another state has been settled already and is left alone, including the
    // shift at the end of this block.
    if (timeTrack->getDetectionState() == 0) {
        const int32_t mode = parameters->getTempoDefinitionMode();
        // A time track supplied with the parameters takes precedence over whatever tempo mode is
        // set.
        if (parameters->getTimeTrack()) {
            timeTrack->takeBarPositionsFromTimeTrack(parameters->getTimeTrack());
        } else if (mode == SVDetectSoundfileParameters::TempoUserDefined) {
            // Tempos from 15 to 960 are accepted, both ends included; a value of 12, say, is
            // replaced by the default derived from the wave's length.
            const double tempo = parameters->getUserDefinedTempo();
            timeTrack->setTempoOfBarTimeDefinition(timeTrack->getFirstBarTimeDefinition(),
                tempo >= 15.0 && tempo <= 960.0 ? tempo : getDefaultTempo(), false);
        } else if (mode == SVDetectSoundfileParameters::TempoFromPresets) {
            GNDictionary* file = _soundFile ? _soundFile->getChunks() : nullptr;
            // The chunk sits in a dictionary named "chunks" inside the file's own dictionary. Each
            // level may be missing, and the null is passed down so that the code falls through to
            // tempo detection.
            auto* chunks = file ? dynamic_cast<GNDictionary*>(file->getObjectForKey(str("chunks"))) : nullptr;
            auto* chunk = chunks
                ? dynamic_cast<GNSoundFileTimeAndScaleChunk*>(chunks->getObjectForKey(str("GNSoundFileTimeAndScaleChunk")))
                : nullptr;
            if (chunk) {
                if (dynamic_cast<GNSoundFileAppleLoopTimeAndScaleChunk*>(chunk))
                    GNLog("APPLE LOOP");
                else if (dynamic_cast<GNSoundFileAcidTimeAndScaleChunk*>(chunk))
                    GNLog("ACID FILE");
            }
            if (chunk && chunk->isLoop() && chunk->getBeats() >= 1 && _duration > 0.0) {
                SVBarTimeDefinition* first = timeTrack->getFirstBarTimeDefinition();
                // A loop is taken to fill the file exactly: 8 beats in 4.0 seconds give 60 * 8 / 4
                // = 120 beats per minute. The duration test above keeps the division valid.
                timeTrack->setTempoOfBarTimeDefinition(first, 60.0 * chunk->getBeats() / _duration, false);
                if (chunk->getNumerator() >= 1 && chunk->getDenominator() >= 1)
                    timeTrack->setSignatureOfBarTimeDefinition(timeTrack->getFirstBarTimeDefinition(),
                        chunk->getNumerator(), chunk->getDenominator());
            } else {
                // A chunk that is no usable loop still has one effect: the flag set here is read
                // again a few lines down and moves the first bar to time 0 after detection, unless
                // an explicit offset is given.
                if (chunk)
                    parameters->setShouldSetTempoZeroToSoundZero(true);
                detectTempoAndBars();
            }
        } else if (mode == SVDetectSoundfileParameters::TempoNotInFileName) {
            timeTrack->setTempoOfBarTimeDefinition(timeTrack->getFirstBarTimeDefinition(), getDefaultTempo(), false);
        }
        // Shifting works by difference. With the first bar at 0.35 and an offset of 0.10 the track
        // moves by -0.25; with tempo zero at sound zero it moves by -0.35. The explicit offset
        // wins if both are set.
        const double firstTime = timeTrack->getFirstBarTimeDefinition()->getExternalTime();
        if (parameters->hasTimeTrackOffset())
            timeTrack->shiftByTime(parameters->getTimeTrackOffset() - firstTime);
        else if (parameters->shouldSetTempoZeroToSoundZero())
            timeTrack->shiftByTime(-firstTime);
    }

    // 5. Silent notes at the ends.
    if (fillSilence)
        fillSilenceAtEnds();
    // Stretches the last note to the end of the wave. This closes the short gap fillSilenceAtEnds
    // leaves at the end, and also a longer one when silence is not being filled. A silent note
    // added there already ends at the duration.
    if (_notes->getCount() > 0)
        noteAt(_notes, _notes->getCount() - 1)->_setEndInSourceWave(_duration);

    // 6. and 7.
    setNoteTransitions(_notes, parameters->getForwardHandleRatio(), parameters->getBackwardHandleRatio(),
        parameters->getForwardHandleLimit(), parameters->getBackwardHandleLimit());
    // Comes last because the positions depend on the anchors, including those found for the silent
    // notes.
    findScorePositionsForNotes(this, _notes, nullptr);
}

// Handles the two ends differently. At the front a short gap is absorbed here by moving the first
// note; at the back a short gap is left for the caller, which extends the last note. An empty list
// is left empty.
void SVSourceWave::fillSilenceAtEnds()
{
    if (_notes->getCount() == 0)
        return;
    SVMelodyNote* first = noteAt(_notes, 0);
    const double firstStart = first->getStartInSourceWave();
    // A first note at 0.35 gets a silent note from 0 to 0.35 in front of it. One at 0.15 is pulled
    // back to 0 instead, and since its start has moved, its anchor is found again.
    if (firstStart > kSilenceGap) {
        SVMelodyNote* silent = silentCopy(first, this, 0.0, firstStart);
        _notes->insertObjectAtIndex(silent, 0);
        silent->findTimeAnchor();
    } else {
        first->_setStartInSourceWave(0.0);
        first->findTimeAnchor();
    }
    // Looked up after the possible insertion, because the count and the last index may have grown
    // by one.
    SVMelodyNote* last = noteAt(_notes, _notes->getCount() - 1);
    const double lastEnd = last->getEndInSourceWave();
    if (_duration > lastEnd + kSilenceGap) {
        last->_setEndInSourceWave(lastEnd);
        SVMelodyNote* silent = silentCopy(last, this, lastEnd, _duration);
        _notes->addObject(silent);
        silent->findTimeAnchor();
    }
}

// Gives each note a time handle reaching from its own anchor to the anchor of the next note, or to
// its own end for the last. Two inner points mark where the transitions stop. The list must be in
// time order with anchors already found, as the spans are differences between neighbours.
void SVSourceWave::setNoteTransitions(GNList* notes, float forwardRatio, float backwardRatio, float forwardLimit,
    float backwardLimit)
{
    const int32_t count = notes ? notes->getCount() : 0;
    if (count == 0)
        return;
    double g = noteAt(notes, 0)->getTimeAnchor();
    for (int32_t i = 0; i < count; ++i) {
        SVMelodyNote* note = noteAt(notes, i);
        const double h = i + 1 < count ? noteAt(notes, i + 1)->getTimeAnchor() : note->getEndInSourceWave();
        const double length = h - g;
        // The shorter of limit and share applies. With ratios 0.3 and 0.2 and limits 0.2 and 0.1,
        // a span from 1.0 to 2.0 gets inner points 1.2 and 1.9; a span from 1.0 to 1.2 gets 1.06
        // and 1.16. The points cannot cross on a forward span while the ratios add up to no more
        // than 1.
        const double first = g + std::min(static_cast<double>(forwardLimit), length * forwardRatio);
        const double second = h - std::min(static_cast<double>(backwardLimit), length * backwardRatio);
        note->getTimeHandle()->getBezierSegment()->setPoints({ g, g }, { first, first }, { second, second }, { h, h });
        // 1.4142 is the square root of 2: the handles lie on the diagonal, where a time step of
        // 0.2 is a distance of about 0.283.
        note->setHandleLimits(forwardLimit * 1.4142f, backwardLimit * 1.4142f, forwardRatio, backwardRatio);
        // The end of this span is the start of the next, so the handles meet without gap or
        // overlap.
        g = h;
    }
}

double SVSourceWave::getDefaultTempo() const
{
    auto duration = static_cast<float>(_duration);
    if (duration < 0.75f)
        return 120.0;
    while (duration > 0.75f)
        duration /= 2.0f;
    return 60.0 / duration;
}

// --- Key and tuning ------------------------------------------------------------------------------------

RKToneScale* SVSourceWave::detectKeyForNotes(GNList* notes, RKToneScale* scale)
{
    // Without a scale the notes are measured against the default one, and the result starts as a
    // plain twelve-step scale.
    RKToneScale* reference = scale ? scale : RKToneScale::getDefaultToneScale();
    std::array<float, 12> own {};
    std::array<float, 12> key {};
    // Distances from a note to the tonics whose major scale contains it. Step 4, for instance,
    // supports tonics 4, 5, 7, 9, 11, 0 and 2.
    static constexpr int32_t kMajorTonics[7] = { 0, 1, 3, 5, 7, 8, 10 };
    for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteAt(notes, i);
        if (note->isSilent())
            continue;
        const int32_t k = note->getScaleStepIndex(0, reference);
        const double duration = std::max(note->getDurationInSourceWave(), 0.0);
        // The square root dampens length: a note four times as long counts twice as much. Negative
        // durations were raised to 0 above, which keeps the root defined.
        const float weight
            = note->getPitchQuality() * note->getScaleFitWeight(reference) * static_cast<float>(std::sqrt(duration));
        own[mod12(k)] += weight;
        for (int32_t offset : kMajorTonics)
            key[mod12(k + offset)] += weight;
    }
    // Candidates are visited in fifths and replaced just by a strictly larger sum, so on a tie the
    // one nearer the start of this table wins. A tonic must also occur among the notes itself: if
    // step 7 is the sole one heard, seven sums are equal but 7 is chosen.
    static constexpr int32_t kFifths[12] = { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 };
    int32_t tonic = -1;
    for (int32_t t : kFifths)
        if (own[t] > 0.0f && (tonic < 0 || key[t] > key[tonic]))
            tonic = t;
    // Reached with no notes, silent notes alone or zero weights; 0 keeps the index valid.
    if (tonic < 0)
        tonic = 0;

    RKToneScale* result = RKToneScale::create()->initWithStepCount(12);
    if (scale) {
        result->takeValuesFromToneScale(scale);
        result->setDefaultUsedNotes();
    }
    result->transposeKeyToBaseNote(tonic);
    // Going by the indices, the first sum covers the tonic, fourth and fifth, the second the steps
    // 2, 4 and 9 above the tonic.
    const float minorTriad = own[mod12(tonic + 5)] + own[tonic] + own[mod12(tonic + 7)];
    const float majorTriad = own[mod12(tonic + 4)] + own[mod12(tonic + 2)] + own[mod12(tonic + 9)];
    // If the second group is stronger and the scale has the major pattern, with steps 4 and 9 used
    // and 3 unused, the key becomes the relative minor: tonic 0 moves to base note 9. A tie stays
    // major.
    if (minorTriad < majorTriad && result->getNotesPerOctave() == 12 && result->getScaleUsedNotesAtIndex(4)
        && result->getScaleUsedNotesAtIndex(9) && !result->getScaleUsedNotesAtIndex(3)) {
        result->_setKeyBaseNote(mod12(result->getKeyBaseNote() + 9));
        result->switchToRelativeMajorOrMinor();
    }
    return result;
}

// Finds how far the notes as a whole lie off the semitone grid, from -49 to 50 cents. Each note
// spreads a bell-shaped weight over a circular histogram of 100 cents, so that notes at 98 and 3
// support each other across the wrap; the highest bin wins.
int32_t SVSourceWave::detectTuningOffsetForNotes(GNList* notes)
{
    std::array<double, 100> window {};
    std::array<double, 100> histogram {};
    for (int32_t j = 0; j < 100; ++j) {
        const double s = std::sin(std::numbers::pi * j / 100.0);
        window[j] = s * s;
    }
    for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteAt(notes, i);
        if (note->isSilent())
            continue;
        // Cents above the semitone below: 6912.7 gives 12. A negative pitch leaves a negative
        // remainder, which the double modulo below brings back into 0 to 99.
        const int32_t c = static_cast<int32_t>(std::trunc(note->getOrigPitchCenter())) % 100;
        const double weight = note->getPitchQuality() * std::sqrt(std::max(note->getDurationInSourceWave(), 0.0));
        // The window peaks at j = 50, and c + 50 + 50 wraps round to c, so the full weight falls
        // on the note's own bin and fades to zero half a semitone away.
        for (int32_t j = 0; j < 100; ++j)
            histogram[static_cast<size_t>(((c + 50 + j) % 100 + 100) % 100)] += weight * window[j];
    }
    int32_t best = 0;
    for (int32_t b = 1; b < 100; ++b)
        if (histogram[b] > histogram[best])
            best = b;
    // Bins above 50 are nearer to the next semitone: 95 becomes -5. Without usable notes the first
    // bin stays best and the result is 0.
    return best < 51 ? best : best - 100;
}

// Not a pure query: the notes are reassigned along the way. They are first put on the default
// scale, then tuning and key are measured, then they are assigned to the scale found, using the
// caller's margin.
RKToneScale* SVSourceWave::detectToneScaleForNotes(GNList* notes, RKToneScale* scale, bool keepTuning, float margin)
{
    (void)scale;
    const int32_t count = notes ? notes->getCount() : 0;
    RKToneScale* standard = RKToneScale::getDefaultToneScale();
    for (int32_t i = count - 1; i >= 0; --i)
        noteAt(notes, i)->assignToNearestScaleStep(standard, nullptr, false, 0.0f);
    RKToneScale* result = RKToneScale::create()->initWithStepCount(12);
    result->_setTuningOffset(static_cast<float>(detectTuningOffsetForNotes(notes)));
    // The tuning offset is set beforehand, so the key is judged against the scale as tuned, not
    // against the standard one.
    RKToneScale* key = detectKeyForNotes(notes, result);
    result->takeValuesFromToneScale(key);
    for (int32_t i = count - 1; i >= 0; --i)
        noteAt(notes, i)->assignToNearestScaleStep(key, nullptr, false, margin);
    result->takeValuesFromToneScale(key);
    if (keepTuning)
        return result;
    // If the tuning is not to be kept, the scale returns to standard pitch and the notes are
    // matched to it once more.
    result->_setTuningOffset(0.0f);
    for (int32_t i = 0; i < count; ++i) {
        SVMelodyNote* note = noteAt(notes, i);
        if (note->isSilent())
            continue;
        // Looks up the step by the corrected pitch, the original centre plus the correction from
        // the last assignment, so the choice made with the margin carries over. The manual mark is
        // passed through unchanged.
        const int32_t step = result->getKeyStepIndexForCents(note->getOrigPitchCenter() + note->getAssignCorrection());
        note->assignToScaleStep(result, step, note->isNoteAssignedManually());
    }
    return result;
}
