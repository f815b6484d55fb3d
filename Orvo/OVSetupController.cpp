/*
 * Runs a settings sheet over state that lives elsewhere: the application's list of soundbanks, the
 * program and browser reached through the processor controller, and the stored preferences.
 * performAction sends each named action to a handler here or on to the processor controller. The
 * table's display group works on a copy of the installed list, so the delegate methods carry
 * deletions and moves back to the application. Dropped files wait in a list until a timer feeds
 * them to the method that also takes the open panel's choice.
 */
#include "Orvo/OVSetupController.h"

#include "Orvo/OVAgreementController.h"
#include "Orvo/OVApplication.h"
#include "Orvo/OVBrowser.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVPreferences.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSoundbank.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNView.h"

#include <set>
#include <string>

// Each relationship pairs a string with a member and the name of its class. The compiler does not
// compare the strings with the members, so they must be kept in step by hand.
GN_DEFINE_CLASS(OVSetupController, GNViewController)
{
    declaration.toOneRelationship("_valueMatrix", &OVSetupController::_valueMatrix, "GNControlMatrix")
        .toOneRelationship("_targetMatrix", &OVSetupController::_targetMatrix, "GNControlMatrix")
        .toOneRelationship("_keyZoneMatrix", &OVSetupController::_keyZoneMatrix, "GNControlMatrix")
        .toOneRelationship("_autosyncTempoButton", &OVSetupController::_autosyncTempoButton, "GNSwitchButton")
        .toOneRelationship("_colorPopUpButton", &OVSetupController::_colorPopUpButton, "GNPopUpButton")
        .toOneRelationship("_displayModePopUpButton", &OVSetupController::_displayModePopUpButton, "GNPopUpButton")
        .toOneRelationship("_processorController", &OVSetupController::_processorController, "OVProcessorController")
        .toOneRelationship("_soundBanks", &OVSetupController::_soundBanks, "GNDisplayGroup")
        .toOneRelationship("_soundBanksTableView", &OVSetupController::_soundBanksTableView, "GNTableView");
}

namespace {

// Given string literals only; text from a temporary buffer goes through createWithCString instead,
// as in createOfferedColorNames.
GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// A null name matches nothing, so performAction lets a null action fall through to the base class.
bool named(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// Null when the running application is of another class; the callers then return or skip the step.
OVApplication* instrumentApplication()
{
    return dynamic_cast<OVApplication*>(GNApplication::getApplication());
}

// Null too when there are no shared preferences. The value's type is not checked here: refresh
// casts it and ignores anything but a string.
GNObject* preference(const char* key)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    return preferences ? preferences->getObjectForKey(str(key)) : nullptr;
}

// Written to the store with each change, so a choice made in the sheet does not wait for a later
// save.
void storePreference(GNObject* value, const char* key)
{
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences()) {
        preferences->setObjectForKey(value, str(key));
        preferences->writeToStore();
    }
}

// The alert of the Setup sheet: a message with "%@" in place of the path
// and the one button "OK".
void showPathAlert(const char* message, GNString* path)
{
    GNApplication::runAlertPanel(nullptr,
        GNString::createWithFormatString(GNGetLocalizedString(message, "Preferences"), path),
        GNGetLocalizedString("OK", "Preferences"), nullptr, nullptr);
}

// The open panel for soundbank files, several at once; the chosen paths,
// empty when cancelled.
GNList* runSoundbankOpenPanel()
{
    return GNApplication::runOpenPanel(nullptr, GNList::createWithObjects(OVSoundbank::getFileType()), false, true);
}

// Accepts path objects as well as strings in POSIX form, so that panel choices, dropped paths and
// directory entries can share one route. Anything else, null included, gives null.
GNFilePath* filePathOf(GNObject* object)
{
    if (auto* path = dynamic_cast<GNFilePath*>(object))
        return path;
    auto* text = dynamic_cast<GNString*>(object);
    return text ? GNFilePath::createWithPosixPath(text) : nullptr;
}

