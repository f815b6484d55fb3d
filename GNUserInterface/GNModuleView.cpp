/*
 * Loads a named interface definition and shows its content inside this view. Entering a window,
 * waking from a coder or receiving objects leads to loadUIIfNeeded, which calls loadUI; that moves
 * the content of the module's window into a fresh view, attaches it and finally gives the display
 * group its objects. _moduleOwner marks the loaded state, and _namedObjects is the table through
 * which the module's window, groups and associations are found. Bindings must therefore be broken
 * before that table is emptied or dropped. While the view is being designed, only a placeholder is
 * drawn.
 */
#include "GNUserInterface/GNModuleView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"

#include <string_view>

// Only the four settings are declared as attributes; the loaded module's owner, objects and
// minimum size are not, and come from loading.
GN_DEFINE_CLASS(GNModuleView, GNView)
{
    declaration.attribute("_uiName", &GNModuleView::_uiName, "GNString")
        .attribute("_trimsLoadedView", &GNModuleView::_trimsLoadedView)
        .attribute("_trimMargins", &GNModuleView::_trimMargins)
        .attribute("_requiresObjectsForLoadingUI", &GNModuleView::_requiresObjectsForLoadingUI)
        .method("getUIName", &GNModuleView::getUIName)
        .method("setUIName", &GNModuleView::setUIName);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Width and height follow the superview.
constexpr int32_t kFollowsSuperview = 18;
constexpr int32_t kCentred = 2;

} // namespace

GNModuleView::GNModuleView() = default;

GNModuleView::~GNModuleView() = default;

void GNModuleView::initObject()
{
    GNView::initObject();
    setAutoresizingMask(kFollowsSuperview);
    setAutoresizesSubviews(true);
    // Made once here and afterwards only emptied and refilled, so the other methods use the list
    // without a null check until releaseObjects.
    _requiredObjects = GNList::create();
}

void GNModuleView::releaseObjects()
{
    // Has to come before the resets, because it finds the associations through _namedObjects.
    breakModuleConnections();
    _requiredObjects.reset();
    _namedObjects.reset();
    _moduleOwner.reset();
    _uiName.reset();
    GNView::releaseObjects();
}

GNString* GNModuleView::getWillDrawRectNotificationName()
{
    return str("GNModuleViewWillDrawRect");
}

GNString* GNModuleView::getDidDrawRectNotificationName()
{
    return str("GNModuleViewDidDrawRect");
}

// --- Settings ------------------------------------------------------------------------------

void GNModuleView::setUIName(GNString* name)
{
    if (name != _uiName.get())
        _uiName = name;
    // Naming an unloaded view does not start a load; that waits for loadUIIfNeeded. A null name on
    // a loaded view unloads the module and leaves the view empty, since loadUI returns at once
    // without a name.
    if (isLoaded())
        reloadModule();
}

// The notification goes out with the new value while the member still holds the old one, so the
// order of the two calls matters to whoever listens.
void GNModuleView::_editUiName(GNString* name)
{
    notifyWillSetRelationshipForKey(name, str("uiName"));
    setUIName(name);
}

// The flag is read in makeModuleView, so a change shows at the next load and does not trim a
// module that is already in place. The same holds for the margins.
void GNModuleView::_editTrimsLoadedView(bool flag)
{
    notifyWillSetRelationshipForKey(GNNumber::createWithBool(flag), str("trimsLoadedView"));
    setTrimsLoadedView(flag);
}

void GNModuleView::_editTrimMargins(GNSize margins)
{
    notifyWillSetRelationshipForKey(GNValue::createWithSize(margins.width, margins.height), str("trimMargins"));
    setTrimMargins(margins);
}

