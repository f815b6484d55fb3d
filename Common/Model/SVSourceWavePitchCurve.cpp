// Revisions of a detected SVSourceWave without a new detection: the pitch
// curves rewritten over notes whose pitch was corrected, and the switch
// between tonal, percussive and event material.

#include "Common/Model/SVSourceWave.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionShared.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNoteSegmentation.h"
#include "Common/Model/SVPeriodTracking.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// The cast is unchecked, so the list must hold nothing but melody notes and the index must lie
// within it.
SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// The frame time of the note's span at which its amplitude envelope has
// about as much area before as after; the span's middle without envelope.
double envelopeBalanceTime(const float* envelope, int32_t frames, double fps, double start, double end)
{
    // Both frames are truncated and kept within the curve, and the last is never below the first.
    // An empty or wholly outside span therefore adds up no area and falls back to the middle.
    const int32_t first = std::clamp(static_cast<int32_t>(start * fps), 0, frames);
    const int32_t last = std::clamp(static_cast<int32_t>(end * fps), first, frames);
    double total = 0.0;
    // Without an envelope the total stays 0 and the method returns below, so the second loop never
    // reads a null pointer. Negative values count as zero.
    for (int32_t f = first; envelope && f < last; ++f)
        total += std::max(envelope[f], 0.0f);
    if (total <= 0.0)
        return (start + end) / 2.0;
    double running = 0.0;
    for (int32_t f = first; f < last; ++f) {
        running += std::max(envelope[f], 0.0f);
        // With envelope values 1, 1, 2, 4 the total is 8, and the running sum reaches 4 at the
        // third frame. The clamp matters because the first frame was truncated: a start of 1.007 s
        // at 100 frames per second gives frame 100, or 1.00 s, which lies before the note.
        if (running >= total / 2.0)
            return std::clamp(f / fps, start, end);
    }
    return (start + end) / 2.0;
}

// A wave without a sound file path counts as not being in an archive.
bool liesInFileArchive(SVSourceWave* wave)
{
    return wave->getSoundFilePath() && !SVSourceWavePool::isPlainFilePath(wave->getSoundFilePath());
}

SVSourceWave::NoteEditorHooks gNoteEditorHooks;

} // namespace

// Replaces the whole set at once, so a hook left empty in the argument is empty from then on.
void SVSourceWave::setNoteEditorHooks(const NoteEditorHooks& hooks)
{
    gNoteEditorHooks = hooks;
}

const SVSourceWave::NoteEditorHooks& SVSourceWave::getNoteEditorHooks()
{
    return gNoteEditorHooks;
}

void SVSourceWave::reanalyzeNotesForNoteEditor()
{
    // An edit made in the note editor: every note of the wave is analysed
    // again, last first, and the melody definition written again, unless
    // the sound file lies in a file archive (a soundbank is never
    // rewritten).
    if (!gNoteEditorHooks.isNoteEditorActive || !gNoteEditorHooks.isNoteEditorActive())
        return;
    // Without a note list the index starts at -1 and the loop is skipped; the definition may still
    // be written below.
    for (int32_t i = _notes ? _notes->getCount() - 1 : -1; i >= 0; --i)
        noteAt(_notes, i)->analyzeDetectedNote();
    if (!liesInFileArchive(this))
        SVSourceWavePool::getSharedInstance()->writeSvdFile(this);
}