// Compares last path components only, so the folder has no say: /b/Alpha and /a/Beta are compared
// as Alpha and Beta. The casts are unchecked, so the sorted list must hold nothing but soundbanks.
int compareFileNames(GNObject* first, GNObject* second, void*)
{
    GNString* a = static_cast<OVSoundbank*>(first)->getSourceFilePosixPath();
    GNString* b = static_cast<OVSoundbank*>(second)->getSourceFilePosixPath();
    GNString* nameA = a ? a->getLastPathComponent() : str("");
    GNString* nameB = b ? b->getLastPathComponent() : str("");
    return nameA->compare(nameB);
}

// Two nulls do not match: an unknown name or identifier equals nothing, not even another unknown
// one.
bool sameText(GNString* first, GNString* second)
{
    return first && second && first->isEqual(second);
}

// The release pairs with the retain in displayGroupAcceptDrop. It has to come last, for it may
// destroy the controller.
void droppedPathsTimerFired(void* controller)
{
    auto* setup = static_cast<OVSetupController*>(controller);
    setup->addDroppedPaths();
    // Held while the timer waited.
    setup->release();
}

} // namespace

void OVSetupController::releaseObjects()
{
    // The link back is cut before the group is let go, because the group may outlive this
    // controller. A delegate that someone else has set since is left alone.
    if (_soundBanks && _soundBanks->getDelegate() == this)
        _soundBanks->setDelegate(nullptr);
    _valueMatrix.reset();
    _targetMatrix.reset();
    _keyZoneMatrix.reset();
    _autosyncTempoButton.reset();
    _colorPopUpButton.reset();
    _displayModePopUpButton.reset();
    _processorController.reset();
    _soundBanks.reset();
    _soundBanksTableView.reset();
    _droppedPaths.reset();
    GNViewController::releaseObjects();
}

void OVSetupController::setProcessorController(OVProcessorController* controller)
{
    _processorController = controller;
}

// The colours a user may choose: those asked for by a bank, and green, as far as a bitmap skin
// exists for them. The result follows the order of the skins, and a bank's colour without a skin
// is left out.
GNList* OVSetupController::createOfferedColorNames(GNList* soundbanks)
{
    std::set<std::string> wanted { "green" };
    for (int32_t i = 0; soundbanks && i < soundbanks->getCount(); ++i)
        if (auto* bank = dynamic_cast<OVSoundbank*>(soundbanks->getObjectAtIndex(i)))
            if (auto* colour = dynamic_cast<GNString*>(bank->getColor()))
                wanted.insert(colour->getUTF8String());
    GNList* offered = GNList::create();
    GNList* skins = GNAppearance::getAppearances();
    for (int32_t i = 0; skins && i < skins->getCount(); ++i) {
        auto* skin = dynamic_cast<GNBitmapAppearance*>(skins->getObjectAtIndex(i));
        GNString* identifier = skin ? skin->getIdentifier() : nullptr;
        if (!identifier)
            continue;
        const std::string text = identifier->getUTF8String();
        // The part after the last dot: "a.b.blue" gives "blue". Without a dot rfind answers npos,
        // and npos + 1 wraps to 0, so the whole identifier is taken.
        const std::string colour = text.substr(text.rfind('.') + 1);
        if (wanted.count(colour))
            offered->addObject(GNString::createWithCString(colour.c_str()));
    }
    return offered;
}

void OVSetupController::createView()
{
    loadView(str("OVSetup"));
    if (_soundBanks) {
        _soundBanks->setDelegate(this);
        // Rows dragged onto the table are banks; files from elsewhere are
        // offered to the delegate.
        _soundBanks->setObjectClassDescription(OVSoundbank::classDescription());
    }
    // Fills the controls if the processor controller is already set. Otherwise refresh returns at
    // once and has to be called again later, since setProcessorController does not do so itself.
    refresh();
}

