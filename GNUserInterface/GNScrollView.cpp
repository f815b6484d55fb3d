/*
 * Lays out a clip view together with its scrollers, rulers, a client strip and small auxiliary
 * views inside one frame. The setters follow one pattern: detach the old part, store the new one,
 * tell _clipView about it where it has to know, then call tileComponents(), which works out all
 * the frames afresh from the bounds. _clipView is thus the hub and must exist before parts are
 * installed; initObject() creates it, or initWithCoder() restores it. The two zoom images are
 * shared by all scroll views through a small cache.
 */
#include "GNUserInterface/GNScrollView.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNScroller.h"

#include <string_view>

GN_DEFINE_CLASS(GNScrollView, GNView)
{
    // These are the same links and settings that encodeWithCoder() writes, apart from _reserved. A
    // new stored part has to be added here, in encodeWithCoder() and in initWithCoder().
    declaration.toOneRelationship("_clipView", &GNScrollView::_clipView, "GNClipView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_horizontalScroller", &GNScrollView::_horizontalScroller, "GNScroller")
        .sourceOwnsDestination(false)
        .toOneRelationship("_verticalScroller", &GNScrollView::_verticalScroller, "GNScroller")
        .sourceOwnsDestination(false)
        .toOneRelationship("_horizontalRulerClipView", &GNScrollView::_horizontalRulerClipView, "GNClipView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_verticalRulerClipView", &GNScrollView::_verticalRulerClipView, "GNClipView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_verticalClient", &GNScrollView::_verticalClient, "GNClipView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_horizontalClient", &GNScrollView::_horizontalClient, "GNClipView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_rulerAuxiliaryView", &GNScrollView::_rulerAuxiliaryView, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_verticalBottomAuxiliaryView", &GNScrollView::_verticalBottomAuxiliaryView, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_verticalTopAuxiliaryView", &GNScrollView::_verticalTopAuxiliaryView, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_horizontalRightAuxiliaryView", &GNScrollView::_horizontalRightAuxiliaryView, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_horizontalLeftAuxiliaryView", &GNScrollView::_horizontalLeftAuxiliaryView, "GNView")
        .sourceOwnsDestination(false)
        .attribute("_keepsSpaceForWindowResizeButton", &GNScrollView::_keepsSpaceForWindowResizeButton)
        .attribute("_borderStyle", &GNScrollView::_borderStyle);
}

