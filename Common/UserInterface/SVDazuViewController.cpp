/*
 * Drives a window built around a melody view: inspector panels lie at the top, an optional
 * tool-bar row below them and the scroll view in what is left. Inspectors are made once per class
 * name, kept in a cache, and listed as installed while shown; the layout walks that list in order.
 * Showing or hiding a panel or the bar follows one path: remember the visible part of the score,
 * change the views, lay out, restore. Named actions are turned into calls on the view, the
 * document or a shared panel. initObject has to run first, since the lists it creates are mostly
 * used without a check.
 */
#include "Common/UserInterface/SVDazuViewController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVCorrectPitchPanel.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDazuViewControllerLogic.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVQuantizeTimePanel.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNToolBoxView.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>

GN_DEFINE_CLASS(SVDazuViewController, GNWindowController)
{
    declaration.toOneRelationship("_dazuView", &SVDazuViewController::_dazuView, "SVDazuView")
        .toOneRelationship("_installedInspectors", &SVDazuViewController::_installedInspectors, "GNList")
        .toOneRelationship("_inspectorCache", &SVDazuViewController::_inspectorCache, "GNDictionary")
        .toOneRelationship("_toolBarAccessoryView", &SVDazuViewController::_toolBarAccessoryView, "GNView")
        .toOneRelationship("_toolBoxView", &SVDazuViewController::_toolBoxView, "GNToolBoxView")
        .toOneRelationship("_logic", &SVDazuViewController::_logic, "SVDazuViewControllerLogic");
}

namespace {

// The margin around the window's content and between inspectors.
constexpr float kMargin = 12;
// The tool-bar row's height, and what it adds above the scroll view with
// its margin.
constexpr float kToolBarHeight = 20;
// Equals kToolBarHeight plus kMargin (20 + 12), so a change to either of those has to be carried
// over here by hand.
constexpr float kToolBarSpace = 32;
// Width follows the window.
constexpr int32_t kFollowsWindowWidth = 2;

// Null when the running application is of another class, so callers test the result before using
// it.
SVSonavireApplication* sonavireApplication()
{
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A null name matches nothing. performAction relies on this: an action without a name falls
// through its whole chain of comparisons.
bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

GNPreferences* preferences()
{
    return GNPreferences::getSharedPreferences();
}

// Inspectors are attached to the melody view and refreshed through the
// operations they declare by name, so that any inspector class (and a test's
// own) takes part without this controller knowing its type.
void attachInspector(GNViewController* inspector, SVDazuView* view)
{
    // The signature string gives the return type first and then the arguments, here no result and
    // one object. It has to agree with the values passed after it, because nothing else describes
    // their types.
    if (inspector->respondsToSelector("setDazuView"))
        if (GNMethodInvocation* call
            = GNMethodInvocation::createWithTargetSelectorAndSignature(inspector, "setDazuView", "v@", view))
            call->invoke();
}

void refreshInspector(GNViewController* inspector, bool refresh)
{
    // The form with a flag is preferred. An inspector that declares only the plain "refresh" is
    // refreshed even when the flag is false, since it has no way to receive it.
    if (inspector->respondsToSelector("refreshWithFlag")) {
        if (GNMethodInvocation* call
            = GNMethodInvocation::createWithTargetSelectorAndSignature(inspector, "refreshWithFlag", "vb", refresh))
            call->invoke();
    } else if (inspector->respondsToSelector("refresh")) {
        if (GNMethodInvocation* call = GNMethodInvocation::createWithTargetSelectorAndSignature(inspector, "refresh", "v"))
            call->invoke();
    }
}

// Having a superview is the whole test; which window the view belongs to is not looked at. A null
// view counts as not shown.
bool isInWindow(GNView* view)
{
    return view && view->getSuperview();
}

} // namespace

SVDazuViewController::SVDazuViewController() = default;
SVDazuViewController::~SVDazuViewController() = default;

void SVDazuViewController::initObject()
{
    // The base class is set up before the members. The list and the cache must exist before any
    // inspector is requested or any layout runs, because those methods use them unchecked.
    GNWindowController::initObject();
    _logic = SVDazuViewControllerLogic::createForController(this);
    _installedInspectors = GNList::create();
    _inspectorCache = GNDictionary::create();
}

void SVDazuViewController::releaseObjects()
{
    // Observers are removed while _dazuView is still held, since its pointer is needed to drop its
    // own registrations as well. The members are let go next, and the base class comes last.
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->removeObserver(this, nullptr, nullptr);
    if (_dazuView)
        center->removeObserver(_dazuView, nullptr, nullptr);
    _toolBoxView.reset();
    _toolBarAccessoryView.reset();
    _installedInspectors.reset();
    _inspectorCache.reset();
    _dazuView.reset();
    _logic.reset();
    GNWindowController::releaseObjects();
}

// Stores the view without passing it on to inspectors that already exist. getInspector attaches an
// inspector only when it creates it, so the view has to be set before the first inspector is
// requested.
void SVDazuViewController::setDazuView(SVDazuView* view)
{
    _dazuView = view;
}

// Null without a melody view, or when its enclosing view is not a GNScrollView; layoutViews then
// leaves out the scroll area.
GNScrollView* SVDazuViewController::getScrollView() const
{
    return _dazuView ? dynamic_cast<GNScrollView*>(_dazuView->getEnclosingScrollView()) : nullptr;
}

void SVDazuViewController::createWindow()
{
    // These registrations are undone in releaseObjects and, when there is a melody view, already
    // in close.
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, SVArrangement::getToneScaleDidChangeNotificationName(), nullptr);
    center->addObserver(this, SVArrangement::getTimeScaleDidChangeNotificationName(), nullptr);
    center->addObserver(this, SVArrangement::getTimeScaleDidTempChangeNotificationName(), nullptr);
}

