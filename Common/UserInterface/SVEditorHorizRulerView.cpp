/*
 * Defines the ruler's class, adding nothing to the time ruler it derives from.
 */
#include "Common/UserInterface/SVEditorHorizRulerView.h"

#include "GNFoundation/GNClassDescription.h"

GN_DEFINE_CLASS(SVEditorHorizRulerView, SVDazuHorizRulerView) { }

SVEditorHorizRulerView::SVEditorHorizRulerView() = default;
SVEditorHorizRulerView::~SVEditorHorizRulerView() = default;
