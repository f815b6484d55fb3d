/*
 * Turns incoming MIDI time code into a song time and into play, stop and position requests.
 * Quarter frames fill a ring of arrival times and, nibble by nibble, an assembled time; message
 * type 7 completes that time and publishes it with its estimated system time through the sequence
 * lock. getSongTimeAtSystemTime extrapolates from that published pair without taking the time
 * lock, under which the packets are handled. The request flags are kept beside the transport
 * requests so that a repeated condition does not queue the same request again.
 */
#include "GNAudio/GNMTCReceiver.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiSystemExclusiveEvent.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"

#include <cmath>

GN_DEFINE_CLASS(GNMTCReceiver, GNMidiComponent) { }

GNMTCReceiver::GNMTCReceiver() = default;
GNMTCReceiver::~GNMTCReceiver() = default;

namespace {

// The divisor has to equal kArrivals, since this factor turns the running sum of the ring into its
// mean.
constexpr double kAveraging = 1.0 / 17.0;
// Seconds of a quarter frame by the rate code that the last quarter frame
// (message type 7) carries: 24, 25, 29.97 drop-frame and 30 frames per second.
constexpr double kQuarterFrameDurations[] = { 1.0 / 96.0, 1.0 / 100.0, 1.0 / 119.88, 1.0 / 120.0 };
constexpr double kSilence = 0.2;

GNAudioTimeStamp* stampWithSongTime(double seconds)
{
    return GNAudioTimeStamp::timeStampWithSongTime(seconds);
}

// Replaces one half of the byte and keeps the other, so the low and the high piece can come in
// either order. With field 0x0A, the value 1 as the high half gives 0x1A, which is 26.
void setNibble(int16_t& field, uint8_t value, bool high)
{
    field = static_cast<int16_t>(high ? ((field & 0x0F) | ((value & 0x0F) << 4)) : ((field & 0xF0) | (value & 0x0F)));
}

} // namespace

void GNMTCReceiver::initObject()
{
    GNMidiComponent::initObject();
    _timeLock = GNLock::allocAndInit();
}

void GNMTCReceiver::releaseObjects()
{
    _timeLock.reset();
    GNMidiComponent::releaseObjects();
}

void GNMTCReceiver::receivePacket(GNMidiEventPacket* packet)
{
    GNList* events = packet ? packet->getEvents() : nullptr;
    if (!events)
        return;
    // One time serves the whole packet: quarter frames that share a packet count as having arrived
    // together.
    const double time = packet->getTime();
    _timeLock->lock();
    for (int32_t i = 0; i < events->getCount(); ++i) {
        auto* event = static_cast<GNMidiEvent*>(events->getObjectAtIndex(i));
        if (event->getStatus() == 0xF1) {
            receiveQuarterFrame(event->getQuarterFramePiece(), event->getQuarterFrameValue(), time);
        } else if (event->isSystemExclusive()) {
            auto* exclusive = static_cast<GNMidiSystemExclusiveEvent*>(event);
            if (exclusive->isFullFrameTimeCode())
                receiveFullFrame(exclusive->getFullFrameTime());
        }
    }
    _timeLock->unlock();
}

