// The track's MIDI sender: made, connected to the melody's destination and
// let go again.
#include "Common/Model/SVTrack.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyMidiSender.h"

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

namespace {

GNMidiComponent* destinationOfMelody(SVMelody* melody)
{
    if (GNString* identifier = melody->getMidiSendPortIdentifier())
        if (GNMidiPort* port = GNMidiPort::getDestinationPortWithName(identifier))
            return port;
    if (GNAudioMixerTrack* instrument = melody->getMidiSendInstrumentTrack())
        if (GNMidiQueue* queue = instrument->getMidiQueue())
            return queue;
    // ReWire devices have no MIDI destinations here: the library is absent.
    return nullptr;
}

} // namespace

void SVTrack::connectMidiSender()
{
    if (_midiSender || !_melody)
        return;
    GNRef<SVMelody> melody = _melody;
    _midiSender = SVMelodyMidiSender::allocAndInit();
    GNRef<SVMelodyMidiSender> sender = _midiSender;
    GNMidiComponent* destination = destinationOfMelody(melody);
    if (!destination) {
        GNList* ports = GNMidiPort::getDestinationPorts();
        if (ports && ports->getCount() > 0) {
            auto* first = static_cast<GNMidiPort*>(ports->getObjectAtIndex(0));
            destination = first;
            // May reconnect through the setter's effect: the sender made
            // here is the one kept either way.
            melody->setMidiSendPortIdentifierIfChanged(first->getName());
        }
    }
    if (_midiSender != sender)
        return;
    sender->setMelody(melody);
    if (SVArrangement* arrangement = getArrangement())
        sender->setTimeManager(arrangement->getMidiTimeManager());
    sender->setEvents(melody->getMidiEvents(), melody->getTimeTrack());
    sender->setActive(true);
    if (destination)
        GNMidiConnect(sender, destination);
    else
        GNLog("The MIDI sender of \"%s\" stays unconnected: the system has no MIDI output port",
            getName()->getCString());
}

void SVTrack::disconnectMidiSender()
{
    if (!_midiSender)
        return;
    GNRef<SVMelodyMidiSender> sender = _midiSender;
    _midiSender.reset();
    sender->setActive(false);
    // The sender's pass reads its state: wait until a pass in progress ends
    // (an empty hand-over does), then close the notes it started.
    sender->setEvents(nullptr, nullptr);
    sender->sendClosingMessages();
    sender->removeAllConnections();
}
