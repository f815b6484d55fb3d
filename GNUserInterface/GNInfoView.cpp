/*
 * Builds the info panel in code: two read-only text views over a picture, and a progress bar that
 * is a subview only while it is shown. The text setters keep the string and pass it on to their
 * text view; setMessage also makes a visible window draw at once. The picture is loaded by the
 * first drawing or the first size query, whichever comes first, and that single attempt is
 * remembered even when it fails.
 */
#include "GNUserInterface/GNInfoView.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNInfoView, GNView) { }

namespace {

// The built-in picture behind the panel.
constexpr int32_t kPictureResourceId = 500;
constexpr GNSize kSizeWithoutPicture { 500, 300 };
constexpr float kSmallestPictureSide = 10;

GNRef<GNTextView> makeTextView(float x, float y, float width, float height, const char* text)
{
    GNRef<GNTextView> view = GNTextView::allocAndInit();
    view->setFrame(x, y, width, height);
    // Resizing is off in both directions, so the text keeps its given frame whatever its length.
    view->setHorizontallyResizable(false);
    view->setVerticallyResizable(false);
    view->setEditable(false);
    view->setTextAlignment(GNTextAlignmentTop);
    view->setDrawsBackground(false);
    view->setString(GNString::createWithCString(text));
    return view;
}

} // namespace

GNInfoView::GNInfoView() = default;

GNInfoView::~GNInfoView() = default;

void GNInfoView::initObject()
{
    GNView::initObject();
    // The rows depend on each other: the text ends at 84 + 168 = 252, where the message begins;
    // that ends at 268, and the bar follows at 272. A changed height means moving the rows after
    // it.
    _infoTextView = makeTextView(24, 84, 452, 168, "Info");
    _messageView = makeTextView(24, 252, 452, 16, "");
    addSubview(_infoTextView);
    addSubview(_messageView);
    // The bar is created but not added, so it stays hidden until setProgressBarVisible(true) or
    // setProgress.
    _progressBar = GNProgressBar::allocAndInit();
    _progressBar->setFrame(24, 272, 202, 12);
}

void GNInfoView::releaseObjects()
{
    _infoText.reset();
    _picture.reset();
    _message.reset();
    _infoTextView.reset();
    _messageView.reset();
    _progressBar.reset();
    GNView::releaseObjects();
}

void GNInfoView::setInfoText(GNString* text)
{
    GN_ASSERT_TEXT(this, "this != 0");
    if (text != _infoText.get())
        _infoText = text;
    // With null the view shows an empty string, while getInfoText still answers null.
    _infoTextView->setString(text ? text : GNString::createWithCString(""));
    setNeedsDisplay();
}

void GNInfoView::setMessage(GNString* message)
{
    if (message != _message.get())
        _message = message;
    _messageView->setString(message ? message : GNString::createWithCString(""));
    // Start-up work goes on without the message loop: a shown window draws
    // the line now. One not shown yet draws it when it first paints.
    GNRootView* root = getRootView();
    GNWindow* window = root ? root->getWindow() : nullptr;
    if (window && window->isVisible())
        window->update();
}

bool GNInfoView::isProgressBarVisible()
{
    // Visibility has no flag of its own: being a subview is the state.
    return _progressBar->getSuperview() == this;
}

void GNInfoView::setProgressBarVisible(bool flag)
{
    // Checking the superview first makes repeated calls harmless. The view's own reference keeps
    // the bar alive while it is removed.
    if (flag && !_progressBar->getSuperview())
        addSubview(_progressBar);
    else if (!flag && _progressBar->getSuperview())
        _progressBar->removeFromSuperview();
}

void GNInfoView::setProgress(float value)
{
    setProgressBarVisible(true);
    _progressBar->setFloatValue(value);
}

GNImage* GNInfoView::loadPicture()
{
    // Set before the outcome is known, so a missing or refused picture also counts as looked for.
    _pictureLookedFor = true;
    _picture = GNImage::loadImageWithResourceId(kPictureResourceId);
    if (!_picture)
        return nullptr;
    GNSize size = _picture->getSize();
    // One short side is enough for a refusal: 200 x 8 is turned down, 10 x 10 is accepted.
    if (size.width < kSmallestPictureSide || size.height < kSmallestPictureSide) {
        GNLog("InfoView image should be at least 10 x 10 pixels");
        _picture.reset();
    }
    return _picture;
}

GNSize GNInfoView::getPictureSize()
{
    // Loads the picture if nothing has been drawn yet, so the answer does not depend on an earlier
    // drawing.
    GNImage* picture = _pictureLookedFor ? _picture.get() : loadPicture();
    return picture ? picture->getSize() : kSizeWithoutPicture;
}

void GNInfoView::drawRect(GNRect)
{
    GN_ASSERT_TEXT(this, "this != 0");
    // Looked for once: a missing or refused picture is not asked for (and
    // logged) at every drawing.
    if (!_pictureLookedFor)
        loadPicture();
    if (_picture)
        _picture->drawAtPoint(GNPoint { 0, 0 });
}

void GNInfoView::resizeForSubview(GNView*, float, float, GNView*) { }
