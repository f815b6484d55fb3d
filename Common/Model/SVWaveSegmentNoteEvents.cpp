/*
 * Walks the notes of a segment and writes what they mean for playing into the arrays of _playData.
 * calcNoteEvents makes fresh arrays sized by the number of notes; the other calculations fill
 * arrays with one entry per frame plus entry N. The pitch bend and envelope calculations first
 * bring the pitch or amplitude curves up to date, because they read them. Where an array goes to
 * the engine, its _handedOver flag is cleared, so that the next handOverPlayData copies it.
 */
#include "Common/Model/SVWaveSegment.h"

#include "Common/Model/SVData.h"
#include "Common/Model/SVLockedValues.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNoteEventTable.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSupportingTables.h"
#include "Common/Model/SVWaveSegmentNotes.h"
#include "Common/Model/SVWaveSegmentSourceCurves.h"

#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The table of sounding notes and the transient map the play engine reads,
// and the per-frame curves made for the synthesized preview and for MIDI
// output.

namespace {

// Bytes of the transient map for one entry of the note-event table; block e belongs to entry e.
constexpr int32_t kTransientBlockSize = 1024;

// Both shifts are in cents and are added before the conversion. The factor is 1/1200, so 1200
// cents give a ratio of about 2 and -1200 about 0.5.
double pitchShiftRatio(SVMelodyNote* note)
{
    return std::exp2((note->getStoredPitchCorrection() + note->getPitchOffset()) * 0.000833333);
}

// The new array starts out invalid, so whoever fills it has to validate it. The per-frame callers
// pass N units but a length for N + 1 entries.
GNRef<SVData> newArray(int64_t bytes, int32_t swapEncoding, int32_t unitSize, int32_t unitCount)
{
    GNRef<SVData> array = SVData::allocAndInit();
    array->setLength(bytes);
    array->setSwapEncoding(swapEncoding);
    array->setUnitSize(unitSize, unitCount);
    array->invalidateAll();
    return array;
}

} // namespace

// --- Note-event table and transient map ------------------------------------------------------