namespace {

// An auxiliary view keeps its place only while the scroller keeps more
// than this beside it.
constexpr float kLeastScrollerLength = 45;

// The autoresizing masks of the parts.
constexpr int32_t kClipViewMask = GNViewWidthSizable | GNViewHeightSizable;
// A free minimum margin takes up the growth on the near side, which pins the vertical scroller to
// the right edge and the horizontal one to the bottom, while each stretches along its own length.
constexpr int32_t kVerticalScrollerMask = GNViewHeightSizable | GNViewMinXMargin;
constexpr int32_t kHorizontalScrollerMask = GNViewWidthSizable | GNViewMinYMargin;
// With no sizable flag the view keeps its size and just follows the bottom right corner.
constexpr int32_t kBottomAuxiliaryMask = GNViewMinXMargin | GNViewMinYMargin;

// The two zoom images, made once and released at exit.
GNImage* gZoomImages[2] = { nullptr, nullptr };
bool gExitHandlerInstalled = false;

void releaseZoomImages(void*)
{
    // The loop variable is a reference, so the null below lands in the cache itself and a later
    // zoomImage() call would build the image again instead of returning a released one.
    for (GNImage*& image : gZoomImages) {
        if (image)
            image->release();
        image = nullptr;
    }
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// The built-in image of the number with green transparent, else a 10 x 10
// drawing of a black polygon through the points.
GNImage* zoomImage(int32_t number, const float (&points)[5][2])
{
    // The number is both the resource id and, less one, the cache index, so it must be 1 or 2.
    GNImage*& image = gZoomImages[number - 1];
    if (image)
        return image;
    GNColor* green = GNColor::getColorWithRGB(0, 1, 0);
    GNImage* found = GNImage::getImageWithResourceIdAndColorKey(number, green);
    if (!found) {
        found = GNImage::getImageWithSize(GNSize { 10, 10 });
        // Nothing is cached on this path, so the next call tries again. createZoomButtons() passes
        // the null on to its buttons.
        if (!found)
            return nullptr;
        // Between lockFocus() and unlockFocus() the current context draws into the image, so the
        // context must be fetched after the lock and the two calls must stay paired.
        found->lockFocus();
        GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
        context->setColor(green);
        context->fillRect(0, 0, 10, 10);
        context->setColor(GNColor::getBlackColor());
        context->setLineWidth(0);
        context->beginPath();
        context->moveTo(points[0][0], points[0][1]);
        for (int i = 1; i < 5; ++i)
            context->lineTo(points[i][0], points[i][1]);
        context->closePath();
        context->fillPath();
        found->unlockFocus();
    }
    // The cache takes its own reference, which releaseZoomImages() gives back at exit.
    image = found;
    image->retain();
    return image;
}

// Each row is one x, y corner inside the 10 x 10 square; closePath() joins the fifth corner to the
// first.
constexpr float kZoomInPoints[5][2] = { { 0, 9 }, { 3, 0 }, { 5, 5 }, { 7, 3 }, { 9, 9 } };
constexpr float kZoomOutPoints[5][2] = { { 2, 8 }, { 4, 3 }, { 5, 7 }, { 6, 5 }, { 7, 8 } };

GNButton* zoomButton(GNRect frame, const char* action, GNImage* image, GNResponder* responder)
{
    GNButton* button = GNButton::create();
    button->setBorderStyle(6);
    button->setBordered(true);
    button->setContinuous(true);
    button->setFrame(frame);
    button->setActionName(GNString::createStaticWithConstCString(action));
    button->setImage(image);
    button->setResponder(responder);
    return button;
}

} // namespace

GNScrollView::GNScrollView() = default;

GNScrollView::~GNScrollView() = default;

// Sets up the one part that is always needed, the clip view, at the same 200 x 200 size as the
// scroll view itself. Scrollers, rulers and the rest come later through the setters.
void GNScrollView::initObject()
{
    GNView::initObject();
    _frame = rectOf(0, 0, 200, 200);
    _autoresizesSubviews = true;
    _clipView = GNClipView::allocAndInit();
    _clipView->setEnclosingFrame(rectOf(0, 0, 200, 200));
    _clipView->setAutoresizingMask(kClipViewMask);
    // tileComponents() places the scrollers and rulers, so the clip view is told not to manage
    // their geometry as well; otherwise two layouts would compete for the same frames.
    _clipView->setMaintainsVerticalScrollerGeometry(false);
    _clipView->setMaintainsHorizontalScrollerGeometry(false);
    _clipView->setMaintainsVerticalRulerGeometry(false);
    _clipView->setMaintainsHorizontalRulerGeometry(false);
    _clipView->setHasBox(false);
    addSubview(_clipView);
    // The images are shared, so one handler is enough however many scroll views are created. The
    // flag is set before the handler is added.
    if (!gExitHandlerInstalled) {
        gExitHandlerInstalled = true;
        GNTask::getCurrentTask()->addExitHandler(&releaseZoomImages, nullptr);
    }
}

void GNScrollView::releaseObjects()
{
    _badgeInformation.reset();
    _clipView.reset();
    // A scroller can outlive this view if something else holds it, so its link to the clip view is
    // cut before the reference is dropped.
    for (GNRef<GNScroller>* scroller : { &_horizontalScroller, &_verticalScroller }) {
        if (*scroller)
            (*scroller)->setClipView(nullptr);
        scroller->reset();
    }
    _horizontalRulerClipView.reset();
    _verticalRulerClipView.reset();
    _verticalClient.reset();
    _horizontalClient.reset();
    _rulerAuxiliaryView.reset();
    GNView::releaseObjects();
}

void GNScrollView::setDocumentView(GNView* view)
{
    GN_ASSERT_TEXT(_clipView, "_clipView");
    _clipView->setDocumentView(view);
}

GNView* GNScrollView::getDocumentView()
{
    GN_ASSERT_TEXT(_clipView, "_clipView");
    return _clipView->getDocumentView();
}

GNClipView* GNScrollView::getClipView()
{
    return _clipView;
}

// Creates or drops a scroller on demand. Asking for the state that already holds changes no part
// and just lays out again.
void GNScrollView::setHasScroller(bool horizontal, bool flag)
{
    GNRef<GNScroller>& slot = horizontal ? _horizontalScroller : _verticalScroller;
    if (!flag && slot) {
        // A scroller handed in through setHorizontalScroller() or setVerticalScroller() may sit in
        // another view, and is then left where it is. The slot still holds the scroller during the
        // removal, so installScroller() can unlink it afterwards.
        if (slot->getSuperview() == this)
            slot->removeFromSuperview();
        installScroller(horizontal, nullptr);
    } else if (flag && !slot) {
        GNScroller* scroller = GNScroller::create();
        // installScroller() lays out before the scroller is a subview, and isPartInView() leaves
        // it out of that pass. The tileComponents() call at the end is the one that gives it a
        // frame.
        installScroller(horizontal, scroller);
        addSubview(scroller);
    }
    tileComponents();
}

void GNScrollView::setHasHorizontalScroller(bool flag)
{
    setHasScroller(true, flag);
}

void GNScrollView::setHasVerticalScroller(bool flag)
{
    setHasScroller(false, flag);
}

bool GNScrollView::hasHorizontalScroller()
{
    return _horizontalScroller;
}

bool GNScrollView::hasVerticalScroller()
{
    return _verticalScroller;
}

// Links a scroller and the clip view in both directions, after undoing the links of the previous
// one. It neither adds nor removes subviews: setHasScroller() does that itself, and a caller of
// the public setters has to add the scroller if it should take up room here. A null scroller just
// unlinks.
void GNScrollView::installScroller(bool horizontal, GNScroller* scroller)
{
    GN_ASSERT_TEXT(_clipView, "_clipView");
    GNRef<GNScroller>& slot = horizontal ? _horizontalScroller : _verticalScroller;
    if (slot) {
        slot->setClipView(nullptr);
        if (horizontal)
            _clipView->setHorizontalScroller(nullptr);
        else
            _clipView->setVerticalScroller(nullptr);
    }
    slot = scroller;
    if (scroller) {
        scroller->setClipView(_clipView);
        scroller->setAutoresizingMask(horizontal ? kHorizontalScrollerMask : kVerticalScrollerMask);
        if (horizontal)
            _clipView->setHorizontalScroller(scroller);
        else
            _clipView->setVerticalScroller(scroller);
    }
    tileComponents();
}

void GNScrollView::setHorizontalScroller(GNScroller* scroller)
{
    installScroller(true, scroller);
}

void GNScrollView::setVerticalScroller(GNScroller* scroller)
{
    installScroller(false, scroller);
}

GNScroller* GNScrollView::getHorizontalScroller()
{
    return _horizontalScroller;
}

GNScroller* GNScrollView::getVerticalScroller()
{
    return _verticalScroller;
}

// Wraps a ruler in a clip view of its own, so that it can scroll along with the document while
// staying inside its strip. The slot holds this wrapper, while _clipView is given the ruler
// itself, which is what GNRulerView compares with to find its axis. A null ruler removes the
// present one.
void GNScrollView::setRulerClipView(GNRef<GNClipView>& slot, GNView* ruler, int32_t mask, bool horizontal)
{
    if (slot) {
        // GNRulerView::getClipView() goes through the master, so from here on the old ruler no
        // longer finds the main clip view.
        slot->setMaster(nullptr);
        if (slot->getSuperview())
            slot->removeFromSuperview();
        if (horizontal)
            _clipView->setHorizontalRulerView(nullptr);
        else
            _clipView->setVerticalRulerView(nullptr);
        slot.reset();
    }
    if (ruler) {
        slot = GNClipView::allocAndInit();
        slot->setDocumentView(ruler);
        slot->setMaster(_clipView);
        // The wrapper takes over the ruler's size, and tileComponents() reads the strip's
        // thickness from it. The ruler therefore needs its thickness before it is handed in; a
        // plain GNRulerView has 15 from its initObject().
        slot->setFrame(ruler->getFrame());
        slot->setEnclosingFrame(ruler->getFrame());
        slot->setAutoresizingMask(mask);
        addSubview(slot);
        if (horizontal)
            _clipView->setHorizontalRulerView(ruler);
        else
            _clipView->setVerticalRulerView(ruler);
    }
    tileComponents();
}

void GNScrollView::setHorizontalRulerView(GNView* ruler)
{
    setRulerClipView(_horizontalRulerClipView, ruler, GNViewWidthSizable, true);
}

void GNScrollView::setVerticalRulerView(GNView* ruler)
{
    setRulerClipView(_verticalRulerClipView, ruler, GNViewHeightSizable, false);
}

// Returns the ruler that was set, not the clip view wrapped around it.
GNView* GNScrollView::getHorizontalRulerView()
{
    return _horizontalRulerClipView ? _horizontalRulerClipView->getDocumentView() : nullptr;
}

GNView* GNScrollView::getVerticalRulerView()
{
    return _verticalRulerClipView ? _verticalRulerClipView->getDocumentView() : nullptr;
}

// Installs a second clip view as a strip above the document area, together with a wrapper for its
// vertical ruler if it has one. The old client and its ruler wrapper are taken out first; null
// leaves the strip empty.
void GNScrollView::setHorizontalClient(GNClipView* client)
{
    // The local reference keeps the old client alive until both removals are done.
    if (GNRef<GNClipView> old = _horizontalClient) {
        if (GNClipView* oldRuler = old->getVerticalRulerClipView(); oldRuler && oldRuler->getSuperview())
            oldRuler->removeFromSuperview();
        if (old->getSuperview())
            old->removeFromSuperview();
    }
    _horizontalClient = client;
    if (client) {
        client->setMaintainsVerticalScrollerGeometry(false);
        client->setMaintainsHorizontalScrollerGeometry(false);
        client->setMaintainsVerticalRulerGeometry(false);
        client->setMaintainsHorizontalRulerGeometry(false);
        addSubview(client);
        // A ruler that already has a wrapper keeps it. Otherwise one is built as in
        // setRulerClipView(), but with the client as master, so that the ruler measures the
        // client's document and not the main one.
        if (GNView* ruler = client->getVerticalRulerView(); ruler && !client->getVerticalRulerClipView()) {
            GNClipView* rulerClip = GNClipView::create();
            rulerClip->setFrame(ruler->getBounds());
            rulerClip->setMaintainsVerticalScrollerGeometry(false);
            rulerClip->setMaintainsHorizontalScrollerGeometry(false);
            rulerClip->setMaintainsVerticalRulerGeometry(false);
            rulerClip->setMaintainsHorizontalRulerGeometry(false);
            rulerClip->setDocumentView(ruler);
            rulerClip->setMaster(client);
            addSubview(rulerClip);
        }
    }
    _clipView->setHorizontalClient(client);
    tileComponents();
}

// Sets the view for the corner where the two rulers meet. It gets no sizing flags because
// tileComponents() gives it the rulers' thicknesses as its size, or parks it outside when a ruler
// is missing.
void GNScrollView::setRulerAuxiliaryView(GNView* view)
{
    if (_rulerAuxiliaryView && _rulerAuxiliaryView->getSuperview())
        _rulerAuxiliaryView->removeFromSuperview();
    _rulerAuxiliaryView = view;
    if (view) {
        view->setAutoresizingMask(GNViewNotSizable);
        addSubview(view);
    }
    tileComponents();
}

// Shared by the four views that sit at the ends of the scrollers. The slot is weak, so it does not
// keep the view alive, and tileComponents() has to test it for null on each pass.
void GNScrollView::replaceAuxiliaryView(GNWeak<GNView>& slot, GNView* view, int32_t mask)
{
    if (GNView* old = slot.get(); old && old->getSuperview())
        old->removeFromSuperview();
    slot = view;
    if (view) {
        view->setAutoresizingMask(mask);
        addSubview(view);
    }
    tileComponents();
}

void GNScrollView::setVerticalBottomAuxiliaryView(GNView* view)
{
    replaceAuxiliaryView(_verticalBottomAuxiliaryView, view, kBottomAuxiliaryMask);
}

void GNScrollView::setVerticalTopAuxiliaryView(GNView* view)
{
    replaceAuxiliaryView(_verticalTopAuxiliaryView, view, GNViewMinXMargin);
}

void GNScrollView::setHorizontalRightAuxiliaryView(GNView* view)
{
    replaceAuxiliaryView(_horizontalRightAuxiliaryView, view, kBottomAuxiliaryMask);
}

void GNScrollView::setHorizontalLeftAuxiliaryView(GNView* view)
{
    replaceAuxiliaryView(_horizontalLeftAuxiliaryView, view, GNViewMinYMargin);
}

void GNScrollView::setBorderStyle(int32_t style)
{
    _borderStyle = style;
    tileComponents();
}

// Switching the border on keeps a style that is already set: style 3 stays 3, and only 0 becomes
// 2. When nothing changes there is no new layout either.
void GNScrollView::setHasBorder(bool flag)
{
    if (flag && _borderStyle == 0)
        setBorderStyle(2);
    else if (!flag && _borderStyle != 0)
        setBorderStyle(0);
}

void GNScrollView::setKeepsSpaceForWindowResizeButton(bool flag)
{
    _keepsSpaceForWindowResizeButton = flag;
    tileComponents();
}

void GNScrollView::setBadge(bool flag, GNDictionary* information)
{
    // The information is stored only when the flag changes. To replace it while the badge is
    // shown, switch the badge off and on again.
    if (flag == _hasBadge)
        return;
    _hasBadge = flag;
    GNRect bounds = getBounds();
    // The area to redraw reaches 4 past the bounds on each side: bounds of 200 x 100 at the origin
    // give -4, -4, 208, 108.
    setNeedsDisplayInRect(rectOf(bounds.origin.x - 4, bounds.origin.y - 4, bounds.size.width + 8,
        bounds.size.height + 8));
    _badgeInformation = information;
}

// Puts a pair of square zoom buttons at the end of each scroller, with the clip view as the
// receiver of their actions. It works from the scrollers present at the time of the call, so they
// must be installed and laid out first; an axis without a scroller gets no buttons.
void GNScrollView::createZoomButtons()
{
    GNImage* zoomIn = zoomImage(1, kZoomInPoints);
    GNImage* zoomOut = zoomImage(2, kZoomOutPoints);
    if (_horizontalScroller) {
        // The scroller's thickness is the side of each button: 15 gives a 30 x 15 container with
        // the buttons at x 0 and 15.
        float h = _horizontalScroller->getFrame().size.height;
        GNView* container = GNView::create();
        container->setFrame(0, 0, 2 * h, h);
        container->addSubview(zoomButton(rectOf(0, 0, h, h), "GNZoomInHorizontally", zoomIn, _clipView));
        container->addSubview(zoomButton(rectOf(h, 0, h, h), "GNZoomOutHorizontally", zoomOut, _clipView));
        setHorizontalRightAuxiliaryView(container);
    }
    if (_verticalScroller) {
        float w = _verticalScroller->getFrame().size.width;
        GNView* container = GNView::create();
        container->setFrame(0, 0, w, 2 * w);
        container->addSubview(zoomButton(rectOf(0, 0, w, w), "GNZoomInVertically", zoomIn, _clipView));
        container->addSubview(zoomButton(rectOf(0, w, w, w), "GNZoomOutVertically", zoomOut, _clipView));
        setVerticalBottomAuxiliaryView(container);
    }
}

// Holding a scroller is not enough for it to take up room, because it may live in another view or
// not have been added yet. A null part counts as not in view.
bool GNScrollView::isPartInView(GNView* part)
{
    return part && part->getSuperview() == this;
}

// Computes every frame from the bounds in one pass. The rectangle a starts as the area inside the
// border and loses a strip for each part in turn: scrollers, then rulers, then the client; the
// clip view gets the rest. The order matters, since each part is placed against what the earlier
// ones left.
void GNScrollView::tileComponents()
{
    if (!_clipView)
        return;
    // Setting frames runs code of other views, which could let go of this one; the reference keeps
    // it alive to the end.
    GNRef<GNScrollView> keep(this);
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    float th = look->getHorizontalScrollerHeight();
    float tv = look->getVerticalScrollerWidth();
    GNRect b = getBounds();
    GNRect a = b;
    float top = 0;
    float bottom = 0;
    if (_borderStyle != 0) {
        a = look->getInteriorRect(_borderStyle, b);
        top = a.origin.y;
        bottom = (b.origin.y + b.size.height - 1) - (a.origin.y + a.size.height - 1);
    }
    // Both scroller strips are copied before a shrinks, so each starts with the full length. With
    // 200 x 200 bounds, no border and scrollers 15 thick, h becomes 0, 185, 200, 15, v becomes
    // 185, 0, 15, 200, and a is left with 185 x 185.
    GNRect h = a;
    GNRect v = a;
    bool horizontalIn = isPartInView(_horizontalScroller);
    bool verticalIn = isPartInView(_verticalScroller);
    if (horizontalIn) {
        h.origin.y = a.origin.y + a.size.height - th;
        h.size.height = th;
        a.size.height -= th;
    }
    if (verticalIn) {
        v.origin.x = a.origin.x + a.size.width - tv;
        v.size.width = tv;
        a.size.width -= tv;
    }
    // Each strip is moved outward by the border width and lengthened by twice that, so it covers
    // the border at both ends: with a width of 1, h moves 1 left and 1 down and grows by 2.
    if (float bw = look->getScrollViewBorderWidth(); _borderStyle != 0 && bw != 0) {
        // The scrollers cover the border.
        h.origin.x -= bw;
        h.size.width += 2 * bw;
        h.origin.y += bw;
        v.origin.x += bw;
        v.origin.y -= bw;
        v.size.height += 2 * bw;
    }
    // With both scrollers in view the horizontal one gives up the shared corner, so its 200
    // becomes 185. Keeping room for the resize button shortens it in the same way even when it is
    // alone, and shortens the vertical one too.
    if (_horizontalScroller && ((verticalIn && horizontalIn) || _keepsSpaceForWindowResizeButton))
        h.size.width -= th;
    if (verticalIn && _keepsSpaceForWindowResizeButton)
        v.size.height -= tv;
    // Both thicknesses come off a before either ruler is placed, because the horizontal ruler
    // needs the final x and width and the vertical one the final y and height. In the example two
    // rulers of 15 leave a at 15, 15, 170, 170.
    if (_horizontalRulerClipView) {
        float height = _horizontalRulerClipView->getFrame().size.height;
        a.origin.y += height;
        a.size.height -= height;
    }
    if (_verticalRulerClipView) {
        float width = _verticalRulerClipView->getFrame().size.width;
        a.origin.x += width;
        a.size.width -= width;
    }
    if (GNClipView* ruler = _horizontalRulerClipView.get()) {
        GNRect frame = rectOf(a.origin.x, bottom, a.size.width, ruler->getFrame().size.height);
        ruler->setFrame(frame);
        ruler->setEnclosingFrame(frame);
    }
    if (GNClipView* ruler = _verticalRulerClipView.get()) {
        GNRect frame = rectOf(top, a.origin.y, ruler->getFrame().size.width, a.size.height);
        ruler->setFrame(frame);
        ruler->setEnclosingFrame(frame);
    }
    GNView* left = _horizontalLeftAuxiliaryView.get();
    GNView* right = _horizontalRightAuxiliaryView.get();
    if (horizontalIn) {
        // t is what remains for the scroller itself, while h stays the whole strip from which the
        // end positions are measured.
        GNRect t = h;
        if (left) {
            float width = left->getFrame().size.width;
            // The test is strict: in a strip of 185, a view 30 wide fits and leaves the scroller
            // 155, but one 140 wide leaves exactly 45 and is moved offscreen.
            if (h.size.width > width + kLeastScrollerLength) {
                t.origin.x = h.origin.x + width;
                t.size.width = h.size.width - width;
                left->setFrame(h.origin.x, h.origin.y, width, h.size.height);
            } else {
                left->moveOffscreen();
            }
        }
        if (right) {
            float width = right->getFrame().size.width;
            // The right view is tested against what the left one has left over, so the left one
            // wins when there is room for just one. With 30 on each side the scroller ends up at x
            // 30, 125 wide, and the right view at 155.
            if (t.size.width > width + kLeastScrollerLength) {
                t.size.width -= width;
                right->setFrame(h.origin.x + h.size.width - width, h.origin.y, width, h.size.height);
            } else {
                right->moveOffscreen();
            }
        }
        _horizontalScroller->setFrame(t);
    } else {
        if (left)
            left->moveOffscreen();
        if (right)
            right->moveOffscreen();
    }
    if (verticalIn) {
        GNRect t = v;
        // The same scheme turned upright: the upper view is served first and the lower one is
        // tested against the rest. A 30 high button container in a strip of 200 leaves the
        // scroller 170.
        if (GNView* upper = _verticalTopAuxiliaryView.get()) {
            float height = upper->getFrame().size.height;
            if (v.size.height > height + kLeastScrollerLength) {
                t.origin.y = v.origin.y + height;
                t.size.height = v.size.height - height;
                upper->setFrame(v.origin.x, v.origin.y, v.size.width, height);
            } else {
                upper->moveOffscreen();
            }
        }
        if (GNView* lower = _verticalBottomAuxiliaryView.get()) {
            float height = lower->getFrame().size.height;
            if (t.size.height > height + kLeastScrollerLength) {
                t.size.height -= height;
                lower->setFrame(v.origin.x, v.origin.y + v.size.height - height, v.size.width, height);
            } else {
                lower->moveOffscreen();
            }
        }
        _verticalScroller->setFrame(t);
    }
    if (GNView* corner = _rulerAuxiliaryView.get()) {
        GNRect frame = corner->getFrame();
        // The corner exists only where two rulers meet. Otherwise the view keeps its size but is
        // shifted by twice that size to the negative side, so a 15 x 15 view goes to -30, -30 and
        // cannot show.
        if (_horizontalRulerClipView && _verticalRulerClipView)
            corner->setFrame(top, bottom, _verticalRulerClipView->getFrame().size.width,
                _horizontalRulerClipView->getFrame().size.height);
        else
            corner->setFrame(-2 * frame.size.width, -2 * frame.size.height, frame.size.width, frame.size.height);
    }
    // The client keeps its own height and takes it from the top of the remaining area, below the
    // horizontal ruler. With a at 15, 15, 170, 170 and a client 20 high, the document area becomes
    // 15, 35, 170, 150.
    if (GNClipView* client = _horizontalClient.get()) {
        float clientHeight = client->getFrame().size.height;
        client->setFrame(a.origin.x, a.origin.y, a.size.width, clientHeight);
        a.origin.y += clientHeight;
        a.size.height -= clientHeight;
        if (GNClipView* clientRuler = client->getVerticalRulerClipView()) {
            // The vertical ruler's strip is split at the same height, so each ruler stays beside
            // the view it measures: in the example 20 for the client's ruler and 150 for the main
            // one. Without a main ruler there is no strip to share, and the client's ruler is
            // moved away.
            if (GNClipView* ruler = _verticalRulerClipView.get()) {
                GNRect f = ruler->getFrame();
                clientRuler->setFrame(f.origin.x, f.origin.y, f.size.width, clientHeight);
                ruler->setFrame(f.origin.x, f.origin.y + clientHeight, f.size.width, f.size.height - clientHeight);
            } else {
                clientRuler->moveOffscreen();
            }
        }
    }
    // The clip view comes last because a is final only now, and the document's frame is reflected
    // after that so that it is measured against the new area.
    _clipView->setEnclosingFrame(a);
    _clipView->reflectDocumentViewFrame();
}

void GNScrollView::tile()
{
    // The base class goes first, so that the frames set by tileComponents() are the ones that
    // stand.
    GNView::tile();
    tileComponents();
}

void GNScrollView::drawRect(GNRect)
{
    if (_borderStyle == 0)
        return;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (context)
        GNAppearance::getCurrentAppearance()->drawBorder(context, _borderStyle, getBounds());
}

// The badge is drawn after the subviews so that they cannot cover it.
void GNScrollView::drawSubviewsInRect(GNRect rect)
{
    GNView::drawSubviewsInRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (_hasBadge && context)
        GNAppearance::getCurrentAppearance()->drawBadge(context, GNControlTypeTextField, getVisibleRect());
}

// The scroll view takes the focus only on behalf of its document: with no clip view, no document
// or an unwilling one, it refuses.
bool GNScrollView::acceptsFirstResponder()
{
    GNView* doc = _clipView ? _clipView->getDocumentView() : nullptr;
    return GNView::acceptsFirstResponder() && doc && doc->wantsFirstResponder();
}

// Dispatches calls made by selector name. The _edit names announce the new value before they apply
// it, while the plain setters apply it silently; both kinds answer 0. Unknown names go to GNView.
GNPerformResult GNScrollView::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    // A null selector is compared as an empty name, matches no branch, and reaches the base class
    // still null.
    std::string_view name = selector ? selector : "";
    // The argument is read only when a branch calls this, so selectors that take none, such as
    // hasVerticalScroller, do not touch the arguments.
    auto flag = [arguments]() {
        return *static_cast<const bool*>(GNGetTypedMethodInvocationArgumentPointerAtIndex("bool", 1, arguments));
    };
    // This has to run before the setter, while the old value is still in place for observers to
    // read.
    auto tell = [this](const char* key, GNObject* value) {
        notifyWillSetRelationshipForKey(value, GNString::createStaticWithConstCString(key));
    };
    if (name == "_editHasVerticalScroller") {
        bool value = flag();
        tell("hasVerticalScroller", GNNumber::createWithBool(value));
        setHasVerticalScroller(value);
    } else if (name == "_editHasHorizontalScroller") {
        bool value = flag();
        tell("hasHorizontalScroller", GNNumber::createWithBool(value));
        setHasHorizontalScroller(value);
    } else if (name == "_editBorderStyle") {
        int32_t value
            = *static_cast<const int32_t*>(GNGetTypedMethodInvocationArgumentPointerAtIndex("int", 1, arguments));
        tell("borderStyle", GNNumber::createWithInt(value));
        setBorderStyle(value);
    } else if (name == "_editKeepsSpaceForWindowResizeButton") {
        bool value = flag();
        tell("keepsSpaceForWindowResizeButton", GNNumber::createWithBool(value));
        _keepsSpaceForWindowResizeButton = value;
        tileComponents();
    } else if (name == "setHasHorizontalScroller") {
        setHasHorizontalScroller(flag());
    } else if (name == "setHasVerticalScroller") {
        setHasVerticalScroller(flag());
    } else if (name == "hasVerticalScroller") {
        return GNPerformResult::handledWithAnswer(hasVerticalScroller());
    } else if (name == "hasHorizontalScroller") {
        return GNPerformResult::handledWithAnswer(hasHorizontalScroller());
    } else {
        return GNView::performSelectorWithArguments(selector, arguments);
    }
    return GNPerformResult::handledWithAnswer(0);
}

