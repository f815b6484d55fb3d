/*
 * Asks, before an import, which tempo and placement options apply to a list of sound files, and
 * returns the answer of a modal loop. setFilePaths copies the paths and showValues hands them to
 * the file display group, which has the panel as delegate and gets the text of its "tempo" column
 * from it. For the length of a run the options group holds the panel itself, so the bound controls
 * work directly on its attributes. performAction stops the loop with the code that runModalPanel
 * then returns.
 */
#include "Common/UserInterface/SVImportPanel.h"

#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVImportPanel, GNViewController)
{
    // These strings are the keys under which the interface definition reaches the members. No code
    // here assigns the outlets, so loading the interface has to fill them through these names.
    declaration.toOneRelationship("_displayGroup", &SVImportPanel::_displayGroup, "GNDisplayGroup")
        .toOneRelationship("_cursorPositionButton", &SVImportPanel::_cursorPositionButton, "GNControl")
        .toOneRelationship("_filePathsScrollView", &SVImportPanel::_filePathsScrollView, "GNScrollView")
        .toManyRelationship("_filePaths", &SVImportPanel::_filePaths, "GNFilePath")
        .toManyRelationship("_referencePaths", &SVImportPanel::_referencePaths, "GNFilePath")
        .toOneRelationship("_selectedReferencePath", &SVImportPanel::_selectedReferencePath, "GNFilePath")
        .attribute("_shouldDetectTempo", &SVImportPanel::_shouldDetectTempo)
        .attribute("_shouldAdaptTempo", &SVImportPanel::_shouldAdaptTempo)
        .attribute("_insertMode", &SVImportPanel::_insertMode)
        .attribute("_hasUndetectedFiles", &SVImportPanel::_hasUndetectedFiles)
        .attribute("_hasTimeStamps", &SVImportPanel::_hasTimeStamps)
        .attribute("_hasReferenceFiles", &SVImportPanel::_hasReferenceFiles)
        .toOneRelationship("_optionsDisplayGroup", &SVImportPanel::_optionsDisplayGroup, "GNDisplayGroup");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Counts a file as detected when the pool answers 0 and also sets the flag; either one alone is
// not enough. A null path is false without asking the pool, and needsChecking has no influence on
// the result.
bool isDetected(GNFilePath* path)
{
    bool detected = false;
    bool needsChecking = false;
    return path
        && SVSourceWavePool::getSharedInstance()->getDetectionInfoForSoundFile(path, nullptr, &detected,
               &needsChecking)
        == 0
        && detected;
}

} // namespace

void SVImportPanel::close()
{
    // The groups retain their delegate and objects: the panel among them.
    if (_optionsDisplayGroup)
        _optionsDisplayGroup->setAllObjects(GNList::create());
    if (_displayGroup)
        _displayGroup->setDelegate(nullptr);
    GNViewController::close();
}

// Detaches the groups again because release does not depend on close() having run. This has to
// precede the resets, after which the panel has no pointer left to reach the groups.
void SVImportPanel::releaseObjects()
{
    if (_optionsDisplayGroup)
        _optionsDisplayGroup->setAllObjects(GNList::create());
    if (_displayGroup)
        _displayGroup->setDelegate(nullptr);
    _optionsDisplayGroup.reset();
    _displayGroup.reset();
    _cursorPositionButton.reset();
    _filePathsScrollView.reset();
    _filePaths.reset();
    _referencePaths.reset();
    _selectedReferencePath.reset();
    GNViewController::releaseObjects();
}

void SVImportPanel::createView()
{
    loadView(str("ImportPanel"));
    GN_ASSERT_TEXT(hasView(), "_view");
    // showValues skips a null group silently, so without this check an unconnected outlet would
    // just look like an empty file list.
    GN_ASSERT_TEXT(_displayGroup, "_displayGroup");
}

void SVImportPanel::createWindow()
{
    loadWindow(str("ImportPanel"));
    GN_ASSERT_TEXT(getWindow(), "_window");
    GN_ASSERT_TEXT(_displayGroup, "_displayGroup");
}

