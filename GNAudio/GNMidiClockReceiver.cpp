/*
 * Turns incoming MIDI clock and transport messages into a beat position that can be asked for at
 * any system time. receivePacket handles the messages under `_timeLock`, tallies a packet's clocks
 * and passes them to countClocks, which refines the interval and the reference time. Writers
 * change `_writer` and then publish it; getBeatAtSystemTime extrapolates from the published
 * snapshot and folds the result into the transport's cycle. Clock number 0 falls on `beatBase`,
 * and a count of -1 means that no clock has come since the base was set.
 */
#include "GNAudio/GNMidiClockReceiver.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"

#include <algorithm>

GN_DEFINE_CLASS(GNMidiClockReceiver, GNMidiComponent) { }

GNMidiClockReceiver::GNMidiClockReceiver() = default;
GNMidiClockReceiver::~GNMidiClockReceiver() = default;

namespace {

constexpr double kBeatsPerClock = 1.0 / 24.0;
constexpr double kOneNinth = 1.0 / 9.0;
// Assumed until clocks have been measured: 24 clocks of 25 ms make 0.6 s per quarter note, a tempo
// of 100.
constexpr double kDefaultInterval = 0.025;
constexpr int32_t kRecordingRoom = 14400;

// The median ignores a single stray clock: 0.020, 0.021, 0.060, 0.020, 0.019 give 0.020, where the
// mean would be 0.028.
double medianOfFive(const double values[5])
{
    double sorted[5];
    std::copy(values, values + 5, sorted);
    std::sort(sorted, sorted + 5);
    return sorted[2];
}

GNAudioTimeStamp* stampWithBeat(double beat)
{
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setBeat(beat);
    return stamp;
}

} // namespace

void GNMidiClockReceiver::initObject()
{
    GNMidiComponent::initObject();
    _timeLock = GNLock::allocAndInit();
    _writer = Position { 0.0, kDefaultInterval, 0.0, -1, 0 };
    publish();
}

void GNMidiClockReceiver::releaseObjects()
{
    _recording.reset();
    _timeLock.reset();
    GNMidiComponent::releaseObjects();
}

void GNMidiClockReceiver::receivePacket(GNMidiEventPacket* packet)
{
    GNList* events = packet ? packet->getEvents() : nullptr;
    if (!events)
        return;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const double time = packet->getTime();
    int32_t clocks = 0;
    _timeLock->lock();
    for (int32_t i = 0; i < events->getCount(); ++i) {
        auto* event = static_cast<GNMidiEvent*>(events->getObjectAtIndex(i));
        switch (event->getStatus()) {
        case 0xF2:
            // The new base is published before the transport is asked to move. Playing is not
            // requested here; that is left to a start or continue.
            _writer.beatBase = event->getSongPosition();
            _writer.clockCount = -1;
            ++_writer.foldEpoch;
            publish();
            if (manager->isPlaying())
                manager->requestStop();
            manager->requestPlayRange(stampWithBeat(_writer.beatBase), nullptr);
            break;
        case 0xFA:
            // Start is a continue from beat 0: it sets the base and shares the rest with the case
            // below, which leaves the base as it stands.
            _writer.beatBase = 0.0;
            publish();
            manager->requestPlayRange(stampWithBeat(0.0), nullptr);
            [[fallthrough]];
        case 0xFB:
            _writer.clockCount = -1;
            _writer.clockInterval = kDefaultInterval;
            _writer.referenceTime = time;
            ++_writer.foldEpoch;
            publish();
            _lastClockMessageTime = time;
            // The message's own time stands in for a previous clock, so the first clock's interval
            // is measured from here.
            _lastProcessedTime = time;
            _smoothedInterval1 = kDefaultInterval;
            _smoothedInterval2 = kDefaultInterval;
            // The slots and their sum must be cleared together, because countClocks updates the
            // sum by differences from the slots.
            std::fill(std::begin(_arrivals), std::end(_arrivals), 0.0);
            _arrivalSum = 0.0;
            manager->requestPlay(GNAudioTimeManager::PlayModeSynchronous);
            break;
        case 0xFC:
            manager->requestStop();
            // Clocks are numbered from 0, so count + 1 have passed: after number 23 the base moves
            // on by 24/24 = 1 quarter note, and a continue resumes there.
            _writer.beatBase += (_writer.clockCount + 1) * kBeatsPerClock;
            _writer.clockCount = -1;
            publish();
            break;
        case 0xF8:
            // Just one clock has been counted and another follows within 2 ms: it moves the base
            // on by 1/24 instead of being counted, so the tiny gap stays out of the interval
            // estimate.
            if (_writer.clockCount + clocks == 0 && time - _lastClockMessageTime < 0.002) {
                _writer.beatBase += kBeatsPerClock;
                publish();
            } else {
                ++clocks;
            }
            _lastClockMessageTime = time;
            break;
        default: break;
        }
    }
    if (clocks > 0)
        countClocks(clocks, time);
    _timeLock->unlock();
}

