// The Melody Manager's commands: its action menu, pop-ups, slider and root
// list, the play commands that reach it through the responder chain, the
// browser's selection, and their validation.
#include "Common/UserInterface/SVFileBrowserController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementPlayer.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDefArrangementDocument.h"
#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "Common/UserInterface/SVFileBrowserRootTableView.h"
#include "Common/UserInterface/SVMidiFileFromSvdReader.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVSoundFileBrowser.h"
#include "Common/UserInterface/SVSoundbankController.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNTableView.h"

#include <atomic>

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNString* local(const char* text)
{
    return GNGetLocalizedString(text, "MelodyManager");
}

// The default exchange. It answers null when the running application is not an
// SVSonavireApplication; detectFolder then holds nothing aside and hands null back at the end.
SVArrangement* exchangeApplicationArrangement(SVArrangement* arrangement)
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    return application ? application->exchangeCurrentArrangementDirectly(arrangement) : nullptr;
}

// Never null: it starts with the application's exchange, and setArrangementExchange turns null
// back into that one, so detectFolder calls what it loads without a test.
std::atomic<SVFileBrowserController::ArrangementExchange> gExchange { &exchangeApplicationArrangement };

void beginPanel()
{
    GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
    // The loop in detectFolder has no test for a cancelled run, so the panel offers no cancel
    // button.
    panel->setShowsCancelButton(false);
    panel->setProgress(0);
    panel->setTitle(str(" "));
    panel->setMessage(str(" "));
    panel->beginProgress();
}

void stepPanel(GNString* title, GNString* message)
{
    GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
    panel->setProgress(0);
    panel->setTitle(title);
    panel->setMessage(message);
}

void endPanel()
{
    GNProgressPanel::getSharedProgressPanel()->endProgress(0);
}

// Tells a path inside an archive by its class alone, without asking the file system. Null answers
// false, since a dynamic_cast of null gives null, so callers that need a path must test for null
// themselves.
bool isInsideArchive(GNFilePath* path)
{
    return dynamic_cast<GNFileArchiveFilePath*>(path) != nullptr;
}

} // namespace

void SVFileBrowserController::setArrangementExchange(ArrangementExchange exchange)
{
    gExchange.store(exchange ? exchange : &exchangeApplicationArrangement);
}

// Puts the current arrangement aside, collects all the files and then hands them to the wave pool
// one at a time. Null, a path inside an archive and anything that is not a folder answer 0 before
// the arrangement or the panel is touched.
int32_t SVFileBrowserController::detectFolder(GNFilePath* folder, bool recursive)
{
    if (!folder || isInsideArchive(folder) || !folder->isDirectory())
        return 0;
    // The arrangement put aside stays alive while aside (the user may close
    // its window meanwhile) and comes back however the run ends: the
    // detection of one file may raise.
    ArrangementExchange exchange = gExchange.load();
    // The function is loaded once and used in both directions, so a setArrangementExchange during
    // the run cannot send the arrangement back another way. This reference is declared before the
    // guard below and so destroyed after it: the bare pointer in the guard is still held when its
    // destructor runs.
    GNRef<SVArrangement> aside = exchange(nullptr);
    GNPreferences::getSharedPreferences()->setObjectForKey(GNNumber::createWithBool(true),
        str("SVAskIfCustomDetectionParametersAreActive"));
    beginPanel();
    int32_t examined = 0;
    // Runs on the normal return and also when an exception unwinds the function. It must stay
    // after beginPanel, whose progress it ends, and before the first step that may raise. The
    // panel closes first, then the arrangement comes back.
    struct Restore {
        ArrangementExchange exchange;
        SVArrangement* arrangement;
        ~Restore()
        {
            endPanel();
            exchange(arrangement);
        }
    } restore { exchange, aside.get() };
    GNList* files = collectSoundFiles(folder, recursive);
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    for (int32_t i = 0; i < files->getCount(); ++i) {
        // One pool for each file, so the temporary objects of a detection go at the end of its
        // turn instead of piling up over a large folder. The list of files is made outside the
        // pool and outlives every turn.
        GNOwned<GNAutoreleasePool> filePool = GNAutoreleasePool::allocAndInit();
        auto* file = static_cast<GNFilePath*>(files->getObjectAtIndex(i));
        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::createForFilePath(file);
        // This format takes a C string for %s, while the question in updateSvdOfSelectedFile takes
        // an object for %@. A translated text must keep the conversion of its key, or the argument
        // is misread.
        stepPanel(local("Batch Detect Sound Files"),
            GNString::createWithFormatString(local("Detecting %s"), file->getLastPathComponent()->getCString()));
        pool->detectSoundFileIfUndetected(file, parameters);
        // Delivers what is queued after each file instead of leaving it until the whole run is
        // over.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        // Counts the files handed to the pool, detected earlier or not: a folder of 10 files with
        // 7 already detected answers 10.
        ++examined;
    }
    return examined;
}

