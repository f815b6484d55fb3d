/*
 * Loads an interface definition, moves the views out of its window into a view the component owns,
 * and lets an owner place that view in a superview. loadComponentView has to run before getSize
 * tells the definition's size; after that, attaching and detaching alternate, each asserting the
 * state the other leaves. Subclasses supply the definition's name, the mixer controller and the
 * refill, and receive the actions of controls that came without a responder. The static helpers
 * turn a processor into a display name and a chosen menu item into a processor.
 */
#include "GNAudio/UserInterface/GNAudioMixerControllerComponent.h"

#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNMixerControllerEffectMenuItem.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNAudioMixerControllerComponent, GNResponder)
{
    // Lets the definition connect its window to the component by this name; loadComponentView
    // raises when the connection was not made.
    declaration.toOneRelationship("_window", &GNAudioMixerControllerComponent::_window, "GNWindow");
}

GNAudioMixerControllerComponent::GNAudioMixerControllerComponent() = default;

GNAudioMixerControllerComponent::~GNAudioMixerControllerComponent() = default;

GNString* GNAudioMixerControllerComponent::getComponentActionName()
{
    return GNString::createStaticWithConstCString("GNAudioMixerControllerComponentAction");
}

// Tries the plug-in's title, then the processor's own name, then falls back to the empty string.
// The processor is dereferenced untested, so callers check for null first, as showEffectInPullDown
// does.
GNString* GNAudioMixerControllerComponent::getNameOfProcessor(GNAudioProcessor* processor)
{
    GNAudioPlugInDescription* description = processor->getPlugInDescription();
    if (description && description->getTitle())
        return description->getTitle();
    return processor->getName() ? processor->getName() : GNString::getEmptyString();
}

// A null action, an item of another class and an item without a description all end in null, so a
// caller can pass the result straight on to a slot.
GNAudioProcessor* GNAudioMixerControllerComponent::createProcessorOfChosenItem(GNAction* action)
{
    auto* item = dynamic_cast<GNMixerControllerEffectMenuItem*>(action ? action->getMenuItem() : nullptr);
    GNAudioPlugInDescription* description = item ? item->getPlugInDescription() : nullptr;
    return description ? description->createProcessor() : nullptr;
}

void GNAudioMixerControllerComponent::showEffectInPullDown(GNPullDownButton* pullDown, GNAudioProcessor* processor,
    GNMenu* menu, const char* emptyToolTip)
{
    GNString* name = processor ? getNameOfProcessor(processor) : nullptr;
    pullDown->setStringValue(name ? name : GNString::getEmptyString());
    pullDown->setToolTip(name ? name : GNString::createWithCString(emptyToolTip));
    // A null menu leaves the pull-down with the menu it already has.
    if (menu)
        pullDown->setMenu(menu);
    pullDown->setResponder(this);
    // Subclasses compare against this exact name in performAction to open the editor, so the two
    // spellings have to change together.
    pullDown->setActionName(GNString::createStaticWithConstCString("GNAudioMixerEditPlugIn"));
    // An empty slot sends no edit action on a click, since there is no effect to open.
    pullDown->setSendsActionOnClick(processor != nullptr);
}

void GNAudioMixerControllerComponent::initObject()
{
    GNResponder::initObject();
    // detach gives up the new view's reference and adopt takes it over without another retain, so
    // the count stays balanced.
    _componentView = GNRef<GNView>::adopt(GNView::allocAndInit().detach());
    _componentView->setFrame(0, 0, 100, 800);
}

void GNAudioMixerControllerComponent::releaseObjects()
{
    // The view leaves its superview while the reference still holds it; after the reset it could
    // no longer be reached from here.
    if (_componentView && _componentView->getSuperview())
        _componentView->removeFromSuperview();
    _componentView.reset();
    _window.reset();
    GNResponder::releaseObjects();
}

