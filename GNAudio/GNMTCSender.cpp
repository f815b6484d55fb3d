/*
 * Generates MIDI time code from the transport's song time. At each start and at play-range changes
 * while stopped, a full frame announces the position and sets the time of the next quarter frame.
 * From there each processed buffer sends the quarter frames that fall due by its end, advancing
 * the next time and the piece, which runs from 0 to 7. One preallocated packet is rewritten for
 * all of them, while full frames create their own.
 */
#include "GNAudio/GNMTCSender.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiSystemExclusiveEvent.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"

#include <cmath>
#include <cstring>

GN_DEFINE_CLASS(GNMTCSender, GNMidiSender) { }

GNMTCSender::GNMTCSender() = default;
GNMTCSender::~GNMTCSender() = default;

namespace {

// Seconds of a quarter frame at frame-rate types 0 to 3.
constexpr double kQuarterFrameDurations[] = { 1.0 / 96.0, 0.01, 0.008341675, 1.0 / 120.0 };

} // namespace

void GNMTCSender::initObject()
{
    GNMidiSender::initObject();
    // The placeholder already has the two bytes of a quarter frame, the size that is later
    // overwritten in place.
    const uint8_t silence[2] = { 0xF1, 0x00 };
    _packet = GNMidiEventPacket::allocAndInit();
    _packet->setDataWithTime(GNData::createWithBytes(silence, 2), 0.0);
    // Both forms exist before the audio thread sends it; each quarter frame
    // rewrites the bytes of both in place.
    _packetData = _packet->getData();
    _packetEvent = static_cast<GNMidiEvent*>(_packet->getEvents()->getObjectAtIndex(0));
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->addObserver(this, GNAudioTimeManagerGetPlayRangeChangedNotification(), nullptr);
}

void GNMTCSender::releaseObjects()
{
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    // Both pointers lead into the packet, so they are cleared before it is let go.
    _packetData = nullptr;
    _packetEvent = nullptr;
    _packet.reset();
    GNMidiSender::releaseObjects();
}

void GNMTCSender::setFrameRateType(int32_t frameRateType)
{
    // Type 5 is 29.97 drop-frame under its other number.
    if (frameRateType == 5)
        frameRateType = 2;
    if (frameRateType < 0 || frameRateType > 3) {
        GNLog("GNMTCSender: frame-rate type %d cannot be sent as MIDI time code (24, 25, 29.97 drop-frame and 30 "
              "frames per second are types 0 to 3, 29.97 drop-frame also 5); the sender keeps type %d.",
            frameRateType, _frameRateType);
        return;
    }
    _frameRateType = frameRateType;
    _quarterFrameDuration = kQuarterFrameDurations[frameRateType];
    // The eight pieces describe one time taken at piece 0, so a new rate begins a new group on a
    // frame boundary of that rate.
    _nextQuarterFrameTime = GNAudioRoundSecondsToSMPTEFrame(_nextQuarterFrameTime, frameRateType);
    _piece = 0;
}

void GNMTCSender::timeManagerWillProcessBuffer(GNAudioTimeManager* timeManager, int32_t)
{
    _isPlaying.store(true, std::memory_order_release);
    GNAudioDevice* device = GNAudioDevice::getCurrentDevice();
    GNAudioTimeStamp* stamp = timeManager ? timeManager->getCurrentTimeStamp() : nullptr;
    if (!device || !stamp || !stamp->isSongTimeValid() || !stamp->isSystemTimeValid())
        return;
    const double increment = timeManager->getSongTimeIncrement();
    // A buffer that advances no song time has no quarter frame to send.
    if (!(increment > 0.0) || device->getSampleRate() <= 0.0)
        return;
    const double systemTime = stamp->getSystemTime();
    const double song = stamp->getSongTime() - timeManager->getSyncOffset();
    const double end = song + increment;
    // System seconds that pass per song second. A buffer of 512 frames at 48000 Hz lasts 0.01067
    // s; if it advances the song by 0.00533 s, the factor is 2 and quarter frames go out at half
    // the pace.
    const double secondsPerSong = (device->getPreferredBufferSize() / device->getSampleRate()) / increment;
    // More than half a second apart means that the song has jumped, so the schedule starts again
    // from here. Without this a jump forward would send a burst of overdue quarter frames, and one
    // backward would send none until the song caught up.
    if (std::fabs(song - _nextQuarterFrameTime) > 0.5) {
        _nextQuarterFrameTime = GNAudioRoundSecondsToSMPTEFrame(song, _frameRateType);
        _piece = 0;
    }
    // At 24 frames per second a quarter frame lasts 0.0104 s, so a buffer that advances the song
    // by 0.0213 s sends two or three.
    while (_nextQuarterFrameTime <= end) {
        // The time is taken once per group; the later pieces go on describing it although two
        // frames pass before the group ends.
        if (_piece == 0)
            GNAudioConvertSecondsToSMPTE(&_time, _nextQuarterFrameTime, _frameRateType);
        uint8_t bytes[2];
        GNMidiFillQuarterFrame(bytes, _piece, _time);
        _packetData->lock();
        std::memcpy(_packetData->bytes(), bytes, 2);
        _packetData->unlock();
        _packetEvent->setBytes(bytes[0], bytes[1], 0);
        // The distance into the buffer is scaled from song to system seconds. An overdue quarter
        // frame gets a time before the start of the buffer.
        _packet->setTime(systemTime + (_nextQuarterFrameTime - song) * secondsPerSong);
        sendPacketInRealTime(_packet.get());
        _nextQuarterFrameTime += _quarterFrameDuration;
        _piece = (_piece + 1) % 8;
    }
}

void GNMTCSender::timeManagerWillStartPlaying(GNAudioTimeManager*)
{
    sendCurrentPosition();
    _piece = 0;
}

void GNMTCSender::timeManagerDidStopPlaying(GNAudioTimeManager*)
{
    _isPlaying.store(false, std::memory_order_release);
}

void GNMTCSender::handleNotification(GNNotification* notification)
{
    // The sender's own flag rises with the first processed buffer, so the manager is asked as well
    // to cover the moments between the start and that buffer.
    if (notification && notification->getName()
        && notification->getName()->isEqual(GNAudioTimeManagerGetPlayRangeChangedNotification()) && !isPlaying()
        && !GNAudioTimeManager::getSharedTimeManager()->isPlaying())
        sendCurrentPosition();
}

double GNMTCSender::sendFullFrame(double songSeconds, double systemTime)
{
    GNAudioSMPTETime time {};
    GNAudioConvertSecondsToSMPTE(&time, songSeconds < 0.0 ? 0.0 : songSeconds, _frameRateType);
    GNMidiSystemExclusiveEvent* event = GNMidiSystemExclusiveEvent::create();
    event->setFullFrameTime(time);
    receivePacket(GNMidiEventPacket::packetWithEvent(event, systemTime));
    // Converted back from the time code that was sent, so the quarter frames that follow continue
    // from that frame and not from a point inside it.
    return GNAudioConvertSMPTEToSeconds(time);
}

void GNMTCSender::sendCurrentPosition()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    double song = 0.0;
    // A play-range start that has no song time counts as the beginning of the song.
    if (!manager->getSongTimeOfStamp(manager->getPlayRangeStart(), &song))
        song = 0.0;
    _nextQuarterFrameTime = sendFullFrame(song - manager->getSyncOffset(), GNAudioGetTime());
}
