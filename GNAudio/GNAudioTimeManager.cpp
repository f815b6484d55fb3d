/*
 * Runs the transport of an audio application and the bookkeeping around each audio buffer. The
 * audio thread brackets a buffer with willProcessBuffer and didProcessBuffer; setters publish a
 * new value atomically, wait for the buffer in progress and then release the old value. A start is
 * play followed by finishStarting, a stop is beginStopping followed by finishStopping. The sync
 * mode decides whether a change is made here or passed to the device's host, and what the host
 * reports comes back through the locked request queue, which processRequests empties into
 * workRequest.
 */
#include "GNAudio/GNAudioTimeManager.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManagerDelegate.h"
#include "GNAudio/GNAudioTimeManagerRequest.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiSender.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNAudioTimeManager, GNAudioProcessor) { }

GNAudioTimeManager::GNAudioTimeManager() = default;
GNAudioTimeManager::~GNAudioTimeManager() = default;

namespace {

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Answers for a manager without a delegate of the application.
GNAudioTimeManagerDelegate gDefaultDelegate;

// The manager whose buffer the calling thread is inside: such a thread must
// not wait for the buffer to end.
thread_local const GNAudioTimeManager* tInsideBufferOf = nullptr;

// Seconds that stop() waits for the host's stop before it returns anyway, so a host that does not
// answer cannot hold the caller for good.
constexpr double kHostStopTimeout = 4.0;

} // namespace

GNString* GNAudioTimeManagerGetWillStartPlayingNotification()
{
    return staticString("GNAudioTimeManagerWillStartPlayingNotification");
}

GNString* GNAudioTimeManagerGetDidStartPlayingNotification()
{
    return staticString("GNAudioTimeManagerDidStartPlayingNotification");
}

GNString* GNAudioTimeManagerGetWillStopPlayingNotification()
{
    return staticString("GNAudioTimeManagerWillStopPlayingNotification");
}

GNString* GNAudioTimeManagerGetDidStopPlayingNotification()
{
    return staticString("GNAudioTimeManagerDidStopPlayingNotification");
}

GNString* GNAudioTimeManagerGetPlayRangeChangedNotification()
{
    return staticString("GNAudioTimePlayRangeChangedNotification");
}

GNString* GNAudioTimeManagerGetCycleChangedNotification()
{
    return staticString("GNAudioTimeCycleChangedNotification");
}

GNString* GNAudioTimeManagerGetDidEnqueueRequestNotification()
{
    return staticString("GNAudioTimeManagerDidEnqueueRequestNotification");
}

GNAudioTimeManager* GNAudioTimeManager::getSharedTimeManager()
{
    // Kept for the life of the process.
    static GNAudioTimeManager* shared = GNAudioTimeManager::allocAndInit().detach();
    return shared;
}

void GNAudioTimeManager::initObject()
{
    GNAudioProcessor::initObject();
    _playStartStamp = GNAudioTimeStamp::allocAndInit();
    _playStartInputStamp = GNAudioTimeStamp::allocAndInit();
    _lastPlayedStamp = GNAudioTimeStamp::allocAndInit();
    _lastTimeStamp = GNAudioTimeStamp::allocAndInit();
    _requests = GNList::allocAndInit();
    _requestLock = GNLock::allocAndInit();
    // This is the name enqueueRequest posts; handleNotification answers it by working the queue.
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->addObserver(this, GNAudioTimeManagerGetDidEnqueueRequestNotification(), this);
}

void GNAudioTimeManager::releaseObjects()
{
    // Removed first, because a notification handled later would reach for the request list and the
    // lock that are dropped below.
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    // No buffer can reach the manager any more.
    GNObject* owned[] = { _timeEnvironment.exchange(nullptr), _playRangeStart.exchange(nullptr),
        _playRangeStop.exchange(nullptr), _cycleStart.exchange(nullptr), _cycleStop.exchange(nullptr),
        _device.exchange(nullptr) };
    // These slots are plain atomic pointers that each own one reference. The exchange takes the
    // pointer out, and the reference has to be released by hand.
    for (GNObject* object : owned)
        if (object)
            object->release();
    _playStartStamp.reset();
    _playStartInputStamp.reset();
    _lastPlayedStamp.reset();
    _lastTimeStamp.reset();
    _clockSender.reset();
    _clockReceiver.reset();
    _mtcSender.reset();
    _mtcReceiver.reset();
    _requests.reset();
    _recordedMidiClock.reset();
    _requestLock.reset();
    GNAudioProcessor::releaseObjects();
}

// The result is never null, so callers call straight through it. The pointer is loaded once into a
// local: a setDelegate between the test and the return cannot turn the answer into null.
GNAudioTimeManagerDelegate* GNAudioTimeManager::delegate() const
{
    GNAudioTimeManagerDelegate* delegate = _delegate.load(std::memory_order_seq_cst);
    return delegate ? delegate : &gDefaultDelegate;
}

// The manager keeps the bare pointer and takes no reference, so whoever owns the delegate must set
// another one, or null, before destroying it.
void GNAudioTimeManager::setDelegate(GNAudioTimeManagerDelegate* delegate)
{
    // Published before the wait: a buffer that begins later loads the new delegate, which leaves
    // just the one in progress to wait for.
    _delegate.store(delegate, std::memory_order_seq_cst);
    // The old delegate may be gone once this returns.
    waitForBufferInProgress();
}

void GNAudioTimeManager::setDevice(GNAudioDevice* device)
{
    // The slot owns a reference of its own. Taking it before the old one is given up also means
    // that setting the same device again cannot free it in between.
    if (device)
        device->retain();
    retire(_device.exchange(device, std::memory_order_seq_cst));
}

void GNAudioTimeManager::setClockSender(GNMidiComponent* sender)
{
    _clockSender = sender;
}

void GNAudioTimeManager::setClockReceiver(GNMidiComponent* receiver)
{
    _clockReceiver = receiver;
}

void GNAudioTimeManager::setMtcSender(GNMidiComponent* sender)
{
    _mtcSender = sender;
}

void GNAudioTimeManager::setMtcReceiver(GNMidiComponent* receiver)
{
    _mtcReceiver = receiver;
}

void GNAudioTimeManager::setRecordedMidiClock(GNList* clock)
{
    _recordedMidiClock = clock;
}

