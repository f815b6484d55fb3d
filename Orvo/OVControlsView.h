#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

class GNControl;
class GNList;
class GNResponder;

// The content of the "Controls" window (loaded from the definition
// "Controls"): one of every control the framework has, each under a caption
// that names it and shows its value, drawn
// through the current look. The controls send their actions (named
// "controlChanged") to the window's controller. Later controls join the
// definition.
// User-interface thread only.
class OVControlsView : public GNView {
    GN_DECLARE_CLASS(OVControlsView)
public:
    // A view read from a definition takes its controls from its subviews,
    // each captioned with its tool tip, else its title.
    void awakeFromCoder(GNObject* coder) override;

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
    GNRef<GNList> _controls;
    GNRef<GNList> _names;
};