// Either writes one flat pitch per note, or tracks the period again around each note's corrected
// pitch and then derives the cents from the periods.
void SVSourceWave::updatePitchCurveForNotes(SVSourceWave* wave, GNList* notes, bool comb, bool octave, bool constant)
{
    if (!wave || !notes || notes->getCount() == 0)
        return;
    GNData* periodData = wave->_curves[PitchPeriodCurve];
    GNData* centsData = wave->_curves[PitchCentsCurve];
    GNData* voicingData = wave->_curves[PitchQualityCurve];
    if (!periodData || !centsData || !voicingData)
        return;
    // The period tracker shares the detection's process-wide scratch memory.
    std::lock_guard<std::recursive_mutex> detectionLock(SVGetDetectionLock());
    const double fps = wave->_frameRate;
    const double rate = wave->_sampleRate;
    const int32_t frames = wave->_frameCount;
    // The span comes from the first and last entries alone, so the notes must be passed in time
    // order.
    const double spanStart = noteAt(notes, 0)->getStartInSourceWave();
    const double spanEnd = noteAt(notes, notes->getCount() - 1)->getEndInSourceWave();
    const int32_t first = std::max(static_cast<int32_t>(fps * spanStart), 0);
    const int32_t last = std::min(static_cast<int32_t>(spanEnd * fps), frames + 1);
    // Registered before the first write, while the curves still hold the old values. A span that
    // starts beyond the curves would give a negative length, hence the zero.
    wave->registerUndoForPitchDetectionValues(first, std::max(last - first, 0));

    // Every curve holds frame count + 1 floats; no write goes past them.
    const auto curveFrames = [](GNData* data) { return static_cast<int32_t>(data->getLength() / 4); };
    // The shortest of the three curves sets the limit for them all.
    const int32_t n = std::min({ curveFrames(periodData), curveFrames(centsData), curveFrames(voicingData) });
    periodData->lock();
    centsData->lock();
    voicingData->lock();
    auto* period = static_cast<float*>(periodData->bytes());
    auto* cents = static_cast<float*>(centsData->bytes());
    auto* voicing = static_cast<float*>(voicingData->bytes());
    GNData* envelopeData = wave->_curves[EnergyCurve];
    if (envelopeData)
        envelopeData->lock();
    // An envelope shorter than the pitch curves is treated as missing, since it would be read up
    // to their length.
    const float* envelope = envelopeData && curveFrames(envelopeData) >= n
        ? static_cast<const float*>(envelopeData->bytes())
        : nullptr;

    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteAt(notes, i);
        // Cents are counted from 8.1757989 Hz, so a centre plus correction of 6900 gives 440 Hz.
        const double hertz
            = 8.1757989 * std::exp2((note->getOrigPitchCenter() + note->getPitchDetectCorrection()) / 1200.0);
        const double start = note->getStartInSourceWave();
        const double end = note->getEndInSourceWave();
        if (constant) {
            // Rounded to the nearest frame, with the end frame included. Where two listed notes
            // meet, the later one overwrites the shared frame.
            const int32_t from = std::clamp(static_cast<int32_t>(start * fps + 0.5), 0, std::min(frames, n - 1));
            const int32_t to = std::clamp(static_cast<int32_t>(end * fps + 0.5), 0, std::min(frames, n - 1));
            const auto samples = static_cast<float>(rate / hertz);
            // The inverse of the hertz formula above: 440 Hz comes back as 6900 cents, so period
            // and cents describe the same pitch.
            const auto pitch = static_cast<float>(1731.234049 * std::log(rate / samples * 0.122312206));
            for (int32_t f = from; f <= to; ++f) {
                period[f] = samples;
                cents[f] = pitch;
                // Well above the voicing threshold used when notes are built, so each frame
                // written here counts as voiced, even one that was unvoiced before.
                voicing[f] = 0.5f;
            }
        } else {
            // Set anew for each note because it is passed by address; no note starts from its
            // predecessor's value.
            float reference = static_cast<float>(hertz);
            // The tracker is given the period and voicing arrays but not the cents, which stay as
            // they were until the conversion after the loop.
            SVTrackPeriodInRegion(nullptr, wave, wave->_sampleCount, period, voicing, n - 1, 5.0f, 20.0f,
                static_cast<float>(hertz), octave, true, &reference, comb, rate, fps,
                envelopeBalanceTime(envelope, n - 1, fps, start, end), start, end);
        }
    }
    if (!constant) {
        const int32_t end = std::min(last, n);
        std::vector<float> steps(static_cast<size_t>(n), 0.0f);
        SVFindLevelSteps(steps.data(), voicing, cents, wave->getGateCurve(), first, end, 20.0f, fps);
        // The limit is 0.3 of the strong separation strength but at least 1.0: a strength of 5
        // gives 1.5, a strength of 2 gives 1.0.
        GNList* boundaries = SVSelectSeparationsInRange(wave->getSeparations(1),
            std::max({ wave->_strongSeparationStrength * 0.3f, 0.7f, 1.0f }), spanStart, spanEnd, wave->_duration);
        SVConvertPeriodsToCents(period, cents, first, end, boundaries, fps, rate);
    }
    if (envelopeData)
        envelopeData->unlock();
    voicingData->unlock();
    centsData->unlock();
    periodData->unlock();

    // The curves are unlocked by now, but the detection lock is held until the method returns. It
    // is recursive, so calls made from here may take it again on this thread.
    wave->reanalyzeNotesForNoteEditor();
    GNList* clients = wave->getClients();
    // Clients that are not wave segments are skipped. This runs whether or not the note editor is
    // active.
    for (int32_t i = 0; clients && i < clients->getCount(); ++i)
        if (auto* segment = dynamic_cast<SVWaveSegment*>(clients->getObjectAtIndex(i)))
            segment->invalidatePitchData(segment->getNotes());
}

