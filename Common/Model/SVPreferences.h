#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRunLoopObserver.h"

#include <cstdint>

class GNDictionary;
class GNList;
class GNNotification;
class GNString;
class SVDetectSoundfileParameters;

// The engine's preferences object. It stores nothing itself: every value
// lives in the shared GNPreferences dictionary. It registers the engine's
// defaults, files the engine's actions in the shared action pool for the
// short-cut page, keeps the process-wide settings below in step with the
// stored values, and answers the engine's view of the user's detection
// parameter sets (the list under "SVDetectSoundFileParameterSets" and the
// title of the chosen set under "SVSelectedDetectSoundFileParameterSetTitle";
// absent: automatic detection). One shared instance; a product's
// application may make a subclass its shared instance first.
// User-interface thread only.
class SVPreferences : public GNObject, public virtual GNRunLoopObserverDelegate {
    GN_DECLARE_CLASS(SVPreferences)
public:
    // The shared instance; a plain SVPreferences made on first use (without
    // its defaults) when the application made none.
    static SVPreferences* getSharedPreferences();
    // Makes the object the shared instance unless there is one already;
    // answers whether it became it.
    static bool setSharedPreferencesIfNone(SVPreferences* preferences);
    // Forgets the shared instance: tests that start afresh.
    static void discardSharedPreferences();

    // Stores the engine's defaults of the keys without a value.
    virtual void registerDefaults();
    // The stored detection parameter sets (made when missing).
    virtual GNList* getStoredDetectParameterSets();
    // Stores the defaults of the preference rows and the values forced at
    // every start, brings the process-wide settings up to date, starts
    // watching the preferences and applies the cache duration.
    virtual void buildPreferencePanel();
    // What a stored change means to the engine (the key of the change).
    virtual void preferencesDidChange(GNString* key);
    // The sound-file cache times and the play segments' read-ahead from
    // "SVAudioCacheDuration" (seconds; 0 or absent: 2, 2 and 4). Nothing
    // while render-thread playback runs (the time manager's playback timer
    // is off): that playback keeps its own.
    virtual void applyCacheDuration();
    // Render-thread playback: with "SVEnableToStartPlaybackInRenderThread"
    // on (also when it was never stored) and a ReWire 2 client as the
    // default audio device, the application enters it while the time
    // manager's playback timer still runs; otherwise it leaves it while the
    // timer is off. Nothing before the application installs what entering
    // and leaving do (setRenderThreadPlaybackFunction).
    virtual void applyHardwarePreferences();
    // "SVHostLatencyOption" (milliseconds, 0 when absent) to the ReWire 2 and
    // bridge clients' clock.
    virtual void applyHostLatency();
    // Once per run, and only while the preferences window shows: an alert
    // that expert changes take effect at the next start.
    void showExpertRestartNotice();
    // Installed at the application's start-up: enters (true) or leaves
    // (false) render-thread playback.
    using RenderThreadPlaybackFunction = void (*)(bool enter);
    static void setRenderThreadPlaybackFunction(RenderThreadPlaybackFunction function);
    // Files the engine's actions, in their groups, in the shared action
    // pool; once per process.
    virtual void registerShortcutGroups();

    void handleNotification(GNNotification* notification) override;

    // --- Process-wide settings ------------------------------------------------------
    // Views follow the play cursor smoothly ("SVFollowModeNumber" 0) or page
    // by page.
    static bool isSmoothAutoscrolling();
    static void setSmoothAutoscrolling(bool flag);
    // "GNFollowCursor".
    static bool followsCursor();
    static void setFollowsCursor(bool flag);
    // Seconds the play segments read ahead: half the audio cache duration.
    // It is the play segments' start margin (SVPlaySegStruct::getPlayMargin):
    // a playback that starts that long before a segment starts it at once,
    // not only when the playback timer next looks.
    static double getCacheReadAheadTime();
    static void setCacheReadAheadTime(double seconds);

    // "SVNoteBrightness" of the custom style; missing, not above 0 or not
    // finite: 1.
    static float getNoteBrightness();

    // --- The folder of recordings in unsaved arrangements -------------------------
    // Shows an alert (a null title: none) and answers the index of the button
    // pressed, -1 when none was.
    using AlertFunction = int32_t (*)(GNString* title, GNString* message, GNString* firstButton,
        GNString* secondButton, GNString* thirdButton);
    // The application's alerts; without a function the shell's alert panel.
    static void setAlertFunction(AlertFunction function);
    // Whether "SVDefaultRecordingDirectory" names an existing folder.
    static bool hasDefaultRecordingDirectory();
    // Asks for the folder: an alert offers to choose one, then the open panel
    // chooses it in folder mode. An existing folder chosen is stored under
    // "SVDefaultRecordingDirectory"; answers whether one was.
    static bool askForDefaultRecordingDirectory();

    // A copy of the argument dictionary with "minValue" and "maxValue".
    static GNDictionary* createArgumentRange(GNDictionary* arguments, float minValue, float maxValue);

    // --- Detection parameter sets ----------------------------------------------------
    static GNString* getParameterSetsKey();          // "SVDetectSoundFileParameterSets"
    static GNString* getSelectedParameterSetTitleKey();  // "SVSelectedDetectSoundFileParameterSetTitle"
    static GNString* getAskIfCustomParametersKey();   // "SVAskIfCustomDetectionParametersAreActive"

    // The stored sets (after SVEnsureDetectParameterSets); null without
    // preferences.
    static GNList* getDetectParameterSets();
    // The first stored set whose title equals the stored title, or null.
    static SVDetectSoundfileParameters* getSelectedDetectParameterSet();
    // Stores the set's title (removes it for null) and sets the question
    // whether custom parameters are active to false.
    static void setSelectedDetectParameterSet(SVDetectSoundfileParameters* set);
    // Stores a copy of the list.
    static void storeDetectParameterSets(GNList* sets);
    // Start-up of every program that detects: the preferences may hold
    // parameter sets, and the detection asks them for the chosen one. Before
    // the preferences are first read.
    static void installDetectionHooks();

protected:
    void releaseObjects() override;

private:
    bool _observing = false;
    bool _shownExpertNotice = false;
};

// When the stored list is missing or empty, stores a new one with the
// "Melodic" and the "Percussive" set. Answers the stored list (null without
// preferences).
GNList* SVEnsureDetectParameterSets();
