/*
 * Plays a range of a sound file into the processor's outputs, pulling samples through a client
 * into per-channel rings and scaling them by the gain. process calls renderFrames until the buffer
 * is full; where the range ends it rewinds, takes the next file of the sequence, or leaves a mark
 * for the timer. Replacing the file or the rings happens inside a ChangeScope, while the next file
 * of a sequence crosses between the threads through _handOver. timerStep does the slow work,
 * opening and closing files and posting notifications. prepareToRun has to come before sound is
 * heard, since it makes the rings and the client.
 */
#include "GNAudio/GNAudioFilePlayer.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioClockedNullDevice.h"

#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <thread>

GN_DEFINE_CLASS(GNAudioFilePlayer, GNAudioProcessor) { }

// Marks a change under way and waits until the audio thread has left
// process; the change ends with the scope.
class GNAudioFilePlayer::ChangeScope {
public:
    explicit ChangeScope(GNAudioFilePlayer* player)
        : _player(player)
    {
        // Both flags use the default, sequentially consistent order on purpose: with a weaker one
        // each side could still read the other's flag as false, and process would read a file that
        // is being replaced. A change made from inside process would wait here for itself.
        _player->_changing.store(true);
        while (_player->_busy.load())
            std::this_thread::yield();
    }
    // Scopes must not nest: the flag is not a count, so the end of an inner scope would let
    // process back in while the outer change is still under way.
    ~ChangeScope() { _player->_changing.store(false); }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

private:
    GNAudioFilePlayer* _player;
};

GNString* GNAudioFilePlayer::getDidPlayRangeNotificationName()
{
    return GNString::createStaticWithConstCString("GNAudioFilePlayerDidPlayRangeNotification");
}

GNString* GNAudioFilePlayer::getDidChooseNextSoundOfSequenceNotificationName()
{
    return GNString::createStaticWithConstCString("GNAudioFilePlayerDidChooseNextSoundOfSequenceNotification");
}

GNAudioFilePlayer::~GNAudioFilePlayer()
{
    // The whole array is walked, not just the first _ringCount entries: a later prepareToRun with
    // fewer channels lowers the count but leaves the rings beyond it allocated.
    for (GNAudioRingBuffer*& ring : _rings) {
        if (ring)
            GNAudioDeleteRingBuffer(ring);
        ring = nullptr;
    }
}

void GNAudioFilePlayer::initObject()
{
    GNAudioProcessor::initObject();
    setOutputChannelFormat(GNAudioStereo);
}

void GNAudioFilePlayer::releaseObjects()
{
    // The timer goes first, since its function holds a bare pointer to the player and would
    // otherwise step through members that are being released.
    stopTimer();
    {
        ChangeScope change(this);
        detachSoundFile();
        _nextClient.reset();
        _nextSoundFile.reset();
        _previousClient.reset();
        _previousSoundFile.reset();
        _sequence.reset();
    }
    GNAudioProcessor::releaseObjects();
}

// --- Files -------------------------------------------------------------------------

void GNAudioFilePlayer::setRatesFor(GNSoundFile* soundFile) noexcept
{
    // The ratio is the number of file frames per output frame: a 44100 Hz file on a 48000 Hz
    // processor gives 0.91875. Without a file, or while the processor has no rate, the ratio is 1
    // and frames are copied one to one.
    const double rate = getSampleRate();
    const double fileRate = soundFile ? soundFile->getSampleRate() : rate;
    _ratesEqual = !soundFile || fileRate == rate || rate <= 0;
    _rateRatio = soundFile && rate > 0 ? fileRate / rate : 1.0;
}

void GNAudioFilePlayer::detachSoundFile()
{
    if (_soundFile && _client)
        _soundFile->removeClient(_client);
    _client.reset();
    _soundFile.reset();
    if (_nextSoundFile && _nextClient)
        _nextSoundFile->removeClient(_nextClient);
    _nextClient.reset();
    _nextSoundFile.reset();
    if (_previousSoundFile && _previousClient)
        _previousSoundFile->removeClient(_previousClient);
    _previousClient.reset();
    _previousSoundFile.reset();
    // With the next and previous files gone, the state must say that nothing waits; otherwise the
    // audio thread would take an empty next file and ask it for its sample count.
    _handOver.store(kNoNextFile, std::memory_order_release);
}

