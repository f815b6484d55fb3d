/*
 * Runs the instrument's window: it fills the controls from instrument and program, turns their
 * actions into changes there, and is the data source of the key table and the soundbank browser.
 * One selection (a key, its mapping and that mapping's phrase) is shared by sliders, editor, tempo
 * actions and exports; selectKey and clearSelection change it and refresh what shows it. Changes
 * in the instrument arrive through parameterDidChange, others as notifications. createView ties
 * the loaded views to the controller, and detachView must undo ties that hold it before
 * releaseObjects can run. Drags travel over the pasteboard as object references or archive paths.
 */
#include "Orvo/OVProcessorController.h"

#include "Orvo/OVAgreementController.h"
#include "Orvo/OVCentFormatter.h"
#include "Orvo/OVDecibelFormatter.h"
#include "Orvo/OVEditorHorizRulerView.h"
#include "Orvo/OVEditorVertiRulerView.h"
#include "Orvo/OVEditorView.h"
#include "Orvo/OVExportMidiSettings.h"
#include "Orvo/OVExportMidiSheet.h"
#include "Orvo/OVInfoPanelController.h"
#include "Orvo/OVKeyboardTableView.h"
#include "Orvo/OVScaledFormatter.h"
#include "Orvo/OVSetupController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNMidiFileReader.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPerCentFormatter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNCustomCircularSlider.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTabView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "Orvo/OVApplication.h"
#include "Orvo/OVBrowser.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVParameterMapping.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSoundbank.h"
#include "Orvo/OVVoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

// createView finds these fields filled after loadView without assigning them itself, so a name
// here must match the one in the definition. A definition may leave some out, which is why the
// methods test the fields for null before using them.
GN_DEFINE_CLASS(OVProcessorController, GNAudioProcessorController)
{
    declaration.toOneRelationship("_pitchSlider", &OVProcessorController::_pitchSlider, "GNSlider")
        .toOneRelationship("_formantSlider", &OVProcessorController::_formantSlider, "GNSlider")
        .toOneRelationship("_volumeSlider", &OVProcessorController::_volumeSlider, "GNSlider")
        .toOneRelationship("_panoramaSlider", &OVProcessorController::_panoramaSlider, "GNSlider")
        .toOneRelationship("_quantizeSlider", &OVProcessorController::_quantizeSlider, "GNSlider")
        .toOneRelationship("_programNameField", &OVProcessorController::_programNameField, "GNTextField")
        .toOneRelationship("_tempoField", &OVProcessorController::_tempoField, "GNTextField")
        .toOneRelationship("_autoselectSwitch", &OVProcessorController::_autoselectSwitch, "GNSwitchButton")
        .toOneRelationship("_programPullDown", &OVProcessorController::_programPullDown, "GNPullDownButton")
        .toOneRelationship("_voiceModePopUp", &OVProcessorController::_voiceModePopUp, "GNPopUpButton")
        .toOneRelationship("_keyTableView", &OVProcessorController::_keyTableView, "GNTableView")
        .toOneRelationship("_tabView", &OVProcessorController::_tabView, "GNTabView")
        .toOneRelationship("_valueMatrix", &OVProcessorController::_valueMatrix, "GNControlMatrix")
        .toOneRelationship("_targetMatrix", &OVProcessorController::_targetMatrix, "GNControlMatrix")
        .toOneRelationship("_keyZoneMatrix", &OVProcessorController::_keyZoneMatrix, "GNControlMatrix")
        .toOneRelationship("_auditionGainControl", &OVProcessorController::_auditionGainControl,
            "GNCustomCircularSlider")
        .toOneRelationship("_auditionGainPopUp", &OVProcessorController::_auditionGainPopUp, "GNPopUpButton")
        .toOneRelationship("_browser", &OVProcessorController::_browser, "OVBrowser")
        .toOneRelationship("_dazuView", &OVProcessorController::_dazuView, "OVEditorView");
}

namespace {

// What drags between the browser and the key table carry: the phrase, a
// mark that it is copied, the key mapping it came from and the mapping a
// move takes away; a folder as its path with its number of entries and its
// bank's identifier.
constexpr const char* kArrangementType = "OVArrangementPboardType";
// Its presence alone marks a copy; the value stored with it is a dummy that nobody reads.
constexpr const char* kArrangementCopyType = "OVArrangementCopyPboardType";
constexpr const char* kMappingType = "OVKeyMappingReferencePboardType";
// Written for a move but not for a copy, so dropArrangementOnKey removes a source mapping just
// when this type is there.
constexpr const char* kRemovedMappingType = "OVRemovedKeyMappingReferencePboardType";
constexpr const char* kPathType = "GNPosixPathPboardType";
constexpr const char* kCountType = "count";
constexpr const char* kArchiveIdentifierType = "archiveIdentifier";

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// A null name matches nothing, which lets callers pass the name of a missing action or
// notification without a test of their own.
bool named(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// The identifier is compared as an object with a string. A missing column or identifier matches no
// name, so the callers fall through to their default, the name column.
bool isColumn(GNTableColumn* column, const char* identifier)
{
    GNObject* value = column ? column->getIdentifier() : nullptr;
    return value && value->isEqual(str(identifier));
}

// The cell of a matrix at a row (its tag), or null.
GNControl* cellOf(GNControlMatrix* matrix, int32_t row)
{
    // The same number comes back as the tag of the action a cell sends; takeParameterTarget and
    // takeParameterKeyZone use it to find the mapping of the row.
    return matrix ? matrix->getControlWithTag(row) : nullptr;
}

// A stored preference, or null while the program has no preferences.
GNObject* preference(const char* key)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    return preferences ? preferences->getObjectForKey(str(key)) : nullptr;
}

// The controls and menu items of a loaded definition that send to `first`
// or `second` let go of them, and its tables of whatever they send to: they
// and their targets would hold each other, and the window would never be
// freed.
void letGoOfResponders(GNDictionary* names, GNResponder* first, GNResponder* second)
{
    GNList* objects = names ? names->getObjects() : nullptr;
    const auto sendsToThem = [&](GNResponder* responder) {
        // second may be null, as when detachView calls; testing responder first keeps controls
        // without a responder from counting as a match.
        return responder && (responder == first || responder == second);
    };
    for (int32_t i = 0; objects && i < objects->getCount(); ++i) {
        GNObject* object = objects->getObjectAtIndex(i);
        if (auto* control = dynamic_cast<GNControl*>(object); control && sendsToThem(control->getResponder()))
            control->setResponder(nullptr);
        // A table of the going window sends to nothing else.
        if (auto* table = dynamic_cast<GNTableView*>(object)) {
            table->setResponder(nullptr);
            table->setDoubleClickResponder(nullptr);
        }
        // Menu items are reached through the menus in the name table, so a menu has to be named in
        // the definition for its items to let go.
        if (auto* menu = dynamic_cast<GNMenu*>(object))
            for (int32_t j = 0; j < menu->getNumberOfItems(); ++j)
                if (GNMenuItem* item = menu->getItemAtIndex(j); sendsToThem(item->getResponder()))
                    item->setResponder(nullptr);
    }
}

// Ends the sheet when it shows over the root view and closes it, its
// controls letting go of it and of `owner` first.
void closeSheet(GNViewController* sheet, GNRootView* root, GNResponder* owner)
{
    // Another sheet may be the one showing over the root view; it must not be ended in place of
    // this one.
    if (root && root->getSheetView() && root->getSheetView() == sheet->getView())
        root->endSheet();
    letGoOfResponders(sheet->getNameTable(), sheet, owner);
    sheet->close();
}

// Tabs are told apart by index: 1 is the editor's, 0 the one on which the delete key removes a
// mapping. Reordering the tabs in the definition means changing this number and the literal
// indices in handleEvent, handleNotification and newProgram.
constexpr int32_t kEditorTab = 1;
constexpr float kVolumeDefault = 1.0f;
// Taken as an amplitude factor this is about 6 dB above the default of 1.0, as 20 * log10(1.995)
// is 6.0. It sets the top of the volume slider.
constexpr float kLoudestGain = 1.995f;
// Used by updateAllParameters when no audition gain is stored, or when the stored value is neither
// a number nor a string.
constexpr int32_t kDefaultAuditionGainIndex = 3;

}  // namespace

OVProcessorController::OVProcessorController() = default;

OVProcessorController::~OVProcessorController() = default;

void OVProcessorController::initObject()
{
    GNAudioProcessorController::initObject();
    // Made once and kept for the controller's life: browserGetChildren hands this very object to
    // the browser, and rebuildUsableSoundbanks changes its content, not the object.
    _usableSoundbanks = GNList::create();
}

void OVProcessorController::releaseObjects()
{
    GNLog("OVProcessorController::releaseObjects()");
    // The observations begun in createView end before any field is dropped, so that no
    // notification reaches a controller that is half taken apart.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // The table and the tab view may outlive this controller and point back to it. Those pointers
    // are cleared while the fields still lead to the views; after the resets below they could no
    // longer be reached from here.
    if (_keyTableView) {
        _keyTableView->setDataSource(nullptr);
        _keyTableView->setDelegate(nullptr);
    }
    if (_tabView)
        _tabView->setDelegate(nullptr);
    _pitchSlider.reset();
    _formantSlider.reset();
    _volumeSlider.reset();
    _panoramaSlider.reset();
    _quantizeSlider.reset();
    _programNameField.reset();
    _tempoField.reset();
    _autoselectSwitch.reset();
    _programPullDown.reset();
    _voiceModePopUp.reset();
    _keyTableView.reset();
    _tabView.reset();
    _currentArrangement.reset();
    _currentKeyMapping.reset();
    _usableSoundbanks.reset();
    _valueMatrix.reset();
    _targetMatrix.reset();
    _keyZoneMatrix.reset();
    _auditionGainControl.reset();
    _auditionGainPopUp.reset();
    _browser.reset();
    if (_dazuView) {
        // The view keeps no pointer to a controller that goes.
        _dazuView->stopFollowTimer();
        _dazuView->setController(nullptr);
    }
    _dazuView.reset();
    _decibelFormatter.reset();
    _scaledCentFormatter.reset();
    _scaledPercentFormatter.reset();
    _exportMidiSettings.reset();
    _exportMidiSheet.reset();
    _infoPanelController.reset();
    _setupController.reset();
    _agreementController.reset();
    GNAudioProcessorController::releaseObjects();
}

