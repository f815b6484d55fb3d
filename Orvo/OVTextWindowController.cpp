#include "Orvo/OVTextWindowController.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Orvo/OVTextDocument.h"

GN_DEFINE_CLASS(OVTextWindowController, GNWindowController)
{
    declaration.toOneRelationship("_textView", &OVTextWindowController::_textView, "GNTextView");
}

namespace {

constexpr float kWidth = 560;
constexpr float kHeight = 360;

} // namespace

void OVTextWindowController::releaseObjects()
{
    if (_textView)
        _textView->setDelegate(nullptr);
    _textView.reset();
    GNWindowController::releaseObjects();
}

void OVTextWindowController::createWindow()
{
    GNWindowController::createWindow();
    GNWindow* window = getWindow();
    window->setContentSize(GNSize { kWidth, kHeight });
    // The text lies in a scroll view over the whole window: the text view
    // alone would shrink to its text, and a click beside a short text
    // would miss it. In the clip view it fills at least the visible area.
    GNOwned<GNScrollView> scrollView = GNScrollView::allocAndInit();
    scrollView->setFrame(0, 0, kWidth, kHeight);
    scrollView->setAutoresizingMask(GNViewWidthSizable | GNViewHeightSizable);
    scrollView->setHasVerticalScroller(true);
    window->addView(scrollView);
    _textView = GNTextView::allocAndInit();
    GNRect visible = scrollView->getClipView()->getBounds();
    _textView->setFrame(0, 0, visible.size.width, visible.size.height);
    _textView->setEditable(true);
    _textView->setMarginWidth(6);
    _textView->setMarginHeight(6);
    _textView->setDelegate(this);
    scrollView->setDocumentView(_textView);
    // The keys come back to the text whenever the window is key again.
    if (GNRootView* root = window->getRootView())
        root->setDefaultFirstResponder(_textView);
    if (auto* document = dynamic_cast<OVTextDocument*>(getDocument()))
        showText(document->getText());
}

void OVTextWindowController::showWindow()
{
    GNWindowController::showWindow();
    if (_textView && getWindow())
        getWindow()->makeFirstResponder(_textView);
}

void OVTextWindowController::close()
{
    if (_textView)
        _textView->setDelegate(nullptr);
    GNWindowController::close();
}

void OVTextWindowController::showText(GNString* text)
{
    if (!_textView)
        return;
    _showingText = true;
    _textView->setString(text);
    _showingText = false;
}

void OVTextWindowController::textViewTextDidChange(GNTextView* view)
{
    if (_showingText)
        return;
    if (auto* document = dynamic_cast<OVTextDocument*>(getDocument()))
        document->textDidChange(view->copyString());
}
