#include "Common/UserInterface/SVAudioFolderPanel.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNWindow.h"

#include <atomic>
#include <vector>

GN_DEFINE_CLASS(SVAudioFolderPanel, GNWindowController)
{
    declaration
        .toOneRelationship("_audioFolderDisplayGroup", &SVAudioFolderPanel::_audioFolderDisplayGroup, "GNDisplayGroup")
        .toOneRelationship("_externalFilesDisplayGroup", &SVAudioFolderPanel::_externalFilesDisplayGroup,
            "GNDisplayGroup")
        .toOneRelationship("_selectedFileDisplayGroup", &SVAudioFolderPanel::_selectedFileDisplayGroup,
            "GNDisplayGroup")
        .toOneRelationship("_arrangementFolderLabel", &SVAudioFolderPanel::_arrangementFolderLabel, "GNLabel");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "AudioFolder");
}

bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

std::atomic<SVAudioFolderPanel::AlertFunction> gAlert { nullptr };

int32_t ask(GNString* message, const char* first, const char* second)
{
    GNString* firstButton = localized(first);
    GNString* secondButton = second ? localized(second) : nullptr;
    if (SVAudioFolderPanel::AlertFunction alert = gAlert.load())
        return alert(message, firstButton, secondButton);
    return GNApplication::runAlertPanel(nullptr, message, firstButton, secondButton, nullptr);
}

SVSonavireApplication* editor()
{
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

// Paths are equal when their posix paths are.
bool samePath(GNObject* a, GNObject* b)
{
    auto* first = dynamic_cast<GNFilePath*>(a);
    auto* second = dynamic_cast<GNFilePath*>(b);
    if (!first || !second)
        return false;
    GNString* x = first->getPosixPath();
    GNString* y = second->getPosixPath();
    return x && y && x->isEqual(y);
}

bool listHoldsPath(GNList* list, GNObject* path)
{
    for (int32_t i = 0; list && i < list->getCount(); ++i)
        if (samePath(list->getObjectAtIndex(i), path))
            return true;
    return false;
}

bool isArchivePath(GNFilePath* path)
{
    return !SVSourceWavePool::isPlainFilePath(path);
}

// The pool's wave of the sound file, or null.
SVSourceWave* poolWaveOfFile(GNFilePath* path)
{
    GNList* waves = SVSourceWavePool::getSharedInstance()->getSourceWaves();
    for (int32_t i = 0; waves && i < waves->getCount(); ++i) {
        auto* wave = static_cast<SVSourceWave*>(waves->getObjectAtIndex(i));
        if (samePath(wave->getSoundFilePath(), path))
            return wave;
    }
    return nullptr;
}

GNList* selectionOf(GNDisplayGroup* group)
{
    GNList* selected = group ? group->getSelectedObjects() : nullptr;
    return selected ? selected : GNList::create();
}

} // namespace

void SVAudioFolderPanel::setAlertFunction(AlertFunction function)
{
    gAlert.store(function);
}

GNList* SVAudioFolderPanel::getOpenPanels()
{
    static GNList* const panels = GNList::allocAndInit().detach();  // kept for the process
    return panels;
}

SVAudioFolderPanel* SVAudioFolderPanel::showNewPanel()
{
    GNOwned<SVAudioFolderPanel> panel = SVAudioFolderPanel::allocAndInit();
    getOpenPanels()->addObject(panel.get());
    panel->showWindow();
    if (GNWindow* window = panel->getWindow())
        GNNotificationCenter::getDefaultCenter()->addObserver(panel.get(), str("GNWindowDidCloseNotification"), window);
    else
        getOpenPanels()->removeObjectIdenticalTo(panel.get());
    return panel.get();
}

void SVAudioFolderPanel::releaseObjects()
{
    letGoOfGroups();
    _audioFolderDisplayGroup.reset();
    _externalFilesDisplayGroup.reset();
    _selectedFileDisplayGroup.reset();
    _arrangementFolderLabel.reset();
    _usedFiles.reset();
    GNWindowController::releaseObjects();
}

void SVAudioFolderPanel::createWindow()
{
    loadWindow(str("AudioFolderPanel"));
    GN_ASSERT_TEXT(getWindow(), "_window");
    GN_ASSERT_TEXT(_audioFolderDisplayGroup && _externalFilesDisplayGroup && _selectedFileDisplayGroup,
        "displayGroups");
    _audioFolderDisplayGroup->setDelegate(this);
    _externalFilesDisplayGroup->setDelegate(this);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, str("SVSourceWavePoolDidChangeNotification"), nullptr);
    center->addObserver(this, str("SVCurrentArrangmentChangedNotification"), nullptr);
    _selectedFileDisplayGroup->setAllObjects(GNList::create());
    updateFileLists();
}