// Null is allowed and leaves buffers without an environment. Ownership works as in setDevice: the
// slot holds one reference, and the old one goes to retire().
void GNAudioTimeManager::setTimeEnvironment(GNAudioTimeEnvironment* environment)
{
    if (environment)
        environment->retain();
    retire(_timeEnvironment.exchange(environment, std::memory_order_seq_cst));
}

// --- Waiting for the audio thread ---------------------------------------------------

void GNAudioTimeManager::waitForBufferInProgress()
{
    // This thread is the one that has to close the buffer, so the loop below would never end.
    if (tInsideBufferOf == this)
        return;
    GNAudioClock* clock = GNAudioClock::getClock();
    // The flags alone are not enough, because the next buffer may open before this thread looks
    // again. Say the count is 7 and a buffer is open; it ends, the count becomes 8, and another
    // opens at once. The flag is up again, but 8 differs from 7 and the wait is over.
    const uint64_t closed = _closedBuffers.load(std::memory_order_seq_cst);
    while ((_isInsideBuffer.load(std::memory_order_seq_cst) || _isPreparingBuffer.load(std::memory_order_seq_cst))
        && _closedBuffers.load(std::memory_order_seq_cst) == closed)
        clock->waitStep();
}

// The same wait with a limit: true when the buffer ended or none was in progress, false when the
// time ran out first. The deadline is tested inside the loop, so even a limit of 0 seconds gives
// true when there is nothing to wait for.
bool GNAudioTimeManager::waitForBufferInProgressFor(double seconds)
{
    if (tInsideBufferOf == this)
        return true;
    GNAudioClock* clock = GNAudioClock::getClock();
    const double deadline = clock->getTime() + seconds;
    const uint64_t closed = _closedBuffers.load(std::memory_order_seq_cst);
    while ((_isInsideBuffer.load(std::memory_order_seq_cst) || _isPreparingBuffer.load(std::memory_order_seq_cst))
        && _closedBuffers.load(std::memory_order_seq_cst) == closed) {
        if (clock->getTime() >= deadline)
            return false;
        clock->waitStep();
    }
    return true;
}

// Leaves out the preparing flag, unlike the two waits above: it waits for a buffer that is already
// inside, but not for one whose willProcessBuffer is still running.
void GNAudioTimeManager::waitUntilBufferProcessed()
{
    if (tInsideBufferOf == this)
        return;
    GNAudioClock* clock = GNAudioClock::getClock();
    const uint64_t closed = _closedBuffers.load(std::memory_order_seq_cst);
    while (_isInsideBuffer.load(std::memory_order_seq_cst) && _closedBuffers.load(std::memory_order_seq_cst) == closed)
        clock->waitStep();
}

// Gives up one or two objects that were just taken out of their slots, along with the references
// the slots held. They must be unpublished before the call; otherwise a buffer that starts after
// the wait could still pick them up. Either may be null.
void GNAudioTimeManager::retire(GNObject* first, GNObject* second)
{
    if (!first && !second)
        return;
    if (tInsideBufferOf == this) {
        // Called from inside the buffer (a delegate's callback): the pool of
        // the audio thread lets them go after the buffer.
        if (first)
            first->autorelease();
        if (second)
            second->autorelease();
        return;
    }
    waitForBufferInProgress();
    if (first)
        first->release();
    if (second)
        second->release();
}

// --- The buffer handshake -----------------------------------------------------------

void GNAudioTimeManager::willProcessBuffer(int32_t frameCount)
{
    // Marked before anything is read, so that a setter that published a new
    // value either is seen here or sees this mark and waits.
    _isPreparingBuffer.store(true, std::memory_order_seq_cst);
    // The mark belongs to the thread, so waits made from this buffer's callbacks return at once.
    // didProcessBuffer clears the mark of the thread it runs on, so both calls belong on the same
    // thread.
    tInsideBufferOf = this;
    // However it ends, the buffer is then inside: the device's handler
    // closes it, and no setter waits on a preparation that never ends.
    struct Prepared {
        GNAudioTimeManager* manager;
        ~Prepared()
        {
            manager->_isInsideBuffer.store(true, std::memory_order_seq_cst);
            manager->_isPreparingBuffer.store(false, std::memory_order_seq_cst);
        }
    } prepared { this };

    // Read once and kept for didProcessBuffer. If the transport starts or stops between the two
    // calls, the buffer still ends as what it began as, and the did-process callbacks match the
    // will-process ones.
    const bool playing = _isPlaying.load(std::memory_order_seq_cst);
    _playingInBuffer = playing;
    if (!playing)
        return;
    GNAudioTimeStamp* current = _currentTimeStamp.load(std::memory_order_acquire);
    // play() arms this flag and the exchange disarms it, so a single buffer per start records
    // where and when playing began.
    const bool first = _awaitsFirstBuffer.exchange(false, std::memory_order_acq_rel);
    if (first && current && current->isSystemTimeValid())
        _playStartStamp->setSystemTime(current->getSystemTime());
    delegate()->audioTimeManagerWillProcessBuffer(this, frameCount);
    // Beat and song time are read after the delegate's callback, so whatever it writes into the
    // current stamp there counts for the play start. The system time was taken before it.
    if (first && current) {
        if (current->isBeatValid())
            _playStartStamp->setBeat(current->getBeat());
        if (current->isSongTimeValid())
            _playStartStamp->setSongTime(current->getSongTime());
        GNAudioTimeStamp* input = _inputTimeStamp.load(std::memory_order_acquire);
        if (input && input->isSystemTimeValid())
            _playStartInputStamp->setSystemTime(input->getSystemTime());
    }
    if (current)
        _lastTimeStamp->setWithTimeStamp(current);
    // The senders come after the delegate, so they find the stamps and the delegate's preparations
    // for this buffer in place.
    GNMidiSender::forEachActiveSender(
        [this, frameCount](GNMidiSender* sender) { sender->timeManagerWillProcessBuffer(this, frameCount); });
}

// Gives the song time of the last played buffer without reading the stamps, which the audio thread
// writes. Returns false and leaves the target alone until a playing buffer with a valid song time
// has ended since play().
bool GNAudioTimeManager::getPlayedSongTime(double* seconds) const
{
    if (!_hasPlayedSongTime.load(std::memory_order_acquire))
        return false;
    *seconds = _playedSongTime.load(std::memory_order_acquire);
    return true;
}

