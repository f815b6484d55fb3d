/*
 * Builds one input/output component and a fixed set of aux returns, then lays them out in a master
 * view on each call of updateMasterSection. The owner sets the mixer controller and attaches the
 * master view first, since the layout asserts a superview and reads the mixer through the
 * controller. The input/output component lines up with that of the first strip, and the returns in
 * use stack above it. Before the section is dropped, disconnectMasterSection makes the controls
 * let go of their components.
 */
#include "GNAudio/UserInterface/GNAudioMixerMasterController.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterAuxController.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterIOController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackIOController.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNUserInterface/GNView.h"

#include <algorithm>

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
    _auxControllers = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    // Makes the full set whatever the mixer holds, so a change in the number of buses only
    // attaches or detaches views and loads no definition.
    for (int32_t i = 0; i < kAuxReturnCount; ++i) {
        GNOwned<GNAudioMixerMasterAuxController> aux = GNAudioMixerMasterAuxController::allocAndInit();
        aux->setMasterController(this);
        aux->loadComponentView();
        _auxControllers->addObject(aux.get());
    }
}

void GNAudioMixerMasterController::releaseObjects()
{
    if (_masterView && _masterView->getSuperview())
        _masterView->removeFromSuperview();
    _masterView.reset();
    _ioController.reset();
    _auxControllers.reset();
    GNResponder::releaseObjects();
}

// Has to run before the section is let go: releaseObjects drops the references but does not undo
// the controls' hold on their components.
void GNAudioMixerMasterController::disconnectMasterSection()
{
    if (_ioController)
        _ioController->disconnectComponent();
    // The list is tested in the loop condition, so a call after releaseObjects does nothing.
    for (int32_t i = 0; _auxControllers && i < _auxControllers->getCount(); ++i)
        static_cast<GNAudioMixerControllerComponent*>(_auxControllers->getObjectAtIndex(i))->disconnectComponent();
}

// Has to come before updateMasterSection. Attaching twice trips the assertion; the view leaves its
// superview again in releaseObjects.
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
    // Without a window the origin is (6, 6), the same values the mixer controller starts with.
    const GNPoint origin = window ? window->getStripOrigin() : GNPoint { 6, 6 };
    _masterView->setFrame(container.origin.x + origin.x, container.origin.y + origin.y, container.size.width,
        container.size.height);
    // Attached on the first pass and left in place; later passes only move it.
    if (!_ioController->isComponentViewAttached())
        _ioController->attachComponentView(_masterView);
    GNAudioMixer* mixer = window ? window->getMixer() : nullptr;
    const bool showsAuxs = window && window->showsAuxSends();
    const int32_t auxCount = mixer ? mixer->getNumberOfAuxs() : 0;
    if (auxCount > kAuxReturnCount) {
        // Static, so the message appears once per program run and not at each refresh.
        static bool logged = false;
        if (!logged) {
            logged = true;
            GNLog("The master section shows the returns of the first %d of %d aux buses.", kAuxReturnCount, auxCount);
        }
    }
    // Ten buses show 8 returns and three show 3; with the sends hidden or no mixer the count is 0
    // and the returns are detached.
    const int32_t shown = showsAuxs ? std::min(auxCount, kAuxReturnCount) : 0;
    for (int32_t i = 0; i < kAuxReturnCount; ++i) {
        auto* aux = static_cast<GNAudioMixerMasterAuxController*>(_auxControllers->getObjectAtIndex(i));
        if (i < shown) {
            if (!aux->isComponentViewAttached())
                aux->attachComponentView(_masterView);
            // mixer cannot be null here, because shown is above 0 only when a mixer reported
            // buses.
            aux->setAux(mixer->getAuxAtIndex(i));
        } else {
            if (aux->isComponentViewAttached())
                aux->detachComponentView();
            // Lets go of the bus, so a hidden return does not keep one from an earlier mixer
            // alive.
            aux->setAux(nullptr);
        }
    }
    const GNRect bounds = _masterView->getBounds();
    float y = bounds.origin.y;
    // With no strips to line up with, y stays at the top of the bounds and the input/output
    // controls are not refilled.
    if (window && window->getNumberOfTrackStrips() > 0) {
        // Level with the strips' input/output sections.
        GNAudioMixerTrackIOController* stripIO = window->getTrackStripAtIndex(0)->getInputOutputComponent();
        // The strip's frame is in its own superview's coordinates, so its origin is converted
        // before it can serve as a height here. While the strip's section is detached, y stays at
        // the top.
        if (GNView* view = stripIO ? stripIO->getComponentView() : nullptr; view && view->getSuperview())
            y = view->getSuperview()->convertPointToView(view->getFrame().origin, _masterView).y;
        _ioController->updateComponent();
    }
    _ioController->setComponentFrame(bounds.origin.x, y, bounds.size.width, bounds.size.height);
    // The returns stack upward from the input/output section, the first bus on top.
    for (int32_t i = shown - 1; i >= 0; --i) {
        auto* aux = static_cast<GNAudioMixerMasterAuxController*>(_auxControllers->getObjectAtIndex(i));
        const GNRect frame = aux->getComponentView()->getFrame();
        // Runs from the last return to the first. With y at 500 and three returns 40 high, indexes
        // 2, 1 and 0 land at 460, 420 and 380.
        y -= frame.size.height;
        aux->setComponentFrame(bounds.origin.x, y, frame.size.width, frame.size.height);
        // Comes after setAux in the loop above, so the pull-down shows the bus just assigned.
        aux->updateComponent();
    }
}

void GNAudioMixerMasterController::setMixerController(GNAudioMixerController* controller)
{
    _mixerController = controller;
}

// Null before setMixerController and once the controller is gone, so callers test it.
GNAudioMixerController* GNAudioMixerMasterController::getMixerController() const
{
    return _mixerController.get();
}