// Asks the user, then rewrites. It does not check that there is an SVD file to rewrite:
// performAction calls it only after validateAction has found one with notes.
void SVFileBrowserController::updateSvdOfSelectedFile()
{
    GNFilePath* selected = getSelectedPath();
    if (!selected)
        return;
    GNString* message = GNString::createWithFormatString(
        local("Do you really want to Re-Write the SVD File for %@ to Update it to the latest File Format?"),
        selected->getLastPathComponent());
    if (runAlert(local("Update SVD File"), message, local("Update SVD File"), local("Cancel"), nullptr) == 1)
        return;
    SVSourceWavePool::getSharedInstance()->rewriteSvdFileForSoundFile(selected);
    // Dropped after the rewrite, so that the next SVGetMidiInfoForPath, which validateAction calls
    // with the same posix path, does not answer from the old file.
    SVRemoveMidiInfoForPath(selected->getPosixPath());
    if (_browser)
        _browser->setNeedsDisplay();
}

// Matches the archive to a soundbank by the identifier in its info dictionary, not by its path. A
// bank already known only gets the new file path, so an archive that was moved is not added a
// second time. An archive without info or identifier counts as unknown.
void SVFileBrowserController::handArchiveToSoundbankPanel(GNFilePath* path)
{
    GNDictionary* info = SVSoundbank::readInfoDictionary(path);
    auto* identifier = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("identifier"))) : nullptr;
    if (SVSoundbank* known = identifier ? SVSoundbank::findSoundbankWithIdentifier(identifier) : nullptr) {
        known->setFilePath(path);
        return;
    }
    SVSoundbankController* panel = SVSoundbankController::getSharedInstance();
    if (!panel->getWindow() || !panel->isWindowVisible())
        panel->addSoundbankFromPath(path);
}

void SVFileBrowserController::browserSelectionDidChange()
{
    GNList* items = _browser ? _browser->getSelectedItems() : nullptr;
    if (!items)
        return;
    // The same selection reported again stops here; going on would reset the range selected in the
    // overview and hand the player its folder sequence anew.
    if (_selectedPaths && _selectedPaths->isEqual(items))
        return;
    // A list of its own, not the browser's: were the browser to change its list in place, the
    // comparison above would compare the list with itself and miss the change.
    _selectedPaths = GNList::createWithList(items);
    resetSelection();
    // The sequence belongs to the selected file's folder and has to follow the selection. For a
    // folder, several items or an unreadable file getFolderSoundFilesOfSelection answers null, and
    // that null replaces the earlier sequence.
    if (_playMode == PlayFolder)
        if (SVArrangementPlayer* player = getPreviewPlayer())
            player->setSoundFileSequence(getFolderSoundFilesOfSelection());
    rebuildPathMenu();
    GNFilePath* selected = getSelectedPath();
    if (selected && selected->isDirectory())
        SVSoundFileOverView::cancelQueuedImageLoads();
    if (selected && isSoundbankArchive(selected))
        handArchiveToSoundbankPanel(selected);
}