void SVDazuViewController::windowDidBecomeKey()
{
    // Without a melody view the base handling applies. With one, this method replaces it and the
    // base method is not called.
    if (!_dazuView) {
        GNWindowController::windowDidBecomeKey();
        return;
    }
    // Claims the application's current controller for this window. close gives the claim up again,
    // but only if no other window has taken it meanwhile.
    if (SVSonavireApplication* application = sonavireApplication())
        application->setCurrentController(this);
    if (GNWindow* window = getWindow()) {
        window->setInitialFirstResponder(_dazuView);
        window->makeFirstResponder(_dazuView);
    }
    _dazuView->activate();
    if (GNDocument* document = getDocument())
        document->activateUndoManager();
}

void SVDazuViewController::windowDidShow()
{
    // The frames depend on the window's content size, so the layout is run again once the base
    // class has shown the window.
    GNWindowController::windowDidShow();
    layoutViews();
}

// --- Tool bar ----------------------------------------------------------------

void SVDazuViewController::createToolBar()
{
    // Only creates the views and does not put them in the window; setShowsToolBar does that. Each
    // is made once, so repeated calls are harmless. The tool box needs a view that is an
    // SVEditorView, while the accessory view is made for any kind.
    auto* editor = dynamic_cast<SVEditorView*>(_dazuView.get());
    if (!_toolBoxView && editor) {
        GNOwned<GNToolBoxView> toolBox = GNToolBoxView::allocAndInit();
        // The position is provisional: layoutViews moves the box whenever the bar is shown, but
        // keeps the width and height that sizeToFit leaves.
        toolBox->setFrame(12, 38, 120, kToolBarHeight);
        toolBox->setToolBox(editor->getToolBox());
        toolBox->sizeToFit();
        _toolBoxView = toolBox.get();
    }
    if (!_toolBarAccessoryView) {
        GNOwned<GNView> accessory = GNView::allocAndInit();
        accessory->setAutoresizingMask(kFollowsWindowWidth);
        _toolBarAccessoryView = accessory.get();
    }
}

// Decides whether setShowsToolBar and setShowsInspector remember the visible part of the score
// before they change the layout and restore it afterwards.
bool SVDazuViewController::preservesVisibleRect()
{
    return true;
}

// Width that layoutViews takes off the right end of the accessory view. With zero the view reaches
// the window's right margin.
float SVDazuViewController::getReservedToolBarWidth()
{
    return 0;
}

GNRect SVDazuViewController::getToolBarFrame()
{
    if (!_toolBarAccessoryView)
        GNException::raiseWithFormat("GNNotImplementedException", "getToolBarFrame(): no tool bar");
    return _toolBarAccessoryView ? _toolBarAccessoryView->getFrame() : GNRect {};
}

