/*
 * Gives the inspector panels their shared behaviour. A control's action travels through takeValue
 * or passActionToDazuView to the weakly held melody view, and the result comes back through
 * refresh, which also runs after an undo-manager notification. Inserting the view starts that
 * observation; removing the view, disconnecting or releasing ends it. The helpers that add
 * controls put them straight into getView(), so the view must exist before a subclass calls them.
 * The reading helpers turn an absent view, melody or arrangement into a neutral answer, such as
 * null, an empty list or -1.
 */
#include "Common/UserInterface/SVInspector.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVNoteNameFormatter.h"

#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNPerCentFormatter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNView.h"

#include <algorithm>

#include <cmath>

GN_DEFINE_CLASS(SVInspector, GNViewController)
{
    // The window controllers attach and refresh named inspectors by name.
    declaration.toOneRelationship("_dazuView", &SVInspector::_dazuView, "SVDazuView")
        .method("setDazuView", &SVInspector::setDazuView)
        .method("refreshWithFlag", &SVInspector::refreshWithFlag);
}

namespace {

// The view follows its superview's width.
constexpr int32_t kWidthSizable = 2;
// Right-aligned text.
constexpr int32_t kAlignRight = 2;
// The pull-down keeps its right edge and height as the view widens.
constexpr int32_t kStaysAtRightEdge = 33;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

SVInspector::SVInspector() = default;
SVInspector::~SVInspector() = default;

// Observation ends before the base releases anything, so that no undo notification can reach a
// half-released inspector.
void SVInspector::releaseObjects()
{
    stopObserving();
    GNViewController::releaseObjects();
}

// The null arguments name no particular notification or sender, so one call ends all of them.
// removeView, disconnect and releaseObjects all come through here, and a teardown may therefore
// run it several times.
void SVInspector::stopObserving()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
}

void SVInspector::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqual(GNUndoManager::getDidPerformNotificationName())) {
        // Undo can change anything on display, enabled states included, so the full form of
        // refresh is needed. The notification is consumed here and does not reach the base.
        refresh(true);
        return;
    }
    GNViewController::handleNotification(notification);
}

void SVInspector::disconnect()
{
    stopObserving();
    // The controls retain the inspector as their responder: they let go,
    // so that the inspector and its view can go.
    if (hasView())
        dropControlsResponder(getView());
    GNViewController::disconnect();
}

// Walks the view tree depth first, so controls nested inside other views are reached as well. A
// plain view fails the cast but its subviews are still visited.
void SVInspector::dropControlsResponder(GNView* view)
{
    auto* control = dynamic_cast<GNControl*>(view);
    // A control that answers to some other object keeps its responder.
    if (control && control->getResponder() == this)
        control->setResponder(nullptr);
    GNList* subviews = view->getSubviews();
    for (int32_t i = 0; subviews && i < subviews->getCount(); ++i)
        dropControlsResponder(static_cast<GNView*>(subviews->getObjectAtIndex(i)));
}

void SVInspector::createView()
{
    // Subclasses repeat this check before they call the base and add controls; without their own
    // check a second call would add a second set of controls.
    if (hasView())
        return;
    GNRef<GNView> view = GNView::allocAndInit();
    view->setFrame(0, 0, 500, 20);
    // Subviews have to be resized along with the view for the autoresizing mask of the quantize
    // pull-down to have an effect.
    view->setAutoresizesSubviews(true);
    view->setAutoresizingMask(kWidthSizable);
    setView(view);
}

void SVInspector::insertViewIntoView(GNView* superview, float x, float y, float width, float height)
{
    // createView is virtual, so this builds the concrete inspector's controls too. It has to come
    // before the height is read from the view's frame.
    if (!hasView())
        createView();
    const float viewHeight = getView()->getFrame().size.height;
    if (height < viewHeight) {
        // For example, a view 34 high put into a rectangle 20 high moves y by 7 and keeps 34; with
        // heights of 20 and 15 the half is 2.5 and y moves by 2. Truncating keeps a whole-numbered
        // y whole.
        y -= std::trunc((viewHeight - height) * 0.5f);
        height = viewHeight;
    }
    GNViewController::insertViewIntoView(superview, x, y, width, height);
    GNNotificationCenter::getDefaultCenter()->addObserver(this, GNUndoManager::getDidPerformNotificationName(),
        nullptr);
    superview->setNeedsDisplay();
}

