#include "tests/GNAudio/support/EngineTestSupport.h"

#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"

#include <cstdio>
#include <thread>

GN_DEFINE_CLASS(RecordingDevice, GNAudioNullDevice) { }

void TestClock::waitStep()
{
    steps.fetch_add(1);
    if (step.load() != 0.0)
        advance(step.load());
    if (onWaitStep)
        onWaitStep();
    else
        std::this_thread::yield();
}

void RecordingComponent::receivePacket(GNMidiEventPacket* packet)
{
    GNList* events = packet->getEvents();
    std::lock_guard<std::mutex> guard(_mutex);
    for (int32_t i = 0; events && i < events->getCount(); ++i) {
        auto* event = static_cast<GNMidiEvent*>(events->getObjectAtIndex(i));
        const uint8_t* bytes = event->getBytes();
        _messages.push_back({ std::vector<uint8_t>(bytes, bytes + event->getByteCount()), packet->getTime() });
    }
}

std::vector<ReceivedMessage> RecordingComponent::takeMessages()
{
    std::lock_guard<std::mutex> guard(_mutex);
    std::vector<ReceivedMessage> messages;
    messages.swap(_messages);
    return messages;
}

std::vector<ReceivedMessage> RecordingComponent::messagesWithStatus(uint8_t status)
{
    std::lock_guard<std::mutex> guard(_mutex);
    std::vector<ReceivedMessage> found;
    for (const ReceivedMessage& message : _messages)
        if (!message.bytes.empty() && message.bytes[0] == status)
            found.push_back(message);
    return found;
}

void RecordingComponent::clear()
{
    std::lock_guard<std::mutex> guard(_mutex);
    _messages.clear();
}

GNOwned<RecordingDevice> RecordingDevice::createNamed(const char* name)
{
    GNOwned<RecordingDevice> device = RecordingDevice::allocAndInit();
    device->_name = GNString::createWithCString(name);
    return device;
}

void RecordingDevice::loadDriver()
{
    ++loadAttempts;
    if (!loadable) {
        appendErrorMessage(GNString::createWithCString("The driver is missing."));
        return;
    }
    GNAudioNullDevice::loadDriver();
}

void RecordingDevice::hostLocate(double beat)
{
    char text[64];
    std::snprintf(text, sizeof text, "locate %g", beat);
    hostCalls.push_back(text);
}

void RecordingDevice::hostSetTempo(double beatsPerMinute)
{
    char text[64];
    std::snprintf(text, sizeof text, "tempo %g", beatsPerMinute);
    hostCalls.push_back(text);
}

void RecordingDevice::hostSetSignature(int32_t numerator, int32_t denominator)
{
    char text[64];
    std::snprintf(text, sizeof text, "signature %d/%d", numerator, denominator);
    hostCalls.push_back(text);
}

void RecordingDevice::hostSetCycle(double startBeat, double stopBeat, bool on)
{
    char text[64];
    std::snprintf(text, sizeof text, "cycle %g %g %s", startBeat, stopBeat, on ? "on" : "off");
    hostCalls.push_back(text);
}

void RecordingDevice::setHostRecordState(int32_t active, int32_t stereo, int32_t record)
{
    char text[64];
    std::snprintf(text, sizeof text, "record %d %d %d", active, stereo, record);
    hostCalls.push_back(text);
}

void resetEngine()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
    manager->setDelegate(nullptr);
    manager->setDevice(nullptr);
    // Whatever an earlier case left queued is worked now, then undone below.
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->fireQueuedNotifications();
    manager->processRequests();
    manager->setNotifiesOnStart(true);
    manager->setNotifiesOnStop(true);
    manager->setPostsNotifications(false);
    if (manager->isGoingToPlay())
        manager->finishStarting();
    if (manager->isGoingToStop())
        manager->finishStopping();
    manager->stopPlaying();
    manager->setQueuesHostStart(true);
    manager->setQueuesHostStop(true);
    manager->setFollowsHostTransport(true);
    manager->setCurrentTimeStamp(nullptr);
    manager->setInputTimeStamp(nullptr);
    manager->setTimeEnvironment(nullptr);
    manager->setSongTimeIncrement(0.0);
    manager->_setPlayRange(nullptr, nullptr);
    manager->_setCycleRange(nullptr, nullptr);
    manager->_setCycleMode(0);
    manager->_setSignature(0, 0);
    manager->setRecordsMidiClock(false);
    manager->setPostsNotifications(true);
    GNAudioDevice::resetCurrentDevice();
    while (GNAudioDevice::isProcessingLocked())
        GNAudioDevice::unlockProcessing();
    GNAudioDevice::setIgnoreBufferUnderruns(false);
    GNAudioDevice::setRestoresChannelCounts(false);
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    for (const char* key : { "GNDefaultAudioDeviceName", "GNDefaultAudioSampleRate", "GNDefaultAudioBufferSize",
             "GNDefaultAudioInputChannelCount", "GNDefaultAudioOutputChannelCount" })
        preferences->setObjectForKey(nullptr, GNString::createWithCString(key));
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->fireQueuedNotifications();
}
