/*
 * Base for panels that correct a melody's notes and preview the correction on the real
 * arrangement. Each preview is a step on the arrangement's undo manager: applyWithUndo takes back
 * the previous one, runs the subclass's apply() in a new frame and counts it if it recorded a
 * change. OK keeps the last preview, Cancel undoes it. _previewCount says how many steps on the
 * stack belong to the panel, and _previewManager remembers whose stack that is. openForView resets
 * this state and shows the panel, either modally or as a sheet.
 */
#include "Common/UserInterface/SVEditAssistantPanel.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVDazuView.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVEditAssistantPanel, GNViewController)
{
    declaration.attribute("_previewsChanges", &SVEditAssistantPanel::_previewsChanges)
        .attribute("_previewCount", &SVEditAssistantPanel::_previewCount)
        .attribute("_runsAsSheet", &SVEditAssistantPanel::_runsAsSheet);
}

namespace {

// Listening while the panel is open: the transport goes to the melody view.
constexpr const char* kTransportActions[] = {
    "SVTogglePlayingAction",
    "SVStartPlayingAction",
    "SVStopPlayingAction",
    "SVPlaySelectionAction",
};

bool isTransportAction(GNString* name)
{
    for (const char* candidate : kTransportActions)
        if (name && name->isEqualToCString(candidate))
            return true;
    return false;
}

// A closable dialog panel.
constexpr int32_t kPanelWindowStyle = GNWindowStyleClosable | GNWindowStylePanel;

// Callers check canUndo() first, as undoPreviews does.
void undoWithoutRedo(GNUndoManager* manager)
{
    // A preview taken back is never redone: the next preview or Cancel
    // empties the redo stack. Its redo calls are not even built, which
    // halves what undoing a preview of many notes costs.
    const bool wasDisabled = manager->isUndoRegistrationDisabled();
    manager->disableUndoRegistration();
    manager->undo();
    if (!wasDisabled)
        manager->enableUndoRegistration();
    // The step left behind holds nothing but the undone step's title, which
    // the next edit must not inherit.
    if (!manager->currentFrameHasChanges())
        manager->openNewUndoFrame();
}

} // namespace

void SVEditAssistantPanel::releaseObjects()
{
    _targetView = nullptr;
    _previewManager = nullptr;
    GNViewController::releaseObjects();
}

// Null means there is no definition to load, and createView then falls back to the base class.
const char* SVEditAssistantPanel::getDefinitionName()
{
    return nullptr;
}

void SVEditAssistantPanel::createView()
{
    const char* name = getDefinitionName();
    if (!name) {
        GNViewController::createView();
        return;
    }
    loadView(GNString::createWithCString(name));
}

// Subclasses must override this: openForView uses it as the window title and applyWithUndo as the
// name of the undo step.
GNString* SVEditAssistantPanel::getTitle()
{
    GN_NOT_IMPLEMENTED();
    return nullptr;
}

// Called only on the modal path, before the first preview, so a subclass can set up values that
// apply() will read.
void SVEditAssistantPanel::panelWillShow() { }

void SVEditAssistantPanel::apply() { }

// The list may be null, since performAction passes null for "all" when the view has no melody.
void SVEditAssistantPanel::correctNotes(GNList*) { }

void SVEditAssistantPanel::showFraction(GNControl* label, GNControl* slider)
{
    // Adding 0.5 before the cast rounds to the nearest whole percent for values from zero up:
    // 0.256 becomes 26.1 and shows as "26 %".
    if (label && slider)
        label->setStringValue(
            GNString::createWithFormat("%d %%", static_cast<int32_t>(slider->getFloatValue() * 100.0f + 0.5f)));
}

// Null when the view or its arrangement is gone; applyWithUndo then still applies, but records no
// step.
GNUndoManager* SVEditAssistantPanel::getTargetUndoManager()
{
    SVDazuView* view = _targetView.get();
    SVArrangement* arrangement = view ? view->getArrangement() : nullptr;
    return arrangement ? arrangement->getUndoManager() : nullptr;
}

// Works on the remembered manager, not the target's, so it can still undo after the view has gone.
// The count drops even when there is nothing to undo, so the loop ends.
void SVEditAssistantPanel::undoPreviews()
{
    GNUndoManager* manager = _previewManager.get();
    while (_previewCount > 0) {
        if (manager && manager->canUndo())
            undoWithoutRedo(manager);
        --_previewCount;
    }
}

// A null result means the panel has already been told to close with -1, so callers must do nothing
// more with the target.
SVDazuView* SVEditAssistantPanel::liveTargetOrCancel()
{
    if (SVDazuView* view = _targetView.get())
        return view;
    // The melody window closed under the panel: nothing to correct any
    // more, and the previews it made are taken back as Cancel would.
    undoPreviews();
    if (GNUndoManager* manager = _previewManager.get())
        manager->removeAllRedoActions();
    closePanel(-1);
    return nullptr;
}

// Any selected note limits the work to the selection; otherwise the whole melody is taken. The
// result is a separate list, so changes to the selection do not disturb a loop over it, and
// without a melody it is empty, not null.
GNList* SVEditAssistantPanel::getNotesToProcess()
{
    SVDazuView* view = _targetView.get();
    SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
    if (!melody)
        return GNList::create();
    GNList* selected = view->getSelectedNotes();
    if (selected && selected->getCount() > 0)
        return GNList::createWithList(selected);
    return GNList::createWithList(melody->getNotes());
}