// Mode 0 is melodic, 1 percussive, and any other value polyphonic. The parameters must be set
// before the notes are rebuilt, because the boundary choice and the merges read the separation
// mode from them.
void SVSourceWave::changeAlgorithmMode(int32_t mode, SVSourceWave* wave)
{
    if (!wave)
        return;
    SVDetectSoundfileParameters* parameters = wave->_detectParameters;
    SVPlayAlgorithmParams* play = nullptr;
    if (mode == 0) {
        parameters->setNoteSeparationMode(SVDetectSoundfileParameters::SeparationMelodic);
        parameters->setNotesHaveTonalMeaning(true);
        parameters->setShouldAdaptPitchTransition(true);
        play = SVPlayAlgorithmParams::createMelodicParams();
    } else {
        parameters->setNoteSeparationMode(mode == 1 ? SVDetectSoundfileParameters::SeparationPercussive
                                                    : SVDetectSoundfileParameters::SeparationPolyphonic);
        parameters->setNotesHaveTonalMeaning(false);
        parameters->setShouldAdaptPitchTransition(false);
        play = SVPlayAlgorithmParams::createPercussiveParams();
        play->setFourierSize(mode == 1 ? 2048 : 4096);
        play->setFormantResolution(mode == 1 ? 1.0f : 0.5f);
    }
    wave->_playAlgorithm = play;

    {
        // The notes are rebuilt from the separations with the stages' scratch memory.
        std::lock_guard<std::recursive_mutex> detectionLock(SVGetDetectionLock());
        // The lock covers only the rebuild and is released before the scale work and the file
        // writing.
        wave->finishNoteDetection();
    }
    GNList* notes = wave->_notes;
    // Counted after the rebuild, which empties and refills the note list.
    const int32_t count = notes->getCount();
    if (count > 2 && parameters->getNoteSeparationMode() == SVDetectSoundfileParameters::SeparationPolyphonic) {
        std::vector<float> durations;
        for (int32_t i = 0; i < count; ++i)
            durations.push_back(static_cast<float>(noteAt(notes, i)->getDurationInSourceWave()));
        // Short polyphonic notes take the smaller size: durations of 0.1, 0.2 and 0.5 s have a
        // median of 0.2 s, so 4096 becomes 2048.
        if (SVGetMedian(durations.data(), count) < 0.22f)
            play->setFourierSize(2048);
    }

    RKToneScale* scale = wave->_toneScale;
    if (parameters->notesHaveTonalMeaning() == 1 && wave->_isDetected) {
        // The notes are first placed on the default scale, then the key is detected from them, and
        // only then are they placed again on the wave's own scale, now holding the detected
        // values. The order matters, as each step uses the one before.
        RKToneScale* standard = RKToneScale::getDefaultToneScale();
        for (int32_t i = count - 1; i >= 0; --i)
            noteAt(notes, i)->assignToNearestScaleStep(standard, nullptr, false, 0.0f);
        scale->takeValuesFromToneScale(detectKeyForNotes(notes, nullptr));
        for (int32_t i = count - 1; i >= 0; --i)
            noteAt(notes, i)->assignToNearestScaleStep(scale, nullptr, false, 20.0f);
        scale->_setDefinitionState(1);
    } else {
        // Also reached in melodic mode when the wave has not been detected.
        scale->initWithStepCount(12);
    }
    scale->_setDefinitionState(1);
    wave->updateClientSegments();

    // A sound file inside a file archive (a soundbank) is never rewritten.
    if (!liesInFileArchive(wave))
        SVSourceWavePool::getSharedInstance()->writeSvdFile(wave);
}
