/*
 * Draws a text cell and converts between its object value and its title. With a formatter,
 * setObjectValue stores just the formatted text and getObjectValue parses the string value again,
 * so the object read back is the formatter's and need not be the one set; without one, both calls
 * go to GNControl. Drawing takes the title, crops it if a cropping mode is set, and then places it
 * by the alignment. The static helpers work on the control passed in, so other cells can draw
 * through them.
 */
#include "GNUserInterface/GNTableDataField.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(GNTableDataField, GNControl)
{
    declaration.toOneRelationship("_formatter", &GNTableDataField::_formatter, "GNFormatter");
}

namespace {

constexpr float kCellInset = 3;

} // namespace

GNTableDataField::GNTableDataField()
{
    _isSmall = true;
}

GNTableDataField::~GNTableDataField() = default;

void GNTableDataField::releaseObjects()
{
    _formatter.reset();
    GNControl::releaseObjects();
}

GNFont* GNTableDataField::getCellFont(GNFont* ownFont)
{
    return ownFont ? ownFont : GNFont::getUserFont(0);
}

void GNTableDataField::drawCellTitle(GNControl* control, GNString* title, float inset)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context || !title)
        return;
    GNFont* font = control->getEffectiveFont();
    context->setFont(font);
    GNRect bounds = control->getBounds();
    // The point given is the baseline, so the ascender is added to put the top of the text one
    // inset below the edge. An inset of 3 and an ascender of 11 give y 14.
    context->drawStringAtPoint(title, bounds.origin.x + inset, bounds.origin.y + inset + font->getAscender());
}

void GNTableDataField::drawCellDownArrow(GNControl* control, float inset)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    GNRect b = control->getBounds();
    float h = b.size.height;
    // In a cell 100 wide and 20 high at the origin, an inset of 3 puts the centre at x 100 - 6 - 1
    // - 10 + 4 = 87 and y 20 - 1 - 10 = 9.
    GNPoint centre { b.origin.x + (b.size.width - 2 * inset) - 1 - h / 2 + 4, b.origin.y + h - 1 - h / 2 };
    GNAppearance::fillArrowInContext(context, 1, centre, 4);
}

// The present title is not formatted anew; the formatter takes part from the next setObjectValue
// or getObjectValue on.
void GNTableDataField::setFormatter(GNFormatter* formatter)
{
    _formatter = formatter;
    setNeedsDisplay();
}

float GNTableDataField::getCellInset()
{
    return kCellInset;
}

void GNTableDataField::setObjectValue(GNObject* value)
{
    if (!_formatter) {
        GNControl::setObjectValue(value);
        return;
    }
    GNString* text = _formatter->getStringForObjectValue(value);
    // A value the formatter has no text for empties the title, so the prototype does not show the
    // text of the cell drawn before.
    setTitle(text ? text : GNString::getEmptyString());
}

GNObject* GNTableDataField::getObjectValue()
{
    if (!_formatter)
        return GNControl::getObjectValue();
    return _formatter->getObjectValueForString(getStringValue());
}

GNFont* GNTableDataField::getEffectiveFont()
{
    return getCellFont(_font);
}

GNSize GNTableDataField::getPreferredSize()
{
    return GNSize { 10, getEffectiveFont()->getHeight() + 2 * getCellInset() };
}

void GNTableDataField::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    GNRect bounds = getBounds();
    GNString* text = getTitle();
    if (!text)
        return;
    float inset = getCellInset();
    // The inset is taken off at both ends, so a cell 100 wide leaves 94 for the text.
    if (getTextCropping() != 0) {
        context->setFont(getEffectiveFont());
        text = getCroppedString(text, context, bounds.size.width - 2 * inset);
    }
    if (_textAlignment != 0 && _textAlignment != 255) {
        context->setFont(getEffectiveFont());
        context->drawStringInRect(text, bounds, _textAlignment);
        return;
    }
    drawCellTitle(this, text, inset);
}

void GNTableDataField::encodeWithCoder(GNCoder* coder)
{
    GNControl::encodeWithCoder(coder);
    if (!coder->isKeyedEncoder())
        coder->encodeObject(_formatter);
}

void GNTableDataField::initWithCoder(GNCoder* coder)
{
    GNControl::initWithCoder(coder);
    // Must mirror encodeWithCoder: the formatter follows the control's part in archives that are
    // not keyed, and reading it in any other order would put the objects after it out of step.
    if (coder->isKeyedDecoder())
        return;
    _formatter.reset();
    _formatter = coder->decodeObjectOfClass<GNFormatter>();
}
