#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNAudioMixer;
class GNAudioMixerMasterController;
class GNAudioMixerTrack;
class GNAudioMixerTrackController;
class GNAudioPlugInDescription;
class GNAudioProcessor;
class GNDictionary;
class GNDecibelFormatter;
class GNList;
class GNMenu;
class GNPullDownButton;
class GNScrollView;
class GNTimer;
class GNView;

// The mixer window: one channel strip per visible track of the mixer it
// shows in a horizontally scrolling row, the master section to their right
// and a configure pull-down. One shared controller refills the strips after
// every change the mixer reports, refreshes the meters every 0.05 seconds
// while the window is shown, owns the menus the strips share and names the
// undo steps of the edits made in the window. User-interface thread only.
class GNAudioMixerController : public GNWindowController {
    GN_DECLARE_CLASS(GNAudioMixerController)
public:
    GNAudioMixerController();
    ~GNAudioMixerController() override;

    // Made on first use and kept for the life of the program.
    static GNAudioMixerController* getSharedController();
    // Closes the shared controller when it exists (the program's end).
    static void closeSharedController();
    // Registers the classes of the window and lets interface definitions
    // make meters; the application's start-up runs it.
    static void registerAudioMixerClasses();
    // Seconds between two meter refreshes.
    static double getRefreshInterval();

    // The mixer shown (retained), null for none. Another mixer closes the
    // editors opened from the window.
    void setMixer(GNAudioMixer* mixer);
    GNAudioMixer* getMixer() const { return _mixer; }
    // Refills, shows the window in front and starts the refresh timer.
    void showMixerWindow();
    bool isWindowVisible() override;
    bool isRefreshing() const { return _refreshTimer; }

    // Names the open undo step of the mixer's undo manager.
    virtual void setUndoActionName(GNString* title);
    void openProcessorEditor(GNAudioProcessor* processor);
    void closeProcessorEditor(GNAudioProcessor* processor);
    void closeAllProcessorEditors();
    GNList* getOpenEditorPanels() const { return _editorPanels; }

    // The size of one strip: (0, 0) while there is none.
    GNSize getTrackStripSize();
    GNRect getStripFrameAtIndex(int32_t index);
    GNAudioMixerTrackController* getTrackStripAtIndex(int32_t index);
    int32_t getNumberOfTrackStrips();
    int32_t getIndexOfTrackStrip(GNAudioMixerTrackController* strip);
    GNAudioMixerMasterController* getMasterControllerAtIndex(int32_t index);
    int32_t getNumberOfMasterControllers();
    GNAudioMixerTrackController* getStripForTrack(GNAudioMixerTrack* track);
    void scrollToTrack(GNAudioMixerTrack* track);
    GNPoint getStripOrigin() const { return GNPoint { _x0, _y0 }; }
    GNView* getStripsView() const { return _stripsView; }
    GNScrollView* getScrollView() const { return _scrollView; }
    GNView* getMasterView() const { return _masterView; }
    GNPullDownButton* getConfigurePullDown() const { return _configurePullDown; }

    void reloadStrips();
    // Shows the tracks' levels and pans again in the strips' faders, pan
    // knobs and their labels, the rest of the strips left as they are: all a
    // level or pan change alters, refilled at every step of a fader or knob
    // drag.
    void updateInputOutputSections();
    // The two steps of a timer tick.
    void updateMeters();
    void checkEqualizerFlags();

    // What the strips read.
    bool showsInputOutputSection() const { return _showsInputOutput; }
    bool showsEqualizers() const { return _showsEqualizers; }
    bool showsInserts() const { return _showsInserts; }
    bool showsAuxSends() const { return _showsAuxSends; }
    bool keepsSpareSlots() const { return _keepsSpareSlots; }
    GNMenu* getInputMenu() const { return _inputMenu; }
    GNMenu* getOutputMenu() const { return _outputMenu; }
    GNMenu* getMainOutMenu() const { return _mainOutMenu; }
    GNMenu* getFormatMenu() const { return _formatMenu; }
    GNMenu* getEqualizerTypeMenu() const { return _equalizerTypeMenu; }
    static GNDecibelFormatter* getDecibelFormatter();

    // The plug-in menus of the insert slots and aux returns, made on first use.
    GNMenu* getStereoInsertEffectMenu();
    GNMenu* getMonoInsertEffectMenu();
    GNMenu* getAuxEffectMenu();
    // The instrument menus of instrument tracks' source pull-downs.
    GNMenu* getStereoInstrumentMenu();
    GNMenu* getMonoInstrumentMenu();
    void rebuildInstrumentMenus();
    // Disables a plug-in that crashed the program (once, with an alert) and
    // refills the three effect menus from the registry's tree.
    void rebuildEffectMenus();
    using PlugInFilter = bool (*)(GNAudioPlugInDescription* description);
    // Adds one level of the registry's tree (kind, manufacturer, title) to
    // the menu, recursively, keeping the plug-ins the filter accepts.
    void fillPlugInMenu(GNMenu* menu, GNDictionary* tree, PlugInFilter filter, GNString* actionName);
    // Removes the items whose submenus are (or became) empty, depth first.
    static void removeEmptySubmenus(GNMenu* menu);
    static GNString* getLastActivatedPlugInKey();

    void rebuildInputMenu();
    void rebuildOutputMenus();
    void rebuildEqualizerTypeMenu();
    void rebuildFormatMenu();

    // Closes the editors, stops the timer and lets go of the mixer, the
    // strips and the menus (whose controls and items hold the controller).
    void close() override;
    void createWindow() override;
    GNSize windowWillResize(GNSize proposedSize) override;
    void windowDidHide() override;
    void handleNotification(GNNotification* notification) override;
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static void refreshTimerFired(void* controller);
    void toggleSection(bool& flag, int32_t item, const char* showTitle, const char* hideTitle);
    void addTrackOfType(int32_t type, const char* titleFormat, int32_t number);
    // The height the window's content needs to show one strip row.
    float getPinnedContentHeight();

    GNRef<GNAudioMixer> _mixer;
    GNRef<GNScrollView> _scrollView;
    GNRef<GNView> _stripsView;
    GNRef<GNView> _masterView;
    GNRef<GNPullDownButton> _configurePullDown;
    GNRef<GNList> _masterControllers;
    GNRef<GNList> _trackControllers;
    float _x0 = 6.0f;
    float _y0 = 6.0f;
    GNRef<GNMenu> _outputMenu;
    GNRef<GNMenu> _mainOutMenu;
    GNRef<GNMenu> _inputMenu;
    GNRef<GNMenu> _equalizerTypeMenu;
    GNRef<GNMenu> _formatMenu;
    GNRef<GNMenu> _stereoInsertEffectMenu;
    GNRef<GNMenu> _monoInsertEffectMenu;
    GNRef<GNMenu> _auxEffectMenu;
    GNRef<GNMenu> _stereoInstrumentMenu;
    GNRef<GNMenu> _monoInstrumentMenu;
    bool _showsInputOutput = true;
    bool _showsEqualizers = true;
    bool _showsInserts = true;
    bool _showsAuxSends = true;
    bool _keepsSpareSlots = true;
    GNRef<GNTimer> _refreshTimer;
    GNRef<GNList> _editorPanels;
};