void OVSetupController::refresh()
{
    if (!getView() || !_processorController)
        return;
    _processorController->showParameterMappings(_targetMatrix, _keyZoneMatrix);
    showSoundbanks();
    rebuildColorPopUp();
    _processorController->showParameterValues(_valueMatrix);
    OVProgram* program = _processorController->getProgram();
    if (program && _autosyncTempoButton)
        _autosyncTempoButton->setIntValue(program->getFollowsHostTempo() ? 1 : 0);
    if (OVBrowser* browser = _processorController->getBrowser(); browser && _displayModePopUpButton)
        _displayModePopUpButton->selectItemAtIndex(browser->getDisplayMode());
    // Comes after rebuildColorPopUp, which shows the application's current colour: where a stored
    // colour exists, it is the one left showing.
    if (auto* colour = dynamic_cast<GNString*>(preference("OVDefaultColorName")); colour && _colorPopUpButton)
        _colorPopUpButton->setStringValue(colour);
}

// Without a root view the pending banks stay where they are for a later call, since
// selectPendingSoundbanks empties their list.
void OVSetupController::viewDidMoveToWindow()
{
    GNViewController::viewDidMoveToWindow();
    if (getView() && getView()->getRootView())
        selectPendingSoundbanks();
}

// The group gets a list of its own, so its deletions and moves do not touch the application's list
// until the delegate methods below apply them.
void OVSetupController::showSoundbanks()
{
    OVApplication* application = instrumentApplication();
    if (_soundBanks && application)
        _soundBanks->setAllObjects(GNList::createWithList(application->getSoundbanks()));
}

// To be called whenever the set of banks may have changed, since their colours decide what is
// offered. Without a current colour it shows green, the one name createOfferedColorNames looks for
// whatever the banks say.
void OVSetupController::rebuildColorPopUp()
{
    OVApplication* application = instrumentApplication();
    if (!_colorPopUpButton || !application)
        return;
    _colorPopUpButton->removeAllItems();
    _colorPopUpButton->addItemsWithTitles(createOfferedColorNames(application->getSoundbanks()));
    GNString* current = application->getColorName() ? application->getColorName() : str("green");
    _colorPopUpButton->setStringValue(current);
}

void OVSetupController::selectPendingSoundbanks()
{
    OVApplication* application = instrumentApplication();
    if (!_soundBanks || !application)
        return;
    GNList* pending = application->getPendingSoundbanks();
    if (pending->getCount() > 0) {
        // Copied because the pending list is emptied on the next line. Pending banks are thus
        // selected once; a later call with none pending selects the first installed bank, or
        // nothing when there is none.
        _soundBanks->setSelectedObjects(GNList::createWithList(pending));
        pending->removeAllObjects();
    } else if (GNObject* first = application->getSoundbanks()->getFirstObject()) {
        _soundBanks->selectObject(first);
    }
}

// --- Adding, sorting, deleting, re-locating ------------------------------------------------

void OVSetupController::addSoundbankPaths(GNList* paths)
{
    OVApplication* application = instrumentApplication();
    if (!application || !paths)
        return;
    // Held to the end of the method: ending the sheet further down may drop other references to
    // this controller, while its members are still used afterwards.
    GNRef<OVSetupController> keep = this;
    // A copy, so that changes to the caller's list while an alert is up cannot disturb the loop.
    GNRef<GNList> chosen = GNList::createWithList(paths);
    OVAgreementController* agreement = _processorController ? _processorController->getAgreementController() : nullptr;
    // Banks left pending from before are dropped, so the selection made at the end does not fall
    // on them.
    application->getPendingSoundbanks()->removeAllObjects();
    for (int32_t i = 0; i < chosen->getCount(); ++i) {
        GNFilePath* path = filePathOf(chosen->getObjectAtIndex(i));
        // An entry that yields no bank is passed over without an alert, and the loop goes on with
        // the next one.
        OVSoundbank* bank = OVSoundbank::createSoundbankForFilePath(path);
        if (!bank)
            continue;
        // Duplicates are judged by identifier, not by path: a copy of a registered bank under
        // another file name is refused as well.
        if (application->getSoundbankWithIdentifier(bank->getIdentifier())) {
            showPathAlert("The soundbank '%@' is already registered !", bank->getSourceFilePosixPath());
            continue;
        }
        // A bank with an agreement is installed only once the user accepts it.
        if (bank->hasAgreement()) {
            // Without an agreement controller the bank is left out rather than installed
            // unaccepted.
            if (agreement)
                agreement->addSoundbank(bank);
            continue;
        }
        application->installSoundbank(bank);
    }
    if (agreement && agreement->getSoundbankQueue()->getCount() > 0) {
        // This sheet has to end before the agreement sheet is shown. The processor controller
        // needs no test here, because the agreement controller was obtained from it.
        _processorController->endSheet();
        _processorController->showAgreementSheet(nullptr);
    }
    OVPreferences::storeSoundbanks();
    OVApplication::postSoundbankConfigurationChanged(this);
    showSoundbanks();
    rebuildColorPopUp();
    // Has to follow showSoundbanks, which replaces the group's objects: a new bank can be selected
    // only once the group holds it.
    selectPendingSoundbanks();
}

