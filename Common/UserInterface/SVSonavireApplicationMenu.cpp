// The engine's main menu: eight menus whose items carry the program's
// command vocabulary, the first check marks from the preferences, and the
// updaters of the marker submenus and the autoscrolling item.
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "Common/UserInterface/SVDefArrangementDocument.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "GNAudio/GNAudioTimeManager.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBugReport.h"
#include "GNUserInterface/GNBugReportWindowController.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNShortCutHandler.h"

#include <initializer_list>

namespace {

// Shorthand for the literals in this file. It has no answer for null text, so the menu helpers
// test an optional action or key first and hand the menu a null pointer instead of calling it.
GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Starts as false, takes the stored preference in buildViewMenu and is changed later through
// setSelectsNoteGroups. It is file-wide state, so a reader that asks before the View menu is built
// sees false.
bool gSelectsNoteGroups = false;

// One item of a submenu table: a null title is a separator.
struct Item {
    // The key for the localized lookup, not the text shown. When it is null, action and key are
    // ignored.
    const char* title;
    // May be null for an item that carries no command.
    const char* action;
    // May be null for an item without a shortcut.
    const char* key;
};

// Appends in list order, which is also the order on screen. The table argument affects the titles
// alone; actions and keys are passed on as written.
void addItems(GNMenu* menu, std::initializer_list<Item> items, const char* table = "Application")
{
    for (const Item& item : items) {
        // The test has to come before the lookup below, since a separator has no title to look up.
        if (!item.title) {
            menu->addSeparatorItem();
            continue;
        }
        menu->addItemWithTitleAndKeyEquivalent(GNGetLocalizedString(item.title, table),
            item.action ? str(item.action) : nullptr, item.key ? str(item.key) : nullptr);
    }
}

// A titled item with a new submenu of the items; answers the submenu.
GNMenu* addSubmenu(GNMenu* menu, const char* title, std::initializer_list<Item> items,
    const char* table = "Application")
{
    // The submenu's own title comes from the "Application" table even when its items use another
    // one. "Revert to Audio File" depends on this: its title is in "Application", its two items
    // are in "RevertToAudioFileMenu".
    menu->addItemWithTitle(GNGetLocalizedString(title, "Application"), nullptr, nullptr, nullptr);
    GNMenu* submenu = GNMenu::create();
    // The new item is found again as the last one, so nothing may be added to the menu between
    // these steps. An empty item list is fine and leaves an empty submenu for the caller to fill,
    // as the SMPTE and portamento menus do.
    menu->getLastItem()->setSubmenu(submenu);
    addItems(submenu, items, table);
    return submenu;
}

// A stored flag, or the default stored when missing.
bool storedFlag(GNPreferences* preferences, const char* key, bool missing)
{
    // Without preferences the default still counts, but nothing is stored.
    if (!preferences)
        return missing;
    // The object is asked for first because a bool alone could not tell a stored false from a
    // missing key. With "SVAlwaysShowPitchCurve" missing and a default of true, the first call
    // stores true and answers true; a false stored later is then answered as false.
    if (!preferences->getObjectForKey(str(key))) {
        preferences->setObjectForKey(GNNumber::createWithBool(missing), str(key));
        return missing;
    }
    return preferences->getBoolForKey(str(key));
}

// A stored whole number in [low, high]; missing or outside counts as
// `fallback`, which is stored. A value outside is logged.
int32_t storedChoice(GNPreferences* preferences, const char* key, int32_t low, int32_t high, int32_t fallback)
{
    if (!preferences)
        return fallback;
    GNObject* stored = preferences->getObjectForKey(str(key));
    // The cast gives null both for a missing key and for an object that is not a number. The two
    // part ways again below, where only the second is logged.
    auto* number = dynamic_cast<GNNumber*>(stored);
    if (number) {
        const double value = number->getDoubleValue();
        // The range is tested before the conversion because converting a double that does not fit
        // an int32_t is undefined. The last test refuses fractions: 2.5 converts to 2, which
        // differs from 2.5, so the fallback counts. NaN fails the first comparison.
        if (value >= low && value <= high && value == static_cast<int32_t>(value))
            return static_cast<int32_t>(value);
    }
    // A missing key is normal on a first start and stays silent. A stored 7 for a range of 0 to 3
    // with fallback 0 is logged, replaced by 0 in the preferences and answered as 0, so the next
    // start finds a valid value and logs nothing.
    if (stored)
        GNLog("The preference %s holds no value from %d to %d: it counts as %d", key, low, high, fallback);
    preferences->setObjectForKey(GNNumber::createWithInt(fallback), str(key));
    return fallback;
}

} // namespace

bool SVSonavireApplication::selectsNoteGroups()
{
    return gSelectsNoteGroups;
}

// Changes the flag alone. Neither the check mark of the compound notes item nor the
// "GNShouldSelectNoteGroups" preference follows from here.
void SVSonavireApplication::setSelectsNoteGroups(bool flag)
{
    gSelectsNoteGroups = flag;
}

