#pragma once

#include "GNAudio/GNAudioTimeManagerDelegate.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNApplication.h"

#include <cstdint>

class GNAction;
class GNAudioMixer;
class GNDictionary;
class GNFilePath;
class GNFileType;
class GNNotification;
class GNString;
class GNWindowController;
class SVArrangement;

// The engine's application: the one GNApplication of the process,
// specialised for melodies and arrangements, and the delegate of the shared
// audio time manager. It holds the engine's start-up steps as operations of
// their own, so that a product's application runs them in its own order and
// replaces those it does without; reports each step's progress as
// "GNApplicationLaunchingNotification". The product's application decides
// the order. User-interface thread only; the time manager calls the
// delegate operations from the audio thread.
class SVSonavireApplication : public GNApplication, public virtual GNAudioTimeManagerDelegate {
    GN_DECLARE_CLASS(SVSonavireApplication)
public:
    // "Sonavire Arrangement" ("sar"), made once.
    static GNFileType* getArrangementFileType();

    // --- Start-up steps ------------------------------------------------------------
    // An SVPreferences, shared unless there is one; then the shared one's
    // defaults.
    virtual void createPreferences();
    // The application becomes the shared time manager's delegate.
    virtual void connectTimeManager();
    // Running as a ReWire or bridge client allowed, "Checking Hardware" at
    // 0.1, the audio classes registered.
    virtual void checkHardware();
    virtual void registerShortcutGroups();
    // "Setting up MIDI" at 0.7; the ports are enumerated inside an
    // exception frame: a failure is logged as "Midi disabled: %@" and the
    // start-up goes on without MIDI.
    virtual void setupMidi();
    // "Setting up Audio Hardware" at 0.85; observes the devices'
    // notifications, takes the default device (chosen once), hands it to
    // the time manager, loads its driver and runs it.
    virtual void setupAudioHardware();
    // The appearance styles, in this order: "Gray" (SVAppearance), "Blue"
    // (SVAppearanceBlue) and "Custom" (SVAppearanceX).
    virtual void registerAppearances();
    virtual void registerPreferencePanes();
    // The engine's own views that interface definitions make by class name:
    // the sound-file overview.
    void registerClasses() override;
    // The representation types 1 to 23, 25, 24, 26, 27, each once.
    virtual void registerRepresentationTypes();
    virtual void addObservers();
    // The application's MIDI input queue, posting on each event, connected
    // to the default MIDI inputs.
    virtual void createMidiQueue();
    // The last-used version against 1.5 (preference "SVApplicationVersion").
    virtual void checkLastVersion();
    virtual void showInitialOnlineHelp();
    virtual void startUp();
    virtual void setupTransport();
    virtual void loadAudioPlugins();
    virtual void createDefaultMixer();
    virtual void runSetupAssistant();
    virtual void createMainMenu();
    virtual void setCurrentMixer(GNAudioMixer* mixer);
    virtual void setCurrentController(GNWindowController* controller);
    // A melody-definition file written by a newer version: whether to open
    // it. The engine opens nothing it cannot read.
    virtual bool askOpenNewerDefinition(GNFilePath* path);

    // "GNApplicationLaunchingNotification" at once, with "message" and (when
    // not negative) "progress"; a null message posts an empty user info.
    void reportLaunching(GNString* message, float progress);

    // --- State ---------------------------------------------------------------------
    SVArrangement* getCurrentArrangement() const { return _currentArrangement; }
    GNWindowController* getCurrentController() const { return _currentController; }
    GNMidiQueue* getMidiQueue() const { return _midiQueue; }
    bool isAlwaysShowingPitchCurve() const { return _alwaysShowPitchCurve; }
    bool isAlwaysShowingSeparations() const { return _alwaysShowSeparations; }
    void setAlwaysShowsPitchCurve(bool flag) { _alwaysShowPitchCurve = flag; }
    void setAlwaysShowsSeparations(bool flag) { _alwaysShowSeparations = flag; }
    bool usesMixerWindow() const { return _usesMixerWindow; }
    bool hasTransportBar() const { return _hasTransportBar; }
    bool hasFinishedLaunching() const { return _finishedLaunching; }

    // The shell's locale dictionary with the engine's note names
    // ("ToneTitles"), for a language without a table of its own.
    GNDictionary* getDefaultLocale() override;

    // FIXME: the engine's own actions and notifications (the editor
    // application's) join performAction, validateAction and
    // handleNotification; until then every name goes to the shell.

protected:
    void releaseObjects() override;

    SVArrangement* _currentArrangement = nullptr;        // weak
    GNWindowController* _currentController = nullptr;    // weak
    GNRef<GNMidiQueue> _midiQueue;
    bool _alwaysShowPitchCurve = false;
    bool _alwaysShowSeparations = false;
    bool _usesMixerWindow = true;
    bool _hasTransportBar = true;
    bool _hasFileBrowser = false;
    bool _finishedLaunching = false;
    bool _observesTimeManager = false;
};
