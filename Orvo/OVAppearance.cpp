#include "Orvo/OVAppearance.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNAffineTransform.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

// Registered on its own, without a superclass name: the style registry finds
// it by name alone.
GN_DEFINE_ROOT_CLASS(OVAppearance)
{
}

namespace {

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// The three tube looks, large to small; the small one has no bottom image.
struct TubeStyleSource {
    const char* lightness;
    GNRect lightnessRect;
    const char* bottom;
    GNRect bottomRect;
    const char* top;
    GNRect topRect;
    float minimumScale;
    float extensionLow;
    float extensionHigh;
};

const std::array<TubeStyleSource, 3> kTubeStyles { {
    { "tube_12_lightness", rect(15, 12, 52, 15), "tube_6_bottom", rect(8, 1, 104, 29), "tube_6_top", rect(8, 1, 104, 29),
        0.24f, 2, 3 },
    { "tube_12_lightness", rect(15, 12, 52, 15), "tube_12_bottom", rect(4, 0, 52, 15), "tube_12_top", rect(4, 0, 52, 15),
        0.1f, 2, 3 },
    { "tube_12_lightness", rect(15, 12, 52, 15), nullptr, rect(0, 0, 0, 0), "tube_24", rect(2, 0, 23, 7), 0.05f, 1, 1 },
} };

// The skin colours held, in the order of the fields.
constexpr std::array<const char*, 7> kColourKeys { "editorGidColor", "lineColor", "browserGidColor", "invalidTextColor",
    "cycleRangeColor", "waveFillColor", "waveBorderColor" };

GNGraphicsContext* currentContext()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "a current graphics context");
    return context;
}

// The bytes of a value, added to a raster's key.
template <typename T>
void appendToKey(std::vector<uint8_t>& key, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    key.insert(key.end(), bytes, bytes + sizeof(T));
}

// What marks each kind of kept drawing in its key.
enum : uint8_t { OutlineRaster = 1, TubeImageRaster = 2 };

} // namespace

void OVAppearance::initObject()
{
    SVAppearance::initObject();
    reloadSkinResources();
}

void OVAppearance::releaseObjects()
{
    _currentTubeStyle = nullptr;
    _keptRasters.clear();
    _tubeStyles.reset();
    _tubeImages.reset();
    _editorGidColor.reset();
    _lineColor.reset();
    _browserGidColor.reset();
    _invalidTextColor.reset();
    _cycleRangeColor.reset();
    _waveFillColor.reset();
    _waveBorderColor.reset();
    SVAppearance::releaseObjects();
}

// --- Skin resources --------------------------------------------------------------

void OVAppearance::reloadSkinResources()
{
    GNStorage* styles = GNStorage::create();
    styles->setRefersToElements(false);
    styles->setElementSize(static_cast<int32_t>(sizeof(OVTubeStyle)));
    GNList* images = GNList::create();
    auto imageNamed = [images](const char* name) -> GNImage* {
        GNImage* image = name ? GNImage::getImageNamed(GNString::createWithCString(name)) : nullptr;
        if (image)
            images->addObject(image);
        return image;
    };
    for (const TubeStyleSource& source : kTubeStyles) {
        OVTubeStyle style {};
        style.lightnessImage = imageNamed(source.lightness);
        style.lightnessRect = source.lightnessRect;
        style.bottomImage = imageNamed(source.bottom);
        style.bottomRect = source.bottomRect;
        style.topImage = imageNamed(source.top);
        style.topRect = source.topRect;
        style.minimumScale = source.minimumScale;
        style.extensionLow = source.extensionLow;
        style.extensionHigh = source.extensionHigh;
        styles->addElement(&style);
    }
    _tubeStyles = styles;
    _tubeImages = images;
    // The outlines were drawn in the colours and the tubes with the images
    // of the skin before.
    _keptRasters.clear();
    _currentTubeStyle = static_cast<OVTubeStyle*>(_tubeStyles->getLastElement());
    _verticalScale = _currentTubeStyle->minimumScale;

    auto* skin = dynamic_cast<GNBitmapAppearance*>(GNAppearance::getCurrentAppearance());
    std::array<GNRef<GNColor>*, 7> fields { &_editorGidColor, &_lineColor, &_browserGidColor, &_invalidTextColor,
        &_cycleRangeColor, &_waveFillColor, &_waveBorderColor };
    for (size_t i = 0; i < fields.size(); ++i)
        *fields[i] = skin ? skin->getSkinColorWithName(GNString::createWithCString(kColourKeys[i])) : nullptr;
}

