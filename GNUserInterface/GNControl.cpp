/*
 * Gives a view a value, a title, an enabled state and an action. Most setters store first, then
 * ask for a redraw and call a hook such as valueDidChange or rangeDidChange, so an override finds
 * the new state in place. An action goes from sendAction to the effective responder, which is the
 * control itself when none is set. With auto-enabling on, a run-loop observer calls validate,
 * which asks that same responder whether the action is allowed; the observer is taken down before
 * the control leaves its window, is disconnected or is released.
 */
#include "GNUserInterface/GNControl.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

GN_DEFINE_CLASS(GNControl, GNView)
{
    declaration.attribute("_actionName", &GNControl::_actionName, "GNString")
        .attribute("_title", &GNControl::_title, "GNString")
        .toOneRelationship("_responder", &GNControl::_responder, "GNResponder")
        .sourceOwnsDestination(false)
        .toOneRelationship("_font", &GNControl::_font, "GNFont")
        .toOneRelationship("_defaultObjectValue", &GNControl::_defaultObjectValue, "GNObject")
        .attribute("_tag", &GNControl::_tag)
        .attribute("_intValue", &GNControl::_intValue)
        .attribute("_minValue", &GNControl::_minValue)
        .attribute("_maxValue", &GNControl::_maxValue)
        .attribute("_textAlignment", &GNControl::_textAlignment)
        .attribute("_textCropping", &GNControl::_textCropping)
        .attribute("_isEnabled", &GNControl::_isEnabled)
        .attribute("_isContinuous", &GNControl::_isContinuous)
        .attribute("_toggleValueOnSendingAction", &GNControl::_toggleValueOnSendingAction)
        .attribute("_isSmall", &GNControl::_isSmall)
        .attribute("_localizesTitle", &GNControl::_localizesTitle)
        .attribute("_floatValue", &GNControl::_floatValue)
        .attribute("_isAutoenabling", &GNControl::_isAutoenabling)
        .toOneRelationship("_toolTipFormatter", &GNControl::_toolTipFormatter, "GNFormatter")
        .attribute("_controlType", &GNControl::_controlType);
}

namespace {

// One switch for all controls, tested by updateToolTip before it shows a formatted value.
bool gToolTipsEnabled = true;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNAppearance* look()
{
    return GNAppearance::getCurrentAppearance();
}

// Whether `object` is a value: a property-list object (a string, number,
// data or typed value, a date, or a list or dictionary of such, keys too).
// Containers met again are checked once; one that holds itself is no value.
bool isValue(GNObject* object, std::unordered_set<GNObject*>& checked, std::unordered_set<GNObject*>& open)
{
    const GNPropertyListKind kind = GNGetPropertyListKind(object);
    // A date is not among the property-list kinds, so it is recognised by its class description.
    // The comparison is exact: an object with another description is refused.
    if (kind == GNPropertyListKind::Other)
        return object->getClassDescription() == GNDate::classDescription();
    if (kind != GNPropertyListKind::List && kind != GNPropertyListKind::Dictionary)
        return true;
    // Without this, shared containers would be walked again at each place they appear: 20 nested
    // lists that each hold the next one twice would cost about a million visits instead of 20.
    if (checked.count(object))
        return true;
    // The open set is the path from the outermost container down to this one. A failed insert
    // means the container lies inside itself; the size test bounds the recursion. Nothing is
    // erased on this way out, which has no effect on the answer because one false ends the whole
    // walk.
    if (!open.insert(object).second || open.size() > static_cast<size_t>(GNPropertyListMaximumDepth))
        return false;
    bool value = true;
    if (kind == GNPropertyListKind::List) {
        auto* list = static_cast<GNList*>(object);
        for (int32_t i = 0; value && i < list->getCount(); ++i)
            value = isValue(list->getObjectAtIndex(i), checked, open);
    } else {
        auto* dictionary = static_cast<GNDictionary*>(object);
        GNList* keys = dictionary->getKeys();
        for (int32_t i = 0; value && i < keys->getCount(); ++i)
            value = isValue(keys->getObjectAtIndex(i), checked, open)
                && isValue(dictionary->getObjectForKey(keys->getObjectAtIndex(i)), checked, open);
    }
    // Takes the container off the path so that the set's size stays the nesting depth: a list of
    // 1000 small lists reaches depth 2, not 1001.
    open.erase(object);
    if (value)
        checked.insert(object);
    return value;
}

// A default object value is a value a reset puts into the control. A view,
// window or other responder never is one, nor a list that holds one, and one
// held there can hold the control in turn, a loop nothing breaks.
bool refusesAsDefaultObjectValue(GNControl* control, GNObject* value)
{
    std::unordered_set<GNObject*> checked;
    std::unordered_set<GNObject*> open;
    // Null is accepted because it is how a default is cleared.
    if (!value || isValue(value, checked, open))
        return false;
    GNLog("GNControl: a %s cannot be the default object value of a %s: it is not a value (a number, string, data, date "
          "or typed value, or a list or dictionary of such). The default value is left empty.",
        value->getClassDescription()->getClassname()->getCString(),
        control->getClassDescription()->getClassname()->getCString());
    return true;
}

} // namespace

