/*
 * Hosts a plug-in's editor in a native child window laid over the view, and passes keys to it.
 * Entering a window, or the first drawing if no native window existed before, leads to
 * openChildWindow, which finds the place, creates the child and opens the editor in it. Frame
 * changes move the child through placeChildWindow, and leaving the window or releasing the view
 * closes the editor and then destroys the child. For keys, preprocessEvent offers the translated
 * key to the plug-in and records the answer in _keyUsed, which handleEvent then consumes.
 */
#include "GNAudio/UserInterface/GNVstPlugInView.h"

#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformPlugInWindow.h"

#include <cmath>
#include <cstring>

GN_DEFINE_CLASS(GNVstPlugInView, GNView)
{
}

namespace {

// The plug-in interface's virtual keys.
enum : int32_t {
    kVirtualBack = 1,
    kVirtualReturn = 4,
    kVirtualSpace = 7,
    kVirtualLeft = 11,
    kVirtualUp = 12,
    kVirtualRight = 13,
    kVirtualDown = 14,
    kVirtualInsert = 21,
    kVirtualDelete = 22,
    // F1 is this far above its key title character.
    kFunctionKeyOffset = 39,
};

int32_t roundedPixels(float value)
{
    return int32_t(std::lround(value));
}

}  // namespace

bool GNVstPlugInView::translateKeyEvent(int32_t keyFlags, char16_t character, PlugInKey* key)
{
    // Leaves before the caller's key is written, so on false the key keeps whatever it held.
    if (keyFlags & GNKeyFlagNumericKeypad)
        return false;
    PlugInKey result;
    // The modifier values are separate bits that add up: Shift with Control gives 1 + 8 = 9.
    if (keyFlags & GNKeyFlagShift)
        result.modifiers += 1;
    if (keyFlags & GNKeyFlagAlt)
        result.modifiers += 2;
    if (keyFlags & GNKeyFlagControl)
        result.modifiers += 8;
    // The first match wins, and the result carries either a virtual key or a character, not both.
    // The flags for arrows, Insert and Delete are tested before the character, so a character that
    // comes with them is ignored. Space, for example, gives virtualKey 7 and character 0. A
    // function key is computed: a title character of 1 gives 1 + 39 = 40.
    if (keyFlags & GNKeyFlagLeftArrow)
        result.virtualKey = kVirtualLeft;
    else if (keyFlags & GNKeyFlagUpArrow)
        result.virtualKey = kVirtualUp;
    else if (keyFlags & GNKeyFlagRightArrow)
        result.virtualKey = kVirtualRight;
    else if (keyFlags & GNKeyFlagDownArrow)
        result.virtualKey = kVirtualDown;
    else if (keyFlags & GNKeyFlagInsert)
        result.virtualKey = kVirtualInsert;
    else if (keyFlags & GNKeyFlagDelete)
        result.virtualKey = kVirtualDelete;
    else if (character == 8 || (keyFlags & GNKeyFlagBackspace))
        result.virtualKey = kVirtualBack;
    else if (character == 13)
        result.virtualKey = kVirtualReturn;
    else if (character == 32)
        result.virtualKey = kVirtualSpace;
    else if (keyFlags & GNKeyFlagFunctionKey)
        result.virtualKey = int32_t(character) + kFunctionKeyOffset;
    else
        result.character = int32_t(character);
    // Reached with both at 0 when no flag matched and the character is 0, as for an event with an
    // empty key sequence.
    if (result.virtualKey == 0 && result.character == 0)
        return false;
    // A null key is allowed, for callers that only ask whether the event translates.
    if (key)
        *key = result;
    return true;
}

bool GNVstPlugInView::translateKeyEvent(GNEvent* event, PlugInKey* key)
{
    if (!event)
        return false;
    GNString* sequence = event->getKeySequence();
    // A function key carries its number as the key title character.
    char16_t character = sequence && sequence->getLength() > 0 ? sequence->getCharacterAtIndex(0) : 0;
    if (event->getKeyFlags() & GNKeyFlagFunctionKey)
        character = event->getKeyTitleCharacter();
    return translateKeyEvent(event->getKeyFlags(), character, key);
}