// Under the lock.
void GNMTCReceiver::receiveQuarterFrame(uint8_t messageType, uint8_t value, double time)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const bool holding = isHolding();
    // A gap of more than 0.2 s means that the master had stopped. When not holding, clearing the
    // flags lets the test below begin a new run with this very message; while holding, the
    // transport is asked to stop instead.
    if (time - _lastQuarterFrameTime.load(std::memory_order_relaxed) > kSilence) {
        if (holding) {
            manager->requestStop();
            _stopRequested.store(true, std::memory_order_release);
        } else {
            _playRequested.store(false, std::memory_order_release);
            _stopRequested.store(false, std::memory_order_release);
            _running.store(false, std::memory_order_release);
        }
    }
    // Quarter frames of the first 0.1 s after resume start no run; the first one later than that
    // does.
    if (!holding && !isRunning() && time - _resumeTime > _timeout) {
        _running.store(true, std::memory_order_release);
        _sawPieceZero = false;
        _positionRequested = false;
        _quarterFrameCount = 0;
        // As if quarter frames had come at the current rate up to now.
        _arrivalSum = 0.0;
        // At 0.01 s per quarter frame the ring gets the times from 0.17 s to 0.01 s ago. The
        // message in hand then replaces the oldest, the mean becomes 0.08 s ago, and adding eight
        // quarter frames gives exactly now, so the estimate is usable from the first message on.
        for (int32_t k = 0; k < kArrivals; ++k) {
            _arrivals[k] = time - (kArrivals - k) * _quarterFrameDuration;
            _arrivalSum += _arrivals[k];
        }
        _estimatedFrameTime = time;
        // Until message type 7 completes a time, the published pair joins this system time to the
        // previous song time.
        _writer.systemTime = time;
        _reference.write(_writer);
    }
    // The slot to overwrite holds the oldest arrival, so the sum is kept up to date by one
    // subtraction and one addition instead of a pass over the ring.
    const int32_t slot = _quarterFrameCount % kArrivals;
    _arrivalSum += time - _arrivals[slot];
    _arrivals[slot] = time;
    _lastQuarterFrameTime.store(time, std::memory_order_relaxed);
    ++_quarterFrameCount;

    switch (messageType) {
    case 0:
        setNibble(_assembled.frames, value, false);
        _sawPieceZero = true;
        // The mean arrival lies eight quarter frames back.
        _estimatedFrameTime = _arrivalSum * kAveraging + 8.0 * _quarterFrameDuration;
        break;
    case 1: setNibble(_assembled.frames, value, true); break;
    case 2: setNibble(_assembled.seconds, value, false); break;
    case 3: setNibble(_assembled.seconds, value, true); break;
    case 4: setNibble(_assembled.minutes, value, false); break;
    case 5: setNibble(_assembled.minutes, value, true); break;
    case 6: setNibble(_assembled.hours, value, false); break;
    case 7: {
        // Bit 0 is bit 4 of the hours and bits 1 and 2 are the rate code. The value 3 adds 16
        // hours and selects rate 1, 25 frames per second.
        _assembled.hours = static_cast<int16_t>((_assembled.hours & 0x0F) | ((value & 1) << 4));
        const int32_t rate = (value >> 1) & 3;
        _assembled.frameRateType = rate;
        _quarterFrameDuration = kQuarterFrameDurations[rate];
        // The hours are cleared in the copy, so the assembled nibbles stay as the master sent
        // them.
        _time = _assembled;
        if (ignoresHours())
            _time.hours = 0;
        const double songTime = GNAudioConvertSMPTEToSeconds(_time);
        // Complete times normally lie eight quarter frames apart, at most 0.083 s at 24 frames per
        // second, so a difference above 0.2 s from the last published time is a jump of the
        // master.
        if (holding && !_stopRequested.load(std::memory_order_acquire)
            && std::fabs(songTime - _writer.songTime) > kSilence) {
            manager->requestStop();
            _stopRequested.store(true, std::memory_order_release);
        }
        _writer.systemTime = _estimatedFrameTime;
        _writer.songTime = songTime;
        _reference.write(_writer);
        // This test stands before the one that requests the position, so the first whole time
        // positions the transport and the next one starts it. Swapped, both requests would go out
        // with the same message.
        if (!holding && _positionRequested && !_playRequested.load(std::memory_order_acquire)) {
            manager->requestPlay(GNAudioTimeManager::PlayModeSynchronous);
            _playRequested.store(true, std::memory_order_release);
        }
        // A run that began in the middle of a group still holds old nibbles, so the position waits
        // for a group whose piece 0 was seen.
        if (_sawPieceZero && !_positionRequested) {
            manager->requestPlayRange(stampWithSongTime(songTime), nullptr);
            _positionRequested = true;
        }
        break;
    }
    default: break;
    }
}

// Under the lock.
void GNMTCReceiver::receiveFullFrame(GNAudioSMPTETime time)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Both values are stored even while holding, because resume may still need them to position
    // the transport.
    _fullFrameSongTime = GNAudioConvertSMPTEToSeconds(time) + manager->getSyncOffset();
    _fullFrameSystemTime = GNAudioGetTime();
    if (!isHolding()) {
        manager->requestPlayRange(stampWithSongTime(_fullFrameSongTime), nullptr);
    } else if (!_stopRequested.exchange(true, std::memory_order_acq_rel)) {
        manager->requestStop();
    }
}

double GNMTCReceiver::getSongTimeAtSystemTime(double seconds)
{
    const Reference reference = _reference.read();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // The exchange comes last and decides between threads that ask at the same moment: the one
    // that finds the flag still clear queues the stop.
    if (isHolding() && !_stopRequested.load(std::memory_order_acquire)
        && !_playRequested.load(std::memory_order_acquire)
        && GNAudioGetTime() - _lastQuarterFrameTime.load(std::memory_order_relaxed) > _timeout
        && !_stopRequested.exchange(true, std::memory_order_acq_rel))
        manager->requestStop();
    // With a reference of system time 10.0 and song time 5.0, asking for 10.25 gives 5.25 plus the
    // sync offset.
    return seconds - reference.systemTime + reference.songTime + manager->getSyncOffset();
}

// Under the lock.
void GNMTCReceiver::setHoldingAndClearRequests(bool holding)
{
    _holding.store(holding, std::memory_order_release);
    _playRequested.store(false, std::memory_order_release);
    _stopRequested.store(false, std::memory_order_release);
    // Clearing this makes the first accepted quarter frame after resume begin a new run with a
    // fresh ring.
    _running.store(false, std::memory_order_release);
}

void GNMTCReceiver::hold()
{
    _timeLock->lock();
    setHoldingAndClearRequests(true);
    _timeLock->unlock();
}

void GNMTCReceiver::resume()
{
    _timeLock->lock();
    setHoldingAndClearRequests(false);
    _resumeTime = GNAudioGetTime();
    // A full frame that came while holding did not move the transport. One less than 0.2 s old is
    // applied now; a system time of 0 means that none has come yet.
    if (_fullFrameSystemTime != 0.0 && _resumeTime - _fullFrameSystemTime < 2.0 * _timeout)
        GNAudioTimeManager::getSharedTimeManager()->requestPlayRange(stampWithSongTime(_fullFrameSongTime), nullptr);
    _timeLock->unlock();
}

GNAudioSMPTETime GNMTCReceiver::getTime()
{
    _timeLock->lock();
    const GNAudioSMPTETime time = _time;
    _timeLock->unlock();
    return time;
}

double GNMTCReceiver::getQuarterFrameDuration()
{
    _timeLock->lock();
    const double duration = _quarterFrameDuration;
    _timeLock->unlock();
    return duration;
}