void SVWaveSegment::calcNoteEvents()
{
    const SVWaveSegmentNotes run(this, nullptr);
    const int32_t count = run.count();
    if (count == 0)
        return;
    // The first note counts whatever it is, then every note that sounds.
    std::vector<int32_t> sounding;
    for (int32_t i = 0; i < count; ++i)
        if (i == 0 || !run.note(i)->isSilentOrNoise())
            sounding.push_back(i);
    const auto j = static_cast<int32_t>(sounding.size());

    // The notes' play times in one walk over the handles: asking each note
    // walks them from the first, which made this grow with the square of
    // the notes.
    std::vector<double> starts;
    std::vector<double> ends;
    getTimesOfNotes(starts, ends);

    using Table = SVNoteEventTable;
    const int64_t length = Table::lengthForNotes(j);
    GNRef<SVData> table = newArray(length * 8, 4, 8, static_cast<int32_t>(length));
    {
        SVLockedValues<double> values(table);
        // The count is stored as a double with a half added, so that truncation gives it back:
        // three entries are written as 3.5.
        values[0] = values[1] = j + 0.5;
        for (int32_t e = 0; e < j; ++e) {
            SVMelodyNote* note = run.note(sounding[static_cast<size_t>(e)]);
            double* entry = &values[Table::indexOf(e, Table::TimeAnchor)];
            const double anchorInSource = note->getTimeAnchorInSourceWave();
            entry[Table::TimeAnchor] = note->getTimeAnchor();
            entry[Table::SourceAnchor] = anchorInSource - _timeOffsetToSourceWave;
            // Negative when the note begins before its anchor: a start at 1.0 s and an anchor at
            // 1.1 s give -0.1.
            entry[Table::StartOffset] = note->getStartInSourceWave() - anchorInSource;
            entry[Table::PitchRatio] = pitchShiftRatio(note);
            entry[Table::Hertz] = SVCentsToHertz(note->getPitch());
            // The times are indexed by the note's place in the segment, not by entry: with notes
            // 0, 2 and 3 in the list, entry 1 reads starts[2].
            entry[Table::StartTime] = e == 0 ? _playStartTime : starts[static_cast<size_t>(sounding[static_cast<size_t>(e)])];
        }
        // The closing entry is taken from the last note of the segment, silent or not, so it lies
        // where the notes end and not where the last sounding one does.
        SVMelodyNote* last = run.note(count - 1);
        double* end = &values[Table::indexOf(j, Table::TimeAnchor)];
        end[Table::TimeAnchor] = _playEndTime;
        end[Table::SourceAnchor] = run.end(count - 1) - _timeOffsetToSourceWave;
        end[Table::StartOffset] = 0.0;
        end[Table::PitchRatio] = pitchShiftRatio(last);
        end[Table::Hertz] = SVCentsToHertz(last->getPitch());
        end[Table::StartTime] = _playEndTime;
    }
    table->validate();
    _playData[NoteEventTable] = table;
    _handedOver[NoteEventTable] = false;

    // Only render mode 4 gets a new map. In the other modes the array already in _playData stays,
    // and updateNoteEvents marks it valid.
    if (!_playAlgorithm || _playAlgorithm->getRenderModeIndex() != 4)
        return;
    const int32_t fourierSize = std::max(_playAlgorithm->getFourierSize(), 1);
    const double sampleRate = _sourceWave ? _sourceWave->getSampleRate() : 0.0;
    const auto rateFactor = static_cast<int32_t>(sampleRate / 44000.0);
    // The factor is cut to a whole number: 96000 Hz gives 2, so a Fourier size of 2048 has a
    // margin of 4096 samples. 22050 Hz gives 0 and takes half the size, 1024.
    const int64_t margin = rateFactor >= 1 ? static_cast<int64_t>(fourierSize) * rateFactor : fourierSize / 2;
    // Shorter transforms mark fewer bytes: size 2048 gives 400 / 2 = 200, size 1024 gives 100. The
    // inner maximum keeps the divisor from becoming 0 above 4096.
    const int32_t leading = std::clamp(400 / std::max(4096 / fourierSize, 1), 0, kTransientBlockSize);
    const int64_t sampleCount = _sourceWave ? _sourceWave->getSampleCount() : 0;

    GNRef<SVData> map = newArray(static_cast<int64_t>(kTransientBlockSize) * j, 0, 1, kTransientBlockSize * j);
    {
        SVLockedValues<uint8_t> bytes(map);
        std::memset(bytes.get(), 0, static_cast<size_t>(kTransientBlockSize) * static_cast<size_t>(j));
        bool leadingOn = true;
        for (int32_t e = 0; e < j; ++e) {
            SVMelodyNote* note = run.note(sounding[static_cast<size_t>(e)]);
            uint8_t* block = &bytes[static_cast<int64_t>(kTransientBlockSize) * e];
            const auto anchor = static_cast<int64_t>(note->getTimeAnchorInSourceWave() * sampleRate);
            // Leading blocks run up to and including the first note that sounds. Only entry 0 can
            // be silent, so there are at most two of them.
            if (leadingOn) {
                std::memset(block, 3, static_cast<size_t>(leading));
                if (!note->isSilentOrNoise())
                    leadingOn = false;
            } else if (anchor <= sampleCount - 2 * margin) {
                block[0] = 3;
                std::memset(block + 1, 1, kTransientBlockSize - 1);
            }
            // Too close to the end of the sound file: an end block of zeros.
        }
    }
    map->validate();
    _playData[TransientMap] = map;
    _handedOver[TransientMap] = false;
}

// --- Scale-step pitches ----------------------------------------------------------------------

void SVWaveSegment::calcScalePitchCurve()
{
    // Each note holds its scale-step pitch until shortly before its end and then ramps to the
    // pitch of the next one, the ramp reaching into that note. The last note is held through entry
    // N.
    const SVWaveSegmentNotes run(this, nullptr);
    if (!run.isAnalysed() || !_playDataAllocated)
        return;
    const int32_t n = _frameCount;
    if (!_playData[ScalePitchCurve])
        _playData[ScalePitchCurve] = newArray((static_cast<int64_t>(n) + 1) * 4, 2, 4, n);
    const double rate = getSourceFrameRate();
    const int32_t count = run.count();
    SVLockedValues<float> curve(getPlayData(ScalePitchCurve));
    const SVSupportingTables* ramps = SVSupportingTables::getSharedInstance();
    int32_t index = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float pitch = run.note(i)->getScaleStepPitch(0, nullptr);
        // A quarter of the note, at most 20 ms, so the glides at its two ends take up no more than
        // half of it.
        const double glide = std::min(run.duration(i) / 4.0, 0.02);
        const bool hasNext = i + 1 < count;
        const int32_t holdEnd = hasNext
            ? std::clamp(static_cast<int32_t>((run.end(i) - glide - _timeOffsetToSourceWave) * rate + 0.5), 0, n)
            : n + 1;
        for (int32_t k = index; k < std::min(holdEnd, n + 1); ++k)
            curve[k] = SVCentsToHertz(pitch);
        if (!hasNext)
            break;
        const float nextPitch = run.note(i + 1)->getScaleStepPitch(0, nullptr);
        const double nextGlide = std::min(run.duration(i + 1) / 4.0, 0.02);
        const auto length = static_cast<int32_t>(rate * (nextGlide + glide));
        for (int32_t t = 0; t < length && holdEnd + t <= n; ++t) {
            const float weight = ramps->getRampWeight(t, length);
            // The mix is made in cents and converted afterwards: a weight of 0.25 between 6000 and
            // 6200 gives 6050 cents.
            curve[holdEnd + t] = SVCentsToHertz(pitch * (1.0f - weight) + nextPitch * weight);
        }
        // The next hold starts after the ramp. The maximum keeps a very short note from moving the
        // position back.
        index = std::max(index, holdEnd + std::max(length, 0));
    }
    getPlayData(ScalePitchCurve)->validate();
    // This curve goes to the engine in the slot of PitchCurve and under its flag, so that is the
    // flag to clear.
    _handedOver[PitchCurve] = false;
}

