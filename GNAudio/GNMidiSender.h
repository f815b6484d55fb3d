#pragma once

#include "GNAudio/GNAudioSnapshot.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNFoundation/GNList.h"

#include <cstdint>

class GNAudioTimeManager;

// The base of the components that produce MIDI in step with the transport
// (clock, time code, melody playback). While connected, a sender stands in a
// process-wide list of active senders that the transport calls at every audio
// buffer and at every start and stop; all those calls are empty here.
//
// The list changes under its lock on the thread that connects; every change
// publishes a new copy, which the audio thread walks without waiting.
class GNMidiSender : public GNMidiComponent {
    GN_DECLARE_CLASS(GNMidiSender)
public:
    // The list of active senders, for the thread that connects and
    // disconnects; created with its lock on first use.
    static GNList* getActiveSenders();
    // Calls `call` with each active sender, from the last to the first.
    // Audio thread; allocates nothing, takes no lock.
    template <typename Call>
    static void forEachActiveSender(Call call);

    // Audio thread, called by the transport.
    virtual void timeManagerWillProcessBuffer(GNAudioTimeManager* timeManager, int32_t frameCount);
    virtual void timeManagerDidProcessBuffer(GNAudioTimeManager* timeManager);
    virtual void timeManagerWillStartPlaying(GNAudioTimeManager* timeManager);
    virtual void timeManagerDidStartPlaying(GNAudioTimeManager* timeManager);
    virtual void timeManagerWillStopPlaying(GNAudioTimeManager* timeManager);
    virtual void timeManagerDidStopPlaying(GNAudioTimeManager* timeManager);
    // Add the sender to and remove it from the active senders, under the
    // list's lock.
    virtual void activate();
    virtual void deactivate();

    // Activates the sender at its first connection and deactivates it when
    // its last one goes.
    void addConnection(GNMidiConnection* connection) override;
    void removeConnection(GNMidiConnection* connection) override;

private:
    static GNAudioSnapshot<GNList>& getPublishedActiveSenders();
};

template <typename Call>
void GNMidiSender::forEachActiveSender(Call call)
{
    typename GNAudioSnapshot<GNList>::Reader reader(getPublishedActiveSenders());
    GNList* senders = reader.get();
    for (int32_t i = senders ? senders->getCount() - 1 : -1; i >= 0; --i)
        call(static_cast<GNMidiSender*>(senders->getObjectAtIndex(i)));
}
