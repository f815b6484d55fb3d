#pragma once

#include "GNFoundation/GNObject.h"

#include <array>

// A 2-D affine matrix: (x, y) maps to (m11 x + m21 y + dx, m12 x + m22 y + dy).
// Every graphics state owns one; the framework itself only translates.
class GNAffineTransform : public GNObject {
    GN_DECLARE_CLASS(GNAffineTransform)
public:
    GNAffineTransform();
    ~GNAffineTransform() override;

    void setMatrix(float m11, float m12, float m21, float m22, float dx, float dy);
    // m11, m12, m21, m22, dx, dy.
    std::array<float, 6> getMatrix() const { return { _m11, _m12, _m21, _m22, _dx, _dy }; }
    // Copies the other's six values; nothing for null. Answers the other.
    GNAffineTransform* copyFrom(GNAffineTransform* other);
    // Moves the offset only: the linear part does not scale it.
    void translateBy(float x, float y);

    float getTranslationX() const { return _dx; }
    float getTranslationY() const { return _dy; }

    // Same class and the same six values.
    bool isEqual(GNObject* other) override;

protected:
    void initObject() override;

private:
    float _m11 = 0;
    float _m12 = 0;
    float _m21 = 0;
    float _m22 = 0;
    float _dx = 0;
    float _dy = 0;
};