void SVWaveSegment::setPlaysScalePitches(bool flag)
{
    // The curve is made before the flag is set and the arrays are handed over. Switching off
    // clears the flag of PitchCurve as well, so that the ordinary pitch replaces the preview in
    // the engine.
    if (flag)
        calcScalePitchCurve();
    _playsScalePitches = flag;
    _handedOver[PitchCurve] = false;
    _playSegment->setRenderModeIndex(flag ? 5 : (_playAlgorithm ? _playAlgorithm->getRenderModeIndex() : 0));
    if (_playDataAllocated)
        handOverPlayData();
}

// --- MIDI curves ---------------------------------------------------------------------------------

int32_t* SVWaveSegment::getPitchBendData(int32_t semitoneRange)
{
    const int32_t n = _frameCount;
    if (!_playDataAllocated)
        allocatePlayData();
    if (!_playData[PitchBendCurve])
        _playData[PitchBendCurve] = newArray((static_cast<int64_t>(n) + 1) * 4, 1, 4, n);
    // The stored values are scaled by the range, so another range makes every entry out of date.
    if (semitoneRange != _pitchBendRange) {
        _pitchBendRange = semitoneRange;
        _playData[PitchBendCurve]->invalidateAll();
    }
    SVData* curve = getPlayData(PitchBendCurve);
    // The pointer is given out locked and the caller has to unlock the array. Nothing is
    // calculated here; entries marked invalid are filled by updatePitchBendData.
    curve->lock();
    return static_cast<int32_t*>(curve->bytes());
}

uint8_t* SVWaveSegment::getEnvelopeData(const EnvelopeMapping& mapping)
{
    const int32_t n = _frameCount;
    if (!_playDataAllocated)
        allocatePlayData();
    if (!_playData[EnvelopeCurve])
        _playData[EnvelopeCurve] = newArray(static_cast<int64_t>(n) + 1, 0, 1, n);
    // Compared byte by byte: -0.0 in place of 0.0 counts as a change, which costs no more than a
    // recalculation.
    if (std::memcmp(&mapping, &_envelopeMapping, sizeof mapping) != 0) {
        _envelopeMapping = mapping;
        _playData[EnvelopeCurve]->invalidateAll();
    }
    SVData* curve = getPlayData(EnvelopeCurve);
    curve->lock();
    return static_cast<uint8_t*>(curve->bytes());
}

