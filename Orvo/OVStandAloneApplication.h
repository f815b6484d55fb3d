#pragma once

#include "Orvo/OVApplication.h"

class GNMidiAudioEventMapper;
class OVInstrument;

// The standalone instrument's application: it orders the start-up steps,
// owns the phrase instrument and the MIDI event mapper on the default audio
// device (instrument -> mapper -> device), builds the one "File" menu,
// answers "CloseInstrument", follows a change of the default device, and
// takes the audio down (device stopped, mapper and instrument unlinked)
// before anything is released when the program ends.
// User-interface thread only.
class OVStandAloneApplication : public OVApplication {
    GN_DECLARE_CLASS(OVStandAloneApplication)
public:
    OVInstrument* getInstrument() const { return _instrument; }
    GNMidiAudioEventMapper* getMidiEventMapper() const { return _midiEventMapper; }

    // The engine's steps in the instrument's order (see the source).
    void applicationWillFinishLaunching() override;
    // The main menu: "File" with "Preferences ..." and "Quit" (Command-q).
    void createMainMenu() override;
    // Both client modes off, so that the default device never looks for a
    // host application; the audio layer wired and its classes registered.
    void checkHardware() override;
    // The instrument and its mapper, the engine's device start, and, the
    // first time in the process, the instrument run at the device's rate and
    // buffer size and the mapper linked to the device.
    void setupAudioHardware() override;
    // The main window's info sheet over the instrument's panel, unless a
    // sheet shows there already; nothing before the main window opens.
    void showInfoPanel() override;

    // "CloseInstrument": the instrument unlinked, stopped and let go; again
    // it does nothing and is still handled.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // The device preference page's change of the default device (stop and
    // unlink, then link and run); the application's termination takes the
    // audio down first.
    void handleNotification(GNNotification* notification) override;
    // The audio taken down, then the shell's end.
    void terminate() override;

    // Stops the default device, unlinks the mapper from it and the
    // instrument from the mapper, and stops the instrument. Nothing is
    // released. Any number of times.
    void takeDownAudio();

protected:
    void releaseObjects() override;

private:
    GNRef<OVInstrument> _instrument;
    GNRef<GNMidiAudioEventMapper> _midiEventMapper;
};

// The program's entry: the per-thread slot (`allocateSlot`; when it fails,
// "tlsAllocate Failed" on the error stream and exit code 1: a program that
// cannot start is no success), the command line, the resources the program
// carries, the shell's static set-up, the application's start-up and its
// message loop (GNApplicationMain, which writes no frame capture for it).
// Answers the exit code.
int OVStandAloneApplicationMain(int argc, char** argv, bool (*allocateSlot)(), void (*registerResources)());