void SVDazuViewController::setShowsToolBar(bool flag)
{
    // An unchanged state returns early, so neither the layout nor the stored preference is
    // touched.
    if (flag == _showsToolBar)
        return;
    // Evaluated once, so that remembering and restoring stay paired. The rectangle must be
    // remembered before any view moves, as the layout below changes the scroll view's frame.
    const bool preserving = _dazuView && preservesVisibleRect();
    if (preserving)
        _dazuView->rememberVisibleRect();
    // Set before the layout runs, because layoutViews reads it to decide whether to leave room for
    // the bar.
    _showsToolBar = flag;
    GNWindow* window = getWindow();
    // Hidden with the bar, the tool's inspector leaves first (the view
    // returns to the select tool).
    if (!flag && _dazuView)
        _dazuView->setShowsInspector(false);
    // The cast gives both entries the type GNView*, without which the braced list would have no
    // single element type. Either view may be null, for example the tool box when the melody view
    // is not an editor.
    for (GNView* view : { static_cast<GNView*>(_toolBoxView.get()), _toolBarAccessoryView.get() }) {
        if (!view)
            continue;
        // The superview test keeps a view from being added twice or removed when it is not there.
        if (flag && window && !isInWindow(view))
            window->addView(view);
        else if (!flag && isInWindow(view))
            view->removeFromSuperview();
    }
    layoutViews();
    // Shown with the bar, the inspector of the current tool takes the
    // accessory area, which the layout has just placed; once switched on the
    // view keeps it.
    if (flag && _dazuView && !_dazuView->isShowingInspector())
        _dazuView->setShowsInspector(true);
    if (GNPreferences* shared = preferences())
        shared->setObjectForKey(GNNumber::createWithBool(flag), str("SVShowsToolBar"));
    if (preserving)
        _dazuView->restoreVisibleRectBottom();
}

// --- Inspectors --------------------------------------------------------------

GNViewController* SVDazuViewController::getInspector(GNString* className)
{
    if (!className)
        return nullptr;
    if (auto* cached = static_cast<GNViewController*>(_inspectorCache->getObjectForKey(className)))
        return cached;
    if (!getClassDescriptionWithName(className))
        return nullptr;
    GNOwned<GNObject> made(createObjectWithClassName(className->getCString()));
    auto* inspector = dynamic_cast<GNViewController*>(made.get());
    if (!inspector)
        return nullptr;
    // The melody view is handed over before createView, so an inspector can already use it while
    // building its own view.
    if (_dazuView)
        attachInspector(inspector, _dazuView);
    inspector->createView();
    if (GNView* view = inspector->getView()) {
        view->setAutoresizesSubviews(true);
        view->setAutoresizingMask(kFollowsWindowWidth);
    }
    // The cache entry keeps the inspector between showings; removing it from the installed list
    // does not discard it.
    _inspectorCache->setObjectForKey(inspector, className);
    return inspector;
}

bool SVDazuViewController::isShowingInspector(GNString* className)
{
    if (!className)
        return false;
    // Only installed inspectors are searched, not the cache, so one that was created but is hidden
    // gives false.
    for (int32_t i = 0; i < _installedInspectors->getCount(); ++i)
        if (_installedInspectors->getObjectAtIndex(i)->isMemberOfClassWithName(className->getCString()))
            return true;
    return false;
}

GNString* SVDazuViewController::getShowsPreferenceKey(GNString* className)
{
    // The controller's class name is part of the key, so the choice is kept per controller class.
    // For this class and SVInspectorMidiSend the key is
    // "SVDazuViewController_Shows_SVInspectorMidiSend".
    return GNString::createWithFormat("%@_Shows_%@", getClassDescription()->getClassname(), className);
}