void SVEditAssistantPanel::applyWithUndo()
{
    if (!liveTargetOrCancel())
        return;
    // Each preview must start from the unchanged notes; otherwise dragging a slider would pile one
    // correction on top of the last.
    undoPreviews();
    GNUndoManager* manager = getTargetUndoManager();
    // Remembered now, because it can no longer be reached through the target once the view has
    // gone.
    _previewManager = manager;
    // A frame of its own keeps the preview apart from the user's earlier edits, so undoing it
    // leaves them alone.
    if (manager)
        manager->openNewUndoFrame();
    apply();
    if (manager) {
        // Only a preview that recorded something is a step: counting one
        // that changed nothing would make the next undo of the previews
        // take back the user's edit before the panel opened.
        if (manager->currentFrameHasChanges())
            ++_previewCount;
        manager->setActionName(getTitle());
        manager->closeCurrentFrame();
    }
}

bool SVEditAssistantPanel::wasLoaded()
{
    return getView() || getWindow();
}

void SVEditAssistantPanel::openForView(SVDazuView* view, bool asSheet)
{
    _runsAsSheet = asSheet;
    // A sheet needs a view, so a panel that so far has only a window is loaded again.
    if (!wasLoaded() || (asSheet && !getView()))
        createView();
    _targetView = view;
    _previewManager = getTargetUndoManager();
    // Previews accepted at an earlier opening are ordinary edits by now; starting from zero keeps
    // this opening's Cancel from undoing them.
    _previewCount = 0;
    _previewsChanges = true;
    // Zero means not closed yet; closePanel is called with 1, 2 or -1.
    _lastResult = 0;
    // The sheet path returns at once, without the panelWillShow() call and first preview of the
    // modal path.
    if (asSheet) {
        GNWindow* window = view ? view->getWindow() : nullptr;
        if (GNRootView* root = window ? window->getRootView() : nullptr)
            root->beginSheet(this);
        return;
    }
    // Holds the panel through the modal loop, during which other code may drop its references.
    GNRef<SVEditAssistantPanel> keep(this);
    // The panel's window is made once and kept, with the values of its
    // controls, for the next opening.
    if (!getWindow()) {
        showViewInWindow(kPanelWindowStyle);
        if (GNWindow* window = getWindow()) {
            window->setIsWidthSizable(false);
            window->setIsHeightSizable(false);
        }
    }
    GNRef<GNWindow> window(getWindow());
    if (!window)
        return;
    window->setTitle(getTitle());
    panelWillShow();
    applyWithUndo();
    // A target gone before the panel showed has ended it already.
    if (_lastResult != 0)
        return;
    window->center();
    window->makeKeyAndOrderFront();
    if (GNApplication* application = GNApplication::getApplication())
        application->runModalForWindow(window);
    // closePanel only stops the loop, so the window is hidden here.
    window->orderOut();
}

void SVEditAssistantPanel::setTargetView(SVDazuView* view)
{
    if (!wasLoaded()) {
        openForView(view, false);
        return;
    }
    // _previewManager still belongs to the old target at this point, so applyWithUndo undoes the
    // old previews there before it switches to the new view's manager.
    _targetView = view;
    applyWithUndo();
}

void SVEditAssistantPanel::closePanel(int32_t result)
{
    // Stored before anything else, because openForView reads it to notice a close that came before
    // the loop started.
    _lastResult = result;
    if (_runsAsSheet) {
        GNView* view = getView();
        GNWindow* window = view ? view->getWindow() : nullptr;
        if (GNRootView* root = window ? window->getRootView() : nullptr)
            root->endSheet();
        return;
    }
    GNWindow* window = getWindow();
    GNApplication* application = GNApplication::getApplication();
    // Stopping only this window's own run leaves another window's modal loop alone when the panel
    // closes before its loop begins.
    if (window && application && window->isRunningModally())
        application->stopModal(result);
}

// True on mouse up, when a drag is over, and on each scroll wheel event, which has no mouse up to
// wait for.
bool SVEditAssistantPanel::isEndOfControlMove() const
{
    const int32_t type = GNEvent::getCurrentEventType();
    return type == GNEventTypeMouseUp || type == GNEventTypeScrollWheel;
}

void SVEditAssistantPanel::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (isTransportAction(name)) {
        if (SVDazuView* view = liveTargetOrCancel())
            view->performAction(action);
        return;
    }
    if (name && name->isEqualToCString("performOK")) {
        // With previews on, the last preview already is the correction, and applying again would
        // do it twice.
        if (!_previewsChanges && liveTargetOrCancel())
            apply();
        closePanel(1);
        return;
    }
    const bool all = name && name->isEqualToCString("SVCorrectAllNotesAction");
    if (all || (name && name->isEqualToCString("SVCorrectSelectedNotesAction"))) {
        if (SVDazuView* view = liveTargetOrCancel()) {
            SVMelody* melody = view->getCurrentMelody();
            correctNotes(all ? (melody ? melody->getNotes() : nullptr) : view->getSelectedNotes());
            // The result tells the two apart: 1 for all notes, 2 for the selection.
            closePanel(all ? 1 : 2);
        }
        return;
    }
    if (name && name->isEqualToCString("performCancel")) {
        undoPreviews();
        // Clears the redo stack so that a cancelled preview cannot be brought back by Redo.
        if (GNUndoManager* manager = _previewManager.get())
            manager->removeAllRedoActions();
        closePanel(-1);
        return;
    }
    GNViewController::performAction(action);
}

bool SVEditAssistantPanel::validateAction(GNString* actionName)
{
    // Transport actions depend only on a live target view; the base class decides on all others.
    if (isTransportAction(actionName))
        return _targetView.get() != nullptr;
    return GNViewController::validateAction(actionName);
}
