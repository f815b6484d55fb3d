#pragma once

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVRemoteMixerCtrl.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiPort.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformMidi.h"
#include "Platform/PlatformMidiLoopback.h"
#include "tests/GNAudio/UserInterface/MidiConfigFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/ManualQueueClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using SurfaceBytes = std::vector<uint8_t>;
using SurfaceMessages = std::vector<SurfaceBytes>;

// The whole messages of what one send carried (a surface sends a batch of
// them at once): system exclusive from F0 to F7, other messages by the
// length of their status. Bytes that belong to no whole message are kept
// as a message of their own, for a test to see.
inline void appendMessagesOf(const SurfaceBytes& bytes, SurfaceMessages* messages)
{
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = at + 1;
        if (bytes[at] == 0xF0) {
            while (end < bytes.size() && bytes[end - 1] != 0xF7)
                ++end;
        } else if (bytes[at] >= 0x80) {
            const uint8_t status = bytes[at];
            end = at + static_cast<size_t>(status < 0xF0 ? ((status & 0xE0) == 0xC0 ? 2 : 3)
                                                         : (status == 0xF2 ? 3 : (status == 0xF1 || status == 0xF3) ? 2 : 1));
        }
        end = std::min(end, bytes.size());
        messages->emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
}

// The ports a surface test plays through: "Feed", where the test plays the
// surface's input, and "Loop-back", where the surface's output is watched.
// Made before anything lists the ports (the lists are made once a process).
inline PlatformMidiLoopback& surfaceTestPorts()
{
    static PlatformMidiLoopback* ports = [] {
        auto* loopback = new PlatformMidiLoopback({ "Feed", "Loop-back" });
        PlatformMidi::setShared(loopback);
        return loopback;
    }();
    return *ports;
}

// A window test with the surface ports, preferences of its own, the test
// actions registered, recorded application hooks and a stepped queue clock.
// It records every message sent to "Loop-back".
class RemoteSurfaceTest : public WindowTest {
protected:
    void SetUp() override
    {
        surfaceTestPorts();
        WindowTest::SetUp();
        preferences = useTestPreferences();
        ASSERT_NE(preferences, nullptr);
        registerMidiTestActions();
        surfaceTestPorts().setSendObserver([this](int32_t index, const SurfaceBytes& bytes) {
            if (index != 1)
                return;
            std::lock_guard<std::mutex> lock(_sentMutex);
            appendMessagesOf(bytes, &_sent);
        });
    }

    void TearDown() override
    {
        for (SVRemoteMixerCtrl* surface : _surfaces) {
            surface->disable();
            surface->release();
        }
        _surfaces.clear();
        surfaceTestPorts().setSendObserver(nullptr);
        WindowTest::TearDown();
    }

    // A new surface of the class on "Feed" and "Loop-back", owned by the
    // fixture, not yet enabled.
    template <typename Surface>
    Surface* makeSurface()
    {
        Surface* surface = Surface::allocAndInit().detach();
        _surfaces.push_back(surface);
        surface->setMidiSourceIdentifier(str("Feed"));
        surface->setMidiDestinationIdentifier(str("Loop-back"));
        return surface;
    }

    // An enabled surface following an arrangement of `tracks` tracks, with
    // all it sent so far taken.
    template <typename Surface>
    Surface* enabledSurface(int32_t tracks, SVArrangement** arrangement = nullptr)
    {
        Surface* surface = makeSurface<Surface>();
        surface->enable();
        EXPECT_TRUE(surface->isEnabled());
        SVArrangement* followed = arrangementWithTracks(tracks);
        surface->setArrangement(followed);
        takeSent(surface);
        if (arrangement)
            *arrangement = followed;
        return surface;
    }

    // An arrangement whose mixer holds `count` tracks titled "Tr 1" ... (short
    // enough for the narrowest display cell)
    SVArrangement* arrangementWithTracks(int32_t count)
    {
        GNOwned<SVArrangement> arrangement = SVArrangement::allocAndInit();
        GNAudioMixer* mixer = arrangement->getMixer();
        for (int32_t i = 0; i < count; ++i) {
            GNAudioMixerTrack* track = GNAudioMixerTrack::create();
            track->setTitle(GNString::createWithFormat("Tr %d", i + 1));
            mixer->addTrack(track);
        }
        _arrangements.push_back(arrangement.get());
        return arrangement.get();
    }

    static GNAudioMixerTrack* trackAt(SVArrangement* arrangement, int32_t index)
    {
        return static_cast<GNAudioMixerTrack*>(arrangement->getMixer()->getVisibleTracks()->getObjectAtIndex(index));
    }

    // Everything the surface queued has left; answers it and forgets it.
    SurfaceMessages takeSent(SVRemoteMixerCtrl* surface)
    {
        if (GNMidiPort* port = surface->getDestinationPort()) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            port->wakeSender();
            while (port->getPendingCount() > 0 && std::chrono::steady_clock::now() < limit) {
                port->wakeSender();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(port->getPendingCount(), 0);
        }
        std::lock_guard<std::mutex> lock(_sentMutex);
        SurfaceMessages sent;
        sent.swap(_sent);
        return sent;
    }

    // Bytes played into "Feed", then the device's queue handled as the
    // program's loop does.
    void play(SVRemoteMixerCtrl* surface, const SurfaceBytes& bytes)
    {
        surfaceTestPorts().receive(0, bytes.data(), static_cast<int32_t>(bytes.size()));
        surfaceTestPorts().waitUntilDelivered();
        dispatchPending();
        surface->processQueuedEvents();
    }

    static std::string hex(const SurfaceMessages& messages)
    {
        std::ostringstream text;
        for (const SurfaceBytes& message : messages) {
            for (size_t i = 0; i < message.size(); ++i) {
                char byte[4];
                std::snprintf(byte, sizeof byte, "%s%02X", i ? " " : "", message[i]);
                text << byte;
            }
            text << '\n';
        }
        return text.str();
    }

    // The messages equal the golden file of that name (GN_UPDATE_GOLDEN
    // writes it instead).
    static void expectGolden(const SurfaceMessages& messages, const char* name)
    {
        const std::string path = testDataFolder(__FILE__) + "/" + name;
        const std::string text = hex(messages);
        if (std::getenv("GN_UPDATE_GOLDEN"))
            std::ofstream(path) << text;
        std::ifstream file(path);
        std::stringstream golden;
        golden << file.rdbuf();
        EXPECT_EQ(text, golden.str()) << name;
    }

    GNPreferences* preferences = nullptr;
    RecordingApplication recording;
    ManualQueueClock clock;

private:
    std::vector<SVRemoteMixerCtrl*> _surfaces;
    std::vector<GNRef<SVArrangement>> _arrangements;
    std::mutex _sentMutex;
    SurfaceMessages _sent;
};
