#include "GNUserInterface/GNRootView.h"

#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(GNRootView, GNView) { }

GNRootView::GNRootView()
{
    _autoresizesSubviews = true;
    _definesViewGrid = true;
    _viewLayersEnabled = true;
}

GNRootView::~GNRootView() = default;

void GNRootView::initObject()
{
    GNView::initObject();
    _viewLayers = GNList::allocAndInit();
}

void GNRootView::releaseObjects()
{
    _graphicsContext.reset();
    GNView::releaseObjects();
}

bool GNRootView::isRootView()
{
    return true;
}

void GNRootView::setGraphicsContext(GNGraphicsContext* context)
{
    _graphicsContext = context;
}

GNGraphicsContext* GNRootView::getGraphicsContext()
{
    return _graphicsContext;
}
