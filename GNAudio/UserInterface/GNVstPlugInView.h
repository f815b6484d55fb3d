#pragma once

#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNAudioVSTPlugIn;
class GNEvent;

// The place of a hosted plug-in's own editor inside its processor panel.
// While the view is in a window it holds a native child window at its frame
// (PlatformPlugInWindow) into which the plug-in's editor is opened; leaving
// the window closes the editor and destroys the child. Key events the
// editor uses go no further; the others reach the panel as usual. It draws
// nothing itself. User-interface thread only.
class GNVstPlugInView : public GNView {
    GN_DECLARE_CLASS(GNVstPlugInView)
public:
    // What a key event sends to the plug-in's editor.
    struct PlugInKey {
        int32_t character = 0;
        int32_t virtualKey = 0;  // the plug-in interface's numbering, 0 for none
        int32_t modifiers = 0;  // 1 Shift, 2 Alt, 8 Control
    };
    // The translation of the event's key flags and first character: false,
    // and nothing to send, for keypad keys and for keys that give neither a
    // virtual key nor a character.
    static bool translateKeyEvent(int32_t keyFlags, char16_t character, PlugInKey* key);
    static bool translateKeyEvent(GNEvent* event, PlugInKey* key);

    // Whether this display can show plug-ins' editors (an X11 display);
    // without, the panel shows the generic parameter rows.
    static bool canShowEditors();

    // Autoreleased; the plug-in is held weakly (its panel's controller
    // retains it), so a view that outlives it sends it nothing.
    static GNVstPlugInView* createWithPlugIn(GNAudioVSTPlugIn* plugIn, float x, float y, float width, float height);
    GNAudioVSTPlugIn* getPlugIn() const { return _plugIn.get(); }
    // The native child window while the view is in a window, else 0.
    uint64_t getChildWindow() const { return _childWindow; }
    // Whether the plug-in used the last key event.
    bool isKeyUsed() const { return _keyUsed; }

    void setFrame(float x, float y, float width, float height) override;
    void viewDidMoveToWindow() override;
    void viewWillMoveFromWindow() override;
    void drawRect(GNRect rect) override;
    // The view takes the keys of its window while the editor is open.
    bool wantsFirstResponder() override;
    // Key down, repeat and up go to the plug-in's editor first (a repeat as
    // an up and a down); answers false so that handleEvent decides.
    bool preprocessEvent(GNEvent* event) override;
    // An event whose key the plug-in used goes no further.
    bool handleEvent(GNEvent* event) override;
    // Puts the editor's native window at the view's place again, as when
    // the view's window moved inside its frame.
    void placeChildWindow();

protected:
    void releaseObjects() override;

private:
    void openChildWindow();
    void closeChildWindow();
    // The native window the view is shown in and the view's place in it.
    bool findNativePlace(uint64_t* parent, int32_t* x, int32_t* y);

    GNWeak<GNAudioVSTPlugIn> _plugIn;
    uint64_t _childWindow = 0;
    bool _keyUsed = false;
};
