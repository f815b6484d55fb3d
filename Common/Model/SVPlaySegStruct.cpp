/*
 * Decides when one segment of a source wave sounds, and hands its tables, ring buffers and sound
 * file to audio buffers that may be reading them at that moment. updateForPlayPosition compares
 * the song time with the play range and calls startAtTime or stop; startAtTime maps the time to a
 * source sample and fills the rings around it before it raises the started flag. Shared pointers
 * are swapped atomically, and what they replaced is held until the buffer in progress has been
 * waited for. A start prefills only if prepareForPlayback has run and the rings still fit the
 * sample count, sample rate and channels.
 */
#include "Common/Model/SVPlaySegStruct.h"

#include "Common/Model/SVFFTRenderState.h"
#include "Common/Model/SVNoteEventTable.h"
#include "Common/Model/SVTransformationFilter.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

GN_DEFINE_CLASS(SVPlaySegStruct, GNObject) { }

namespace {

// Takes one lock on a table that has bytes and none on a null or empty one, for which it answers
// null. The click table's unlocks test the length in the same way, so that locks and unlocks stay
// paired.
const double* lockedValuesOf(GNData* table)
{
    if (!table || table->getLength() == 0)
        return nullptr;
    table->lock();
    return static_cast<const double*>(table->bytes());
}

// One margin in seconds for all segments: updateForPlayPosition starts a segment this long before
// its play range and keeps it started this long after it.
std::atomic<double> sPlayMargin { 0.0 };
std::atomic<int64_t> sStartsInsideBuffer { 0 };
std::atomic<int64_t> sUnpreparedStarts { 0 };

// A source position the cache keeps around a cycle, in samples.
constexpr int64_t kCycleCacheMargin = 10000;

// Leaves the target untouched when it answers false, so callers preset the value they want to fall
// back on.
bool songTimeOf(GNAudioTimeStamp* stamp, double* seconds)
{
    if (!stamp || !stamp->isSongTimeValid())
        return false;
    *seconds = stamp->getSongTime();
    return true;
}

} // namespace

void SVPlaySegStruct::setPlayMargin(double seconds)
{
    sPlayMargin.store(seconds, std::memory_order_relaxed);
}

double SVPlaySegStruct::getPlayMargin() noexcept
{
    return sPlayMargin.load(std::memory_order_relaxed);
}

int64_t SVPlaySegStruct::getStartsInsideBufferCount() noexcept
{
    return sStartsInsideBuffer.load(std::memory_order_relaxed);
}

int64_t SVPlaySegStruct::getUnpreparedStartCount() noexcept
{
    return sUnpreparedStarts.load(std::memory_order_relaxed);
}

void SVPlaySegStruct::setPlayRange(double start, double end)
{
    _playStart.store(start, std::memory_order_relaxed);
    _playEnd.store(end, std::memory_order_relaxed);
}

void SVPlaySegStruct::setEffectiveTimes(double start, double end, double fadeInEnd, double fadeOutStart)
{
    _effectiveStart.store(start, std::memory_order_relaxed);
    _effectiveEnd.store(end, std::memory_order_relaxed);
    _effectiveFadeInEnd.store(fadeInEnd, std::memory_order_relaxed);
    _effectiveFadeOutStart.store(fadeOutStart, std::memory_order_relaxed);
}

// Moves the segment in the song, even while it sounds. The effective times keep their distance
// from the play times, and a running segment gets a position correction so that it goes on from
// the same moment in the song instead of jumping.
void SVPlaySegStruct::setPlayTimes(double timeRatio, double start, double end, double innerStart, double innerEnd)
{
    // The offset and the old values must be read before the setters below overwrite them.
    const double offset = isDataReady() ? getEffectiveStart() - getPlayStart() : 0.0;
    const double oldEffectiveStart = getEffectiveStart();
    const double oldRatio = getTimeRatio();
    setTimeRatio(timeRatio);
    setPlayRange(start, end);
    setInnerPlayRange(innerStart, innerEnd);
    setEffectiveTimes(start + offset, end + offset, innerStart + offset, innerEnd + offset);
    if (!isRunning() || !(oldRatio > 0.0))
        return;
    // The source position p / oldRatio past the old start is reached under
    // the new times at the corrected position.
    const double p = getPosition();
    // With an old effective start of 10, p = 2 and an old ratio of 1, the segment stands at 12 s.
    // If the start stays 10, the offset is 0 and the ratio becomes 1.5, the position should be (12
    // - 10) * 1.5 = 3, so 1 is added. Adding to the sum keeps the part of an earlier correction
    // that has not been taken yet.
    _positionCorrection.fetch_add((oldEffectiveStart + p / oldRatio - start - offset) * timeRatio - p,
        std::memory_order_acq_rel);
    _positionCorrectionPending.store(true, std::memory_order_release);
}