// Does for one item what addItems does for a table, but answers the item, so that the caller can
// keep it for later check marks, tags or submenus. Both ways can be mixed on one menu, and the
// items appear in the order of the calls.
GNMenuItem* SVSonavireApplication::addMenuItem(GNMenu* menu, const char* title, const char* action, const char* key)
{
    menu->addItemWithTitleAndKeyEquivalent(GNGetLocalizedString(title, "Application"),
        action ? str(action) : nullptr, key ? str(key) : nullptr);
    return menu->getLastItem();
}

// Puts a titled item on the menu bar and hangs a new, empty menu on it. The order of the calls is
// the order of the menus on the bar.
GNMenu* SVSonavireApplication::addMainMenu(const char* title)
{
    GNMenu* bar = getMainMenu();
    bar->addItemWithTitle(GNGetLocalizedString(title, "Application"), nullptr, nullptr, nullptr);
    GNMenu* menu = GNMenu::create();
    bar->getLastItem()->setSubmenu(menu);
    return menu;
}

// The order is more than the order on the bar. The View menu checks the compound notes item that
// the Edit menu creates, so Edit must come first. The View menu also restores the MIDI mode that
// the MIDI menu then shows, so View must come before MIDI. finishMainMenu reads the keys of the
// whole bar and has to be last.
void SVSonavireApplication::createMainMenu()
{
    buildFileMenu();
    buildEditMenu();
    buildDefinitionMenu();
    buildViewMenu();
    buildNavigationMenu();
    buildMidiMenu();
    buildWindowMenu();
    buildHelpMenu();
    finishMainMenu();
}

void SVSonavireApplication::buildFileMenu()
{
    GNMenu* file = addMainMenu("File");
    addMenuItem(file, "New Arrangement", "GNNewDocument", "Command-n");
    addMenuItem(file, "Open...", "GNOpenDocument", "Command-o");
    // Kept in a field so that the item can be reached after the menu is built.
    _openRecentItem = addMenuItem(file, "Open Recent", "GNOpenRecentDocument", nullptr);
    file->addSeparatorItem();
    addMenuItem(file, "Melody Manager...", "SVShowFileBrowserAction", "Command-Shift-b");
    file->addSeparatorItem();
    addMenuItem(file, "Import Audio File...", "SVAddMelodyAction", "Command-Shift-o");
    // Without track editing the two items are left out altogether rather than disabled, so the
    // positions of the items after them differ between the two cases. Code that needs a File item
    // should keep its pointer instead of counting.
    if (allowsTrackEditing()) {
        addMenuItem(file, "Insert Empty Tracks...", "SVAddTrackAction", "Command-+");
        addMenuItem(file, "Remove Selected Track", "SVRemoveTrackAction", "Command--");
    }
    file->addSeparatorItem();
    addItems(file, { { "Save Arrangement", "GNSaveDocument", "Command-s" },
                       { "Save Arrangement As...", "GNSaveDocumentAs", "Command-Shift-s" },
                       { "Save Audio...", "SVExportAudioAction", "Command-e" },
                       { "Save Audio to MIDI...", "SVExportMidiAction", nullptr },
                       { "Revert to Saved", "performRevert", nullptr }, { nullptr, nullptr, nullptr },
                       // Alt-F4 as on the desktop; the window manager's close
                       // of the frame quits too.
                       { "Quit", "GNTerminateApplication", "Alt-F4" } });
}