void SVDazuViewController::setShowsInspector(GNString* className, bool flag)
{
    // The inspector is created here even when it is only to be hidden, which is how
    // restoreShownInspectors fills the cache for the names it is given.
    GNViewController* inspector = getInspector(className);
    if (!inspector)
        return;
    const bool preserving = _dazuView && preservesVisibleRect();
    if (preserving)
        _dazuView->rememberVisibleRect();
    GNWindow* window = getWindow();
    GNView* view = inspector->getView();
    if (flag && !isInWindow(view) && window && window->getRootView()) {
        const GNRect bounds = view ? view->getBounds() : GNRect {};
        // The origin is provisional, as layoutViews below places the view. The size matters: the
        // row layout keeps the width and height it finds.
        inspector->insertViewIntoView(window->getRootView(), 0, 0, bounds.size.width, bounds.size.height);
        // Appended at the end, so the inspectors appear in the order in which they were shown.
        _installedInspectors->addObject(inspector);
    } else if (!flag && isInWindow(view)) {
        inspector->removeView();
        _installedInspectors->removeObject(inspector);
    }
    if (GNPreferences* shared = preferences()) {
        GNString* key = getShowsPreferenceKey(className);
        // Writes only on a change, but a key that was never stored is written even when the flag
        // is false. This happens whether or not a window was there to take the inspector.
        if (!shared->getObjectForKey(key) || shared->getBoolForKey(key) != flag)
            shared->setObjectForKey(GNNumber::createWithBool(flag), key);
    }
    // The layout must come before the restore, since the remembered part of the score has to be
    // fitted into the new scroll frame.
    layoutViews();
    if (preserving)
        _dazuView->restoreVisibleRectBottom();
    updateInspectors(true);
}

void SVDazuViewController::restoreShownInspectors(GNList* classNames)
{
    GNPreferences* shared = preferences();
    // Goes through setShowsInspector for each name, so the order of the names becomes the order on
    // screen. Without preferences every inspector in the list is hidden.
    for (int32_t i = 0; classNames && i < classNames->getCount(); ++i) {
        auto* name = static_cast<GNString*>(classNames->getObjectAtIndex(i));
        setShowsInspector(name, shared && shared->getBoolForKey(getShowsPreferenceKey(name)));
    }
}

bool SVDazuViewController::laysOutInspectorsInRows()
{
    return true;
}

// Finds an inspector's place by laying out the installed list from its start until the controller
// is reached, so the result depends on the sizes of all those before it. The controller must be
// installed. Nothing is moved here; layoutViews applies the frames.
GNRect SVDazuViewController::getFrameForViewController(GNViewController* controller)
{
    GNWindow* window = getWindow();
    const float available = (window ? window->getContentSize().width : 0) - 2 * kMargin;
    const bool rows = laysOutInspectorsInRows();
    float x = kMargin;
    float y = kMargin;
    float remaining = available;
    float rowHeight = 0;
    for (int32_t i = 0; i < _installedInspectors->getCount(); ++i) {
        auto* inspector = static_cast<GNViewController*>(_installedInspectors->getObjectAtIndex(i));
        GNView* view = inspector->getView();
        const float w = view ? view->getFrame().size.width : 0;
        const float h = view ? view->getFrame().size.height : 0;
        GNRect frame {};
        if (rows) {
            // A view stays in the row only if more than its own width remains; an exact fit wraps.
            // In a window 800 wide, 776 is available. Of three views 380 wide, the first sits at x
            // 12 and leaves 384, the second at x 404 and leaves -8, and the third starts a new row
            // at x 12.
            if (remaining <= w) {
                y += rowHeight + kMargin;
                x = kMargin;
                remaining = available;
            }
            frame = GNRect { { x, y }, { w, h } };
            rowHeight = std::max(rowHeight, h);
            x += w + kMargin;
            remaining -= w + kMargin;
        } else {
            // Without rows each inspector is stretched to the available width, keeps its height,
            // and stands below the one before it.
            frame = GNRect { { x, y }, { available, h } };
            rowHeight = std::max(rowHeight, h);
            y += rowHeight + kMargin;
        }
        if (inspector == controller)
            return frame;
    }
    GNException::raiseWithFormat(
        "GNInternalInconsistencyException", "getFrameForViewController(): controller not installed");
    return GNRect { { 0, 0 }, { 20, 20 } };
}

void SVDazuViewController::updateInspectors(bool refresh)
{
    GN_ASSERT_TEXT(_logic, "_logic != 0");
    // The logic object is brought up to date first, as the pull-down button set next is fetched
    // from it.
    _logic->update(_dazuView, getDocument());
    if (GNControl* pitchSnap = _logic->getPitchSnapPullDown(); pitchSnap && _dazuView)
        pitchSnap->setIntValue(_dazuView->isPitchSnapToScale() ? 1 : 0);
    for (int32_t i = 0; i < _installedInspectors->getCount(); ++i)
        refreshInspector(static_cast<GNViewController*>(_installedInspectors->getObjectAtIndex(i)), refresh);
}

