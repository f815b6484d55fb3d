#pragma once

#include "GNAudio/UserInterface/GNAudioProcessorController.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNBrowser.h"
#include "GNUserInterface/GNTabViewDelegate.h"
#include "GNUserInterface/GNTableView.h"

#include <cstdint>

class GNAction;
class GNControlMatrix;
class GNCustomCircularSlider;
class GNEvent;
class GNFilePath;
class GNFormatter;
class GNList;
class GNNotification;
class GNPopUpButton;
class GNPullDownButton;
class GNRootView;
class GNSlider;
class GNSwitchButton;
class GNTabView;
class GNTextField;
class GNTimer;
class GNViewController;
class OVBrowser;
class OVEditorView;
class OVInstrument;
class OVExportMidiSettings;
class OVExportMidiSheet;
class OVInfoPanelController;
class OVAgreementController;
class OVSetupController;
class OVSoundbank;
class OVKeyMapping;
class OVProgram;
class SVArrangement;

// The instrument's main window: it loads the window's definition
// ("SonorvoUIDraft"), keeps the selected key and its key mapping, shows
// the mapping's settings in the sliders and the instrument's parameters,
// tempo, program name and voice mode in their controls, and runs the
// commands the controls send. It is the data source and delegate of the
// keyboard table, whose 37 rows show keys 72 (row 0) down to 36 (row 36),
// and the delegate of the tab view ("Sounds", "Editor", "Automation").
// The instrument reaches it through the processor panel: parameter
// changes (0 to 7), a new program (9), held keys (10) and a followed host
// tempo (11) arrive as parameterDidChange, and the preview's move to its
// next phrase (12) goes on to the soundbank browser, whose data source it
// is. A control the definition leaves out skips what uses it.
// User-interface thread only.
class OVProcessorController : public GNAudioProcessorController,
                              public GNBrowserDataSource,
                              public GNTableViewDataSource,
                              public GNTableViewDelegate,
                              public GNTabViewDelegate {
    GN_DECLARE_CLASS(OVProcessorController)
public:
    static constexpr int32_t kKeyTableRowCount = 37;
    static constexpr int32_t kKeyTableTopKey = 72;
    static constexpr int32_t kNoKey = -1;

    OVProcessorController();
    ~OVProcessorController() override;

    // The key a keyboard-table row shows (row 0 is key 72), and the row of
    // a key; -1 for a key the table does not show.
    static int32_t getKeyForRow(int32_t row) { return kKeyTableTopKey - row; }
    static int32_t getRowForKey(int32_t key);

    OVInstrument* getInstrument();
    OVProgram* getProgram();

    // --- The selection ----------------------------------------------------------------
    // The key's mapping (maybe none) and its phrase become the selection;
    // the key-mapping controls follow. A key outside 0 to 127 changes
    // nothing.
    void selectKey(int32_t key);
    void clearSelection();
    // The selected key, kNoKey when none was selected.
    int32_t getSelectedKey() const { return _selectedKey; }
    OVKeyMapping* getCurrentKeyMapping() const { return _currentKeyMapping; }
    SVArrangement* getCurrentArrangement() const { return _currentArrangement; }

    // --- Refreshing the controls -----------------------------------------------------------
    // The five sliders show the selected mapping (pitch in octaves, formant,
    // volume as a fader position, pan, quantise) and are enabled only while
    // a mapping with a phrase is selected.
    void updateKeyMappingControls();
    // Program name, tempo, voice mode and the eight parameter values.
    void updateParameterControls();
    // While a key-zone field is being edited and exactly two keys are held,
    // the field takes "low-high", the low key at least 36 and the high key
    // at least 72.
    void takeKeyZoneFromHeldKeys();
    // The same for the key-zone fields of a matrix (the Setup sheet's).
    void takeKeyZoneFromHeldKeys(GNControlMatrix* keyZones);
    // A matrix's eight value cells show the instrument's parameters with
    // the tool tips of their targets; target and key-zone matrices show the
    // program's parameter mappings. Nothing for a missing matrix.
    void showParameterValues(GNControlMatrix* values);
    void showParameterMappings(GNControlMatrix* targets, GNControlMatrix* keyZones);
    // With the autoselect switch on, the key the instrument last pressed
    // becomes the selected key when it has a mapping.
    void selectPlayedKey();

    // --- The controller -----------------------------------------------------------------
    // Loads the definition and wires the keyboard table, the tabs and the
    // controls (see the class comment).
    void createView() override;
    void detachView() override;
    // An audio export still running when the window's view goes is
    // finished first.
    void removeView() override;
    // "OVSoundbankConfigurationChangedNotification" rebuilds the usable
    // soundbanks, "GNUndoManagerDidPerformNotification" refreshes the key-
    // mapping controls, "OVKeyboardTableViewInitsEdit" shows the "Editor"
    // tab, "GNAppearanceChangedNotification" shows the new skin's logos.
    void handleNotification(GNNotification* notification) override;
    // Delete or Backspace on the "Sounds" tab removes the selected key's
    // mapping, unless that key is held down.
    bool handleEvent(GNEvent* event) override;
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    void parameterDidChange(int32_t index) override;
    // Reloads the keyboard table, shows the parameter mappings' targets and
    // key zones and the preview gain, then the parameter controls.
    void updateAllParameters() override;

    // The usable soundbanks of the application, their archives registered
    // with the source-wave pool; the browser's first column.
    void rebuildUsableSoundbanks();
    GNList* getUsableSoundbanks() const { return _usableSoundbanks; }

    // --- Audio export ------------------------------------------------------------------
    // "exportSound": the selected key's phrase played into a WAVE file the
    // user chooses, with the "Export" sheet (its name, progress, "Cancel")
    // over the window while it runs; a check every 0.5 seconds finishes it
    // once the voice has handed over its last frames. The export that runs
    // and its sheet; null when none runs.
    OVKeyMapping* getExportingKeyMapping() const { return _exportingKeyMapping; }
    GNViewController* getExportSheet() const { return _exportSheet; }
    // The timer's check: writes what the voice queued, moves the progress
    // bar and finishes the export once every frame is handed over.
    void checkAudioExport();

    // --- MIDI export ----------------------------------------------------------------------
    // "exportMidi": with a key selected that has a mapping, the "Export
    // Midi" sheet over the window (made once, kept), its settings made on
    // first use from the preferences.
    void showExportMidiSheet();
    // The sheet's "Export": the save panel for a standard MIDI file, then
    // the selected key's phrase written with the sheet's settings; a file
    // that cannot be written is reported and leaves nothing behind.
    void exportMidiOfCurrentKeyMapping();
    OVExportMidiSheet* getExportMidiSheet() const { return _exportMidiSheet; }
    OVExportMidiSettings* getExportMidiSettings() const { return _exportMidiSettings; }

    // --- Info sheet and the editor's play position --------------------------------------------
    // "showInfoPanel": the info sheet over the window (made once, kept),
    // unless another sheet shows.
    void showInfoPanel();
    OVInfoPanelController* getInfoPanelController() const { return _infoPanelController; }
    // "setup": the Setup sheet over the window (made once, kept, shown with
    // the installed list as it is now), unless another sheet shows.
    void showSetupSheet();
    OVSetupController* getSetupController();
    // The agreement sheet's controller, made on first use.
    OVAgreementController* getAgreementController();
    // Queues a soundbank (none: only shows) on the agreement sheet and
    // shows the sheet unless another sheet shows.
    void showAgreementSheet(OVSoundbank* soundbank);
    // Ends the sheet over the window: any sheet, or only the one given.
    void endSheet(GNViewController* sheet = nullptr);
    // A sheet's "OK": the sheet ends, and on the "Editor" tab the editor's
    // play position shows again.
    void closeSheetResumingPlayPosition(GNViewController* sheet);
    // Whether the editor shows the play position, which a sheet over the
    // "Editor" tab pauses.
    void startPlayPositionDisplay();
    void stopPlayPositionDisplay();
    bool isShowingPlayPosition() const { return _showsPlayPosition; }

    // The outlets, set by the definition.
    GNTableView* getKeyTableView() const { return _keyTableView; }
    GNTabView* getTabView() const { return _tabView; }
    GNSlider* getPitchSlider() const { return _pitchSlider; }
    GNSlider* getFormantSlider() const { return _formantSlider; }
    GNSlider* getVolumeSlider() const { return _volumeSlider; }
    GNSlider* getPanoramaSlider() const { return _panoramaSlider; }
    GNSlider* getQuantizeSlider() const { return _quantizeSlider; }
    GNTextField* getProgramNameField() const { return _programNameField; }
    GNTextField* getTempoField() const { return _tempoField; }
    GNSwitchButton* getAutoselectSwitch() const { return _autoselectSwitch; }
    GNPopUpButton* getVoiceModePopUp() const { return _voiceModePopUp; }
    GNControlMatrix* getValueMatrix() const { return _valueMatrix; }
    GNControlMatrix* getTargetMatrix() const { return _targetMatrix; }
    GNControlMatrix* getKeyZoneMatrix() const { return _keyZoneMatrix; }
    GNPopUpButton* getAuditionGainPopUp() const { return _auditionGainPopUp; }
    GNCustomCircularSlider* getAuditionGainControl() const { return _auditionGainControl; }
    OVBrowser* getBrowser() const { return _browser; }
    OVEditorView* getEditorView() const { return _dazuView; }

    // --- Soundbank browser -------------------------------------------------------------
    // The usable soundbanks, then a bank's or a folder's sub-folders and
    // readable sound files in listing order.
    GNList* browserGetChildren(GNBrowser* browser, GNObject* item) override;
    // A bank's title; a sound file's number in its column ("01" on) while
    // the rows draw waveforms, else its name without extension.
    GNObject* browserGetObjectValue(GNBrowser* browser, GNObject* item) override;
    bool browserItemHasChildren(GNBrowser* browser, GNObject* item) override;
    // One item drags onto the key table: a phrase as its arrangement,
    // adapted to the instrument as the preview plays it (the browser keeps
    // it as its current phrase), a folder of phrases without sub-folders
    // as its path with its number of entries under "count" and its bank's
    // identifier under "archiveIdentifier". A soundbank, a folder with
    // sub-folders or nothing in it, and a file no phrase is made of start
    // no drag; nor do several items at once, which is logged.
    bool browserWriteItemsToPasteboard(GNBrowser* browser, GNList* items, GNPasteboard* pasteboard) override;

    // --- Keyboard table ----------------------------------------------------------------
    // 37 rows; by column: "K" the key, "IO" the mapping's bus as "1-2",
    // any other its name (empty without a mapping).
    int32_t getNumberOfRows(GNTableView* table) override;
    GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column) override;
    // "IO": a number n puts the mapping on bus 2n, a text like "3-4" on
    // the bus it names; any other column but "K" renames the mapping.
    void setObjectValue(GNTableView* table, GNObject* value, int32_t row, GNTableColumn* column) override;
    // The key column is not edited.
    bool tableViewShouldEditCellInPlace(GNTableView* table, int32_t row, GNTableColumn* column) override;
    // A row drags its key's phrase only while Alt (a copy) or Control (a
    // move) is held, and only when the key has a mapping with a phrase.
    bool tableViewWriteRowsToPasteboard(GNTableView* table, GNPasteboard* pasteboard) override;
    // The row under a drag is selected. A dragged phrase: copy (1) with
    // Alt, else move (4), the row lit. A folder of a usable soundbank: move
    // (4) when it holds a phrase, with the rows its phrases will fill lit
    // (from the row upward, no further than key 127); else none (0).
    // Anything else, files from other programs included: none (0).
    int32_t tableViewValidateDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row) override;
    // A phrase gets a new mapping on the row's key (a key mapping dragged
    // along lends its settings and name; a moved one leaves its own key
    // unless that key is held); dropped back on its own key it changes
    // nothing. A folder maps its phrases, ordered by "sort.plist", from the
    // row's key upward (mapPhraseFolderFromKey). The key is then selected.
    // False when nothing changed.
    bool tableViewAcceptDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row) override;
    // The folder's phrases, in the order of the "sort.plist" that governs
    // it, adapted by the browser, on key, key + 1 and upward; phrases left
    // over once key 127 is taken are logged. Answers the keys mapped.
    int32_t mapPhraseFolderFromKey(GNFilePath* folder, int32_t key);
    // The readable sound files of a folder in the order a drop maps them.
    static GNList* getPhraseFilesOfFolder(GNFilePath* folder);

    // --- Tabs -----------------------------------------------------------------------------
    // The "Editor" tab runs the automatic selection once.
    void tabViewDidSelectItem(GNTabView* tabView, GNTabViewItem* item) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The tool-tip formatter of a parameter value cell whose mapping has
    // this target (0 none, 1 volume, 2 panorama, 3 pitch, 4 formant).
    GNFormatter* getParameterFormatterForTarget(int32_t target);
    // Play or release the key of a keyboard-table row through the
    // instrument's event queue, as a key of a MIDI keyboard would.
    void playRow(GNAction* action, bool noteOn);
    void selectClickedKey();
    void takeParameterTarget(GNAction* action);
    void newProgram();
    void saveProgram();
    void saveKeyMapping();
    // The selected key mapping when there is one with a phrase.
    OVKeyMapping* getEditableKeyMapping() const;
    void reloadKeyTable();
    // The editor shows the selected key's mapping while it lies in a
    // window; out of one it only lets go of a mapping no longer selected.
    void showSelectionInEditor();
    // Scrolls the key table so that the rows of the highest down to the
    // lowest mapped key are in view (nothing for an empty program).
    void scrollKeyTableToMappedKeys();
    void showSaveFailure(GNFilePath* path);
    void showAlert(GNString* message);
    // The tempo field shows the instrument's tempo.
    void showTempo();
    void loadProgram();
    void loadKeyMapping();
    void chooseDefaultProgram(GNAction* action);
    void takeParameterKeyZone(GNAction* action);
    void takeAuditionGain(GNAction* action);
    void exportSound();
    // Timer off, the file finished (or, cancelled, removed) and the sheet
    // gone.
    void endAudioExport(bool cancelled);
    // The skin's three logos on the borderless buttons at the top right.
    void showLogos();
    // The window's root view when no sheet shows over it, else null.
    GNRootView* getRootViewWithoutSheet();
    // The phrase a drag carries, when it is this program's own drag.
    SVArrangement* getDraggedArrangement(GNPasteboard* pasteboard);
    // The one folder or file a drag names inside a registered soundbank
    // archive (found through "archiveIdentifier"); null for anything else.
    GNFilePath* getDraggedSoundbankPath(GNPasteboard* pasteboard);
    bool dropArrangementOnKey(SVArrangement* arrangement, GNPasteboard* pasteboard, int32_t key);
    // Lights the rows from the first to the last given, cut to the table.
    void lightKeyTableRows(int32_t first, int32_t count);

    GNRef<GNSlider> _pitchSlider;
    GNRef<GNSlider> _formantSlider;
    GNRef<GNSlider> _volumeSlider;
    GNRef<GNSlider> _panoramaSlider;
    GNRef<GNSlider> _quantizeSlider;
    GNRef<GNTextField> _programNameField;
    GNRef<GNTextField> _tempoField;
    GNRef<GNSwitchButton> _autoselectSwitch;
    GNRef<GNPullDownButton> _programPullDown;
    GNRef<GNPopUpButton> _voiceModePopUp;
    GNRef<GNTableView> _keyTableView;
    GNRef<GNTabView> _tabView;
    GNRef<SVArrangement> _currentArrangement;
    GNRef<OVKeyMapping> _currentKeyMapping;
    GNRef<GNList> _usableSoundbanks;
    GNRef<GNControlMatrix> _valueMatrix;
    GNRef<GNControlMatrix> _targetMatrix;
    GNRef<GNControlMatrix> _keyZoneMatrix;
    GNRef<GNCustomCircularSlider> _auditionGainControl;
    GNRef<GNPopUpButton> _auditionGainPopUp;
    GNRef<OVBrowser> _browser;
    GNRef<OVEditorView> _dazuView;
    // The value cells' tool-tip formatters by target, made on first use:
    // decibels with their sign, and the cells' 0 to 1 shown as -1 to +1 in
    // cents or percent.
    GNRef<GNFormatter> _decibelFormatter;
    GNRef<GNFormatter> _scaledCentFormatter;
    GNRef<GNFormatter> _scaledPercentFormatter;
    int32_t _selectedKey = kNoKey;
    GNRef<OVKeyMapping> _exportingKeyMapping;
    GNRef<GNTimer> _exportTimer;
    GNRef<GNViewController> _exportSheet;
    GNRef<OVExportMidiSettings> _exportMidiSettings;
    GNRef<OVExportMidiSheet> _exportMidiSheet;
    GNRef<OVInfoPanelController> _infoPanelController;
    GNRef<OVSetupController> _setupController;
    GNRef<OVAgreementController> _agreementController;
    bool _showsPlayPosition = false;
};