void GNAudioTimeManager::didProcessBuffer()
{
    // Cleared after the last read of the buffer, even when a callback raises.
    struct Closed {
        GNAudioTimeManager* manager;
        ~Closed()
        {
            tInsideBufferOf = nullptr;
            manager->_isInsideBuffer.store(false, std::memory_order_seq_cst);
            // Counted for buffers that played nothing too, since a waiting setter has to see the
            // end of those as well.
            manager->_closedBuffers.fetch_add(1, std::memory_order_seq_cst);
        }
    } closed { this };

    if (!_playingInBuffer)
        return;
    // Lowered before the callbacks, so it is down for the next buffer even if one of them raises.
    _playingInBuffer = false;
    delegate()->audioTimeManagerDidProcessBuffer(this);
    GNAudioTimeStamp* current = _currentTimeStamp.load(std::memory_order_acquire);
    if (current && current->isSystemTimeValid())
        _lastPlayedStamp->setSystemTime(current->getSystemTime());
    if (current && current->isSongTimeValid()) {
        _lastPlayedStamp->setSongTime(current->getSongTime());
        // The time goes in before the flag. A thread that sees the flag through the acquire load
        // in getPlayedSongTime therefore also finds a time stored.
        _playedSongTime.store(current->getSongTime(), std::memory_order_release);
        _hasPlayedSongTime.store(true, std::memory_order_release);
    }
    // The stop is compared with the stamp of the buffer just played: with a stop at 10.0 seconds,
    // a buffer stamped 9.99 does not reach it and one stamped 10.0 does. The audio thread just
    // raises the flag here; it does not stop the transport itself.
    GNAudioTimeStamp* stop = _playRangeStop.load(std::memory_order_seq_cst);
    GNAudioDevice* device = _device.load(std::memory_order_seq_cst);
    if (stop && stop->isSongTimeValid() && current && current->isSongTimeValid()
        && stop->getSongTime() <= current->getSongTime()) {
        _reachedPlayRangeStop.store(true, std::memory_order_release);
    } else if (device && device->requestsStop()) {
        // A host that wants to stop raises the same flag as the end of the play range, and the
        // second flag tells the two apart. Both stay up until the next start clears them.
        _reachedPlayRangeStop.store(true, std::memory_order_release);
        _stopRequestedByHost.store(true, std::memory_order_release);
    }
    GNMidiSender::forEachActiveSender([this](GNMidiSender* sender) { sender->timeManagerDidProcessBuffer(this); });
}

// --- Notifications ---------------------------------------------------------------------

void GNAudioTimeManager::postNow(GNString* name)
{
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->postNotification(name, this, nullptr, GNPostNow, 0);
}

void GNAudioTimeManager::postWhenIdle(GNString* name)
{
    GNDistributedNotificationCenter::getSharedCenter()->postNotificationWithName(name, this);
}

// notifiesOnStart() picks the delivery, as it does in finishStarting: posted directly when it
// holds, through the distributed centre otherwise.
void GNAudioTimeManager::postPlayRangeChanged()
{
    if (!postsNotifications())
        return;
    if (notifiesOnStart())
        postNow(GNAudioTimeManagerGetPlayRangeChangedNotification());
    else
        postWhenIdle(GNAudioTimeManagerGetPlayRangeChangedNotification());
}

// Other names, a missing name and a null notification are ignored. Several requests may be worked
// for one notification, and a later one may then find the queue empty, which does no harm.
void GNAudioTimeManager::handleNotification(GNNotification* notification)
{
    if (notification && notification->getName()
        && notification->getName()->isEqual(GNAudioTimeManagerGetDidEnqueueRequestNotification()))
        processRequests();
}

// --- Start and stop ----------------------------------------------------------------------

// The rendering test device lists the transport's start and stop beside
// its buffers' starts, as it lists an instrument's keys: the moment the
// buffers see the change lies between `after` and now.
static void noteTransportChange(bool playing, double after)
{
    if (GNAudioClockedNullDevice* rendering = GNAudioClockedNullDevice::getEnvironmentDevice())
        rendering->noteQueuedKey(GNAudioClockedNullDevice::kTransportKey, playing, after, GNAudioGetTime());
}

// First half of a start: clears what the last run left, raises _isGoingToPlay and tells the
// delegate, and depending on the mode the listeners and senders. Buffers still count as not
// playing until finishStarting raises _isPlaying, so all of this is in place before one plays. The
// transport must be idle; any of its three flags raises an assertion.
void GNAudioTimeManager::play(int32_t playMode)
{
    GN_ASSERT_TEXT(!isGoingToStop(), "_isGoingToStop == 0");
    GN_ASSERT_TEXT(!isPlaying(), "_isPlaying == 0");
    GN_ASSERT_TEXT(!isGoingToPlay(), "_isGoingToPlay == 0");
    _playMode.store(playMode, std::memory_order_release);
    _reachedPlayRangeStop.store(false, std::memory_order_release);
    _stopRequestedByHost.store(false, std::memory_order_release);
    _isGoingToPlay.store(true, std::memory_order_release);
    // Keeps getPlayedSongTime from reporting a position of the last run before the first buffer of
    // this one has ended.
    _hasPlayedSongTime.store(false, std::memory_order_release);
    // No buffer plays now (finishStopping waited for the last one): the
    // stamps are the user-interface thread's until finishStarting.
    _playStartStamp->invalidate();
    _playStartInputStamp->invalidate();
    _lastPlayedStamp->invalidate();
    _awaitsFirstBuffer.store(true, std::memory_order_release);
    delegate()->audioTimeManagerWillStartPlaying(this);
    if (notifiesOnStart() && postsNotifications())
        postNow(GNAudioTimeManagerGetWillStartPlayingNotification());
    // Read after the delegate and the direct listeners were told, so a play range they set in
    // their callbacks is used. The song time taken from it is provisional: the first playing
    // buffer replaces it when its own stamp has a valid one.
    GNAudioTimeStamp* start = getPlayRangeStart();
    if (start && start->isSongTimeValid()) {
        _playStartStamp->setSongTime(start->getSongTime());
    } else {
        GNLog("GNAudioTimeManager::play() no play range start start time set.");
    }
    if (notifiesOnStart())
        GNMidiSender::forEachActiveSender([this](GNMidiSender* sender) { sender->timeManagerWillStartPlaying(this); });
}