void SVPlaySegStruct::clearPositionCorrection()
{
    _positionCorrection.store(0.0, std::memory_order_release);
    _positionCorrectionPending.store(false, std::memory_order_release);
}

// Hands out the pending correction in shrinking portions, a tenth of the remainder per call, so
// that the position glides to its new place. From 1.0 the steps are 0.1, 0.09, 0.081 and so on;
// once 0.002 or less is left, the rest goes out in one piece and the pending flag falls.
double SVPlaySegStruct::takePositionCorrectionStep() noexcept
{
    if (!isPositionCorrectionPending())
        return 0.0;
    const double pending = getPositionCorrection();
    if (std::fabs(pending) <= 0.002) {
        _positionCorrection.fetch_sub(pending, std::memory_order_acq_rel);
        _positionCorrectionPending.store(false, std::memory_order_release);
        return pending;
    }
    const double step = pending * 0.1;
    // Subtracts the step instead of storing the remainder, so that an amount setPlayTimes adds
    // after the load above is not overwritten.
    _positionCorrection.fetch_sub(step, std::memory_order_acq_rel);
    return step;
}

// Once this returns, the caller may unlock the table published before; unlocking earlier could
// take the bytes away from a buffer still reading them.
void SVPlaySegStruct::publishValues(const double* values)
{
    _clickValues.store(values, std::memory_order_seq_cst);
    // A buffer that loaded the old pointer may still read it.
    GNAudioTimeManager::getSharedTimeManager()->waitUntilBufferProcessed();
}

void SVPlaySegStruct::setIsDataLocked(bool locked)
{
    // A repeated call must change nothing: a second lock or unlock would upset the pairing.
    if (locked == _isDataLocked)
        return;
    _isDataLocked = locked;
    if (locked) {
        publishValues(lockedValuesOf(_clickTable));
    } else {
        // Null goes out first, so that no later buffer picks up the pointer before the table is
        // unlocked.
        publishValues(nullptr);
        if (_clickTable && _clickTable->getLength() > 0)
            _clickTable->unlock();
    }
}

void SVPlaySegStruct::setClickTable(GNData* table)
{
    if (table == _clickTable.get())
        return;
    // This reference keeps the old table alive until its unlock below, as the assignment drops the
    // member's own reference.
    GNRef<GNData> old = _clickTable;
    _clickTable = table;
    if (!_isDataLocked)
        return;
    publishValues(lockedValuesOf(table));
    if (old && old->getLength() > 0)
        old->unlock();
}

// Null as the segment's own source means the shared time manager; waits and cycle queries for the
// segment go through this choice.
GNAudioTimeManager* SVPlaySegStruct::getEffectiveTimeSource() const noexcept
{
    GNAudioTimeManager* own = getTimeSource();
    return own ? own : GNAudioTimeManager::getSharedTimeManager();
}

void SVPlaySegStruct::setTimeSource(GNAudioTimeManager* timeSource)
{
    // Retained before the exchange, so that the new source is held from the moment another thread
    // can see it. Setting the same source again balances out, as the old reference is released
    // below.
    if (timeSource)
        timeSource->retain();
    GNAudioTimeManager* old = _timeSource.exchange(timeSource, std::memory_order_acq_rel);
    if (old) {
        // A buffer may still read the old source's flags.
        old->waitForBufferInProgressFor(kHandOverTimeout);
        old->release();
    }
}

bool SVPlaySegStruct::startsNear(double t, double margin) const noexcept
{
    return getPlayStart() - margin <= t && t <= getPlayEnd() + margin;
}