// Maps the edit methods' names to calls, each with its single argument in slot 1. Other selectors
// go to GNView.
GNPerformResult GNModuleView::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    auto argument = [arguments](const char* typeName) {
        return GNGetTypedMethodInvocationArgumentPointerAtIndex(typeName, 1, arguments);
    };
    // A string_view must not be built from a null pointer, so a null selector becomes an empty
    // name and falls through to the base class.
    std::string_view name = selector ? selector : "";
    if (name == "_editUiName")
        _editUiName(*static_cast<GNString* const*>(argument("GNString *")));
    else if (name == "_editTrimsLoadedView")
        _editTrimsLoadedView(*static_cast<const bool*>(argument("bool")));
    else if (name == "_editTrimMargins") {
        // Invocation slots carry a size as a pair of floats in a point's slot.
        const auto* pair = static_cast<const GNPoint*>(argument("GNPoint"));
        _editTrimMargins(GNSize { pair->x, pair->y });
    } else
        return GNView::performSelectorWithArguments(selector, arguments);
    return GNPerformResult::handledWithAnswer(0);
}

// --- Loading -----------------------------------------------------------------------------------

bool GNModuleView::isBeingDesigned()
{
    GNApplication* application = GNApplication::getApplication();
    // All three are needed: a view without an editing context loads its module normally even while
    // the application is editing an interface.
    return application && application->isEditingUserInterface() && getEditingContext();
}

bool GNModuleView::isLoaded()
{
    // A load that fails, or a definition without a "Files Owner", leaves this false, so a later
    // loadUIIfNeeded tries again.
    return _moduleOwner != nullptr;
}

void GNModuleView::setRequiredObjects(GNList* objects)
{
    // The members are cleared before the argument is read, so pass a list other than the one
    // getRequiredObjects returns.
    _requiredObjects->removeAllObjects();
    if (objects)
        _requiredObjects->addObjectsFromList(objects);
    if (isLoaded())
        updateDisplayGroupObjects();
    else
        loadUIIfNeeded();
}

void GNModuleView::loadUIIfNeeded()
{
    // Without a root view there is no window to show the module in; viewDidMoveToWindow calls
    // again when that changes.
    if (isBeingDesigned() || isLoaded() || !getRootView())
        return;
    if (_requiresObjectsForLoadingUI && !_requiredObjects->getCount())
        return;
    loadUIWithoutEditingContext();
    updateDisplayGroupObjects();
}

void GNModuleView::loadUIWithoutEditingContext()
{
    loadUI(nullptr);
}

void GNModuleView::loadUI(GNEditingContext* context)
{
    if (!_uiName || isLoaded())
        return;
    // Loading and attaching run code outside this class, so the view and the name are held until
    // the end. The name is still needed for the messages below, even if _uiName changes meanwhile.
    GNRef<GNModuleView> keep(this);
    GNRef<GNString> name(_uiName.get());
    GNDictionary* table = GNDictionary::create();
    // The table works both ways: it carries the editing context into the loader and comes back
    // with the module's named objects.
    if (context)
        table->setObjectForKey(context, str("EditingContext"));
    bool loaded = false;
    {
        // The module's window only delivers its content, so no native window is wanted for it. The
        // scope closes before the failure check below, so the switch is back by the time an
        // exception is raised.
        GNWindow::NoNativeWindowsScope scope;
        loaded = GNUIDLoader::loadUserInterface(name, table);
    }
    // Raised before any member has changed, so the view stays unloaded.
    if (!loaded)
        GNException::raiseWithFormat("GNResourceException", "%s not found.", name->getCString());

    // Set before the next call, which reads the display groups from this member.
    _namedObjects = table;
    if (context)
        setEditingContextOfDisplayGroups(context);
    _moduleOwner = table->getObjectForKey(str("Files Owner"));
    if (!_moduleOwner) {
        GNLog("No files owner in module %s", name->getCString());
        return;
    }

    if (GNRef<GNView> moduleView = makeModuleView()) {
        // The module fills this view, which grows to the module's least size
        // when it is smaller.
        GNRect bounds = getBounds();
        // Relies on makeModuleView having just stored the minimum size. With bounds of 200 x 100
        // and a minimum of 240 x 80, dw is 40 and dh is 0, so the view grows to 240 x 100; it
        // never shrinks here.
        float dw = _moduleMinimumSize.width > bounds.size.width ? _moduleMinimumSize.width - bounds.size.width : 0;
        float dh = _moduleMinimumSize.height > bounds.size.height ? _moduleMinimumSize.height - bounds.size.height : 0;
        if (dw == 0 && dh == 0) {
            moduleView->setFrameSize(bounds.size.width, bounds.size.height);
            attachModuleView(moduleView);
        } else if (canResizeTo(dw, dh)) {
            // The flag is on for this one resize and off after it.
            setAutoresizesSuperview(true);
            setFrameSize(bounds.size.width + dw, bounds.size.height + dh);
            setAutoresizesSuperview(false);
            moduleView->setFrameSize(bounds.size.width + dw, bounds.size.height + dh);
            attachModuleView(moduleView);
        } else {
            // The owner is already set, so isLoaded answers true, but the content is not attached
            // and the view controller gets neither its view nor userInterfaceDidLoad.
            GNLog("GNModuleView: Not enough space to load module %s", name->getCString());
        }
    }
    // Posted when idle and coalesced by name, so several modules loaded in a row can share one
    // notification. It is also sent when the module had no window or did not fit.
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNUserInterfaceActivatedNotification"), this,
        nullptr, GNPostWhenIdle, GNCoalesceOnName);
}

