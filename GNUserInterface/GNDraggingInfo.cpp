/*
 * Fills and empties the record handed to a destination view during a drag. setDraggingState
 * replaces all four values together, and releaseObjects drops both references before the base
 * class releases its own.
 */
#include "GNUserInterface/GNDraggingInfo.h"

#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNDraggingInfo, GNObject) { }

GNDraggingInfo::GNDraggingInfo() = default;

GNDraggingInfo::~GNDraggingInfo() = default;

void GNDraggingInfo::releaseObjects()
{
    _pasteboard.reset();
    _window.reset();
    GNObject::releaseObjects();
}

void GNDraggingInfo::setDraggingState(int32_t operationMask, float x, float y, GNPasteboard* pasteboard,
    GNWindow* window)
{
    _operationMask = operationMask;
    _location = { x, y };
    _pasteboard = pasteboard;
    _window = window;
}

GNPasteboard* GNDraggingInfo::getDraggingPasteboard()
{
    return _pasteboard;
}

GNWindow* GNDraggingInfo::getDraggingDestinationWindow()
{
    return _window;
}
