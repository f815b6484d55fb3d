/*
 * Builds a small demonstration strip in code and logs what the user does with it. Awaking from the
 * definition triggers buildViews, which creates both controls once and wires their actions: the
 * matrix names a method that this class registers, while the icons view is given a separate logger
 * object as its target. A change in the matrix also asks for a redraw, because drawRect writes the
 * matrix's value into its caption.
 */
#include "Orvo/OVControlsStripView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNIconsView.h"
#include "GNUserInterface/GNIconsViewItem.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRadioButton.h"

namespace {

constexpr float kCaptionHeight = 16;
constexpr GNRect kMatrixFrame { { 16, 18 }, { 90, 58 } };
constexpr GNRect kIconsFrame { { 120, 18 }, { 300, 68 } };

// Logs the icons view's double click with the title of the item under the
// pointer. It holds nothing, so the icons view that retains it makes no loop.
class IconsLogger : public GNResponder {
    GN_DECLARE_CLASS(IconsLogger)
public:
    // Handles whatever action arrives and goes by the sender alone, so the action name given in
    // buildViews is not compared here.
    void performAction(GNAction* action) override
    {
        auto* view = dynamic_cast<GNIconsView*>(action->getSender());
        if (!view)
            return;
        // The item is found from the last mouse location, which is in screen coordinates and must
        // be converted to the view's own first. A negative index means that no item lies there,
        // and "nothing" is logged.
        int32_t index = view->getItemIndexAtPoint(view->convertPointFromScreen(GNEvent::getLastMouseLocation()));
        GNString* title = index >= 0
            ? static_cast<GNIconsViewItem*>(view->getItems()->getObjectAtIndex(index))->getTitle()
            : nullptr;
        GNLog("Controls: Icons view: opened %s", title ? title->getUTF8String().c_str() : "nothing");
    }
};

GNRect captionRectAbove(GNRect frame)
{
    // The caption ends 2 above the frame. For a frame starting at y = 18 it begins at 18 - 16 - 2
    // = 0, so both control frames leave just enough room at the top of the strip; a smaller y
    // would push the caption out of it.
    return GNRect { { frame.origin.x, frame.origin.y - kCaptionHeight - 2 }, { 200, kCaptionHeight } };
}

// A square of one colour with a darker frame, 40 pixels wide.
GNImage* pictureOfColor(float red, float green, float blue)
{
    GNImage* image = GNImage::create();
    image->initWithSizeAndClear(GNSize { 40, 40 }, 32, true);
    image->lockFocus();
    if (GNGraphicsContext* context = GNGraphicsContext::getCurrentContext()) {
        // The darker shade, 60 percent of each component, fills the whole square first; the 36 by
        // 36 square drawn over it at (2, 2) leaves a border 2 pixels wide. A red of 0.9 gives a
        // border red of 0.54.
        context->setColor(GNColor::getColorWithRGB(red * 0.6f, green * 0.6f, blue * 0.6f));
        context->fillRect(0, 0, 40, 40);
        context->setColor(GNColor::getColorWithRGB(red, green, blue));
        context->fillRect(2, 2, 36, 36);
    }
    // Stands outside the test for a context so that each lockFocus is matched, even when nothing
    // could be drawn.
    image->unlockFocus();
    return image;
}

} // namespace

GN_DEFINE_CLASS(IconsLogger, GNResponder) { }

GN_DEFINE_CLASS(OVControlsStripView, GNView)
{
    // Makes the method reachable by name. The text must stay equal to the action name set on the
    // matrix in buildViews.
    declaration.method("controlChanged", &OVControlsStripView::controlChanged);
}

void OVControlsStripView::releaseObjects()
{
    _matrix.reset();
    _iconsView.reset();
    _iconsLogger.reset();
    GNView::releaseObjects();
}

void OVControlsStripView::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    buildViews();
}

void OVControlsStripView::buildViews()
{
    // The matrix stands for the whole set: it is created first and the rest follows in the same
    // call, so a second call adds no second set of subviews.
    if (_matrix)
        return;
    // Three radio buttons one under the other, tagged 0, 1 and 2; their
    // action goes up to this view.
    _matrix = GNControlMatrix::create();
    _matrix->setFrame(kMatrixFrame);
    _matrix->setIntercellSpacing(0, 2);
    _matrix->setMatrixSize(0, 0);
    // The prototype is set while the matrix is still empty, before it grows to one column of three
    // cells.
    _matrix->setPrototype(GNRadioButton::create());
    _matrix->setMatrixMode(1);
    _matrix->setMatrixSize(1, 3);
    const char* const titles[] = { "Slow", "Medium", "Fast" };
    // The cells are looked up by tag, so this has to follow the call that gives the matrix its
    // final size.
    for (int32_t tag = 0; tag < 3; ++tag)
        _matrix->getControlWithTag(tag)->setTitle(GNString::createWithCString(titles[tag]));
    _matrix->setTitle(GNString::createWithCString("Matrix"));
    _matrix->setActionName(GNString::createWithCString("controlChanged"));
    _matrix->setIntValue(0);
    addSubview(_matrix);

    _iconsView = GNIconsView::create();
    _iconsView->setFrame(kIconsFrame);
    _iconsView->setMinCellSize(GNSize { 64, 64 });
    _iconsView->setShowsTitles(true);
    _iconsView->setBorderStyle(2);
    struct Picture {
        const char* title;
        float red;
        float green;
        float blue;
    };
    for (Picture picture : { Picture { "Red", 0.9f, 0.2f, 0.2f }, Picture { "Green", 0.2f, 0.7f, 0.3f },
             Picture { "Blue", 0.2f, 0.4f, 0.9f } })
        _iconsView->addItem(GNIconsViewItem::createWithImage(pictureOfColor(picture.red, picture.green, picture.blue),
            GNString::createWithCString(picture.title)));
    _iconsView->updateLayout();
    // The strip keeps its own reference to the logger as well and drops it in releaseObjects.
    _iconsLogger = IconsLogger::create();
    _iconsView->setDoubleClickAction(GNString::createWithCString("iconsViewOpened"), _iconsLogger);
    addSubview(_iconsView);
}

void OVControlsStripView::controlChanged(GNAction* action)
{
    auto* control = dynamic_cast<GNControl*>(action->getSender());
    if (!control)
        return;
    GNString* title = control->getTitle();
    GNLog("Controls: %s: %d sent with flags %d", title ? title->getUTF8String().c_str() : "",
        control->getIntValue(), action->getModifierFlags());
    // The caption over the matrix shows its value and is painted by this view, so it would stay at
    // the old number without a redraw.
    setNeedsDisplay();
}

void OVControlsStripView::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    // buildViews makes the icons view together with the matrix, so testing the matrix also covers
    // the use of the icons view below.
    if (!context || !look || !_matrix)
        return;
    context->setFont(look->getSystemFont());
    context->setColor(look->getTextColor(GNControlTypeLabel, true, false));
    context->drawStringInRect(GNString::createWithFormat("Matrix: %d", _matrix->getIntValue()),
        captionRectAbove(_matrix->getFrame()), 0);
    context->drawStringInRect(GNString::createWithCString("Icons view (double-click)"),
        captionRectAbove(_iconsView->getFrame()), 0);
}
