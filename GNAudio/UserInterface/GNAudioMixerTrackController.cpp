/*
 * Builds one channel strip and keeps its stack of equalizers, inserts, aux sends and input/output
 * section in step with the mixer. initObject makes one component of each kind, and updateStrip
 * adds more when the mixer has more slots. setTrack and setMixerController only store what they
 * get; updateStrip must run afterwards to hand out the slots, attach or detach views and lay out
 * the stack. The window's show flags decide which sections take part, in getStripSize as well as
 * in updateStrip, so the two must agree.
 */
#include "GNAudio/UserInterface/GNAudioMixerTrackController.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerEqualizer.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackAuxController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackEQController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackIOController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackInsertController.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNView.h"

#include <algorithm>

GN_DEFINE_CLASS(GNAudioMixerTrackController, GNResponder)
{
}

GNAudioMixerTrackController::GNAudioMixerTrackController() = default;

GNAudioMixerTrackController::~GNAudioMixerTrackController() = default;

void GNAudioMixerTrackController::initObject()
{
    GNResponder::initObject();
    // The lists must exist before addComponent fills them below.
    _equalizerComponents = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    _insertComponents = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    _auxComponents = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    _trackView = GNRef<GNView>::adopt(GNView::allocAndInit().detach());
    // A provisional frame; updateStrip replaces it with the place and size the window gives.
    _trackView->setFrame(0, 0, 100, 800);
    _ioController = GNRef<GNAudioMixerTrackIOController>::adopt(GNAudioMixerTrackIOController::allocAndInit().detach());
    _ioController->setStrip(this);
    _ioController->loadComponentView();
    // One component of each kind is made at once, so getStripSize has a view to measure before the
    // first updateStrip. The temporary reference lasts until the statement ends, when the
    // component is already in its list.
    addComponent(_equalizerComponents, GNAudioMixerTrackEQController::allocAndInit().get());
    addComponent(_insertComponents, GNAudioMixerTrackInsertController::allocAndInit().get());
    addComponent(_auxComponents, GNAudioMixerTrackAuxController::allocAndInit().get());
}

void GNAudioMixerTrackController::addComponent(GNList* components, GNAudioMixerTrackControllerComponent* component)
{
    // The strip is set first, so the component can reach it while its view loads.
    component->setStrip(this);
    component->loadComponentView();
    components->addObject(component);
}

namespace {

// Gives the component its slot (null drops it).
void assignSlot(GNAudioMixerTrackControllerComponent* component, GNAudioMixerTrack* track, GNAudioMixer* mixer,
    int32_t index, bool keep)
{
    // The component's class decides where the slot comes from: equalizers and inserts belong to
    // the track, aux buses to the mixer. An equalizer gets its slot and the slot's processor
    // separately, because it listens to the processor for parameter changes; null for both ends
    // that listening.
    if (auto* equalizer = dynamic_cast<GNAudioMixerTrackEQController*>(component)) {
        GNAudioMixerEqualizer* slot = keep && track ? track->getEqualizerAtIndex(index) : nullptr;
        equalizer->setEqualizer(slot);
        equalizer->setEqualizerProcessor(slot ? slot->getProcessor() : nullptr);
    } else if (auto* insert = dynamic_cast<GNAudioMixerTrackInsertController*>(component)) {
        insert->setInsert(keep && track ? track->getInsertAtIndex(index) : nullptr);
    } else if (auto* aux = dynamic_cast<GNAudioMixerTrackAuxController*>(component)) {
        aux->setAux(keep && mixer ? mixer->getAuxAtIndex(index) : nullptr);
    }
}

}  // namespace

void GNAudioMixerTrackController::releaseObjects()
{
    // The view is taken out of its superview while _trackView still refers to it; after the reset
    // below the strip could no longer reach it.
    if (_trackView && _trackView->getSuperview())
        _trackView->removeFromSuperview();
    _track.reset();
    _ioController.reset();
    _equalizerComponents.reset();
    _insertComponents.reset();
    _auxComponents.reset();
    _trackView.reset();
    GNResponder::releaseObjects();
}

void GNAudioMixerTrackController::setTrack(GNAudioMixerTrack* track)
{
    // The components still hold the slots of the previous track until updateStrip runs.
    _track = track;
}

