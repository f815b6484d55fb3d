#pragma once

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeManagerDelegate.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNTimer.h"
#include "Common/Model/SVBarTimeValues.h"
#include "Common/UserInterface/SVPictureViewer.h"
#include "Common/UserInterface/SVTransportArithmetic.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

class GNAction;
class GNAudioDevice;
class GNPreferencesPanel;
class GNAudioTimeStamp;
class GNDictionary;
class GNException;
class GNFilePath;
class GNFileType;
class GNNotification;
class GNString;
class GNWindowController;
class SVArrangement;
class SVDazuView;
class SVDetectSoundfileParameters;
class SVMelody;
class SVSourceWave;
class SVWaveSegment;
class GNDocument;
class GNActionQueue;
class SVDetectSoundfileParameters;
class SVProcessSoundfileParams;
class SVSourceWave;
class SVWaveSegment;
class GNEvent;
class GNWindow;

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
    // "Sonavire Melody Definition" ("svd") and "Sonavire Keyboard Shortcuts"
    // ("shortcuts"), made once.
    static GNFileType* getMelodyDefinitionFileType();
    static GNFileType* getKeyboardShortcutsFileType();

    // The hooks the audio layer calls the application through (its timers,
    // alert panel and progress) and its classes and file types, before the
    // first sound file or device is made. Every program of the engine calls
    // it from its start-up, the instrument too.
    static void installAudioHooks();
    // The model's questions go to alert panels, its imports show their
    // progress, copied notes live on the general pasteboard, and the
    // soundbank catalogue is restored and saved once a second after a change.
    static void installModelHooks();
    // What the MIDI devices ask of the application (performing a control
    // surface's action in the main window, the key-release question, the
    // mixer shown), then the user's devices, the enabled ones started.
    static void installMidiDevices();

    // The engine's start-up, in its order: file types, info panel,
    // preferences, transport, hardware, short cuts, set-up assistant,
    // plug-ins, mixer, MIDI, audio device, styles, preference rows, main
    // menu, representation types, observers, MIDI queue, version check,
    // start-up document, help; the progress reports 0.1, 0.2, 0.5, 0.7,
    // 0.85, 0.9 and then an empty one; documents are opened only after it.
    void applicationWillFinishLaunching() override;
    // Registers the openable document types, then the definition, text,
    // MIDI, image, short-cut, soundbank and tone-scale types and the bug
    // reporter's.
    virtual void registerFileTypes();
    // "SVCreateEmptyDocumentOnStartup": a new arrangement at start.
    virtual void createEmptyDocumentOnStartup();
    // True once after the empty arrangement of the start was asked for: its
    // document then opens the note editor on its first track's melody
    // rather than the arrangement window. Reading clears it.
    bool takeOpensEditorFirst();
    // File > New Arrangement and every opened file: an arrangement document
    // (a sound file opened is imported into a new one).
    GNDocument* createNewDocument() override;
    // The most tracks an arrangement may hold, read or new; handed to the
    // arrangement file at start-up.
    virtual int32_t getMaximumTrackCount() const { return 999999; }
    GNString* getCreatorTypeString() override;
    // "Sonavire", with its version "1.5.1.2" in the info panel's text.
    GNDictionary* getInfoDictionary() override;
    // Arrangements, HTML, XML and the sound files.
    GNList* getDocumentFileTypes() override;
    // Nothing before the start-up ended. An XML file runs as a script only
    // while "GNScriptingEnabled" is on; otherwise, and when the script
    // raises, an alert says why ("Open Script").
    bool openDocumentAtPath(GNFilePath* path) override;
    // "Tone Scale": the tone-scale window on the current arrangement's scale.
    void showToneScaleWindow();
    // The bug report's application text: version, preferences file,
    // registry entry, audio device, the last assertion, recent files.
    GNString* getInfoDescription() override;

    // --- Main menu -------------------------------------------------------------------
    GNMenuItem* getOpenRecentMenuItem() override { return _openRecentItem; }
    GNMenuItem* getUndoMenuItem() override { return _undoItem; }
    GNMenuItem* getRedoMenuItem() override { return _redoItem; }
    GNMenuItem* getUndoHistoryMenuItem() override { return _undoHistoryItem; }
    GNMenuItem* getWindowListMenuItem() override { return _windowListItem; }
    GNMenuItem* getShowScoreNotesItem() const { return _showScoreNotesItem; }
    GNMenuItem* getCorrectDetectionItem() const { return _correctDetectionItem; }
    GNMenuItem* getPitchedNotationItem() const { return _pitchedNotationItem; }
    GNMenuItem* getAutoscrollingItem() const { return _autoscrollingItem; }
    GNMenuItem* getUseCompoundNotesItem() const { return _useCompoundNotesItem; }
    GNMenu* getSmpteTypeMenu() const { return _smpteTypeMenu; }
    GNMenu* getMidiMenu() const { return _midiMenu; }
    // The three marker submenus ("Scroll to", "Zoom to", "Delete Marker")
    // list the current arrangement's markers, tagged by their index; with
    // no current arrangement they stay as they are.
    void updateMarkerMenu();
    // "Autoscrolling" checked with "GNFollowCursor".
    void updateFollowCursorItem();
    // Both "Show Audio-to-MIDI Parameters" items checked while the current
    // controller shows the MIDI-send inspector, "Show Play Algorithm
    // Parameters" while it shows the play-algorithm one; all three unchecked
    // without a current melody window.
    void updateInspectorMenus();
    // The first window of an open definition document whose first melody
    // with notes plays the wave in its first note; null if none.
    GNWindowController* getDefinitionControllerForSourceWave(SVSourceWave* wave);
    // The first window of an open arrangement document whose melody view
    // corrects the definition of its current melody, which plays the wave;
    // null if none.
    GNWindowController* getDefinitionEditingController(SVSourceWave* wave);
    // Whether the select-note-groups flag ("Use Compound Notes") is on.
    static bool selectsNoteGroups();
    static void setSelectsNoteGroups(bool flag);

    // SMPTE types 0 to 3 (24, 25, 29.97 drop, 30 frames per second).
    int32_t getSmpteType() const { return _smpteType; }
    bool getSmpteIgnoresHours() const { return _smpteIgnoresHours; }
    // MIDI-in modes 0 to 4; anything else counts as 1 (plays notes).
    int32_t getMidiInMode() const { return _midiInMode; }
    virtual void setMidiInMode(int32_t mode);
    // Whether the user may add and remove tracks (the File menu's track
    // items).
    virtual bool allowsTrackEditing() const { return true; }

    // --- Start-up steps ------------------------------------------------------------
    // An SVPreferences, shared unless there is one; then the shared one's
    // defaults.
    virtual void createPreferences();
    // The application becomes the shared time manager's delegate.
    virtual void connectTimeManager();
    // Running as a ReWire or bridge client allowed, "Checking Hardware" at
    // 0.1, the audio hooks installed and the audio classes registered.
    virtual void checkHardware();
    virtual void registerShortcutGroups();
    // The steps the editor and the instrument both take from MIDI on, in
    // this order: setupMidi, the user's MIDI devices and control surfaces
    // (installMidiDevices), setupAudioHardware, "Setting up application" at
    // 0.9, registerAppearances, registerPreferencePanes, createMainMenu,
    // registerRepresentationTypes, addObservers, createMidiQueue and
    // checkLastVersion.
    void runStepsFromMidiOn();
    // "Setting up MIDI" at 0.7; the ports are enumerated inside an
    // exception frame: a failure is logged as "Midi disabled: %@" and the
    // start-up goes on without MIDI.
    virtual void setupMidi();
    // "Setting up Audio Hardware" at 0.85; observes the devices'
    // notifications, takes the default device (chosen once), hands it to
    // the time manager, loads its driver and runs it. A bridge or plug-in
    // pipe client records what its host sends into a folder of its own:
    // without one the user is asked for it twice, then the application ends.
    virtual void setupAudioHardware();
    // The appearance styles, in this order: "Gray" (SVAppearance), "Blue"
    // (SVAppearanceBlue) and "Custom" (SVAppearanceX).
    virtual void registerAppearances();
    // The shared preferences' defaults and reactions, then the editor's
    // rows (addPreferenceRows).
    virtual void registerPreferencePanes();
    // The rows of the shared panel (addPreferenceRowsToPanel with the
    // device the start-up chose); once per process.
    virtual void addPreferenceRows();
    // Hardware (its device row, unless a ReWire 2 or bridge client's group,
    // "ReWire" or "Bridge", comes first), Recording, Appearance, New
    // Arrangements, Plug Ins, MIDI Ports, MIDI Remote Control, Detection,
    // Short Cuts, Other and, last, Expert.
    void addPreferenceRowsToPanel(GNPreferencesPanel* panel, GNAudioDevice* device);
    // The control surfaces the "MIDI Remote Control" pane can create: class
    // name and title (table "Preferences"), in the order offered; texts that
    // live for the process (literals). A class this program does not hold is
    // left out; a surface made elsewhere joins by adding its pair before the
    // preference rows are built.
    static std::vector<std::pair<const char*, const char*>>& getRemoteControlDeviceClasses();
    // The resolutions the default file format can be written with, up to
    // getMaximumBitsPerSample; a stored one outside them becomes the last.
    void updateSampleFormats();
    virtual int32_t getMaximumBitsPerSample() const { return 32; }
    // A change of the recordings' file format offers its resolutions.
    void handleNotification(GNNotification* notification) override;
    // The wave segments waiting for their play data, then the melodies
    // whose MIDI events went stale: an edit is heard from the next pass on.
    void idle() override;
    // The engine's own views that interface definitions make by class name:
    // the sound-file overview.
    void registerClasses() override;
    // The representation types 1 to 23, 25, 24, 26, 27, each once.
    virtual void registerRepresentationTypes();
    virtual void addObservers();
    // The application's MIDI input queue, posting on each event, connected
    // to the default MIDI inputs.
    virtual void createMidiQueue();
    // The last-used version against 1.5 (preference "SVApplicationVersion"),
    // compared number by number.
    virtual void checkLastVersion();
    virtual void showInitialOnlineHelp();
    virtual void startUp();
    virtual void setupTransport();
    virtual void loadAudioPlugins();
    // "Loading Audio Mixer" at 0.5; the mixer used while no arrangement is
    // current: an arrangement player, 8 tracks with one insert and one
    // equalizer slot each and one aux bus, on the default device.
    virtual void createDefaultMixer();
    GNAudioMixer* getDefaultMixer() const { return _defaultMixer; }
    // Without a ReWire, bridge or plug-in pipe host to serve, the set-up
    // assistant.
    virtual void runSetupAssistant();
    virtual void showSetupAssistant();
    // "Midi disabled: %@" with the reason: an alert without title.
    virtual void reportMidiDisabled(GNString* message);
    virtual void createMainMenu();
    // The mixer the default device plays: the default mixer leaves its
    // device for another one.
    virtual void setCurrentMixer(GNAudioMixer* mixer);
    // Makes the controller current. When its arrangement differs from the
    // old one: playback stops, the old arrangement's mixer leaves the device
    // and its tracks are deactivated, the new one's mixer is made and its
    // tracks activated, its position, play range and loop go to the
    // transport, "SVCurrentArrangmentChangedNotification" is posted and the
    // arrangement hook runs (with null when no arrangement is left).
    virtual void setCurrentController(GNWindowController* controller);
    // What the transport bar installs at start-up to show the current
    // arrangement (null: none), when the application has one; called after
    // the arrangement changed, on the user-interface thread. Null removes it.
    using ArrangementHook = void (*)(SVArrangement* arrangement);
    static void setTransportBarArrangementHook(ArrangementHook hook);
    static ArrangementHook getTransportBarArrangementHook();
    // A melody-definition file written by a newer version: whether to open
    // it. The engine opens nothing it cannot read.
    virtual bool askOpenNewerDefinition(GNFilePath* path);

    // --- Help folders, tutorials, slide show and manuals (SVSonavireApplicationHelp.cpp) ---
    // The folder of the program file; null when the program path is unknown.
    GNFilePath* getProgramFolder();
    // A help folder's "index.html": in its "<language>.lproj" of the current
    // locale, else of the default locale, else in the folder itself; the
    // first of these that holds the page. Null for a null folder or without
    // a page.
    GNFilePath* getHelpFile(GNFilePath* folder);
    // The page of the program folder's "Tour".
    GNFilePath* getHelpStartPage();
    bool hasOnlineHelp();
    // The folders of "Tutorials" that have a page, in listing order; made
    // once per process and kept.
    GNList* getTutorials();
    // The first tutorial folder of that name, or null.
    GNFilePath* getTutorialNamed(GNString* name);
    // The program folder's "Slides" when it is a folder, else null.
    GNFilePath* getSlidesFolder();
    // Whether the picture viewer read a chapter list from the slides folder
    // (the viewer is made on first use).
    bool hasSlideChapters();
    // The shared viewer on the slides folder, made once; null without one.
    SVPictureViewer* getPictureViewer();
    // The show at its current picture, run modally; nothing without slides.
    void showSlideShow();
    // As showSlideShow, first at the chapter (not for -1) and one picture on
    // when `advance` is set.
    void showSlideShowAtChapter(int32_t chapter, bool advance);
    // The modal loop of the slide show's window (tests replace it).
    virtual void runSlideShowWindow(GNWindow* window);
    // Digits 1 to 9 open the show at a chapter and Tab at the next picture,
    // only while the key window's first responder takes no text and the key
    // is bound to no shortcut; every other event goes to the shell.
    bool handleEvent(GNEvent* event) override;
    // Whether the key window's first responder takes typed text.
    bool keyWindowTakesText();

    // The actions help pages may perform, behind the marker of the link
    // parameters they may use; the same list on every call.
    virtual GNList* getHelpActionSets(GNString* setName);
    // The marker, in getHelpActionSets, that lets help links select tracks,
    // open editors, move the position and set global pitch, formant and
    // tempo.
    static GNString* getHelpLinkParametersMarker();
    // "Quick_Start.1.2.Guide" becomes "Quick Start 1.2 Guide"; null for null.
    virtual GNString* makeDisplayName(GNString* name);
    // The manuals of the program folder's "Documentation" as items of the
    // menu.
    virtual void openDocumentation(GNMenu* menu);
    // One item per manual "<name>.English.pdf" or "<name>.<language>.pdf"
    // of the current language (which wins), performing "openDocumentation"
    // with the file under "posixPath".
    virtual void openManual(GNMenu* menu, GNFilePath* folder);
    // "openDocumentation": the manual of the sending menu item.
    virtual void openMenuItemFile(GNAction* action);
    // Hands the manual to the desktop as an encoded "file:///" address;
    // only a ".pdf" file inside the program folder. False when refused.
    bool openManualAtPath(GNString* posixPath);
    // The help menu's actions ("SVShowSlideShowAction", "SVOpenTutorialAction",
    // "openDocumentation", "SVShowManualAction") and "SVShowReWireDevicesAction";
    // false for other names.
    bool performHelpAction(GNAction* action);
    // Those names: always enabled.
    static bool isHelpAction(GNString* actionName);
    // The help window's start page at (0, 0), 300 wide and as high as the
    // help windows are.
    void showOnlineHelp();
    // The help views may open the pages of "Tour" and "Tutorials".
    void installHelpFolders();
    // An HTML file opened as a document: a help window of its own.
    void openHelpDocument(GNFilePath* path);
    void openHelpPage(GNRect frame);
    // The tutorial's page: a window that shows it already comes to the
    // front, else a new help window opens. Null does nothing.
    void openTutorial(GNFilePath* folder);
    // The tutorial windows opened so far.
    GNList* getHelpWindows() const { return _helpWindows; }

    // The alerts of the start-up and of opening documents; answers the
    // button's index as runAlertPanel does.
    virtual int32_t showAlert(GNString* title, GNString* message, GNString* firstButton, GNString* secondButton,
        GNString* thirdButton);

    // "GNApplicationLaunchingNotification" at once, with "message" and (when
    // not negative) "progress"; a null message posts an empty user info.
    void reportLaunching(GNString* message, float progress);

    // --- Transport and synchronisation (SVSonavireApplicationTransport.cpp) ---------
    // Stops a playing transport first; the flag lasts for one playback.
    virtual void setPlayOriginal(bool playOriginal);
    virtual void setPlayDetectedPitch();
    // Audio thread too: read once a buffer.
    bool isPlayingOriginal() const noexcept { return _playOriginal.load(std::memory_order_acquire); }
    bool isPlayingDetectedPitch() const noexcept { return _playDetectedPitch.load(std::memory_order_acquire); }
    // A MIDI key that plays notes: marks the playback as the key's, then play.
    virtual void startPlaybackFromMidiInput();
    bool isPlaybackFromMidiInput() const { return _playbackFromMidiInput.load(std::memory_order_acquire); }
    virtual int32_t getMidiChannelMode() const { return _midiChannelMode; }
    // Renews the MIDI-in mode's check marks and stored value.
    virtual void setMidiChannelMode(int32_t mode);
    // Every default MIDI input feeds the application's queue.
    virtual void connectMidiQueueToDefaultInputs();
    // The current arrangement's play tempo, x3 while winding, times the
    // speed factor; 1 for the original. Audio thread: allocates nothing.
    double getPlaybackRate() const noexcept;
    double getSpeedFactor() const { return _speedFactor.load(std::memory_order_acquire); }
    void setSpeedFactor(double factor) { _speedFactor.store(factor, std::memory_order_release); }
    // The time manager's play range, when it lets the application set it;
    // logged otherwise.
    virtual void setPlayRangeFromHost(GNAudioTimeStamp* start, GNAudioTimeStamp* stop);
    // MIDI clock and time code, received and sent, on the ports the
    // preferences name; only while the application runs on its own.
    virtual void applySyncSettings();
    virtual void setSyncMaster(bool master);
    bool isSyncMaster() const { return _isSyncMaster; }
    virtual void setSyncSlave(bool slave);
    bool isSyncSlave() const { return _isSyncSlave; }
    // A changed flag posts the name; a sync flag first rebuilds the sync
    // components.
    void setFlagPosting(bool* flag, bool on, const char* notificationName, bool appliesSync);
    // Before a document replaces audio: false while a playback that cannot
    // be stopped runs (after saying so).
    static bool stopPlaybackAndAudioDevice();
    static void restartAudioDevice();
    // The 0.25 s playback timer's tick: the play segments around the time.
    static void playbackTimerFired(void* application);
    // Render-thread playback (a ReWire 2 client asked to start fast): the
    // time manager's playback timer and its queueing of the host's start and
    // stop go off, the application's own 0.25 s timer keeps the play
    // segments around the transport's time, and the cache times and the
    // play segments' start margin become 3600 s. Leaving switches the flags
    // on again, drops the timer and applies the cache duration again. The
    // preferences call them (SVPreferences::applyHardwarePreferences).
    // User-interface thread.
    void enterRenderThreadPlayback();
    void leaveRenderThreadPlayback();
    // The time manager's playback timer and its queueing of the host's
    // start and stop all on or off; the application's own timer goes.
    void switchTimeManagerTimer(GNAudioTimeManager* manager, bool on);

    // --- Time-manager delegate ------------------------------------------------------
    GNObject* audioTimeManagerGetRecordingDirectory(GNAudioTimeManager* manager) override;
    // Audio thread too; allocate nothing.
    double audioTimeManagerGetSongTimeForBeat(GNAudioTimeManager* manager, double beat) override;
    double audioTimeManagerGetBeatForSongTime(GNAudioTimeManager* manager, double seconds) override;
    double audioTimeManagerGetSyncOffset(GNAudioTimeManager* manager) override;
    // Audio thread, once a buffer: this buffer's song time and increment
    // (cycle, scrubbing, outside clocks), the environment's tempo, the
    // audible song time. Allocates nothing, takes no lock, no system call.
    void audioTimeManagerWillProcessBuffer(GNAudioTimeManager* manager, int32_t frameCount) override;
    // The thread that starts or stops playback (a client device's own).
    void audioTimeManagerWillStartPlaying(GNAudioTimeManager* manager) override;
    void audioTimeManagerDidStopPlaying(GNAudioTimeManager* manager) override;
    // User-interface thread: the time manager's changes go to the arrangement.
    void audioTimeManagerDidChangeCycleRange(GNAudioTimeManager* manager) override;
    void audioTimeManagerDidChangeCycleMode(GNAudioTimeManager* manager) override;
    void audioTimeManagerDidChangePlayRange(GNAudioTimeManager* manager) override;
    virtual void updatePlaySegmentsForTime(GNAudioTimeStamp* stamp);
    // The stamp of the buffer in progress while playing, else null.
    GNAudioTimeStamp* getCurrentTimeStamp();
    double getCurrentTimeStampSongTime();
    // The song time being heard: the play cursors read it. Any thread.
    double getAudibleSongTime() const { return _audibleSongTime.load(std::memory_order_acquire); }

    // --- Transport steps ----------------------------------------------------------------
    virtual void startPlayback(bool play);
    virtual void startPlayingWithMode(int32_t mode);
    // A single-note step in step mode, else the time manager plays.
    virtual void play();
    // Selects and plays the note after the selection; again after its length.
    virtual void playSingleNoteStep();
    virtual void startTimeManagerPlayback();
    // While stopped: the arrangement's position, play range and loop flag
    // become the transport's.
    void handArrangementToTransport();
    // "Variable Tempo Editing Mode" checked with the current melody view's
    // tempo-editing mode.
    void updateVariableTempoEditingItem();
    // The current melody view's tempo editing by moving the background
    // ("Variable Tempo Editing Mode"): on, the beat lines can be dragged.
    void setBackgroundTempoEditing(bool flag);
    // Playing: stops. Stopped: back to the play-range start, or the first note.
    virtual void stopPlayback();
    virtual void setFastForward(bool on);
    virtual void setFastRewind(bool on);
    virtual void gotoNextBar();
    virtual void gotoPreviousBar();
    void setRunningSongTime(double seconds) { _runningSongTime.store(seconds, std::memory_order_release); }
    void advanceRunningSongTime(double seconds);
    double getRunningSongTime() const { return _runningSongTime.load(std::memory_order_acquire); }
    virtual bool isArrangementRecording();
    virtual bool canStartRecording();
    // Punching in and out: while set, a playback that starts in sync mode 0,
    // not scrubbing, records from the cycle start (punch in) and up to the
    // cycle stop (punch out). A change posts "SVPunchInOutChangedNotification".
    void setPunchIn(bool on);
    bool isPunchIn() const { return _punchIn; }
    void setPunchOut(bool on);
    bool isPunchOut() const { return _punchOut; }
    // The export panel's busy flag: the export run sets it while it renders
    // the arrangement through the transport. Any thread reads it (the
    // buffer callback starts and stops the play segments itself meanwhile).
    bool isExporting() const noexcept { return _exporting.load(std::memory_order_acquire); }
    void setExporting(bool on) { _exporting.store(on, std::memory_order_release); }
    // (SVSonavireApplicationExport.cpp) The MIDI file's tempo and signature
    // events become the current
    // arrangement's tempo map (one undo step, "Changing Tempo"): the notes
    // follow their beats with `stretch`, else keep their seconds. A file
    // that cannot be read or holds a damaged map changes nothing and alerts
    // "Cannot read midi file. %@"; false then, and without an arrangement.
    bool takeTimeFromMidiFile(GNFilePath* path, bool stretch);
    bool isSingleNoteStepMode() const { return _singleNoteStepMode; }
    void setSingleNoteStepMode(bool on) { _singleNoteStepMode = on; }

    // --- Current controller and its arrangement ------------------------------------------
    GNDocument* getCurrentDocument();
    // The audio folder of a document: "<name> Audio" beside its file (not
    // created); null without a path or folder.
    static GNFilePath* createAudioFolder(GNFilePath* documentPath);
    // The melody view of the current window controller; virtual for tests.
    virtual SVDazuView* getCurrentDazuView() const;
    // The current arrangement's mixer, else the default mixer.
    GNAudioMixer* getCurrentMixer();
    void setCurrentPosition(double seconds);
    void setCurrentPositionWithFlag(double seconds, bool scroll);
    void moveCurrentPositionBy(double seconds);
    void moveCurrentPositionByOffset(double seconds);
    void setPlayRange(double start, double end, int32_t grid);
    void setCycleRange(double start, double end);
    // The arrangement's loop flag, handed to the time manager's cycle.
    void setLoopState(bool on);
    bool getLoopState() const;
    // The arrangement's position and play range, handed to the time manager
    // while it stands.
    void currentPositionDidChange();
    void playRangeDidChange();
    // While the transport plays, the current arrangement's play segments
    // stop (the next refresh starts those near the new position); true
    // then, false while it stands.
    bool stopCurrentPlaySegments();

    // --- Jog scrubbing and tempo tapping --------------------------------------------------
    virtual void setSyncTimeFromDevice(bool on);
    // Audio thread too.
    bool isScrubbing() const noexcept { return _isScrubbing.load(std::memory_order_acquire); }
    void setExternalTempoStretchMode(int32_t mode) { _externalTempoStretchMode = mode; }
    int32_t getExternalTempoStretchMode() const { return _externalTempoStretchMode; }
    // The jog timer's tick: scrubbing ends 0.2 s after the last event.
    virtual void stopTimer();
    static void jogTimerFired(void* application);
    // One jog event; a scale of 0 or less or a time that is no number is
    // ignored and said once.
    virtual void handleJogWheel(int32_t ticks, double eventTime, double scale);
    // A tap worth `quanta` at `systemTime` while tapping plays.
    virtual void recordTempoTap(int32_t quanta, double systemTime);
    virtual bool isRecordingExternalTempo();
    bool getRecordingExternalTempoFlag() const { return _isTempoTapping; }
    void setTempoTapping(bool on) { _isTempoTapping = on; }
    virtual void stopRecordingExternalTempo();
    GNList* getTempoTaps() const { return _tempoTaps; }
    GNList* getLastTempoTaps() const { return _lastTempoTaps; }
    // The taps of a finished run become the arrangement's tempo map.
    void applyTempoTaps();
    // Tapping off, its taps gone, the cycle mode as before the run.
    void endTappingRun();

    // --- Failures ------------------------------------------------------------------------
    // "Internal Error": "Ignore" goes on; "Save & Quit" ends the program once
    // the document is saved (the question returns otherwise); "Quit" ends it.
    void handleRunLoopException(GNException* exception) override;
    // Free system resources low (still below 25 per cent when asked again):
    // the current melody view drops its reps' cached pictures, drawn again
    // on demand. Low memory: nothing. Linux reports no such resources.
    void handleLowResources(bool systemResources) override;
    // Stores "GNAssertionDescription" first, then ends the process.
    void handleFatalError(GNString* message) override;
    // Ends the process after a fatal error (tests replace it).
    virtual void terminateAfterFatalError();
    // The save panel for the current document and the write; false when
    // cancelled or failed.
    virtual bool saveCurrentDocumentAs();
    // The audio device raised: "Reload device driver" runs it again, "Save As
    // & Quit" ends the program once saved.
    void handleDeviceFailure(GNNotification* notification);
    // The time manager stopped: recorded clock and taps become tempo maps.
    void handlePlaybackStopped();
    // The transport's notifications; false for other names.
    bool handleTransportNotification(GNNotification* notification);

    // --- State ---------------------------------------------------------------------
    // Any thread: the audio thread reads the arrangement published last.
    SVArrangement* getCurrentArrangement() const { return _currentArrangement.load(std::memory_order_acquire); }
    // Puts another arrangement in place of the current one without telling
    // anybody or touching the mixers, for runs that must not act on the
    // current arrangement (a batch detection); answers the one replaced.
    SVArrangement* exchangeCurrentArrangementDirectly(SVArrangement* arrangement)
    {
        return _currentArrangement.exchange(arrangement, std::memory_order_acq_rel);
    }
    GNWindowController* getCurrentController() const { return _currentController; }
    GNMidiQueue* getMidiQueue() const { return _midiQueue; }
    bool isAlwaysShowingPitchCurve() const { return _alwaysShowPitchCurve; }
    bool isAlwaysShowingSeparations() const { return _alwaysShowSeparations; }
    void setAlwaysShowsPitchCurve(bool flag) { _alwaysShowPitchCurve = flag; }
    void setAlwaysShowsSeparations(bool flag) { _alwaysShowSeparations = flag; }
    bool usesMixerWindow() const { return _usesMixerWindow; }
    bool hasTransportBar() const { return _hasTransportBar; }
    bool hasFinishedLaunching() const { return _finishedLaunching; }

    // --- Track and filter operations (SVSonavireApplicationTracks.cpp) ---------------------
    // The first six tracks' recording switched to the opposite of the
    // first's ("Activate Recording"); arrangement recording follows when it
    // can start.
    virtual void toggleSixTracksRecording();
    // Arrangement recording on (the track inputs) or off.
    virtual void setArrangementRecording(bool on);
    // After "Do you really want to empty all Tracks?": every melody's notes
    // cut ("Cutting Notes"). Nothing asked without melodies.
    virtual void emptyAllTracks();
    // After "Do you really want to duplicate all Tracks?": every melody with
    // notes copied into a new track; copies from the threshold's index on
    // (not negative) an octave higher.
    virtual void duplicateAllTracks(int32_t octaveThreshold);
    // Every melody takes a copy of its first note's source wave's detection
    // parameters.
    virtual void takeDetectParametersFromSourceWaves();
    // The first track's first segment against the edited melody's.
    virtual void generateTransformationFilter();
    virtual void generateTransformationFilterFromNote();
    virtual void generateTransformationFilterUsingPhases();
    // Reading filter files is not built: both raise "GNNotImplementedException"
    // (the second only with notes); their actions are never offered.
    virtual void openTransformationFilter();
    virtual void openTransformationFilterForAll();
    // The edited melody's first segment's filter into an "mtf" archive the
    // save panel names; no panel without a filter.
    virtual void saveFilter();
    static GNFileType* getTransformationFilterFileType();
    // Inverts the MIDI-edits-poly-tracks flag; its menu item follows.
    virtual void toggleMenuFlag();
    bool midiEditsPolyTracks() const { return _midiEditsPolyTracks; }

    // --- Scripting batch commands (SVSonavireApplicationScripting.cpp) --------------------
    // The nine commands a script names; false for other names. Bad
    // arguments raise "ScriptingException" with the reason.
    bool performScriptingAction(GNAction* action);
    virtual void scriptCheckChangedDocuments(GNAction* action);
    virtual void scriptCheckSoundFiles(GNAction* action);
    virtual void scriptCheckSoundFilesWithPanel(GNAction* action);
    virtual void scriptEditMelodyDefinitions(GNAction* action);
    virtual void scriptDetectSoundfile(GNAction* action);
    // Opens the source as a document, applies the play algorithm, tempo,
    // pitch and formant changes and writes the first track to the
    // destination (or opens an editor on it for the user).
    virtual void scriptProcessSoundfile(GNAction* action);
    virtual void scriptReadProcessOptions(GNAction* action);
    virtual void scriptAddSoundfileForProcessing(GNAction* action);
    virtual void scriptRunArrangementForUserEditing(GNAction* action);
    // "sourceSoundfile" of every action of the running queue, in order;
    // null without a queue.
    virtual GNList* getScriptedSoundFiles();
    // Sorts the paths into the three lists (nothing unless all are given):
    // no readable sound file, not detected, detected but to be checked.
    virtual void sortSoundFilesByDetectionState(bool flag, GNList* paths, GNList* invalid, GNList* undetected,
        GNList* unchecked);
    // Ends the program after its alert for invalid or undetected files;
    // else the unchecked ones wait for a check; their count.
    virtual int32_t checkSoundFiles(GNList* paths);
    virtual void checkNextDefinition();
    // The definition editor or the editor window of a scripted check or
    // processing job was hidden: the next one, or the script goes on.
    virtual void askCheckNextDefinition(GNWindowController* controller);
    virtual void askProcessNextSoundFile(GNWindowController* controller);
    bool isProcessingForUserEditing() const { return _processingForUserEditing; }
    virtual GNFilePath* scriptGetSourceSoundfile(GNAction* action);
    virtual GNFilePath* scriptGetDestinationSoundfile(GNAction* action, SVProcessSoundfileParams* params,
        bool createFolders);
    virtual GNFilePath* scriptGetDestinationFolder(GNAction* action, bool createFolders);
    virtual void scriptGetSoundFileFormat(GNAction* action, SVProcessSoundfileParams* params, GNFilePath* source);
    virtual void openDefinitionEditorForPath(GNFilePath* path);
    // Writes the wave's melody definition beside its sound file.
    virtual bool saveChangedDefinition(SVSourceWave* wave);
    GNList* getScriptedDefinitions() const { return _scriptedDefinitions; }
    int32_t getScriptedDefinitionIndex() const { return _scriptedDefinitionIndex; }
    // "SetConfigurationParameters" can turn the questions about changed
    // documents off for the rest of its script.
    bool asksToSaveDocuments() const { return _asksToSaveDocuments; }
    int32_t askToSaveDocument(GNDocument* document) override;
    int32_t reviewUnsavedDocuments() override;
    void actionQueueDidFinish(GNActionQueue* queue) override;

    // The shell's locale dictionary with the engine's note names
    // ("ToneTitles"), for a language without a table of its own.
    GNDictionary* getDefaultLocale() override;

    // The engine's named actions that no view or window took: the display
    // toggles, panels, transport, tracks, filters, outside tempo, MIDI modes
    // and redetection; the 68 forwarded names go to the current melody
    // view's take-value operation with 0.0 ("SVSelectPlayAlgorithmAction"
    // with its tag + 0.5), accepted silently without one. "GNSaveDocument",
    // "GNSaveDocumentAs", "performRevert" and "SVAddTrackAction" that no
    // window took go to the arrangement document of the current window,
    // else to the one opened last. Every other name goes to the shell.
    void performAction(GNAction* action) override;
    // True for the always-enabled names, else the name's condition; false
    // for a name whose window this program does not hold yet.
    bool validateAction(GNString* actionName) override;
    // The two name lists, made on first use and kept for the process.
    static GNList* getForwardedActionNames();
    static GNList* getAlwaysEnabledActionNames();

    // The open panel for one melody-definition file; its sound file opens
    // in the definition editor. False when nothing was chosen.
    virtual bool openMelodyDefinitions();
    // The current melody view's current melody: the melody the actions edit.
    SVMelody* getEditedMelody() const;
    // The arrangement document added last that has no window of its own;
    // null when there is none.
    GNDocument* getWindowlessArrangementDocument();
    // The current window's arrangement document, else the windowless one
    // added last, else the arrangement document added last; null without.
    GNDocument* getActionArrangementDocument();