// Expects to be called again and again as the song moves on: startAtTime ignores a segment that is
// already started. A missing or invalid song time, or one far from the segment, stops it.
void SVPlaySegStruct::updateForPlayPosition(GNAudioTimeStamp* stamp)
{
    double t = 0.0;
    if (songTimeOf(stamp, &t)) {
        const double margin = getPlayMargin();
        if (startsNear(t, margin)) {
            startAtTime(t);
            return;
        }
        // About to cycle back to a start near the segment.
        GNAudioTimeManager* source = getEffectiveTimeSource();
        double cycleStart = 0.0;
        double cycleEnd = 0.0;
        // Holds when the cycle end lies at most one margin ahead and the cycle start is less than
        // a margin from the play range. With a margin of 2, a cycle of 10 to 20 and a segment of 9
        // to 12, t = 19 starts it: 20 <= 21, 12 > 9 and 8 < 12.
        if (source->getCycleMode() == 1 && songTimeOf(source->getCycleStart(), &cycleStart)
            && songTimeOf(source->getCycleStop(), &cycleEnd) && t <= cycleEnd && cycleEnd <= t + margin
            && cycleStart + margin > getPlayStart() && cycleStart - margin < getPlayEnd()) {
            startAtTime(t);
            return;
        }
    }
    if (isStarted())
        stop(false);
}

// Looks the time up in the time table, whose entries are fractions of the sample count, without
// interpolating between frames. Times before the first or after the last frame take that frame's
// value, and a missing table gives 0. At a ratio of 1 and 100 frames per second, 0.257 s past the
// start falls in frame 25; an entry of 0.25 there gives sample 11025 of 44100.
double SVPlaySegStruct::getSourceSampleForTime(double t) const noexcept
{
    const auto* table = static_cast<const double*>(getPlayArrayValues(TimeTableArray));
    if (!table || _frameCount <= 0)
        return 0.0;
    const double position = (t - getPlayStart()) * getTimeRatio() * _frameRate;
    int32_t frame = 0;
    if (position >= static_cast<double>(_frameCount - 1))
        frame = _frameCount - 1;
    else if (position > 0.0)
        frame = static_cast<int32_t>(position);
    return static_cast<double>(_sampleCount) * table[frame];
}

namespace {

// The source position (samples past the first) that the note events map
// song time x to when the segment plays in the FFT mode; false where the
// time table decides. The note whose anchor x follows (x after its own
// anchor, not after the next note's or the segment's end) plays from its
// source anchor at its speed factor, once x is past the note's start and
// while x is more than half its stretch (at most 0.5 s) before the next.
bool eventSourcePosition(const SVNoteEventTable& notes, const SVMelodyPlayValues* melody, double x,
    double sampleRate, double* position)
{
    const int32_t n = notes.count();
    int32_t next = 0;
    // Counts the anchors before x, so next may equal n. The table must therefore answer
    // timeAnchor(n) too, as the end of the last note.
    while (next < n && notes.timeAnchor(next) < x)
        ++next;
    if (next == 0)
        return false;
    const int32_t note = next - 1;
    double f = 1.0;
    if (melody) {
        const float forced = melody->keyPitch.load(std::memory_order_relaxed);
        // A forced pitch replaces the note's own one: the factor is forced over detected hertz. A
        // note without a detected pitch keeps the factor 1 here, which also avoids a division by
        // zero.
        if (forced > 0.0f && notes.hertz(note) > 0.0)
            f = forced / notes.hertz(note);
        f *= melody->pitchRatio.load(std::memory_order_relaxed);
    }
    f *= notes.pitchRatio(note);
    if (!(f > 0.0))
        return false;
    const double e0 = notes.timeAnchor(note);
    double e1 = notes.timeAnchor(next);
    // A note played faster uses up its source sooner, so its end moves forward. With anchors at 1
    // and 3 and f = 2 the end becomes 2 and h 0.5, so only x below 1.5 is answered. With a source
    // anchor of 4, x = 1.25 gives (0.25 * 2 + 4) * 44100 = sample 198450.
    if (f > 1.0)
        e1 = e0 + (e1 - e0) / f;
    const double h = std::min((e1 - e0) / 2.0, 0.5);
    if (!(x < e1 - h && x > e0 + notes.startOffset(note) / f))
        return false;
    *position = ((x - e0) * f + notes.sourceAnchor(note)) * sampleRate;
    return true;
}

} // namespace