void GNAudioMixerTrackController::attachStripView(GNView* stripsView)
{
    // Attaching twice is a caller's error; isStripViewAttached tells the state beforehand.
    GN_ASSERT_TEXT(_trackView, "_trackView");
    GN_ASSERT_TEXT(_trackView->getSuperview() == nullptr, "_trackView->getSuperview() == 0");
    stripsView->addSubview(_trackView);
}

void GNAudioMixerTrackController::detachStripView()
{
    GN_ASSERT_TEXT(_trackView, "_trackView");
    GN_ASSERT_TEXT(_trackView->getSuperview(), "_trackView->getSuperview()");
    _trackView->removeFromSuperview();
}

bool GNAudioMixerTrackController::isStripViewAttached()
{
    return _trackView && _trackView->getSuperview();
}

GNSize GNAudioMixerTrackController::getStripSize()
{
    // Heights add up and the width is the largest. With an input/output section of 90 by 200 and
    // two shown equalizers of 100 by 50, the size goes from 90 by 200 to 100 by 300. Without a
    // window only the input/output section adds height.
    GNSize size { 0, 0 };
    GNAudioMixerController* window = getMixerController();
    if (!window || window->showsInputOutputSection())
        size = _ioController->getSize();
    GNAudioMixer* mixer = window ? window->getMixer() : nullptr;
    struct Kind {
        GNList* components;
        bool shown;
        int32_t count;
    };
    const Kind kinds[] = {
        { _equalizerComponents, window && window->showsEqualizers(), mixer ? mixer->getNumberOfEqualizers() : 0 },
        { _insertComponents, window && window->showsInserts(), mixer ? mixer->getNumberOfInserts() : 0 },
        { _auxComponents, window && window->showsAuxSends(), mixer ? mixer->getNumberOfAuxs() : 0 },
    };
    for (const Kind& kind : kinds) {
        if (kind.components->getCount() == 0)
            continue;
        // The first component stands for its whole kind, so the components of one kind are
        // expected to share one height.
        const GNSize first
            = static_cast<GNAudioMixerControllerComponent*>(kind.components->getObjectAtIndex(0))->getSize();
        if (kind.shown && mixer)
            size.height += float(kind.count) * first.height;
        // The width counts even when the kind is hidden, so showing or hiding a slot section does
        // not change the strip's width.
        size.width = std::max(size.width, first.width);
    }
    return size;
}

GNList* GNAudioMixerTrackController::getAllComponents()
{
    GNList* all = GNList::create();
    // Appended in the order of the stack and then reversed, so the input/output section comes
    // first and the first equalizer last.
    all->addObjectsFromList(_equalizerComponents);
    all->addObjectsFromList(_insertComponents);
    all->addObjectsFromList(_auxComponents);
    all->addObject(_ioController);
    all->reverseObjects();
    return all;
}