// Second half of a start; play() must have run before it. Buffers that begin after _isPlaying is
// stored are playing ones, and the delegate, listeners and senders are told afterwards.
void GNAudioTimeManager::finishStarting()
{
    GN_ASSERT_TEXT(!isGoingToStop(), "_isGoingToStop == 0");
    GN_ASSERT_TEXT(!isPlaying(), "_isPlaying == 0");
    GN_ASSERT_TEXT(isGoingToPlay(), "_isGoingToPlay == 1");
    // Asked once, before the flags change, so the wait and the notifications below follow the same
    // answer.
    const bool notifies = notifiesOnStart();
    // Taken before the store. Together with the time noteTransportChange reads afterwards, it
    // brackets the moment the flag changed.
    const double changing = GNAudioGetTime();
    // Raised before _isGoingToPlay falls, which leaves no moment at which both are down; for an
    // instant both are up.
    _isPlaying.store(true, std::memory_order_seq_cst);
    _isGoingToPlay.store(false, std::memory_order_release);
    noteTransportChange(true, changing);
    // A buffer that read _isPlaying before the store runs as a silent one. It is left to end
    // before anyone hears that playing has started.
    if (notifies)
        waitForBufferInProgress();
    delegate()->audioTimeManagerDidStartPlaying(this);
    if (notifies) {
        if (postsNotifications())
            postNow(GNAudioTimeManagerGetDidStartPlayingNotification());
        GNMidiSender::forEachActiveSender([this](GNMidiSender* sender) { sender->timeManagerDidStartPlaying(this); });
    } else if (postsNotifications()) {
        postWhenIdle(GNAudioTimeManagerGetDidStartPlayingNotification());
    }
}

// First half of a stop. _isPlaying stays up, so buffers go on playing while the delegate and,
// where notifiesOnStop() holds, the listeners and senders learn that the end is near. The
// transport must be playing, and neither starting nor already stopping.
void GNAudioTimeManager::beginStopping()
{
    GN_ASSERT_TEXT(!isGoingToStop(), "_isGoingToStop == 0");
    GN_ASSERT_TEXT(isPlaying(), "_isPlaying == 1");
    GN_ASSERT_TEXT(!isGoingToPlay(), "_isGoingToPlay == 0");
    _isGoingToStop.store(true, std::memory_order_release);
    delegate()->audioTimeManagerWillStopPlaying(this);
    if (notifiesOnStop()) {
        if (postsNotifications())
            postNow(GNAudioTimeManagerGetWillStopPlayingNotification());
        GNMidiSender::forEachActiveSender([this](GNMidiSender* sender) { sender->timeManagerWillStopPlaying(this); });
    }
}

// Second half of a stop, to follow beginStopping. Once both flags are down the assertions in
// play() hold again, so a callback made from here may already start the next run.
void GNAudioTimeManager::finishStopping()
{
    GN_ASSERT_TEXT(isGoingToStop(), "_isGoingToStop == 1");
    GN_ASSERT_TEXT(isPlaying(), "_isPlaying == 1");
    GN_ASSERT_TEXT(!isGoingToPlay(), "_isGoingToPlay == 0");
    const bool notifies = notifiesOnStop();
    // Stopped first, then waited for: no buffer that began playing can still
    // be writing the stamps when this returns.
    const double changing = GNAudioGetTime();
    _isPlaying.store(false, std::memory_order_seq_cst);
    _isGoingToStop.store(false, std::memory_order_release);
    noteTransportChange(false, changing);
    waitForBufferInProgress();
    delegate()->audioTimeManagerDidStopPlaying(this);
    if (notifies) {
        if (postsNotifications())
            postNow(GNAudioTimeManagerGetDidStopPlayingNotification());
        GNMidiSender::forEachActiveSender([this](GNMidiSender* sender) { sender->timeManagerDidStopPlaying(this); });
    } else if (postsNotifications()) {
        postWhenIdle(GNAudioTimeManagerGetDidStopPlayingNotification());
    }
}

// Starts according to who controls the transport. Normally both halves run here, back to back. A
// ReWire client in synchronous mode runs play() and leaves finishStarting to the host's play
// request; a ReWire2 client just asks the host, and both halves run when the request comes. A call
// while playing or starting does nothing.
void GNAudioTimeManager::startPlayingWithMode(int32_t playMode)
{
    if (isPlaying() || isGoingToPlay())
        return;
    const int32_t syncMode = getSyncMode();
    GNAudioDevice* device = getDevice();
    // play() also clears the two stop marks, but on this path it runs no earlier than the host's
    // request. Cleared here, a mark from the last run cannot be taken for a new one meanwhile.
    if (syncMode == SyncModeReWire2Client && playMode == PlayModeSynchronous) {
        // The host starts; its answer arrives as requests.
        _reachedPlayRangeStop.store(false, std::memory_order_release);
        _stopRequestedByHost.store(false, std::memory_order_release);
        if (device)
            device->hostPlay();
        return;
    }
    // For a bridge client that plays on its own and not with its host. It begins before play(),
    // and stop() ends it again.
    if (syncMode == SyncModeBridgeClient && playMode != PlayModeSynchronous && device)
        device->startMirror();
    play(playMode);
    // Returns with the start half done: isGoingToPlay() stays true, and further starts return at
    // once, until workRequest handles the host's play request.
    if (syncMode == SyncModeReWireClient && playMode == PlayModeSynchronous) {
        // The host completes the start.
        if (device)
            device->hostPlay();
        return;
    }
    finishStarting();
}

// Picks the mode for callers that do not choose one: a ReWire2 client that follows its host's
// transport starts with the host, the rest on their own.
void GNAudioTimeManager::startPlayback()
{
    if (getSyncMode() == SyncModeReWire2Client && followsHostTransport())
        startPlayingWithMode(PlayModeSynchronous);
    else
        startPlayingWithMode(PlayModeAsynchronous);
}