int32_t OVProcessorController::getRowForKey(int32_t key)
{
    // Rows count down from key 72 at the top to key 36 in row 36. Key 60 gives 72 - 60 = 12; key
    // 35 gives 37 and key 73 gives -1, both outside the table and answered with -1.
    const int32_t row = kKeyTableTopKey - key;
    return row >= 0 && row < kKeyTableRowCount ? row : -1;
}

OVInstrument* OVProcessorController::getInstrument()
{
    // Null while there is no processor or when it is of another class, so callers have to test the
    // result.
    return dynamic_cast<OVInstrument*>(getProcessor());
}

OVProgram* OVProcessorController::getProgram()
{
    // A program found here implies an instrument. updateParameterControls relies on that: once it
    // has a program, it uses the instrument without a test.
    OVInstrument* instrument = getInstrument();
    return instrument ? instrument->getProgram() : nullptr;
}

// --- The view -----------------------------------------------------------------------

void OVProcessorController::createView()
{
    // Comes before loadView, so that the stored colour is already set while the views are being
    // made. Without a stored colour the application keeps its own.
    if (auto* application = dynamic_cast<OVApplication*>(GNApplication::getApplication()))
        if (auto* colour = dynamic_cast<GNString*>(preference("OVDefaultColorName")))
            application->setColorName(colour);
    // Fills the fields declared at the top of the class. Everything below works on them and has to
    // come after this call.
    loadView(str("SonorvoUIDraft"));
    showLogos();
    if (_dazuView) {
        _dazuView->setController(this);
        // The time ruler above the editor, the pitch ruler on its left.
        if (auto* scrollView = dynamic_cast<GNScrollView*>(_dazuView->getEnclosingScrollView())) {
            // These two owners let go of the rulers at the end of the block, so it is the scroll
            // view that must keep them from then on.
            GNOwned<OVEditorHorizRulerView> timeRuler = OVEditorHorizRulerView::allocAndInit();
            GNOwned<OVEditorVertiRulerView> pitchRuler = OVEditorVertiRulerView::allocAndInit();
            scrollView->setHorizontalRulerView(timeRuler.get());
            scrollView->setVerticalRulerView(pitchRuler.get());
        }
    }
    if (_keyTableView) {
        _keyTableView->setDataSource(this);
        _keyTableView->setDelegate(this);
        // A click on a row sends this action to the controller, where performAction passes it to
        // selectClickedKey.
        _keyTableView->setActionName(str("OVSelectKeyAction"));
        _keyTableView->setResponder(this);
        _keyTableView->setMultipleSelectionAllowed(false);
        _keyTableView->setRowHeight(15);
        // Rows drag their phrases onto other rows, and take phrases and
        // folders from the browser.
        _keyTableView->setDragEnabled(true);
        _keyTableView->setDropEnabled(true);
        // The table lies in a clip view and that in a scroll view, so the frame is reached two
        // steps up. A table placed otherwise simply keeps its background and border.
        if (auto* clip = dynamic_cast<GNClipView*>(_keyTableView->getSuperview())) {
            clip->setBackgroundColor(nullptr);
            if (auto* scroll = dynamic_cast<GNScrollView*>(clip->getSuperview()))
                scroll->setBorderStyle(0);
        }
        // The scroll that follows reads the table's height, so the rows are loaded first.
        reloadKeyTable();
        // Key 36, the bottom row, in view (y grows downward).
        _keyTableView->scrollRectToVisible(GNRect { { 0, _keyTableView->getFrame().size.height - 1 }, { 1, 1 } });
    }
    if (_browser) {
        // The browser and the controller now refer to each other. detachView clears the data
        // source, the controller and the responder again; a further tie made here would have to be
        // undone there as well.
        _browser->setProcessorController(this);
        _browser->setDataSource(this);
        // performAction accepts this name and does nothing, so that a selection in the browser
        // does not travel on to the base class.
        _browser->setActionName(str("OVBrowserSelectAction"));
        _browser->setResponder(this);
        _browser->setRowHeight(14);
        _browser->setDragEnabled(true);
        if (GNScrollView* scroll = _browser->getScrollView())
            scroll->setBorderStyle(0);
    }
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, str("OVSoundbankConfigurationChangedNotification"), nullptr);
    // Bound to this window's table, so that an edit begun in another window does not switch the
    // tab here.
    if (_keyTableView)
        center->addObserver(this, str("OVKeyboardTableViewInitsEdit"), _keyTableView);
    center->addObserver(this, GNUndoManager::getDidPerformNotificationName(), nullptr);
    center->addObserver(this, str("GNAppearanceChangedNotification"), nullptr);
    // Has to follow the browser's setup above: it loads the first column, for which the browser
    // asks its data source.
    rebuildUsableSoundbanks();
    if (_tabView)
        _tabView->setDelegate(this);
    updateParameterControls();
    updateKeyMappingControls();
    if (_volumeSlider && _panoramaSlider) {
        // The volume rows of the automation show their values the same way.
        _volumeSlider->setToolTipFormatter(getParameterFormatterForTarget(1));
        OVCentFormatter* cents = OVCentFormatter::create();
        if (_pitchSlider)
            _pitchSlider->setToolTipFormatter(cents);
        if (_formantSlider)
            _formantSlider->setToolTipFormatter(cents);
        GNPerCentFormatter* panorama = GNPerCentFormatter::create();
        panorama->setMinValue(-1.0f);
        panorama->setMaxValue(1.0f);
        _panoramaSlider->setToolTipFormatter(panorama);
        _volumeSlider->setDefaultObjectValue(GNNumber::createWithFloat(kVolumeDefault));
        _panoramaSlider->setDefaultObjectValue(GNNumber::createWithFloat(0.0f));
        if (_pitchSlider)
            _pitchSlider->setDefaultObjectValue(GNNumber::createWithFloat(0.0f));
        if (_formantSlider)
            _formantSlider->setDefaultObjectValue(GNNumber::createWithFloat(0.0f));
        // The slider works in fader positions while the mapping stores a gain. Its upper end is
        // therefore converted, just as updateKeyMappingControls converts each value it shows; the
        // takeVolume action converts back.
        _volumeSlider->setMaxFloatValue(GNAudioFaderPositionFromGain(kLoudestGain));
        if (_quantizeSlider) {
            _quantizeSlider->setDefaultObjectValue(GNNumber::createWithFloat(0.0f));
            _quantizeSlider->setToolTipFormatter(GNPerCentFormatter::create());
            _quantizeSlider->setMinFloatValue(0.0f);
            _quantizeSlider->setMaxFloatValue(1.0f);
        }
    }
    // Without a stored mode the browser keeps the one it started with.
    if (auto* mode = dynamic_cast<GNNumber*>(preference("OVDefaultBrowserDisplayMode")); mode && _browser)
        _browser->setDisplayMode(mode->getIntValue());
    if (_autoselectSwitch) {
        // A preference that is missing or not a number leaves the automatic selection off.
        auto* autoselect = dynamic_cast<GNNumber*>(preference("OVAutoselectArrangements"));
        _autoselectSwitch->setIntValue(autoselect && autoselect->getBoolValue() ? 1 : 0);
        _autoselectSwitch->sendAction();
    }
}

void OVProcessorController::removeView()
{
    // An export still running is ended as finished, not as cancelled, so that a sound file short
    // of frames is reported. It must come before the base class call, because closing the export
    // sheet needs the view's root view.
    if (_exportingKeyMapping)
        endAudioExport(false);
    GNAudioProcessorController::removeView();
}

void OVProcessorController::detachView()
{
    // Looked up before the base class detaches the view, as the sheets below can be ended only
    // over the root view they show on.
    GNRootView* root = getView() ? getView()->getRootView() : nullptr;
    // Each of the four sheets goes the same way: the local reference keeps it alive, the field is
    // emptied so that nothing called meanwhile finds it, its pointer back is cleared, and only
    // then is it closed. A new kind of sheet needs the same treatment.
    if (GNRef<OVSetupController> setup = _setupController) {
        _setupController.reset();
        // It holds this controller.
        setup->setProcessorController(nullptr);
        closeSheet(setup, root, this);
    }
    if (GNRef<OVAgreementController> agreement = _agreementController) {
        _agreementController.reset();
        agreement->setProcessorController(nullptr);
        closeSheet(agreement, root, this);
    }
    if (GNRef<OVInfoPanelController> info = _infoPanelController) {
        _infoPanelController.reset();
        // It holds this controller.
        info->setProcessorController(nullptr);
        closeSheet(info, root, this);
    }
    if (GNRef<OVExportMidiSheet> sheet = _exportMidiSheet) {
        _exportMidiSheet.reset();
        sheet->setProcessorController(nullptr);
        closeSheet(sheet, root, this);
    }
    // The window's controls and menu items send to this controller and so
    // hold it: they let go, or they and it would hold each other.
    letGoOfResponders(getNameTable(), this, nullptr);
    // letGoOfResponders clears just the tables the name table lists; the key table may be missing
    // there, so it is cleared here in any case.
    if (_keyTableView)
        _keyTableView->setResponder(nullptr);
    // The browser holds this controller as its data source and its owner.
    if (_browser) {
        // This cuts the ties made in createView. Left in place, the browser would keep the
        // controller after its window has gone.
        _browser->setDataSource(nullptr);
        _browser->setProcessorController(nullptr);
        _browser->setResponder(nullptr);
    }
    disconnect();
    GNAudioProcessorController::detachView();
}

