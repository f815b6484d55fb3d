/*
 * Ties the table of registered soundbanks to the catalogue that SVSoundbank keeps. Archives and
 * folders arrive by drag or by a direct call, go to SVSoundbank, and showCatalogue then hands the
 * complete list to the display group again. Removals run the other way: the table asks and reports
 * through its delegate calls, and the catalogue follows. Saving waits for a one-second timer that
 * looks at the catalogue's changed mark. Closing the window stops that timer and cuts the delegate
 * link; showing the window brings both back.
 */
#include "Common/UserInterface/SVSoundbankController.h"

#include "Common/Model/SVSoundbank.h"
#include "Common/UserInterface/SVFileBrowserController.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWorkspace.h"

#include <atomic>

GN_DEFINE_CLASS(SVSoundbankController, GNViewController)
{
    // No method here creates the group. It is declared as a relationship under its member name,
    // and the methods that use it test it for null first.
    declaration.toOneRelationship("_displayGroup", &SVSoundbankController::_displayGroup, "GNDisplayGroup");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

std::atomic<SVSoundbankController::AlertFunction> gAlert { nullptr };

int32_t runAlert(GNString* message, GNString* button1, GNString* button2)
{
    // One load into a local, so that the pointer tested is also the pointer called, even if
    // setAlertFunction stores another in between.
    if (SVSoundbankController::AlertFunction alert = gAlert.load())
        return alert(nullptr, message, button1, button2);
    return GNApplication::runAlertPanel(nullptr, message, button1, button2, nullptr);
}

// The controller travels through the timer as an untyped pointer, which keeps nothing alive. That
// is why releaseObjects has to stop the timer.
void fireSaveTimer(void* controller)
{
    static_cast<SVSoundbankController*>(controller)->saveTimerFired();
}

// Null when the archive yields no information dictionary, or when the identifier is absent or not
// a string. Callers then treat the archive as unknown and skip the lookup.
GNString* identifierOf(GNFilePath* archivePath)
{
    GNDictionary* info = SVSoundbank::readInfoDictionary(archivePath);
    return info ? dynamic_cast<GNString*>(info->getObjectForKey(str("identifier"))) : nullptr;
}

} // namespace

SVSoundbankController* SVSoundbankController::getSharedInstance()
{
    static SVSoundbankController* const shared = [] {
        // detach gives up the reference without releasing it, so the controller stays alive for
        // the rest of the process.
        SVSoundbankController* controller = SVSoundbankController::allocAndInit().detach();
        controller->setIsControllingWindow(true);
        return controller;
    }();
    return shared;
}

void SVSoundbankController::setAlertFunction(AlertFunction function)
{
    gAlert.store(function);
}

void SVSoundbankController::releaseObjects()
{
    // The notification centre and the timer can both call back into this object, so both are cut
    // off before the members go.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    stopSaveTimer();
    _displayGroup.reset();
    GNViewController::releaseObjects();
}

// Takes the delegate role again each time, because handleNotification gives it up when the window
// closes. The whole list is replaced, so entries added since the last call appear.
void SVSoundbankController::showCatalogue()
{
    if (_displayGroup) {
        _displayGroup->setDelegate(this);
        _displayGroup->setAllObjects(SVSoundbank::getRegisteredSoundbanks());
    }
}

void SVSoundbankController::startSaveTimer()
{
    // createWindow and showWindow may both ask for the timer; the second request keeps the running
    // one instead of adding another.
    if (_saveTimer)
        return;
    _saveTimer = GNTimer::scheduledTimerWithFunction(&fireSaveTimer, this, 1.0, true);
}

void SVSoundbankController::stopSaveTimer()
{
    if (GNTimer* timer = _saveTimer) {
        // Dropping the reference after invalidating also lets startSaveTimer make a new timer
        // later, since it tests this member.
        timer->invalidate();
        _saveTimer.reset();
    }
}

void SVSoundbankController::createWindow()
{
    loadWindow(str("SVSoundbankController"));
    GN_ASSERT_TEXT(getWindow(), "_window");
    getWindow()->setTitle(GNGetLocalizedString("Sound Libraries", "Soundbank"));
    // Observes only this panel's own window, so handleNotification need not check which window
    // closed.
    GNNotificationCenter::getDefaultCenter()->addObserver(this, str("GNWindowDidCloseNotification"), getWindow());
    startSaveTimer();
    showCatalogue();
}