// An inspector out of sight no longer refreshes on undo. What it shows may be outdated when it is
// inserted again, since insertion subscribes but does not refresh.
void SVInspector::removeView()
{
    stopObserving();
    GNViewController::removeView();
}

int32_t SVInspector::getInspectorType()
{
    return 0;
}

// Only the reference changes. The controls go on showing the previous view's values until somebody
// calls refresh.
void SVInspector::setDazuView(SVDazuView* view)
{
    _dazuView = view;
}

void SVInspector::refresh(bool) { }

// Not virtual itself, but it calls the virtual refresh, so the one method registered by name
// reaches the override of each concrete inspector.
void SVInspector::refreshWithFlag(bool full)
{
    refresh(full);
}

void SVInspector::takeValue(GNAction* action, float value, GNList* values)
{
    if (SVDazuView* view = _dazuView.get())
        view->performTakeValueAction(action, value, values);
}

// A null action or one without a name matches nothing, so callers can test an action without
// checking it first.
bool SVInspector::isActionNamed(GNAction* action, const char* name)
{
    GNString* actionName = action ? action->getName() : nullptr;
    return actionName && actionName->isEqualToCString(name);
}

void SVInspector::passActionToDazuView(GNAction* action)
{
    if (SVDazuView* view = _dazuView.get())
        view->performAction(action);
}

// --- Controls the inspectors share ---------------------------------------------------------

GNTextField* SVInspector::addTextField(GNRect frame, const char* toolTip, const char* actionName,
    GNFormatter* formatter, int32_t initialValue, bool dragAndEdit)
{
    // The field goes straight into getView(), so the base createView must have run.
    GNTextField* field = GNTextField::create();
    field->setFrame(frame);
    field->setToolTip(str(toolTip));
    if (actionName)
        field->setActionName(str(actionName));
    field->setResponder(this);
    field->setTextAlignment(kAlignRight);
    field->setContinuous(true);
    // The formatter is set before the initial value, so that setIntValue already finds it in
    // place.
    field->setFormatter(formatter);
    field->setDragAndEditEnabled(dragAndEdit);
    field->setIntValue(initialValue);
    getView()->addSubview(field);
    return field;
}

SVNoteNameFormatter* SVInspector::makeNoteNameFormatter(int32_t dragDivisor)
{
    SVNoteNameFormatter* formatter = SVNoteNameFormatter::create();
    formatter->setLastValue(60);
    formatter->setIsOffsetMode(false);
    formatter->setDragDivisor(dragDivisor);
    return formatter;
}

GNNumberFormatter* SVInspector::makeHertzFormatter()
{
    GNNumberFormatter* formatter = GNNumberFormatter::create();
    formatter->setPrecision(0);
    formatter->setMinValue(16);
    formatter->setUnit(str("Hz"));
    return formatter;
}

// The result is handed out as a plain number formatter, so a caller can still adjust it; the
// pitch-assignment inspector lowers the precision to 0 for its snap range.
GNNumberFormatter* SVInspector::makePercentFormatter(float minimum, float maximum, bool signedValues)
{
    GNNumberFormatter* formatter = GNPerCentFormatter::create();
    formatter->setPrecision(1);
    formatter->setMinValue(minimum);
    formatter->setMaxValue(maximum);
    if (signedValues)
        formatter->setPositivePrefix(str("+"));
    return formatter;
}

void SVInspector::showDashesFor(GNNumberFormatter* formatter, const float* value, bool prefix)
{
    // Earlier entries go first. Otherwise a formatter that showed dashes for 0 and now for 5 would
    // keep the entry for 0 and hide a real 0 behind "---".
    formatter->removeAllDefaultStringValues();
    if (value)
        formatter->setDefaultStringValue(str("---"), GNNumber::createWithFloat(*value));
    // The null clears a "+" left by an earlier call, so one formatter can switch between signed
    // and unsigned display.
    formatter->setPositivePrefix(prefix ? str("+") : nullptr);
}

