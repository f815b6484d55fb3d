/*
 * Turns object values into a title and draws it through the current look. setObjectValue chooses
 * the conversion, while a dropped string becomes the title directly, without the formatter.
 * Cropping applies only to the text handed to the look for drawing. In unkeyed archives the
 * formatter follows the control's own data, so writing and reading have to keep the same order.
 */
#include "GNUserInterface/GNLabel.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNPasteboard.h"

GN_DEFINE_CLASS(GNLabel, GNControl)
{
    declaration.toOneRelationship("_formatter", &GNLabel::_formatter, "GNFormatter");
}

GNLabel::GNLabel()
{
    _textAlignment = 1;
}

GNLabel::~GNLabel() = default;

void GNLabel::releaseObjects()
{
    _formatter.reset();
    GNControl::releaseObjects();
}

void GNLabel::setFormatter(GNFormatter* formatter)
{
    if (formatter == _formatter.get())
        return;
    // The title already set is not converted again; the new formatter takes effect with the next
    // setObjectValue.
    _formatter = formatter;
    setNeedsDisplay();
}

GNFormatter* GNLabel::getFormatter()
{
    return _formatter;
}

void GNLabel::setObjectValue(GNObject* value)
{
    // Null is settled first, so the formatter is not asked to convert it from here.
    if (!value) {
        setTitle(GNString::getEmptyString());
    } else if (_formatter) {
        // With a formatter set, even a GNString goes through it.
        setTitle(_formatter->getStringForObjectValue(value));
    } else if (value->isMemberOfClassWithName("GNString")) {
        setStringValue(static_cast<GNString*>(value));
    } else {
        GNClassDescription* description = value->getClassDescription();
        GNString* className = description ? description->getClassname() : nullptr;
        GNLog("Label: Cannot set value '%s'", className ? className->getCString() : "");
    }
}

void GNLabel::concludeDragOperation(GNDraggingInfo* info)
{
    GNPasteboard* pasteboard = info ? info->getDraggingPasteboard() : nullptr;
    if (!pasteboard)
        return;
    if (auto* text = dynamic_cast<GNString*>(pasteboard->getObject(GNString::createWithCString("GNStringPboardType"))))
        setTitle(text);
}

void GNLabel::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    GNString* text = getTitle();
    if (getTextCropping() != 0) {
        GNRect content = look->getContentRect(GNControlTypeLabel, bounds);
        // The cropping is given this context, so the font has to be set on it beforehand.
        context->setFont(getEffectiveFont());
        text = getCroppedString(text, context, content.size.width);
    }
    look->drawControlTitle(context, GNControlTypeLabel, bounds, text, getFont(), getTextAlignment(), isEnabled(),
        false, false);
}

bool GNLabel::isOpaque()
{
    // drawRect paints no background, so whatever lies behind the label has to be drawn too.
    return false;
}

GNSize GNLabel::computeFittingSize()
{
    GNFont* font = getEffectiveFont();
    GNObject* value = getObjectValue();
    // A value that is not a string is measured by its description. Without a font or a value the
    // size is zero.
    GNString* text = dynamic_cast<GNString*>(value);
    if (!text && value)
        text = value->getObjectDescription();
    return font && text ? font->getSizeOfString(text) : GNSize {};
}

void GNLabel::encodeWithCoder(GNCoder* coder)
{
    GNControl::encodeWithCoder(coder);
    // initWithCoder has to mirror this condition and position, or it would read the formatter from
    // the wrong place in the archive.
    if (!coder->isKeyedEncoder())
        coder->encodeObject(_formatter);
}

void GNLabel::initWithCoder(GNCoder* coder)
{
    GNControl::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _formatter.reset();
    _formatter = coder->decodeObjectOfClass<GNFormatter>();
}