// Fills the rings around the source position of t and then marks the segment as started. Without a
// sound file or with mode 0 there is nothing to prefill, and the segment starts all the same.
void SVPlaySegStruct::startAtTime(double t)
{
    if (isStarted())
        return;
    GNAudioTimeManager* source = getEffectiveTimeSource();
    if (source->isInsideBuffer())
        sStartsInsideBuffer.fetch_add(1, std::memory_order_relaxed);
    const int32_t algorithm = getRenderModeIndex();
    setCurrentMode(algorithm);
    // Cleared so that the next buffer sets its stretch up anew instead of continuing from an
    // earlier run.
    setIsRunning(false);
    GNSoundFileClient* client = getSoundFileClient();
    if (client && algorithm != 0) {
        const int32_t size = getRingBufferSize(_sampleCount, _sampleRate);
        GNAudioRingBuffer* first = getRingBuffer(0);
        // Rings of the wrong size or number are not replaced here, since that allocates memory and
        // waits for a buffer. The start is counted as unprepared and goes ahead without a prefill.
        if (!first || first->size != size || getRingBufferCount() != (isStereo() ? 2 : 1)) {
            sUnpreparedStarts.fetch_add(1, std::memory_order_relaxed);
        } else {
            // The inner maximum keeps the upper bound from falling below the lower one, for which
            // std::clamp is undefined.
            const double x = std::clamp(t, getEffectiveStart(), std::max(getEffectiveStart(), getEffectiveEnd()));
            double p = 0.0;
            // Mode 4 asks the note events first and falls back on the time table where they give
            // no answer; the other modes use the table directly.
            if (algorithm != 4
                || !eventSourcePosition(SVNoteEventTable(static_cast<const double*>(getPlayArrayValues(NoteEventArray))),
                    getMelodyValues(), x, _sampleRate, &p))
                p = getSourceSampleForTime(x);
            const int64_t end = _startSample + _sampleCount;
            // Centres the window on the position, then pulls it back from the segment's end. With
            // a size of 65536, 100000 samples from 0 and p = 90000, it would begin at 57232 and
            // run past the end, so it begins at 34464. A ring longer than the segment can make it
            // begin before the first sample, but not before 0 in the file.
            int64_t window = static_cast<int64_t>(p + static_cast<double>(_startSample)) - size / 2;
            if (window + size > end)
                window = end - size;
            window = std::max<int64_t>(window, 0);
            // Forced, because the started flag is not raised until the end of this method.
            updateCacheRange(true);
            refillRingBuffers(window, size);
        }
    }
    // Raised last and with release order, so that a thread that reads the flag with acquire order
    // also finds the rings filled.
    _started.store(true, std::memory_order_release);
}

// Answers whether the buffer in progress ended within the timeout. With force it clears the
// requests and waits even for a segment that is not started, which callers need before they let go
// of what a buffer may read.
bool SVPlaySegStruct::stop(bool force)
{
    if (!force && !isStarted())
        return true;
    _started.store(false, std::memory_order_release);
    setIsRunning(false);
    if (GNSoundFileClient* client = getSoundFileClient())
        client->clearRequests();
    // Returns at once on the audio thread of the source.
    return getEffectiveTimeSource()->waitForBufferInProgressFor(kHandOverTimeout);
}

void SVPlaySegStruct::dropOut() noexcept
{
    // Still started: the next buffer sets the stretch up anew where the play
    // position then is, and sounds as soon as the cache holds its samples.
    setIsRunning(false);
}

