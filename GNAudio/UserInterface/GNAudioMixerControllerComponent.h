#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"
#include "GNFoundation/GNGeometry.h"

class GNAction;
class GNAudioMixerController;
class GNAudioProcessor;
class GNPullDownButton;
class GNMenu;
class GNString;
class GNView;
class GNWindow;

// One part of a mixer strip or of the master section: a responder that
// loads a small interface definition by name, takes the views out of its
// window into a view of its own, refreshes its controls from the model on
// request and turns its controls' actions into model edits. The controls
// without a responder send "GNAudioMixerControllerComponentAction" to it.
// User-interface thread only.
class GNAudioMixerControllerComponent : public GNResponder {
    GN_DECLARE_CLASS(GNAudioMixerControllerComponent)
public:
    GNAudioMixerControllerComponent();
    ~GNAudioMixerControllerComponent() override;

    // Loads the definition: a missing one raises "GNResourceException"
    // "%@ not found.", one without a window "%@: window not connected.".
    // The window's content size becomes the component's size.
    virtual void loadComponentView();
    virtual GNString* getComponentViewName();
    virtual GNSize getSize();
    virtual void attachComponentView(GNView* superview);
    virtual void detachComponentView();
    // Changes the frame only when it differs.
    virtual void setComponentFrame(float x, float y, float width, float height);
    virtual bool isComponentViewAttached();
    virtual void updateComponent();
    // The controls let go of the component (they retain their responder),
    // so that the component and its views can go.
    void disconnectComponent();

    GNView* getComponentView() const { return _componentView; }
    // The window the component belongs to; null when it has none.
    virtual GNAudioMixerController* getMixerController();

    static GNString* getComponentActionName();
    // A slot's effect as its pull-down names it: the title of the plug-in
    // it was made from, else its own name.
    static GNString* getNameOfProcessor(GNAudioProcessor* processor);
    // Autoreleased: the processor the chosen plug-in item makes, null for
    // the empty item or when making it fails.
    static GNAudioProcessor* createProcessorOfChosenItem(GNAction* action);
    // A slot's pull-down: the effect's name (or the tip without one), the
    // menu, the component as responder; a click opens the effect's editor
    // while there is one.
    void showEffectInPullDown(GNPullDownButton* pullDown, GNAudioProcessor* processor, GNMenu* menu,
        const char* emptyToolTip);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNSize _size {};
    GNRef<GNWindow> _window;
    GNRef<GNView> _componentView;
};