void OVProcessorController::rebuildUsableSoundbanks()
{
    // The content is replaced inside the same list object, since the browser may have been given
    // it already.
    _usableSoundbanks->removeAllObjects();
    auto* application = dynamic_cast<OVApplication*>(GNApplication::getApplication());
    GNList* soundbanks = application ? application->getSoundbanks() : nullptr;
    for (int32_t i = 0; soundbanks && i < soundbanks->getCount(); ++i) {
        auto* soundbank = static_cast<OVSoundbank*>(soundbanks->getObjectAtIndex(i));
        // A soundbank whose archive does not open is left out of the browser but stays in the
        // application's list, so the next configuration change tries it again.
        if (soundbank->openArchive())
            _usableSoundbanks->addObject(soundbank);
    }
    if (application)
        application->publishSoundbanks();
    // The columns still show the former content; loading the first one makes the browser ask for
    // the list anew.
    if (_browser)
        _browser->loadColumnZero();
}

// --- The selection ------------------------------------------------------------------

void OVProcessorController::selectKey(int32_t key)
{
    // A key outside the program's slots changes nothing, and the former selection stays. Slots run
    // from 0 to 127, more than the table shows, so a selected key need not have a row.
    if (key < 0 || key >= OVProgram::kSlotCount)
        return;
    OVProgram* program = getProgram();
    _selectedKey = key;
    // The key, its mapping and its phrase change together, and other methods count on their
    // agreeing. A key without a mapping still becomes the selected key; mapping and phrase are
    // then null, which turns the sliders off.
    _currentKeyMapping = program ? program->getMappingForKey(key) : nullptr;
    _currentArrangement = _currentKeyMapping ? _currentKeyMapping->getArrangement() : nullptr;
    showSelectionInEditor();
    updateKeyMappingControls();
}

void OVProcessorController::clearSelection()
{
    // Has to be called when mappings leave the program. The references held here would otherwise
    // keep a removed mapping alive, and the sliders and the editor would go on changing it.
    _selectedKey = kNoKey;
    _currentKeyMapping.reset();
    _currentArrangement.reset();
    showSelectionInEditor();
    updateKeyMappingControls();
}

void OVProcessorController::showSelectionInEditor()
{
    if (!_dazuView)
        return;
    // In a window the editor takes the selection at once, even an empty one. Outside a window a
    // new mapping waits until tabViewDidSelectItem calls this method again; just an empty
    // selection is passed on directly, so that the editor does not cling to a mapping that went.
    if (_dazuView->findWindow()) {
        _dazuView->setKeyMapping(_currentKeyMapping);
        _dazuView->activate();
    } else if (!_currentKeyMapping) {
        _dazuView->setKeyMapping(nullptr);
        _dazuView->setNeedsDisplay();
    }
}

OVKeyMapping* OVProcessorController::getEditableKeyMapping() const
{
    // A mapping without a phrase counts as not editable: the sliders are then disabled and
    // exportSound does nothing. The phrase tested is the one noted when the key was selected.
    return _currentKeyMapping && _currentArrangement ? _currentKeyMapping.get() : nullptr;
}

void OVProcessorController::reloadKeyTable()
{
    if (_keyTableView)
        _keyTableView->reloadData();
}

void OVProcessorController::scrollKeyTableToMappedKeys()
{
    OVProgram* program = getProgram();
    // Each loop below stops at the first mapped key it meets, since its condition tests the
    // result. Without a program or a mapping both stay -1 and the table is not scrolled.
    int32_t highest = -1;
    int32_t lowest = -1;
    for (int32_t key = OVProgram::kSlotCount - 1; program && key >= 0 && highest < 0; --key)
        if (program->getMappingForKey(key))
            highest = key;
    for (int32_t key = 0; program && key < OVProgram::kSlotCount && lowest < 0; ++key)
        if (program->getMappingForKey(key))
            lowest = key;
    if (_keyTableView && highest >= 0) {
        // Rows run from the highest key down; keys off the table are taken
        // as its nearest row.
        const int32_t first = std::clamp(kKeyTableTopKey - highest, 0, kKeyTableRowCount - 1);
        const int32_t last = std::clamp(kKeyTableTopKey - lowest, 0, kKeyTableRowCount - 1);
        // With keys 40 to 60 mapped, first is 72 - 60 = 12 and last is 72 - 40 = 32, so 21 rows
        // are asked for. A highest key of 100 gives -28, which the clamp turns into row 0.
        _keyTableView->scrollRowsToVisible(first, last - first + 1);
    }
}

// --- Refreshing the controls -----------------------------------------------------------

void OVProcessorController::updateKeyMappingControls()
{
    GNSlider* sliders[] = { _pitchSlider, _formantSlider, _volumeSlider, _panoramaSlider, _quantizeSlider };
    OVKeyMapping* mapping = getEditableKeyMapping();
    for (GNSlider* slider : sliders)
        if (slider)
            slider->setEnabled(mapping != nullptr);
    // The sliders, now disabled, keep the positions they showed last.
    if (!mapping)
        return;
    if (_pitchSlider)
        _pitchSlider->setFloatValue(mapping->getPitchOctaves());
    if (_formantSlider)
        _formantSlider->setFloatValue(mapping->getFormantOffset());
    // The mapping holds a gain; the slider shows the matching fader position, the reverse of what
    // the takeVolume action does.
    if (_volumeSlider)
        _volumeSlider->setFloatValue(GNAudioFaderPositionFromGain(mapping->getVolume()));
    if (_panoramaSlider)
        _panoramaSlider->setFloatValue(mapping->getPan());
    if (_quantizeSlider)
        _quantizeSlider->setFloatValue(mapping->getQuantize());
}

void OVProcessorController::updateParameterControls()
{
    OVInstrument* instrument = getInstrument();
    OVProgram* program = getProgram();
    if (!program) {
        // Without a program the two text fields are emptied and disabled, while the pop-up and the
        // matrix keep what they show.
        for (GNTextField* field : { _programNameField.get(), _tempoField.get() })
            if (field) {
                field->setTitle(GNString::create());
                field->setEnabled(false);
            }
        return;
    }
    if (_programNameField) {
        _programNameField->setTitle(program->getName() ? program->getName() : GNString::create());
        _programNameField->setEnabled(true);
    }
    if (_tempoField) {
        _tempoField->setFloatValue(static_cast<float>(instrument->getTempo()));
        _tempoField->setEnabled(true);
    }
    // Mode 1 is the second item; every other value shows the first, so an unexpected mode cannot
    // ask for an item that is not there.
    if (_voiceModePopUp)
        _voiceModePopUp->selectItemAtIndex(program->getVoiceMode() == 1 ? 1 : 0);
    showParameterValues(_valueMatrix);
}

void OVProcessorController::showParameterValues(GNControlMatrix* values)
{
    OVInstrument* instrument = getInstrument();
    OVProgram* program = getProgram();
    if (!instrument || !program)
        return;
    // The parameter index doubles as the cell's tag. A parameter without a cell is passed over, so
    // a matrix may show just some of them.
    for (int32_t i = 0; i < OVInstrument::kParameterCount; ++i)
        if (GNControl* cell = cellOf(values, i)) {
            cell->setFloatValue(instrument->getParameterValue(i));
            // A parameter without a mapping is treated like target 0, which has no formatter. The
            // formatter is set each time because the target may have changed since the last call.
            OVParameterMapping* mapping = program->getParameterMapping(i);
            cell->setToolTipFormatter(getParameterFormatterForTarget(mapping ? mapping->getTarget() : 0));
        }
}

void OVProcessorController::showParameterMappings(GNControlMatrix* targets, GNControlMatrix* keyZones)
{
    OVProgram* program = getProgram();
    // The two matrices are filled together: when either is missing, the other is left as it is.
    if (!program || !targets || !keyZones)
        return;
    for (int32_t i = 0; i < OVProgram::kParameterMappingCount; ++i) {
        OVParameterMapping* mapping = program->getParameterMapping(i);
        if (!mapping)
            continue;
        // The target number is also the position of its item in the pop-up. takeParameterTarget
        // reads it back the same way, so the items must keep the order of the targets.
        if (auto* target = dynamic_cast<GNPopUpButton*>(cellOf(targets, i)))
            target->selectItemAtIndex(mapping->getTarget());
        if (GNControl* zone = cellOf(keyZones, i))
            zone->setTitle(mapping->getKeyZoneText());
    }
}

GNFormatter* OVProcessorController::getParameterFormatterForTarget(int32_t target)
{
    // Wraps a formatter so that a source range from 0 to 1 is shown as -1 to 1. By origin and
    // span, 0.5 becomes -1 + 0.5 * 2 = 0 and 0.25 becomes -0.5.
    const auto scaled = [](GNFormatter* shown) {
        OVScaledFormatter* formatter = OVScaledFormatter::create();
        formatter->setFormatter(shown);
        formatter->setSourceOrigin(0.0f);
        formatter->setSourceSpan(1.0f);
        formatter->setTargetOrigin(-1.0f);
        formatter->setTargetSpan(2.0f);
        return formatter;
    };
    // Target 0 has no formatter, 1 shows decibels, 2 per cent, and all others cents. Each
    // formatter is made on first use and then shared by the rows with that target, the decibel one
    // also by the volume slider, so a change to one shows in all those places.
    switch (target) {
    case 0:
        return nullptr;
    case 1:
        if (!_decibelFormatter) {
            OVDecibelFormatter* decibels = OVDecibelFormatter::create();
            decibels->setPositivePrefix(str("+"));
            _decibelFormatter = decibels;
        }
        return _decibelFormatter;
    case 2:
        if (!_scaledPercentFormatter) {
            GNPerCentFormatter* percent = GNPerCentFormatter::create();
            percent->setMinValue(-1.0f);
            percent->setMaxValue(1.0f);
            _scaledPercentFormatter = scaled(percent);
        }
        return _scaledPercentFormatter;
    default:
        if (!_scaledCentFormatter)
            _scaledCentFormatter = scaled(OVCentFormatter::create());
        return _scaledCentFormatter;
    }
}

void OVProcessorController::updateAllParameters()
{
    reloadKeyTable();
    showParameterMappings(_targetMatrix, _keyZoneMatrix);
    // Once taken out, the control has no superview, so later calls pass over it.
    if (_auditionGainControl && _auditionGainControl->getSuperview())
        _auditionGainControl->removeFromSuperview();
    if (_auditionGainPopUp) {
        GNObject* stored = preference("auditionGainPopupKey");
        int32_t index = kDefaultAuditionGainIndex;
        // takeAuditionGain stores a number, but a string is accepted too and read as one.
        if (auto* number = dynamic_cast<GNNumber*>(stored))
            index = number->getIntValue();
        else if (auto* text = dynamic_cast<GNString*>(stored))
            index = text->getIntValue();
        _auditionGainPopUp->selectItemAtIndex(index);
        // The voices are given the gain together with the pop-up, so that what is heard and what
        // is shown agree before the user has chosen anything.
        OVVoice::setAuditionGainFromPopUpIndex(index);
    }
    updateParameterControls();
}