bool GNVstPlugInView::canShowEditors()
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    return display && std::strcmp(display->getName(), "headless") != 0 && PlatformPlugInWindow::isAvailable();
}

GNVstPlugInView* GNVstPlugInView::createWithPlugIn(GNAudioVSTPlugIn* plugIn, float x, float y, float width,
    float height)
{
    GNOwned<GNVstPlugInView> view = GNVstPlugInView::allocAndInit();
    view->_plugIn = plugIn;
    // This reaches placeChildWindow, which does nothing yet because there is no child window
    // before the view enters a window.
    view->setFrame(x, y, width, height);
    return view.autorelease();
}

void GNVstPlugInView::releaseObjects()
{
    // Must come before the plug-in is let go, because closeChildWindow reaches the editor through
    // _plugIn.
    closeChildWindow();
    _plugIn = nullptr;
    GNView::releaseObjects();
}

void GNVstPlugInView::setFrame(float x, float y, float width, float height)
{
    GNView::setFrame(x, y, width, height);
    placeChildWindow();
}

void GNVstPlugInView::viewDidMoveToWindow()
{
    GNView::viewDidMoveToWindow();
    // The attempt may come too early to find a native window; _childWindow then stays 0 and
    // drawRect tries again.
    if (findWindow())
        openChildWindow();
}

void GNVstPlugInView::viewWillMoveFromWindow()
{
    closeChildWindow();
    GNView::viewWillMoveFromWindow();
}

void GNVstPlugInView::openChildWindow()
{
    GNAudioVSTPlugIn* plugIn = _plugIn.get();
    GN_ASSERT_TEXT(plugIn != nullptr, "this != 0 && _vstPlugIn != 0");
    // An open child makes a second call harmless, so both viewDidMoveToWindow and drawRect may ask
    // for it.
    if (_childWindow)
        return;
    GNWindow* window = findWindow();
    uint64_t parent = 0;
    int32_t x = 0;
    int32_t y = 0;
    if (!window || !findNativePlace(&parent, &x, &y))
        return;
    // Copied before the editor opens, so the comparison further down is with the size the view had
    // then.
    const GNRect frame = getFrame();
    _childWindow = PlatformPlugInWindow::create(parent, x, y, roundedPixels(frame.size.width),
        roundedPixels(frame.size.height));
    // Without a child window the editor stays closed.
    if (!_childWindow)
        return;
    plugIn->openEditor(reinterpret_cast<void*>(uintptr_t(_childWindow)));
    // The idle timer runs from here at the latest, also when the plug-in
    // was made on another thread.
    if (GNAudioVSTPlugIn::EditorHost* host = GNAudioVSTPlugIn::getEditorHost())
        host->startIdling();
    float width = 0;
    float height = 0;
    // Asked only after openEditor, when the editor has settled its size. The child takes that size
    // at once, and the host is told only if the whole pixels differ: 300.3 against 300 counts as
    // equal.
    plugIn->getEditorRect(nullptr, nullptr, &width, &height);
    PlatformPlugInWindow::setFrame(_childWindow, x, y, roundedPixels(width), roundedPixels(height));
    // An editor that took another size as it opened has the panel follow.
    if (roundedPixels(width) != roundedPixels(frame.size.width) || roundedPixels(height) != roundedPixels(frame.size.height))
        if (GNAudioVSTPlugIn::EditorHost* host = GNAudioVSTPlugIn::getEditorHost())
            host->resizeEditor(plugIn, roundedPixels(width), roundedPixels(height));
    // Keys reach the editor unless another control of the panel is being used.
    window->setDefaultFirstResponder(this);
    makeFirstResponderOfWindow();
}

bool GNVstPlugInView::wantsFirstResponder()
{
    GNAudioVSTPlugIn* plugIn = _plugIn.get();
    // A plug-in that is already gone counts as one with a closed editor.
    return plugIn && plugIn->isEditorOpen();
}