void SVDazuViewController::updateMenuCheckMarks()
{
    SVSonavireApplication* application = sonavireApplication();
    auto* editor = dynamic_cast<SVEditorView*>(_dazuView.get());
    // The correct-detection item is left as it is when the view is not an editor, whereas the
    // pitched-notation item below loses its mark when there is no melody.
    if (GNMenuItem* item = application ? application->getCorrectDetectionItem() : nullptr; item && editor)
        item->setIsChecked(editor->isCorrectingDefinition());
    SVMelody* melody = _dazuView ? _dazuView->getCurrentMelody() : nullptr;
    if (GNMenuItem* item = application ? application->getPitchedNotationItem() : nullptr)
        item->setIsChecked(melody && melody->notesHaveTonalMeaning());
}

void SVDazuViewController::willLayoutViews() { }

void SVDazuViewController::layoutViews()
{
    // Called before the window test, so it runs even when there is no window and nothing is laid
    // out.
    willLayoutViews();
    GNWindow* window = getWindow();
    if (!window)
        return;
    const GNSize content = window->getContentSize();
    float bottom = _installedInspectors->getCount() > 0 ? kMargin : 0;
    for (int32_t i = 0; i < _installedInspectors->getCount(); ++i) {
        auto* inspector = static_cast<GNViewController*>(_installedInspectors->getObjectAtIndex(i));
        // In rows the frame carries the view's own width and height, so applying it does not
        // change the sizes the next call reads, and repeated layouts give the same result.
        const GNRect frame = getFrameForViewController(inspector);
        if (GNView* view = inspector->getView()) {
            view->setFrame(frame);
            // Replaces the mask set by getInspector: from here on the inspector's frame comes from
            // this method and not from automatic resizing.
            view->setAutoresizingMask(0);
        }
        // The lowest edge of all is taken, not that of the last inspector, since a short one can
        // share a row with a taller one. A single inspector 100 high at y 12 gives 111, so the
        // tool-bar row starts at 123.
        bottom = std::max(bottom, frame.origin.y + frame.size.height - 1);
    }
    const float rowY = bottom + kMargin;
    const float rowWidth = content.width - 2 * kMargin;
    if (_showsToolBar) {
        float accessoryX = kMargin;
        float accessoryWidth = rowWidth;
        if (_toolBoxView) {
            const GNSize box = _toolBoxView->getFrame().size;
            _toolBoxView->setFrame(kMargin, rowY, box.width, box.height);
            // With a content width of 800 and a box 120 wide, the accessory view starts at x 144
            // and is 644 wide, ending at 788, one margin from the right edge.
            accessoryX = kMargin + box.width + kMargin;
            accessoryWidth = rowWidth - (box.width + kMargin);
        }
        if (_toolBarAccessoryView)
            _toolBarAccessoryView->setFrame(
                accessoryX, rowY, accessoryWidth - getReservedToolBarWidth(), kToolBarHeight);
    }
    if (GNScrollView* scrollView = getScrollView()) {
        // Without inspectors rowY is 12, so the score starts at 44 with the bar and at 12 without
        // it. The frame reaches one unit past the window's left, right and bottom edges.
        const float top = rowY + (_showsToolBar ? kToolBarSpace : 0);
        scrollView->setFrame(-1, top, content.width + 2, content.height - top + 1);
    }
    // The score strip is not placed here: it lies in the scroll view, under
    // the melody view, which lays it out with the rulers.
    if (GNRootView* root = window->getRootView())
        root->setNeedsDisplay();
    // Done on each layout, so the menus follow every change of the shown inspectors made through
    // setShowsInspector.
    if (SVSonavireApplication* application = sonavireApplication())
        application->updateInspectorMenus();
}

// --- Actions -----------------------------------------------------------------

