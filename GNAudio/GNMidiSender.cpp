/*
 * Keeps the process-wide list of connected senders and a published copy of it for the audio
 * thread. The first connection leads to activate and the loss of the last one to deactivate; both
 * change the list under its lock and publish before unlocking, so copies appear in the order of
 * the changes. The transport callbacks are empty defaults for subclasses to override.
 */
#include "GNAudio/GNMidiSender.h"

#include "GNFoundation/GNLock.h"

GN_DEFINE_CLASS(GNMidiSender, GNMidiComponent) { }

namespace {

// Created on first use and kept for the life of the process.
struct ActiveSenders {
    GNList* list = GNList::allocAndInit().detach();
    GNLock* lock = GNLock::allocAndInit().detach();
    GNAudioSnapshot<GNList> published;
};

ActiveSenders& activeSenders()
{
    // Held by pointer and not deleted, so no destructor at process exit pulls the list from under
    // a thread that is still running.
    static ActiveSenders* senders = new ActiveSenders();
    return *senders;
}

// Under the lock: the audio thread's copy follows the list.
void publish(ActiveSenders& senders)
{
    // A fresh list for every change: the audio thread may still be walking the previous copy,
    // which therefore must not be altered.
    GNOwned<GNList> copy = GNList::allocAndInit();
    copy->addObjectsFromList(senders.list);
    senders.published.replace(copy.get());
}

} // namespace

GNList* GNMidiSender::getActiveSenders()
{
    return activeSenders().list;
}

GNAudioSnapshot<GNList>& GNMidiSender::getPublishedActiveSenders()
{
    return activeSenders().published;
}

void GNMidiSender::timeManagerWillProcessBuffer(GNAudioTimeManager*, int32_t) { }
void GNMidiSender::timeManagerDidProcessBuffer(GNAudioTimeManager*) { }
void GNMidiSender::timeManagerWillStartPlaying(GNAudioTimeManager*) { }
void GNMidiSender::timeManagerDidStartPlaying(GNAudioTimeManager*) { }
void GNMidiSender::timeManagerWillStopPlaying(GNAudioTimeManager*) { }
void GNMidiSender::timeManagerDidStopPlaying(GNAudioTimeManager*) { }

void GNMidiSender::activate()
{
    ActiveSenders& senders = activeSenders();
    senders.lock->lock();
    senders.list->addObject(this);
    publish(senders);
    senders.lock->unlock();
}

void GNMidiSender::deactivate()
{
    ActiveSenders& senders = activeSenders();
    senders.lock->lock();
    // A sender that is not listed causes no new copy.
    if (senders.list->containsObjectIdenticalTo(this)) {
        senders.list->removeObjectIdenticalTo(this);
        publish(senders);
    }
    senders.lock->unlock();
}

void GNMidiSender::addConnection(GNMidiConnection* connection)
{
    GNMidiComponent::addConnection(connection);
    if (getConnections()->getCount() == 1)
        activate();
}

void GNMidiSender::removeConnection(GNMidiConnection* connection)
{
    GNMidiComponent::removeConnection(connection);
    if (getConnections()->getCount() == 0)
        deactivate();
}