void SVSonavireApplication::buildEditMenu()
{
    GNMenu* edit = addMainMenu("Edit");
    _undoItem = addMenuItem(edit, "Undo", "GNUndo", "Command-z");
    _redoItem = addMenuItem(edit, "Redo", "GNRedo", "Command-Shift-z");
    // The shell fills the submenu with the steps to undo at once.
    _undoHistoryItem = addMenuItem(edit, "Undo History", nullptr, nullptr);
    // Attached empty, so that the item has a submenu from the start.
    _undoHistoryItem->setSubmenu(GNMenu::create());
    // The one submenu here with a table of its own: its item titles are looked up in
    // "RevertToAudioFileMenu". A new entry needs its text there and not in "Application".
    addSubmenu(edit, "Revert to Audio File",
        { { "Revert", "SVResetMelodyToDefinitionAction", nullptr },
            { "Revert and Reset Position", "SVResetMelodyToDefinitionAndOriginalPositionAction", nullptr } },
        "RevertToAudioFileMenu");
    edit->addSeparatorItem();
    addItems(edit, { { "Cut", "GNCut", "Command-x" }, { "Copy", "GNCopy", "Command-c" },
                       { "Paste", "GNPaste", "Command-v" }, { "Delete", "GNDelete", "Delete" } });
    addSubmenu(edit, "Paste Special",
        { { "Paste Pitches", "SVPasteNotePitchesAction", "Command-Shift-v" },
            { "Replace Keeping Target Pitches", "SVPasteUsingReplacedPitchPositionsAction", "Command-Alt-v" },
            { nullptr, nullptr, nullptr },
            { "Copy and Paste Selection to Parallel Track", "SVCopyAndPasteSelectionToParallelTrackAction",
                "Command-Shift-c" },
            { "Cut and Paste Selection to Parallel Track", "SVCutAndPasteSelectionToParallelTrackAction",
                "Command-Shift-x" } });
    addSubmenu(edit, "Select",
        { { "Select All", "GNSelectAll", "Command-a" },
            { "Select following Notes", "SVSelectFollowingNotesAction", nullptr },
            { "Select same Notes", "SVSelectSameNotesAction", nullptr },
            { "Select same Notes in all Octaves", "SVSelectEqualNotesAction", nullptr },
            { "Select same Beats", "SVSelectSameBeatAction", nullptr },
            { "Select Notes between Locators", "SVSelectBetweenLocatorsAction", nullptr },
            { "Invert Note Selection", "SVInvertSelectionAction", nullptr } });
    edit->addSeparatorItem();
    addSubmenu(edit, "Edit Pitch",
        { { "Reset Pitch Center to Original", "SVResetNotesPitchAction", nullptr },
            { "Reset Pitch Modulation to Original", "SVResetNotesPitchAlignAction", nullptr },
            { "Reset Pitch Drift to Original", "SVResetNotesPitchWideAlignAction", nullptr },
            { "Reset Pitch Transition to Original", "SVResetNotesPitchTransitionAction", nullptr },
            { "Reset All Pitch Related Changes to Original", "SVResetNotesPitchRelatedChangesAction", nullptr },
            { "Add Random Offset To Pitch Center", "SVRandomizeNotesPitchPositionsAction", nullptr } });
    addSubmenu(edit, "Edit Formant",
        { { "Reset Formants to Original", "SVResetNotesFormantAction", nullptr },
            { "Reset Formant Transition to Default", "SVResetNotesFormantTransitionAction", nullptr } });
    addSubmenu(edit, "Edit Amplitude",
        { { "Reset Amplitudes to Original", "SVResetNotesAmpAction", nullptr },
            { "Reset Amplitude Transitions to Default", "SVResetNotesAmpTransitionAction", nullptr },
            { "Mute Notes", "SVMuteNotesAction", nullptr }, { "Reset Mute State", "SVResetNotesMuteAction", nullptr } });
    addSubmenu(edit, "Edit Notes Time",
        { { "Reset relative Time Course to Original", "SVResetNotesTimeCurveKeepingLengthAction", nullptr },
            { "Reset Time and Duration to Original", "SVResetNotesTimeCurveToOriginalAction", nullptr },
            { "Reset Note Time Handles to Original", "SVResetNotesSpeedAngleAction", nullptr },
            { "Add Random Offset to Time Course", "SVRandomizeNotesTimeCourseAction", nullptr },
            { nullptr, nullptr, nullptr },
            { "Adapt all Notes of Track to Arrangement Tempo", "SVTimeAdaptOriginalToScoreAction", nullptr },
            { "Set all Notes of Track to half Tempo", "SVStretchByTwoAction", nullptr },
            { "Set all Notes of Track to double Tempo", "SVReduceByTwoAction", nullptr } });
    // The submenu is filled in three steps because the compound notes item in its middle must be
    // kept in a field, which a table entry cannot do. The null entry at the end of this first
    // table is the separator above that item.
    GNMenu* separations = addSubmenu(edit, "Edit Note Separations",
        { { "Separate Note as Trill", "SVSeparateTrillAction", nullptr },
            { "Separate Note as Slide", "SVSeparateSlideAction", nullptr },
            { "Separate Selected Notes to Beats", "SVSeparateNotesToBeatsAction", nullptr },
            { nullptr, nullptr, nullptr } });
    // Created without a check mark. buildViewMenu sets it from the preferences, together with
    // gSelectsNoteGroups.
    _useCompoundNotesItem
        = addMenuItem(separations, "Use Compound Notes", "SVToggleShouldSelectGroupAction", "Command-Alt-g");
    addItems(separations, { { "Compound/De-Compound Notes", "SVToggleNoteGroupAction", "Command-g" },
                              { "Set Compound Main Note", "SVSetNoteToGroupMainNoteAction", nullptr },
                              { "Show Compound Main Note", "SVSelectGroupMainNoteAction", nullptr } });
    edit->addSeparatorItem();
    // Many titles here appear again in "Define Tempo" below and share their localization key; the
    // action tells them apart. "Half Tempo" sends SVArrTakeHalfTempoAndStretchAction here and
    // SVArrTakeHalfTempoAction there, so an entry copied from one table to the other needs its
    // action changed as well.
    addSubmenu(edit, "Change Tempo (Autostretch)",
        { { "Double Tempo", "SVArrTakeDoubleTempoAndStretchAction", nullptr },
            { "Half Tempo", "SVArrTakeHalfTempoAndStretchAction", nullptr },
            { "Equal Tempo", "SVArrTakeEqualTempoAndStretchAction", nullptr },
            { "Same Tempo for Following Bars", "SVSetFollowingBarsToSameTempoAndStretchAction", nullptr },
            { "Equal Beats in Current Bar", "SVSetEqualBeatsInCurrentBarAndStretchAction", nullptr },
            { "Equal Beats in Following Bars", "SVSetEqualBeatsInFollowingBarsAndStretchAction", nullptr },
            { "Smooth Tempo Changes", "SVSetSmoothTempoChangesAndStretchAction", nullptr },
            { nullptr, nullptr, nullptr },
            { "Take Tempo from SVD", "SVTakeTimeFromMelodyDefinitionAndStretchAction", nullptr },
            { "Take Tempo from Midi File...", "SVTakeTimeFromMidiFileAndStretchAction", nullptr },
            { "Enable Tempo Recording from Midi Clock", "SVTakeTimeFromMidiClockAndStretchAction", nullptr } });
    // The counterparts of the entries above, with actions that lack "AndStretch", plus entries
    // that exist only here, such as the one for tempo tapping.
    addSubmenu(edit, "Define Tempo",
        { { "Re-Assign Notes to Beats", "SVReAssignScoreNotesAction", nullptr }, { nullptr, nullptr, nullptr },
            { "Double Tempo", "SVArrTakeDoubleTempoAction", nullptr },
            { "Half Tempo", "SVArrTakeHalfTempoAction", nullptr },
            { "Equal Tempo", "SVArrTakeEqualTempoAction", nullptr },
            { "Same Tempo for Following Bars", "SVSetFollowingBarsToSameTempoAction", nullptr },
            { "Same Signature for Following Bars", "SVSetFollowingBarsToSameSignatureAction", nullptr },
            { "Equal Beats in Current Bar", "SVSetEqualBeatsInCurrentBarAction", nullptr },
            { "Equal Beats in Following Bars", "SVSetEqualBeatsInFollowingBarsAction", nullptr },
            { "Smooth Tempo Changes", "SVSetSmoothTempoChangesAction", nullptr },
            { "Set Tempo Zero to Audio File Start", "SVSetStartToSoundZeroAction", nullptr },
            { "Derive Tempo From Audio File Duration", "SVDeriveTempoFromFileDurationAction", nullptr },
            { "Set Bar Duration to Current Selection", "SVDefineBarDurationFromSelectionAction", nullptr },
            { nullptr, nullptr, nullptr },
            { "Take Tempo from SVD", "SVTakeTimeFromMelodyDefinitionAction", nullptr },
            { "Take Tempo from Midi File...", "SVTakeTimeFromMidiFileAction", nullptr },
            { "Enable Tempo Recording from Midi Clock", "SVTakeTimeFromMidiClockAction", nullptr },
            { "Enable Tempo Recording from Tempo Tapping", "SVTakeTimeFromTempoTappingAction", nullptr } });
    _variableTempoEditingItem = addMenuItem(edit, "Variable Tempo Editing Mode",
        "SVEnableTempoEditingByMovingBackgroundAction", "Command-Alt-j");
    edit->addSeparatorItem();
    addItems(edit, { { "Correct Pitch", "SVCorrectPitchAction", "Command-Alt-p" },
                       { "Quantize Time", "SVQuantizeTempoAction", "Command-Alt-t" }, { nullptr, nullptr, nullptr },
                       { "Preferences...", "GNOpenPreferencesPanel", nullptr } });
}