void SVDazuViewController::performAction(GNAction* action)
{
    // Works as a chain in which the first match consumes the action. The logic object is asked
    // first, the base class last, and only what nobody here recognises reaches the latter.
    GNString* name = action ? action->getName() : nullptr;
    if (_logic && _logic->handleAction(_dazuView, action)) {
        if (isNamed(name, "SVTakeQuantizeSizeAction"))
            updateInspectors(true);
        return;
    }
    if (SVEditAssistantPanel* panel = getEditAssistantForAction(name)) {
        // The "Apply" forms correct at once with the values last chosen; the
        // others open the dialog for every note, selected or not.
        if (_dazuView) {
            // The name cannot be null here, because getEditAssistantForAction finds no panel for a
            // null name. Without a melody view the action is still consumed, but nothing opens.
            if (name->hasPrefix(str("SVApply")))
                panel->setTargetView(_dazuView);
            else
                panel->openForView(_dazuView, false);
        }
        return;
    }
    if (isNamed(name, "SVToggleShowMidiIOAction") || isNamed(name, "SVToggleShowAlgorithmAction")) {
        GNString* inspector = str(isNamed(name, "SVToggleShowMidiIOAction") ? "SVInspectorMidiSend" : "SVInspectorPlayAlgo");
        setShowsInspector(inspector, !isShowingInspector(inspector));
        return;
    }
    if (isNamed(name, "GMToggleQuantizeAction")) {
        // In time display mode 1 the beat snap keeps its state, yet the inspectors are refreshed
        // and the action counts as handled.
        if (_dazuView && _dazuView->getTimeDisplayMode() != 1)
            _dazuView->setBeatSnapActive(!_dazuView->isBeatSnapActive());
        updateInspectors(true);
        return;
    }
    // The tempo and signature fields of the transport bar and the
    // inspectors; a "barTimeDefinition" argument names the definition, else
    // the one at the current position.
    const bool setsTempo = isNamed(name, "SVTransportBarSetTempoAction") || isNamed(name, "SVTakeTempoAction");
    const bool setsNumerator
        = isNamed(name, "SVTransportBarSetNumeratorAction") || isNamed(name, "SVTakeSignatureNumAction");
    const bool setsDenominator
        = isNamed(name, "SVTransportBarSetDenominatorAction") || isNamed(name, "SVTakeSignatureDenomAction");
    // At most one of the three flags is true, as each compares the same name with different texts.
    // That is why the last branch below can set the denominator without testing for it.
    if (setsTempo || setsNumerator || setsDenominator) {
        GNDictionary* arguments = action->getArguments();
        // An argument of another type is treated like a missing one: the definition stays null and
        // is passed on that way. Only the tempo is clamped here; numerator and denominator are
        // handed over as they come.
        auto* definition = arguments
            ? dynamic_cast<SVBarTimeDefinition*>(arguments->getObjectForKey(str("barTimeDefinition")))
            : nullptr;
        if (_dazuView && setsTempo)
            _dazuView->setTempoAtPosition(std::clamp<double>(action->getFloatValue(), SVBarTimeDefinition::kMinimumTempo,
                SVBarTimeDefinition::kMaximumTempo), definition, false, true);
        else if (_dazuView && setsNumerator)
            _dazuView->setSignatureNumerator(definition, action->getIntValue());
        else if (_dazuView)
            _dazuView->setSignatureDenominator(definition, action->getIntValue());
        return;
    }
    if (isNamed(name, "SVToggleIsNoteAdaptionToTempoActiveAction")) {
        if (auto* document = dynamic_cast<SVArrangementDocument*>(getDocument()))
            document->setNoteAdaptionToTempoActive(!document->isNoteAdaptionToTempoActive());
        updateInspectors(true);
        return;
    }
    if (isNamed(name, "SVSetNoteAdaptionToTempoActiveAction")) {
        // Values of 1 and above switch it on, 0 and below switch it off. Unlike the toggle above,
        // this form does not refresh the inspectors.
        if (auto* document = dynamic_cast<SVArrangementDocument*>(getDocument()))
            document->setNoteAdaptionToTempoActive(action->getIntValue() >= 1);
        return;
    }
    if (isNamed(name, "SVToggleCorrectDefinitionToolAction")) {
        toggleCorrectDefinitionTool();
        return;
    }
    GNWindowController::performAction(action);
}

SVEditAssistantPanel* SVDazuViewController::getEditAssistantForAction(GNString* name)
{
    if (isNamed(name, "SVCorrectPitchAction") || isNamed(name, "SVApplyCorrectPitchAction"))
        return SVCorrectPitchPanel::getSharedInstance();
    if (isNamed(name, "SVQuantizeTempoAction") || isNamed(name, "SVApplyQuantizeTempoAction"))
        return SVQuantizeTimePanel::getSharedInstance();
    return nullptr;
}