void GNAudioFilePlayer::attachClient()
{
    if (!_soundFile)
        return;
    _client = _soundFile->createClient();
    // Loading is asked for at the play position before process reads there. A looping player also
    // asks for its range, because the position will jump back to the range's start.
    _client->loadRange(_position.load(), kRingSize, _cacheTime, _cacheTime);
    if (_loopMode.load())
        _client->setLookAheadRange(_rangeStart, _rangeLength, _cacheTime, _cacheTime);
}

void GNAudioFilePlayer::emptyRings() noexcept
{
    // A position of -1 marks the ring's content as unusable. Without it, samples of the previous
    // file at the same frame numbers could be taken for those of the new one.
    for (int32_t i = 0; i < _ringCount; ++i)
        if (_rings[i])
            _rings[i]->position = -1;
}

void GNAudioFilePlayer::playSoundFile(GNSoundFile* soundFile)
{
    // A null file goes through the full change too, which drops the client and the file and leaves
    // process with silence.
    setSoundFileWithRange(soundFile, 0, soundFile ? soundFile->getSampleCount() : 0, 0);
}

void GNAudioFilePlayer::setSoundFileWithRange(GNSoundFile* soundFile, int64_t rangeStart, int64_t rangeLength,
    int64_t position)
{
    GNRef<GNSoundFile> kept = soundFile;
    // Taken before the change begins, so that the two times given to noteQueuedKey enclose the
    // change together with its wait for process.
    const double queuedAfter = GNAudioGetTime();
    {
        ChangeScope change(this);
        if (_client && _soundFile)
            _soundFile->removeClient(_client);
        _client.reset();
        _soundFile = soundFile;
        if (_buffersPrepared)
            emptyRings();
        // The position is stored as given, without a clamp to the range: renderFrames treats one
        // at or past the end as the end reached.
        _position.store(position);
        _rangeStart = rangeStart;
        _rangeLength = soundFile ? rangeLength : 0;
        setRatesFor(soundFile);
        // The fractional read position used for resampling has to restart together with _position,
        // or interpolation would go on from the old file's place.
        _finePosition = static_cast<double>(position);
        // Running, the client is made now; otherwise prepareToRun makes it.
        if (soundFile && isRunning())
            attachClient();
    }
    // The rendering test device lists a preview's start and stop as a
    // preview key's, so that what the buffers play can be tied to the
    // change however late the window system handed the press over.
    if (GNAudioClockedNullDevice* rendering = GNAudioClockedNullDevice::getEnvironmentDevice())
        rendering->noteQueuedKey(GNAudioClockedNullDevice::kPreviewKey, soundFile != nullptr, queuedAfter,
            GNAudioGetTime());
}

bool GNAudioFilePlayer::isPlayingInRange()
{
    // The range is half-open: with start 100 and length 50, position 149 lies inside and 150,
    // where playing ends, does not.
    const int64_t position = _position.load();
    return _client && _rangeStart <= position && position < _rangeStart + _rangeLength;
}

void GNAudioFilePlayer::setLoopMode(bool loop)
{
    // process reads this flag when it reaches the end of the range, so a switch takes effect there
    // and needs no ChangeScope.
    _loopMode.store(loop);
    if (!_client)
        return;
    if (loop)
        _client->setLookAheadRange(_rangeStart, _rangeLength, _cacheTime, _cacheTime);
    else
        _client->setLookAheadRange(0, 0, 0, 0);
}

// --- Running -----------------------------------------------------------------------

void GNAudioFilePlayer::prepareToRun()
{
    GNAudioProcessor::prepareToRun();
    // The count is held to the size of _rings. Rings that exist already are kept and merely
    // emptied, so preparing twice leaks nothing.
    const int32_t channels = std::clamp(getOutputChannelCount(), 0, kMaximumChannels);
    for (int32_t i = 0; i < channels; ++i)
        if (!_rings[i])
            _rings[i] = GNAudioNewRingBuffer(kRingSize);
    _ringCount = channels;
    emptyRings();
    _buffersPrepared = true;
    // The processor's rate may have changed since the file was set, so the ratio is worked out
    // again before the first buffer.
    setRatesFor(_soundFile.get());
    if (_soundFile && !_client)
        attachClient();
    startTimer();
}

