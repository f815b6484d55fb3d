/*
 * Wraps a platform path that the constructor creates and the destructor deletes. The building
 * methods pass their figures on to it, with arcs turned from a centre and radians into a bounding
 * box and degrees, and stroke hands the whole object to the current graphics context.
 */
#include "GNUserInterface/GNDrawPath.h"

#include "GNFoundation/GNException.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "Platform/PlatformPath.h"


GN_DEFINE_ROOT_CLASS(GNDrawPath) { }

// At most one whole turn is added, so the angles are expected within a turn of each other. From 0
// to a quarter turn (90 degrees), clockwise makes the start 360 and sweeps -270, while the other
// direction keeps 0 and sweeps 90.
GNArcAngles GNGetArcAngles(float startAngle, float endAngle, bool clockwise)
{
    double start = startAngle / 6.283185307179586 * 360;
    double end = endAngle / 6.283185307179586 * 360;
    double sweep;
    if (clockwise) {
        if (end > start)
            start += 360;
        sweep = start == end ? -360 : -(start - end);
    } else {
        if (end < start)
            end += 360;
        sweep = start == end ? 360 : end - start;
    }
    return GNArcAngles { static_cast<float>(start), static_cast<float>(sweep) };
}

GNDrawPath::GNDrawPath()
    : _path(new PlatformPath)
{
}

GNDrawPath::~GNDrawPath()
{
    delete _path;
}

void GNDrawPath::moveToPoint(float x, float y)
{
    _path->addLine(x, y, x, y);
}

void GNDrawPath::moveTo(float x, float y)
{
    moveToPoint(x, y);
}

void GNDrawPath::lineToPoint(float x, float y)
{
    _path->addLineTo(x, y);
}

void GNDrawPath::lineTo(float x, float y)
{
    lineToPoint(x, y);
}

void GNDrawPath::appendArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise)
{
    GNArcAngles angles = GNGetArcAngles(startAngle, endAngle, clockwise);
    _path->addArc(x - radius, y - radius, 2 * radius, 2 * radius, angles.startDegrees, angles.sweepDegrees);
}

void GNDrawPath::removeAllPoints()
{
    _path->clear();
}

void GNDrawPath::stroke()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "GNGraphicsContext::getCurrentContext()");
    context->strokeDrawPath(this);
}

GNRect GNDrawPath::getBounds()
{
    PlatformPathBounds bounds = _path->getBounds();
    return GNRect { { static_cast<float>(bounds.x), static_cast<float>(bounds.y) },
        { static_cast<float>(bounds.width), static_cast<float>(bounds.height) } };
}

GNObject* GNDrawPath::copy()
{
    // The new object already owns an empty platform path. Assigning the contents, not the pointer,
    // keeps the two objects from deleting the same path.
    GNOwned<GNDrawPath> path = allocAndInit();
    *path->_path = *_path;
    return path.detach();
}