GNSwitchButton* SVInspector::addTransitionSwitch(float x, float y)
{
    GNSwitchButton* button = GNSwitchButton::create();
    button->setFrame(x, y, 90, 20);
    button->setToolTip(str("Portamento Adaptation on/off"));
    button->setTitle(str("Transition"));
    button->setActionName(str("SVTakeWantsTransitionAction"));
    button->setResponder(this);
    // Off is only a starting value; the real state has to come from a later refresh.
    button->setIntValue(0);
    getView()->addSubview(button);
    return button;
}

GNPopUpButton* SVInspector::addQuantizeMasterPopUp(const char* toolTip)
{
    GNPopUpButton* popUp = GNPopUpButton::create();
    // With a view 500 wide the pull-down starts at 389 and ends at 499, one unit short of the
    // edge. The width is read once here; the mask set below keeps the distance afterwards.
    popUp->setFrame(getView()->getFrame().size.width - 111, 0, 110, 20);
    popUp->setToolTip(str(toolTip));
    popUp->setActionName(str("SVTakeQuantizeSourceAction"));
    popUp->setResponder(this);
    popUp->setAutoresizingMask(kStaysAtRightEdge);
    getView()->addSubview(popUp);
    return popUp;
}

void SVInspector::fillQuantizeMasterPopUp(GNPopUpButton* popUp)
{
    SVArrangement* arrangement = getArrangement();
    // Returning before the items are removed leaves the previous list standing when there is no
    // arrangement.
    if (!popUp || !arrangement)
        return;
    popUp->removeAllItems();
    popUp->addItemWithTitle(GNGetLocalizedString("No Reference Track", "EditorWindow"));
    GNList* tracks = arrangement->getTracks();
    // Item 0 is "No Reference Track", so the track at index i is item i + 1. If the master is the
    // third track, i is 2 and item 3 is selected; without a match 0 stays.
    int32_t selected = 0;
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i) {
        auto* track = static_cast<SVTrack*>(tracks->getObjectAtIndex(i));
        SVMelody* melody = track->getMelody();
        GNString* name = melody ? melody->getName() : nullptr;
        // The number counts from 1, so an unnamed track at index 2 reads "Track 3".
        if (!name || name->getLength() == 0)
            name = GNString::createWithFormat(GNGetLocalizedString("Track %d", "Arrangement")->getCString(), i + 1);
        popUp->addItemWithTitle(name);
        if (track == arrangement->getQuantizeMasterTrack())
            selected = i + 1;
    }
    popUp->selectItemAtIndex(selected);
}

// --- What the inspectors read --------------------------------------------------------------

SVArrangement* SVInspector::getArrangement()
{
    SVDazuView* view = getDazuView();
    return view ? view->getArrangement() : nullptr;
}

GNList* SVInspector::getSelectedNotes()
{
    SVDazuView* view = getDazuView();
    GNList* notes = view ? view->getSelectedNotes() : nullptr;
    // Null becomes an empty list, so callers can count and loop without a check.
    return notes ? notes : GNList::create();
}

// Nothing is checked here: the list must not be null, the index must lie within its count, and the
// list must hold melody notes, because the cast is static.
SVMelodyNote* SVInspector::noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// Each link from note to melody to arrangement to scale may be null, and a break anywhere leads to
// the default scale.
RKToneScale* SVInspector::getToneScaleOfNote(SVMelodyNote* note)
{
    SVMelody* melody = note ? note->getMelody() : nullptr;
    SVArrangement* arrangement = melody ? melody->getArrangement() : nullptr;
    RKToneScale* scale = arrangement ? arrangement->getToneScale() : nullptr;
    return scale ? scale : RKToneScale::getDefaultToneScale();
}

int32_t SVInspector::getWantsTransitionState()
{
    SVDazuView* view = getDazuView();
    SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
    // Without a view or a current melody the answer is the same -1 as for no notes, so callers
    // need no separate case.
    return melody ? melody->getWantsPitchTransitionStateOfNotesToEdit() : -1;
}

bool SVInspector::isDraggingNotes(float* amount)
{
    // Only an SVEditorView has a press to ask about; any other melody view, or none, counts as not
    // dragging.
    auto* editor = dynamic_cast<SVEditorView*>(getDazuView());
    // The amount is written on both paths, 0 when nothing is dragged, so the caller's variable is
    // set whatever the result. The pointer itself must not be null.
    if (!editor || !editor->getPress().dragging) {
        *amount = 0;
        return false;
    }
    *amount = editor->getPress().accumulated;
    return true;
}