// Writes the parts and settings by position, without names, so initWithCoder() must read them in
// exactly this order. For a keyed coder, only the base class's part is run. The badge is not
// written.
void GNScrollView::encodeWithCoder(GNCoder* coder)
{
    GNView::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    GNObject* references[] = { _clipView.get(), _horizontalScroller.get(), _verticalScroller.get(),
        _horizontalRulerClipView.get(), _verticalRulerClipView.get(), _verticalClient.get(), _horizontalClient.get(),
        _rulerAuxiliaryView.get(), _verticalBottomAuxiliaryView.get(), _verticalTopAuxiliaryView.get(),
        _horizontalRightAuxiliaryView.get(), _horizontalLeftAuxiliaryView.get() };
    // Missing parts are passed on as null and not skipped; otherwise the later entries would move
    // up and be read into the wrong fields.
    for (GNObject* reference : references)
        coder->encodeObjectReference(reference);
    coder->encodeInt(_borderStyle);
    coder->encodeBool(_keepsSpaceForWindowResizeButton);
    coder->encodeBool(_reserved);
}

// Fills the fields in the order encodeWithCoder() wrote them. No layout happens here, when just
// some of the parts may be in place; awakeFromCoder() does it.
void GNScrollView::initWithCoder(GNCoder* coder)
{
    GNView::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _clipView = coder->decodeObjectOfClass<GNClipView>();
    _horizontalScroller = coder->decodeObjectOfClass<GNScroller>();
    _verticalScroller = coder->decodeObjectOfClass<GNScroller>();
    _horizontalRulerClipView = coder->decodeObjectOfClass<GNClipView>();
    _verticalRulerClipView = coder->decodeObjectOfClass<GNClipView>();
    _verticalClient = coder->decodeObjectOfClass<GNClipView>();
    _horizontalClient = coder->decodeObjectOfClass<GNClipView>();
    _rulerAuxiliaryView = coder->decodeObjectOfClass<GNView>();
    _verticalBottomAuxiliaryView = coder->decodeObjectOfClass<GNView>();
    _verticalTopAuxiliaryView = coder->decodeObjectOfClass<GNView>();
    _horizontalRightAuxiliaryView = coder->decodeObjectOfClass<GNView>();
    _horizontalLeftAuxiliaryView = coder->decodeObjectOfClass<GNView>();
    _borderStyle = coder->decodeInt();
    _keepsSpaceForWindowResizeButton = coder->decodeBool();
    // Read back even though layout does not use it, so that the stream stays in step with what was
    // written.
    _reserved = coder->decodeBool();
}

void GNScrollView::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    // By now the parts are decoded, so the frames can be computed from the restored border style
    // and resize setting.
    tileComponents();
}