void GNAudioFilePlayer::releaseBuffers()
{
    stopTimer();
    {
        // process reads the rings without a lock, so they are freed once it is out, and _ringCount
        // drops to zero in the same change. The file stays, which lets the next prepareToRun make
        // a new client at the position reached.
        ChangeScope change(this);
        if (_soundFile && _client)
            _soundFile->removeClient(_client);
        _client.reset();
        for (int32_t i = 0; i < _ringCount; ++i) {
            GNAudioDeleteRingBuffer(_rings[i]);
            _rings[i] = nullptr;
        }
        _ringCount = 0;
        _buffersPrepared = false;
    }
    GNAudioProcessor::releaseBuffers();
}

void GNAudioFilePlayer::process(float**, float** outputs, int32_t frameCount)
{
    _busy.store(true);
    // Silence is written first, so that a change under way, missing blocks and the stretch after
    // the range's end need no code of their own.
    for (int32_t c = 0; c < getOutputChannelCount(); ++c)
        std::fill(outputs[c], outputs[c] + frameCount, 0.0f);
    // The flag before anything a change writes: the rings, the file.
    const bool changing = _changing.load();
    const int32_t channels = changing ? 0 : std::min(getOutputChannelCount(), _ringCount);
    if (!changing && _soundFile && _client && channels > 0) {
        int32_t offset = 0;
        int32_t emptyPasses = 0;
        // With equal rates, a loop of 100 frames played from its start fills a buffer of 256 in
        // passes of 100, 100 and 56 frames, going back to the range's start between them.
        while (offset < frameCount) {
            bool endReached = false;
            const int32_t rendered = renderFrames(outputs, offset, frameCount - offset, &endReached);
            offset += rendered;
            emptyPasses = rendered > 0 ? 0 : emptyPasses + 1;
            if (!endReached)
                continue;
            // A range that yields no frames twice in a row cannot loop.
            if (emptyPasses > 1)
                break;
            // Looping takes precedence over the sequence: while it is on, a prepared next file
            // waits untaken.
            if (_loopMode.load() && _rangeLength > 0) {
                _position.store(_rangeStart, std::memory_order_release);
                _finePosition = static_cast<double>(_rangeStart);
                emptyRings();
            } else if (!switchToNextSoundFile()) {
                _rangeEndPending.store(true, std::memory_order_release);
                break;
            }
        }
    }
    _busy.store(false);
}