// Casting NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// settled before the cast: NaN gives 0, 3e9 gives 2147483647 and -3e9 gives -2147483648. Anything
// else drops its fraction toward zero, so -2.7 gives -2.
int32_t GNTruncatedIntValue(float value)
{
    if (std::isnan(value))
        return 0;
    // 2^31 is the first float beyond the range; every float below it in
    // magnitude truncates to a representable integer.
    constexpr float kLimit = 2147483648.0f;
    if (value >= kLimit)
        return std::numeric_limits<int32_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

void GNControl::setToolTipsEnabled(bool flag)
{
    gToolTipsEnabled = flag;
}

bool GNControl::areToolTipsEnabled()
{
    return gToolTipsEnabled;
}

GNControl::GNControl()
{
    // The run-loop observer calls this member object and not the control, so it needs a way back.
    // It is a plain pointer, since a retained one would make the control keep itself alive.
    _validationDelegate.control = this;
}

GNControl::~GNControl() = default;

void GNControl::releaseObjects()
{
    // The observer goes first because it holds a pointer into this control; if it fired later,
    // validate would run on a control whose action name and responder are already dropped.
    removeValidationObserver();
    resetUpdateState();
    _badgeInformation.reset();
    _actionName.reset();
    _responder.reset();
    _title.reset();
    _font.reset();
    _defaultObjectValue.reset();
    _toolTipFormatter.reset();
    GNView::releaseObjects();
}

// --- Values ------------------------------------------------------------------------------

int32_t GNControl::getControlType()
{
    return _controlType;
}

void GNControl::setIntValue(int32_t value)
{
    // Both fields have to match before the call can be skipped. After setFloatValue(2.5) the
    // integer is already 2, yet setIntValue(2) must still bring the float down to 2.0.
    if (value == _intValue && _floatValue == static_cast<float>(value))
        return;
    _intValue = value;
    // A float holds integers exactly only up to 2^24, so 16777217 is kept as 16777216 here while
    // the integer field stays exact.
    _floatValue = static_cast<float>(value);
    setNeedsDisplay();
    valueDidChange();
}

int32_t GNControl::getIntValue()
{
    return _intValue;
}

void GNControl::setFloatValue(float value)
{
    if (value == _floatValue)
        return;
    // The integer is derived from the float, so both are stored before valueDidChange runs and a
    // hook never sees one new and one old value. 7.9 is stored as 7 and 7.9.
    _intValue = GNTruncatedIntValue(value);
    _floatValue = value;
    setNeedsDisplay();
    valueDidChange();
}

float GNControl::getFloatValue()
{
    return _floatValue;
}

void GNControl::setMinValue(int32_t value)
{
    // The current value is not moved into the new range, nor is the limit compared with the
    // maximum; setMaxValue works the same way.
    _minValue = value;
    setNeedsDisplay();
    rangeDidChange();
}

int32_t GNControl::getMinValue()
{
    return _minValue;
}

void GNControl::setMaxValue(int32_t value)
{
    _maxValue = value;
    setNeedsDisplay();
    rangeDidChange();
}

int32_t GNControl::getMaxValue()
{
    return _maxValue;
}

void GNControl::setTitle(GNString* title)
{
    // The pointer test also covers null replaced by null. A different string object with equal
    // text is ignored too, so the control keeps the object it already has and no redraw or update
    // follows.
    if (title == _title.get() || (title && _title && title->isEqual(_title)))
        return;
    _title = title;
    setNeedsDisplay();
    needsUpdate();
}

GNString* GNControl::getTitle()
{
    return _title;
}

void GNControl::setStringValue(GNString* value)
{
    // The string value and the title share one field here, so setting either changes what both
    // getters answer.
    setTitle(value);
}

GNString* GNControl::getStringValue()
{
    return getTitle();
}

void GNControl::setObjectValue(GNObject* value)
{
    // The classes are compared by their descriptions, not looked up by
    // name: a table sets a value for every cell it draws.
    GNClassDescription* own = value ? value->getClassDescription() : nullptr;
    // Null clears the text but leaves the numeric value alone. A number goes in through its
    // integer value, so a fraction does not reach the float field either. An object of some other
    // class is shown by its description.
    if (!value)
        setStringValue(GNString::getEmptyString());
    else if (own == GNNumber::classDescription())
        setIntValue(static_cast<GNNumber*>(value)->getIntValue());
    else if (own == GNString::classDescription())
        setStringValue(static_cast<GNString*>(value));
    else if (own == GNValue::classDescription())
        setStringValue(static_cast<GNValue*>(value)->getStringValue());
    else
        setStringValue(value->getObjectDescription());
}

GNObject* GNControl::getObjectValue()
{
    // Text wins over the number, and a title that is empty but not null still counts as text. The
    // integer is answered only while the string value is null, so a control with a title reports
    // the title even after setIntValue.
    if (GNString* string = getStringValue())
        return string;
    return GNNumber::createWithInt(getIntValue());
}

void GNControl::setDefaultObjectValue(GNObject* value)
{
    // A refused value clears the default; the previous one is not kept.
    if (refusesAsDefaultObjectValue(this, value))
        value = nullptr;
    if (value != _defaultObjectValue.get())
        _defaultObjectValue = value;
}

GNObject* GNControl::getDefaultObjectValue()
{
    return _defaultObjectValue;
}

// --- States --------------------------------------------------------------------------------

void GNControl::setEnabled(bool flag)
{
    if (flag == _isEnabled)
        return;
    _isEnabled = flag;
    setNeedsDisplay();
    rangeDidChange();
}

bool GNControl::isEnabled()
{
    return _isEnabled;
}

void GNControl::setIsAutoenabling(bool flag)
{
    if (flag == _isAutoenabling)
        return;
    // The flag is the lasting wish and the observer its current effect: leaving a window removes
    // the observer but not the flag, so viewDidMoveToWindow knows to install it again.
    _isAutoenabling = flag;
    if (flag)
        installValidationObserver();
    else
        removeValidationObserver();
}

bool GNControl::isAutoenabling()
{
    return _isAutoenabling;
}

void GNControl::validate()
{
    GNString* name = getActionName();
    // The effective responder falls back to the control, so it is mainly a missing action name
    // that leaves this null. Such a control is disabled, since there is nothing it could send.
    GNResponder* responder = name ? getEffectiveResponder() : nullptr;
    setEnabled(responder && responder->validateAction(name));
}

void GNControl::ValidationDelegate::runLoopObserverFired(GNRunLoopObserver*, int32_t)
{
    control->validate();
}

void GNControl::installValidationObserver()
{
    // Setting the flag, entering a window and waking from an archive can each lead here for the
    // same control; this test keeps it to one observer.
    if (_validationObserver)
        return;
    _validationObserver = GNRunLoopObserver::allocAndInit();
    _validationObserver->setObservedActivities(0);
    // The delegate is set before the observer is registered, so the first firing already has a
    // receiver.
    _validationObserver->setDelegate(&_validationDelegate);
    _validationObserver->registerObserver();
}

void GNControl::removeValidationObserver()
{
    if (!_validationObserver)
        return;
    // Unregistering comes before our reference is dropped, because afterwards there would be no
    // pointer left to unregister with.
    _validationObserver->unregisterObserver();
    _validationObserver.reset();
}

void GNControl::setContinuous(bool flag)
{
    _isContinuous = flag;
    rangeDidChange();
}

bool GNControl::isContinuous()
{
    return _isContinuous;
}

void GNControl::setHighlighted(bool flag)
{
    if (flag == _isHighlighted)
        return;
    _isHighlighted = flag;
    setNeedsDisplay();
}

bool GNControl::isHighlighted()
{
    return _isHighlighted;
}

void GNControl::setSmall(bool flag)
{
    _isSmall = flag;
}

void GNControl::setToggleValueOnSendingAction(bool flag)
{
    _toggleValueOnSendingAction = flag;
}

bool GNControl::getToggleValueOnSendingAction()
{
    return _toggleValueOnSendingAction;
}

// --- Action ------------------------------------------------------------------------------------

void GNControl::setActionName(GNString* actionName)
{
    if (actionName != _actionName.get())
        _actionName = actionName;
}

GNString* GNControl::getActionName()
{
    return _actionName;
}

void GNControl::setResponder(GNResponder* responder)
{
    // A window is not retained (see GNResponderReference): there is no
    // reference of ours to hand to the pool.
    if (GNResponder* previous = _responder.getRetained()) {
        // The extra retain, balanced by the pool later, keeps the previous responder alive past
        // this call. Without it, a responder that replaces itself while handling this control's
        // action could be destroyed in the middle of its own method.
        previous->retain();
        previous->autorelease();
    }
    _responder = responder;
}

GNResponder* GNControl::getResponder()
{
    return _responder;
}

GNResponder* GNControl::getEffectiveResponder()
{
    if (GNResponder* responder = getResponder())
        return responder;
    return this;
}

void GNControl::setTag(int32_t tag)
{
    _tag = tag;
}

int32_t GNControl::getTag()
{
    return _tag;
}

void GNControl::sendActionWithFlags(int32_t flags)
{
    // A control without an action name is silent: clicks, the space key and GNPerformClickAction
    // all end here with nothing sent.
    if (!getActionName())
        return;
    GNResponder* target = getEffectiveResponder();
    if (!target)
        return;
    GNOwned<GNAction> action = GNAction::allocAndInit();
    // The action is given its sender and the modifier flags here, not the action name; a receiver
    // can reach the control through the sender.
    action->setSender(this);
    action->setModifierFlags(flags);
    target->performAction(action.get());
}

void GNControl::sendAction()
{
    sendActionWithFlags(0);
}

// --- Text ------------------------------------------------------------------------------------------

void GNControl::setTextAlignment(int32_t alignment)
{
    _textAlignment = alignment;
    setNeedsDisplay();
    rangeDidChange();
}

int32_t GNControl::getTextAlignment()
{
    return _textAlignment;
}

void GNControl::setFont(GNFont* font)
{
    if (font != _font.get())
        _font = font;
    if (!hasPendingUpdate())
        setNeedsDisplay();
}

GNFont* GNControl::getFont()
{
    return _font;
}

// The control's own font wins over the look's system font. The answer is null when there is
// neither a font nor a current appearance, so callers need to check it. Subclasses such as
// GNComboBoxDataField put in another fallback.
GNFont* GNControl::getEffectiveFont()
{
    if (_font)
        return _font;
    GNAppearance* appearance = look();
    return appearance ? appearance->getSystemFont() : nullptr;
}

void GNControl::setTextCropping(int32_t cropping)
{
    _textCropping = cropping;
    setNeedsDisplay();
}

int32_t GNControl::getTextCropping()
{
    return _textCropping;
}

// Shortens text to fit a width: the first pass puts "..." in place of one character, and later
// passes each delete one character next to it, measuring again every time. Mode 1 crops the start,
// 2 the middle and 3 the end; other modes return the string whole. The width is a goal, not a
// promise: the loop stops below 6 characters, so the shortest result is two characters and the
// dots, and a string of 5 or fewer is never cropped.
GNString* GNControl::getCroppedString(GNString* string, GNGraphicsContext* context, float width)
{
    GN_ASSERT_TEXT(context, "context");
    if (!string)
        return nullptr;
    if (string->getLength() <= 0)
        return string;
    GNFont* font = context->getFont();
    GN_ASSERT_TEXT(font, "context->getFont()");
    if (_textCropping < 1 || _textCropping > 3)
        return string;
    static const std::u16string kEllipsis = u"...";
    std::u16string text(string->getCharacters(), static_cast<size_t>(string->getLength()));
    bool cropped = false;
    size_t ellipsis = 0;        // where the "..." starts once made
    bool removeBefore = true;   // the middle mode's alternation
    auto widthOf = [font](const std::u16string& characters) {
        GNString* measured = GNString::createWithCharacters(characters.data(), static_cast<int32_t>(characters.size()));
        return font->getSizeOfString(measured).width;
    };
    while (text.size() >= 6 && widthOf(text) > width) {
        if (!cropped) {
            cropped = true;
            // For "abcdefgh" the replaced index is 0, 4 or 7, giving "...bcdefgh", "abcd...fgh" or
            // "abcdefg...".
            size_t at = _textCropping == 1 ? 0 : _textCropping == 2 ? text.size() / 2 : text.size() - 1;
            text.replace(at, 1, kEllipsis);
            ellipsis = at;
            // Swapping one character for three makes the text longer, 8 becoming 10, so it is
            // measured again before more is removed.
            continue;
        }
        switch (_textCropping) {
        case 1:
            // The dots stay at index 0 and the character right after them goes: "...bcdefgh"
            // becomes "...cdefgh".
            text.erase(ellipsis + kEllipsis.size(), 1);
            break;
        case 2:
            if (removeBefore && ellipsis > 0) {
                text.erase(ellipsis - 1, 1);
                // Deleting in front of the dots shifts them left, so their index has to follow;
                // deleting behind them leaves it as it is.
                --ellipsis;
            } else if (ellipsis + kEllipsis.size() < text.size()) {
                text.erase(ellipsis + kEllipsis.size(), 1);
            } else {
                text.erase(ellipsis - 1, 1);
                --ellipsis;
            }
            // Taking turns keeps the dots near the middle: "abcd...fgh" becomes "abc...fgh", then
            // "abc...gh", then "ab...gh".
            removeBefore = !removeBefore;
            break;
        default:
            text.erase(ellipsis - 1, 1);
            --ellipsis;
            break;
        }
    }
    // Text that already fits comes back as the same object, with no new string made.
    if (!cropped)
        return string;
    return GNString::createWithCharacters(text.data(), static_cast<int32_t>(text.size()));
}

void GNControl::localize(GNLocale* locale)
{
    if (locale && _title && _localizesTitle) {
        // The current title serves as the lookup key, so once a translation is in place a later
        // call looks up the translated text.
        GNString* translation = locale->getLocalizedStringForKey(_title, nullptr);
        if (translation && !translation->isEqual(_title))
            setTitle(translation);
    }
    GNView::localize(locale);
}

// --- Tool tips and badge ---------------------------------------------------------------------

void GNControl::setToolTipFormatter(GNFormatter* formatter)
{
    if (formatter != _toolTipFormatter.get())
        _toolTipFormatter = formatter;
}

GNFormatter* GNControl::getToolTipFormatter()
{
    return _toolTipFormatter;
}

void GNControl::updateToolTip()
{
    if (!gToolTipsEnabled || !_toolTipFormatter)
        return;
    // The tip shows the float value, so a formatter can display fractions that the integer value
    // has lost.
    showToolTip(_toolTipFormatter->getStringForFloatValue(getFloatValue()), getToolTipLocation(), getBounds());
}

void GNControl::setErrorBadge(bool flag, GNDictionary* information)
{
    if (flag != _hasBadge)
        _hasBadge = flag;
    // The information has to go when the badge does, because the tool-tip methods below test the
    // information and not the flag.
    if (!flag)
        information = nullptr;
    if (information != _badgeInformation.get())
        _badgeInformation = information;
}

GNString* GNControl::getToolTip()
{
    if (GNString* explicitTip = GNView::getToolTip())
        return explicitTip;
    // An explicit tip from the view has already won at this point; the formatted value is offered
    // only while the control is enabled.
    if (_toolTipFormatter && isEnabled())
        return _toolTipFormatter->getStringForFloatValue(getFloatValue());
    return nullptr;
}

GNString* GNControl::getToolTipForPoint(GNPoint point)
{
    if (_badgeInformation) {
        GNAppearance* appearance = look();
        // Without an appearance the rectangle is empty, and the test below then asks for an x of
        // at least 0 and at most -1, which no point meets.
        GNRect badge = appearance ? appearance->getBadgeRect(nullptr, getControlType(), getBounds()) : GNRect {};
        auto* description = dynamic_cast<GNString*>(_badgeInformation->getObjectForKey(str("description")));
        // Both edges count as inside, hence the -1: a badge 16 wide at x 10 covers 10 to 25. A
        // description that is not a string was turned into null by the cast and is passed over.
        if (description && point.x >= badge.origin.x && point.y >= badge.origin.y
            && point.x <= badge.origin.x + badge.size.width - 1 && point.y <= badge.origin.y + badge.size.height - 1)
            return description;
    }
    return GNView::getToolTipForPoint(point);
}

GNRect GNControl::getToolTipRectForPoint(GNPoint point)
{
    if (_badgeInformation && _badgeInformation->getObjectForKey(str("description")))
        return getBounds();
    return GNView::getToolTipRectForPoint(point);
}

// --- Update hooks ----------------------------------------------------------------------------

void GNControl::willUpdate() { }

void GNControl::resetUpdateState()
{
    // Zero is the mark awakeFromUnarchiver looks for before it runs the update hooks.
    _updateMark = 0;
}

// Called after a change of the limits, but also of the enabled state, continuity, alignment and
// frame, so an override should not assume that the range itself moved. The callers here ignore the
// answer.
bool GNControl::rangeDidChange()
{
    return hasPendingUpdate();
}

void GNControl::didUpdate() { }

bool GNControl::valueDidChange()
{
    return hasPendingUpdate();
}

bool GNControl::needsUpdate()
{
    return hasPendingUpdate();
}

const int32_t* GNControl::getKeyEquivalentRecord()
{
    // -1 stands for no key equivalent. Otherwise the pointer leads into this control: it shows
    // later changes and must not outlive the control.
    return _keyEquivalent != -1 ? &_keyEquivalent : nullptr;
}

bool GNControl::hasPendingUpdate()
{
    return _hasPendingUpdate;
}

// --- The view's operations ---------------------------------------------------------------

GNString* GNControl::getObjectDescription()
{
    GNClassDescription* description = getClassDescription();
    GNString* className = description ? description->getClassname() : nullptr;
    const char* name = className ? className->getCString() : "";
    if (_title)
        return GNString::createWithFormat("%s (%s)", name, _title->getCString());
    // The number is mentioned only when there is no title and it is not 0; a control with neither
    // falls back to the view's description.
    if (_intValue != 0)
        return GNString::createWithFormat("%s (%i)", name, _intValue);
    return GNView::getObjectDescription();
}

bool GNControl::respondsToSelector(const char* selector)
{
    GN_ASSERT_TEXT(selector, "selector");
    return GNView::respondsToSelector(selector);
}

GNPerformResult GNControl::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    auto argument = [arguments](const char* typeName) {
        // The result is an untyped pointer, so the type name passed in must agree with the cast at
        // each use below.
        return GNGetTypedMethodInvocationArgumentPointerAtIndex(typeName, 1, arguments);
    };
    // A null selector becomes an empty name, matches none of the cases and goes on to the view.
    std::string_view name = selector ? selector : "";
    if (name == "getTag")
        return GNPerformResult::handledWithAnswer(getTag());
    if (name == "setTag")
        setTag(*static_cast<const int32_t*>(argument("int")));
    else if (name == "_editTag")
        _editTag(*static_cast<const int32_t*>(argument("int")));
    else if (name == "setIsAutoenabling")
        setIsAutoenabling(*static_cast<const bool*>(argument("bool")));
    else if (name == "setToolTipFormatter")
        setToolTipFormatter(*static_cast<GNFormatter* const*>(argument("GNFormatter *")));
    else
        return GNView::performSelectorWithArguments(selector, arguments);
    // The setters have no result of their own; the 0 tells the caller that the selector was
    // handled.
    return GNPerformResult::handledWithAnswer(0);
}