void OVSetupController::chooseSoundbanks()
{
    OVApplication* application = instrumentApplication();
    if (!application)
        return;
    // The flag covers just the time the panel is up. It is lowered whether files were chosen or
    // not, and before any path is handled.
    application->setChoosingSoundbanks(true);
    GNRef<GNList> chosen = GNList::createWithList(runSoundbankOpenPanel());
    application->setChoosingSoundbanks(false);
    if (chosen->getCount() > 0)
        addSoundbankPaths(chosen);
}

void OVSetupController::sortSoundbanks()
{
    OVApplication* application = instrumentApplication();
    if (!application)
        return;
    GNList* installed = application->getSoundbanks();
    GNList* sorted = GNList::createWithList(installed);
    sorted->sortUsingFunction(&compareFileNames, nullptr);
    // The application's list object stays and only its content is replaced, so whoever holds the
    // pointer sees the new order. The sorted copy must be complete before the list is emptied.
    installed->removeAllObjects();
    installed->addObjectsFromList(sorted);
    OVPreferences::storeSoundbanks();
    showSoundbanks();
    rebuildColorPopUp();
    if (_soundBanks)
        _soundBanks->redisplay();
}

// Finds banks again whose files have moved. The user picks one file, and its whole folder is
// searched, so a single choice can re-locate several banks: picking /new/A also finds B and C in
// /new.
void OVSetupController::reassignSoundbanks()
{
    OVApplication* application = instrumentApplication();
    if (!application || !application->hasUnusableSoundbank())
        return;
    GNList* chosen = runSoundbankOpenPanel();
    GNFilePath* first = chosen && chosen->getCount() > 0 ? filePathOf(chosen->getFirstObject()) : nullptr;
    GNFilePath* folder = first ? first->getDirectory() : nullptr;
    if (!folder)
        return;
    GNRef<GNList> entries = GNList::createWithList(folder->getDirectoryContent());
    GNList* installed = application->getSoundbanks();
    for (int32_t i = 0; entries && i < entries->getCount(); ++i) {
        OVSoundbank* found = OVSoundbank::createSoundbankForFilePath(filePathOf(entries->getObjectAtIndex(i)));
        if (!found)
            continue;
        // A missing bank is matched by file name first, then by identifier if it has one; a
        // renamed file is therefore not found.
        GNString* name = found->getSourceFilePosixPath()->getLastPathComponent();
        for (int32_t j = 0; j < installed->getCount(); ++j) {
            auto* moved = static_cast<OVSoundbank*>(installed->getObjectAtIndex(j));
            GNString* oldPath = moved->getSourceFilePosixPath();
            // Banks that still open keep their path, even when the folder holds a file of the same
            // name.
            if (moved->openArchive() || !oldPath || !sameText(oldPath->getLastPathComponent(), name))
                continue;
            // The same file name alone may be another bank: one that knows
            // its identifier takes only a file of that identifier.
            if (moved->getIdentifier() && !sameText(moved->getIdentifier(), found->getIdentifier()))
                continue;
            moved->setSourceFilePosixPath(found->getSourceFilePosixPath());
            // Opened at once on the new path. If that succeeds, the test above passes the bank
            // over for the remaining files, so the first fitting file wins.
            moved->openArchive();
        }
    }
    OVPreferences::storeSoundbanks();
    OVApplication::postSoundbankConfigurationChanged(this);
    // A redisplay is enough: the banks were changed in place, so the group already holds the right
    // objects.
    if (_soundBanks)
        _soundBanks->redisplay();
}

