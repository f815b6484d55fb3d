#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <array>
#include <cstdint>

class GNAction;
class GNColor;
class GNSlider;
class GNWindow;

// The colour chooser of the colour wells: a panel of our own, run modally
// over its owner's window. Four sliders set hue, saturation, value and
// alpha; a swatch shows the colour; a row of 16 custom colours, kept for
// the whole run, gives a colour back on a click, and "Add to custom
// colours" stores the shown one in the next of them. The colour is kept as
// four bytes (0 ... 255): a colour opens as its components times 255,
// truncated, and comes back as the bytes divided by 255, so that a colour
// confirmed unchanged comes back as it went in. OK answers the colour,
// Cancel (or Escape) answers that the user cancelled. User-interface thread
// only.
class GNColorPanel : public GNView {
    GN_DECLARE_CLASS(GNColorPanel)
public:
    // The colour's four bytes: red, green, blue, alpha.
    using Bytes = std::array<uint8_t, 4>;

    // Shows the panel over the owner (null: centred on the screen) with the
    // colour (null: opaque black) and waits: true with the chosen bytes, or
    // false when the user cancelled or the panel could not be shown.
    static bool runColorPanel(GNWindow* owner, GNColor* color, Bytes* chosen);
    // The colour's bytes: each component times 255, truncated; null gives
    // opaque black.
    static Bytes getBytesOfColor(GNColor* color);
    // Autoreleased: the bytes divided by 255.
    static GNColor* getColorOfBytes(const Bytes& bytes);
    // The panel shown now (innermost), or null.
    static GNColorPanel* getCurrentColorPanel();
    // The custom colours of the run (white at start), index 0 ... 15.
    static Bytes getCustomColorAtIndex(int32_t index);
    static void setCustomColorAtIndex(int32_t index, const Bytes& bytes);

    // The colour shown; setting it moves the sliders.
    void setBytes(const Bytes& bytes);
    const Bytes& getBytes() const { return _bytes; }
    // The hue, saturation, value and alpha sliders (0 ... 3).
    GNSlider* getSliderAtIndex(int32_t index);
    // A custom colour's square, in the panel's coordinates.
    GNRect getCustomColorRect(int32_t index);

    // The actions of the panel's own controls, reaching it along the
    // responder chain.
    void colorSliderChanged(GNAction* action);
    void addCustomColor(GNAction* action);
    void confirmColor(GNAction* action);
    void cancelColor(GNAction* action);

    void drawRect(GNRect rect) override;
    bool isOpaque() override;
    // A click on a custom colour takes it.
    bool handleEvent(GNEvent* event) override;
    // Escape cancels; Return confirms.
    bool keyDown(GNString* keySequence, int32_t modifierFlags) override;
    using GNView::keyDown;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void buildControls();
    void showBytesOnSliders();
    void endPanel(int32_t code);

    Bytes _bytes { 0, 0, 0, 255 };
    GNRef<GNSlider> _sliders[4];
    int32_t _nextCustomColor = 0;
};