void SVAudioFolderPanel::letGoOfGroups()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    for (GNDisplayGroup* group :
        { _audioFolderDisplayGroup.get(), _externalFilesDisplayGroup.get(), _selectedFileDisplayGroup.get() })
        if (group)
            group->setDelegate(nullptr);
}

void SVAudioFolderPanel::close()
{
    letGoOfGroups();
    GNWindowController::close();
}

void SVAudioFolderPanel::showWindow()
{
    GNWindowController::showWindow();
    if (getWindow())
        updateFileLists();
}

GNList* SVAudioFolderPanel::listSoundFilesOfFolder(GNFilePath* folder)
{
    GNList* files = GNList::create();
    if (!folder || !folder->isDirectory())
        return files;
    GNList* entries = folder->getDirectoryContent();
    for (int32_t i = 0; entries && i < entries->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(entries->getObjectAtIndex(i));
        if (!entry->isDirectory() && GNSoundFile::canReadFileAtPath(entry))
            files->addObject(entry);
    }
    return files;
}

void SVAudioFolderPanel::updateFileLists()
{
    SVSonavireApplication* application = editor();
    SVArrangement* arrangement = application ? application->getCurrentArrangement() : nullptr;
    GNDocument* document = application ? application->getCurrentDocument() : nullptr;
    GNList* folderFiles = GNList::create();
    GNList* used = GNList::create();
    GNList* external = GNList::create();
    GNFilePath* folder = nullptr;
    if (arrangement && document) {
        if (GNFilePath* documentPath = document->getFilePath()) {
            folder = SVSonavireApplication::createAudioFolder(documentPath);
            folderFiles = listSoundFilesOfFolder(folder);
        }
        used = arrangement->getSoundFilePaths();
        for (int32_t i = 0; i < used->getCount(); ++i)
            if (!listHoldsPath(folderFiles, used->getObjectAtIndex(i)))
                external->addObject(used->getObjectAtIndex(i));
    }
    _usedFiles = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    _usedFiles->addObjectsFromList(used);
    if (_arrangementFolderLabel) {
        GNString* shown = folder ? folder->getPosixPath() : nullptr;
        _arrangementFolderLabel->setStringValue(shown ? shown : str(""));
    }
    if (_audioFolderDisplayGroup)
        _audioFolderDisplayGroup->setAllObjects(folderFiles);
    if (_externalFilesDisplayGroup)
        _externalFilesDisplayGroup->setAllObjects(external);
    fileListsDidChange();
}

void SVAudioFolderPanel::fileListsDidChange() { }

bool SVAudioFolderPanel::isUsed(GNObject* file) const
{
    return listHoldsPath(_usedFiles, file);
}

void SVAudioFolderPanel::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (nameIs(name, "SVSourceWavePoolDidChangeNotification")) {
        if (isWindowVisible()) {
            updateFileLists();
            if (_audioFolderDisplayGroup)
                _audioFolderDisplayGroup->redisplay();
        }
        return;
    }
    if (nameIs(name, "SVCurrentArrangmentChangedNotification")) {
        if (isWindowVisible())
            updateFileLists();
        return;
    }
    if (nameIs(name, "GNWindowDidCloseNotification")) {
        // The list let go last: the panel lives until the pool drains.
        retain();
        autorelease();
        letGoOfGroups();
        getOpenPanels()->removeObjectIdenticalTo(this);
        return;
    }
    GNWindowController::handleNotification(notification);
}

void SVAudioFolderPanel::displayGroupDidChangeSelection(GNDisplayGroup* group)
{
    if (group && (group == _audioFolderDisplayGroup.get() || group == _externalFilesDisplayGroup.get()))
        listSelectionDidChange(group);
}

void SVAudioFolderPanel::listSelectionDidChange(GNDisplayGroup* sender)
{
    GNDisplayGroup* other = sender == _audioFolderDisplayGroup.get() ? _externalFilesDisplayGroup.get()
                                                                      : _audioFolderDisplayGroup.get();
    GNList* selected = selectionOf(sender);
    if (selected->getCount() == 0) {
        if (other && selectionOf(other)->getCount() > 0)
            return;
        _selectedFileDisplayGroup->setAllObjects(GNList::create());
        return;
    }
    GNRef<GNObject> first(selected->getObjectAtIndex(0));
    if (other && selectionOf(other)->getCount() > 0)
        other->setSelectedObjects(GNList::create());
    auto* file = dynamic_cast<GNFilePath*>(first.get());
    if (!file)
        return;
    if (!isUsed(file)) {
        GNSoundFile* sound = GNSoundFile::createForReadingAtPath(file);
        _selectedFileDisplayGroup->setAllObjects(GNList::create());
        if (sound) {
            _selectedFileDisplayGroup->setSingleObject(sound);
            sound->close();
        }
        return;
    }
    SVSourceWave* wave = poolWaveOfFile(file);
    GNSoundFile* sound = wave ? wave->getSoundFile() : nullptr;
    _selectedFileDisplayGroup->setAllObjects(GNList::create());
    if (sound)
        _selectedFileDisplayGroup->setSingleObject(sound);
}