void OVAppearance::setVerticalScale(float pixelsPerCent)
{
    if (pixelsPerCent == _verticalScale)
        return;
    _verticalScale = pixelsPerCent;
    const int32_t count = _tubeStyles->getCount();
    int32_t index = 1;
    while (index < count
        && !(static_cast<OVTubeStyle*>(_tubeStyles->getElementAtIndex(index))->minimumScale < pixelsPerCent))
        ++index;
    _currentTubeStyle = static_cast<OVTubeStyle*>(_tubeStyles->getElementAtIndex(index - 1));
}

int32_t OVAppearance::getCurrentTubeStyleIndex() const
{
    for (int32_t i = 0; i < _tubeStyles->getCount(); ++i)
        if (_tubeStyles->getElementAtIndex(i) == _currentTubeStyle)
            return i;
    return -1;
}

// --- Constants -------------------------------------------------------------------

float OVAppearance::getAmplitudeScale()
{
    return 150.0f;
}

float OVAppearance::getAmplitudeExponent()
{
    return 0.5f;
}

int32_t OVAppearance::getStyleVariant()
{
    return 4;
}

float OVAppearance::getFrameMargin()
{
    return 15.0f;
}

// --- Painters --------------------------------------------------------------------

void OVAppearance::drawBackgroundPattern(float width, float height, int32_t bandType, bool, int32_t)
{
    GNGraphicsContext* context = currentContext();
    if (bandType != 2)
        return;
    context->setColor(GNColor::getColorWithRGBA(0, 0, 0, 0.2f));
    context->fillRect(0, 0, width, height);
}

void OVAppearance::drawShadedBars(float, float height, int32_t, int32_t, bool highlighted)
{
    GNGraphicsContext* context = currentContext();
    if (highlighted)
        return;
    context->setColor(_lineColor);
    context->setLineWidth(1);
    context->drawLine(0, 0, 0, height);
}

void OVAppearance::drawBevelRect(float x1, float y1, float x2, float y2, int32_t)
{
    GNGraphicsContext* context = currentContext();
    context->setColor(_editorGidColor);
    context->setLineWidth(1);
    context->drawLine(x1, y1, x2, y2);
}

void OVAppearance::drawSeparatorLine(float x1, float y1, float x2, float y2)
{
    drawBevelRect(x1, y1, x2, y2, 0);
}

bool OVAppearance::drawsOpaqueImages()
{
    return false;
}

void OVAppearance::setNoteColor(float)
{
}

// --- Notes -----------------------------------------------------------------------

void OVAppearance::drawTubeNote(const float* amplitudeValues, int32_t valueCount, int32_t highlight, int32_t pass,
    GNRect tubeBox, GNRect outlineBox)
{
    GNGraphicsContext* context = currentContext();
    const OVTubeStyle& style = *_currentTubeStyle;
    const float x = tubeBox.origin.x;
    const float y = tubeBox.origin.y;
    context->translateBy(x, y);
    const GNRect destination = rect(0, -style.extensionLow, tubeBox.size.width,
        tubeBox.size.height + style.extensionLow + style.extensionHigh);
    switch (pass) {
    case 0:
        if (highlight == HighlightedNote)
            drawTubeImage(style.lightnessImage, style.lightnessRect, destination);
        break;
    case 1:
        drawTubeImage(style.bottomImage, style.bottomRect, destination);
        break;
    case 2:
        if (amplitudeValues) {
            const float dx = outlineBox.origin.x - x;
            const float dy = outlineBox.origin.y - y;
            context->translateBy(dx, dy);
            drawAmplitudeOutline(amplitudeValues, valueCount, outlineBox.size.width, outlineBox.size.height);
            context->translateBy(-dx, -dy);
        }
        break;
    case 3:
        drawTubeImage(style.topImage, style.topRect, destination);
        break;
    default:
        break;
    }
    context->translateBy(-x, -y);
}

namespace {

// How far, in pixels, a column the outline leaves out may lie from the
// straight edge drawn past it: well under the antialiasing of a one-pixel
// edge, so the outline looks the same with a fraction of its corners.
constexpr float kOutlineTolerance = 0.2f;

} // namespace