GNView* GNModuleView::makeModuleView()
{
    GNWindow* window = GNUIDLoader::findWindowOfModule(_moduleOwner, _namedObjects);
    if (!window)
        return nullptr;
    _moduleMinimumSize = window->getMinContentSize();
    GNView* view = GNView::create();
    view->setAutoresizingMask(kFollowsSuperview);
    view->setAutoresizesSubviews(true);
    GNRootView* root = window->getRootView();
    if (root) {
        // The new view takes the root view's frame while it is still empty, so the subviews arrive
        // in a parent of the size they were laid out for and none is resized.
        view->setFrame(root->getFrame());
        // A copy, because removeFromSuperview shrinks the root's own list while the loop counts
        // through it. The reference inside the loop keeps each subview alive between its two
        // parents.
        GNRef<GNList> moving = GNList::createWithList(root->getSubviews());
        for (int32_t i = 0; i < moving->getCount(); ++i) {
            GNRef<GNView> subview(static_cast<GNView*>(moving->getObjectAtIndex(i)));
            subview->removeFromSuperview();
            view->addSubview(subview);
        }
    }
    // Trimming needs the subviews in place, so it comes last. The minimum size still comes from
    // the untrimmed window, and loadUI then resizes the trimmed view to fill this one.
    if (_trimsLoadedView)
        view->trimToSubviews(_trimMargins.width, _trimMargins.height);
    return view;
}

void GNModuleView::attachModuleView(GNView* view)
{
    addSubview(view);
    GNWindow* moduleWindow = GNUIDLoader::findWindowOfModule(_moduleOwner, _namedObjects);
    GNDisplayGroup* group = GNUIDLoader::findDisplayGroupOfModule(_moduleOwner, _namedObjects);
    if (group && moduleWindow) {
        // Associations of the module's window (its title) now drive the
        // window the module is shown in.
        GNRef<GNList> associations = GNList::createWithList(group->getAssociationsForObject(moduleWindow));
        for (int32_t i = 0; i < associations->getCount(); ++i) {
            auto* association = static_cast<GNAssociation*>(associations->getObjectAtIndex(i));
            GNRef<GNAssociation> keep(association);
            // The association lets go of the module's window before its object changes, then
            // connects to the host window. This view should be in a window by now, which
            // loadUIIfNeeded ensures.
            association->breakConnection();
            association->setObject(getWindow());
            association->establishConnection();
        }
    }
    // The controller gets its view before it hears that the interface has loaded, and is attached
    // last. A module with another kind of owner is shown without these steps.
    if (auto* controller = dynamic_cast<GNViewController*>(_moduleOwner.get())) {
        controller->setView(view);
        controller->userInterfaceDidLoad();
        controller->attachView();
    }
}