void SVSonavireApplication::buildDefinitionMenu()
{
    GNMenu* definition = addMainMenu("Definition");
    // Kept because its state can change while the program runs; no check mark is set at this
    // point.
    _correctDetectionItem
        = addMenuItem(definition, "Correct Detection", "SVToggleCorrectDefinitionToolAction", "Command-Shift-d");
    addItems(definition,
        { { "Save SVD from Current Edit State", "SVResetBaseSourceWaveToCurrentMelodyStateAction", "Command-Alt-s" },
            { nullptr, nullptr, nullptr },
            { "Reset Detection to Melodic Mode", "SVResetDetectionToMelodicModeAction", nullptr },
            { "Reset Detection to Percussive Mode", "SVResetDetectionToPercussiveModeAction", nullptr },
            { nullptr, nullptr, nullptr }, { "Redetect Audio File", "SVRedetectWithCustomParametersAction", nullptr },
            { "Select Detection Parameter Set...", "SVShowDetectionPreferencesAction", nullptr },
            { nullptr, nullptr, nullptr },
            { "Apply Arrangement Tempo and Tone Scale to all SVDs", "SVSetAllToArrangementPropertiesAction", nullptr },
            { nullptr, nullptr, nullptr },
            { "Open SVD Editor...", "SVEditAdvancedMelodyDefinitionAction", "Command-Shift-Alt-d" } });
}