void OVProcessorController::parameterDidChange(int32_t index)
{
    OVInstrument* instrument = getInstrument();
    if (!instrument)
        return;
    // Indices in this range are plain parameter values and touch nothing but their cells. The
    // indices handled further down stand for events instead: a changed program, held keys, a new
    // tempo or an advancing preview.
    if (index >= 0 && index < OVInstrument::kParameterCount) {
        // The setup sheet has a value matrix of its own. While its controller does not exist the
        // second entry is null, which cellOf answers with no cell.
        for (GNControlMatrix* values : { _valueMatrix.get(), _setupController ? _setupController->getValueMatrix() : nullptr })
            if (GNControl* cell = cellOf(values, index))
                cell->setFloatValue(instrument->getParameterValue(index));
        return;
    }
    OVProgram* program = instrument->getProgram();
    switch (index) {
    case OVInstrument::kParameterIndexProgram:
        updateAllParameters();
        scrollKeyTableToMappedKeys();
        break;
    case OVInstrument::kParameterIndexKeys:
        if (auto* keyboard = dynamic_cast<OVKeyboardTableView*>(_keyTableView.get())) {
            // The array runs from the lowest key upwards, against the order of the rows. With 37
            // rows, index 0 is key 72 - 36 + 0 = 36 and index 36 is key 72.
            std::array<uint8_t, kKeyTableRowCount> held {};
            for (int32_t i = 0; i < kKeyTableRowCount; ++i)
                held[static_cast<size_t>(i)] = instrument->isKeyHeld(kKeyTableTopKey - (kKeyTableRowCount - 1) + i) ? 1 : 0;
            keyboard->showHeldKeys(held.data(), kKeyTableRowCount);
        } else if (_keyTableView) {
            _keyTableView->setNeedsDisplay();
        }
        takeKeyZoneFromHeldKeys();
        if (_setupController)
            takeKeyZoneFromHeldKeys(_setupController->getKeyZoneMatrix());
        selectPlayedKey();
        // Waits until no key is held, because the voice of a held key may still be playing its
        // mapping.
        if (program && !instrument->isAnyKeyHeld())
            program->purgeReleasedMappings();
        break;
    case OVInstrument::kParameterIndexTempo:
        // The host's tempo is handed to the instrument first, and the field then shows what the
        // instrument reports, not the host's value directly.
        instrument->setTempo(instrument->getHostTempo());
        if (_tempoField)
            _tempoField->setFloatValue(static_cast<float>(instrument->getTempo()));
        if (_browser)
            _browser->readaptPreviewArrangements();
        break;
    case OVInstrument::kParameterIndexPreview:
        if (_browser)
            _browser->previewDidAdvance();
        break;
    default:
        break;
    }
}

void OVProcessorController::takeKeyZoneFromHeldKeys()
{
    takeKeyZoneFromHeldKeys(_keyZoneMatrix);
}

void OVProcessorController::takeKeyZoneFromHeldKeys(GNControlMatrix* keyZones)
{
    OVInstrument* instrument = getInstrument();
    if (!instrument || !keyZones)
        return;
    // Looks for the one key zone field being edited. The keys held on the keyboard are then
    // written into it, and the remaining rows need no look.
    for (int32_t i = 0; i < OVProgram::kParameterMappingCount; ++i) {
        auto* field = dynamic_cast<GNTextField*>(cellOf(keyZones, i));
        GNRootView* root = field ? field->getRootView() : nullptr;
        // Being edited: its window's first responder is the field's editor.
        if (!root || !field->isEditing() || root->getFirstResponder() != field->getFieldEditor())
            continue;
        // Room for a third key is enough to tell a pair from a larger chord, so the search ends
        // there. The keys are found in rising order, which puts the lower one of a pair first.
        int32_t held[3];
        int32_t count = 0;
        for (int32_t key = 0; key < OVInstrument::kKeyCount && count < 3; ++key)
            if (instrument->isKeyHeld(key))
                held[count++] = key;
        // One held key names no zone yet, and three or more do not say which two are meant, so the
        // text stays as it is.
        if (count != 2)
            return;
        field->setTitle(GNString::createWithFormat("%i-%i", std::max(held[0], 36), std::max(held[1], 72)));
        return;
    }
}

void OVProcessorController::selectPlayedKey()
{
    OVInstrument* instrument = getInstrument();
    OVProgram* program = getProgram();
    // A missing switch counts as switched off. The switch itself is asked here, not the stored
    // preference.
    if (!instrument || !program || !_autoselectSwitch || _autoselectSwitch->getIntValue() == 0)
        return;
    // Not under a mouse edit in the editor: the phrase stays while it is
    // dragged.
    if (_dazuView && (!_dazuView->findWindow() || _dazuView->isMouseDown()))
        return;
    const int32_t key = instrument->getSelectedKey();
    // A key without a mapping leaves the selection alone; selecting it would empty the editor each
    // time such a key is played.
    if (key >= 0 && key < OVProgram::kSlotCount && program->getMappingForKey(key))
        selectKey(key);
}

// --- Notifications and events ---------------------------------------------------------

void OVProcessorController::handleNotification(GNNotification* notification)
{
    // The three kinds of event besides the soundbank one arrive here as well. The undo
    // notification is observed for no particular sender, so a step in another window may refresh
    // the sliders too, which merely reads the mapping again.
    GNString* name = notification ? notification->getName() : nullptr;
    if (named(name, "OVSoundbankConfigurationChangedNotification"))
        rebuildUsableSoundbanks();
    else if (name && name->isEqual(GNUndoManager::getDidPerformNotificationName()))
        updateKeyMappingControls();
    else if (named(name, "OVKeyboardTableViewInitsEdit")) {
        // An edit begun in the key table brings the editor's tab forward, provided the view has a
        // second tab.
        if (_tabView && _tabView->getNumberOfItems() > 1)
            _tabView->selectItemAtIndex(1);
    } else if (named(name, "GNAppearanceChangedNotification"))
        showLogos();
}

void OVProcessorController::showLogos()
{
    // A skin's images carry no resource name, so the buttons cannot find
    // them again in the next skin by themselves: they are set anew.
    if (GNDictionary* names = getNameTable())
        for (const auto& [button, image] : { std::pair { "LogoLeft", "logo_tessel" },
                 std::pair { "LogoMiddle", "logo_fernquist" }, std::pair { "LogoRight", "logo_wave" } })
            if (auto* logo = dynamic_cast<GNButton*>(names->getObjectForKey(str(button))))
                logo->setImageName(str(image));
}

bool OVProcessorController::handleEvent(GNEvent* event)
{
    // Delete and backspace remove the selected mapping just while the first tab shows; on the
    // editor's tab, or without a selection, they go on to the base class. A press refused because
    // the key is sounding is still used up here.
    if (event && event->getType() == GNEventTypeKeyDown
        && (event->getKeyFlags() & (GNKeyFlagDelete | GNKeyFlagBackspace)) != 0 && _tabView
        && _tabView->getIndexOfSelectedItem() == 0 && _currentKeyMapping) {
        OVInstrument* instrument = getInstrument();
        OVProgram* program = getProgram();
        // A key being played keeps its mapping: its voice plays it.
        if (!instrument || !program || instrument->isKeyHeld(_currentKeyMapping->getKey()))
            return true;
        // The order counts: clearSelection drops the reference to the mapping that removeMapping
        // is given, and the table is reloaded once the key is empty.
        program->removeMapping(_currentKeyMapping);
        clearSelection();
        reloadKeyTable();
        return true;
    }
    return GNAudioProcessorController::handleEvent(event);
}

// --- Actions ---------------------------------------------------------------------------