void GNModuleView::breakModuleConnections()
{
    // A control keeps its association as its responder or delegate while
    // they are connected: an unloaded module's bindings would keep its
    // controls (and themselves) alive and keep refreshing them.
    if (!_namedObjects)
        return;
    GNList* groups = GNUIDLoader::getNamedObjectsOfClass(_namedObjects, "GNDisplayGroup");
    for (int32_t i = 0; i < groups->getCount(); ++i) {
        // Copied because breaking a connection may change the group's own list during the loop.
        GNRef<GNList> associations
            = GNList::createWithList(static_cast<GNDisplayGroup*>(groups->getObjectAtIndex(i))->getAssociations());
        for (int32_t j = 0; j < associations->getCount(); ++j)
            static_cast<GNAssociation*>(associations->getObjectAtIndex(j))->breakConnection();
    }
}

// Undoes a load in order: the controller detaches while its views and bindings still exist, then
// the bindings are broken, and the owner and table go last. All subviews are removed, including
// ones that did not come from the module. The view keeps the size it grew to.
void GNModuleView::unloadModule()
{
    if (auto* controller = dynamic_cast<GNViewController*>(_moduleOwner.get()))
        controller->detachView();
    breakModuleConnections();
    GNRef<GNList> subviews = GNList::createWithList(getSubviews());
    for (int32_t i = 0; i < subviews->getCount(); ++i)
        static_cast<GNView*>(subviews->getObjectAtIndex(i))->removeFromSuperview();
    _moduleOwner.reset();
    _namedObjects.reset();
    // Cleared so that a following module without a window does not inherit this minimum.
    _moduleMinimumSize = GNSize { 0, 0 };
}

// Skips the checks of loadUIIfNeeded and loads without an editing context, even if the old module
// had one. If the new definition is missing, loadUI raises after the old module is gone, and the
// view stays empty.
void GNModuleView::reloadModule()
{
    GNRef<GNModuleView> keep(this);
    unloadModule();
    loadUIWithoutEditingContext();
    updateDisplayGroupObjects();
}

GNList* GNModuleView::getLoadedObjectsOfClass(GNString* className)
{
    GNList* result = GNList::create();
    // The description only proves that the class exists. A null or unknown name gives an empty
    // list, never null; objects of subclasses are included.
    GNClassDescription* description = className ? getClassDescriptionWithName(className) : nullptr;
    GNList* objects = _namedObjects ? _namedObjects->getObjects() : nullptr;
    for (int32_t i = 0; description && objects && i < objects->getCount(); ++i) {
        GNObject* object = objects->getObjectAtIndex(i);
        if (object->isKindOfClassWithName(className->getCString()))
            result->addObject(object);
    }
    return result;
}

void GNModuleView::setEditingContextOfDisplayGroups(GNEditingContext* context)
{
    if (_namedObjects)
        GNUIDLoader::connectDisplayGroupsToOwner(context, _namedObjects);
}

void GNModuleView::updateDisplayGroupObjects()
{
    if (!isLoaded())
        return;
    if (GNDisplayGroup* group = GNUIDLoader::findDisplayGroupOfModule(_moduleOwner, _namedObjects))
        group->setAllObjects(_requiredObjects);
}

// --- Keyboard loop ---------------------------------------------------------------------------

GNView* GNModuleView::getModuleInitialFirstResponder()
{
    // The cast gives null both for an unloaded module and for an owner that is not a view
    // controller, so the three getters here answer null in either case.
    auto* controller = dynamic_cast<GNViewController*>(_moduleOwner.get());
    return controller ? controller->getInitialFirstResponder() : nullptr;
}

GNView* GNModuleView::getModuleFirstKeyboardNavigationTarget()
{
    auto* controller = dynamic_cast<GNViewController*>(_moduleOwner.get());
    return controller ? controller->getFirstKeyboardNavigationTarget() : nullptr;
}

