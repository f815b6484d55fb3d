/*
 * Keeps six floats as a matrix that starts as the identity and is then overwritten, shifted or
 * compared as a whole.
 */
#include "GNUserInterface/GNAffineTransform.h"

GN_DEFINE_CLASS(GNAffineTransform, GNObject) { }

GNAffineTransform::GNAffineTransform() = default;

GNAffineTransform::~GNAffineTransform() = default;

void GNAffineTransform::initObject()
{
    GNObject::initObject();
    // The fields start at zero, a matrix that would map every point to (0, 0).
    setMatrix(1, 0, 0, 1, 0, 0);
}

void GNAffineTransform::setMatrix(float m11, float m12, float m21, float m22, float dx, float dy)
{
    _m11 = m11;
    _m12 = m12;
    _m21 = m21;
    _m22 = m22;
    _dx = dx;
    _dy = dy;
}

GNAffineTransform* GNAffineTransform::copyFrom(GNAffineTransform* other)
{
    if (other)
        setMatrix(other->_m11, other->_m12, other->_m21, other->_m22, other->_dx, other->_dy);
    return other;
}

void GNAffineTransform::translateBy(float x, float y)
{
    _dx += x;
    _dy += y;
}

bool GNAffineTransform::isEqual(GNObject* other)
{
    if (!other || other->getClassDescription() != getClassDescription())
        return false;
    // Equal class descriptions make the cast valid. The floats are compared exactly, without a
    // tolerance.
    auto* transform = static_cast<GNAffineTransform*>(other);
    return getMatrix() == transform->getMatrix();
}