// The columns 0 to last the outline runs through: the first, the last, and
// every column where the edge must bend so that no column left out lies
// farther than the tolerance from the segment drawn past it. Each column is
// one pixel along x, so a segment from column k is kept straight as long as
// a slope stays within the bounds every later column allows (a cone that
// narrows); the column before the one that leaves the cone starts the next
// segment. Stroking a long run of columns costs several times compositing
// the tube images; a smooth swell needs only a few of them.
void OVAppearance::getOutlineColumns(const float* values, int32_t last, std::vector<int32_t>& kept)
{
    kept.clear();
    kept.push_back(0);
    int32_t anchor = 0;
    float low = -std::numeric_limits<float>::infinity();
    float high = std::numeric_limits<float>::infinity();
    for (int32_t j = 1; j <= last; ++j) {
        const float run = static_cast<float>(j - anchor);
        const float slope = (values[j] - values[anchor]) / run;
        if (slope < low || slope > high) {
            anchor = j - 1;
            kept.push_back(anchor);
            low = -std::numeric_limits<float>::infinity();
            high = std::numeric_limits<float>::infinity();
        }
        const float reach = static_cast<float>(j - anchor);
        low = std::max(low, (values[j] - kOutlineTolerance - values[anchor]) / reach);
        high = std::min(high, (values[j] + kOutlineTolerance - values[anchor]) / reach);
    }
    if (kept.back() != last)
        kept.push_back(last);
}

namespace {

// Room around an outline's raster for what its edge reaches beyond the
// columns: half the line, the square caps, a mitre of the sharpest bend
// (Cairo's limit of 10 line widths) and the antialiasing.
constexpr int32_t kRasterMargin = 8;

// A drawing whose raster would take more than this share of the cache's
// budget is drawn directly each time.
constexpr size_t kLargestRasterShare = 8;

} // namespace

// The raster is drawn with the same fraction of a pixel in its origin as the
// target and composited on whole pixels, so that its pixels are those that
// drawing directly makes. Where the target is scaled or turned it is drawn
// directly.
template <typename Draw>
void OVAppearance::drawKept(int32_t left, int32_t top, int32_t width, int32_t height, const Draw& draw)
{
    GNGraphicsContext* context = currentContext();
    const std::array<float, 6> matrix = context->getTransform()->getMatrix();
    const bool translatedOnly = matrix[0] == 1 && matrix[1] == 0 && matrix[2] == 0 && matrix[3] == 1
        && std::isfinite(matrix[4]) && std::isfinite(matrix[5]);
    if (!translatedOnly || width <= 0 || height <= 0
        || static_cast<size_t>(width) * static_cast<size_t>(height) * 4
            > OVRasterCache::kByteBudget / kLargestRasterShare) {
        draw();
        return;
    }
    const float fractionX = matrix[4] - std::floor(matrix[4]);
    const float fractionY = matrix[5] - std::floor(matrix[5]);
    const bool antialiased = context->isAntialiasing();
    appendToKey(_rasterKey, fractionX);
    appendToKey(_rasterKey, fractionY);
    appendToKey(_rasterKey, antialiased);
    appendToKey(_rasterKey, width);
    appendToKey(_rasterKey, height);
    OVRasterCache::Raster raster = _keptRasters.find(_rasterKey);
    if (!raster.image) {
        raster = { GNImage::create(), left, top };
        raster.image->initOffscreenWithSize(
            GNSize { static_cast<float>(width), static_cast<float>(height) }, 32, true);
        raster.image->lockFocus();
        GNGraphicsContext* rasterContext = currentContext();
        rasterContext->setAntialiasing(antialiased);
        rasterContext->translateBy(static_cast<float>(-left) + fractionX, static_cast<float>(-top) + fractionY);
        draw();
        raster.image->unlockFocus();
        _keptRasters.insert(_rasterKey, raster);
    }
    const GNSize size = raster.image->getSize();
    context->translateBy(-fractionX, -fractionY);
    raster.image->compositeFromRectToRect(GNRect { { 0, 0 }, size },
        GNRect { { static_cast<float>(raster.left), static_cast<float>(raster.top) }, size }, GNCompositeSourceOver);
    context->translateBy(fractionX, fractionY);
}

