// The two MIDI preference pages shown in the preferences panel: "MIDI
// Ports" (six port rows over eight ports) and "MIDI Remote Control" (the
// device table with twelve generic controllers). Two measures of each:
// - the shown page's window repainted, against its peer: Cairo replaying
//   what the window draws (written down once by the tests' recording
//   graphics context) onto a surface of the window's size, the text in the
//   same font file at the same size; held to 2x the peer and to one 60 Hz
//   frame (16 ms);
// - the page shown from another page: its controls made (the panel leaves a
//   page of one empty row for it) and the window repainted; held to the
//   frame, its ratio to the peer reported (the peer makes no controls).
// Compared in turns by the median of the turns' ratios on the processor
// clock; the wall-clock median is reported.
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiDevice.h"
#include "GNAudio/UserInterface/GNMidiDevicesPrefCtrl.h"
#include "GNAudio/UserInterface/GNMidiPortPrefCtrl.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformMidi.h"
#include "Platform/PlatformMidiLoopback.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/WindowReplay.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Enough showings that a turn lasts milliseconds, as the processor clock needs.
constexpr int kShowingsPerTurn = 10;
constexpr int kDevices = 12;

GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

// The panel's groups: an empty page to leave for, and the two MIDI pages.
void addPages(GNPreferencesPanel* panel)
{
    panel->addControllerToGroup(gn("Empty"), GNPreferenceController::create());
    const struct {
        const char* title;
        const char* key;
        bool sources;
    } kRows[] = { { "Default Input:", "SVDefaultMidiIn", true }, { "Default Output:", "SVDefaultMidiOut", false },
        { "MIDI Time Code In:", "SVMTCMaster", true }, { "MIDI Time Code Out:", "SVMTCSlave", false },
        { "MIDI Clock In:", "SVMidiClockMaster", true }, { "MIDI Clock Out:", "SVMidiClockSlave", false } };
    for (const auto& row : kRows) {
        GNMidiPortPrefCtrl* ports = GNMidiPortPrefCtrl::create();
        ports->setTitle(gn(row.title));
        ports->setKey(gn(row.key));
        if (row.sources)
            ports->setupForSourcePorts();
        else
            ports->setupForDestinationPorts();
        panel->addControllerToGroup(gn("MIDI Ports"), ports);
    }
    GNMidiDevicesPrefCtrl* devices = GNMidiDevicesPrefCtrl::create();
    devices->addDeviceClass(gn("GNMidiControllerDevice"), gn("Generic Controller"));
    panel->addControllerToGroup(gn("MIDI Remote Control"), devices);
}

void BM_MidiPreferencePageShown_vs_CairoReplay(benchmark::State& state)
{
    const char* page = state.range(0) == 0 ? "MIDI Ports" : "MIDI Remote Control";
    const bool showing = state.range(1) == 1;
    state.SetLabel(std::string(page) + (showing ? ", shown from another page" : ", repainted"));
    GNThread::getCurrentThread()->setMainThread(true);
    static PlatformMidiLoopback* ports = [] {
        auto* made = new PlatformMidiLoopback(
            { "Port A", "Port B", "Port C", "Port D", "Port E", "Port F", "Port G", "Port H" });
        PlatformMidi::setShared(made);
        return made;
    }();
    (void)ports;
    HeadlessPageStage stage(state);
    if (!stage.ready)
        return;
    GNList* loaded = GNMidiDevice::getLoadedDevices();
    while (loaded->getCount() < kDevices) {
        GNMidiControllerDevice* device = GNMidiControllerDevice::create();
        device->setTitle(GNString::createWithFormat("Generic Controller %i", loaded->getCount() + 1));
        GNMidiDevice::addDevice(device);
    }
    dispatchWaitingMessages();

    GNOwned<GNPreferencesPanel> panel = GNPreferencesPanel::allocAndInit();
    addPages(panel.get());
    panel->showPanel();
    panel->selectGroup(gn(page));
    dispatchWaitingMessages();
    GNRootView* root = panel->getWindow()->getRootView();
    const GNRect bounds = root->getBounds();
    root->displayRect(bounds);
    {
        CairoWindowPeer painter(root, stage.peerFace, stage.font);
        const auto showOurs = [&] {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            if (showing) {
                panel->selectGroup(gn("Empty"));
                panel->selectGroup(gn(page));
            }
            root->displayRect(bounds);
        };
        showOurs();
        painter.paint();
        if (!painter.replaysEverything())
            failBenchmark(state, "the Cairo peer cannot replay every drawing of the page");
        else
            // Made controls have no peer: only the repaint is held to 2x.
            compareWithWindowPeer(state, showOurs, [&] { painter.paint(); }, kShowingsPerTurn, showing ? 1e9 : 2.0,
                std::string(page) + (showing ? " shown" : " repainted"), painter.getDrawingCount());
    }
    panel->close();
    dispatchWaitingMessages();
}
BENCHMARK(BM_MidiPreferencePageShown_vs_CairoReplay)
    ->Args({ 0, 0 })
    ->Args({ 1, 0 })
    ->Args({ 0, 1 })
    ->Args({ 1, 1 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

} // namespace