void SVDazuViewController::toggleCorrectDefinitionTool()
{
    // Only the note editor itself corrects definitions: its subclasses
    // (the definition editor, the instrument's phrase editor) do not.
    if (!_dazuView || !_dazuView->isMemberOfClassWithName("SVEditorView"))
        return;
    // The static cast relies on the exact class test above.
    auto* editor = static_cast<SVEditorView*>(_dazuView.get());
    // Switching off skips the checks below, so the tool can be left even when the melody has no
    // notes.
    if (editor->isCorrectingDefinition()) {
        editor->resetTool();
        updateMenuCheckMarks();
        return;
    }
    SVMelody* melody = editor->getCurrentMelody();
    if (!melody || !melody->getNotes() || melody->getNotes()->getCount() == 0)
        return;
    // A definition is corrected in one window at a time.
    SVSonavireApplication* application = sonavireApplication();
    // Every source wave of the melody is checked before anything changes. The first conflict
    // raises one alert and ends the method, leaving the editor as it was.
    GNList* waves = melody->getSourceWaves();
    for (int32_t i = 0; application && i < waves->getCount(); ++i) {
        auto* wave = static_cast<SVSourceWave*>(waves->getObjectAtIndex(i));
        const char* conflict = nullptr;
        if (application->getDefinitionControllerForSourceWave(wave))
            conflict = "The SVD File for %@ is already open in a Definition Editor!";
        else if (application->getDefinitionEditingController(wave))
            conflict = "The SVD File for %@ is already in Definition State in another Editor!";
        if (!conflict)
            continue;
        GNFilePath* path = wave->getSoundFilePath();
        GNString* file = path ? path->getLastPathComponent() : str("");
        // The message is translated while it still contains its placeholder, and the file name is
        // filled in afterwards, so the lookup key is the same for every file.
        editor->runViewAlert(GNGetLocalizedString("Correct Detection", "Melody"),
            GNString::createWithFormatString(GNGetLocalizedString(conflict, "Melody"), file),
            GNGetLocalizedString("OK", "Melody"));
        return;
    }
    editor->isolateCurrentMelody();
    updateMenuCheckMarks();
}

bool SVDazuViewController::validateAction(GNString* actionName)
{
    if (isNamed(actionName, "SVToggleShowScoreNotesAction") || isNamed(actionName, "GMToggleQuantizeAction")
        || isNamed(actionName, "SVToggleShowMidiIOAction") || isNamed(actionName, "SVToggleShowAlgorithmAction")
        || isNamed(actionName, "SVToggleIsNoteAdaptionToTempoActiveAction"))
        return true;
    // Uses the same class test as toggleCorrectDefinitionTool, so the two have to be changed
    // together.
    if (isNamed(actionName, "SVToggleCorrectDefinitionToolAction"))
        return _dazuView && _dazuView->isMemberOfClassWithName("SVEditorView");
    return GNWindowController::validateAction(actionName);
}

void SVDazuViewController::close()
{
    // The window's close may release this controller's last owner.
    GNRef<SVDazuViewController> keep = this;
    if (_dazuView) {
        SVSonavireApplication* application = sonavireApplication();
        // Only this window's own claim is cleared: another window that is
        // current stays so.
        if (application && application->getCurrentController() == this)
            application->setCurrentController(nullptr);
        _dazuView->deactivate();
        _dazuView->releaseDisplay();
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    }
    // Installed inspectors go last first; every cached one is let go.
    while (_installedInspectors && _installedInspectors->getCount() > 0) {
        GNRef<GNViewController> inspector = static_cast<GNViewController*>(_installedInspectors->getLastObject());
        _installedInspectors->removeLastObject();
        if (isInWindow(inspector->getView()))
            inspector->removeView();
    }
    if (_inspectorCache) {
        // Walks the whole cache, so inspectors that are hidden at this moment are disconnected as
        // well. The cache is emptied only after the walk, as each name is looked up in it.
        GNList* names = _inspectorCache->getKeys();
        for (int32_t i = 0; names && i < names->getCount(); ++i)
            if (auto* inspector = dynamic_cast<GNViewController*>(_inspectorCache->getObjectForKey(
                    static_cast<GNString*>(names->getObjectAtIndex(i)))))
                inspector->disconnect();
        _inspectorCache->removeAllObjects();
    }
    // Comes last, when the view has been deactivated and the inspectors are out of the window.
    GNWindowController::close();
}