// Stops here without asking a host, which is why a stop that came from the host ends up in this
// method. When nothing plays or a stop is already under way, the call does nothing.
void GNAudioTimeManager::stopPlaying()
{
    if (!isPlaying() || isGoingToStop())
        return;
    beginStopping();
    finishStopping();
}

// Counterpart of startPlayingWithMode. In synchronous play a ReWire or ReWire2 client asks its
// host, whose stop request then ends playing through workRequest; in the remaining cases the
// transport stops here.
void GNAudioTimeManager::stop()
{
    const int32_t syncMode = getSyncMode();
    const bool synchronous = getPlayMode() == PlayModeSynchronous;
    GNAudioDevice* device = getDevice();
    if (syncMode == SyncModeReWire2Client && synchronous) {
        // Buffers go on playing until the host's stop arrives. With no stop stamp left,
        // didProcessBuffer cannot report the end of the play range in that time.
        retire(exchangeStamp(_playRangeStop, nullptr));
        if (device)
            device->hostStop();
        // The host's stop comes back as a request.
        GNAudioClock* clock = GNAudioClock::getClock();
        const double start = clock->getTime();
        // The requests are worked inside the loop because the caller may be holding up the very
        // thread that would otherwise be notified of them. The loop ends once the host's stop has
        // lowered _isPlaying, or after the time limit with the transport still playing.
        while (isPlaying() && clock->getTime() - start < kHostStopTimeout) {
            clock->waitStep();
            processRequests();
        }
        return;
    }
    if (syncMode == SyncModeReWireClient && synchronous) {
        if (device)
            device->hostStop();
        return;
    }
    stopPlaying();
    if (syncMode == SyncModeBridgeClient && device && device->isMirroring())
        device->stopMirror();
}

// --- Play range and cycle ---------------------------------------------------------------

double GNAudioTimeManager::getSongTimeForBeat(double beat)
{
    // Conversions between beats and song time are left to the delegate, or to the default one when
    // the application set none. The manager's own _tempo plays no part in them.
    return delegate()->audioTimeManagerGetSongTimeForBeat(this, beat);
}

double GNAudioTimeManager::getBeatForSongTime(double seconds)
{
    return delegate()->audioTimeManagerGetBeatForSongTime(this, seconds);
}

double GNAudioTimeManager::getSyncOffset()
{
    return delegate()->audioTimeManagerGetSyncOffset(this);
}

// Takes the beat a stamp carries and otherwise converts its song time. A null stamp, or one with
// neither, gives false and leaves the target untouched, so a caller can set a fallback beforehand.
bool GNAudioTimeManager::getBeatOfStamp(GNAudioTimeStamp* stamp, double* beat)
{
    if (!stamp)
        return false;
    if (stamp->isBeatValid())
        *beat = stamp->getBeat();
    else if (stamp->isSongTimeValid())
        *beat = getBeatForSongTime(stamp->getSongTime());
    else
        return false;
    return true;
}

// The same with the preference reversed: song time first, beat as the source of a conversion.
bool GNAudioTimeManager::getSongTimeOfStamp(GNAudioTimeStamp* stamp, double* seconds)
{
    if (!stamp)
        return false;
    if (stamp->isSongTimeValid())
        *seconds = stamp->getSongTime();
    else if (stamp->isBeatValid())
        *seconds = getSongTimeForBeat(stamp->getBeat());
    else
        return false;
    return true;
}

// didProcessBuffer compares song times alone, so a stop given just as a beat would never be
// reached without this. The caller's own stamp is changed, not a copy; one that already has a song
// time is left as it is.
void GNAudioTimeManager::completeStamp(GNAudioTimeStamp* stamp)
{
    if (stamp && stamp->isBeatValid() && !stamp->isSongTimeValid())
        stamp->setSongTime(getSongTimeForBeat(stamp->getBeat()));
}

// Returns the stamp that was in the slot together with the slot's reference, which the caller must
// hand to retire(). Null empties the slot.
GNAudioTimeStamp* GNAudioTimeManager::exchangeStamp(std::atomic<GNAudioTimeStamp*>& slot, GNAudioTimeStamp* stamp)
{
    // Completed before it is published: the audio thread never sees it change.
    completeStamp(stamp);
    if (stamp)
        stamp->retain();
    return slot.exchange(stamp, std::memory_order_seq_cst);
}

// Looks at the two modes and not at the transport flags, so it can also hold while nothing plays,
// after a synchronous run has left its mode behind.
bool GNAudioTimeManager::isClientInSynchronousPlay(int32_t syncMode) const
{
    return getSyncMode() == syncMode && getPlayMode() == PlayModeSynchronous;
}

void GNAudioTimeManager::_setPlayRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop)
{
    // Counts range changes that are still under way, because the delegate or a listener may set
    // the range again from its callback. The destructor counts down even when a callback raises;
    // setPlayRange reads the count.
    struct Depth {
        int32_t& depth;
        explicit Depth(int32_t& d)
            : depth(d)
        {
            ++depth;
        }
        ~Depth() { --depth; }
    } depth(_playRangeChangeDepth);
    // Both ends are published first; one wait covers both.
    GNAudioTimeStamp* oldStart = exchangeStamp(_playRangeStart, start);
    GNAudioTimeStamp* oldStop = exchangeStamp(_playRangeStop, stop);
    retire(oldStart, oldStop);
    delegate()->audioTimeManagerDidChangePlayRange(this);
    postPlayRangeChanged();
}

// A ReWire2 client that follows its host stores the stop and sends the start to the host.
// Otherwise the range is stored here, and a synchronous ReWire client also has its host move to
// the start.
void GNAudioTimeManager::setPlayRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop)
{
    if (getSyncMode() == SyncModeReWire2Client && followsHostTransport()) {
        // The stop goes first, so it is in place by the time the host is sent to the new start.
        setPlayRangeStop(stop);
        setPlayRangeStart(start);
        return;
    }
    _setPlayRange(start, stop);
    double beat = 0.0;
    GNAudioDevice* device = getDevice();
    // A count above 0 means that this call came from the callback of another range change, so
    // nested calls send the host nothing. That also covers a range the host itself requested:
    // workRequest stores it through _setPlayRange, and a callback that sets the range again does
    // not send the host a locate.
    if (_playRangeChangeDepth == 0 && isClientInSynchronousPlay(SyncModeReWireClient) && device
        && getBeatOfStamp(start, &beat))
        device->hostLocate(beat);
}