void GNAudioMixerTrackController::updateStrip()
{
    GNAudioMixerController* window = getMixerController();
    GNAudioMixer* mixer = window ? window->getMixer() : nullptr;
    GNList* kinds[] = { _equalizerComponents, _insertComponents, _auxComponents };
    // Without a mixer there are no counts or show flags to go by. The components drop their slots,
    // and views and frames stay as they are.
    if (!mixer) {
        for (GNList* components : kinds)
            for (int32_t i = 0; i < components->getCount(); ++i)
                assignSlot(static_cast<GNAudioMixerTrackControllerComponent*>(components->getObjectAtIndex(i)),
                    nullptr, nullptr, i, false);
        return;
    }
    struct Kind {
        GNList* components;
        int32_t count;
        bool shown;
        GNAudioMixerTrackControllerComponent* (*make)();
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Kind.
    const Kind slotKinds[] = {
        { _equalizerComponents, mixer->getNumberOfEqualizers(), window->showsEqualizers(),
            [] { return static_cast<GNAudioMixerTrackControllerComponent*>(GNAudioMixerTrackEQController::create()); } },
        { _insertComponents, mixer->getNumberOfInserts(), window->showsInserts(),
            [] { return static_cast<GNAudioMixerTrackControllerComponent*>(GNAudioMixerTrackInsertController::create()); } },
        { _auxComponents, mixer->getNumberOfAuxs(), window->showsAuxSends(),
            [] { return static_cast<GNAudioMixerTrackControllerComponent*>(GNAudioMixerTrackAuxController::create()); } },
    };
    for (const Kind& kind : slotKinds) {
        // Components are never removed: the surplus is only detached.
        while (kind.components->getCount() < kind.count)
            addComponent(kind.components, kind.make());
        // The loop runs over the surplus too. With three components and a count of two, index 2 is
        // unused: its view is detached and its slot becomes null.
        for (int32_t i = 0; i < kind.components->getCount(); ++i) {
            auto* component = static_cast<GNAudioMixerTrackControllerComponent*>(kind.components->getObjectAtIndex(i));
            const bool used = kind.shown && i < kind.count;
            // Views are attached or detached only when the state differs, so repeated updates
            // leave them in place.
            if (used && !component->isComponentViewAttached())
                component->attachComponentView(_trackView);
            else if (!used && component->isComponentViewAttached())
                component->detachComponentView();
            // A hidden section loses its slots as well, so a hidden equalizer no longer follows
            // its processor. The slot is set before the layout loop below calls updateComponent,
            // which reads it.
            assignSlot(component, _track, mixer, i, used);
        }
    }
    if (window->showsInputOutputSection()) {
        if (!_ioController->isComponentViewAttached())
            _ioController->attachComponentView(_trackView);
    } else if (_ioController->isComponentViewAttached()) {
        _ioController->detachComponentView();
    }
    const int32_t index = window->getIndexOfTrackStrip(this);
    const GNSize size = window->getTrackStripSize();
    const GNPoint origin = window->getStripOrigin();
    const GNRect frame = _trackView->getFrame();
    // Strips stand side by side: with an origin of 10, a width of 100 and index 3, x is 310. A
    // negative index, for a strip the window does not find, counts as 0.
    const float x = origin.x + float(std::max(index, 0)) * size.width;
    // The frame is set only when a value differs, which spares the view needless changes.
    if (frame.origin.x != x || frame.origin.y != origin.y || frame.size.width != size.width
        || frame.size.height != size.height)
        _trackView->setFrame(x, origin.y, size.width, size.height);
    // The stack from the top: slot sections first, the input/output section
    // at the bottom.
    float y = 0;
    // The lists run here from top to bottom, the reverse of getAllComponents. Two equalizers of
    // height 50 above the input/output section get y 0 and 50, and the section gets 100.
    GNList* stack = GNList::create();
    stack->addObjectsFromList(_equalizerComponents);
    stack->addObjectsFromList(_insertComponents);
    stack->addObjectsFromList(_auxComponents);
    stack->addObject(_ioController);
    for (int32_t i = 0; i < stack->getCount(); ++i) {
        auto* component = static_cast<GNAudioMixerControllerComponent*>(stack->getObjectAtIndex(i));
        // Detached components take no room and are not refreshed, so y must not advance for them.
        if (!component->isComponentViewAttached())
            continue;
        const GNSize componentSize = component->getSize();
        component->setComponentFrame(0, y, componentSize.width, componentSize.height);
        component->updateComponent();
        y += componentSize.height;
    }
}

void GNAudioMixerTrackController::disconnectStrip()
{
    // Goes through the surplus and hidden components too, since their controls stay connected
    // while detached.
    GNList* components = getAllComponents();
    for (int32_t i = 0; i < components->getCount(); ++i)
        static_cast<GNAudioMixerControllerComponent*>(components->getObjectAtIndex(i))->disconnectComponent();
}

void GNAudioMixerTrackController::scrollStripToVisible()
{
    // The frame is in the superview's coordinates, so it is the superview that scrolls.
    if (_trackView && _trackView->getSuperview())
        _trackView->getSuperview()->scrollRectToVisible(_trackView->getFrame());
}

void GNAudioMixerTrackController::setMixerController(GNAudioMixerController* controller)
{
    // Held weakly: the window can go away first, and getMixerController then returns null.
    _mixerController = controller;
}

GNAudioMixerController* GNAudioMixerTrackController::getMixerController() const
{
    return _mixerController.get();
}
