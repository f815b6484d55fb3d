#include "GNAudio/GNAudioEngineHost.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioHostTimer.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiFileReader.h"
#include "GNAudio/GNReWireAudioProcessor.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformThread.h"

#include <algorithm>
#include <string>

GN_DEFINE_CLASS(GNAudioEngineHost, GNObject) { }

namespace {

GNObject* startTimer(GNSoundFile::TimerFunction function, void* argument, double interval)
{
    return GNAudioHostTimer::scheduledTimerWithFunction(function, argument, interval);
}

void stopTimer(GNObject* timer)
{
    if (auto* hostTimer = dynamic_cast<GNAudioHostTimer*>(timer))
        hostTimer->invalidate();
}

// A step of the pass: what it raises is logged and the pass goes on.
template <typename Step>
void runLoggedStep(const char* what, Step step)
{
    GN_DURING
        step();
    GN_HANDLER
        GNString* name = localException->getName();
        GNLog("Exception %s in %s of the engine host; the host goes on.", name ? name->getCString() : "?", what);
    GN_ENDHANDLER
}

// The outside decoder's progress, in the log: its message, every tenth
// reached and its end.
int gDecodingTenths = -1;

void logDecodingBegins(GNString*, GNString* message)
{
    gDecodingTenths = -1;
    GNLog("%s", message ? message->getCString() : "Decoding");
}

void logDecodingProgress(float value)
{
    const int tenths = static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 10.0f);
    if (tenths == gDecodingTenths)
        return;
    gDecodingTenths = tenths;
    GNLog("Decoding: %d %%", tenths * 10);
}

void logDecodingEnds()
{
    gDecodingTenths = -1;
    GNLog("Decoding ended.");
}

// The host started last, whose mixer the control surfaces reach.
GNAudioEngineHost* gStartedHost = nullptr;

GNAudioMixer* getStartedHostMixer()
{
    return gStartedHost ? gStartedHost->getMixer() : nullptr;
}

} // namespace

GNAudioEngineHost::GNAudioEngineHost() = default;
GNAudioEngineHost::~GNAudioEngineHost() = default;

GNSoundFile::ProgressHooks GNAudioEngineHost::getLoggedDecoderProgressHooks()
{
    GNSoundFile::ProgressHooks decoding;
    decoding.begin = &logDecodingBegins;
    decoding.setProgress = &logDecodingProgress;
    decoding.end = &logDecodingEnds;
    return decoding;
}

void GNAudioEngineHost::installAudioHooks(GNAudioDeviceAlertFunction alert)
{
    GNAudioDevice::setAlertFunction(alert);
    GNAudioDevice::takeAudioThreadCheckFromEnvironment();
    GNAudioDevice::registerAudioClasses();
    GNMidiFileReader::registerMidiFileType();
    GNAudioVSTPlugIn::registerFileTypes();
}

GNOwned<GNAudioMixer> GNAudioEngineHost::createDefaultMixer()
{
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    mixer->setDevice(GNAudioDevice::getDefaultDevice());
    return mixer;
}

void GNAudioEngineHost::releaseObjects()
{
    if (gStartedHost == this)
        gStartedHost = nullptr;
    if (isStarted()) {
        GNReWireAudioProcessor::closeReWireSubsystem();
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, GNBridgeAudioDeviceGetNeedTrackNamesNotification(),
            nullptr);
    }
    // The device keeps no link to a mixer that is gone.
    if (_mixer)
        _mixer->setDevice(nullptr);
    _mixer.reset();
    _pool.reset();
    GNObject::releaseObjects();
}