// For a ReWire2 client that follows its host nothing is stored here: the start serves to move the
// host, and the stored range changes when a play-range request is worked. Otherwise the start is
// replaced alone and the stop stays as it is.
void GNAudioTimeManager::setPlayRangeStart(GNAudioTimeStamp* stamp)
{
    GNAudioDevice* device = getDevice();
    if (getSyncMode() == SyncModeReWire2Client && followsHostTransport()) {
        double beat = 0.0;
        if (!getBeatOfStamp(stamp, &beat))
            return;
        // The host is spared a move to the beat where the range already starts, and without a
        // current start nothing is sent. The -1.0 stays in place when the current stamp has no
        // time at all, so a beat of 4.0, for example, then counts as a change.
        GNAudioTimeStamp* current = getPlayRangeStart();
        if (current) {
            double currentBeat = -1.0;
            getBeatOfStamp(current, &currentBeat);
            if (currentBeat != beat && device)
                device->hostLocate(beat);
        }
        return;
    }
    retire(exchangeStamp(_playRangeStart, stamp));
    delegate()->audioTimeManagerDidChangePlayRange(this);
    double beat = 0.0;
    if (isClientInSynchronousPlay(SyncModeReWireClient) && device && getBeatOfStamp(stamp, &beat))
        device->hostLocate(beat);
    if (postsNotifications())
        postNow(GNAudioTimeManagerGetPlayRangeChangedNotification());
}

// Kept here in every sync mode, since didProcessBuffer does the comparing. The delegate is told,
// but neither the host nor the listeners are.
void GNAudioTimeManager::setPlayRangeStop(GNAudioTimeStamp* stamp)
{
    retire(exchangeStamp(_playRangeStop, stamp));
    delegate()->audioTimeManagerDidChangePlayRange(this);
}

// Stores the cycle whatever the sync mode. A cycle request from a ReWire host comes straight here,
// while setCycleRange first decides whether the host has to be asked.
void GNAudioTimeManager::_setCycleRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop)
{
    GNAudioTimeStamp* oldStart = exchangeStamp(_cycleStart, start);
    GNAudioTimeStamp* oldStop = exchangeStamp(_cycleStop, stop);
    retire(oldStart, oldStop);
    delegate()->audioTimeManagerDidChangeCycleRange(this);
    if (postsNotifications())
        postNow(GNAudioTimeManagerGetCycleChangedNotification());
}

void GNAudioTimeManager::_setCycleMode(int32_t cycleMode)
{
    // An unchanged mode ends here, so a host that repeats its cycle does not set off callbacks and
    // notifications for the mode.
    if (_cycleMode.load(std::memory_order_acquire) == cycleMode)
        return;
    _cycleMode.store(cycleMode, std::memory_order_release);
    delegate()->audioTimeManagerDidChangeCycleMode(this);
    if (postsNotifications())
        postNow(GNAudioTimeManagerGetCycleChangedNotification());
}

// The host is given beats. An end that is null or has no time is sent as beat 0, and mode 1 alone
// switches cycling on. Nothing is stored in the manager.
void GNAudioTimeManager::sendCycleToHost(GNAudioTimeStamp* start, GNAudioTimeStamp* stop, int32_t cycleMode)
{
    double startBeat = 0.0;
    double stopBeat = 0.0;
    if (!getBeatOfStamp(start, &startBeat))
        startBeat = 0.0;
    if (!getBeatOfStamp(stop, &stopBeat))
        stopBeat = 0.0;
    if (GNAudioDevice* device = getDevice())
        device->hostSetCycle(startBeat, stopBeat, cycleMode == 1);
}

// Where the host has to be asked, the stored cycle stays as it is until a cycle request is worked.
// A ReWire2 client asks in either play mode, a ReWire client in synchronous mode.
void GNAudioTimeManager::setCycleRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop)
{
    if (isClientInSynchronousPlay(SyncModeReWireClient) || getSyncMode() == SyncModeReWire2Client)
        sendCycleToHost(start, stop, getCycleMode());
    else
        _setCycleRange(start, stop);
}

void GNAudioTimeManager::setCycleMode(int32_t cycleMode)
{
    // Here the mode is merely stored: neither the delegate nor the listeners hear of it, and the
    // host is not asked.
    if (getSyncMode() == SyncModeIgnoresRequests)
        _cycleMode.store(cycleMode, std::memory_order_release);
    else if (isClientInSynchronousPlay(SyncModeReWireClient) || getSyncMode() == SyncModeReWire2Client)
        sendCycleToHost(getCycleStart(), getCycleStop(), cycleMode);
    else
        _setCycleMode(cycleMode);
}

// The comparison comes after the ReWire2 branch, so such a client passes on even an unchanged
// tempo, while the others drop it. When the host is asked, _tempo keeps its value until
// workRequest stores the one the host reports.
void GNAudioTimeManager::setTempo(double beatsPerMinute)
{
    GNAudioDevice* device = getDevice();
    if (getSyncMode() == SyncModeReWire2Client) {
        if (device)
            device->hostSetTempo(beatsPerMinute);
        return;
    }
    if (getTempo() == beatsPerMinute)
        return;
    if (isClientInSynchronousPlay(SyncModeReWireClient)) {
        if (device)
            device->hostSetTempo(beatsPerMinute);
        return;
    }
    _tempo.store(beatsPerMinute, std::memory_order_release);
}

// Decides as setTempo does. Both parts must match to count as unchanged, so going from 6/8 to 6/4
// gets through.
void GNAudioTimeManager::setSignature(int32_t numerator, int32_t denominator)
{
    GNAudioDevice* device = getDevice();
    if (getSyncMode() == SyncModeReWire2Client) {
        if (device)
            device->hostSetSignature(numerator, denominator);
        return;
    }
    if (getSignatureNumerator() == numerator && getSignatureDenominator() == denominator)
        return;
    if (isClientInSynchronousPlay(SyncModeReWireClient)) {
        if (device)
            device->hostSetSignature(numerator, denominator);
        return;
    }
    _setSignature(numerator, denominator);
}