// Builds the items first and restores the stored state afterwards, since the check marks need the
// items to exist. The restored state reaches beyond this menu: it also covers the compound notes
// item of the Edit menu and the MIDI mode.
void SVSonavireApplication::buildViewMenu()
{
    // May be null. The helpers that read it then answer their defaults, so the menu is built in
    // the same way.
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNMenu* view = addMainMenu("View");
    _autoscrollingItem = addMenuItem(view, "Autoscrolling", "SVToggleAutoscrollingAction", "Command-Alt-f");
    _alwaysShowPitchCurveItem
        = addMenuItem(view, "Always Show Pitch Curve", "SVToggleAlwaysShowPitchCurveAction", "Command-Alt-c");
    _alwaysShowSeparationsItem
        = addMenuItem(view, "Always Show Note Separations", "SVToggleAlwaysShowSeparationsAction", "Command-Alt-e");
    view->addSeparatorItem();
    _showAlgorithmItem
        = addMenuItem(view, "Show Play Algorithm Parameters", "SVToggleShowAlgorithmAction", "Command-Alt-l");
    // Has a twin in the MIDI menu with the same action. The shortcut is given to this one alone,
    // and updateInspectorMenus keeps both check marks equal.
    _showMidiIOViewItem
        = addMenuItem(view, "Show Audio-to-MIDI Parameters", "SVToggleShowMidiIOAction", "Command-Alt-m");
    view->addSeparatorItem();
    _pitchedNotationItem = addMenuItem(view, "Show Pitched Notation on selected Track",
        "SVToggleMelodyNotesHaveTonalMeaningAction", nullptr);
    _pitchedNotationItem->setKeyEquivalent(str(""));
    _showScoreNotesItem = addMenuItem(view, "Show Score Notes", "SVToggleShowScoreNotesAction", "Command-Alt-n");
    view->addSeparatorItem();
    // Starts empty because the table form cannot set tags, which the rates below need.
    _smpteTypeMenu = addSubmenu(view, "SMPTE Type", {});
    int32_t tag = 0;
    // The tag is the position in this list and also the value stored as "SVSmpteType": 0 is "24",
    // 2 is "29.97 drop". A rate inserted in the middle would change the meaning of values already
    // stored, and the upper limit of 3 in storedChoice below has to grow with the list.
    for (const char* title : { "24", "25", "29.97 drop", "30" })
        addMenuItem(_smpteTypeMenu, title, "SVSelectSmpteTypeAction", nullptr)->setTag(tag++);
    _smpteTypeMenu->addSeparatorItem();
    // Shares the submenu with the rates but is a switch of its own, with its own action and no tag
    // set.
    _smpteIgnoreHoursItem = addMenuItem(_smpteTypeMenu, "Ignore Hours", "SVSetSmpteIgnoreHoursAction", nullptr);

    // The first check marks, and the defaults a first start stores.
    _autoscrollingItem->setIsChecked(storedFlag(preferences, "GNFollowCursor", false));
    // Hands on the state just shown by the item, so that the check mark and SVPreferences start
    // out equal.
    SVPreferences::setFollowsCursor(_autoscrollingItem->isChecked());
    // The field and the item's check mark are set from one read of the preference, so they cannot
    // start out different. The separations flag below works in the same way.
    _alwaysShowPitchCurve = storedFlag(preferences, "SVAlwaysShowPitchCurve", true);
    _alwaysShowPitchCurveItem->setIsChecked(_alwaysShowPitchCurve);
    _alwaysShowSeparations = storedFlag(preferences, "SVAlwaysShowSeparations", false);
    _alwaysShowSeparationsItem->setIsChecked(_alwaysShowSeparations);
    // The item belongs to the Edit menu, which must therefore be built already.
    _useCompoundNotesItem->setIsChecked(storedFlag(preferences, "GNShouldSelectNoteGroups", false));
    gSelectsNoteGroups = _useCompoundNotesItem->isChecked();
    // Accepts 0 to 3, the tags given above; anything else falls back to 0, the "24" item.
    _smpteType = storedChoice(preferences, "SVSmpteType", 0, 3, 0);
    for (int32_t i = 0; i < _smpteTypeMenu->getNumberOfItems(); ++i) {
        GNMenuItem* item = _smpteTypeMenu->getItemAtIndex(i);
        // Only the rates take part in the choice. The separator may have no action name, hence the
        // null test, and "Ignore Hours" has to be passed over because its check mark comes from a
        // different flag. With a stored 1, the loop checks "25" and unchecks the other three
        // rates.
        if (item->getActionName() && item->getActionName()->isEqualToCString("SVSelectSmpteTypeAction"))
            item->setIsChecked(item->getTag() == _smpteType);
    }
    _smpteIgnoresHours = storedFlag(preferences, "SVSmpteIgnoreHours", true);
    _smpteIgnoreHoursItem->setIsChecked(_smpteIgnoresHours);
    // When createMainMenu runs for the first time there is no MIDI menu yet. This call then sets
    // the mode and its preference, and buildMidiMenu calls again to set the check marks.
    setMidiInMode(storedChoice(preferences, "SVMidiInMode", 0, 4, 1));
}