// Under the lock: the packet's clocks all arrived at `time`.
void GNMidiClockReceiver::countClocks(int32_t clocks, double time)
{
    double interval = _writer.clockInterval;
    int32_t j = _writer.clockCount;
    // The caller ensures that `clocks` is above 0. Three clocks in a packet 0.06 s after the
    // previous one count as 0.02 s each.
    const double average = (time - _lastProcessedTime) / clocks;
    _lastProcessedTime = time;
    const bool recording = _isRecording.load(std::memory_order_acquire)
        && GNAudioTimeManager::getSharedTimeManager()->isPlaying();
    int32_t v = j;
    for (int32_t k = 0; k < clocks; ++k) {
        v = j + 1;
        // Must come before the slot is overwritten below: recordClock may still need the arrival
        // of clock v - 9, which sits in slot v % 9.
        if (recording)
            recordClock(v, time);
        // The old arrival leaves the sum as the new one enters. With clocks 1 to 9 at 0.02 to 0.18
        // s the mean is 0.10, and four intervals of 0.02 bring the reference time to 0.18.
        _arrivalSum += time - _arrivals[v % 9];
        _intervals[v % 5] = average;
        _arrivals[v % 9] = time;
        if (j >= 5) {
            // Two smoothing stages in a row: with both at 0.020 and a median of 0.025, the first
            // moves to 0.021 and the second only to 0.0202.
            const double median = medianOfFive(_intervals);
            _smoothedInterval1 = 0.8 * _smoothedInterval1 + 0.2 * median;
            _smoothedInterval2 = 0.8 * _smoothedInterval2 + 0.2 * _smoothedInterval1;
            interval = _smoothedInterval2;
        } else if (j == 4) {
            // Clock 5 has just replaced slot 0, which held the gap before clock 0, so the five
            // values are now gaps between counted clocks and can seed both stages.
            const double median = medianOfFive(_intervals);
            _smoothedInterval1 = median;
            _smoothedInterval2 = median;
            interval = median;
        } else {
            interval = average;
        }
        j = v;
    }
    // The mean of the last nine arrivals lies four clocks back.
    _writer.referenceTime = v < 9 ? time : _arrivalSum * kOneNinth + 4.0 * interval;
    _writer.clockCount = v;
    _writer.clockInterval = interval;
    publish();
}

// Under the lock.
void GNMidiClockReceiver::recordClock(int32_t number, double time)
{
    if (!_recording)
        return;
    // Clock 0 begins a new count, so stamps from an earlier one are discarded.
    if (number == 0)
        _recording->removeAllObjects();
    if (_recording->getCount() == 0 && number > 0) {
        // The clocks before this one, oldest first: the last nine at their
        // arrival times, the others a clock interval apart before them.
        double earlier = time;
        // For number 12, clocks 11 to 3 come from the ring and 2 to 0 are extrapolated. Each goes
        // in at the front, which leaves the list in ascending order.
        for (int32_t n = number - 1; n >= 0; --n) {
            earlier = number - n <= 9 ? _arrivals[n % 9] : earlier - _writer.clockInterval;
            GNAudioTimeStamp* stamp = stampWithBeat(n * kBeatsPerClock + _writer.beatBase);
            stamp->setSystemTime(earlier);
            _recording->insertObjectAtIndex(stamp, 0);
        }
    }
    GNAudioTimeStamp* stamp = stampWithBeat(number * kBeatsPerClock + _writer.beatBase);
    stamp->setSystemTime(time);
    _recording->addObject(stamp);
}

double GNMidiClockReceiver::getBeatAtSystemTime(double seconds)
{
    const Position position = _position.read();
    const double interval
        = position.clockCount > 0 && position.clockInterval > 0.0 ? position.clockInterval : kDefaultInterval;
    const double clocks = (seconds - position.referenceTime) / interval;
    const double beat = (clocks + position.clockCount) * kBeatsPerClock + position.beatBase;

    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (manager->getCycleMode() != 1 || manager->getPlayRangeStop() || isRecording())
        return beat;
    double start = 0.0;
    double stop = 0.0;
    if (!manager->getBeatOfStamp(manager->getCycleStart(), &start) || !manager->getBeatOfStamp(manager->getCycleStop(), &stop))
        return beat;
    const double length = stop - start;
    // Also keeps the loop below from running forever on a length of 0 or less.
    if (!(length > kBeatsPerClock))
        return beat;
    double fold = _cycleFold.load(std::memory_order_relaxed);
    // A new epoch means the count began afresh, so the cycles subtracted so far no longer apply.
    if (_foldEpochSeen.exchange(position.foldEpoch, std::memory_order_relaxed) != position.foldEpoch)
        fold = 0.0;
    // The fold carries over between calls. In a cycle from 4 to 8, beat 8.5 gives a fold of -4 and
    // returns 4.5; at beat 12.2 the fold becomes -8 and the result 4.2.
    while (beat + fold >= stop)
        fold -= length;
    _cycleFold.store(fold, std::memory_order_relaxed);
    return beat + fold;
}

// The lock keeps the MIDI thread from appending while the list is handed over and replaced.
// Passing true during a recording ends that one and begins another.
void GNMidiClockReceiver::setRecording(bool recording)
{
    _timeLock->lock();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (_recording && manager->recordsMidiClock())
        manager->requestRecordedMidiClock(_recording);
    _recording.reset();
    if (recording) {
        _recording = GNList::allocAndInit();
        _recording->ensureCapacity(kRecordingRoom);
    }
    _isRecording.store(recording, std::memory_order_release);
    _timeLock->unlock();
}

GNList* GNMidiClockReceiver::createRecordingCopy()
{
    // Keeps recordClock from changing the list while it is copied.
    _timeLock->lock();
    GNList* copy = _recording ? GNList::createWithList(_recording) : nullptr;
    _timeLock->unlock();
    return copy;
}