// Tells the client which samples to keep for the next pass when an active cycle overlaps the
// segment; otherwise the range is empty. With a = 50000, b = 90000 and a first sample of 1000, the
// range runs from 41000 to 101000, a count of 60000.
void SVPlaySegStruct::updateCacheRange(bool force)
{
    GNSoundFileClient* client = getSoundFileClient();
    if (!(force || isStarted()) || !client || !getPlayArrayValues(TimeTableArray))
        return;
    GNAudioTimeManager* source = getEffectiveTimeSource();
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    songTimeOf(source->getCycleStart(), &cycleStart);
    songTimeOf(source->getCycleStop(), &cycleEnd);
    int64_t from = 0;
    int64_t count = 0;
    if (getEffectiveEnd() > cycleStart && getEffectiveStart() < cycleEnd && source->getCycleMode() == 1) {
        const double a = getSourceSampleForTime(std::max(getEffectiveStart(), cycleStart));
        const double b = getSourceSampleForTime(std::min(getEffectiveEnd(), cycleEnd));
        from = std::max<int64_t>(static_cast<int64_t>(a) + _startSample - kCycleCacheMargin, 0);
        const int64_t to = std::max<int64_t>(static_cast<int64_t>(b) + _startSample + kCycleCacheMargin, 0);
        count = std::max<int64_t>(to - from, 0);
    }
    client->requestLookAheadRange(from, count, GNSoundFile::getCacheTimeAfterPosition());
}

void SVPlaySegStruct::setSoundFileClient(GNSoundFileClient* client)
{
    if (client == getSoundFileClient())
        return;
    if (client)
        client->retain();
    // The exchange must come before the wait: buffers that begin later see the new client, and the
    // wait covers the one that may hold the old. The segment is left stopped until the next
    // updateForPlayPosition starts it.
    GNSoundFileClient* old = _soundFileClient.exchange(client, std::memory_order_acq_rel);
    // Waits until no buffer reads the old client.
    if (!stop(true))
        GNLog("SVPlaySegStruct: a buffer still rendered while the sound file changed.");
    if (old) {
        // The stop above cleared the requests of the new client only, because the exchange had
        // already taken place.
        old->clearRequests();
        old->release();
    }
}

// Gives the power of two above the sample count, but no more than the one above 1.2 seconds of
// sound. At 44100 Hz, 1.2 s are 52920 samples and the limit is 65536; a segment of 10000 samples
// gets 16384, and one of exactly 16384 gets 32768.
int32_t SVPlaySegStruct::getRingBufferSize(int64_t sampleCount, double sampleRate)
{
    const double most = std::floor(std::log2(1.2 * sampleRate)) + 1.0;
    // A rate of zero or below gives minus infinity or no number, fails the comparison and ends in
    // the fixed limit of 131072. The upper bound keeps the shift within an int.
    const int32_t maximum = most >= 1.0 && most <= 24.0 ? 1 << static_cast<int32_t>(most) : 1 << 17;
    if (sampleCount <= 0)
        return maximum;
    const double bits = std::floor(std::log2(static_cast<double>(sampleCount))) + 1.0;
    if (!(bits >= 0.0) || bits > 30.0)
        return maximum;
    return std::min(1 << static_cast<int32_t>(bits), maximum);
}

void SVPlaySegStruct::prepareForPlayback()
{
    // Until this flag falls, prepareRingBuffers does nothing, so a segment that is not yet to be
    // played takes no ring memory.
    _waitsForPlayback = false;
    prepareRingBuffers();
}