// Sets the mode, the check marks that depend on it and the stored preference in one place. It may
// run before the MIDI menu exists and may be repeated with the same mode.
void SVSonavireApplication::setMidiInMode(int32_t mode)
{
    // A mode outside 0 to 4 counts as 1, the same fallback that storedChoice uses for this
    // preference.
    _midiInMode = mode >= 0 && mode <= 4 ? mode : 1;
    // Items 0 to 4 are the modes, 6 and 7 the channel modes; editing notes
    // takes every channel.
    for (int32_t i = 0; _midiMenu && i <= 4 && i < _midiMenu->getNumberOfItems(); ++i)
        _midiMenu->getItemAtIndex(i)->setIsChecked(i == _midiInMode);
    // More than seven items means that index 7 exists. Index 5 is the separator and is left alone.
    if (_midiMenu && _midiMenu->getNumberOfItems() > 7) {
        // The channel choice matters in modes 1 and 4 only. In mode 4 with channel mode 1, item 7
        // is checked and item 6 is not. In mode 2, item 6 is checked whatever the channel mode. In
        // modes 0 and 3 neither is checked.
        const bool channels = _midiInMode == 1 || _midiInMode == 4;
        _midiMenu->getItemAtIndex(6)->setIsChecked(_midiInMode == 2 || (channels && _midiChannelMode == 0));
        _midiMenu->getItemAtIndex(7)->setIsChecked(channels && _midiChannelMode == 1);
    }
    // Stores the corrected mode, not the argument, so a mode of 9 leaves 1 in the preferences.
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        preferences->setObjectForKeyIfChanged(GNNumber::createWithInt(_midiInMode), str("SVMidiInMode"));
}

// The three marker items get empty submenus here, and updateMarkerMenu fills them from the current
// arrangement. The submenus have to be attached at this point because updateMarkerMenu asserts
// that each existing item has one.
void SVSonavireApplication::buildNavigationMenu()
{
    GNMenu* navigation = addMainMenu("Navigation");
    addMenuItem(navigation, "Create Marker", "SVCreateMarkerAction", nullptr);
    _scrollToMarkerItem = addMenuItem(navigation, "Scroll to", nullptr, nullptr);
    _scrollToMarkerItem->setSubmenu(GNMenu::create());
    _zoomToMarkerItem = addMenuItem(navigation, "Zoom to", nullptr, nullptr);
    _zoomToMarkerItem->setSubmenu(GNMenu::create());
    _deleteMarkerItem = addMenuItem(navigation, "Delete Marker", nullptr, nullptr);
    _deleteMarkerItem->setSubmenu(GNMenu::create());
}

// The positions of the first eight items are fixed: setMidiInMode reaches them by index. New items
// belong after them, or the indexes there must change too.
void SVSonavireApplication::buildMidiMenu()
{
    _midiMenu = addMainMenu("MIDI");
    // The place of each of the first five entries equals the mode number in its action, so the
    // entry with SVSetMidiMode3Action must stay at index 3. The separator at index 5 and the
    // channel entries at 6 and 7 are counted on as well.
    addItems(_midiMenu, { { "No MIDI In to Tracks", "SVSetMidiMode0Action", nullptr },
                            { "MIDI In Plays Notes", "SVSetMidiMode1Action", nullptr },
                            { "MIDI In Edits Notes", "SVSetMidiMode2Action", nullptr },
                            { "MIDI In Transposes Globally from C3 = 0", "SVSetMidiMode3Action", nullptr },
                            { "MIDI In Transposes Track from C3 = 0", "SVSetMidiMode4Action", nullptr },
                            { nullptr, nullptr, nullptr },
                            { "All MIDI Channels to Selected Track", "SVSetMidiChannelMode0Action", nullptr },
                            { "MIDI Channels to Track Numbers", "SVSetMidiChannelMode1Action", nullptr },
                            { nullptr, nullptr, nullptr } });
    // The mode the View menu restored checks its items.
    setMidiInMode(_midiInMode);
    _portamentoMenu = addSubmenu(_midiMenu, "MIDI Portamento Time", {});
    int32_t tag = 0;
    // Tags 0, 1 and 2 in this order tell the three items apart, since they share one action.
    for (const char* title : { "Fast", "Medium", "Slow" })
        addMenuItem(_portamentoMenu, title, "SVTakeArrangementPortamentoAction", nullptr)->setTag(tag++);
    _midiMenu->addSeparatorItem();
    // The twin of the View menu item, without a shortcut so that the key belongs to one item.
    _showMidiIOMidiItem = addMenuItem(_midiMenu, "Show Audio-to-MIDI Parameters", "SVToggleShowMidiIOAction", nullptr);
    addItems(_midiMenu, { { "Show MIDI Ports Preferences", "SVShowMidiPortsPreferencesAction", nullptr },
                            { "Show MIDI Remote Control Preferences", "SVShowMidiRemoteControlPreferencesAction",
                                nullptr } });
}

void SVSonavireApplication::buildWindowMenu()
{
    GNMenu* window = addMainMenu("Window");
    addItems(window, { { "Transport Bar", "SVShowTransportBarAction", "Command-Shift-t" },
                         { "Realtime Play Offsets", "SVShowGlobalOffsetsPanelAction", "Command-Shift-g" },
                         { "Mixer", "SVShowMixerAction", "Command-Shift-m" },
                         { "Audio Files", "SVShowSourceWavePoolAction", nullptr },
                         { "Tone Scale", "SVShowToneScalePanelAction", nullptr },
                         { "ReWire Devices", "SVShowReWireDevicesAction", nullptr },
                         { "System Load", "SVShowSystemLoadAction", nullptr },
                         { "Sound Libraries", "SVShowSounbanksAction", nullptr }, { nullptr, nullptr, nullptr },
                         { "Show Arrangement", "SVShowArrangementWindowAction", "Command-Shift-a" },
                         { "Show Editor", "SVShowEditorWindowAction", "Command-Shift-e" } });
    // The shell lists the open windows after this separator.
    window->addSeparatorItem();
    // The separator itself is kept, as the mark for where the window list begins.
    _windowListItem = window->getLastItem();
    // Closes the window list, so that "Close" stays apart from the listed windows.
    window->addSeparatorItem();
    addMenuItem(window, "Close", "GNCloseWindow", "Command-w");
}