GNObject* SVAudioFolderPanel::displayGroupGetValueForKey(GNDisplayGroup*, GNObject* object, GNString* key)
{
    if (nameIs(key, "isUsed"))
        return localized(isUsed(object) ? "used" : "not used");
    if (nameIs(key, "directory.posixPath")) {
        auto* path = dynamic_cast<GNFilePath*>(object);
        if (!path || !isArchivePath(path))
            return nullptr;
        GNString* identifier = SVSourceWavePool::getSharedInstance()->getArchiveIdentifierForPath(path);
        SVSoundbank* soundbank = identifier ? SVSoundbank::findSoundbankWithIdentifier(identifier) : nullptr;
        GNString* title = soundbank ? soundbank->getTitle() : nullptr;
        if (!title)
            return nullptr;
        GNFilePath* directory = path->getDirectory();
        GNString* inside = directory ? directory->getPosixPath() : nullptr;
        if (!inside)
            return GNString::createWithFormat("%@", title);
        return GNString::createWithFormat("%@: %@", title, inside);
    }
    return nullptr;
}

bool SVAudioFolderPanel::canCollect()
{
    SVSonavireApplication* application = editor();
    GNDocument* document = application ? application->getCurrentDocument() : nullptr;
    return selectionOf(_externalFilesDisplayGroup)->getCount() > 0 && document && document->getFilePath();
}

bool SVAudioFolderPanel::hasUnusedSelection()
{
    GNList* selected = selectionOf(_audioFolderDisplayGroup);
    for (int32_t i = 0; i < selected->getCount(); ++i)
        if (!isUsed(selected->getObjectAtIndex(i)))
            return true;
    return false;
}

bool SVAudioFolderPanel::validateAction(GNString* actionName)
{
    if (nameIs(actionName, "SVCopyExternalFilesToAudioFolderAction")
        || nameIs(actionName, "SVMoveExternalFilesToAudioFolderAction"))
        return canCollect();
    if (nameIs(actionName, "SVDeleteUnusedFilesFromAudioFolderAction"))
        return hasUnusedSelection();
    return GNWindowController::validateAction(actionName);
}

void SVAudioFolderPanel::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (nameIs(name, "SVCopyExternalFilesToAudioFolderAction")) {
        collectReferredFiles(false);
        return;
    }
    if (nameIs(name, "SVMoveExternalFilesToAudioFolderAction")) {
        collectReferredFiles(true);
        return;
    }
    if (nameIs(name, "SVDeleteUnusedFilesFromAudioFolderAction")) {
        deleteUnusedFiles();
        return;
    }
    GNWindowController::performAction(action);
}

