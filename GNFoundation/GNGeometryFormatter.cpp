/*
 * Turns geometry values into short editable text and applies edited text to the value it came
 * from. Formatting keeps that value in _lastValue; parsing starts from its components and
 * overwrites only those the flags show. Parsing therefore needs an earlier format call, unchanged
 * flags between the two calls, and the same component order on both sides: x, y, width, height.
 * With only the width shown, the text "1,2,300,40" formats as "300", and reading "250" then gives
 * the rectangle 1, 2, 250, 40.
 */
#include "GNFoundation/GNGeometryFormatter.h"

#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"

GN_DEFINE_CLASS(GNGeometryFormatter, GNFormatter)
{
    declaration.attribute("_showsX", &GNGeometryFormatter::_showsX)
        .attribute("_showsY", &GNGeometryFormatter::_showsY)
        .attribute("_showsWidth", &GNGeometryFormatter::_showsWidth)
        .attribute("_showsHeight", &GNGeometryFormatter::_showsHeight);
}

namespace {

constexpr char kComma[] = ",";

GNList* partsOf(GNString* text)
{
    return text->getComponentsSeparatedByString(GNString::createStaticWithConstCString(kComma));
}

// Appends the shown components, each as a whole number, separated by ", ".
class ComponentList {
public:
    explicit ComponentList(GNString* output)
        : _output(output)
    {
    }
    void add(bool shown, float value)
    {
        if (!shown)
            return;
        // The separator goes in front of every shown component but the first, so hidden ones leave
        // no stray comma: with x hidden, a y of 5 and a width of 8 give "5, 8".
        _output->appendFormat(_first ? "%i" : ", %i", GNTruncateToInt(value));
        _first = false;
    }

private:
    GNString* _output;
    bool _first = true;
};

float partValue(GNList* parts, int32_t index)
{
    return static_cast<GNString*>(parts->getObjectAtIndex(index))->getFloatValue();
}

} // namespace

void GNGeometryFormatter::releaseObjects()
{
    _lastValue.reset();
    GNFormatter::releaseObjects();
}

void GNGeometryFormatter::setShowsX(bool shows)
{
    _showsX = shows;
}

bool GNGeometryFormatter::getShowsX()
{
    return _showsX;
}

void GNGeometryFormatter::setShowsY(bool shows)
{
    _showsY = shows;
}

bool GNGeometryFormatter::getShowsY()
{
    return _showsY;
}

void GNGeometryFormatter::setShowsWidth(bool shows)
{
    _showsWidth = shows;
}

bool GNGeometryFormatter::getShowsWidth()
{
    return _showsWidth;
}

void GNGeometryFormatter::setShowsHeight(bool shows)
{
    _showsHeight = shows;
}

bool GNGeometryFormatter::getShowsHeight()
{
    return _showsHeight;
}

GNString* GNGeometryFormatter::getStringForObjectValue(GNObject* value)
{
    GNString* output = GNString::create();
    ComponentList components(output);
    // A null value fails this cast too and ends in the last branch, which logs and returns an
    // empty text rather than null.
    if (auto* boxed = dynamic_cast<GNValue*>(value)) {
        // Kept before the type is looked at: a boxed value of another type gives an empty text
        // here and null when read back.
        _lastValue = boxed;
        switch (boxed->getTypeCode()) {
        case 'P': {
            GNPoint point = boxed->getPointValue();
            components.add(_showsX, point.x);
            components.add(_showsY, point.y);
            break;
        }
        case 'R': {
            GNRect rect = boxed->getRectValue();
            components.add(_showsX, rect.origin.x);
            components.add(_showsY, rect.origin.y);
            components.add(_showsWidth, rect.size.width);
            components.add(_showsHeight, rect.size.height);
            break;
        }
        case 'S': {
            GNSize size = boxed->getSizeValue();
            components.add(_showsWidth, size.width);
            components.add(_showsHeight, size.height);
            break;
        }
        default: break;
        }
    } else if (value && value->isKindOfClassWithName("GNString")) {
        auto* text = static_cast<GNString*>(value);
        GNList* parts = partsOf(text);
        // Cleared before the parts are counted, so a text with, say, three parts leaves nothing to
        // edit instead of the value formatted before it.
        _lastValue.reset();
        if (parts->getCount() == 4) {
            components.add(_showsX, partValue(parts, 0));
            components.add(_showsY, partValue(parts, 1));
            components.add(_showsWidth, partValue(parts, 2));
            components.add(_showsHeight, partValue(parts, 3));
            // The whole text is read again because hidden components must be kept too, for a later
            // getObjectValueForString.
            GNRect rect = GNRectFromString(text);
            _lastValue = GNValue::createWithRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        } else if (parts->getCount() == 2 && (_showsX || _showsY)) {
            // Two numbers could be a point or a size, and the flags decide: showing x or y makes
            // them a point, even if width or height is shown as well.
            components.add(_showsX, partValue(parts, 0));
            components.add(_showsY, partValue(parts, 1));
            GNPoint point = GNPointFromString(text);
            _lastValue = GNValue::createWithPoint(point.x, point.y);
        } else if (parts->getCount() == 2) {
            components.add(_showsWidth, partValue(parts, 0));
            components.add(_showsHeight, partValue(parts, 1));
            GNSize size = GNSizeFromString(text);
            _lastValue = GNValue::createWithSize(size.width, size.height);
        }
    } else {
        GNString* description = value ? value->getShortDescription() : nullptr;
        GNLog("GNGeometryFormatter cannot format %s", description ? description->getCString() : "");
        _lastValue.reset();
    }
    output->setImmutable();
    return output;
}

GNObject* GNGeometryFormatter::getObjectValueForString(GNString* text)
{
    if (!_lastValue || !text)
        return nullptr;
    GNList* parts = partsOf(text);
    int32_t next = 0;
    // Only shown components use up parts. Missing parts leave the old number and surplus ones are
    // ignored: with x and y shown and a last point of 10, -3, the text "7" gives 7, -3.
    auto replace = [&](bool shown, float& component) {
        if (shown && next < parts->getCount())
            component = partValue(parts, next++);
    };
    // _lastValue stays as it was, so a second text is again applied to the value formatted last,
    // not to the result of the first.
    switch (_lastValue->getTypeCode()) {
    case 'P': {
        GNPoint point = _lastValue->getPointValue();
        replace(_showsX, point.x);
        replace(_showsY, point.y);
        return GNValue::createWithPoint(point.x, point.y);
    }
    case 'S': {
        GNSize size = _lastValue->getSizeValue();
        replace(_showsWidth, size.width);
        replace(_showsHeight, size.height);
        return GNValue::createWithSize(size.width, size.height);
    }
    case 'R': {
        GNRect rect = _lastValue->getRectValue();
        replace(_showsX, rect.origin.x);
        replace(_showsY, rect.origin.y);
        replace(_showsWidth, rect.size.width);
        replace(_showsHeight, rect.size.height);
        return GNValue::createWithRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    }
    default: return nullptr;
    }
}