void SVImportPanel::userInterfaceDidLoad()
{
    GNViewController::userInterfaceDidLoad();
    if (auto* matrix = dynamic_cast<GNControlMatrix*>(_cursorPositionButton.get())) {
        // The index is at once the InsertMode value and the cell's tag: mode 1 titles the cell
        // with tag 1 "At the Current Position". A new mode needs its title at the same index and a
        // new loop bound.
        const char* titles[] = { "Into New Tracks", "At the Current Position" };
        for (int32_t mode = InsertIntoNewTracks; mode <= InsertAtCurrentPosition; ++mode)
            if (GNControl* cell = matrix->getControlWithTag(mode))
                cell->setTitle(GNGetLocalizedString(titles[mode], "ImportPanel"));
    }
    showValues();
}

void SVImportPanel::setFilePaths(GNList* paths)
{
    // adopt() takes over the reference that detach() gives up, so the list is not retained twice.
    // Null paths leave no list at all, which showValues turns into an empty one.
    _filePaths = GNRef<GNList>::adopt(paths ? GNList::allocAndInit().detach() : nullptr);
    _hasUndetectedFiles = false;
    for (int32_t i = 0; paths && i < paths->getCount(); ++i) {
        // Entries that are not file paths are dropped and do not touch the flag: of a detected
        // path, an undetected path and a string, two are listed and the flag becomes true.
        auto* path = dynamic_cast<GNFilePath*>(paths->getObjectAtIndex(i));
        if (!path)
            continue;
        _filePaths->addObject(path);
        if (!isDetected(path))
            _hasUndetectedFiles = true;
    }
    showValues();
}

// Does nothing until the interface is loaded, so setFilePaths may come first; userInterfaceDidLoad
// and runModalPanel call this again to catch up. The delegate is set each time because close()
// clears it.
void SVImportPanel::showValues()
{
    if (_displayGroup) {
        _displayGroup->setDelegate(this);
        _displayGroup->setAllObjects(_filePaths ? _filePaths.get() : GNList::create());
    }
}

int32_t SVImportPanel::runModalPanel()
{
    if (!getWindow())
        createWindow();
    showValues();
    // The option controls show and write the panel's values while it runs.
    // The place's radio cells are set here too: the binding leaves a value
    // the matrix already holds alone, and a new matrix holds 0 with no cell
    // on.
    if (auto* matrix = dynamic_cast<GNControlMatrix*>(_cursorPositionButton.get()))
        matrix->setIntValue(_insertMode);
    if (_optionsDisplayGroup) {
        _optionsDisplayGroup->setSingleObject(this);
        _optionsDisplayGroup->redisplay();
    }
    GNWindow* window = getWindow();
    window->center();
    window->makeKeyAndOrderFront();
    const int32_t answer = GNApplication::getApplication()->runModalForWindow(window);
    // Ends the group's hold on the panel between runs; the next run puts the panel back.
    if (_optionsDisplayGroup)
        _optionsDisplayGroup->setAllObjects(GNList::create());
    // Fetched anew, since events handled during the modal loop may have closed the window and left
    // the earlier pointer stale.
    if (GNWindow* shown = getWindow())
        shown->orderOut();
    return answer;
}

void SVImportPanel::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNApplication* application = GNApplication::getApplication();
    if (name && name->isEqualToCString("performOK")) {
        // Just ends the loop; hiding the window is left to runModalPanel once the loop has
        // returned.
        if (application)
            application->stopModal(0);
        return;
    }
    if (name && name->isEqualToCString("performCancel")) {
        if (application)
            application->stopModal(1);
        return;
    }
    GNViewController::performAction(action);
}

GNString* SVImportPanel::getTempoTextForFile(GNFilePath* path)
{
    if (!isDetected(path))
        return GNGetLocalizedString("Undetected", "ImportPanel");
    SVMidiInfoDictionary* info = SVGetMidiInfoForPath(path->getPosixPath(), nullptr, nullptr);
    const double tempo = SVGetMidiInfoTempoAtTime(info, 0.0);
    // The cast cuts off the fraction instead of rounding, so 127.9 reads "127 bpm".
    return GNString::createWithFormat("%i bpm", static_cast<int32_t>(tempo));
}

GNObject* SVImportPanel::displayGroupGetValueForKey(GNDisplayGroup*, GNObject* object, GNString* key)
{
    auto* path = dynamic_cast<GNFilePath*>(object);
    if (path && key && key->isEqualToCString("tempo"))
        return getTempoTextForFile(path);
    return nullptr;
}