// Brings the rings in line with the sound file, mode, channels and sample range, and returns early
// if they already fit. Call it again after one of these changes, or the next start may find rings
// that do not match.
void SVPlaySegStruct::prepareRingBuffers()
{
    if (_waitsForPlayback)
        return;
    releaseRetiredRings();
    const bool streams = getSoundFileClient() && getRenderModeIndex() != 0 && _sampleRate > 0.0;
    // Two rings for stereo and one for mono; none without a sound file, a render mode or a sample
    // rate.
    const int32_t wanted = streams ? (isStereo() ? 2 : 1) : 0;
    const int32_t size = getRingBufferSize(_sampleCount, _sampleRate);
    const int32_t count = getRingBufferCount();
    GNAudioRingBuffer* first = _ringBuffers[0].load(std::memory_order_acquire);
    if (count == wanted && (wanted == 0 || (first && first->size == size)))
        return;
    // No new buffer reaches the old rings; one in progress may still read them.
    _ringBufferCount.store(0, std::memory_order_seq_cst);
    for (std::atomic<GNAudioRingBuffer*>& slot : _ringBuffers)
        if (GNAudioRingBuffer* old = slot.exchange(nullptr, std::memory_order_acq_rel))
            _retiredRings.push_back(old);
    for (int32_t channel = 0; channel < wanted; ++channel)
        _ringBuffers[static_cast<size_t>(channel)].store(GNAudioNewRingBuffer(size), std::memory_order_release);
    // Published after the rings themselves, so that a reader that sees the new count finds the
    // slots filled.
    _ringBufferCount.store(wanted, std::memory_order_seq_cst);
    releaseRetiredRings();
    // The FFT mode's memory, once, zeroed: it is large, so only segments
    // that stream get it.
    if (wanted > 0 && !getFFTState())
        _fftState.store(new SVFFTRenderState(), std::memory_order_release);
    // The cache holds the segment's first window before any start asks.
    if (wanted > 0)
        getSoundFileClient()->loadRange(_startSample, std::min<int64_t>(size, _sampleCount),
            GNSoundFile::getCacheTimeBeforePosition(), GNSoundFile::getCacheTimeAfterPosition());
}

void SVPlaySegStruct::releaseRetiredRings()
{
    // After a timeout the rings stay in the list, and the next call tries again.
    if (_retiredRings.empty() || !getEffectiveTimeSource()->waitForBufferInProgressFor(kHandOverTimeout))
        return;
    for (GNAudioRingBuffer* ring : _retiredRings)
        GNAudioDeleteRingBuffer(ring);
    _retiredRings.clear();
}

// Fills the rings channel by channel and gives up at the first one that fails, so after false an
// earlier channel may already hold new samples. A missing client or missing rings also count as a
// refusal.
bool SVPlaySegStruct::refillRingBuffers(int64_t start, int32_t count) noexcept
{
    GNSoundFileClient* client = getSoundFileClient();
    const int32_t rings = getRingBufferCount();
    bool filled = client && rings > 0;
    const double before = GNSoundFile::getCacheTimeBeforePosition();
    const double after = GNSoundFile::getCacheTimeAfterPosition();
    for (int32_t channel = 0; filled && channel < rings; ++channel) {
        // None while the user-interface thread replaces the rings.
        GNAudioRingBuffer* ring = getRingBuffer(channel);
        filled = ring && client->getSamplesOfChannel(ring, channel, start, count, before, after);
    }
    if (!filled)
        _refusedRefills.fetch_add(1, std::memory_order_relaxed);
    return filled;
}

void SVPlaySegStruct::setFrameRange(int32_t offset, int32_t count)
{
    _frameOffset = offset;
    _frameCount = count;
}

// A new count can call for another ring size; until prepareRingBuffers has run again, startAtTime
// then treats the segment as unprepared.
void SVPlaySegStruct::setSampleRange(int64_t start, int64_t count)
{
    _startSample = start;
    _sampleCount = count;
}

void SVPlaySegStruct::setInnerPlayRange(double start, double end)
{
    _innerPlayStart.store(start, std::memory_order_relaxed);
    _innerPlayEnd.store(end, std::memory_order_relaxed);
}

GNData* SVPlaySegStruct::getPlayArray(PlayArray which) const
{
    if (which < 0 || which >= PlayArrayCount)
        return nullptr;
    return _arrays[static_cast<size_t>(which)].get();
}

// Locks the new array before publishing its bytes, and puts the old one, still locked, on the
// retired list until no buffer can be reading it. An empty array is published as null and never
// locked, so it is not retired either.
void SVPlaySegStruct::setPlayArray(PlayArray which, GNData* values)
{
    if (which < 0 || which >= PlayArrayCount)
        return;
    const auto index = static_cast<size_t>(which);
    if (values == _arrays[index].get())
        return;
    GNRef<GNData> old = _arrays[index];
    _arrays[index] = values;
    const void* bytes = nullptr;
    if (values && values->getLength() > 0) {
        values->lock();
        bytes = values->bytes();
    }
    _arrayValues[index].store(bytes, std::memory_order_seq_cst);
    if (old && old->getLength() > 0)
        _retired.push_back({ which, std::move(old) });
    releaseRetiredArrays();
}

