#pragma once

#include "GNAudio/UserInterface/GNAudioProcessorControllerDelegate.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNAudioProcessor;
class GNAudioProcessorController;
class GNTimer;

// The window that shows a processor's editor: it makes the editor the
// processor names by class, fits the window to the editor's view, asks the
// editor twenty times a second for parameter changes, and applies the
// editor's edits to the processor. One panel per processor, kept from its
// first opening until its window hides. User-interface thread only.
class GNAudioProcessorPanel : public GNWindowController, public GNAudioProcessorControllerDelegate {
    GN_DECLARE_CLASS(GNAudioProcessorPanel)
public:
    GNAudioProcessorPanel();
    ~GNAudioProcessorPanel() override;

    // The processor's panel, made with its window when there is none (or
    // its window again when it has none), made key and put in front.
    // Answers the panel (owned by the table of open panels).
    static GNAudioProcessorPanel* openPanelForProcessor(GNAudioProcessor* processor);
    // The open panel of the processor, or null.
    static GNAudioProcessorPanel* getPanelForProcessor(GNAudioProcessor* processor);

    // A new processor rebuilds the editor when there was one.
    void setProcessor(GNAudioProcessor* processor);
    GNAudioProcessor* getProcessor() const { return _processor; }
    GNAudioProcessorController* getController() const { return _controller; }

    // Neither width- nor height-sizable; the editor is made when a
    // processor is set.
    void createWindow() override;
    // Posts "GNAudioProcessorPanelDidBecomeKeyNotification" when idle.
    void windowDidBecomeKey() override;
    // The editor goes, and with it the panel from the table of open panels.
    void windowDidHide() override;
    // A plug-in's own editor follows the panel: its native window is placed
    // at its view again (a panel shown inside a frame moves on the frame's
    // native window).
    void windowDidMove() override;

    // Makes the editor the processor names, fits the window to its view,
    // titles it and starts the parameter poll. A class name that is not
    // registered, or names nothing creatable, is a fatal error; an editor
    // without a view raises an assertion.
    void setUpController();
    void tearDownController();

    static GNString* getDidBecomeKeyNotificationName();
    // Seconds between two polls of the editor: a change of the processor
    // shows in its editor at the first poll after it, which falls due at
    // most this long later (and runs when the user-interface thread is free).
    static double getUpdateInterval();

protected:
    void releaseObjects() override;

private:
    static void updateTimerFired(void* panel);

    GNRef<GNAudioProcessorController> _controller;
    GNRef<GNAudioProcessor> _processor;
    GNRef<GNTimer> _updateTimer;
};
