/*
 * Keeps one window per audio processor and runs the life of the editor inside it.
 * openPanelForProcessor looks in the shared list of open panels; failing that it makes a panel,
 * gives it the processor, lists it and calls createWindow, which goes on to setUpController. There
 * the editor is built, fitted to the window and polled by a repeating timer. Hiding the window
 * goes the other way: tearDownController stops the timer and closes the editor, then the processor
 * is let go and the panel leaves the list.
 */
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"

#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNAudioProcessorController.h"
#include "GNAudio/UserInterface/GNAudioProcessorVSTController.h"
#include "GNAudio/UserInterface/GNGenericAudioProcessorCtrl.h"
#include "GNAudio/UserInterface/GNVstPlugInView.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNAudioProcessorPanel, GNWindowController)
{
    // The mixer, below the user-interface layer, reads the processor by key.
    declaration.toOneRelationship("_processor", &GNAudioProcessorPanel::_processor, "GNAudioProcessor");
}

namespace {

constexpr double kUpdateInterval = 0.05;
// Title bar, close box and minimise box.
constexpr int32_t kPanelStyleMask = 7;

// The open panels, one per processor; the list retains them. Made on first
// use and kept for the life of the process.
GNList* openPanels()
{
    static GNList* panels = GNList::allocAndInit().detach();
    return panels;
}

}  // namespace

GNAudioProcessorPanel::GNAudioProcessorPanel() = default;

GNAudioProcessorPanel::~GNAudioProcessorPanel() = default;

GNString* GNAudioProcessorPanel::getDidBecomeKeyNotificationName()
{
    return GNString::createStaticWithConstCString("GNAudioProcessorPanelDidBecomeKeyNotification");
}

double GNAudioProcessorPanel::getUpdateInterval()
{
    return kUpdateInterval;
}

// A null processor gives null at once; otherwise a panel whose own processor has been cleared
// would match it.
GNAudioProcessorPanel* GNAudioProcessorPanel::getPanelForProcessor(GNAudioProcessor* processor)
{
    GNList* panels = openPanels();
    for (int32_t i = 0; processor && i < panels->getCount(); ++i) {
        auto* panel = static_cast<GNAudioProcessorPanel*>(panels->getObjectAtIndex(i));
        if (panel->getProcessor() == processor)
            return panel;
    }
    return nullptr;
}

GNAudioProcessorPanel* GNAudioProcessorPanel::openPanelForProcessor(GNAudioProcessor* processor)
{
    GN_ASSERT(processor);
    GNAudioProcessorPanel* panel = getPanelForProcessor(processor);
    if (!panel) {
        // The processor is set before the window exists, so setProcessor only stores it and
        // createWindow then builds the editor. The list's reference keeps the panel alive once the
        // local one ends with this block.
        GNOwned<GNAudioProcessorPanel> made = GNAudioProcessorPanel::allocAndInit();
        made->setProcessor(processor);
        openPanels()->addObject(made.get());
        panel = made.get();
        panel->createWindow();
    }
    if (!panel->getWindow())
        panel->createWindow();
    panel->getWindow()->makeKeyAndOrderFront();
    return panel;
}

// The timer knows the panel only as a plain pointer, so it has to be stopped here before the panel
// goes away.
void GNAudioProcessorPanel::releaseObjects()
{
    tearDownController();
    _processor.reset();
    GNWindowController::releaseObjects();
}

void GNAudioProcessorPanel::setProcessor(GNAudioProcessor* processor)
{
    // The old editor is taken down while the old processor is still held. Without an editor only
    // the reference changes, which lets a panel take its processor before it has a window.
    const bool hadController = _controller;
    if (hadController)
        tearDownController();
    _processor = processor;
    if (hadController && processor)
        setUpController();
}

void GNAudioProcessorPanel::createWindow()
{
    createWindowWithStyle(kPanelStyleMask);
    GNWindow* window = getWindow();
    window->setIsWidthSizable(false);
    window->setIsHeightSizable(false);
    if (_processor)
        setUpController();
}