void GNControl::_editTag(int32_t tag)
{
    // The change is announced while getTag still answers the old tag. Plain setTag announces
    // nothing, which is what sets this method apart.
    notifyWillSetRelationshipForKey(GNNumber::createWithInt(tag), str("tag"));
    setTag(tag);
}

void GNControl::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString("GNPerformClickAction")) {
        // A requested click takes the same path as a real one and is used up here; other actions,
        // and a null one, go on to the view.
        sendAction();
        return;
    }
    GNView::performAction(action);
}

bool GNControl::handleEvent(GNEvent* event)
{
    // Space acts as a click. The acceptsFirstResponder test includes the enabled flag, so a
    // disabled control leaves the key to the view. The key counts as handled even if there is no
    // action name and nothing is sent.
    if (event && event->getType() == GNEventTypeKeyDown && event->getKeySequence()
        && event->getKeySequence()->isEqualToCString(" ") && acceptsFirstResponder()) {
        sendAction();
        return true;
    }
    return GNView::handleEvent(event);
}

bool GNControl::acceptsFirstResponder()
{
    return GNView::acceptsFirstResponder() && _isEnabled;
}

void GNControl::disconnect()
{
    // Once the responder is cleared, validate would put its question to the control itself and
    // could change the enabled state, so the observer is removed first.
    removeValidationObserver();
    setResponder(nullptr);
    GNView::disconnect();
}