void SVAudioFolderPanel::collectReferredFiles(bool move)
{
    SVSonavireApplication* application = editor();
    SVArrangement* arrangement = application ? application->getCurrentArrangement() : nullptr;
    GNDocument* document = application ? application->getCurrentDocument() : nullptr;
    GNFilePath* documentPath = document ? document->getFilePath() : nullptr;
    GNFilePath* folder = documentPath ? SVSonavireApplication::createAudioFolder(documentPath) : nullptr;
    if (!arrangement || !folder)
        return;
    GNRef<GNDocument> keptDocument(document);
    if (GNAudioTimeManager::getSharedTimeManager()->isPlaying())
        application->stopPlayback();
    const char* question = move ? "Do you really want to move the used referred files to the arangement's audio "
                                  "folder? This cannot be undone and will request to save the arrangement."
                                : "Do you really want to copy the used referred files to the arangement's audio "
                                  "folder? This cannot be undone and will request to save the arrangement.";
    if (ask(localized(question), "OK", "Cancel") != 0)
        return;
    // Only once the user agreed: a Cancel keeps the undo history.
    if (GNUndoManager* manager = document->getUndoManager())
        manager->removeAllActions();
    if (!folder->isDirectory()) {
        if (folder->isFile()) {
            GNFilePath* directory = documentPath->getDirectory();
            ask(GNString::createWithFormatString(localized("The directory %@ does already contain a file called "
                                                           "'%@'. Please remove that file and try again."),
                    directory ? directory->getPosixPath() : str(""), folder->getLastPathComponent()),
                "OK", nullptr);
            return;
        }
        if (!folder->createDirectory()) {
            ask(GNString::createWithFormatString(localized("The directory '%@' could not be created."),
                    folder->getLastPathComponent()),
                "OK", nullptr);
            return;
        }
    }
    // Former places of the copied files, with their SVD paths.
    struct Copied {
        GNRef<GNFilePath> soundFile;
        GNRef<GNFilePath> svdFile;
    };
    std::vector<Copied> copied;
    GNRef<GNList> selected = GNList::createWithList(selectionOf(_externalFilesDisplayGroup));
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    for (int32_t i = 0; i < selected->getCount(); ++i) {
        auto* file = dynamic_cast<GNFilePath*>(selected->getObjectAtIndex(i));
        if (!file)
            continue;
        int32_t answer = 0;
        if (isArchivePath(file)) {
            answer = ask(GNString::createWithFormatString(
                             localized("%@ is part of a sound library and cannot be moved or copied."),
                             file->getLastPathComponent()),
                "Continue", "Cancel");
        } else {
            SVSourceWave* wave = poolWaveOfFile(file);
            GNRef<GNFilePath> svd(pool->getSvdPathForSoundFile(file));
            if (wave && wave->copySoundFileToDirectory(folder)) {
                copied.push_back({ GNRef<GNFilePath>(file), svd });
            } else {
                answer = ask(GNString::createWithFormatString(localized("%@ cannot be copied to the audio folder."),
                                 file->getLastPathComponent()),
                    "Continue", "Cancel");
            }
        }
        updateFileLists();
        if (answer == 1)
            return;
    }
    bool incomplete = false;
    if (move) {
        for (auto it = copied.rbegin(); it != copied.rend(); ++it) {
            if (!it->soundFile->deleteFile()) {
                incomplete = true;
                continue;
            }
            if (it->svdFile && (it->svdFile->isFile() || it->svdFile->isDirectory()) && !it->svdFile->deleteFile())
                incomplete = true;
        }
    }
    updateFileLists();
    if (incomplete)
        ask(localized("Some of the files to be moved could not be removed from thier orignal folder. So they were "
                      "copied instead."),
            "OK", nullptr);
    if (!copied.empty()
        && ask(localized("As the location of used files changed, it's recommeded to save the arrangement now to "
                         "refresh the file references."),
               "Save", "Cancel")
            == 0)
        keptDocument->saveDocument();
}

void SVAudioFolderPanel::deleteUnusedFiles()
{
    GNRef<GNList> files = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    GNList* selected = selectionOf(_audioFolderDisplayGroup);
    for (int32_t i = 0; i < selected->getCount(); ++i)
        if (!isUsed(selected->getObjectAtIndex(i)))
            files->addObject(selected->getObjectAtIndex(i));
    if (files->getCount() == 0)
        return;
    if (ask(localized("Do you really want to delete the unused soundfiles from the arangement's audio folder? This "
                      "cannot be undone."),
            "OK", "Cancel")
        != 0)
        return;
    SVSonavireApplication* application = editor();
    GNAutoreleasePool* autoreleasePool = GNAutoreleasePool::allocAndInit().detach();
    GN_DURING
        if (GNPasteboard* pasteboard = GNPasteboard::getGeneralPasteboard())
            pasteboard->clearContents();
        SVArrangement* arrangement = application ? application->getCurrentArrangement() : nullptr;
        if (GNUndoManager* manager = arrangement ? arrangement->getUndoManager() : nullptr)
            manager->removeAllActions();
        if (application)
            application->updateUndoMenuItems();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    GN_HANDLER
        autoreleasePool->release();
        localException->raise();
    GN_ENDHANDLER
    autoreleasePool->release();
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    bool allDeleted = true;
    for (int32_t i = 0; i < files->getCount(); ++i) {
        auto* file = static_cast<GNFilePath*>(files->getObjectAtIndex(i));
        SVSourceWave* wave = poolWaveOfFile(file);
        if (wave && wave->getClients()->getCount() == 0 && !pool->isHeldForPasteboard(wave))
            pool->removeSourceWave(wave);
        if (poolWaveOfFile(file)) {
            allDeleted = false;
            continue;
        }
        GNFilePath* svd = pool->getSvdPathForSoundFile(file);
        if (svd && svd->isFile() && !svd->deleteFile()) {
            allDeleted = false;
            continue;
        }
        if (file->isFile() && !file->deleteFile())
            allDeleted = false;
    }
    updateFileLists();
    if (!allDeleted)
        ask(localized("Some of the files could not be deleted."), "OK", nullptr);
}
