/*
 * Builds an editor for a processor from its parameter list alone. createView registers the row
 * classes, has layoutParameterControls stack one row per parameter in a scroll view, sizes the
 * view to the result and refreshes the rows. The rows are kept in parameter order in
 * _parameterControls, and parameterDidChange relies on that to find a row by its index.
 */
#include "GNAudio/UserInterface/GNGenericAudioProcessorCtrl.h"

#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNGenericAudioBoolParameterCtrl.h"
#include "GNAudio/UserInterface/GNGenericAudioFloatParameterCtrl.h"
#include "GNAudio/UserInterface/GNGenericAudioIndexParameterCtrl.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(GNGenericAudioProcessorCtrl, GNAudioProcessorController)
{
}

void GNGenericAudioProcessorCtrl::registerParameterControlClasses()
{
    // Asking for the descriptions makes sure the classes are set up before the loader is told to
    // accept their names.
    GNGenericAudioParameterCtrl::classDescription();
    GNGenericAudioFloatParameterCtrl::classDescription();
    GNGenericAudioBoolParameterCtrl::classDescription();
    GNGenericAudioIndexParameterCtrl::classDescription();
    for (const char* name : { "GNGenericAudioFloatParameterCtrl", "GNGenericAudioBoolParameterCtrl",
             "GNGenericAudioIndexParameterCtrl" })
        GNUIDLoader::allowClassname(name);
}

void GNGenericAudioProcessorCtrl::initObject()
{
    GNAudioProcessorController::initObject();
    // The list must exist before layoutParameterControls runs, since rows are added to it without
    // a null check.
    _parameterControls = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
}

void GNGenericAudioProcessorCtrl::releaseObjects()
{
    // Each row's controls let go of their row, so that the rows can go.
    for (int32_t i = 0; _parameterControls && i < _parameterControls->getCount(); ++i)
        static_cast<GNGenericAudioParameterCtrl*>(_parameterControls->getObjectAtIndex(i))->close();
    _parameterControls.reset();
    GNAudioProcessorController::releaseObjects();
}

GNSize GNGenericAudioProcessorCtrl::getParameterRowSize()
{
    return GNSize { 330, 20 };
}

GNSize GNGenericAudioProcessorCtrl::getParameterSpacing()
{
    return GNSize { 6, 6 };
}

GNSize GNGenericAudioProcessorCtrl::getMargin()
{
    return GNSize { 12, 12 };
}

GNGenericAudioParameterCtrl* GNGenericAudioProcessorCtrl::createParameterControl(int32_t index)
{
    switch (getProcessor()->getParameterType(index)) {
    case 1: return GNGenericAudioBoolParameterCtrl::create();
    case 2: return GNGenericAudioIndexParameterCtrl::create();
    default: return GNGenericAudioFloatParameterCtrl::create();
    }
}

GNRect GNGenericAudioProcessorCtrl::addParameterControlAtIndex(int32_t index, GNView* documentView, GNRect rect)
{
    GNGenericAudioParameterCtrl* row = createParameterControl(index);
    // Controller and index come before createView, which reads the parameter's name through them.
    row->setProcessorController(this);
    row->setParameterIndex(index);
    row->createView();
    // The loaded view decides the height; the height in the rectangle passed in is not used.
    const float height = row->getView()->getFrame().size.height;
    row->insertViewIntoView(documentView, rect.origin.x, rect.origin.y, rect.size.width, height);
    // Rows are added in ascending parameter order, so a row's position in the list equals its
    // parameter index.
    _parameterControls->addObject(row);
    return GNRect { rect.origin, GNSize { rect.size.width, height } };
}

GNSize GNGenericAudioProcessorCtrl::layoutParameterControls(GNView* container)
{
    container->setAutoresizesSubviews(false);
    const int32_t count = getProcessor() ? getProcessor()->getParameterCount() : 0;
    const GNSize row = getParameterRowSize();
    const GNSize spacing = getParameterSpacing();
    const GNSize margin = getMargin();
    const float width = row.width + 2 * margin.width;
    // An estimate that takes every row at its nominal height. With the default sizes 14 rows give
    // 14 * 26 - 6 + 24 = 382 and fit, while 15 give 408 and scroll.
    const float height = float(count) * (row.height + spacing.height) - spacing.height + 2 * margin.height;

    GNOwned<GNScrollView> scroll = GNScrollView::allocAndInit();
    GNOwned<GNView> document = GNView::allocAndInit();
    document->setFrame(0, 0, width, height);
    const bool scrolls = height > kMaximumHeight;
    if (scrolls) {
        scroll->setHasVerticalScroller(true);
        scroll->setHasHorizontalScroller(false);
        // The scroller's width is added outside the rows, so they keep their full width beside it.
        scroll->setFrame(0, 0, width + GNScroller::getSystemScrollerWidth(), kMaximumHeight);
    } else {
        scroll->setHasVerticalScroller(false);
        scroll->setHasHorizontalScroller(false);
        scroll->setFrame(0, 0, width, height);
    }
    if (GNClipView* clip = scroll->getClipView())
        clip->setDrawsBackground(false);
    container->addSubview(scroll.get());
    scroll->setDocumentView(document.get());

    float y = margin.height;
    for (int32_t index = 0; index < count; ++index) {
        // The next row starts from the height this one really took, so rows of unequal height do
        // not overlap.
        const GNRect taken = addParameterControlAtIndex(index, document.get(), GNRect { { margin.width, y }, row });
        y = taken.origin.y + taken.size.height + spacing.height;
    }
    // Below the last row's spacing, the bottom margin.
    const float documentHeight = y + margin.height;
    // The real heights replace the estimate. Two rows 20 high end at y = 12 + 26 + 26 = 64, which
    // makes the document 76 high.
    document->setFrame(0, 0, width, documentHeight);
    if (!scrolls) {
        scroll->setFrame(0, 0, width, documentHeight);
        container->setFrame(0, 0, width, documentHeight);
        return GNSize { width, documentHeight };
    }
    // A scrolling editor keeps the fixed height set above; only its document has grown.
    return scroll->getFrame().size;
}

void GNGenericAudioProcessorCtrl::createView()
{
    // Must precede the layout, which loads the rows' definitions.
    registerParameterControlClasses();
    GNAudioProcessorController::createView();
    GNView* view = getView();
    const GNSize size = layoutParameterControls(view);
    view->setAutoresizesSubviews(false);
    view->setFrameSize(size.width, size.height);
    // The rows were built without values; this first refresh shows them and fills the index rows'
    // pop-ups.
    updateAllParameters();
}

void GNGenericAudioProcessorCtrl::parameterDidChange(int32_t index)
{
    // Also covers a change that arrives before the rows are built or after they are released.
    if (index < 0 || !_parameterControls || index >= _parameterControls->getCount())
        return;
    static_cast<GNGenericAudioParameterCtrl*>(_parameterControls->getObjectAtIndex(index))->updateFromProcessor();
}

void GNGenericAudioProcessorCtrl::updateAllParameters()
{
    for (int32_t i = 0; _parameterControls && i < _parameterControls->getCount(); ++i)
        static_cast<GNGenericAudioParameterCtrl*>(_parameterControls->getObjectAtIndex(i))->updateFromProcessor();
}