protected:
    void initObject() override;
    void releaseObjects() override;
    // The transport's own objects go (timers, stamps, taps).
    void releaseTransportObjects();
    // The transport, cycle and MIDI-mode actions; false for other names.
    bool performTransportAction(GNAction* action);
    bool validateTransportAction(GNString* actionName, bool* valid);
    bool performFileExchangeAction(GNAction* action);
    bool validateFileExchangeAction(GNString* actionName, bool* valid);
    // (SVSonavireApplicationActions.cpp) The application's own families;
    // false for other names.
    bool performEngineAction(GNAction* action);
    bool validateEngineAction(GNString* actionName, bool* valid);
    bool performDisplayAction(GNAction* action);
    bool performTrackAction(GNAction* action);
    bool performLocatorAction(GNAction* action);
    bool performExternalTempoAction(GNAction* action);
    bool performDefinitionAction(GNAction* action);
    bool validateCondition(GNString* actionName);
    static bool isConditionalAction(GNString* actionName);
    // Whether one of the five outside-tempo items other than `except` is
    // checked: they exclude each other.
    bool isExternalTempoItemChecked(GNString* except);
    // Every open melody view runs its tool again, last to first.
    void refreshToolsOfMelodyViews();
    // Stops playback, detects the wave again under the progress panel, the
    // melody takes its notes; playback goes on when it played.
    void redetectSourceWave(
        SVDazuView* view, SVMelody* melody, SVSourceWave* wave, SVDetectSoundfileParameters* parameters);
    // The item with its title localised in the table "Application".
    static GNMenuItem* addMenuItem(GNMenu* menu, const char* title, const char* action, const char* key);
    // A top-level menu of the main menu.
    GNMenu* addMainMenu(const char* title);

    // Weak; published for the audio thread. Its mixer exists before it is
    // published: the audio thread never makes one.
    std::atomic<SVArrangement*> _currentArrangement { nullptr };
    GNWindowController* _currentController = nullptr;    // weak
    // --- Transport state: the atomics are read by the audio thread ----------
    int32_t _midiChannelMode = 0;
    std::atomic<double> _speedFactor { 1.0 };
    std::atomic<bool> _playOriginal { false };
    std::atomic<bool> _playDetectedPitch { false };
    std::atomic<bool> _playbackFromMidiInput { false };
    bool _isSyncMaster = false;
    bool _isSyncSlave = false;
    std::atomic<bool> _isSettingPlayRange { false };
    bool _isSettingCycleMode = false;
    bool _isApplyingCycleRange = false;
    bool _cycleSuspendedForRecording = false;
    GNRef<GNTimer> _playbackTimer;
    GNRef<GNAudioTimeStamp> _currentTimeStamp;  // the audio thread's copy of each buffer's stamp
    std::atomic<double> _audibleSongTime { 0.0 };
    // The song time and beat of the buffer in progress, as the audio thread
    // published them.
    std::atomic<double> _currentSongTime { 0.0 };
    std::atomic<double> _currentBeat { 0.0 };
    // The buffer's system time; negative without one.
    std::atomic<double> _currentSystemTime { -1.0 };
    int32_t _lastScrubValue = 0;
    std::atomic<double> _runningSongTime { 0.0 };
    std::atomic<bool> _isScrubbing { false };
    // The audio thread's own: scrubbing's follower and the last tempo-map
    // entry it converted through.
    SVTransportArithmetic::ScrubState _scrub;
    int32_t _lastEntryIndex = 0;
    // The entry converted through at the last buffer, copied with the times
    // it holds between and the maps and publication it came from: while the
    // map stays and the song time stays inside, a buffer needs no reader of
    // the published map. Entries with beats of their own (which point into
    // the map) are not kept. Forgotten as playback starts.
    struct KeptTimeEntry {
        SVBarTimeValues values;
        double from = 0.0;
        double until = 0.0;
        const void* maps = nullptr;
        uint32_t publication = 0;
        bool valid = false;
    };
    KeptTimeEntry _keptTimeEntry;
    // Set when scrubbing starts on the user-interface thread: the audio
    // thread then starts its follower afresh.
    std::atomic<bool> _scrubRestarts { false };
    // Whether the buffer callback has a cursor over the arrangement's time
    // line: set when playback starts, cleared when it stops.
    std::atomic<bool> _hasTimeTrackCursor { false };
    bool _singleNoteStepMode = false;
    bool _punchIn = false;
    bool _punchOut = false;
    std::atomic<bool> _exporting { false };
    double _stepFactor = 4.0;
    GNRef<GNTimer> _stepTimer;
    bool _wasPlayingBeforeWinding = false;
    // Jog wheel and tapping.
    SVTransportArithmetic::JogState _jog;
    bool _reportedBadJog = false;
    GNRef<GNTimer> _jogTimer;
    int32_t _externalTempoStretchMode = 0;
    bool _isTempoTapping = false;
    GNRef<GNList> _tempoTaps;
    GNRef<GNList> _lastTempoTaps;
    int32_t _tempoTapPosition = 0;
    int32_t _savedCycleMode = 0;
    GNRef<GNMidiQueue> _midiQueue;
    GNRef<GNAudioMixer> _defaultMixer;  // left on its device until the application goes
    bool _alwaysShowPitchCurve = false;
    bool _alwaysShowSeparations = false;
    bool _usesMixerWindow = true;
    // The mixer window was shown when the last arrangement went: the next
    // one shows it again.
    bool _mixerWindowWasVisible = false;
    bool _hasTransportBar = true;
    bool _opensEditorFirst = false;
    bool _hasFileBrowser = false;
    bool _finishedLaunching = false;
    bool _observesTimeManager = false;
    bool _infoPanelShownAtStart = false;
    GNRef<GNTimer> _hideInfoPanelTimer;  // invalidated when the application goes
    int32_t _smpteType = 0;
    bool _smpteIgnoresHours = true;
    int32_t _midiInMode = 1;
    GNRef<GNDictionary> _infoDictionary;
    GNRef<GNMenuItem> _autoscrollingItem;
    GNRef<GNMenuItem> _alwaysShowPitchCurveItem;
    GNRef<GNMenuItem> _alwaysShowSeparationsItem;
    GNRef<GNMenuItem> _redoItem;
    GNRef<GNMenuItem> _undoItem;
    GNRef<GNMenuItem> _openRecentItem;
    GNRef<GNMenuItem> _undoHistoryItem;
    GNRef<GNMenuItem> _windowListItem;
    GNRef<GNMenuItem> _zoomToMarkerItem;
    GNRef<GNMenuItem> _scrollToMarkerItem;
    GNRef<GNMenuItem> _deleteMarkerItem;
    GNRef<GNMenuItem> _smpteIgnoreHoursItem;
    GNRef<GNMenuItem> _useCompoundNotesItem;
    GNRef<GNMenuItem> _pitchedNotationItem;
    GNRef<GNMenuItem> _showScoreNotesItem;
    GNRef<GNMenuItem> _correctDetectionItem;
    GNRef<GNMenuItem> _showMidiIOViewItem;
    GNRef<GNMenuItem> _showMidiIOMidiItem;
    GNRef<GNMenuItem> _showAlgorithmItem;
    GNRef<GNMenuItem> _variableTempoEditingItem;
    GNRef<GNMenu> _midiMenu;
    GNRef<GNMenu> _smpteTypeMenu;
    GNRef<GNMenu> _portamentoMenu;
    bool _midiEditsPolyTracks = false;
    // Scripting state.
    GNRef<GNList> _scriptedDefinitions;
    int32_t _scriptedDefinitionIndex = -1;
    bool _processingForUserEditing = false;
    bool _asksToSaveDocuments = true;
    bool _importedSoundsAdaptTempo = false;
    bool _scriptEndedProgram = false;
    GNRef<GNMenuItem> _tutorialsItem;
    GNRef<GNList> _helpWindows;
    float _helpWindowHeight = 768.0f;
    GNRef<SVPictureViewer> _pictureViewer;
    GNRef<GNList> _tutorials;

private:
    void buildFileMenu();
    void buildEditMenu();
    void buildDefinitionMenu();
    void buildViewMenu();
    void buildNavigationMenu();
    void buildMidiMenu();
    void buildWindowMenu();
    void buildHelpMenu();
    // The segments a filter is made from and for; false unless both exist.
    bool getFilterSegments(SVWaveSegment** source, SVWaveSegment** target);
    void checkScriptedSoundFiles(GNAction* action, bool readiness);
    // Logs each file, shows the alert and ends the program; false for an
    // empty list.
    bool endForFilesInList(GNList* files, const char* logLine, const char* message, const char* title);
    void endProgramFromScript();
    void readDetectParameters(GNAction* action, SVDetectSoundfileParameters* parameters);
    // After the menus: the detection question, the report template, the
    // user's short cuts over the menu's keys.
    void finishMainMenu();
};

// -1, 0 or 1 as the first version text ("1.10.2") comes before, with or
// after the second, number by number; missing numbers count as 0.
int32_t SVCompareVersions(GNString* first, GNString* second);
