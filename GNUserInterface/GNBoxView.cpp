/*
 * Draws a titled border through the current appearance and clips subviews to the box. The border
 * style and title are the shared state: drawing, layout and interior geometry pass the style to
 * the appearance, and the first two pass the title as well. Changing either asks for a redisplay.
 * Localising goes through setTitle(), so a translated title is redrawn the same way. Archiving
 * handles the fields by hand for coders that are not keyed.
 */
#include "GNUserInterface/GNBoxView.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

GN_DEFINE_CLASS(GNBoxView, GNView)
{
    declaration.toOneRelationship("_backgroundTile", &GNBoxView::_backgroundTile, "GNImage")
        .attribute("_borderStyle", &GNBoxView::_borderStyle)
        .attribute("_title", &GNBoxView::_title, "GNString")
        .attribute("_localizesTitle", &GNBoxView::_localizesTitle);
}

GNBoxView::GNBoxView() = default;

GNBoxView::~GNBoxView() = default;

void GNBoxView::releaseObjects()
{
    _title.reset();
    _backgroundTile.reset();
    GNView::releaseObjects();
}

void GNBoxView::setBorderStyle(int32_t style)
{
    setNeedsDisplay();
    _borderStyle = style;
}

void GNBoxView::setTitle(GNString* title)
{
    // The pointer test also covers null to null, and the null checks keep isEqual() from being
    // called on or with a missing title.
    if (title == _title.get() || (title && _title && title->isEqual(_title)))
        return;
    _title = title;
    setNeedsDisplay();
}

GNString* GNBoxView::getTitle()
{
    return _title;
}

void GNBoxView::setBackgroundTile(GNImage* tile)
{
    // Asks for no redisplay, since drawRect() does not read the tile.
    _backgroundTile = tile;
}

GNImage* GNBoxView::getBackgroundTile()
{
    return _backgroundTile;
}

GNRect GNBoxView::getInteriorRect(GNRect rect)
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GN_ASSERT_TEXT(look, "a");
    return look->getInteriorRect(_borderStyle, rect);
}

GNRect GNBoxView::getLayoutFrame()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    // Without an appearance the plain frame is the answer, whereas getInteriorRect() asserts that
    // there is one.
    if (!look)
        return getFrame();
    return look->getTitleRect(_borderStyle, getFrame(), _title);
}

void GNBoxView::drawRect(GNRect)
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GN_ASSERT_TEXT(look, "GNAppearance::getCurrentAppearance()");
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    // Draws for the whole bounds whatever rectangle was asked for, because the border and title
    // are laid out from the full box.
    look->drawTitledBorder(context, _borderStyle, getBounds(), _title);
}

void GNBoxView::drawSubviewsInRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context) {
        GNView::drawSubviewsInRect(rect);
        return;
    }
    // The clip must not outlast this call, so the state is saved before it is set and restored
    // after the subviews are drawn. A new return between the two would leave later drawing clipped
    // to this box.
    context->saveGraphicsState();
    context->addClipRect(getBounds());
    GNView::drawSubviewsInRect(rect);
    context->restoreGraphicsState();
}

void GNBoxView::encodeWithCoder(GNCoder* coder)
{
    GNView::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // These values carry no keys, so initWithCoder() has to read them in exactly this order and
    // with the same types.
    coder->encodeInt(_borderStyle);
    coder->encodeObject(_backgroundTile);
    coder->encodeObject(_title);
    coder->encodeBool(_localizesTitle);
}

void GNBoxView::initWithCoder(GNCoder* coder)
{
    GNView::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _backgroundTile.reset();
    _title.reset();
    _borderStyle = coder->decodeInt();
    _backgroundTile = coder->decodeObjectOfClass<GNImage>();
    _title = coder->decodeObjectOfClass<GNString>();
    _localizesTitle = coder->decodeBool();
}

void GNBoxView::localize(GNLocale* locale)
{
    if (locale && _title && _localizesTitle) {
        // The current title is itself the lookup key. A missing or equal translation leaves it in
        // place.
        GNString* translation = locale->getLocalizedStringForKey(_title, nullptr);
        if (translation && !translation->isEqual(_title))
            setTitle(translation);
    }
    GNView::localize(locale);
}