void SVSoundbankController::showWindow()
{
    GNViewController::showWindow();
    // Repeats the two steps of createWindow for a window that was closed and is shown again. For a
    // fresh window the timer request has no effect and the list is merely set once more.
    if (getWindow()) {
        startSaveTimer();
        showCatalogue();
    }
}

void SVSoundbankController::createView()
{
    loadView(str("SVSoundbankController"));
    showCatalogue();
}

void SVSoundbankController::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqualToCString("GNWindowDidCloseNotification")) {
        stopSaveTimer();
        // The group retains its delegate: only an open window holds them
        // together.
        if (_displayGroup)
            _displayGroup->setDelegate(nullptr);
        return;
    }
    GNViewController::handleNotification(notification);
}

void SVSoundbankController::saveTimerFired()
{
    if (!SVSoundbank::isCatalogueChanged())
        return;
    if (_displayGroup)
        _displayGroup->redisplay();
    // The mark is read again after the redisplay, so the catalogue is written only if it still
    // counts as changed.
    if (SVSoundbank::isCatalogueChanged())
        SVSoundbank::saveCatalogue();
}

void SVSoundbankController::selectSoundbank(SVSoundbank* soundbank)
{
    if (_displayGroup && soundbank)
        _displayGroup->selectObject(soundbank);
}

void SVSoundbankController::addSoundbankFromPath(GNFilePath* filePath)
{
    if (!filePath)
        return;
    // The window comes first, so that the table is filled before an entry is selected in it.
    showWindow();
    GNString* identifier = identifierOf(filePath);
    // An archive whose identifier is registered is only selected: its entry keeps its present
    // path, unlike in openSoundbankFile.
    if (SVSoundbank* known = identifier ? SVSoundbank::findSoundbankWithIdentifier(identifier) : nullptr) {
        selectSoundbank(known);
        return;
    }
    if (!addSoundbankArchive(filePath))
        return;
    // addSoundbankArchive has refreshed the table by now, so the new entry is there to be
    // selected.
    selectSoundbank(SVSoundbank::findSoundbankForArchivePath(filePath));
}

void SVSoundbankController::openSoundbankFile(GNFilePath* filePath)
{
    if (!filePath)
        return;
    GNString* identifier = identifierOf(filePath);
    if (SVSoundbank* known = identifier ? SVSoundbank::findSoundbankWithIdentifier(identifier) : nullptr) {
        known->setFilePath(filePath);
        return;
    }
    // With the window visible, an unknown archive is left alone here. Otherwise
    // addSoundbankFromPath shows the window and adds it.
    if (!getWindow() || !isWindowVisible())
        addSoundbankFromPath(filePath);
}

SVSoundbank* SVSoundbankController::addSoundbankArchive(GNFilePath* filePath)
{
    SVSoundbank* soundbank = SVSoundbank::addSoundbankArchive(filePath);
    if (!soundbank && filePath) {
        // Dropping a damaged file or one without identifier would otherwise
        // seem to do nothing at all.
        runAlert(GNString::createWithFormatString(
                     GNGetLocalizedString("\"%@\" is no usable sound library.", "Soundbank"),
                     filePath->getLastPathComponent()),
            GNGetLocalizedString("OK"), nullptr);
    }
    // Runs after a failure too, so the table matches the catalogue whatever the outcome. A null
    // path gets here without an alert, as there is no file name to show.
    showCatalogue();
    return soundbank;
}

GNFilePath* SVSoundbankController::createArchiveFromFolder(GNFilePath* folderPath)
{
    GNFilePath* written = SVSoundbank::createArchiveFromFolder(folderPath);
    showCatalogue();
    return written;
}

// --- Actions -------------------------------------------------------------------------

void SVSoundbankController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Actions apply to the first selected soundbank only. Without a group or a selection,
    // soundbank is null.
    GNList* selected = _displayGroup ? _displayGroup->getSelectedObjects() : nullptr;
    auto* soundbank = selected && selected->getCount() > 0 ? dynamic_cast<SVSoundbank*>(selected->getObjectAtIndex(0))
                                                            : nullptr;
    // The action counts as handled even when there is no page to open, so it does not travel on to
    // the base class.
    if (name && name->isEqualToCString("openProductWebSite")) {
        if (GNURL* page = soundbank ? soundbank->getProductWebPage() : nullptr)
            GNWorkspace::getSharedWorkspace()->openURL(page);
        return;
    }
    if (name && name->isEqualToCString("openSoundbankInMelodyManager")) {
        SVFileBrowserController* browser = SVFileBrowserController::getSharedInstance();
        // The browser comes to the front even without a selection; a selected soundbank is also
        // shown in it.
        browser->bringToFront();
        if (soundbank)
            browser->showPath(soundbank->getFilePath());
        return;
    }
    GNViewController::performAction(action);
}

