/*
 * Sends MIDI clock that follows the transport. During playback timeManagerWillProcessBuffer finds
 * the clocks that fall into the buffer and sends them stamped with their system times; starting,
 * stopping and play-range changes send position, continue and stop messages. `_nextClockBeat` ties
 * these together: sending a position sets it, and the buffer callback moves it on clock by clock.
 * The clock packet and one relocation packet are built in initObject and sent again with new
 * times, while the other messages get a new packet each.
 */
#include "GNAudio/GNMidiClockSender.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNMidiClockSender, GNMidiSender) { }

GNMidiClockSender::GNMidiClockSender() = default;
GNMidiClockSender::~GNMidiClockSender() = default;

void GNMidiClockSender::initObject()
{
    GNMidiSender::initObject();
    _packet = GNMidiEventPacket::allocAndInit();
    _packet->setEventWithTime(GNMidiEvent::createWithStatus(0xF8), 0.0);
    // Both forms exist before the audio thread sends it: no destination
    // makes one there.
    _packet->getData();
    GNMidiEvent* position = GNMidiEvent::create();
    position->setSongPosition(0.0, false);
    _relocation = GNMidiEventPacket::packetWithEvents(
        GNList::createWithObjects(GNMidiEvent::createWithStatus(0xFC), position, GNMidiEvent::createWithStatus(0xFB)),
        0.0);
    _relocationPosition = position;
    GNData* bytes = _relocation->getData();
    // The bytes are FC, F2, low, high, FB, so the position's data sits at indexes 2 and 3, where
    // relocate writes it. They stay locked until releaseObjects because `_relocationBytes` points
    // into them.
    GN_ASSERT(bytes && bytes->getLength() == 5);
    bytes->lock();
    _relocationBytes = static_cast<uint8_t*>(bytes->bytes());
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->addObserver(this, GNAudioTimeManagerGetPlayRangeChangedNotification(), nullptr);
}

void GNMidiClockSender::releaseObjects()
{
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    _packet.reset();
    if (_relocation) {
        // Balances the lock taken in initObject, and has to happen while the packet can still be
        // asked for its data.
        _relocation->getData()->unlock();
        _relocation.reset();
    }
    _relocationPosition = nullptr;
    // With this null, the relocate that takes a system time returns without sending.
    _relocationBytes = nullptr;
    GNMidiSender::releaseObjects();
}

void GNMidiClockSender::timeManagerWillProcessBuffer(GNAudioTimeManager* timeManager, int32_t)
{
    _isPlaying.store(true, std::memory_order_release);
    GNAudioDevice* device = GNAudioDevice::getCurrentDevice();
    GNAudioTimeEnvironment* environment = timeManager ? timeManager->getTimeEnvironment() : nullptr;
    GNAudioTimeStamp* stamp = timeManager ? timeManager->getCurrentTimeStamp() : nullptr;
    if (!device || !environment || !environment->isTempoValid() || !stamp || !stamp->isBeatValid()
        || !stamp->isSystemTimeValid())
        return;
    const double beat = stamp->getBeat();
    const double systemTime = stamp->getSystemTime();
    const double beatsInBuffer = environment->getTempo() * timeManager->getSongTimeIncrement() * _minutesPerSecond;
    // A buffer that advances no song time has no clock to send.
    if (!(beatsInBuffer > 0.0) || device->getSampleRate() <= 0.0)
        return;
    const double endBeat = beat + beatsInBuffer;
    // Uses the buffer's real duration: 480 frames at 48000 Hz last 0.01 s, so 0.02 beats in the
    // buffer give 0.5 s per beat, and a clock 0.01 beats in is stamped 0.005 s after the buffer's
    // start.
    const double secondsPerBeat = (device->getPreferredBufferSize() / device->getSampleRate()) / beatsInBuffer;
    // A clock exactly on the end beat is sent now; the step past it keeps the next buffer from
    // sending it again. A jump of the transport is not detected here, so `_nextClockBeat` has to
    // be set by a relocation.
    while (_nextClockBeat <= endBeat) {
        _packet->setTime(systemTime + secondsPerBeat * (_nextClockBeat - beat));
        sendPacketInRealTime(_packet.get());
        _nextClockBeat += _beatsPerClock;
    }
}

