/*
 * Keeps one shared window controller whose graph view shows the equalizers announced by the
 * selected-equalizer notification. The view is made with the controller and filled by
 * handleNotification, while the window is made only when showGraphWindow first needs it. The
 * view's redraw timer is started by showing the window and stopped by hiding or closing it.
 * Closing also empties the view and takes it out of the window, so it can be put into a new one.
 */
#include "GNAudio/UserInterface/GNAudioEqualizerGraphCtrl.h"

#include "GNAudio/GNParametricEqualizer.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphView.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNAudioEqualizerGraphCtrl, GNWindowController)
{
}

namespace {

// Title bar and close box.
constexpr int32_t kGraphWindowStyle = 5;
constexpr float kGraphWidth = 300;
constexpr float kGraphHeight = 200;

GNAudioEqualizerGraphCtrl* sharedController = nullptr;

GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

}  // namespace

GNAudioEqualizerGraphCtrl::GNAudioEqualizerGraphCtrl() = default;

GNAudioEqualizerGraphCtrl::~GNAudioEqualizerGraphCtrl() = default;

GNAudioEqualizerGraphCtrl* GNAudioEqualizerGraphCtrl::getSharedController()
{
    // Made on first use. detach hands the reference over to the static pointer, so the controller
    // outlives this call.
    if (!sharedController)
        sharedController = GNAudioEqualizerGraphCtrl::allocAndInit().detach();
    return sharedController;
}

void GNAudioEqualizerGraphCtrl::closeSharedController()
{
    // Tests the pointer instead of calling getSharedController, which would make a controller just
    // to close it.
    if (sharedController)
        sharedController->close();
}

GNString* GNAudioEqualizerGraphCtrl::getSelectedEqualizerNotificationName()
{
    return key("GNAudioMixerSelectedEqualizerNotification");
}

void GNAudioEqualizerGraphCtrl::initObject()
{
    GNWindowController::initObject();
    // The graph follows the mixer from the start, before its window exists.
    _graphView = GNRef<GNAudioEqualizerGraphView>::adopt(GNAudioEqualizerGraphView::allocAndInit().detach());
    _graphView->setFrame(0, 0, kGraphWidth, kGraphHeight);
    // Makes the view follow the window, which createWindow allows to be resized in both
    // directions.
    _graphView->setAutoresizingMask(GNViewWidthSizable | GNViewHeightSizable);
    GNNotificationCenter::getDefaultCenter()->addObserver(this, getSelectedEqualizerNotificationName(), nullptr);
}

void GNAudioEqualizerGraphCtrl::releaseObjects()
{
    // Observation ends first, so that no notification can fill the view while it is being taken
    // down. The timer is stopped before the view is let go.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    if (_graphView) {
        _graphView->stopRedrawTimer();
        _graphView->removeAllEqualizers();
    }
    _graphView.reset();
    _title.reset();
    GNWindowController::releaseObjects();
}

void GNAudioEqualizerGraphCtrl::close()
{
    // Holds a reference until the base class has finished closing, in case closing drops the last
    // other one.
    GNRef<GNAudioEqualizerGraphCtrl> keep(this);
    if (_graphView) {
        _graphView->stopRedrawTimer();
        _graphView->removeAllEqualizers();
        _graphView->setSelectedEqualizer(nullptr);
        // Taken out before the window closes: the controller keeps the view for later, and
        // notifications may go on filling it meanwhile.
        if (_graphView->getSuperview())
            _graphView->removeFromSuperview();
    }
    GNWindowController::close();
}

void GNAudioEqualizerGraphCtrl::createWindow()
{
    createWindowWithStyle(kGraphWindowStyle);
    GNWindow* window = getWindow();
    window->setContentSizeFloat(kGraphWidth, kGraphHeight);
    window->setIsWidthSizable(true);
    window->setIsHeightSizable(true);
    // A notification may have set the title before there was a window; it is applied here, since
    // handleNotification could only store it.
    if (_title)
        window->setTitle(_title);
    if (!_graphView)
        return;
    if (_graphView->getSuperview())
        _graphView->removeFromSuperview();
    // Set back to the starting size because the view may have been resized along with an earlier
    // window; it must match the content size of 300 by 200 when it is added.
    _graphView->setFrame(0, 0, kGraphWidth, kGraphHeight);
    window->getRootView()->addSubview(_graphView);
}

void GNAudioEqualizerGraphCtrl::showGraphWindow()
{
    if (!getWindow())
        createWindow();
    getWindow()->makeKeyAndOrderFront();
    if (_graphView)
        _graphView->startRedrawTimer();
}

void GNAudioEqualizerGraphCtrl::windowDidHide()
{
    GNWindowController::windowDidHide();
    // Only the redrawing stops. The equalizers stay in the view, so showGraphWindow can bring it
    // back by starting the timer again.
    if (_graphView)
        _graphView->stopRedrawTimer();
}

void GNAudioEqualizerGraphCtrl::handleNotification(GNNotification* notification)
{
    if (!notification || !notification->getName()->isEqual(getSelectedEqualizerNotificationName())) {
        GNWindowController::handleNotification(notification);
        return;
    }
    GNDictionary* info = notification->getUserInfo();
    // A missing dictionary, or an entry that is not a list, gives null, which empties the graph
    // below.
    auto* processors = info ? dynamic_cast<GNList*>(info->getObjectForKey(key("processors"))) : nullptr;
    // The view is rebuilt only when the list differs from the one it shows, so moving the
    // selection within the same list leaves its equalizers in place. Entries of other processor
    // types are skipped.
    if (_graphView && (!processors || !processors->isEqual(_graphView->getEqualizers()))) {
        _graphView->removeAllEqualizers();
        for (int32_t i = 0; processors && i < processors->getCount(); ++i)
            if (auto* equalizer = dynamic_cast<GNParametricEqualizer*>(processors->getObjectAtIndex(i)))
                _graphView->addEqualizer(equalizer);
    }
    if (auto* title = info ? dynamic_cast<GNString*>(info->getObjectForKey(key("title"))) : nullptr) {
        // With the untranslated format, the title "Bass" becomes "EQ: Bass". Without a title in
        // the dictionary the previous one stays.
        _title = GNString::createWithFormatString(GNGetLocalizedString("EQ: %@", "AudioMixer"), title);
        if (getWindow())
            getWindow()->setTitle(_title);
    }
    // Comes after the list has been brought up to date, so the equalizer to select can already be
    // in the view. Without one, no new selection is set here.
    if (auto* current = info ? dynamic_cast<GNParametricEqualizer*>(info->getObjectForKey(key("currentProcessor")))
                             : nullptr;
        current && _graphView)
        _graphView->setSelectedEqualizer(current);
}