void GNControl::setFrame(float x, float y, float width, float height)
{
    GNView::setFrame(x, y, width, height);
    // Runs after the view has taken the new frame, so that an override of the hook can measure
    // with it.
    rangeDidChange();
}

GNRect GNControl::getLayoutFrame()
{
    GNAppearance* appearance = look();
    GNRect frame = getFrame();
    if (!appearance)
        return frame;
    GNRect ring = appearance->getFocusRingRect(getControlType(), frame);
    // The larger focus ring is added only while the control has the focus, so its layout frame can
    // change as focus comes and goes.
    if (acceptsFirstResponder() && isFirstResponder())
        ring = GNUnionRect(ring, appearance->getFocusRingRectForBounds(getControlType(), frame));
    return ring;
}

GNRect GNControl::getContentBounds()
{
    GNAppearance* appearance = look();
    return appearance ? appearance->getFocusRingRect(getControlType(), getBounds()) : getBounds();
}

bool GNControl::isOpaque()
{
    return false;
}

void GNControl::viewWillMoveFromWindow()
{
    // Stops validation while the control is out of a window; the auto-enabling flag is left set
    // for viewDidMoveToWindow.
    removeValidationObserver();
    GNView::viewWillMoveFromWindow();
}

void GNControl::viewDidMoveToWindow()
{
    GNView::viewDidMoveToWindow();
    if (_isAutoenabling)
        installValidationObserver();
}