void GNAudioTimeManager::_setSignature(int32_t numerator, int32_t denominator)
{
    _signatureNumerator.store(numerator, std::memory_order_release);
    _signatureDenominator.store(denominator, std::memory_order_release);
}

// False from a synchronous start until its stop; a stopped transport or an asynchronous run leaves
// the range free.
bool GNAudioTimeManager::canSetPlayRange() const
{
    return !(getPlayMode() == PlayModeSynchronous && (isPlaying() || isGoingToPlay()));
}

// Holds back a bridge client alone. A ReWire client may set the range during synchronous play, as
// setPlayRange then passes the new start to the host.
bool GNAudioTimeManager::applicationCanSetPlayRange() const
{
    return !(getSyncMode() == SyncModeBridgeClient && getPlayMode() == PlayModeSynchronous
        && (isPlaying() || isGoingToPlay()));
}

bool GNAudioTimeManager::applicationCanControlTransport() const
{
    return applicationCanSetPlayRange() && !isTransportLocked();
}

// Switching off also drops the list recorded so far; switching on leaves an existing one in place.
void GNAudioTimeManager::setRecordsMidiClock(bool recordsMidiClock)
{
    _recordsMidiClock.store(recordsMidiClock, std::memory_order_release);
    if (!recordsMidiClock)
        _recordedMidiClock.reset();
}

// --- Requests ------------------------------------------------------------------------------

void GNAudioTimeManager::enqueueRequest(GNObject* request)
{
    _requestLock->lock();
    _requests->addObject(request);
    // Released before the notification is posted, so a handler that works the queue straight away
    // can take the same lock.
    _requestLock->unlock();
    GNDistributedNotificationCenter::getSharedCenter()->postNotificationWithName(
        GNAudioTimeManagerGetDidEnqueueRequestNotification(), this);
}

// Like the request methods below, this packs its arguments and queues them. The transport stays
// untouched until processRequests runs, so a thread that must not change it directly can still
// ask.
void GNAudioTimeManager::requestPlay(int32_t playMode)
{
    GNAudioTimeManagerRequest* request = GNAudioTimeManagerRequest::createWithKind(GNAudioTimeManagerRequest::KindPlay);
    request->setPlayMode(playMode);
    enqueueRequest(request);
}

void GNAudioTimeManager::requestStop()
{
    enqueueRequest(GNAudioTimeManagerRequest::createWithKind(GNAudioTimeManagerRequest::KindStop));
}

void GNAudioTimeManager::requestCycle(GNAudioTimeStamp* start, GNAudioTimeStamp* stop, int32_t cycleMode)
{
    GNAudioTimeManagerRequest* request = GNAudioTimeManagerRequest::createWithKind(GNAudioTimeManagerRequest::KindCycle);
    request->setRange(start, stop);
    request->setCycleMode(cycleMode);
    enqueueRequest(request);
}

void GNAudioTimeManager::requestPlayRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop)
{
    GNAudioTimeManagerRequest* request
        = GNAudioTimeManagerRequest::createWithKind(GNAudioTimeManagerRequest::KindPlayRange);
    request->setRange(start, stop);
    enqueueRequest(request);
}

void GNAudioTimeManager::requestTempo(double beatsPerMinute)
{
    GNAudioTimeManagerRequest* request = GNAudioTimeManagerRequest::createWithKind(GNAudioTimeManagerRequest::KindTempo);
    request->setValue(beatsPerMinute);
    enqueueRequest(request);
}

void GNAudioTimeManager::requestSignature(int32_t numerator, int32_t denominator)
{
    GNAudioTimeManagerRequest* request
        = GNAudioTimeManagerRequest::createWithKind(GNAudioTimeManagerRequest::KindSignature);
    request->setSignature(numerator, denominator);
    enqueueRequest(request);
}

void GNAudioTimeManager::requestBridgeRecordState(int32_t active, int32_t stereo, int32_t record)
{
    GNAudioTimeManagerRequest* request
        = GNAudioTimeManagerRequest::createWithKind(GNAudioTimeManagerRequest::KindBridgeRecordState);
    request->setRecordState(active, stereo, record);
    enqueueRequest(request);
}

void GNAudioTimeManager::requestRecordedMidiClock(GNList* clock)
{
    GNAudioTimeManagerRequest* request
        = GNAudioTimeManagerRequest::createWithKind(GNAudioTimeManagerRequest::KindRecordedMidiClock);
    request->setRecordedMidiClock(clock);
    enqueueRequest(request);
}

void GNAudioTimeManager::requestSampleRate(double sampleRate)
{
    GNAudioTimeManagerRequest* request
        = GNAudioTimeManagerRequest::createWithKind(GNAudioTimeManagerRequest::KindSampleRate);
    // A request has one field for a number: a sample rate here, beats per minute in requestTempo.
    // The kind tells workRequest how to read it.
    request->setValue(sampleRate);
    enqueueRequest(request);
}

// The count is correct while the lock is held; other threads may queue or take requests before the
// caller looks at it.
int32_t GNAudioTimeManager::getRequestCount()
{
    _requestLock->lock();
    const int32_t count = _requests->getCount();
    _requestLock->unlock();
    return count;
}

void GNAudioTimeManager::processRequests()
{
    // The requests stay in the queue and are not thrown away. They are worked if the sync mode
    // changes and this is called again.
    if (getSyncMode() == SyncModeIgnoresRequests)
        return;
    for (;;) {
        // Keeps the request alive once the list has let go of it. The lock is free again before
        // the work starts, because working a request can run callbacks that queue more or enter
        // this method again. Requests added meanwhile are picked up by the same loop, oldest
        // first.
        GNRef<GNObject> request;
        _requestLock->lock();
        if (_requests->getCount() > 0) {
            request = _requests->getObjectAtIndex(0);
            _requests->removeObjectAtIndex(0);
        }
        _requestLock->unlock();
        if (!request)
            return;
        workRequest(request);
    }
}