void GNAudioEngineHost::start()
{
    if (isStarted())
        return;
    GNThread::getCurrentThread()->setMainThread(true);
    _threadId = PlatformMessageQueue::getCurrentThreadQueue()->getThreadId();
    _pool = GNAutoreleasePool::allocAndInit();
    // The sound files' repeating timers run on the host's own timers; without
    // a display, the decoder's progress and device alerts go to the log.
    GNSoundFile::setTimerHooks(&startTimer, &stopTimer);
    GNSoundFile::setDecoderProgressHooks(getLoggedDecoderProgressHooks());
    installAudioHooks(nullptr);
    _mixer = createDefaultMixer();
    // Without a display there is no mixer window: a control surface's mixer
    // actions reach the host's mixer, and its other actions the log.
    gStartedHost = this;
    GNMidiControllerDeviceHooks hooks = GNMidiControllerDevice::getApplicationHooks();
    hooks.getShownMixer = &getStartedHostMixer;
    GNMidiControllerDevice::setApplicationHooks(hooks);
    // Other programs become sound sources of type-3 mixer tracks; where the
    // ReWire library is missing the list stays empty and the log says so once.
    GNReWireAudioProcessor::openReWireSubsystem();
    // A bridge plug-in that asks for the track names gets the count and the
    // titles of the mixer on the bridge device.
    GNNotificationCenter::getDefaultCenter()->addObserver(this, GNBridgeAudioDeviceGetNeedTrackNamesNotification(),
        nullptr);
}

void GNAudioEngineHost::handleNotification(GNNotification* notification)
{
    if (!notification->getName()->isEqual(GNBridgeAudioDeviceGetNeedTrackNamesNotification())) {
        GNObject::handleNotification(notification);
        return;
    }
    if (auto* device = dynamic_cast<GNBridgeAudioDevice*>(notification->getSender())) {
        device->sendTrackCount();
        device->sendTrackNames();
    }
}

int32_t GNAudioEngineHost::run()
{
    GN_ASSERT_TEXT(isStarted(), "the host is started");
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformMessage message;
    _ended = false;
    while (queue->wait(&message)) {
        if (!handleMessage(message))
            return _exitCode;
    }
    handleMessage(message);
    return _exitCode;
}

bool GNAudioEngineHost::runOnce(double seconds)
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformMessage message;
    if (!queue->waitForMessage(seconds) || !queue->peek(&message, true)) {
        // What this thread queued itself meanwhile is not left waiting.
        finishPass();
        return false;
    }
    return handleMessage(message);
}

void GNAudioEngineHost::quit(int32_t exitCode)
{
    PlatformMessage message;
    message.kind = PlatformMessageKindQuit;
    message.first = static_cast<uint64_t>(static_cast<int64_t>(exitCode));
    PlatformMessageQueue::postToThread(_threadId, message);
}

bool GNAudioEngineHost::handleMessage(const PlatformMessage& message)
{
    switch (message.kind) {
    case PlatformMessageKindQuit:
        _exitCode = static_cast<int32_t>(static_cast<int64_t>(message.first));
        _ended = true;
        finishPass();
        return false;
    case PlatformMessageKindEndSession:
        GNLog("Signal %d: the engine host quits.", static_cast<int>(message.first));
        _exitCode = _endSessionExitCode;
        _ended = true;
        finishPass();
        return false;
    case PlatformMessageKindTimer:
        GNAudioHostTimer::fireTimerWithIdentifier(message.first);
        break;
    case PlatformMessageKindCommand:
        if (message.first == GNRelayCommandPostNotification) {
            std::string name;
            if (GNTakeRelayedNotificationName(message.second, &name)) {
                GNRef<GNString> notificationName
                    = GNRef<GNString>::adopt(GNString::createRetainedWithCString(name.c_str()));
                GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
                runLoggedStep("the relayed notification", [&] {
                    center->postNotification(notificationName, center, nullptr, GNPostNow,
                        GNCoalesceOnName | GNCoalesceOnSender);
                });
            }
        }
        // GNRelayCommandFinishEvent asks for the pass alone.
        break;
    default: break;
    }
    finishPass();
    return true;
}

void GNAudioEngineHost::finishPass()
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    if (center->hasQueuedNotifications())
        runLoggedStep("the notification queue", [center] { center->fireQueuedNotifications(); });
    if (_pool)
        _pool->drain();
}