void OVProcessorController::performAction(GNAction* action)
{
    // Actions are told apart by name alone. A name that no branch below knows goes to the base
    // class, so a new action has to be added before that last branch.
    GNString* name = action ? action->getName() : nullptr;
    OVInstrument* instrument = getInstrument();
    OVProgram* program = getProgram();
    // This is the selected mapping whether or not it has a phrase, so the branches that use it
    // test it for null themselves.
    OVKeyMapping* mapping = _currentKeyMapping;
    if (named(name, "OVKeyboardTableViewNoteOnAction") || named(name, "OVKeyboardTableViewNoteOffAction"))
        playRow(action, named(name, "OVKeyboardTableViewNoteOnAction"));
    else if (named(name, "makeHalfTempo") || named(name, "makeDoubleTempo")) {
        // The factor is multiplied, not set: halving and then doubling gives 0.5 * 2.0 = 1, the
        // tempo from before.
        if (_currentArrangement && mapping)
            mapping->multiplyTempoFactor(named(name, "makeHalfTempo") ? 0.5 : 2.0);
        if (_browser)
            _browser->readaptPreviewArrangements();
    } else if (named(name, "takeAutoselect")) {
        // The preference carries the setting to the next createView; in this window the switch
        // itself holds it.
        if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
            preferences->setObjectForKey(GNNumber::createWithBool(action->getIntValue() != 0),
                str("OVAutoselectArrangements"));
    }
    else if (named(name, "OVBrowserSelectAction"))
        ;
    else if (named(name, "OVSelectKeyAction"))
        selectClickedKey();
    else if (named(name, "takeProgramName")) {
        // A null title becomes an empty string, so the program's name is not set to null from
        // here.
        if (program)
            program->setName(action->getTitle() ? action->getTitle() : GNString::create());
    } else if (named(name, "takeTempo") || named(name, "increaseTempo") || named(name, "decreaseTempo")) {
        if (!instrument)
            return;
        // A typed tempo is kept within the limits of the step buttons.
        if (named(name, "takeTempo"))
            instrument->takeTypedTempo(action->getFloatValue());
        else if (named(name, "increaseTempo"))
            instrument->increaseTempo();
        else
            instrument->decreaseTempo();
        // The field is filled from the instrument again, so it shows the tempo as kept within the
        // limits and not the number typed.
        showTempo();
        // The preview follows the new tempo.
        if (_browser)
            _browser->readaptPreviewArrangements();
    } else if (named(name, "takeVoiceMode")) {
        if (program && instrument) {
            // Storing the mode in the program comes first; the instrument then applies it in a
            // step of its own.
            program->setVoiceMode(action->getIntValue());
            instrument->applyVoiceMode();
        }
    } else if (named(name, "save"))
        saveProgram();
    else if (named(name, "load"))
        loadProgram();
    else if (named(name, "saveKey"))
        saveKeyMapping();
    else if (named(name, "loadKey"))
        loadKeyMapping();
    else if (named(name, "init"))
        newProgram();
    else if (named(name, "showInfoPanel"))
        showInfoPanel();
    else if (named(name, "setup"))
        showSetupSheet();
    else if (named(name, "chooseDefaultProgram"))
        chooseDefaultProgram(action);
    else if (named(name, "takePitch")) {
        if (mapping)
            mapping->setPitchOctaves(action->getFloatValue());
    } else if (named(name, "takeFormant")) {
        if (mapping)
            mapping->setFormantOffset(action->getFloatValue());
    } else if (named(name, "takePanorama")) {
        if (mapping)
            mapping->setPan(action->getFloatValue());
    } else if (named(name, "takeQuantizeAction")) {
        if (mapping) {
            // The amount is stored even when the mapping has no phrase; there is then nothing to
            // quantize yet.
            mapping->setQuantize(action->getFloatValue());
            if (mapping->getArrangement())
                mapping->applyQuantize();
        }
    } else if (named(name, "exportSound"))
        exportSound();
    else if (named(name, "exportMidi"))
        showExportMidiSheet();
    else if (named(name, "takeVolume")) {
        // Turns the slider's fader position back into a gain, so that mappings hold gains
        // throughout.
        if (mapping)
            mapping->setVolume(GNAudioGainFromFaderPosition(action->getFloatValue()));
    } else if (named(name, "OVTakeParameterValueAction"))
        setProcessorParameterAtIndex(action->getFloatValue(), action->getTag(), 0);
    else if (named(name, "OVTakeParameterTargetAction"))
        takeParameterTarget(action);
    else if (named(name, "OVTakeParameterKeyZoneAction"))
        takeParameterKeyZone(action);
    else if (named(name, "takeAuditionGain"))
        takeAuditionGain(action);
    else if (named(name, "performCancel") && _exportingKeyMapping)
        endAudioExport(true);
    else
        GNAudioProcessorController::performAction(action);
}

bool OVProcessorController::validateAction(GNString* actionName)
{
    // These work on the phrase of the selection, so a selected key without one keeps them
    // disabled.
    if (named(actionName, "makeHalfTempo") || named(actionName, "makeDoubleTempo") || named(actionName, "saveKey"))
        return _currentArrangement != nullptr;
    // These stay enabled even where the action then finds nothing to do: exportSound and
    // exportMidi return quietly while no key mapping is selected.
    for (const char* always : { "chooseDefaultProgram", "OVToggleTransportBarAction", "save", "loadKey", "load",
             "init", "exportSound", "exportMidi", "setup" })
        if (named(actionName, always))
            return true;
    return GNAudioProcessorController::validateAction(actionName);
}

void OVProcessorController::playRow(GNAction* action, bool noteOn)
{
    GNDictionary* arguments = action->getArguments();
    // The row travels as a number in the action's arguments and need not be the selected one.
    // Without it nothing plays. Row 12, for example, stands for key 60.
    auto* row = arguments ? dynamic_cast<GNNumber*>(arguments->getObjectForKey(str("row"))) : nullptr;
    OVInstrument* instrument = getInstrument();
    OVProgram* program = getProgram();
    if (!row || !instrument || !program)
        return;
    OVKeyMapping* mapping = program->getMappingForKey(getKeyForRow(row->getIntValue()));
    if (!mapping)
        return;
    // The note is queued with the instrument under the mapping's own key, for note-on and note-off
    // alike, so that the two belong together.
    instrument->queueKey(mapping->getKey(), noteOn);
}

void OVProcessorController::selectClickedKey()
{
    // No selected row selects nothing (the row -1 would name key 73).
    const int32_t row = _keyTableView ? _keyTableView->getSelectedRow() : -1;
    if (row < 0 || row >= kKeyTableRowCount)
        return;
    selectKey(getKeyForRow(row));
    // From here on it concerns a click with Shift held, which also shows the phrase's sound file
    // in the browser. A plain click has done its work with selectKey.
    GNEvent* event = GNEvent::getCurrentEvent();
    if (!_browser || !_currentArrangement || !event || !(event->getKeyFlags() & GNKeyFlagShift))
        return;
    GNList* waves = _currentArrangement->getSourceWaves();
    // A phrase can have several source waves; the last one is shown. A missing or empty list shows
    // none.
    auto* wave = waves && waves->getCount() > 0 ? static_cast<SVSourceWave*>(waves->getLastObject()) : nullptr;
    // The path alone does not say which soundbank it belongs to, so the archive's identifier goes
    // with it.
    if (wave && wave->getSoundFilePath())
        _browser->revealPathInSoundbank(wave->getSoundFilePath(), wave->getArchiveIdentifier());
}

void OVProcessorController::takeParameterTarget(GNAction* action)
{
    OVProgram* program = getProgram();
    OVParameterMapping* mapping = program ? program->getParameterMapping(action->getTag()) : nullptr;
    if (!mapping)
        return;
    mapping->setTarget(action->getIntValue());
    // The value cells need refreshing because the target decides which formatter their tool tips
    // use.
    updateParameterControls();
}

void OVProcessorController::newProgram()
{
    // The selection goes first, so that neither editor nor sliders hold a mapping that
    // clearMappings is about to take away.
    clearSelection();
    if (OVProgram* program = getProgram()) {
        program->clearMappings();
        program->setName(str("New Program"));
    }
    if (_tabView && _tabView->getNumberOfItems() > 0)
        _tabView->selectItemAtIndex(0);
    // Everything is shown anew at the end, once the program is empty and named; called earlier, it
    // would show the old keys.
    updateAllParameters();
}

void OVProcessorController::showSaveFailure(GNFilePath* path)
{
    GNApplication::runAlertPanel(nullptr,
        GNString::createWithFormat("The file \"%s\" could not be written.", path->getPosixPath()->getCString()),
        nullptr, nullptr, nullptr);
}

void OVProcessorController::saveProgram()
{
    OVInstrument* instrument = getInstrument();
    OVProgram* program = getProgram();
    if (!instrument || !program)
        return;
    GNList* types = GNList::create();
    types->addObject(OVProgram::getProgramFileType());
    GNFilePath* path = GNApplication::runSavePanel(program->getDocumentPathInDocumentsFolder(), types);
    if (!path)
        return;
    // The file holds the instrument's whole parameter state. It is made after the panel has
    // closed, so a cancelled save costs nothing.
    GNData* state = instrument->createParameterState();
    // A state that could not be made is reported just like a failed write; for the user both mean
    // that there is no file.
    if (!state || !state->writeToFilePath(path))
        showSaveFailure(path);
}

void OVProcessorController::saveKeyMapping()
{
    // A mapping without a phrase is not saved, the same rule by which validateAction enables the
    // menu item.
    OVKeyMapping* mapping = _currentArrangement ? _currentKeyMapping.get() : nullptr;
    if (!mapping)
        return;
    GNList* types = GNList::create();
    types->addObject(OVKeyMapping::getKeyMappingFileType());
    GNFilePath* path = GNApplication::runSavePanel(mapping->getDocumentPathInDocumentsFolder(), types);
    // A null path means the panel was cancelled, which is no failure and brings up no alert.
    if (path && !mapping->writeDocumentToPath(path))
        showSaveFailure(path);
}

void OVProcessorController::showAlert(GNString* message)
{
    GNApplication::runAlertPanel(nullptr, message, nullptr, nullptr, nullptr);
}

void OVProcessorController::showTempo()
{
    OVInstrument* instrument = getInstrument();
    if (_tempoField && instrument)
        _tempoField->setFloatValue(static_cast<float>(instrument->getTempo()));
}

namespace {

// The first file the user chooses in the open panel for the type; null
// when the panel is cancelled.
GNFilePath* chooseFileToOpen(GNFileType* type)
{
    GNList* types = GNList::create();
    types->addObject(type);
    GNList* paths = GNApplication::runOpenPanel(nullptr, types, false, false);
    return paths && paths->getCount() > 0 ? dynamic_cast<GNFilePath*>(paths->getObjectAtIndex(0)) : nullptr;
}

} // namespace

void OVProcessorController::loadProgram()
{
    OVInstrument* instrument = getInstrument();
    if (!instrument)
        return;
    GNFilePath* path = chooseFileToOpen(OVProgram::getProgramFileType());
    if (!path)
        return;
    // A damaged or foreign file changes nothing.
    if (GNString* error = instrument->loadProgramDocument(path)) {
        // A returned text is the reason of a failure; null means the program was loaded. Selection
        // and table stay as they were in the failing case.
        showAlert(error);
        return;
    }
    // The selection named a mapping of the program that went.
    clearSelection();
    updateAllParameters();
}

void OVProcessorController::loadKeyMapping()
{
    OVProgram* program = getProgram();
    if (!program)
        return;
    GNFilePath* path = chooseFileToOpen(OVKeyMapping::getKeyMappingFileType());
    // The table's row decides where the mapping goes, not the selected key, which playing may have
    // moved. It is read after the panel has closed.
    const int32_t row = _keyTableView ? _keyTableView->getSelectedRow() : -1;
    if (!path || row < 0 || row >= kKeyTableRowCount)
        return;
    const int32_t key = getKeyForRow(row);
    GNString* error = nullptr;
    if (!program->loadKeyDocument(path, key, &error)) {
        // A load may fail without giving a reason; the program's keys are then left alone and no
        // alert appears.
        if (error)
            showAlert(error);
        return;
    }
    reloadKeyTable();
    // Needed even when this key was selected before, because the selection still refers to the
    // mapping it had then.
    selectKey(key);
}