// Most of this menu depends on what is installed: documentation, tour, tutorials and slides each
// appear only when they are found. Positions in it are therefore not fixed.
void SVSonavireApplication::buildHelpMenu()
{
    GNMenu* help = addMainMenu("?");
    addMenuItem(help, "Info", "GNShowInfoPanel", nullptr);
    GNMenu* documentation = GNMenu::create();
    // The submenu is filled before it is attached, so that an empty one can be dropped and no
    // "Documentation" item appears without content.
    openDocumentation(documentation);
    if (documentation->getNumberOfItems() > 0) {
        help->addItemWithTitle(GNGetLocalizedString("Documentation", "Application"), nullptr, nullptr, nullptr);
        help->getLastItem()->setSubmenu(documentation);
    }
    if (hasOnlineHelp())
        addMenuItem(help, "Show Experience Tour", "SVShowExperienceTourAction", nullptr);
    GNFilePath* program = getProgramFolder();
    // A missing program folder leads to null here, and the test below then skips the tutorials in
    // the same way as a missing folder does.
    GNFilePath* tutorialsFolder = program ? program->getPathToFileWithName(str("Tutorials")) : nullptr;
    if (tutorialsFolder && tutorialsFolder->isDirectory()) {
        help->addItemWithTitle(GNGetLocalizedString("Tutorials", "Application"), nullptr, nullptr, nullptr);
        // Set only when the folder exists, so users of the field have to expect that it is empty.
        _tutorialsItem = help->getLastItem();
        GNMenu* tutorials = GNMenu::create();
        _tutorialsItem->setSubmenu(tutorials);
        GNList* folders = getTutorials();
        // Each title is the last part of the tutorial's path and is shown without localization.
        // The items share one action and get no tag, so the title is what tells them apart.
        for (int32_t i = 0; i < folders->getCount(); ++i)
            tutorials->addItemWithTitleAndAction(
                static_cast<GNFilePath*>(folders->getObjectAtIndex(i))->getLastPathComponent(),
                str("SVOpenTutorialAction"));
    }
    if (getSlidesFolder()) {
        help->addSeparatorItem();
        addMenuItem(help, "Show Slide Show", "SVShowSlideShowAction", "Control-Left");
    }
    // Added outside the tests above, so the report menu ends the Help menu in every setup.
    help->addItem(GNBugReportWindowController::createReportMenu());
}

void SVSonavireApplication::finishMainMenu()
{
    // Written as true each time the menu is finished, so a false stored during an earlier run does
    // not outlast the next start.
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        preferences->setObjectForKeyIfChanged(GNNumber::createWithBool(true),
            str("SVAskIfCustomDetectionParametersAreActive"));
    GNBugReport::setDefaultReportText(
        str("ENTER DETAILS HERE...\n\n"
            "    What did you do before the crash?\n"
            "    Did the program run in ReWire or bridge mode?\n"
            "    What kind of sound file was used (bit depth, sample rate, channels, length)?\n"
            "    Can the crash be reproduced?\n\n"
            "Thanks for your help!"));
    // The built-in keys become the defaults; the user's own replace them.
    GNShortCutHandler* handler = GNShortCutHandler::getSharedShortCutHandler();
    // The order matters. The defaults are read from the keys that the menus carry now; after
    // updateMenuKeyEquivalents those may be the user's own, which would then be taken for
    // defaults. The accelerators follow last, when the keys are settled.
    handler->addDefaultShortCutsFromMenu(getMainMenu());
    handler->updateMenuKeyEquivalents(getMainMenu());
    updateAccelerators();
}

// Works out the check marks afresh from the current controller instead of flipping them, so it can
// be called after any change of window or inspector. Without a controller of the expected kind
// both flags are false and the items are unchecked.
void SVSonavireApplication::updateInspectorMenus()
{
    auto* controller = dynamic_cast<SVDazuViewController*>(getCurrentController());
    const bool midi = controller && controller->isShowingInspector(str("SVInspectorMidiSend"));
    const bool algorithm = controller && controller->isShowingInspector(str("SVInspectorPlayAlgo"));
    // Both twins of the Audio-to-MIDI item get the same state. Each is tested, since a program may
    // have built no menu.
    for (GNMenuItem* item : { _showMidiIOViewItem.get(), _showMidiIOMidiItem.get() })
        if (item)
            item->setIsChecked(midi);
    if (_showAlgorithmItem)
        _showAlgorithmItem->setIsChecked(algorithm);
}