// The image drawing covers the destination's whole pixels from its
// truncated corner; a fraction in the origin reaches one pixel further.
void OVAppearance::drawTubeImage(GNImage* image, GNRect part, GNRect destination)
{
    if (!image)
        return;
    const GNRect& d = destination;
    _rasterKey.clear();
    appendToKey(_rasterKey, TubeImageRaster);
    appendToKey(_rasterKey, image->getSerial());
    appendToKey(_rasterKey, part);
    appendToKey(_rasterKey, d.origin.x - std::floor(d.origin.x));
    appendToKey(_rasterKey, d.origin.y - std::floor(d.origin.y));
    appendToKey(_rasterKey, d.size);
    const bool finite = std::isfinite(d.origin.x) && std::isfinite(d.origin.y) && std::isfinite(d.size.width)
        && std::isfinite(d.size.height) && std::abs(d.size.width) < 1e6f && std::abs(d.size.height) < 1e6f;
    auto draw = [&] { image->compositeFromRectToRect(part, destination, GNCompositeSourceOver); };
    if (!finite) {
        draw();
        return;
    }
    drawKept(static_cast<int32_t>(std::floor(d.origin.x)) - 1, static_cast<int32_t>(std::floor(d.origin.y)) - 1,
        static_cast<int32_t>(d.size.width) + 2, static_cast<int32_t>(d.size.height) + 2, draw);
}

// The outline composited from the raster kept for it, drawn into a new
// raster the first time; drawn directly where the values are not finite.
void OVAppearance::drawAmplitudeOutline(const float* values, int32_t valueCount, float width, float height)
{
    const int32_t n = static_cast<int32_t>(width);
    // Columns 0 to n - 2 are read: without one of them there is no outline.
    if (n < 2 || valueCount < n - 1)
        return;
    const int32_t last = n - 2;
    const float m = height * 0.5f;
    float reach = 0;
    for (int32_t j = 0; j <= last; ++j)
        reach = std::max(reach, std::abs(values[j]));
    const float lowest = std::floor(m - reach) - kRasterMargin;
    const float highest = std::ceil(m + reach) + kRasterMargin;
    if (!std::isfinite(lowest) || !std::isfinite(highest) || highest - lowest > 1e6f) {
        fillAndStrokeOutline(values, last, height);
        return;
    }
    _rasterKey.clear();
    appendToKey(_rasterKey, OutlineRaster);
    appendToKey(_rasterKey, width);
    appendToKey(_rasterKey, height);
    appendToKey(_rasterKey, GNColorToARGB(_waveFillColor));
    appendToKey(_rasterKey, GNColorToARGB(_waveBorderColor));
    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
    _rasterKey.insert(_rasterKey.end(), bytes, bytes + sizeof(float) * static_cast<size_t>(last + 1));
    drawKept(-kRasterMargin, static_cast<int32_t>(lowest), last + 2 * kRasterMargin + 2,
        static_cast<int32_t>(highest - lowest) + 1, [&] { fillAndStrokeOutline(values, last, height); });
}

void OVAppearance::fillAndStrokeOutline(const float* values, int32_t last, float height)
{
    const float m = height * 0.5f;
    getOutlineColumns(values, last, _outlineColumns);
    GNGraphicsContext* context = currentContext();
    auto contour = [&](bool throughMiddle) {
        context->beginPath();
        context->moveTo(0, m);
        for (int32_t j : _outlineColumns)
            context->lineTo(static_cast<float>(j), m + values[j]);
        if (throughMiddle)
            context->lineTo(static_cast<float>(last), m);
        for (auto j = _outlineColumns.rbegin(); j != _outlineColumns.rend(); ++j)
            context->lineTo(static_cast<float>(*j), m - values[*j]);
        context->lineTo(0, m);
        context->closePath();
    };
    context->setColor(_waveFillColor);
    contour(false);
    context->fillPath();
    context->endPath();
    context->setColor(_waveBorderColor);
    context->setLineWidth(1);
    contour(true);
    context->strokePath();
    context->endPath();
}

GNRect OVAppearance::getTubeNoteBounds(GNRect tubeBox, GNRect outlineBox)
{
    const float margin = getFrameMargin();
    const GNRect grown = rect(tubeBox.origin.x - margin, tubeBox.origin.y - margin, tubeBox.size.width + 2 * margin,
        tubeBox.size.height + 2 * margin);
    return GNUnionRect(grown, outlineBox);
}
