/*
 * Builds a toolbar around one docked tool box and logs the names of the tool actions performed.
 * Initialisation draws the pictures in code, fills a GNToolBox with tools and subtools, makes a
 * private view its target and hands the box to a GNToolBoxView. A tool's info dictionary carries
 * an action named like the tool, and that name is all the target reads, so the text passed when a
 * tool is added is also the text logged. The toolbar holds a reference to the view alone and
 * reaches the tool box through it.
 */
#include "Orvo/OVControlsToolbar.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNToolBox.h"
#include "GNUserInterface/GNToolBoxTool.h"
#include "GNUserInterface/GNToolBoxView.h"

#include <functional>

namespace {

constexpr float kToolbarHeight = 30;

// Performs the chosen tools' actions: logs their names. The palette's
// opening and closing are not choices.
class ToolLogger : public GNView {
    GN_DECLARE_CLASS(ToolLogger)
public:
    void performAction(GNAction* action) override
    {
        GNString* name = action->getName();
        // An action without a name is dropped too, so the log line below always has a string to
        // convert.
        if (!name || name->isEqualToCString("GNToolBoxWillOpen") || name->isEqualToCString("GNToolBoxDidClose"))
            return;
        GNLog("Controls: Tool: %s", name->getUTF8String().c_str());
    }
};

// A 16 x 16 picture drawn in black by `draw` on a transparent ground.
GNImage* pictureDrawnBy(const std::function<void(GNGraphicsContext*)>& draw)
{
    GNImage* image = GNImage::create();
    image->initWithSizeAndClear(GNSize { 16, 16 }, 32, true);
    // Focus has to be locked before the current context is asked for, since that is what makes the
    // context draw into this image. Without a context the picture stays clear, and the unlock
    // below still balances the lock.
    image->lockFocus();
    if (GNGraphicsContext* context = GNGraphicsContext::getCurrentContext()) {
        context->setColor(GNColor::getBlackColor());
        context->setLineWidth(1);
        draw(context);
    }
    image->unlockFocus();
    return image;
}

// The info of a tool: its action, named as the tool.
GNDictionary* infoNamed(const char* name)
{
    GNDictionary* info = GNDictionary::create();
    // The action sits under the key "action"; its name is the one ToolLogger prints.
    info->setObjectForKey(GNAction::createWithName(GNString::createWithCString(name)),
        GNString::createWithCString("action"));
    return info;
}

GNToolBoxTool* addTool(GNToolBox* toolBox, const char* name, GNImage* picture)
{
    return toolBox->addToolWithImage(picture, GNString::createWithCString(name), infoNamed(name));
}

} // namespace

GN_DEFINE_CLASS(ToolLogger, GNView) { }

GN_DEFINE_CLASS(OVControlsToolbar, GNToolbar) { }

void OVControlsToolbar::initObject()
{
    GNToolbar::initObject();
    setFrame(0, 0, 1000, kToolbarHeight);

    GNToolBox* toolBox = GNToolBox::create();
    toolBox->setTargetView(ToolLogger::create());
    addTool(toolBox, "Arrow", pictureDrawnBy([](GNGraphicsContext* context) {
        // Three lines close a triangle with the corners (4, 2), (4, 13) and (12, 10).
        context->drawLine(4, 2, 4, 13);
        context->drawLine(4, 2, 12, 10);
        context->drawLine(4, 13, 12, 10);
    }));
    GNToolBoxTool* pencil = addTool(toolBox, "Pencil", pictureDrawnBy([](GNGraphicsContext* context) {
        context->drawLine(3, 13, 13, 3);
        context->drawLine(4, 14, 14, 4);
    }));
    // The subtools hang on the tool that addTool returned. Both have an info of their own, so
    // choosing one logs "Thin pencil" or "Thick pencil" instead of "Pencil".
    pencil->addSubtoolWithImage(pictureDrawnBy([](GNGraphicsContext* context) { context->drawLine(3, 13, 13, 3); }),
        GNString::createWithCString("Thin pencil"), infoNamed("Thin pencil"));
    pencil->addSubtoolWithImage(
        pictureDrawnBy([](GNGraphicsContext* context) { context->fillRect(3, 6, 10, 4); }),
        GNString::createWithCString("Thick pencil"), infoNamed("Thick pencil"));
    addTool(toolBox, "Eraser", pictureDrawnBy([](GNGraphicsContext* context) {
        context->strokeRect(3, 5, 10, 6);
    }))->setEnabled(false);
    addTool(toolBox, "Zoom", pictureDrawnBy([](GNGraphicsContext* context) {
        context->strokeRect(3, 3, 8, 8);
        context->drawLine(10, 10, 14, 14);
    }));

    _toolBoxView = GNToolBoxView::create();
    _toolBoxView->setFrame(8, 5, 20, 20);
    _toolBoxView->setToolBox(toolBox);
    _toolBoxView->setToolTip(GNString::createWithCString("Tool box"));
    // The 20 x 20 frame set above is provisional: fitting comes after setToolBox, so that the view
    // has its tools when it works out its size.
    _toolBoxView->sizeToFit();
    addSubview(_toolBoxView);
}

void OVControlsToolbar::releaseObjects()
{
    _toolBoxView.reset();
    GNToolbar::releaseObjects();
}

GNToolBox* OVControlsToolbar::getToolBox()
{
    // Null before initObject has made the view and again after releaseObjects has dropped it.
    return _toolBoxView ? _toolBoxView->getToolBox() : nullptr;
}