// For each note a voiced frame v inside it is looked for, and the curve is written outwards from
// there, backwards to the note's anchor and forwards to the next one's. Frames without voicing
// take over the value of their neighbour nearer to v.
void SVWaveSegment::calcPitchBendCurve(GNList* notes)
{
    SVData* array = getPlayData(PitchBendCurve);
    SVWaveSegmentNotes run(this, notes);
    if (!array || run.isEmpty() || _frameCount <= 0)
        return;
    updatePitchData();
    const SVWaveSegmentSourceCurves source(this);
    const int32_t n = _frameCount;
    // A range of 2 semitones gives 8192 / 200 = 40.96 units per cent. The pitch itself is scaled,
    // with no key taken off: 6000 cents become 245760.
    const double unitsPerCent = 8192.0 / (100.0 * std::max(_pitchBendRange, 1));
    const auto rate = static_cast<float>(getSourceFrameRate());
    const int32_t count = run.count();
    SVLockedValues<const float> cents(getPlayData(PitchCentsCurve));
    SVLockedValues<int32_t> bend(array);
    auto store = [&](int32_t k, float value) {
        if (k >= 0 && k <= n)
            bend[k] = static_cast<int32_t>(value * unitsPerCent + 0.5);
    };
    auto voiced = [&](int32_t k) { return k >= 0 && k <= n && source.voicing(k) >= 0.000001f; };
    // The frames before a note's anchor belong to the note before it.
    for (int32_t j = std::max(run.first() - 1, 0); j <= run.last(); ++j) {
        SVMelodyNote* note = run.note(j);
        SVMelodyNote* next = j + 1 < count ? run.note(j + 1) : nullptr;
        const int32_t from = getFrameForTime(note->getTimeAnchorInSourceWave());
        const int32_t end = next ? getFrameForTime(next->getTimeAnchorInSourceWave()) : n + 1;
        const int32_t last = next ? run.startFrame(j + 1) - 1 : n + 1;
        // Keeps the search off the note's edges by 50 ms or a fifth of its length. At 100 frames
        // per second, frames 100 to 120 give 4: frames 104 to 115 are searched, and 116 is taken
        // if none is voiced.
        const auto margin
            = static_cast<int32_t>(std::min(rate * 0.05f, static_cast<float>(last - from) * 0.2f));
        int32_t v = last - margin;
        for (int32_t k = from + margin; k < last - margin; ++k)
            if (voiced(k)) {
                v = k;
                break;
            }
        float value = voiced(v) ? cents[v] : note->getPitch();
        float held = value;
        store(v, value);
        for (int32_t k = v - 1; k >= from; --k) {
            if (voiced(k))
                held = cents[k];
            // Going back, the value follows by at most 5 cents a frame: from 6000 towards 6020 it
            // takes four frames.
            value = std::clamp(held, value - 5.0f, value + 5.0f);
            store(k, value);
        }
        value = voiced(v) ? cents[v] : note->getPitch();
        for (int32_t k = v + 1; k < end; ++k) {
            // From the start of the next note up to its anchor the last value is held, whatever
            // the source does there.
            if (k < last && voiced(k))
                value = cents[k];
            store(k, value);
        }
    }
}

void SVWaveSegment::calcEnvelopeCurve(GNList* notes)
{
    SVData* array = getPlayData(EnvelopeCurve);
    SVWaveSegmentNotes run(this, notes);
    if (!array || run.isEmpty() || _frameCount <= 0)
        return;
    updateAmplitudeData();
    const SVWaveSegmentSourceCurves source(this);
    const int32_t n = _frameCount;
    const int32_t count = run.count();
    const EnvelopeMapping& m = _envelopeMapping;
    const float loudness = m.loudness > 0.0f ? m.loudness : 1.0f;
    SVLockedValues<const float> amplitude(getPlayData(AmplitudeCurve));
    SVLockedValues<uint8_t> envelope(array);
    for (int32_t j = std::max(run.first() - 1, 0); j <= run.last(); ++j) {
        SVMelodyNote* note = run.note(j);
        const double anchor = note->getTimeAnchorInSourceWave();
        const int32_t from = getFrameForTime(anchor);
        const int32_t end = j + 1 < count ? getFrameForTime(run.note(j + 1)->getTimeAnchorInSourceWave()) : n + 1;
        const int32_t peak = getFrameForTime(std::min(anchor + 0.1, note->getMaximumEnergyTime()));
        const float startLevel = m.startFactor * (source.energy(peak) * amplitude[peak] / loudness);
        for (int32_t k = std::max(from, 0); k < std::min(end, n + 1); ++k) {
            float value = m.low;
            if (m.high >= m.low) {
                float x = source.energy(k) * amplitude[k] / loudness;
                // Lifts the attack: with a start factor of 0.5 and a level of 0.8 at the peak, no
                // frame before the peak counts as less than 0.4.
                if (k < peak && x < startLevel)
                    x = startLevel;
                // A negative base with a fractional power would give no number, hence the maximum.
                value = m.low + (m.high - m.low) * std::pow(std::max(x, 0.0f), m.power);
            }
            // Limited before the conversion, so that it fits a byte: 0.5 becomes 64, and 1.0 gives
            // 127.5, which is cut to 127.
            envelope[k] = static_cast<uint8_t>(std::clamp(value * 127.0f + 0.5f, 0.0f, 127.0f));
        }
    }
}