void OVProcessorController::chooseDefaultProgram(GNAction* action)
{
    // The program menu's item carries the folder; a sender may also put it
    // into the action.
    GNObject* argument = action->getArguments()->getObjectForKey(str("path"));
    if (!argument && action->getMenuItem())
        argument = action->getMenuItem()->getArguments()->getObjectForKey(str("path"));
    auto* folder = dynamic_cast<GNFilePath*>(argument);
    // The path may come as a file path object or as a string. A missing argument is neither, which
    // leaves folder null and ends the method at the test below.
    if (auto* text = dynamic_cast<GNString*>(argument))
        folder = GNFilePath::createWithPosixPath(text);
    OVProgram* program = getProgram();
    auto* application = dynamic_cast<OVApplication*>(GNApplication::getApplication());
    // All conditions are checked before newProgram, which empties the program: a folder that is
    // gone leaves the user's keys untouched.
    if (!folder || !folder->isDirectory() || !program || !application)
        return;
    newProgram();
    // Keeps the browser alive while the program is being filled, since the callback uses it.
    GNRef<OVBrowser> browser = _browser;
    application->fillProgramWithPhraseFolder(program, folder, [&browser](SVArrangement* arrangement) {
        if (browser)
            browser->setCurrentArrangement(arrangement);
    });
    reloadKeyTable();
    // Editor and sliders show the first phrase key, while the table is then left without a marked
    // row.
    selectKey(OVApplication::kFirstPhraseKey);
    if (_keyTableView)
        _keyTableView->deselectAll();
    updateParameterControls();
    // The new keys in view, wherever the table stood.
    scrollKeyTableToMappedKeys();
}

void OVProcessorController::takeParameterKeyZone(GNAction* action)
{
    OVProgram* program = getProgram();
    OVParameterMapping* mapping = program ? program->getParameterMapping(action->getTag()) : nullptr;
    if (!mapping)
        return;
    GNString* typed = action->getTitle();
    // Text that names no key zone gives way to the zone the row keeps.
    if (!typed || !mapping->setKeyZoneFromText(typed))
        if (GNControl* zone = cellOf(_keyZoneMatrix, action->getTag()))
            zone->setTitle(mapping->getKeyZoneText());
}

void OVProcessorController::takeAuditionGain(GNAction* action)
{
    const int32_t index = action->getIntValue();
    // An index the voices refuse is not stored either, so the preference read by
    // updateAllParameters at the next start is one they once accepted.
    if (!OVVoice::setAuditionGainFromPopUpIndex(index))
        return;
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        preferences->setObjectForKey(GNNumber::createWithInt(index), str("auditionGainPopupKey"));
}

// --- Audio export ------------------------------------------------------------------------

namespace {

void audioExportTimerFired(void* controller)
{
    // The timer carries the controller as a bare pointer, which does not keep it alive. The timer
    // therefore has to be invalidated before the controller goes; removeView sees to it by ending
    // a running export.
    static_cast<OVProcessorController*>(controller)->checkAudioExport();
}

// The file the user chooses in the save panel for an export of the key
// mapping's phrase, offered as the mapping's name (without a sound file's
// extension) in the documents folder; null when the panel is cancelled.
GNFilePath* chooseExportPath(OVKeyMapping* mapping, GNFileType* type)
{
    GNList* types = GNList::create();
    types->addObject(type);
    return GNApplication::runSavePanel(
        OVKeyMapping::getDocumentPathInDocumentsFolder(
            GNFileType::getPathWithoutExtensionOfTypes(mapping->getName(), GNSoundFile::getSoundFileTypes()), type),
        types);
}

} // namespace

void OVProcessorController::exportSound()
{
    OVKeyMapping* mapping = getEditableKeyMapping();
    GNRootView* root = getView() ? getView()->getRootView() : nullptr;
    // Only one export runs at a time: the mapping being exported is itself the mark that one is
    // under way.
    if (!mapping || _exportingKeyMapping || !root)
        return;
    GNFilePath* path = chooseExportPath(mapping, GNSoundFile::getFileTypeForFileFormat(GNSoundFileFormatWAVE));
    if (!path)
        return;
    // Without a running device, or when the file cannot be written, nothing
    // plays and the user learns why.
    if (GNString* error = mapping->startAudioExport(path)) {
        showAlert(error);
        return;
    }
    // Set only after the export has really started. From now on performCancel, removeView and the
    // timer take the export as running, and endAudioExport is what clears it.
    _exportingKeyMapping = mapping;
    GNDictionary* names = GNDictionary::create();
    // Loading fills the dictionary passed in, so the label and the button can be looked up by name
    // afterwards.
    _exportSheet = GNViewController::createViewControllerWithUserInterface(str("Export"), names);
    if (auto* label = dynamic_cast<GNControl*>(names->getObjectForKey(str("MappingName"))))
        label->setTitle(mapping->getName() ? mapping->getName() : GNString::create());
    // "Cancel" reaches this controller, not the sheet's.
    if (auto* cancel = dynamic_cast<GNControl*>(names->getObjectForKey(str("Cancel"))))
        cancel->setResponder(this);
    root->beginSheet(_exportSheet);
    // Drives checkAudioExport again and again until endAudioExport invalidates it.
    if (!_exportTimer)
        _exportTimer = GNTimer::scheduledTimerWithFunction(audioExportTimerFired, this, 0.5, true);
}

void OVProcessorController::checkAudioExport()
{
    OVKeyMapping* mapping = _exportingKeyMapping;
    if (!mapping)
        return;
    // Flushed before the counters are read, so each tick first moves the file on and then shows
    // how far it is.
    mapping->flushAudioExport();
    // With 1000 of 4000 frames still to record, the bar stands at 1 - 0.25 = 0.75. A total of zero
    // is kept out, as it would divide by zero.
    const int32_t total = mapping->getExportFrameCount();
    if (_exportSheet && total > 0)
        if (auto* progress = dynamic_cast<GNProgressBar*>(
                _exportSheet->getNameTable()->getObjectForKey(str("Progress"))))
            progress->setFloatValue(1.0f - static_cast<float>(mapping->getFramesToRecord()) / static_cast<float>(total));
    // This ends the export from within the timer's own call, so nothing may use the mapping or the
    // sheet after it.
    if (mapping->hasHandedOverExport())
        endAudioExport(false);
}

void OVProcessorController::endAudioExport(bool cancelled)
{
    // The timer goes first, so that no further check runs on an export that is being ended.
    if (_exportTimer) {
        _exportTimer->invalidate();
        _exportTimer.reset();
    }
    // The field is emptied before the export is ended and the sheet closed: a second call arriving
    // meanwhile finds no mapping to finish. The local reference keeps the mapping alive until the
    // end.
    GNRef<OVKeyMapping> mapping = _exportingKeyMapping;
    _exportingKeyMapping.reset();
    // Fetched before the mapping finishes or cancels, because the message at the end still names
    // the file.
    GNRef<GNFilePath> path = mapping ? mapping->getExportPath() : nullptr;
    // Stays true for a cancelled export: the user gave that file up and needs no warning that it
    // is incomplete.
    bool complete = true;
    if (mapping) {
        if (cancelled)
            mapping->cancelAudioExport();
        else
            complete = mapping->finishAudioExport();
    }
    if (GNRef<GNViewController> sheet = _exportSheet) {
        _exportSheet.reset();
        // "Cancel" sends to this controller.
        closeSheet(sheet, getView() ? getView()->getRootView() : nullptr, this);
    }
    // Comes last, when the export sheet is gone and the fields are clear, so that the alert does
    // not appear over a sheet still showing progress.
    if (!complete)
        showAlert(GNString::createWithFormat("The sound file \"%@\" is incomplete: the audio device did not hand over "
                                             "every frame in time.",
            path ? path->getPosixPath() : str("")));
}

// --- Keyboard table ----------------------------------------------------------------------

int32_t OVProcessorController::getNumberOfRows(GNTableView*)
{
    // The number is fixed, as keys without a mapping have rows too; their cells other than the key
    // number are empty.
    return kKeyTableRowCount;
}

GNObject* OVProcessorController::getObjectValue(GNTableView*, int32_t row, GNTableColumn* column)
{
    const int32_t key = getKeyForRow(row);
    if (isColumn(column, "K"))
        return GNString::createWithFormat("%i", key);
    OVProgram* program = getProgram();
    OVKeyMapping* mapping = program ? program->getMappingForKey(key) : nullptr;
    if (!mapping)
        return GNString::create();
    // Buses are shown as pairs counted from 1: bus 0 reads "1-2" and bus 2 reads "3-4".
    if (isColumn(column, "IO"))
        return GNString::createWithFormat("%i-%i", mapping->getOutputBus() + 1, mapping->getOutputBus() + 2);
    return mapping->getName() ? mapping->getName() : GNString::create();
}

void OVProcessorController::setObjectValue(GNTableView* table, GNObject* value, int32_t row, GNTableColumn* column)
{
    OVProgram* program = getProgram();
    OVKeyMapping* mapping = program ? program->getMappingForKey(getKeyForRow(row)) : nullptr;
    // The key number belongs to the row and cannot be changed, the same rule
    // tableViewShouldEditCellInPlace keeps. A row without a mapping has nothing to take a value.
    if (!mapping || isColumn(column, "K"))
        return;
    if (isColumn(column, "IO")) {
        // A number is the position of a pair, hence the doubling: 1 becomes bus 2, shown as "3-4".
        // A string is taken as a title instead and left to the mapping to read.
        if (auto* number = dynamic_cast<GNNumber*>(value))
            mapping->setOutputBus(2 * number->getIntValue());
        else if (auto* title = dynamic_cast<GNString*>(value))
            mapping->setOutputBusFromTitle(title);
        if (table)
            table->setNeedsDisplay();
        return;
    }
    if (auto* name = dynamic_cast<GNString*>(value))
        mapping->setName(name);
}

