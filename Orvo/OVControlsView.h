#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

class GNControl;
class GNList;
class GNResponder;

// The content of the "Controls" window: one of every control the framework
// has, each under a caption that names it and shows its value, drawn
// through the current look. The controls send their actions (named
// "controlChanged") to the responder given. Later controls join the list.
// User-interface thread only.
class OVControlsView : public GNView {
    GN_DECLARE_CLASS(OVControlsView)
public:
    // Autoreleased, laid out for the size; the controls grow with the view.
    static OVControlsView* createWithSize(float width, float height, GNResponder* responder);

    // The controls in the order of their captions.
    GNList* getControls() { return _controls; }
    // The control's caption, as drawn: its name and its value.
    GNString* getCaptionOfControl(GNControl* control);
    // The window background, then every caption.
    void drawRect(GNRect rect) override;
    bool isOpaque() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void addControl(GNControl* control, const char* name, GNRect frame, int32_t autoresizingMask);

    GNRef<GNList> _controls;
    GNRef<GNList> _names;
};
