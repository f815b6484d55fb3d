#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNColor.h"

#include <cstdint>

class GNGraphicsContext;
class GNList;

// A linear gradient that stands wherever a colour fills a rectangle: drawn
// as a run of one-pixel lines from the edge its angle names. Two, three or
// four colours are drawn; the positions are kept and compared but do not
// place the colours. The inherited components play no part.
class GNColorGradient : public GNColor {
    GN_DECLARE_CLASS(GNColorGradient)
public:
    GNColorGradient();
    ~GNColorGradient() override;

    int32_t getColorCount();
    GNColor* getColorAtIndex(int32_t index);
    void setColorAtIndex(GNColor* color, int32_t index);
    // Pairs of a colour and its position; a null colour ends the list:
    // addColorsAndPositions(red, 0.0, blue, 1.0, nullptr).
    template <typename... Rest>
    void addColorsAndPositions(GNColor* color, Rest... rest)
    {
        if (!color)
            return;
        if constexpr (sizeof...(Rest) >= 1)
            addColorsAndPositionsFrom(color, rest...);
    }
    void addColorAndPosition(GNColor* color, double position);
    // Appends the other's colours and positions and takes its angle.
    void addGradient(GNColorGradient* other);
    // Replaces the colours and positions with the other's (the colours
    // shared, the lists its own) and takes its angle.
    void copyFromGradient(GNColorGradient* other);

    // Radians.
    virtual float getAngle();
    virtual void rotateBy(float delta);
    void setAngle(float angle) { _angle = angle; }
    GNList* getColors() { return _colors; }
    GNList* getPositions() { return _positions; }

    bool isPlainColor() override;
    // Draws on the current context; leaves its line width at 1 and its colour
    // at the last line's colour.
    void fillRect(float x, float y, float width, float height) override;
    // Autoreleased: a linear gradient (for a radial one too) of the colours
    // at half transparency.
    GNColor* getHalfTransparentColor() override;
    bool isEqual(GNObject* other) override;

    // Binary archives, class version 1: the colour's part, then the colours,
    // the positions and the angle; a version 0 archive held only the
    // colour's part and reads as a gradient without colours.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromUnarchiver(GNObject* unarchiver) override;
    // Either wake empties lists that are missing or do not hold one position
    // per colour, and sets the coder's error message, which fails the archive.
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;
    // The current context with its line width set to 1; a gradient of one
    // colour has filled the rectangle with it when `filled` comes back true.
    GNGraphicsContext* prepareContext(float x, float y, float width, float height, bool* filled);

    GNRef<GNList> _colors;
    GNRef<GNList> _positions;
    float _angle = 0;

private:
    void emptyDamagedLists(GNObject* unarchiver);
    template <typename Position, typename... Rest>
    void addColorsAndPositionsFrom(GNColor* color, Position position, Rest... rest)
    {
        addColorAndPosition(color, static_cast<double>(position));
        if constexpr (sizeof...(Rest) >= 1)
            addColorsAndPositions(rest...);
    }
};
