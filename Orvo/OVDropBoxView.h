#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

class GNAction;
class GNFont;
class GNList;
class GNPasteboard;

// The "Controls" window's drop box: a small box that takes text and file
// paths, dropped on it or pasted into it (Edit > Paste while it is the
// first responder, which a click makes it), and shows what it got: the
// paths one a line, or the text, broken into lines that fit. It logs each ("Controls: Drop box: ...").
// User-interface thread only.
class OVDropBoxView : public GNView {
    GN_DECLARE_CLASS(OVDropBoxView)
public:
    // What the box shows.
    GNString* getText() { return _text; }
    void setText(GNString* text);

    // A copy where the source allows one and the pasteboard holds text or
    // file paths; else nothing.
    int32_t draggingEntered(GNDraggingInfo* info) override;
    int32_t draggingUpdated(GNDraggingInfo* info) override;
    bool prepareForDragOperation(GNDraggingInfo* info) override;
    bool performDragOperation(GNDraggingInfo* info) override;
    // Takes the general pasteboard's file paths, else its text.
    void paste(GNAction* action);
    bool validateAction(GNString* actionName) override;

    bool acceptsMouseDown() override { return true; }
    bool acceptsFirstResponder() override { return true; }
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void drawRect(GNRect rect) override;
    bool isOpaque() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The pasteboard's file paths (one a line), else its text; null when it
    // holds neither.
    static GNString* readTextOrPaths(GNPasteboard* pasteboard);
    bool takeFrom(GNPasteboard* pasteboard);
    GNList* getLinesForWidth(GNFont* font, float width);

    GNRef<GNString> _text;
};