bool OVProcessorController::tableViewShouldEditCellInPlace(GNTableView*, int32_t, GNTableColumn* column)
{
    return !isColumn(column, "K");
}

// --- Tabs --------------------------------------------------------------------------------

void OVProcessorController::tabViewDidSelectItem(GNTabView* tabView, GNTabViewItem* item)
{
    if (tabView && item && tabView->getIndexOfItem(item) == kEditorTab) {
        // A selection made while the editor was out of sight reaches it now. The key played last
        // is looked at afterwards, so with automatic selection on it wins over the older choice.
        showSelectionInEditor();
        selectPlayedKey();
        startPlayPositionDisplay();
    } else {
        // Any other tab stops the timer, so that no position is followed out of sight.
        stopPlayPositionDisplay();
    }
}

// --- Sheets and the play position ---------------------------------------------------------

GNRootView* OVProcessorController::getRootViewWithoutSheet()
{
    GNView* view = getView();
    GNRootView* root = view ? view->getRootView() : nullptr;
    // Null also while a sheet is showing, so callers need just one test to refuse a second sheet.
    return root && !root->getSheetView() ? root : nullptr;
}

void OVProcessorController::showInfoPanel()
{
    GNRootView* root = getRootViewWithoutSheet();
    if (!root)
        return;
    if (!_infoPanelController) {
        // Made on first use and kept for later openings. It holds this controller in turn, a tie
        // that detachView cuts.
        _infoPanelController = OVInfoPanelController::allocAndInit();
        _infoPanelController->setProcessorController(this);
    }
    // The display rests under the sheet; closeSheetResumingPlayPosition starts it again if the
    // editor's tab is still selected.
    if (_tabView && _tabView->getIndexOfSelectedItem() == kEditorTab)
        stopPlayPositionDisplay();
    root->beginSheet(_infoPanelController);
}

void OVProcessorController::endSheet(GNViewController* sheet)
{
    GNView* view = getView();
    GNRootView* root = view ? view->getRootView() : nullptr;
    GNView* shown = root ? root->getSheetView() : nullptr;
    // A null argument ends whichever sheet is showing; otherwise the sheet given must be the one
    // showing, so that a late call from a closed sheet cannot end its successor.
    if (shown && (!sheet || sheet->getView() == shown))
        root->endSheet();
}

void OVProcessorController::closeSheetResumingPlayPosition(GNViewController* sheet)
{
    // Ending the sheet may drop the last reference to this controller, whose fields are still read
    // below.
    GNRef<OVProcessorController> keep = this;
    endSheet(sheet);
    if (_tabView && _tabView->getIndexOfSelectedItem() == kEditorTab)
        startPlayPositionDisplay();
}

OVSetupController* OVProcessorController::getSetupController()
{
    // Other methods read the field directly and so do not bring the controller into being;
    // parameterDidChange, for one, needs no setup sheet that was not opened.
    if (!_setupController) {
        _setupController = OVSetupController::allocAndInit();
        _setupController->setProcessorController(this);
    }
    return _setupController;
}

void OVProcessorController::showSetupSheet()
{
    GNRootView* root = getRootViewWithoutSheet();
    if (!root)
        return;
    OVSetupController* setup = getSetupController();
    // Made on first use; shown again, it shows the list as it is now.
    if (setup->getView())
        setup->refresh();
    if (_tabView && _tabView->getIndexOfSelectedItem() == kEditorTab)
        stopPlayPositionDisplay();
    root->beginSheet(setup);
}

OVAgreementController* OVProcessorController::getAgreementController()
{
    if (!_agreementController) {
        _agreementController = OVAgreementController::allocAndInit();
        _agreementController->setProcessorController(this);
    }
    return _agreementController;
}

void OVProcessorController::showAgreementSheet(OVSoundbank* soundbank)
{
    OVAgreementController* agreement = getAgreementController();
    // The soundbank is added even when another sheet is in the way. The agreement sheet then does
    // not open, but its controller has the soundbank for the next time it does.
    agreement->addSoundbank(soundbank);
    if (GNRootView* root = getRootViewWithoutSheet())
        root->beginSheet(agreement);
}

void OVProcessorController::startPlayPositionDisplay()
{
    if (_dazuView)
        _dazuView->startFollowTimer();
    _showsPlayPosition = true;
}

void OVProcessorController::stopPlayPositionDisplay()
{
    if (_dazuView)
        _dazuView->stopFollowTimer();
    _showsPlayPosition = false;
}

void OVProcessorController::showExportMidiSheet()
{
    GNRootView* root = getRootViewWithoutSheet();
    // A mapping is enough to open the sheet; whether it has a phrase is tested when the export
    // itself starts.
    if (!root || !_currentKeyMapping)
        return;
    if (!_exportMidiSettings) {
        _exportMidiSettings = OVExportMidiSettings::allocAndInit();
        // The preferences are read once, when the settings object is made. Later openings go on
        // with the same object and the values it holds.
        _exportMidiSettings->readFromPreferences();
    }
    if (!_exportMidiSheet) {
        GNDictionary* names = GNDictionary::create();
        // The definition has to name an OVExportMidiSheet as its controller; with another class
        // the cast gives null and no sheet opens.
        _exportMidiSheet = dynamic_cast<OVExportMidiSheet*>(
            GNViewController::createViewControllerWithUserInterface(str("ExportMidi"), names));
        if (!_exportMidiSheet)
            return;
        _exportMidiSheet->setProcessorController(this);
    }
    // Gives the sheet's display group the settings object itself, the same one that
    // exportMidiOfCurrentKeyMapping later writes the file with.
    if (GNDisplayGroup* group = _exportMidiSheet->getDisplayGroup())
        group->setSingleObject(_exportMidiSettings);
    root->beginSheet(_exportMidiSheet);
}

void OVProcessorController::exportMidiOfCurrentKeyMapping()
{
    OVKeyMapping* mapping = _currentKeyMapping;
    SVArrangement* arrangement = mapping ? mapping->getArrangement() : nullptr;
    // The settings exist only after the sheet has been opened once, so an export cannot come
    // before that.
    if (!arrangement || !_exportMidiSettings)
        return;
    GNFilePath* path = chooseExportPath(mapping, GNMidiFileReader::getMidiFileType());
    if (path && !_exportMidiSettings->writeMidiFileOfArrangement(arrangement, path))
        showSaveFailure(path);
}

// --- Soundbank browser -----------------------------------------------------------------------

GNList* OVProcessorController::browserGetChildren(GNBrowser*, GNObject* item)
{
    // Null asks for the first column. Below it come the root of a soundbank's archive and then the
    // folders; a file answers with an empty list.
    if (!item)
        return _usableSoundbanks;
    if (auto* soundbank = dynamic_cast<OVSoundbank*>(item)) {
        GNFileArchive* archive = soundbank->openArchive();
        return OVBrowser::getFilteredContent(archive ? archive->getRootFilePath() : nullptr);
    }
    auto* folder = dynamic_cast<GNFilePath*>(item);
    return folder && folder->isDirectory() ? OVBrowser::getFilteredContent(folder) : GNList::create();
}

GNObject* OVProcessorController::browserGetObjectValue(GNBrowser*, GNObject* item)
{
    if (auto* soundbank = dynamic_cast<OVSoundbank*>(item))
        return soundbank->getTitle();
    auto* path = dynamic_cast<GNFilePath*>(item);
    if (!path)
        return GNString::create();
    // Outside the title mode a file is shown by its place in its folder, while folders keep their
    // names.
    if (_browser && _browser->getDisplayMode() != OVBrowser::ShowTitles && !path->isDirectory()) {
        GNList* siblings = OVBrowser::getFilteredContent(path->getDirectory());
        const int32_t index = siblings->getIndexOfObject(path);
        // The place counts from 0, the label from 1 with two digits: the first entry reads "01",
        // the twelfth "12". Folders among the siblings count too.
        return GNString::createWithFormat("%02i", index + 1);
    }
    return path->getLastPathComponentWithoutExtension();
}

bool OVProcessorController::browserItemHasChildren(GNBrowser*, GNObject* item)
{
    // Answered without opening the archive, so a soundbank can be opened in the browser even if it
    // then turns out to be empty.
    if (dynamic_cast<OVSoundbank*>(item))
        return true;
    auto* path = dynamic_cast<GNFilePath*>(item);
    return path && path->isDirectory();
}

bool OVProcessorController::browserWriteItemsToPasteboard(GNBrowser*, GNList* items, GNPasteboard* pasteboard)
{
    if (items && items->getCount() > 1) {
        GNLog("OVProcessorController: %i browser items cannot be dragged at once; drag one phrase or folder.",
            items->getCount());
        return false;
    }
    // A soundbank is not dragged: only its folders and phrases are paths.
    auto* path = items && items->getCount() == 1 ? dynamic_cast<GNFilePath*>(items->getObjectAtIndex(0)) : nullptr;
    if (!path || !pasteboard || !_browser)
        return false;
    if (path->isDirectory()) {
        // A folder can be dragged only when its filtered content is not empty and holds no further
        // folder, since each entry is to fill one key.
        GNList* content = OVBrowser::getFilteredContent(path);
        for (int32_t i = 0; i < content->getCount(); ++i)
            if (static_cast<GNFilePath*>(content->getObjectAtIndex(i))->isDirectory())
                return false;
        if (content->getCount() == 0)
            return false;
        // Cleared only after all refusals, so that a drag that does not start leaves the
        // pasteboard as it was.
        pasteboard->clearContents();
        pasteboard->setObject(path, str(kPathType), 0);
        pasteboard->setObject(GNNumber::createWithInt(content->getCount()), str(kCountType), GNPasteboardLocal);
        if (GNString* identifier = SVSourceWavePool::getSharedInstance()->getArchiveIdentifierForPath(path))
            pasteboard->setObject(identifier, str(kArchiveIdentifierType), GNPasteboardLocal);
        return true;
    }
    // A single file is turned into a phrase before the drag begins; a file that gives none cannot
    // be dragged.
    SVArrangement* arrangement = _browser->createArrangementForPath(path);
    if (!arrangement)
        return false;
    _browser->setCurrentArrangement(arrangement);
    pasteboard->clearContents();
    // The phrase travels by reference, and getDraggedArrangement gets it back as an object, with
    // no detour through its file.
    pasteboard->setObjectReference(arrangement, str(kArrangementType));
    return true;
}

