/*
 * Fills a rectangle with a blend of up to four colours, one line at a time, starting at the edge
 * the angle picks. A gradient is two parallel lists, colours and positions, plus that angle; the
 * methods that add, copy or wake keep the lists the same length. fillRect gets its context from
 * prepareContext, which settles the one-colour case itself, then walks inward from the edge and
 * mixes a colour for every line. The lists are checked on waking from an archive, because
 * getColorAtIndex casts what it finds without testing it.
 */
#include "GNUserInterface/GNColorGradient.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <cmath>

GN_DEFINE_CLASS(GNColorGradient, GNColor)
{
    // The version here is the number encodeWithCoder writes and initWithCoder tests, so a change
    // of format has to touch the three places together.
    declaration.toManyRelationship("_colors", &GNColorGradient::_colors, "GNColor")
        .toManyRelationship("_positions", &GNColorGradient::_positions, "GNNumber")
        .attribute("_angle", &GNColorGradient::_angle)
        .version(1);
}

namespace {

enum class Edge { Top, Bottom, Left, Right };

// The edge the first colour lies on. The bounds are compared as floats, as
// the angle is stored, so that an angle of exactly pi/4 counts as "top".
Edge edgeForAngle(float angle)
{
    // The circle is cut into four quarters centred on the edges: 0 gives Top, pi/2 gives Right,
    // -pi/2 gives Left, and both pi and -pi give Bottom. The tests run from the largest angle
    // down, so each one relies on those above it having failed.
    const float quarter = static_cast<float>(M_PI / 4);
    const float threeQuarters = static_cast<float>(3 * M_PI / 4);
    if (angle > threeQuarters)
        return Edge::Bottom;
    if (angle > quarter)
        return Edge::Right;
    if (angle >= -quarter)
        return Edge::Top;
    if (angle >= -threeQuarters)
        return Edge::Left;
    return Edge::Bottom;
}

// Draws the line that lies k pixels inward from the edge. The last pixel of a side is at its start
// plus its length minus 1: for Bottom with y 10 and height 20, k = 0 draws at 29 and k = 19 at 10.
void drawLineAtOffset(GNGraphicsContext* context, Edge edge, float x, float y, float width, float height, int32_t k)
{
    switch (edge) {
    case Edge::Top:
        context->drawLine(x, y + k, x + width - 1, y + k);
        break;
    case Edge::Bottom:
        context->drawLine(x, y + height - 1 - k, x + width - 1, y + height - 1 - k);
        break;
    case Edge::Left:
        context->drawLine(x + k, y, x + k, y + height - 1);
        break;
    case Edge::Right:
        context->drawLine(x + width - 1 - k, y, x + width - 1 - k, y + height - 1);
        break;
    }
}

} // namespace

GNColorGradient::GNColorGradient() = default;

GNColorGradient::~GNColorGradient() = default;

void GNColorGradient::initObject()
{
    GNColor::initObject();
    _colors = GNList::allocAndInit();
    _positions = GNList::allocAndInit();
}

void GNColorGradient::releaseObjects()
{
    _colors.reset();
    _positions.reset();
    GNColor::releaseObjects();
}

int32_t GNColorGradient::getColorCount()
{
    return _colors->getCount();
}

GNColor* GNColorGradient::getColorAtIndex(int32_t index)
{
    return static_cast<GNColor*>(_colors->getObjectAtIndex(index));
}

void GNColorGradient::setColorAtIndex(GNColor* color, int32_t index)
{
    // The position at the same index stays as it is, so the lists keep their pairing.
    _colors->setObjectAtIndex(color, index);
}

void GNColorGradient::addColorAndPosition(GNColor* color, double position)
{
    GN_ASSERT_TEXT(color, "color");
    _colors->addObject(color);
    // Added in the same call as the colour, since emptyDamagedLists rejects lists of different
    // lengths.
    _positions->addObject(GNNumber::createWithFloat(static_cast<float>(position)));
}

void GNColorGradient::addGradient(GNColorGradient* other)
{
    if (!other)
        return;
    _colors->addObjectsFromList(other->_colors);
    _positions->addObjectsFromList(other->_positions);
    _angle = other->_angle;
}

void GNColorGradient::copyFromGradient(GNColorGradient* other)
{
    // Copying from itself has to stop here: the lists emptied below would be the very ones to copy
    // from.
    if (!other || other == this)
        return;
    _colors->removeAllObjects();
    _positions->removeAllObjects();
    addGradient(other);
}

float GNColorGradient::getAngle()
{
    return _angle;
}

void GNColorGradient::rotateBy(float delta)
{
    _angle += delta;
}

bool GNColorGradient::isPlainColor()
{
    return false;
}

GNGraphicsContext* GNColorGradient::prepareContext(float x, float y, float width, float height, bool* filled)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "GNGraphicsContext::getCurrentContext()");
    context->setLineWidth(1);
    *filled = getColorCount() == 1;
    // With one colour there is nothing to blend, and the caller must draw no more. With no colours
    // `filled` is false, and fillRect then finds no matching count and draws nothing.
    if (*filled) {
        context->setColor(getColorAtIndex(0));
        context->fillRect(x, y, width, height);
    }
    return context;
}