// Applies one request. Stand alone and in a bridge client it is mostly a wish and goes through the
// ordinary setters. In a ReWire client it is the host's own report, so the underscore methods
// store it directly; the ordinary setters could send it back to the host.
void GNAudioTimeManager::workRequest(GNObject* object)
{
    // The cast is unchecked and enqueueRequest accepts any object, so whoever queues one must pass
    // this type.
    auto* request = static_cast<GNAudioTimeManagerRequest*>(object);
    const int32_t syncMode = getSyncMode();
    const bool standAloneOrBridge = syncMode == SyncModeStandAlone || syncMode == SyncModeBridgeClient;
    switch (request->getKind()) {
    case GNAudioTimeManagerRequest::KindPlay:
        if (standAloneOrBridge) {
            startPlayingWithMode(request->getPlayMode());
        } else if (syncMode == SyncModeReWireClient) {
            // Completes the start that startPlayingWithMode left half done. If the host started by
            // itself, nothing is under way yet and play() runs first.
            if (isGoingToStop() || isPlaying())
                break;
            if (!isGoingToPlay())
                play(request->getPlayMode());
            finishStarting();
        } else if (syncMode == SyncModeReWire2Client) {
            if (isGoingToStop() || isPlaying() || isGoingToPlay())
                break;
            // The mode carried by the request is not used: a start by this host is synchronous by
            // nature.
            play(PlayModeSynchronous);
            finishStarting();
        }
        break;
    case GNAudioTimeManagerRequest::KindStop:
        if (syncMode == SyncModeStandAlone) {
            stop();
        } else if (syncMode == SyncModeBridgeClient) {
            // Holds the stop back until the buffer that is already inside has ended.
            waitUntilBufferProcessed();
            stop();
        } else {
            // The host has already decided to stop, and stop() could ask it once more.
            stopPlaying();
        }
        break;
    case GNAudioTimeManagerRequest::KindCycle:
        if (standAloneOrBridge) {
            setCycleRange(request->getStart(), request->getStop());
            setCycleMode(request->getCycleMode());
        } else {
            _setCycleRange(request->getStart(), request->getStop());
            _setCycleMode(request->getCycleMode());
        }
        break;
    case GNAudioTimeManagerRequest::KindPlayRange:
        if (standAloneOrBridge)
            setPlayRange(request->getStart(), request->getStop());
        else
            _setPlayRange(request->getStart(), request->getStop());
        break;
    case GNAudioTimeManagerRequest::KindTempo:
        // A bridge client counts as inside a host here, unlike for the cycle and the play range
        // above, so its tempo is stored without a comparison.
        if (syncMode == SyncModeStandAlone)
            setTempo(request->getValue());
        else
            _tempo.store(request->getValue(), std::memory_order_release);
        break;
    case GNAudioTimeManagerRequest::KindSignature:
        // Inside a host the signature the host reports is applied here, as
        // its tempo is.
        if (syncMode == SyncModeStandAlone)
            setSignature(request->getNumerator(), request->getDenominator());
        else
            _setSignature(request->getNumerator(), request->getDenominator());
        break;
    case GNAudioTimeManagerRequest::KindBridgeRecordState:
        if (syncMode == SyncModeBridgeClient) {
            int32_t active = 0;
            int32_t stereo = 0;
            int32_t record = 0;
            request->getRecordState(&active, &stereo, &record);
            GNAudioDevice* device = getDevice();
            if (device)
                device->setHostRecordState(active, stereo, record);
            // The host's recordings go to the folder the application names.
            auto* mixer = device ? dynamic_cast<GNAudioMixer*>(device->getInputProcessor()) : nullptr;
            // The delegate is asked for a folder just when the mixer records the track inputs.
            // Null, or an answer that is not a file path, leaves the mixer's directory as it was.
            if (mixer && mixer->getRecordingMode() == GNAudioMixerRecordTrackInputs)
                if (auto* folder = dynamic_cast<GNFilePath*>(delegate()->audioTimeManagerGetRecordingDirectory(this)))
                    mixer->setRecordingDirectory(folder);
        }
        break;
    case GNAudioTimeManagerRequest::KindRecordedMidiClock:
        _recordedMidiClock = request->getRecordedMidiClock();
        break;
    case GNAudioTimeManagerRequest::KindSampleRate:
        // The qualified name calls the base class's version directly, and the device is then given
        // the rate separately.
        GNAudioProcessor::setSampleRate(request->getValue());
        if (GNAudioDevice* device = getDevice())
            device->setSampleRate(request->getValue());
        break;
    default: break;
    }
}

// --- Overrides -----------------------------------------------------------------------------

bool GNAudioTimeManager::isProcessingOffline()
{
    // Asks the device that is current, which need not be the one given to setDevice. Without a
    // current device the answer is false.
    GNAudioDevice* device = GNAudioDevice::getCurrentDevice();
    return device ? device->isProcessingOffline() : false;
}

GNAudioTimeStamp* GNAudioTimeManager::getTimeStamp()
{
    return _currentTimeStamp.load(std::memory_order_acquire);
}

// No reference is taken for the caller. A later setTimeEnvironment may release the object once the
// buffer is over, so the audio thread must not keep the pointer beyond its buffer.
GNAudioTimeEnvironment* GNAudioTimeManager::getTimeEnvironment()
{
    return _timeEnvironment.load(std::memory_order_seq_cst);
}

GNString* GNAudioTimeManager::getDescription()
{
    static const char* const kSyncNames[] = { "Stand alone application", "ReWire client", "Bridge client",
        "ReWire2 client" };
    static const char* const kPlayNames[] = { "asynchronously", "scrubbing", "synchronously" };
    const int32_t syncMode = getSyncMode();
    const int32_t playMode = getPlayMode();
    // A mode outside its table gives an empty name instead of a read past the end.
    const char* syncName = syncMode >= 0 && syncMode < 4 ? kSyncNames[syncMode] : "";
    const char* playName = playMode >= 0 && playMode < 3 ? kPlayNames[playMode] : "";
    const char* state = "doing nothing";
    // The order matters: _isPlaying stays up during a stop, so testing it first would hide "going
    // to stop".
    if (isGoingToPlay())
        state = "going to play";
    else if (isGoingToStop())
        state = "going to stop";
    else if (isPlaying())
        state = "playing";
    else
        playName = "";
    // With both modes 0 and the transport running this reads "Stand alone application is playing
    // asynchronously."
    return GNString::createWithFormat("%@ is %@ %@.", staticString(syncName), staticString(playName),
        staticString(state));
}

GNString* GNAudioTimeManager::getObjectDescription()
{
    return getDescription();
}