// --- Drags onto the keyboard table ----------------------------------------------------------------

bool OVProcessorController::tableViewWriteRowsToPasteboard(GNTableView* table, GNPasteboard* pasteboard)
{
    OVProgram* program = getProgram();
    const int32_t row = table ? table->getSelectedRow() : -1;
    // Rows of another table are refused, as the row number would name a key of this program all
    // the same.
    if (table != _keyTableView.get() || !pasteboard || !program || row < 0 || row >= kKeyTableRowCount)
        return false;
    OVKeyMapping* mapping = program->getMappingForKey(getKeyForRow(row));
    SVArrangement* arrangement = mapping ? mapping->getArrangement() : nullptr;
    GNEvent* event = GNEvent::getCurrentEvent();
    const int32_t flags = event ? event->getKeyFlags() : 0;
    // Alt copies and the command flag moves; with both held, copying wins. Without either the row
    // is not dragged.
    const bool copies = (flags & GNKeyFlagAlt) != 0;
    // Control reads as the command flag.
    if (!arrangement || !(copies || (flags & GNKeyFlagCommand)))
        return false;
    pasteboard->clearContents();
    // Either the copy mark or the mapping to take away is written, never both:
    // dropArrangementOnKey tells a copy from a move by them.
    if (copies)
        pasteboard->setObject(str("dummy"), str(kArrangementCopyType), GNPasteboardLocal);
    else
        pasteboard->setObjectReference(mapping, str(kRemovedMappingType));
    // Goes along with a copy as well as a move, because the new key takes over the settings and
    // the name of this mapping.
    pasteboard->setObjectReference(mapping, str(kMappingType));
    pasteboard->setObjectReference(arrangement, str(kArrangementType));
    return true;
}

SVArrangement* OVProcessorController::getDraggedArrangement(GNPasteboard* pasteboard)
{
    // Tested first, so that an object reference is followed only when this program itself put the
    // phrase there.
    if (!pasteboard->getOwnLocalValueForType(str(kArrangementType)))
        return nullptr;
    return dynamic_cast<SVArrangement*>(pasteboard->getObjectReference(str(kArrangementType)));
}

GNFilePath* OVProcessorController::getDraggedSoundbankPath(GNPasteboard* pasteboard)
{
    GNList* paths = pasteboard->getObjects(str(kPathType));
    // Several paths at once are refused, as they would not say which one belongs on the key.
    auto* path = paths && paths->getCount() == 1 ? dynamic_cast<GNFilePath*>(paths->getObjectAtIndex(0)) : nullptr;
    GNString* posix = path ? path->getPosixPath() : nullptr;
    if (!posix)
        return nullptr;
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    // A path inside an archive travels as its path in the archive; the
    // archive's identifier finds the archive again. Another program's
    // files come without one.
    if (pasteboard->getOwnLocalValueForType(str(kArchiveIdentifierType))) {
        auto* identifier = dynamic_cast<GNString*>(pasteboard->getObject(str(kArchiveIdentifierType)));
        GNFileArchive* archive = identifier ? pool->getArchiveForIdentifier(identifier) : nullptr;
        // An identifier that finds no archive leaves path null, and the test below then refuses
        // the drag.
        path = archive ? archive->getFilePathForPosixPath(posix) : nullptr;
    }
    // Just paths inside an archive known to the pool pass. A plain file from the disk is refused,
    // even if it is a sound file.
    if (!path || SVSourceWavePool::isPlainFilePath(path) || !pool->getArchiveIdentifierForPath(path))
        return nullptr;
    return path;
}

GNList* OVProcessorController::getPhraseFilesOfFolder(GNFilePath* folder)
{
    // The answer is an empty list instead of null for anything but a folder, so callers may count
    // it without a test.
    GNList* files = GNList::create();
    if (!folder || !folder->isDirectory())
        return files;
    // The order made here is the order of the keys: mapPhraseFolderFromKey hands this list over to
    // be mapped from the dropped key on.
    GNList* sorted = OVBrowser::sortFolderContent(OVBrowser::getFilteredContent(folder), folder);
    for (int32_t i = 0; sorted && i < sorted->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(sorted->getObjectAtIndex(i));
        if (!entry->isDirectory())
            files->addObject(entry);
    }
    return files;
}

int32_t OVProcessorController::mapPhraseFolderFromKey(GNFilePath* folder, int32_t key)
{
    OVProgram* program = getProgram();
    // Zero, as returned here, is what tableViewAcceptDrop takes for a refused drop.
    if (!program || !_browser || key < 0 || key >= OVProgram::kSlotCount)
        return 0;
    return OVApplication::mapPhraseFilesFromKey(program, getPhraseFilesOfFolder(folder), key, folder,
        [this](GNFilePath* file) { return _browser->createArrangementForPath(file); });
}

void OVProcessorController::lightKeyTableRows(int32_t first, int32_t count)
{
    // Only the instrument's own kind of table can light rows; with a plain table this does
    // nothing. A count of 0, as passed after a drop, puts the lights out.
    if (auto* keyboard = dynamic_cast<OVKeyboardTableView*>(_keyTableView.get()))
        keyboard->setLitRows(first, count);
}

int32_t OVProcessorController::tableViewValidateDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row)
{
    if (table != _keyTableView.get() || !pasteboard)
        return GNDragOperationNone;
    // The table answers the row boundary nearest the pointer; the boundary
    // below the last row is the last row.
    row = std::clamp(row, 0, kKeyTableRowCount - 1);
    table->selectRow(row);
    // A phrase is looked for before a path, the same order tableViewAcceptDrop follows, so that
    // what is announced here is what the drop does.
    if (getDraggedArrangement(pasteboard)) {
        lightKeyTableRows(row, 1);
        return pasteboard->getOwnLocalValueForType(str(kArrangementCopyType)) ? GNDragOperationCopy
                                                                               : GNDragOperationGeneric;
    }
    GNFilePath* folder = getDraggedSoundbankPath(pasteboard);
    const int32_t phrases = folder && folder->isDirectory() ? getPhraseFilesOfFolder(folder)->getCount() : 0;
    // Rows run from key 72 down: the keys above the row's are the rows
    // above it, and no key lies above 127.
    const int32_t filled = std::min(phrases, OVProgram::kSlotCount - getKeyForRow(row));
    // Five phrases over key 60 in row 12 fill keys 60 to 64 and light rows 8 to 12, as 12 - 5 + 1
    // = 8. Over key 70 in row 2 the first row is -2, since keys 73 and 74 lie above the table.
    lightKeyTableRows(row - filled + 1, filled);
    return filled > 0 ? GNDragOperationGeneric : GNDragOperationNone;
}

bool OVProcessorController::dropArrangementOnKey(SVArrangement* arrangement, GNPasteboard* pasteboard, int32_t key)
{
    OVProgram* program = getProgram();
    // Null when the phrase comes from the browser, which writes no mapping; the new key then keeps
    // the settings the assignment gave it.
    auto* dragged = dynamic_cast<OVKeyMapping*>(pasteboard->getObjectReference(str(kMappingType)));
    // A phrase dropped on the key it came from changes nothing. Going on would assign it to its
    // own key and, in a move, then deal with its source.
    if (!program || (dragged && dragged == program->getMappingForKey(key)))
        return false;
    auto* removed = dynamic_cast<OVKeyMapping*>(pasteboard->getObjectReference(str(kRemovedMappingType)));
    // A copied key gets a phrase of its own: the two keys are edited apart.
    const bool copies = pasteboard->getOwnLocalValueForType(str(kArrangementCopyType)) != nullptr;
    OVKeyMapping* mapping = copies ? program->assignCopyOfArrangementToKey(arrangement, key)
                                   : program->assignArrangementToKey(arrangement, key);
    if (dragged && mapping) {
        // The assignment is given just the phrase, so settings and name are carried over from the
        // source mapping here.
        mapping->copySettingsFrom(dragged);
        mapping->setName(dragged->getName());
    }
    OVInstrument* instrument = getInstrument();
    // The source goes last, after its settings have been read. It is removed only if it still is
    // the mapping of its key and that key is not held; a move during playing thus leaves the
    // phrase on both keys.
    if (removed && program->getMappingForKey(removed->getKey()) == removed
        && !(instrument && instrument->isKeyHeld(removed->getKey())))
        program->removeMapping(removed);
    return mapping != nullptr;
}

bool OVProcessorController::tableViewAcceptDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row)
{
    if (table != _keyTableView.get() || !pasteboard)
        return false;
    // The same clamp as in tableViewValidateDrop, so that the drop lands on the row that was lit.
    row = std::clamp(row, 0, kKeyTableRowCount - 1);
    const int32_t key = getKeyForRow(row);
    bool dropped = false;
    if (SVArrangement* arrangement = getDraggedArrangement(pasteboard)) {
        dropped = dropArrangementOnKey(arrangement, pasteboard, key);
    } else if (GNFilePath* path = getDraggedSoundbankPath(pasteboard)) {
        if (path->isDirectory()) {
            // One mapped key is enough for a folder to count as dropped.
            dropped = mapPhraseFolderFromKey(path, key) > 0;
        } else if (OVProgram* program = getProgram()) {
            auto* application = dynamic_cast<OVApplication*>(GNApplication::getApplication());
            SVArrangement* phrase = application ? application->createArrangementWithPhraseFile(path) : nullptr;
            dropped = phrase && program->assignArrangementToKey(phrase, key);
        }
    } else {
        GNLog("OVProcessorController: only phrases and folders of an installed soundbank are dropped on a key.");
    }
    // The lights go out before the result is tested, so a refused drop does not leave rows lit.
    lightKeyTableRows(0, 0);
    if (!dropped)
        return false;
    // The reload comes first, then the row is selected in the table and the key in the controller.
    // selectKey is needed even for the key already selected, as it now has a new mapping that
    // editor and sliders must show.
    reloadKeyTable();
    table->selectRow(row);
    selectKey(key);
    return true;
}
