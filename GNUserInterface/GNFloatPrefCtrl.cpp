/*
 * Edits one stored float through a slider, a text field or both. createControls lays the row out
 * from the two flags and the formatter, so these must be set before it runs. Both controls send
 * the same action to numberDidChange, which turns the sender's value into a number and stores it;
 * updateControl carries the stored number back into the controls. With both present, the stored
 * preference is what keeps them in step.
 */
#include "GNUserInterface/GNFloatPrefCtrl.h"

#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTextField.h"

#include <charconv>
#include <string>

GN_DEFINE_CLASS(GNFloatPrefCtrl, GNPreferenceController)
{
    declaration.method("GNFloatPrefCtrlAction", &GNFloatPrefCtrl::numberDidChange);
}

namespace {

// The number a text reads as in the C locale, white space around it allowed;
// null for any other text.
GNNumber* numberOfText(GNString* text)
{
    if (!text)
        return nullptr;
    std::string characters = text->getCString();
    // For " +2.5 " first is 1 and last is 4, so the range runs from the '+' to just behind the
    // '5'. A text of blanks alone has no first position and is refused before the positions are
    // used.
    size_t first = characters.find_first_not_of(" \t");
    size_t last = characters.find_last_not_of(" \t");
    if (first == std::string::npos)
        return nullptr;
    const char* begin = characters.data() + first;
    const char* end = characters.data() + last + 1;
    // std::from_chars takes a leading minus but no plus, so the plus is stepped over here.
    if (*begin == '+')
        ++begin;
    float value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    // The whole range must be used up: "1,5" stops at the comma and is refused, and a number too
    // large for a float sets the error.
    if (error != std::errc() || stop != end)
        return nullptr;
    return GNNumber::createWithFloat(value);
}

// Whether the formatter reads the text as a number: not empty and only of
// the characters of numbers.
bool isNumberText(GNNumberFormatter* formatter, GNString* text)
{
    if (!text || !formatter->isAcceptableInputString(text))
        return false;
    // Blanks alone can pass the character test, so the trimmed text must still have something in
    // it.
    GNString* trimmed = text->getStringByTrimmingCharacters(GNString::getWhitespaceCharacters());
    return trimmed && trimmed->getLength() > 0;
}

} // namespace

GNFloatPrefCtrl::GNFloatPrefCtrl() = default;

GNFloatPrefCtrl::~GNFloatPrefCtrl() = default;

void GNFloatPrefCtrl::releaseObjects()
{
    _formatter.reset();
    _label.reset();
    _slider.reset();
    _textField.reset();
    GNPreferenceController::releaseObjects();
}

void GNFloatPrefCtrl::setFormatter(GNNumberFormatter* formatter)
{
    _formatter = formatter;
}

GNNumberFormatter* GNFloatPrefCtrl::getFormatter()
{
    return _formatter;
}

GNLabel* GNFloatPrefCtrl::getLabel()
{
    return _label;
}

GNSlider* GNFloatPrefCtrl::getSlider()
{
    return _slider;
}

GNTextField* GNFloatPrefCtrl::getTextField()
{
    return _textField;
}

GNSize GNFloatPrefCtrl::getSize(float width, float)
{
    return GNSize { width, 18 };
}

void GNFloatPrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    GNPreferenceController::createControls(panel, frame);
    float x = frame.origin.x;
    float y = frame.origin.y;
    float width = frame.size.width;
    float height = frame.size.height;
    // The label width comes from the panel, so the row cannot be laid out without one.
    float labelWidth = panel->getLabelWidth();

    _label = GNLabel::allocAndInit();
    _label->setFrame(x, y, labelWidth, 18);
    if (getTitle())
        _label->setTitle(getTitle());
    addControl(_label);

    float fieldWidth = 0;
    if (_hasTextField) {
        _textField = GNTextField::allocAndInit();
        // Wide enough for the largest number the formatter gives.
        GNString* sample = _formatter
            ? _formatter->getStringForObjectValue(GNNumber::createWithFloat(_formatter->getMaxValue()))
            : GNString::createWithCString("100");
        GNFont* font = _textField->getEffectiveFont();
        // The 20 is room beside the digits: a sample 24 wide makes a field of 44. Without a font
        // or sample the field is just 20 wide.
        fieldWidth = (font && sample ? font->getSizeOfString(sample).width : 0) + 20;
        // Beside a slider the field sits at the right edge, otherwise right after the label. With
        // x 0, width 300, a label of 100 and a field of 44 that is 256 or 106.
        float fieldX = _hasSlider ? x + width - fieldWidth : x + labelWidth + 6;
        _textField->setFrame(fieldX, y, fieldWidth, height);
        _textField->setAutoresizingMask(1);
        _textField->setActionName(GNString::createWithCString("GNFloatPrefCtrlAction"));
        _textField->setResponder(this);
        _textField->setFormatter(_formatter);
        addControl(_textField);
    }
    if (_hasSlider) {
        _slider = GNSlider::allocAndInit();
        _slider->setTitle(getTitle());
        // The same numbers with a field give 300 - (100 + 6 + 6 + 44) = 144: the slider runs from
        // 106 to 250, and the second gap of 6 ends at the field.
        float sliderWidth = _hasTextField ? width - (labelWidth + 6 + 6 + fieldWidth) : width - (labelWidth + 6);
        _slider->setFrame(x + labelWidth + 6, y, sliderWidth, height);
        if (_formatter) {
            _slider->setMinFloatValue(_formatter->getMinValue());
            _slider->setMaxFloatValue(_formatter->getMaxValue());
            // Without a field the tool tip is where the number can be read as text. The switch
            // below is a static call on GNControl, not a setting of this slider.
            if (!_hasTextField) {
                _slider->setToolTipFormatter(_formatter);
                GNControl::setToolTipsEnabled(true);
            }
        } else {
            // Without a formatter the range is 0 to 1, and 0.3 is the position shown while no
            // number is stored.
            _slider->setFloatValue(0.3f);
            _slider->setMinFloatValue(0);
            _slider->setMaxFloatValue(1);
        }
        _slider->setActionName(GNString::createWithCString("GNFloatPrefCtrlAction"));
        _slider->setResponder(this);
        _slider->setAutoresizingMask(2);
        addControl(_slider);
    }
    updateControl();
}

void GNFloatPrefCtrl::removeControls()
{
    removeControl(_label);
    removeControl(_slider);
    removeControl(_textField);
    GNPreferenceController::removeControls();
}

void GNFloatPrefCtrl::updateControl()
{
    // With nothing stored, or a value that is no number, the controls keep what they show.
    auto* stored = dynamic_cast<GNNumber*>(getPreferenceValue());
    if (!stored)
        return;
    if (_slider)
        _slider->setFloatValue(stored->getFloatValue());
    // Converted to float as for the slider, so both controls start from the same value even if the
    // stored number is more precise.
    if (_textField)
        _textField->setObjectValue(GNNumber::createWithFloat(stored->getFloatValue()));
}

void GNFloatPrefCtrl::numberDidChange(GNAction* action)
{
    GNResponder* sender = action ? action->getSender() : nullptr;
    GNObject* value = nullptr;
    // The sender decides which control is read. An action from elsewhere, or none at all, leaves
    // the value null and stores nothing.
    if (_slider && sender == _slider.get()) {
        value = GNNumber::createWithFloat(_slider->getFloatValue());
    } else if (_textField && sender == _textField.get()) {
        GNString* text = _textField->getStringValue();
        if (!_formatter)
            value = numberOfText(text);
        else if (isNumberText(_formatter, text))
            value = _formatter->getObjectValueForString(text);
    }
    // A text that reads as no number stores nothing (it would otherwise
    // remove the setting, or store 0); the field shows the stored value again.
    if (!value) {
        updateControl();
        return;
    }
    setPreferenceValue(value);
    // The control that was not touched has to follow, and the field's text is formatted anew. A
    // lone control already holds the value.
    if (_slider && _textField)
        updateControl();
}
