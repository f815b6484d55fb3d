/*
 * Uses three header bytes to set up a surface, a mixer with some tracks and a time display mode,
 * then cuts the rest of the input into MIDI events. Each event goes to the surface, the clock
 * moves on by 0.01, deferred work is run and the surface's state is checked, so a broken rule
 * shows up right after the event that caused it. Nothing is caught here: a failed check leaves the
 * entry as an exception.
 */
#include "tests/fuzz/SVRemoteSurfaceFuzzEntry.h"

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVRemoteMixerLogic.h"
#include "Common/UserInterface/SVRemoteMixerMackie.h"
#include "Common/UserInterface/SVRemoteMixerSAC.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiSystemExclusiveEvent.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <vector>

namespace {

void require(bool holds, const char* what)
{
    if (!holds)
        GNException::raiseWithFormat("GNInternalInconsistencyException", "%s", what);
}

GNOwned<SVRemoteMixerCtrl> makeSurface(uint8_t kind)
{
    switch (kind % 3) {
    case 0: return GNOwned<SVRemoteMixerCtrl>(SVRemoteMixerMackie::allocAndInit());
    case 1: return GNOwned<SVRemoteMixerCtrl>(SVRemoteMixerLogic::allocAndInit());
    default: return GNOwned<SVRemoteMixerCtrl>(SVRemoteMixerSAC::allocAndInit());
    }
}

void checkState(SVRemoteMixerCtrl* surface, int32_t tracks)
{
    const int32_t width = surface->getLayout().channelCount;
    const int32_t offset = surface->getBankOffset();
    // The last bank must still end within the tracks: with 20 tracks and a width of 8 the offset
    // may be 0 to 12, with 5 tracks only 0.
    require(offset >= 0 && offset <= (tracks > width ? tracks - width : 0), "bank offset outside the tracks");
    // Where char is signed, a byte above 127 is negative and would pass the test without the cast.
    for (char c : surface->getShownDisplay())
        require(static_cast<unsigned char>(c) < 128, "a display character above 127");
    for (int32_t channel = 0; channel < width; ++channel)
        if (GNAudioMixerTrack* track = surface->trackForChannel(channel))
            require(track->getPanFloatValue() >= -1.0f && track->getPanFloatValue() <= 1.0f, "a pan outside -1..1");
}

// Splits the stream as an input port does: system exclusive from F0 to F7
// (or to the next status byte), channel messages with running status,
// system common and real-time messages by their lengths.
class Splitter {
public:
    template <typename Play>
    void split(const uint8_t* bytes, size_t size, Play play)
    {
        std::vector<uint8_t> sysex;
        bool inSysex = false;
        uint8_t running = 0;
        uint8_t data[2] = { 0, 0 };
        int32_t have = 0;
        for (size_t i = 0; i < size; ++i) {
            const uint8_t byte = bytes[i];
            if (inSysex) {
                if (byte < 0x80) {
                    // Data past 4096 bytes is dropped, which bounds the memory, but the message
                    // stays open until a status byte ends it.
                    if (sysex.size() < 4096)
                        sysex.push_back(byte);
                    continue;
                }
                inSysex = false;
                if (byte == 0xF7) {
                    sysex.push_back(byte);
                    playSysex(sysex, play);
                    continue;
                }
                // Another status byte cut the message short. It is played without an F7, and the
                // byte itself is then handled below like any other status.
                playSysex(sysex, play);
            }
            if (byte == 0xF0) {
                sysex.assign(1, byte);
                inSysex = true;
                continue;
            }
            // Leaves the running status and the collected data alone, so a real-time byte may fall
            // between the data bytes of a channel message.
            if (byte >= 0xF8) {
                play(GNMidiEvent::createWithBytes(byte, 0, 0));
                continue;
            }
            if (byte >= 0x80) {
                running = byte;
                have = 0;
                if (GNMidiEvent::getByteCountOfStatus(byte) == 1) {
                    play(GNMidiEvent::createWithBytes(byte, 0, 0));
                    running = 0;
                }
                continue;
            }
            if (!running)
                continue;
            data[have++] = byte;
            // The byte count includes the status, hence the + 1, and must not exceed 3, as data
            // has two places. With 90 3C 64 40 64, the 64 completes the first note; have returns
            // to 0 and 40 64 makes a second note under the same 90.
            if (have + 1 >= GNMidiEvent::getByteCountOfStatus(running)) {
                play(GNMidiEvent::createWithBytes(running, data[0], have > 1 ? data[1] : 0));
                have = 0;
                // System common messages set no running status, so data bytes after a complete one
                // are skipped until the next status.
                if (running >= 0xF0)
                    running = 0;
            }
        }
        // An open system exclusive is still played at the end of the input, whereas an unfinished
        // short message is dropped.
        if (inSysex)
            playSysex(sysex, play);
    }

private:
    template <typename Play>
    static void playSysex(const std::vector<uint8_t>& bytes, Play play)
    {
        GNMidiSystemExclusiveEvent* event = GNMidiSystemExclusiveEvent::create();
        event->setData(bytes.data(), static_cast<int32_t>(bytes.size()));
        play(event);
    }
};

} // namespace

bool SVRemoteSurfaceFuzzEntry(const uint8_t* data, size_t size)
{
    // Without all three header bytes there is nothing to set up; with exactly three, the surface
    // is built and refreshed but the answer is still false.
    if (size < 3)
        return false;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<SVRemoteMixerCtrl> surface = makeSurface(data[0]);
    const int32_t tracks = data[1] % 24;
    GNOwned<SVArrangement> arrangement = SVArrangement::allocAndInit();
    GNAudioMixer* mixer = arrangement->getMixer();
    for (int32_t i = 0; i < tracks; ++i) {
        GNAudioMixerTrack* track = GNAudioMixerTrack::create();
        track->setTitle(GNString::createWithFormat("Track %d", i + 1));
        mixer->addTrack(track);
    }
    surface->setTimeDisplayMode(data[2] % 3);
    surface->setArrangement(arrangement.get());
    double time = 1.0;
    int32_t played = 0;
    Splitter().split(data + 3, size - 3, [&](GNMidiEvent* event) {
        surface->receiveMidiEvent(event, time);
        time += 0.01;
        ++played;
        surface->applyDueFaderMoves();
        surface->restoreExpiredCells();
        checkState(surface.get(), tracks);
    });
    surface->refreshAll();
    checkState(surface.get(), tracks);
    // Locals are destroyed in reverse order, so the arrangement goes before the surface, which
    // must stop following it first.
    surface->setArrangement(nullptr);
    return played > 0;
}