// A subclass has to override this: the base has no definition, and loadComponentView asks for the
// name first.
GNString* GNAudioMixerControllerComponent::getComponentViewName()
{
    GN_ASSERT_TEXT(false, "0");
    return nullptr;
}

GNAudioMixerController* GNAudioMixerControllerComponent::getMixerController()
{
    return nullptr;
}

void GNAudioMixerControllerComponent::loadComponentView()
{
    GNString* name = getComponentViewName();
    // Only the views are taken: the definition's window needs no native window.
    GNWindow::NoNativeWindowsScope noNativeWindows;
    // Offers this object to the definition as "Files Owner", which is how _window gets connected
    // during the load.
    GNDictionary* table = GNDictionary::create();
    table->setObjectForKey(this, GNString::createStaticWithConstCString("Files Owner"));
    if (!GNUIDLoader::loadUserInterface(name, table))
        GNException::raiseWithFormat("GNResourceException", "%s not found.", name->getCString());
    if (!_window)
        GNException::raiseWithFormat("GNResourceException", "%s: window not connected.", name->getCString());
    GN_ASSERT_TEXT(_componentView, "_componentView");
    // The local reference keeps the window alive while its views are moved, and clearing the
    // member means the component does not hold the window after loading.
    GNRef<GNWindow> window = _window.get();
    _window.reset();
    _size = window->getContentSize();
    GNRootView* root = window->getRootView();
    const GNRect bounds = root->getBounds();
    _componentView->setFrame(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    // Loops over a copy, because moving a view takes it out of the root's subviews. With a live
    // list of A, B and C, moving A would shift B to index 0 and the loop would go on with C.
    GNList* subviews = GNList::createWithList(root->getSubviews());
    for (int32_t i = 0; i < subviews->getCount(); ++i) {
        auto* view = static_cast<GNView*>(subviews->getObjectAtIndex(i));
        view->moveToSuperview(_componentView);
        // Wires the root's direct subviews only, not controls nested deeper. A control that got a
        // responder from the definition keeps it, along with its own action name.
        if (auto* control = dynamic_cast<GNControl*>(view); control && !control->getResponder()) {
            control->setResponder(this);
            control->setActionName(getComponentActionName());
        }
    }
    // The window served only to carry the views; released with the scope.
}

// The content size recorded at load time, (0, 0) before it; setComponentFrame does not change it.
GNSize GNAudioMixerControllerComponent::getSize()
{
    return _size;
}

void GNAudioMixerControllerComponent::attachComponentView(GNView* superview)
{
    GN_ASSERT_TEXT(_componentView, "_componentView");
    GN_ASSERT_TEXT(_componentView->getSuperview() == nullptr, "_componentView->getSuperview() == 0");
    superview->addSubview(_componentView);
}

// The component keeps its own reference, so the detached view can be attached again later.
void GNAudioMixerControllerComponent::detachComponentView()
{
    GN_ASSERT_TEXT(_componentView, "_componentView");
    GN_ASSERT_TEXT(_componentView->getSuperview() != nullptr, "_componentView->getSuperview() != 0");
    _componentView->removeFromSuperview();
}

void GNAudioMixerControllerComponent::setComponentFrame(float x, float y, float width, float height)
{
    if (!_componentView)
        return;
    const GNRect frame = _componentView->getFrame();
    // A layout pass that repeats the same four values leaves the view untouched; one differing
    // value sets the whole frame.
    if (frame.origin.x != x || frame.origin.y != y || frame.size.width != width || frame.size.height != height)
        _componentView->setFrame(x, y, width, height);
}

bool GNAudioMixerControllerComponent::isComponentViewAttached()
{
    return _componentView && _componentView->getSuperview();
}

void GNAudioMixerControllerComponent::updateComponent()
{
}

// Breaks the ring of component, view, control and back to the component as responder. Dropping the
// outside references alone would leave these three holding each other.
void GNAudioMixerControllerComponent::disconnectComponent()
{
    if (_componentView)
        _componentView->disconnect();
}