void GNMidiClockSender::timeManagerWillStartPlaying(GNAudioTimeManager*)
{
    // The position goes first, so that the continue resumes from it. This also covers a start at
    // beat 0, for which no separate start message is sent.
    sendCurrentPosition();
    sendContinue(GNAudioGetTime());
}

void GNMidiClockSender::timeManagerDidStopPlaying(GNAudioTimeManager*)
{
    _isPlaying.store(false, std::memory_order_release);
    sendStop(GNAudioGetTime());
}

void GNMidiClockSender::handleNotification(GNNotification* notification)
{
    // Ignored during playback, because sendCurrentPosition would overwrite the `_nextClockBeat`
    // that the buffer callback is advancing.
    if (notification && notification->getName()
        && notification->getName()->isEqual(GNAudioTimeManagerGetPlayRangeChangedNotification()) && !isPlaying()
        && !GNAudioTimeManager::getSharedTimeManager()->isPlaying())
        sendCurrentPosition();
}

void GNMidiClockSender::sendStatus(uint8_t status, double systemTime)
{
    receivePacket(GNMidiEventPacket::packetWithEvent(GNMidiEvent::createWithStatus(status), systemTime));
}

// Returns the beat that the message really encodes, which may differ from the one asked for.
// Callers continue the clock from the returned beat, so sender and receiver count from the same
// place.
double GNMidiClockSender::sendSongPosition(double beat, double systemTime)
{
    GNMidiEvent* event = GNMidiEvent::create();
    const double encoded = event->setSongPosition(beat, false);
    receivePacket(GNMidiEventPacket::packetWithEvent(event, systemTime));
    return encoded;
}

void GNMidiClockSender::sendContinue(double systemTime)
{
    sendStatus(0xFB, systemTime);
}

void GNMidiClockSender::sendStop(double systemTime)
{
    sendStatus(0xFC, systemTime);
}

void GNMidiClockSender::sendCurrentPosition()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    double beat = 0.0;
    // Without a usable play-range start, the position sent is the beginning of the song.
    if (!manager->getBeatOfStamp(manager->getPlayRangeStart(), &beat))
        beat = 0.0;
    _nextClockBeat = sendSongPosition(beat, GNAudioGetTime());
}

// Stop, position and continue share one time and must keep this order. Each gets a newly made
// packet, unlike in the overload below.
void GNMidiClockSender::relocate(double beat)
{
    const double now = GNAudioGetTime();
    sendStop(now);
    _nextClockBeat = sendSongPosition(beat, now);
    sendContinue(now);
}

void GNMidiClockSender::relocate(double beat, double systemTime) noexcept
{
    if (!_relocationBytes)
        return;
    // The position is split into two 7-bit halves: beat 50 is 200 sixteenths, which gives low 72
    // and high 1, since 1 * 128 + 72 = 200.
    const int32_t sixteenths = GNMidiEvent::getSongPositionSixteenths(beat, false);
    const auto low = static_cast<uint8_t>(sixteenths & 0x7F);
    const auto high = static_cast<uint8_t>((sixteenths >> 7) & 0x7F);
    // Both forms say the same: a destination may read either.
    _relocationPosition->setBytes(0xF2, low, high);
    _relocationBytes[2] = low;
    _relocationBytes[3] = high;
    _relocation->setTime(systemTime);
    sendPacketInRealTime(_relocation.get());
    // Taken from the whole sixteenths sent, not from `beat`, so the next clock lies on the
    // position the receiver was given: 200 * 0.25 = 50.
    _nextClockBeat = sixteenths * 0.25;
}