// Finds the window of a definition document by its content: the first note of the first melody
// must use this very wave object, compared by pointer. Later melodies and notes are not looked at.
// A null wave ends the loop at once and the answer is null.
GNWindowController* SVSonavireApplication::getDefinitionControllerForSourceWave(SVSourceWave* wave)
{
    GNList* documents = getDocuments();
    for (int32_t i = 0; wave && documents && i < documents->getCount(); ++i) {
        auto* document = dynamic_cast<SVDefArrangementDocument*>(documents->getObjectAtIndex(i));
        SVArrangement* arrangement = document ? document->getArrangement() : nullptr;
        GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
        if (!melodies || melodies->getCount() == 0)
            continue;
        SVMelodyNote* first = static_cast<SVMelody*>(melodies->getObjectAtIndex(0))->getFirstNote();
        GNList* controllers = document->getWindowControllers();
        // A matching document without a window does not end the search; the loop goes on to the
        // next one.
        if (first && first->getSourceWave() == wave && controllers && controllers->getCount() > 0)
            return static_cast<GNWindowController*>(controllers->getObjectAtIndex(0));
    }
    return nullptr;
}

// Looks for a window in which the wave's detection is being corrected inside an arrangement,
// unlike the function above, which looks for a separate definition document. Every window of each
// arrangement document is tried, and the first match in document and window order is answered.
GNWindowController* SVSonavireApplication::getDefinitionEditingController(SVSourceWave* wave)
{
    GNList* documents = getDocuments();
    for (int32_t i = 0; wave && documents && i < documents->getCount(); ++i) {
        auto* document = dynamic_cast<SVArrangementDocument*>(documents->getObjectAtIndex(i));
        GNList* controllers = document ? document->getWindowControllers() : nullptr;
        for (int32_t k = 0; controllers && k < controllers->getCount(); ++k) {
            auto* controller = dynamic_cast<SVDazuViewController*>(controllers->getObjectAtIndex(k));
            SVDazuView* view = controller ? controller->getDazuView() : nullptr;
            // A view that is not correcting yields no melody and so cannot match, even if its
            // current melody uses the wave.
            SVMelody* melody = view && view->isCorrectingDefinition() ? view->getCurrentMelody() : nullptr;
            // Here every source wave of the melody counts, not just that of its first note. The
            // comparison is by identity, so an equal copy of the wave does not match.
            if (melody && melody->getSourceWaves()->containsObjectIdenticalTo(wave))
                return controller;
        }
    }
    return nullptr;
}

void SVSonavireApplication::updateFollowCursorItem()
{
    // Unchecked while the transport plays and the current melody view has
    // suspended following (the user scrolled away from the cursor).
    if (!_autoscrollingItem)
        return;
    // The preference is read again rather than the old check mark, because the mark may have been
    // cleared by a suspension. With the preference on, a suspended view while playing shows
    // unchecked; once playback has stopped, the next call checks the item again. The preference
    // itself is not changed here.
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    SVDazuView* view = getCurrentDazuView();
    const bool suspended
        = view && view->isFollowSuspended() && GNAudioTimeManager::getSharedTimeManager()->isPlaying();
    _autoscrollingItem->setIsChecked(preferences && preferences->getBoolForKey(str("GNFollowCursor")) && !suspended);
}

// Rebuilds the three marker submenus from scratch. The items hold positions in the marker list, so
// this has to run again after markers are added, removed or reordered, or the tags point at the
// wrong ones.
void SVSonavireApplication::updateMarkerMenu()
{
    SVArrangement* arrangement = getCurrentArrangement();
    // Without an arrangement the submenus keep what they had. An arrangement without a time track,
    // in contrast, empties them, since the loop below still clears each menu.
    if (!arrangement)
        return;
    SVTimeTrack* timeTrack = arrangement->getTimeTrack();
    GNList* markers = timeTrack ? timeTrack->getTimeMarkers() : nullptr;
    // Pairs each submenu with the one action that its items send, so that a single loop can fill
    // all three alike.
    const struct {
        GNMenuItem* item;
        const char* action;
    } submenus[] = { { _zoomToMarkerItem, "SVZoomToMarkerAction" }, { _scrollToMarkerItem, "SVScrollToMarkerAction" },
        { _deleteMarkerItem, "SVDeleteMarkerAction" } };
    for (const auto& entry : submenus) {
        // Without a main menu (a program that built none) there is nothing to fill.
        if (!entry.item)
            continue;
        GNMenu* menu = entry.item->getSubmenu();
        GN_ASSERT_TEXT(menu, "menu");
        // Clearing first keeps a repeated call from listing the markers twice.
        menu->removeAllItems();
        for (int32_t i = 0; markers && i < markers->getCount(); ++i) {
            auto* marker = static_cast<SVTimeMarker*>(markers->getObjectAtIndex(i));
            // A marker without a title still gets an item, with an empty text, so that the items
            // stay in step with the marker list.
            menu->addItemWithTitleAndKeyEquivalent(marker->getTitle() ? marker->getTitle() : str(""),
                str(entry.action), nullptr);
            // The tag is the marker's index in the list: the third marker has tag 2 in all three
            // submenus. It also keeps two markers with the same title apart.
            menu->getLastItem()->setTag(i);
        }
    }
}
