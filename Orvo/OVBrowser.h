#pragma once

#include "GNAudio/UserInterface/GNSoundFileBrowser.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNControlMatrix;
class GNFilePath;
class GNPopUpButton;
class GNSwitchButton;
class OVInstrument;
class OVProcessorController;
class RKToneScale;
class SVArrangement;

// The soundbank browser of the main window's "Sounds" tab: column 0 lists
// the usable soundbanks, the further columns the folders and phrases of a
// bank (the main window is the data source). A row's play button previews
// its phrase through the instrument's preview voice, once ("One Shot"), in
// a loop ("Cycle", the next press stops it) or with the rest of its folder
// after it ("Folder"). Every previewed or dragged phrase is adapted to the
// instrument: it plays at the instrument's tempo and, while "Autosync
// Scale:" is on, its notes either move to the chosen key ("Transpose",
// with a formant shift that follows) or onto the chosen scale ("Map
// Scale"); a phrase inside a folder whose name ends in "=" keeps its notes.
// Rows show titles, waveforms, or waveforms with notes. User-interface
// thread only; the preview voice does its own hand-over to the audio
// thread.
class OVBrowser : public GNSoundFileBrowser {
    GN_DECLARE_CLASS(OVBrowser)
public:
    enum : int32_t {
        PlayOneShot = 0,
        PlayCycle = 1,
        PlayFolder = 2,
    };
    enum : int32_t {
        ShowTitles = 0,
        ShowWaveform = 1,
        ShowWavenotes = 2,
    };

    // The half-open range a play-tempo ratio is folded into by octaves:
    // a ratio of 0 stays 0.
    static double foldTempoRatio(double ratio);
    // The transposition from the phrase's key to the chosen one, folded
    // into -5 to 6 semitones.
    static int32_t foldTransposition(int32_t semitones);
    // The folder's entries a phrase list shows, in listing order: its
    // sub-folders and readable sound files.
    static GNList* getFilteredContent(GNFilePath* folder);
    // The entries ordered by the "sort" list of the first "sort.plist" found
    // in the folder or a folder above it that reads as a dictionary: by the
    // first name prefix each entry begins with, entries matching none last,
    // equal ones in their order. A found file without a list of texts
    // under "sort" ends the search and keeps the order. Autoreleased.
    static GNList* sortFolderContent(GNList* entries, GNFilePath* folder);

    void setProcessorController(OVProcessorController* controller);
    OVProcessorController* getProcessorController() const { return _processorController; }
    OVInstrument* getInstrument() const;
    int32_t getPlayMode() const { return _playMode; }
    int32_t getDisplayMode() const { return _displayMode; }
    GNFilePath* getPreviewedPath() const { return _previewedPath; }

    void setDisplayMode(int32_t mode);
    // The phrase last made for the program from this browser's banks
    // (retained); a new one replaces it.
    void setCurrentArrangement(SVArrangement* arrangement);
    SVArrangement* getCurrentArrangement() const { return _currentArrangement; }
    // The phrase's arrangement (a folder's, for a section folder) adapted to
    // the instrument; null when none can be made. Autoreleased.
    SVArrangement* createArrangementForPath(GNFilePath* path);
    // Tempo always; scale, key and notes while "Autosync Scale:" is on.
    void adaptArrangement(SVArrangement* arrangement);
    // After a change of tempo, scale, key or mode: the preview's phrases
    // again.
    void readaptPreviewArrangements();
    // The preview went on to its other slot: the selection follows and the
    // file after it is loaded into the slot it left.
    void previewDidAdvance();
    // Opens the columns along the path inside the bank with the identifier.
    // Without a usable bank of that identifier the columns stay as they are
    // and the miss is logged.
    void revealPathInSoundbank(GNFilePath* path, GNString* identifier);
    // The key the preview transposes to: a pitch class 0 to 11.
    int32_t getKeyPitch();
    // The scale the preview's notes follow.
    RKToneScale* getScaleTemplate();
    bool isItemPlaying(GNObject* item);
    // The item after it in the last column; null after the last.
    GNObject* getNextItem(GNObject* item);
    void updateScaleSyncControls();
    void takeKey();

    // --- Overridden steps --------------------------------------------------------------
    GNControl* getDefaultColumnClass() override;
    void willDisplayItem(GNObject* item, GNControl* dataField, GNBrowserColumn* column) override;
    void browserDidLoad() override;
    void handleNotification(GNNotification* notification) override;
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    void drawRect(GNRect rect) override;
    void disconnect() override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool isOwnSender(GNObject* sender);
    void playRequested(GNObject* sender, GNDictionary* userInfo);
    void stopRequested(GNObject* sender);
    void redisplayLastColumn();
    bool isSyncOn();
    bool isMapScaleMode();
    bool isSingleSelectedFolder();

    GNRef<GNPopUpButton> _toneScalePopUp;
    GNRef<GNControl> _toneKeyField;
    GNRef<GNControlMatrix> _scaleSyncMatrix;
    GNRef<GNPopUpButton> _scaleSyncPopUp;
    GNRef<GNSwitchButton> _scaleSyncButton;
    GNRef<GNPopUpButton> _playModePopUp;
    GNRef<OVProcessorController> _processorController;
    int32_t _playMode = PlayOneShot;
    int32_t _displayMode = ShowWavenotes;
    GNRef<GNFilePath> _previewedPath;
    GNRef<SVArrangement> _currentArrangement;
    GNWeak<GNObject> _requester;  // the row whose play request started the preview
};
