/*
 * Shows the default audio device's processing load as a single bar in a small window. The first
 * show builds the window through createWindow, which also schedules a repeating timer. From then
 * on each tick comes back as an action to updateIfVisible, which refreshes the bar only while the
 * window can be seen. The shared panel sits in a file-level pointer that owns one reference until
 * discardSharedPanel gives it back.
 */
#include "GNAudio/UserInterface/GNSystemLoadPanel.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNUserInterface/GNAction.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>

GN_DEFINE_CLASS(GNSystemLoadPanel, GNWindowController)
{
    // The name must match the one createWindow hands to the timer, or the ticks would not reach
    // updateIfVisible.
    declaration.method("GNSystemLoadUpdateAction", &GNSystemLoadPanel::updateIfVisible);
}

namespace {

GNSystemLoadPanel* gSharedPanel = nullptr;

// Utility, closable, top level.
constexpr int32_t kPanelStyle = GNWindowStyleUtility | GNWindowStyleClosable | GNWindowStyleTopLevel;

} // namespace

GNSystemLoadPanel::GNSystemLoadPanel() = default;
GNSystemLoadPanel::~GNSystemLoadPanel() = default;

GNSystemLoadPanel* GNSystemLoadPanel::getSharedPanel()
{
    if (!gSharedPanel)
        gSharedPanel = allocAndInit().detach();  // kept for the process
    return gSharedPanel;
}

void GNSystemLoadPanel::discardSharedPanel()
{
    GNSystemLoadPanel* panel = gSharedPanel;
    if (!panel)
        return;
    // Cleared before the teardown, so a getSharedPanel call made while the window closes gets a
    // new panel and not the one going away.
    gSharedPanel = nullptr;
    // The timer holds the panel and the panel the timer: the timer goes
    // first.
    if (panel->_updateTimer)
        panel->_updateTimer->invalidate();
    panel->_updateTimer.reset();
    if (panel->getWindow())
        panel->close();
    panel->release();
}

void GNSystemLoadPanel::releaseObjects()
{
    // Covers a panel released without discardSharedPanel; after that call the timer is already
    // null and this step is skipped.
    if (_updateTimer)
        _updateTimer->invalidate();
    _updateTimer.reset();
    _deviceBar.reset();
    GNWindowController::releaseObjects();
}

void GNSystemLoadPanel::createWindow()
{
    createWindowWithStyle(kPanelStyle);
    GNWindow* window = getWindow();
    GN_ASSERT_TEXT(window, "_window");
    window->setIsWidthSizable(false);
    window->setIsHeightSizable(false);
    window->setContentSize(GNSize { 240, 44 });
    GNRootView* root = window->getRootView();

    GNRef<GNLabel> label = GNLabel::allocAndInit();
    label->setFrame(12, 9, 90, 18);
    label->setTitle(GNGetLocalizedString("Processor:", "SystemLoad"));
    root->addSubview(label);

    _deviceBar = GNProgressBar::allocAndInit();
    _deviceBar->setFrame(108, 12, 120, 20);
    _deviceBar->setMinValue(0);
    _deviceBar->setMaxValue(1);
    _deviceBar->setFloatValue(0.0f);
    root->addSubview(_deviceBar);

    window->setTitle(GNGetLocalizedString("System Load", "SystemLoad"));
    // A timer left from an earlier createWindow is stopped first, since the assignment below drops
    // the panel's only handle on it.
    if (_updateTimer)
        _updateTimer->invalidate();
    _updateTimer = GNTimer::scheduledTimerWithAction(
        GNString::createStaticWithConstCString("GNSystemLoadUpdateAction"), this, 1.0, true);
    update();
}

void GNSystemLoadPanel::show()
{
    if (!getWindow())
        createWindow();
    GN_ASSERT_TEXT(getWindow(), "_window");
    getWindow()->makeKeyAndOrderFront();
}

void GNSystemLoadPanel::update()
{
    // The bar exists only once createWindow has run, so show must come before a direct call.
    GN_ASSERT_TEXT(_deviceBar, "_deviceBar != 0");
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    const float load = device ? device->getProcessingLoad() : 0.0f;
    _deviceBar->setFloatValue(std::max(load, 0.0f));
}

void GNSystemLoadPanel::updateIfVisible(GNAction*)
{
    if (getWindow() && getWindow()->isVisible())
        update();
}
