/*
 * Builds the "Wave View" window and passes the settings of its control strip on to the wave view.
 * The window is made when it is first shown, and its creation ends by copying the initial settings
 * into the view. After that the track count field and the switches send one shared action, which
 * copies the settings again and, while the window is visible, lets the view follow the current
 * position and redraw.
 */
#include "Common/UserInterface/SVTestWaveViewController.h"

#include "Common/UserInterface/SVTestWaveView.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_ROOT_CLASS(SVTestWaveViewController) { }

namespace {

constexpr const char* kUpdateAction = "UpdateTheTestWaveView";
// Width and height follow the window.
constexpr int32_t kFollowsWindowSize = 18;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

// The static local is made on the first call, and detach() gives up the owning reference so that
// no destructor releases the object at exit.
SVTestWaveViewController* SVTestWaveViewController::getSharedInstance()
{
    // Kept for the life of the program: never released.
    static SVTestWaveViewController* shared = SVTestWaveViewController::allocAndInit().detach();
    return shared;
}

void SVTestWaveViewController::releaseObjects()
{
    _waveView.reset();
    _trackCountField.reset();
    _syncPhaseSwitch.reset();
    _separateSwitch.reset();
    _stereoSwitch.reset();
    GNWindowController::releaseObjects();
}

void SVTestWaveViewController::showWaveWindow()
{
    // Builds on the first call, and again if the window has gone since; otherwise the existing one
    // only comes to the front.
    if (!_windowBuilt || !getWindow()) {
        _windowBuilt = true;
        createWindow();
    }
    getWindow()->makeKeyAndOrderFront();
}

void SVTestWaveViewController::createWindow()
{
    GNViewController::createWindow();
    GNWindow* window = getWindow();
    window->setContentSize(GNSize { 1830, 620 });
    window->setContentOrigin(50, 520);
    window->setTitle(str("Wave View"));
    const GNSize content = window->getContentSize();

    GNScrollView* scrollView = GNScrollView::create();
    // Leaves a strip 30 high for the controls, which sit at a y of 5.
    scrollView->setFrame(0, 30, content.width, content.height - 30);
    scrollView->setAutoresizingMask(kFollowsWindowSize);
    scrollView->setHasHorizontalScroller(true);
    scrollView->setHasVerticalScroller(true);
    scrollView->setKeepsSpaceForWindowResizeButton(true);
    scrollView->createZoomButtons();
    GNOwned<SVTestWaveView> view = SVTestWaveView::allocAndInit();
    view->setFrame(0, 0, 1830, 570);
    // Stored while the local owner still holds the view, as takeSettings() and performAction()
    // reach it through this member.
    _waveView = view.get();
    scrollView->setDocumentView(view.get());
    window->addView(scrollView);

    _trackCountField = GNTextField::create();
    _trackCountField->setFrame(30, 5, 50, 18);
    _trackCountField->setActionName(str(kUpdateAction));
    _trackCountField->setResponder(this);
    _trackCountField->setTextAlignment(2);
    _trackCountField->setIntValue(1);
    window->addView(_trackCountField);
    auto makeSwitch = [this, window](const char* title, float x) {
        GNSwitchButton* button = GNSwitchButton::create();
        button->setFrame(x, 5, 90, 20);
        button->setTitle(str(title));
        button->setIntValue(0);
        button->setActionName(str(kUpdateAction));
        button->setResponder(this);
        window->addView(button);
        return button;
    };
    // Each switch is 90 wide and starts 96 after the one before, leaving gaps of 6; a longer title
    // needs the later positions moved too.
    _separateSwitch = makeSwitch("Separate", 86);
    _syncPhaseSwitch = makeSwitch("Sync Phase", 182);
    _stereoSwitch = makeSwitch("Stereo", 278);
    // Has to come last: it reads the controls made above and writes to the view.
    takeSettings();
}

void SVTestWaveViewController::takeSettings()
{
    if (!_waveView)
        return;
    // The number is passed on unchecked; with a count below 1 the view draws its background and
    // lines but no waves.
    _waveView->setTrackCount(_trackCountField ? _trackCountField->getIntValue() : 1);
    _waveView->setSyncPhase(_syncPhaseSwitch && _syncPhaseSwitch->getIntValue() != 0);
    _waveView->setStereo(_stereoSwitch && _stereoSwitch->getIntValue() != 0);
}

bool SVTestWaveViewController::validateAction(GNString* actionName)
{
    return (actionName && actionName->isEqualToCString(kUpdateAction)) || GNWindowController::validateAction(actionName);
}

void SVTestWaveViewController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Other actions, and those without a name, go to the window controller and leave the settings
    // alone.
    if (!name || !name->isEqualToCString(kUpdateAction)) {
        GNWindowController::performAction(action);
        return;
    }
    // Taken even while the window is hidden, so the view has the current settings when it is next
    // shown; only following the position waits for a visible window.
    takeSettings();
    if (GNWindow* window = getWindow(); window && window->isVisible() && _waveView)
        _waveView->followCurrentPosition();
}