void GNVstPlugInView::closeChildWindow()
{
    // The editor is closed while the native window it was opened in still exists. The window is
    // destroyed even if the plug-in has gone, and setting the handle to 0 keeps a second call from
    // destroying it twice.
    if (GNAudioVSTPlugIn* plugIn = _plugIn.get())
        plugIn->closeEditor();
    if (_childWindow) {
        PlatformPlugInWindow::destroy(_childWindow);
        _childWindow = 0;
    }
}

bool GNVstPlugInView::findNativePlace(uint64_t* parent, int32_t* x, int32_t* y)
{
    GNWindow* window = findWindow();
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    const PlatformWindowHandle handle = window ? window->getWindowHandle() : 0;
    if (!handle || !display)
        return false;
    // A child window is shown in its frame's native window.
    const PlatformWindowHandle frameWindow = display->getParentWindow(handle);
    // The place is worked out for this window, while the parent id is taken from the view's own
    // window. If that window's client area begins 5 right of and 30 below the frame's, a view at
    // 10, 20 ends up at 15, 50.
    const PlatformWindowHandle showing = frameWindow ? frameWindow : handle;
    *parent = display->getNativeWindowId(handle);
    // Callers must not use the outputs after a false answer, since some of them may already have
    // been written.
    if (!*parent)
        return false;
    // The frame's origin is in the superview's coordinates, so the superview converts it; without
    // one it is taken as it is.
    const GNPoint origin = getSuperview() ? getSuperview()->convertPointToWindow(getFrame().origin) : getFrame().origin;
    *x = roundedPixels(origin.x);
    *y = roundedPixels(origin.y);
    return display->clientToScreen(handle, x, y) && display->screenToClient(showing, x, y);
}

void GNVstPlugInView::placeChildWindow()
{
    uint64_t parent = 0;
    int32_t x = 0;
    int32_t y = 0;
    if (!_childWindow || !findNativePlace(&parent, &x, &y))
        return;
    const GNRect frame = getFrame();
    PlatformPlugInWindow::setFrame(_childWindow, x, y, roundedPixels(frame.size.width), roundedPixels(frame.size.height));
}

void GNVstPlugInView::drawRect(GNRect)
{
    // The plug-in paints its child window. A window is given its native
    // window when it is first shown, after the view came into it: the
    // editor opens at the first drawing then.
    if (!_childWindow && _plugIn.get() && findWindow())
        openChildWindow();
}

bool GNVstPlugInView::preprocessEvent(GNEvent* event)
{
    // Reset for every event, so that the answer for an earlier key cannot swallow a later event.
    _keyUsed = false;
    GNAudioVSTPlugIn* plugIn = _plugIn.get();
    const int32_t type = event ? event->getType() : 0;
    PlugInKey key;
    if (plugIn && (type == GNEventTypeKeyDown || type == GNEventTypeKeyRepeat || type == GNEventTypeKeyUp)
        && translateKeyEvent(event, &key)) {
        if (type == GNEventTypeKeyDown) {
            _keyUsed = plugIn->editKeyDown(key.character, key.virtualKey, key.modifiers);
        } else if (type == GNEventTypeKeyUp) {
            _keyUsed = plugIn->editKeyUp(key.character, key.virtualKey, key.modifiers);
        } else {
            // The answer to this key up is dropped; for a repeat only the key down decides whether
            // the key was used.
            plugIn->editKeyUp(key.character, key.virtualKey, key.modifiers);
            _keyUsed = plugIn->editKeyDown(key.character, key.virtualKey, key.modifiers);
        }
    }
    return GNView::preprocessEvent(event);
}

bool GNVstPlugInView::handleEvent(GNEvent* event)
{
    if (_keyUsed) {
        // The flag counts for one event only and is used up here.
        _keyUsed = false;
        return true;
    }
    return GNView::handleEvent(event);
}