// --- Settings ---------------------------------------------------------------------------------

void OVSetupController::takeColor()
{
    OVApplication* application = instrumentApplication();
    GNString* colour = _colorPopUpButton ? _colorPopUpButton->getTitle() : nullptr;
    if (!application || !colour || colour->getLength() == 0)
        return;
    // Copied so that what the application and the preferences receive is separate from the
    // pop-up's own title.
    colour = GNString::createWithString(colour);
    application->setColorName(colour);
    // The same key that refresh reads, so the sheet shows this colour when it is next filled.
    storePreference(colour, "OVDefaultColorName");
    // The window paints again in the new skin, this sheet's background too.
    if (GNView* view = _processorController ? _processorController->getView() : nullptr)
        if (GNRootView* root = view->getRootView()) {
            root->redrawSheetBackground();
            root->setNeedsDisplay();
        }
}

// The mode is stored even when there is no browser to apply it to. refresh shows the browser's
// mode through selectItemAtIndex, so the value read here has to agree with the item's position.
void OVSetupController::takeDisplayMode()
{
    if (!_displayModePopUpButton)
        return;
    const int32_t mode = _displayModePopUpButton->getIntValue();
    if (OVBrowser* browser = _processorController ? _processorController->getBrowser() : nullptr)
        browser->setDisplayMode(mode);
    storePreference(GNNumber::createWithInt(mode), "OVDefaultBrowserDisplayMode");
}

// Goes into the program alone and not into the preferences: the switch belongs to the program's
// document, and another program may have it set differently.
void OVSetupController::takeAutosyncTempo()
{
    OVProgram* program = _processorController ? _processorController->getProgram() : nullptr;
    if (program && _autosyncTempoButton)
        program->setFollowsHostTempo(_autosyncTempoButton->getIntValue() != 0);
}

void OVSetupController::closeSheet()
{
    // Closing may drop the last other reference to this controller while the call, which takes it
    // as its argument, is still running.
    GNRef<OVSetupController> keep = this;
    if (_processorController)
        _processorController->closeSheetResumingPlayPosition(this);
}

// Matches actions by name. The parameter actions go on whole to the processor controller, which
// also fills those matrices in refresh; names unknown here go to the base class.
void OVSetupController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (named(name, "closeSheet"))
        closeSheet();
    else if (named(name, "OVTakeColor"))
        takeColor();
    else if (named(name, "performAddSoundbanks"))
        chooseSoundbanks();
    else if (named(name, "performSortSoundbanks"))
        sortSoundbanks();
    else if (named(name, "performReassignSoundbanks"))
        reassignSoundbanks();
    else if (named(name, "performDeleteSoundbanks")) {
        // Removes from the group only. The user is asked in displayGroupShouldDeleteObjects, and
        // the application's list follows in displayGroupDidDeleteObjects.
        if (_soundBanks && _soundBanks->isRemovingObjectsEnabled())
            _soundBanks->removeSelectedObjects();
    } else if (named(name, "OVTakeDisplayModeAction"))
        takeDisplayMode();
    else if (named(name, "OVTakeAutosyncTempoAction"))
        takeAutosyncTempo();
    else if (named(name, "OVTakeParameterValueAction") || named(name, "OVTakeParameterTargetAction")
        || named(name, "OVTakeParameterKeyZoneAction")) {
        if (_processorController)
            _processorController->performAction(action);
    } else if (named(name, "OVUpdateSoundbankAction")) {
        // Shows banks changed elsewhere: the table and the colours are filled again, but nothing
        // is stored or announced.
        showSoundbanks();
        rebuildColorPopUp();
    } else
        GNViewController::performAction(action);
}

bool OVSetupController::validateAction(GNString* actionName)
{
    if (named(actionName, "performSortSoundbanks") || named(actionName, "performAddSoundbanks"))
        return true;
    if (named(actionName, "performDeleteSoundbanks"))
        return _soundBanks && _soundBanks->getSelectedObjects() && _soundBanks->getSelectedObjects()->getCount() > 0;
    if (named(actionName, "performReassignSoundbanks")) {
        OVApplication* application = instrumentApplication();
        // The same condition with which reassignSoundbanks begins, so the action is not offered
        // when it would return at once. performAction does not ask here, hence the second test
        // there.
        return application && application->hasUnusableSoundbank();
    }
    return GNViewController::validateAction(actionName);
}

