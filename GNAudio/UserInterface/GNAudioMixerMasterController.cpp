#include "GNAudio/UserInterface/GNAudioMixerMasterController.h"

#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterIOController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackIOController.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(GNAudioMixerMasterController, GNResponder)
{
}

GNAudioMixerMasterController::GNAudioMixerMasterController() = default;

GNAudioMixerMasterController::~GNAudioMixerMasterController() = default;

void GNAudioMixerMasterController::initObject()
{
    GNResponder::initObject();
    _masterView = GNRef<GNView>::adopt(GNView::allocAndInit().detach());
    _masterView->setFrame(0, 0, 100, 800);
    _ioController
        = GNRef<GNAudioMixerMasterIOController>::adopt(GNAudioMixerMasterIOController::allocAndInit().detach());
    _ioController->setMasterController(this);
    _ioController->loadComponentView();
}

void GNAudioMixerMasterController::releaseObjects()
{
    if (_masterView && _masterView->getSuperview())
        _masterView->removeFromSuperview();
    _masterView.reset();
    _ioController.reset();
    GNResponder::releaseObjects();
}

void GNAudioMixerMasterController::disconnectMasterSection()
{
    if (_ioController)
        _ioController->disconnectComponent();
}

void GNAudioMixerMasterController::attachMasterView(GNView* superview)
{
    GN_ASSERT_TEXT(superview, "superview");
    GN_ASSERT_TEXT(_masterView, "_masterView");
    GN_ASSERT_TEXT(_masterView->getSuperview() == nullptr, "_masterView->getSuperview() == 0");
    superview->addSubview(_masterView);
}

void GNAudioMixerMasterController::updateMasterSection()
{
    GN_ASSERT_TEXT(_masterView && _masterView->getSuperview(), "_masterView && _masterView->getSuperview()");
    GNAudioMixerController* window = getMixerController();
    const GNRect container = _masterView->getSuperview()->getBounds();
    const GNPoint origin = window ? window->getStripOrigin() : GNPoint { 6, 6 };
    _masterView->setFrame(container.origin.x + origin.x, container.origin.y + origin.y, container.size.width,
        container.size.height);
    if (!_ioController->isComponentViewAttached())
        _ioController->attachComponentView(_masterView);
    const GNRect bounds = _masterView->getBounds();
    float y = bounds.origin.y;
    if (window && window->getNumberOfTrackStrips() > 0) {
        // Level with the strips' input/output sections.
        GNAudioMixerTrackIOController* stripIO = window->getTrackStripAtIndex(0)->getInputOutputComponent();
        if (GNView* view = stripIO ? stripIO->getComponentView() : nullptr; view && view->getSuperview())
            y = view->getSuperview()->convertPointToView(view->getFrame().origin, _masterView).y;
        _ioController->updateComponent();
    }
    _ioController->setComponentFrame(bounds.origin.x, y, bounds.size.width, bounds.size.height);
}

void GNAudioMixerMasterController::setMixerController(GNAudioMixerController* controller)
{
    _mixerController = controller;
}

GNAudioMixerController* GNAudioMixerMasterController::getMixerController() const
{
    return _mixerController.get();
}