int32_t GNAudioFilePlayer::renderFrames(float** outputs, int32_t offset, int32_t frames, bool* endReached) noexcept
{
    const int64_t position = _position.load(std::memory_order_relaxed);
    // The nearer of the two ends counts, so a range that reaches beyond the file stops with the
    // file.
    const int64_t end = std::min(_soundFile->getSampleCount(), _rangeStart + _rangeLength);
    const float gain = _gain.load(std::memory_order_relaxed);
    // At least 1, because it divides in the modulo that picks the file channel.
    const int32_t fileChannels = std::max(_soundFile->getChannelCount(), 1);
    const int32_t channels = std::min(getOutputChannelCount(), _ringCount);
    if (position >= end) {
        *endReached = true;
        return 0;
    }
    if (_ratesEqual) {
        int64_t n = frames;
        // Reaching the end exactly counts as well: at position 900 with the end at 1000, a request
        // for 100 frames renders them and reports the end, so the caller rewinds or switches in
        // this buffer and not in the next.
        if (position + n >= end) {
            n = end - position;
            *endReached = true;
        }
        for (int32_t c = 0; c < channels; ++c) {
            GNAudioRingBuffer* ring = _rings[c];
            if (!_client->getSamplesOfChannel(ring, c % fileChannels, position, static_cast<int32_t>(n), _cacheTime,
                    _cacheTime))
                continue;  // missing blocks play silence
            float* out = outputs[c] + offset;
            const float* samples = ring->samples;
            const int64_t mask = ring->mask;
            int64_t k = 0;
            // Four frames a turn, then the loop below takes the rest. The mask folds a file frame
            // number into the ring: with 32768 frames, frame 40000 is read at 7232.
            for (; k + 4 <= n; k += 4) {
                out[k] = samples[(position + k) & mask] * gain;
                out[k + 1] = samples[(position + k + 1) & mask] * gain;
                out[k + 2] = samples[(position + k + 2) & mask] * gain;
                out[k + 3] = samples[(position + k + 3) & mask] * gain;
            }
            for (; k < n; ++k)
                out[k] = samples[(position + k) & mask] * gain;
        }
        // The position advances by n also where a channel's blocks were missing, so the gap is
        // heard as silence and playing stays in time.
        _position.store(position + n, std::memory_order_release);
        _finePosition = static_cast<double>(position + n);
        return static_cast<int32_t>(n);
    }
    // Linear interpolation between the file frames around each output
    // frame's fine position.
    int64_t n = frames;
    // The file frames that n output frames pass over: 480 frames at a ratio of 0.91875 need 441.
    auto g = static_cast<int64_t>(static_cast<double>(n) * _rateRatio);
    if (position + g >= end) {
        // Fewer file frames remain than the request needs, so n shrinks to the output frames they
        // cover: 100 frames left at a ratio of 0.5 give 200.
        g = end - position;
        n = static_cast<int64_t>(static_cast<double>(g) / _rateRatio);
        *endReached = true;
    }
    double fine = _finePosition;
    for (int32_t c = 0; c < channels; ++c) {
        GNAudioRingBuffer* ring = _rings[c];
        // More than g frames are asked for because interpolation also reads the frame after the
        // one at the fine position.
        if (!_client->getSamplesOfChannel(ring, c % fileChannels, position, static_cast<int32_t>(g + 2), _cacheTime,
                _cacheTime))
            continue;
        float* out = outputs[c] + offset;
        const float* samples = ring->samples;
        const int64_t mask = ring->mask;
        // Every channel starts from the same fine position, which keeps them in step; the member
        // is written once, after the loop.
        double l = _finePosition;
        for (int64_t k = 0; k < n; ++k) {
            const auto w = static_cast<int64_t>(std::floor(l));
            const float a = samples[w & mask];
            const float b = samples[(w + 1) & mask];
            // At fine position 10.25, with 0.4 in frame 10 and 0.8 in frame 11, the result is 0.5
            // times the gain.
            out[k] = gain * (a + static_cast<float>(l - static_cast<double>(w)) * (b - a));
            l += _rateRatio;
        }
        fine = l;
    }
    if (channels == 0)
        fine = _finePosition + static_cast<double>(n) * _rateRatio;
    else if (n == 0)
        fine = _finePosition;
    // The fraction is carried into the next buffer: after 10.75 _position says 10, but
    // interpolation resumes at 10.75, so no step is heard at the seam.
    _finePosition = fine;
    _position.store(static_cast<int64_t>(std::floor(fine)), std::memory_order_release);
    return static_cast<int32_t>(n);
}