// --- The soundbank group's delegate ---------------------------------------------------------

bool OVSetupController::displayGroupShouldDeleteObjects(GNDisplayGroup*, GNList*)
{
    const int32_t answer = GNApplication::runAlertPanel(GNString::create(),
        GNGetLocalizedString("Do you want really delete the selected soundbanks ?", "Preferences"),
        GNGetLocalizedString("Cancel", "Preferences"), GNGetLocalizedString("Delete", "Preferences"), nullptr);
    // Only the answer 1 lets the deletion go ahead; any other result keeps the banks.
    return answer == 1;
}

void OVSetupController::displayGroupDidDeleteObjects(GNDisplayGroup*, GNList* objects)
{
    OVApplication* application = instrumentApplication();
    if (!application || !objects)
        return;
    for (int32_t i = objects->getCount() - 1; i >= 0; --i) {
        // Removed by identity, so that another bank which merely compares equal stays installed.
        application->getSoundbanks()->removeObjectIdenticalTo(objects->getObjectAtIndex(i));
        OVPreferences::storeSoundbanks();
    }
    OVApplication::postSoundbankConfigurationChanged(this);
}

// Takes the paths and answers at once; the banks are added from a timer, so that alerts and sheets
// do not run inside the drop. False only when the pasteboard is of another kind or has no path
// list.
bool OVSetupController::displayGroupAcceptDrop(GNDisplayGroup*, GNObject* pasteboard, int32_t, GNView*)
{
    auto* board = dynamic_cast<GNPasteboard*>(pasteboard);
    GNList* paths = board ? board->getObjects(str("GNPosixPathPboardType")) : nullptr;
    if (!paths)
        return false;
    // A list already there means a timer is already set. Two drops of 2 and 3 files before it
    // fires share one list and are added in one run of 5.
    const bool waiting = _droppedPaths != nullptr;
    if (!waiting)
        _droppedPaths = GNList::create();
    _droppedPaths->addObjectsFromList(paths);
    if (!waiting) {
        // The timer gets a bare pointer, so the controller must be kept alive until
        // droppedPathsTimerFired releases it.
        retain();
        GNTimer::scheduledTimerWithFunction(&droppedPathsTimerFired, this, 0, false);
    }
    return true;
}

void OVSetupController::addDroppedPaths()
{
    // The list is taken out of the member before the banks are added. A drop that arrives while an
    // alert is up then finds none, and starts a new list with its own timer instead of changing
    // the one in use.
    GNRef<GNList> paths = _droppedPaths;
    _droppedPaths.reset();
    if (paths)
        addSoundbankPaths(paths);
}

// The reverse of showSoundbanks: the order in the table becomes the order of the installed banks.
void OVSetupController::displayGroupDidMoveObjects(GNDisplayGroup* group, GNList*, int32_t)
{
    OVApplication* application = instrumentApplication();
    if (!application || !group || !group->getAllObjects())
        return;
    GNList* installed = application->getSoundbanks();
    // Copied before the installed list is emptied, so the new order does not depend on that list.
    GNRef<GNList> order = GNList::createWithList(group->getAllObjects());
    installed->removeAllObjects();
    installed->addObjectsFromList(order);
    OVPreferences::storeSoundbanks();
    OVApplication::postSoundbankConfigurationChanged(this);
}

GNObject* OVSetupController::displayGroupGetDisplayHintForKey(GNDisplayGroup*, GNObject* object, GNString* key, bool)
{
    auto* bank = dynamic_cast<OVSoundbank*>(object);
    // Marks the path of a bank whose archive does not open. The archive is tried at each query, so
    // a re-located bank loses the mark at the next redisplay.
    if (bank && named(key, "sourceFilePosixPath") && !bank->openArchive())
        return str("invalidTextColor");
    return nullptr;
}