bool SVSoundbankController::validateAction(GNString* actionName)
{
    // Enabled whatever is selected; performAction simply does nothing when no page is found.
    if (actionName && actionName->isEqualToCString("openProductWebSite"))
        return true;
    return GNViewController::validateAction(actionName);
}

// --- Display group ------------------------------------------------------------------------

bool SVSoundbankController::displayGroupShouldDeleteObjects(GNDisplayGroup*, GNList*)
{
    // The answer is a button index: Yes is the first button, so 0 allows the removal, while No
    // gives 1 and keeps the entries. Swapping the buttons would reverse the meaning.
    return runAlert(GNGetLocalizedString("Would you really like to remove the sound library from this list?",
                        "Soundbank"),
               GNGetLocalizedString("Yes", "Soundbank"), GNGetLocalizedString("No", "Soundbank"))
        == 0;
}

void SVSoundbankController::displayGroupDidDeleteObjects(GNDisplayGroup*, GNList* objects)
{
    // Brings the catalogue into line with the table; objects of another class are skipped and a
    // null list ends the loop at once.
    for (int32_t i = 0; objects && i < objects->getCount(); ++i)
        if (auto* soundbank = dynamic_cast<SVSoundbank*>(objects->getObjectAtIndex(i)))
            SVSoundbank::removeSoundbank(soundbank);
    // Without this mark saveTimerFired would return early and the removal would not be written.
    SVSoundbank::setCatalogueChanged(true);
}

// --- Dragging --------------------------------------------------------------------------

int32_t SVSoundbankController::getDragKind(GNDraggingInfo* info, GNFilePath** path)
{
    // Classifies the drag from its pasteboard. The path is set as soon as a file path is found,
    // even if the result is then 0, so callers must go by the result and not by the path.
    GNPasteboard* pasteboard = info ? info->getDraggingPasteboard() : nullptr;
    auto* dragged = pasteboard ? dynamic_cast<GNFilePath*>(pasteboard->getObject(str("GNPosixPathPboardType")))
                               : nullptr;
    if (!dragged)
        return 0;
    *path = dragged;
    if (SVFileBrowserController::isSoundbankArchive(dragged))
        return 1;
    if (!dragged->isDirectory())
        return 0;
    // A folder qualifies only if its Info.plist is a readable dictionary with both a title and an
    // identifier. With a title alone the result is 0 and the base class handles the drag.
    GNFilePath* plist = dragged->getPathToFileWithName(str("Info.plist"));
    GNDictionary* plistInfo = plist && plist->isFile() ? GNDictionary::createWithContentsOfFile(plist) : nullptr;
    if (plistInfo && plistInfo->getObjectForKey(str("title")) && plistInfo->getObjectForKey(str("identifier")))
        return 2;
    return 0;
}

int32_t SVSoundbankController::draggingEntered(GNDraggingInfo* info)
{
    GNFilePath* path = nullptr;
    // Both usable kinds give the same answer. Everything else is left to the base class, and
    // draggingUpdated must decide alike, or the answer would change while the pointer moves.
    return getDragKind(info, &path) ? 4 : GNViewController::draggingEntered(info);
}

int32_t SVSoundbankController::draggingUpdated(GNDraggingInfo* info)
{
    GNFilePath* path = nullptr;
    return getDragKind(info, &path) ? 4 : GNViewController::draggingUpdated(info);
}

void SVSoundbankController::draggingExited(GNDraggingInfo* info)
{
    GNFilePath* path = nullptr;
    // Entering was answered here for a usable drag, so the base class hears of the exit only for
    // drags that were passed to it.
    if (!getDragKind(info, &path))
        GNViewController::draggingExited(info);
}

bool SVSoundbankController::performDragOperation(GNDraggingInfo* info)
{
    GNFilePath* path = nullptr;
    // The kind is worked out afresh, with no state kept from draggingEntered. A usable kind
    // returns true even if adding fails, since addSoundbankArchive has then already shown its
    // alert.
    switch (getDragKind(info, &path)) {
    case 1:
        addSoundbankArchive(path);
        return true;
    case 2:
        createArchiveFromFolder(path);
        return true;
    default:
        return GNViewController::performDragOperation(info);
    }
}
