#include "Common/UserInterface/SVDazuViewController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVDazuViewController, GNWindowController)
{
    declaration.toOneRelationship("_dazuView", &SVDazuViewController::_dazuView, "SVDazuView");
}

namespace {

// The margin around the window's content.
constexpr float kMargin = 12;

SVSonavireApplication* sonavireApplication()
{
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

} // namespace

void SVDazuViewController::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _dazuView.reset();
    GNWindowController::releaseObjects();
}

void SVDazuViewController::setDazuView(SVDazuView* view)
{
    _dazuView = view;
}

GNScrollView* SVDazuViewController::getScrollView() const
{
    return _dazuView ? dynamic_cast<GNScrollView*>(_dazuView->getEnclosingScrollView()) : nullptr;
}

void SVDazuViewController::createWindow()
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, SVArrangement::getToneScaleDidChangeNotificationName(), nullptr);
    center->addObserver(this, SVArrangement::getTimeScaleDidChangeNotificationName(), nullptr);
    center->addObserver(this, SVArrangement::getTimeScaleDidTempChangeNotificationName(), nullptr);
}

void SVDazuViewController::windowDidBecomeKey()
{
    if (!_dazuView) {
        GNWindowController::windowDidBecomeKey();
        return;
    }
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
    GNWindowController::windowDidShow();
    layoutViews();
}

void SVDazuViewController::willLayoutViews() { }

void SVDazuViewController::layoutViews()
{
    willLayoutViews();
    GNWindow* window = getWindow();
    GNScrollView* scrollView = getScrollView();
    if (!window || !scrollView)
        return;
    const GNSize content = window->getContentSize();
    const float top = kMargin;
    scrollView->setFrame(-1, top, content.width + 2, content.height - top + 1);
    if (GNRootView* root = window->getRootView())
        root->setNeedsDisplay();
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
    GNWindowController::close();
}

GNRect SVDazuViewController::getToolBarFrame()
{
    GN_NOT_IMPLEMENTED();
    return GNRect {};
}

void SVDazuViewController::updateInspectors(int32_t) { }