// --- Archiving ---------------------------------------------------------------------------------

void GNControl::encodeWithCoder(GNCoder* coder)
{
    GNView::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // The values are written without names, so initWithCoder must read them in exactly this order
    // and with these types. Adding, removing or moving one changes the format and makes existing
    // archives unreadable.
    coder->encodeInt(_tag);
    coder->encodeObject(_actionName);
    coder->encodeInt(_intValue);
    coder->encodeInt(_minValue);
    coder->encodeInt(_maxValue);
    coder->encodeObject(_title);
    coder->encodeObject(_responder);
    coder->encodeBool(_isEnabled);
    coder->encodeBool(_isContinuous);
    coder->encodeFloat(_floatValue);
    coder->encodeInt(_textAlignment);
    coder->encodeBool(_isSmall);
}

void GNControl::initWithCoder(GNCoder* coder)
{
    GNView::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _actionName.reset();
    _title.reset();
    _responder.reset();
    // The fields are filled directly and not through the setters, so no hook or redraw runs on a
    // half-read control. The integer and float values are both read back as stored; neither is
    // worked out from the other.
    _tag = coder->decodeInt();
    _actionName = coder->decodeObjectOfClass<GNString>();
    _intValue = coder->decodeInt();
    _minValue = coder->decodeInt();
    _maxValue = coder->decodeInt();
    _title = coder->decodeObjectOfClass<GNString>();
    _responder = coder->decodeObjectOfClass<GNResponder>();
    _isEnabled = coder->decodeBool();
    _isContinuous = coder->decodeBool();
    _floatValue = coder->decodeFloat();
    _textAlignment = coder->decodeInt();
    _isSmall = coder->decodeBool();
}

void GNControl::_setValueForKeyDirectly(GNObject* value, GNString* key, bool updateInverse)
{
    // Setting by key can reach the field without the setter, so the test from
    // setDefaultObjectValue is repeated; a refused value is passed on as null.
    if (key && key->isEqualToCString("defaultObjectValue") && refusesAsDefaultObjectValue(this, value))
        value = nullptr;
    GNView::_setValueForKeyDirectly(value, key, updateInverse);
}

void GNControl::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    // Unarchiving is another way into the field that bypasses the setter, so the value is tested
    // once more after loading.
    if (refusesAsDefaultObjectValue(this, _defaultObjectValue))
        _defaultObjectValue.reset();
}

void GNControl::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNView::awakeFromUnarchiver(unarchiver);
    // The hooks run only for a control that is already in a root view, has an update pending and
    // still carries the reset mark; willUpdate and didUpdate bracket the range change.
    if (hasPendingUpdate() && getRootView() && _updateMark == 0) {
        willUpdate();
        rangeDidChange();
        didUpdate();
    }
    // Covers a control that wakes up already inside a root view. If moving to the window installed
    // the observer before, this call does nothing.
    if (getRootView() && _isAutoenabling)
        installValidationObserver();
}