GNView* GNModuleView::getModuleLastKeyboardNavigationTarget()
{
    auto* controller = dynamic_cast<GNViewController*>(_moduleOwner.get());
    return controller ? controller->getLastKeyboardNavigationTarget() : nullptr;
}

// Closes the module's controls into a ring, so moving on from the last one returns to the first,
// and lets the root view lead into it. Without a last target the ring stays open but the root view
// still leads to the first.
void GNModuleView::linkModuleKeyboardNavigation()
{
    GNView* first = getModuleFirstKeyboardNavigationTarget();
    GNView* last = getModuleLastKeyboardNavigationTarget();
    if (!first)
        return;
    if (last) {
        first->setPreviousKeyboardNavigationTarget(last);
        last->setNextKeyboardNavigationTarget(first);
    }
    if (GNRootView* root = getRootView())
        root->setNextKeyboardNavigationTarget(first);
}

void GNModuleView::focusModuleFirstKeyboardNavigationTarget()
{
    if (GNView* first = getModuleFirstKeyboardNavigationTarget())
        first->focus();
}

// --- The view ------------------------------------------------------------------------------------

void GNModuleView::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    // Unlike isBeingDesigned, this ignores the editing context: while an interface is being edited
    // no load starts from here, though viewDidMoveToWindow may still start one.
    GNApplication* application = GNApplication::getApplication();
    if (!application || !application->isEditingUserInterface())
        loadUIIfNeeded();
}

void GNModuleView::disconnect()
{
    GNRef<GNModuleView> keep(this);
    GNView::disconnect();
    breakModuleConnections();
    _moduleOwner.reset();
    // The table is emptied rather than just dropped, so its entries go even if someone else still
    // holds it. The bindings were broken above while it was still full.
    if (_namedObjects)
        _namedObjects->removeAllObjects();
    _requiredObjects->removeAllObjects();
}

void GNModuleView::viewDidMoveToWindow()
{
    GNView::viewDidMoveToWindow();
    loadUIIfNeeded();
}

bool GNModuleView::acceptsFirstResponder()
{
    // Without a controller that names an initial responder there is nothing to pass the focus to,
    // so the view declines it.
    return GNView::acceptsFirstResponder() && getModuleInitialFirstResponder();
}

void GNModuleView::focus()
{
    // Focus goes straight to the module's control and the base class is not called, so this view
    // does not take the focus for itself.
    if (GNView* initial = getModuleInitialFirstResponder())
        initial->focus();
}

void GNModuleView::drawRect(GNRect)
{
    // A loaded module is drawn by its own subviews, so outside the designer there is nothing to
    // paint.
    if (!isBeingDesigned())
        return;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    context->saveGraphicsState();
    context->addClipRect(bounds);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Both notifications are delivered at once, between saving and restoring the graphics state,
    // so anything observers draw in this context is clipped to the bounds and their settings do
    // not leak out.
    center->postNotification(getWillDrawRectNotificationName(), this, nullptr, GNPostNow, 0);
    // Halfway between the look's two greys: 0.4 and 0.85, for instance, give 0.625.
    context->setColor(GNColor::getColorByInterpolating(look->getDarkGrayColor(), look->getLightGrayColor(), 0.5f));
    context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    context->setColor(look->getDarkGrayColor());
    context->setLineWidth(1);
    context->strokeRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    context->setFont(look->getSystemFont());
    context->setColor(look->getBlackColor());
    GNRect inset { { bounds.origin.x + 4, bounds.origin.y + 4 }, { bounds.size.width - 8, bounds.size.height - 8 } };
    context->drawStringInRect(_uiName ? _uiName.get() : str("Module View"), inset, kCentred);
    center->postNotification(getDidDrawRectNotificationName(), this, nullptr, GNPostNow, 0);
    context->restoreGraphicsState();
}