void GNAudioProcessorPanel::setUpController()
{
    GN_ASSERT(_processor);
    GNString* className = _processor->getControllerClassname();
    GNClassDescription* description = className ? getClassDescriptionWithName(className) : nullptr;
    // A null class name, an unknown class, a class that cannot create objects and an object of
    // another type all lead to a null controller here, and so to the generic editor below.
    GNObject* made = description && description->canCreateNewObject() ? description->createNewObject() : nullptr;
    auto* controller = dynamic_cast<GNAudioProcessorController*>(made);
    if (!controller) {
        // An editor nobody registered (a plug-in naming a class of another
        // host, say) is no reason to end the program: the generic editor
        // shows the processor's parameters instead.
        if (made)
            made->release();
        GNLog(description ? "%s does not return the name of class which can instantiate an object by it's name."
                          : "%s does not return the name of a registered class.",
            _processor->getObjectDescription()->getCString());
        controller = GNGenericAudioProcessorCtrl::allocAndInit().detach();
    }
    // Takes over the reference that came with the new object instead of adding one.
    _controller = GNRef<GNAudioProcessorController>::adopt(controller);
    controller->initWithOwner(this);
    controller->setDelegate(this);
    controller->setProcessor(_processor);
    GNView* view = controller->getView();
    GN_ASSERT_TEXT(view, "_controller->getView()");
    GNWindow* window = getWindow();
    GNRootView* root = window->getRootView();
    const GNSize size = view->getFrame().size;
    window->setContentSize(size);
    controller->insertViewIntoView(root, 0, 0, 0, 0);
    // An editor may adapt its view while it is put in place.
    const GNSize inserted = view->getFrame().size;
    // Say the view went in at 300 by 200 and is now 300 by 244: the window grows to match, with
    // the root's autoresizing off meanwhile, or the root could stretch the view by those 44 once
    // more.
    if (inserted.width != size.width || inserted.height != size.height) {
        const bool autoresizes = root->autoresizesSubviews();
        root->setAutoresizesSubviews(false);
        window->setContentSize(inserted);
        root->setAutoresizesSubviews(autoresizes);
    }
    window->setTitle(_processor->getName());
    _updateTimer = GNTimer::scheduledTimerWithFunction(&GNAudioProcessorPanel::updateTimerFired, this,
        kUpdateInterval, true);
    // Shows the current values at once instead of after the first timer interval.
    controller->updateAllParameters();
}

void GNAudioProcessorPanel::updateTimerFired(void* panel)
{
    if (GNAudioProcessorController* controller = static_cast<GNAudioProcessorPanel*>(panel)->_controller)
        controller->updateParameters();
}

// The timer stops first, so that no poll reaches an editor half taken down. The member is cleared
// before the editor is told to let go, so getController answers null during those calls, while the
// local reference keeps the editor alive until it is closed. A second call finds neither timer nor
// controller and does nothing.
void GNAudioProcessorPanel::tearDownController()
{
    if (_updateTimer) {
        _updateTimer->invalidate();
        _updateTimer.reset();
    }
    if (!_controller)
        return;
    GNRef<GNAudioProcessorController> controller = _controller.get();
    _controller.reset();
    controller->setDelegate(nullptr);
    controller->setProcessor(nullptr);
    controller->removeView();
    // The names of a definition the editor loaded hold it: closed, it lets
    // them go, or they and it would hold each other.
    controller->close();
}

void GNAudioProcessorPanel::windowDidBecomeKey()
{
    GNWindowController::windowDidBecomeKey();
    GNNotificationCenter::getDefaultCenter()->postNotification(getDidBecomeKeyNotificationName(), this, nullptr,
        GNPostWhenIdle, 0);
}

void GNAudioProcessorPanel::windowDidMove()
{
    GNWindowController::windowDidMove();
    if (auto* editor = dynamic_cast<GNAudioProcessorVSTController*>(_controller.get()))
        if (GNVstPlugInView* view = editor->getPlugInView())
            view->placeChildWindow();
}

void GNAudioProcessorPanel::windowDidHide()
{
    GNWindowController::windowDidHide();
    // The list may hold the last reference to the panel; this one keeps it alive until the method
    // returns.
    GNRef<GNAudioProcessorPanel> keep(this);
    tearDownController();
    _processor.reset();
    GNList* panels = openPanels();
    // Negative when the panel is not in the list, for instance when it hides a second time.
    const int32_t index = panels->getIndexOfObjectIdenticalTo(this);
    if (index >= 0)
        panels->removeObjectAtIndex(index);
}