void SVFileBrowserController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name) {
        GNWindowController::performAction(action);
        return;
    }
    GNFilePath* selected = getSelectedPath();
    if (name->isEqualToCString("SVPlaySelectionAction") || name->isEqualToCString("SVTogglePlayingAction")) {
        // Posted for an idle moment rather than played from here. With no selection, or several
        // items, the dictionary has no path entry.
        GNNotificationCenter::getDefaultCenter()->postNotification(str("GNSoundFileBrowserRequestsPlayNotification"),
            this, selected ? GNDictionary::createWithObjectsAndKeys(selected, str("path")) : GNDictionary::create(),
            GNPostWhenIdle, 0);
    } else if (name->isEqualToCString("SVFileBrowserChooseSuperpathAction")) {
        chooseSuperpath(action->getTag());
    } else if (name->isEqualToCString("SVFileBrowserSetVolumeAction")) {
        // The slider gives a fader position, which is converted to a gain before the player gets
        // it. Without a preview player the movement has no effect.
        if (SVArrangementPlayer* player = getPreviewPlayer())
            player->setGain(GNAudioGainFromFaderPosition(action->getFloatValue()));
    } else if (name->isEqualToCString("SVFileBrowserSelectRootPathAction")) {
        // The row counts through the joined list, system roots first: with 3 system roots, row 4
        // is the second user root. The bounds test below also catches the -1 used when there is no
        // table.
        const int32_t row = _rootTableView ? _rootTableView->getSelectedRow() : -1;
        GNList* all = getAllRootPaths();
        if (row >= 0 && row < all->getCount())
            selectRoot(static_cast<GNFilePath*>(all->getObjectAtIndex(row)));
    } else if (name->isEqualToCString("SVFileBrowserChoosePlayModeAction")) {
        setPlayMode(action->getIntValue());
    } else if (name->isEqualToCString("SVFileBrowserChooseDisplayModeAction")) {
        const int32_t value = action->getIntValue();
        // 0 hides the overviews; a higher value shows them in the display mode one below it, so 3
        // selects mode 2. Either way the selected range is reset afterwards.
        if (value > 0) {
            setShowsOverview(true);
            _overViewPrototype->setDisplayMode(value - 1);
            if (_browser)
                _browser->setNeedsDisplay();
        } else {
            setShowsOverview(false);
        }
        resetSelection();
    } else if (name->isEqualToCString("SVFileBrowserDidSelectEntryAction")) {
        browserSelectionDidChange();
    } else if (name->isEqualToCString("SVFileBrowserHideOverviewAction")) {
        setShowsOverview(false);
    } else if (name->isEqualToCString("SVFileBrowserRescanSelectedFolderAction")) {
        // The system roots are rebuilt even when no single item is selected; rescanSelectedFolder
        // then returns at once.
        rebuildSystemRoots();
        rescanSelectedFolder();
    } else if (name->isEqualToCString("SVFileBrowserOpenSelectedFileAction")) {
        // Besides the command's own condition, this proves that the selected path is not null
        // before it is passed on. The commands below that use the path rely on the same test.
        if (validateAction(name))
            if (GNApplication* application = GNApplication::getApplication())
                application->openDocumentAtPath(selected);
    } else if (name->isEqualToCString("SVFileBrowserAddSelectedFileToArrangementAction")) {
        if (validateAction(name)) {
            auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
            auto* document = application ? dynamic_cast<SVArrangementDocument*>(application->getCurrentDocument())
                                         : nullptr;
            if (document && document->getArrangement())
                document->getArrangement()->importSoundFiles(GNList::createWithObjects(selected));
        }
    } else if (name->isEqualToCString("SVFileBrowserEditSelectedFileDefinitionAction")) {
        if (validateAction(name))
            SVDefArrangementDocument::openDefinitionEditor(selected, nullptr);
    } else if (name->isEqualToCString("SVFileBrowserUpdateSvdAction")) {
        if (validateAction(name))
            updateSvdOfSelectedFile();
    } else if (name->isEqualToCString("SVFileBrowserBatchDetectAction")) {
        if (validateAction(name)) {
            const int32_t answer = runAlert(local("Detect Sound Files"),
                local("Do you want to Detect the Sound Files in all Sub-Directories, or in the Selected Directory "
                      "only?"),
                local("Selected Directory only"), local("All Sub-Directories"), local("Cancel"));
            // Button 0 takes the selected directory only and button 1 its sub-directories too;
            // another answer, such as 2 for Cancel, starts nothing.
            if (answer == 0 || answer == 1)
                detectFolder(selected, answer == 1);
        }
    } else if (name->isEqualToCString("SVFileBrowserCreateFolderAction")) {
        runAlert(nullptr, local("The computer would not suggest to create a folder today."), nullptr, nullptr,
            nullptr);
    } else {
        GNWindowController::performAction(action);
    }
}

// Commands with a condition are tested by name first; a remaining name that begins with
// SVFileBrowser is then allowed. A new command that depends on the selection must be tested before
// that prefix test, or it is enabled at all times.
bool SVFileBrowserController::validateAction(GNString* actionName)
{
    if (!actionName)
        return GNWindowController::validateAction(actionName);
    GNFilePath* selected = getSelectedPath();
    const bool soundFile = selected && !selected->isDirectory() && GNSoundFile::canReadFileAtPath(selected);
    // Answers the SVD path only when both the sound file and the SVD file lie outside archives. As
    // a function it asks the wave pool only for the two commands that need the path.
    auto definitionPath = [&]() -> GNFilePath* {
        if (!soundFile || isInsideArchive(selected))
            return nullptr;
        GNFilePath* svd = SVSourceWavePool::getSharedInstance()->getSvdPathForSoundFile(selected);
        return svd && !isInsideArchive(svd) ? svd : nullptr;
    };
    if (actionName->isEqualToCString("SVFileBrowserOpenSelectedFileAction")
        || actionName->isEqualToCString("SVPlaySelectionAction")
        || actionName->isEqualToCString("SVTogglePlayingAction"))
        return soundFile;
    if (actionName->isEqualToCString("SVFileBrowserAddSelectedFileToArrangementAction")) {
        auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
        SVDazuView* view = application ? application->getCurrentDazuView() : nullptr;
        // The definition editor (view kind 3) edits one file and takes no further ones.
        return soundFile && view && view->getViewKind() != 3;
    }
    if (actionName->isEqualToCString("SVFileBrowserEditSelectedFileDefinitionAction"))
        return definitionPath() != nullptr;
    if (actionName->isEqualToCString("SVFileBrowserUpdateSvdAction")) {
        // Comes first because it also proves that the selected path is not null before its posix
        // path is taken, and it spares the look for notes when there is no SVD path.
        if (!definitionPath())
            return false;
        return SVGetMidiInfoHasNotes(
            SVGetMidiInfoForPath(selected->getPosixPath(), SVMidiFileFromSvdReader::getSharedInstance(), nullptr));
    }
    if (actionName->isEqualToCString("SVFileBrowserBatchDetectAction"))
        return selected && !isInsideArchive(selected) && selected->isDirectory();
    if (actionName->hasPrefix(str("SVFileBrowser")))
        return true;
    return GNWindowController::validateAction(actionName);
}
