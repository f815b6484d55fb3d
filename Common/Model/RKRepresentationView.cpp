/*
 * Starts a view with live editing on; displayIfNeeded does nothing here.
 */
#include "Common/Model/RKRepresentationView.h"

GN_DEFINE_CLASS(RKRepresentationView, GNObject) { }

void RKRepresentationView::initObject()
{
    GNObject::initObject();
    _liveEdit = true;
}

void RKRepresentationView::displayIfNeeded() { }