void GNColorGradient::fillRect(float x, float y, float width, float height)
{
    bool filled;
    GNGraphicsContext* context = prepareContext(x, y, width, height, &filled);
    if (filled)
        return;
    Edge edge = edgeForAngle(_angle);
    int32_t count = getColorCount();
    // The lines are counted along the axis the colours change on, in whole pixels: a height of
    // 10.7 gives 10 lines.
    auto extent = static_cast<int32_t>(edge == Edge::Left || edge == Edge::Right ? width : height);
    if (count == 2) {
        GNColor* from = getColorAtIndex(0);
        GNColor* to = getColorAtIndex(1);
        for (int32_t i = 0; i < extent; ++i) {
            // The share of the second colour grows from 0 at the edge: with an extent of 4 it is
            // 0, 0.25, 0.5 and 0.75. An extent of 0 never enters the loop, so nothing is divided
            // by it.
            context->setColor(GNColor::getTemporaryColorByInterpolating(from, to, static_cast<float>(i) / extent));
            drawLineAtOffset(context, edge, x, y, width, height, i);
        }
        return;
    }
    if (count == 3 || count == 4) {
        // Two blends, each over half the extent: for 10 lines the first covers offsets 0 to 4 and
        // the second 5 to 9.
        int32_t half = extent / 2;
        GNColor* first = getColorAtIndex(0);
        GNColor* middle = getColorAtIndex(1);
        // Three colours share the middle one, so the halves join smoothly. Four make two separate
        // pairs, with a step from the second colour to the third at the middle.
        GNColor* secondFrom = count == 3 ? middle : getColorAtIndex(2);
        GNColor* last = getColorAtIndex(count - 1);
        for (int32_t i = 0; i < half; ++i) {
            context->setColor(GNColor::getTemporaryColorByInterpolating(first, middle, static_cast<float>(i) / half));
            drawLineAtOffset(context, edge, x, y, width, height, i);
        }
        for (int32_t i = 0; i < half; ++i) {
            context->setColor(
                GNColor::getTemporaryColorByInterpolating(secondFrom, last, static_cast<float>(i) / half));
            drawLineAtOffset(context, edge, x, y, width, height, half + i);
        }
    }
}

GNColor* GNColorGradient::getHalfTransparentColor()
{
    GNColorGradient* gradient = GNColorGradient::create();
    for (int32_t i = 0; i < getColorCount(); ++i)
        gradient->_colors->addObject(getColorAtIndex(i)->getHalfTransparentColor());
    // The position objects are shared with this gradient, but the list is the new one's own, so
    // adding to either leaves the other alone.
    gradient->_positions->addObjectsFromList(_positions);
    gradient->_angle = _angle;
    return gradient;
}

bool GNColorGradient::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    if (!other)
        return false;
    GNClassDescription* mine = getClassDescription();
    GNClassDescription* theirs = other->getClassDescription();
    // A subclass with another class description is unequal even if its lists and angle match. When
    // either description is missing, the cast below decides.
    if (mine && theirs && mine != theirs)
        return false;
    auto* gradient = dynamic_cast<GNColorGradient*>(other);
    if (!gradient)
        return false;
    return _colors->isEqual(gradient->_colors) && _positions->isEqual(gradient->_positions)
        && _angle == gradient->_angle;
}

void GNColorGradient::encodeWithCoder(GNCoder* coder)
{
    GNColor::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // The version goes with the data so that initWithCoder can tell whether lists follow. The
    // order of the three values below is the order they are read in.
    coder->setVersionForClassname("GNColorGradient", 1);
    coder->encodeObject(_colors);
    coder->encodeObject(_positions);
    coder->encodeFloat(_angle);
}

void GNColorGradient::initWithCoder(GNCoder* coder)
{
    GNColor::initWithCoder(coder);
    if (coder->isKeyedDecoder() || coder->getVersionForClassname("GNColorGradient") < 1)
        return;
    // The lists are decoded after this object: they are taken as they are
    // and checked once the whole graph is read.
    GNList* colors = coder->decodeObjectOfClass<GNList>();
    GNList* positions = coder->decodeObjectOfClass<GNList>();
    float angle = coder->decodeFloat();
    // After a failed read nothing decoded is taken over, and the fields stay as they were.
    if (coder->hasFailed())
        return;
    if (colors)
        _colors = colors;
    if (positions)
        _positions = positions;
    // An angle that is not a number would make isEqual false for two otherwise equal gradients, as
    // it compares unequal even to itself.
    _angle = std::isfinite(angle) ? angle : 0.0f;
}

void GNColorGradient::emptyDamagedLists(GNObject* unarchiver)
{
    // Lists from outside hold what a gradient holds, one position per colour.
    bool valid = _colors && _positions && _colors->getCount() == _positions->getCount();
    // Stops at the first bad pair. A null entry fails its cast too, so it counts as damage.
    for (int32_t i = 0; valid && i < _colors->getCount(); ++i)
        valid = dynamic_cast<GNColor*>(_colors->getObjectAtIndex(i)) && dynamic_cast<GNNumber*>(_positions->getObjectAtIndex(i));
    if (valid)
        return;
    // Both lists are replaced, even if just one is bad, so that their counts agree again at 0. A
    // second call then finds them valid and changes nothing.
    _colors = GNList::create();
    _positions = GNList::create();
    if (auto* coder = dynamic_cast<GNCoder*>(unarchiver))
        coder->setErrorMessage(GNString::createStaticWithConstCString("A gradient's colours or positions are damaged."));
}

void GNColorGradient::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNColor::awakeFromUnarchiver(unarchiver);
    emptyDamagedLists(unarchiver);
}

void GNColorGradient::awakeFromCoder(GNObject* coder)
{
    GNColor::awakeFromCoder(coder);
    // A key-value archive sets the lists by key, and wakes no object from an
    // unarchiver first.
    emptyDamagedLists(coder);
}