// Gives the slot's spare away, so it can be handed out only once. A spare of another length is
// dropped, and the caller allocates a new array.
GNRef<GNData> SVPlaySegStruct::takeSpareArray(PlayArray which, int64_t length)
{
    if (which < 0 || which >= PlayArrayCount)
        return GNRef<GNData>();
    GNRef<GNData> spare = std::move(_spares[static_cast<size_t>(which)]);
    if (!spare || spare->getLength() != length)
        return GNRef<GNData>();
    return spare;
}

// Publishes a copy of the filter's values behind a small header, so that a buffer finds the
// dimensions and values in one block and does not read the filter object. No filter, or one
// without data, empties the slot.
void SVPlaySegStruct::setTransformationFilter(SVTransformationFilter* filter)
{
    _transformationFilter = filter;
    GNData* values = filter ? filter->getFilterData() : nullptr;
    if (!values) {
        setPlayArray(FilterArray, nullptr);
        return;
    }
    const FilterHeader header { filter->getBinCount(), filter->getRowCount(), filter->usesPhases() ? 1 : 0, 0 };
    const int64_t length = static_cast<int64_t>(sizeof header) + values->getLength();
    GNRef<GNData> copy = takeSpareArray(FilterArray, length);
    if (!copy)
        copy = GNData::allocAndInit();
    copy->setLength(length);
    copy->lock();
    values->lock();
    std::memcpy(copy->bytes(), &header, sizeof header);
    std::memcpy(static_cast<uint8_t*>(copy->bytes()) + sizeof header, values->bytes(),
        static_cast<size_t>(values->getLength()));
    values->unlock();
    copy->unlock();
    setPlayArray(FilterArray, copy);
}

void SVPlaySegStruct::releaseRetiredArrays()
{
    if (_retired.empty())
        return;
    // A buffer that loaded an old pointer may still read it.
    if (!GNAudioTimeManager::getSharedTimeManager()->waitForBufferInProgressFor(kHandOverTimeout))
        return;
    // The newest of each slot is kept for the slot's next copy, unless
    // someone else still holds it.
    for (RetiredArray& retired : _retired) {
        retired.array->unlock();
        // A retain count of 1 means that only this list holds the array, so the next copy may
        // overwrite it. Later entries replace earlier ones, which leaves the newest as the spare.
        if (retired.array->getRetainCount() == 1)
            _spares[static_cast<size_t>(retired.which)] = std::move(retired.array);
    }
    _retired.clear();
}

// The order matters: the stop needs the time source and the client, so both go last, just before
// the base class.
void SVPlaySegStruct::releaseObjects()
{
    if (!stop(true))
        GNLog("SVPlaySegStruct: released while a buffer still rendered it.");
    // Must come before the click table is reset, as it unlocks that table.
    setIsDataLocked(false);
    _clickTable.reset();
    _transformationFilter.reset();
    for (int32_t i = 0; i < PlayArrayCount; ++i)
        setPlayArray(static_cast<PlayArray>(i), nullptr);
    // Released whatever the wait says: nothing plays a segment that goes.
    for (RetiredArray& retired : _retired)
        retired.array->unlock();
    _retired.clear();
    // Emptied after the loop over the slots, because setPlayArray may have put arrays among the
    // spares there.
    for (GNRef<GNData>& spare : _spares)
        spare.reset();
    _ringBufferCount.store(0, std::memory_order_seq_cst);
    for (std::atomic<GNAudioRingBuffer*>& slot : _ringBuffers)
        if (GNAudioRingBuffer* ring = slot.exchange(nullptr, std::memory_order_acq_rel))
            GNAudioDeleteRingBuffer(ring);
    for (GNAudioRingBuffer* ring : _retiredRings)
        GNAudioDeleteRingBuffer(ring);
    _retiredRings.clear();
    delete _fftState.exchange(nullptr, std::memory_order_acq_rel);
    if (GNSoundFileClient* client = _soundFileClient.exchange(nullptr, std::memory_order_acq_rel))
        client->release();
    if (GNAudioTimeManager* source = _timeSource.exchange(nullptr, std::memory_order_acq_rel))
        source->release();
    GNObject::releaseObjects();
}