bool GNAudioFilePlayer::switchToNextSoundFile() noexcept
{
    int32_t ready = kNextFileReady;
    // The exchange succeeds from kNextFileReady alone, so a hand-over the timer has just taken
    // back is left untouched. The strong form is used since no loop would repeat a spurious
    // failure.
    if (!_handOver.compare_exchange_strong(ready, kSwitching, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    // The old file and client are moved aside instead of released, because a last release could
    // free memory on this thread. The previous members are empty here: timerStep clears them
    // before it hands a file over.
    _previousSoundFile = std::move(_soundFile);
    _previousClient = std::move(_client);
    _soundFile = std::move(_nextSoundFile);
    _client = std::move(_nextClient);
    _rangeStart = 0;
    _rangeLength = _soundFile->getSampleCount();
    _position.store(0, std::memory_order_release);
    _finePosition = 0;
    setRatesFor(_soundFile.get());
    emptyRings();
    // The release order makes the moves above visible to the timer once it reads kSwitched.
    _handOver.store(kSwitched, std::memory_order_release);
    return true;
}

// --- Sequences and the timer --------------------------------------------------------

void GNAudioFilePlayer::setSoundFileSequence(GNList* sequence)
{
    _sequence = sequence;
    // The timer also serves the range notification, so without a sequence it goes on as long as
    // the buffers are prepared.
    if (sequence)
        startTimer();
    else if (!_buffersPrepared)
        stopTimer();
}

void GNAudioFilePlayer::timerFired(void* player)
{
    static_cast<GNAudioFilePlayer*>(player)->timerStep();
}

void GNAudioFilePlayer::startTimer()
{
    // prepareToRun and setSoundFileSequence may both ask for the timer; the second request keeps
    // the one that runs.
    if (!_timer)
        _timer = GNSoundFile::startRepeatingTimer(&GNAudioFilePlayer::timerFired, this, kTimerInterval);
}

void GNAudioFilePlayer::stopTimer()
{
    if (_timer) {
        GNSoundFile::stopRepeatingTimer(_timer);
        _timer.reset();
    }
}

bool GNAudioFilePlayer::takeHandOverBack()
{
    int32_t state = _handOver.load(std::memory_order_acquire);
    // The loop ends when nothing was handed over, when the exchange withdraws a ready file, or
    // when a switch has finished. A failed exchange puts the current value into state, so the next
    // turn judges what the audio thread did meanwhile.
    for (;;) {
        if (state == kSwitching) {
            // A switch is a few moves on the audio thread.
            std::this_thread::yield();
            state = _handOver.load(std::memory_order_acquire);
        } else if (state != kNextFileReady
            || _handOver.compare_exchange_weak(state, kNoNextFile, std::memory_order_acq_rel, std::memory_order_acquire)) {
            break;
        }
    }
    if (state != kSwitched)
        return false;
    // Relaxed order is enough: from kSwitched the audio thread does not move the state, since its
    // exchange expects kNextFileReady.
    _handOver.store(kNoNextFile, std::memory_order_relaxed);
    return true;
}

void GNAudioFilePlayer::handOverNextSoundFile()
{
    // Both must exist before the state says so, because switchToNextSoundFile uses them unchecked.
    if (_nextSoundFile && _nextClient)
        _handOver.store(kNextFileReady, std::memory_order_release);
}

void GNAudioFilePlayer::timerStep()
{
    GNRef<GNAudioFilePlayer> kept = this;
    // With the hand-over back, the audio thread goes on playing but takes no
    // next file, so the files it switches between stay still.
    const bool switched = takeHandOverBack();
    GNRef<GNSoundFile> previous = std::move(_previousSoundFile);
    GNRef<GNSoundFileClient> previousClient = std::move(_previousClient);
    GNFilePath* wanted = nullptr;
    GNFilePath* current = _soundFile ? _soundFile->getFilePath() : nullptr;
    // The next file is found from the path now playing, not from a stored index, so an edited list
    // counts from the next step on. The last path, or a file outside the list, has no successor.
    const int32_t index = _sequence && current ? _sequence->getIndexOfObject(current) : -1;
    if (index >= 0 && index + 1 < _sequence->getCount())
        wanted = dynamic_cast<GNFilePath*>(_sequence->getObjectAtIndex(index + 1));
    GNRef<GNFilePath> wantedPath = wanted;
    GNFilePath* prepared = _nextSoundFile ? _nextSoundFile->getFilePath() : nullptr;
    GNRef<GNSoundFile> dropped;
    GNRef<GNSoundFileClient> droppedClient;
    // A prepared file stays if it is still the one that follows; the list or the playing file may
    // have changed since the last step.
    if (!wanted || !prepared || !prepared->isEqual(wanted)) {
        dropped = std::move(_nextSoundFile);
        droppedClient = std::move(_nextClient);
    }
    // Decided before the hand-over: once the file is with the audio thread, _nextSoundFile may not
    // be read here.
    const bool needsNext = wanted && !_nextSoundFile;
    // A next file still wanted goes back to the audio thread at once.
    handOverNextSoundFile();

    // Files are released and opened outside the hand-over: that may take a
    // while.
    if (previous && previousClient)
        previous->removeClient(previousClient);
    if (dropped && droppedClient)
        dropped->removeClient(droppedClient);
    if (needsNext) {
        if (GNSoundFile* next = GNSoundFile::createForReadingAtPath(wantedPath)) {
            GNRef<GNSoundFileClient> client = next->createClient();
            // The first frames are requested before the hand-over, so that a switch in the middle
            // of a buffer can find them cached.
            client->loadRange(0, kRingSize, _cacheTime, _cacheTime);
            _nextSoundFile = next;
            _nextClient = client;
            handOverNextSoundFile();
        } else {
            GNLog("GNAudioFilePlayer cannot load soundfile of sequence");
        }
    }

    GNNotificationCenter* center = GNDistributedNotificationCenter::getSharedCenter();
    if (switched || previous)
        center->postNotification(getDidChooseNextSoundOfSequenceNotificationName(), this, nullptr, GNPostWhenIdle, 0);
    // The exchange reads and clears the mark in one step, so an end marked at the same moment is
    // kept for the next step and not lost.
    if (_rangeEndPending.exchange(false))
        center->postNotification(getDidPlayRangeNotificationName(), this, nullptr, GNPostWhenIdle, 0);
}
