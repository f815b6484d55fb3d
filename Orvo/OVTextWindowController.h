#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindowController.h"

// The window of a plain-text document: a scrolled text view over the whole
// window that shows the document's text and hands each change back to it;
// the text takes the keys whenever the window is key.
// User-interface thread only.
class OVTextWindowController : public GNWindowController, public GNTextViewDelegate {
    GN_DECLARE_CLASS(OVTextWindowController)
public:
    // A 560 x 360 window with the document's text.
    void createWindow() override;
    // The window in front, typing going to the text.
    void showWindow() override;
    void close() override;
    // Shows the text without handing it back to the document.
    void showText(GNString* text);
    GNTextView* getTextView() { return _textView; }

    void textViewTextDidChange(GNTextView* view) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNTextView> _textView;
    bool _showingText = false;
};
