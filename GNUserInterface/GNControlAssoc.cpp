/*
 * Carries values both ways between a control and the model objects its aspects are bound to.
 * Towards the control, subjectChanged reads the bound aspects and sets range, value, enabled and
 * editable state. Towards the model, the control's action arrives at performAction, which
 * validates the value, writes it and then performs the bound action. establishConnection installs
 * the association as the control's responder and breakConnection takes it out again. The inherited
 * edited flag links the two directions: typing sets it, and while it is set a refresh leaves the
 * text of a field being edited alone.
 */
#include "GNUserInterface/GNControlAssoc.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTextField.h"

GN_DEFINE_CLASS(GNControlAssoc, GNAssociation) { }

namespace {

// Set as the control's action name and compared in performAction and validateAction, which tells
// the control's own firing from actions meant for the base class.
constexpr const char* kAction = "GNControlAssocAction";

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Unbound aspects, null and false numbers are off; any other value is on.
bool isOn(GNObject* value)
{
    // A value that is no number fails the cast and counts as on, whatever it holds: the string
    // "no" is on, a false number is off.
    auto* number = dynamic_cast<GNNumber*>(value);
    return value && (!number || number->getBoolValue());
}

// Null equals nothing here, not even another null, so a null model value is set on the control
// again at each refresh that compares it.
bool sameValue(GNObject* a, GNObject* b)
{
    return a && b && a->isEqual(b);
}

} // namespace

GNControlAssoc::GNControlAssoc() = default;

GNControlAssoc::~GNControlAssoc() = default;

void GNControlAssoc::initObject()
{
    // Without multiple selection, two or more selected objects would reach the last branch of
    // subjectChanged, which empties and disables the control.
    GNAssociation::initObject();
    setMultipleSelectionSupported(true);
}

// Null when the associated object is missing or no control, so callers test the result.
GNControl* GNControlAssoc::control()
{
    return dynamic_cast<GNControl*>(getObject());
}

// --- The kind ---------------------------------------------------------------------------

GNString* GNControlAssoc::getAssociationName()
{
    return str("Control");
}

bool GNControlAssoc::canAssociateWithObject(GNObject* object)
{
    // The cast also rejects null, so the class name is asked of an existing object.
    return dynamic_cast<GNControl*>(object) && !object->isKindOfClassWithName("GNQualifierEditor");
}

GNList* GNControlAssoc::getAspects()
{
    return GNList::createWithObjects(str("value"), str("enabled"), str("editable"), str("action"), str("minValue"),
        str("maxValue"));
}

GNList* GNControlAssoc::getAspectSignatures()
{
    // One signature for each of the six names in getAspects; a new aspect needs an entry in both
    // lists.
    return GNList::createWithObjects(str("A"), str("A"), str("A"), str("A"), str("A"), str("A"));
}

// --- Establishing -----------------------------------------------------------------------

void GNControlAssoc::establishConnection()
{
    GNControl* target = control();
    if (target && (getBindingForAspect(str("value")) || getBindingForAspect(str("action")))) {
        target->setResponder(this);
        target->setActionName(str(kAction));
        if (auto* field = dynamic_cast<GNTextField*>(target))
            field->setDelegate(this);
    }
    GNAssociation::establishConnection();
}

void GNControlAssoc::breakConnection()
{
    // The control may hold the last references to the association, as its responder and delegate;
    // this one keeps it alive while they are dropped.
    GNRef<GNControlAssoc> keep(this);
    GNAssociation::breakConnection();
    if (GNControl* target = control()) {
        // A responder or delegate that someone else has set since then stays in place.
        if (target->getResponder() == this)
            target->setResponder(nullptr);
        target->setActionName(nullptr);
        if (auto* field = dynamic_cast<GNTextField*>(target); field && field->getDelegate() == this)
            field->setDelegate(nullptr);
    }
}

// --- Refreshing ---------------------------------------------------------------------------

void GNControlAssoc::subjectChanged()
{
    GNRef<GNControl> target(control());
    if (!target)
        return;
    auto* field = dynamic_cast<GNTextField*>(target.get());
    GNString* value = str("value");

    // An unbound aspect leaves the control enabled or editable; a bound one that yields null turns
    // it off, since isOn(null) is false.
    bool enabled = !getBindingForAspect(str("enabled")) || isOn(getValueForAspect(str("enabled")));
    bool editable = !getBindingForAspect(str("editable")) || isOn(getValueForAspect(str("editable")));

    const char* limits[] = { "minValue", "maxValue" };
    for (const char* limit : limits) {
        if (!getBindingForAspect(str(limit)))
            continue;
        auto* number = dynamic_cast<GNNumber*>(getValueForAspect(str(limit)));
        // A bound limit without a number leaves the previous limit standing.
        if (!number)
            continue;
        // Compares pointers, not text, which works because limit is a copy of an element of this
        // same array.
        bool isMin = limit == limits[0];
        if (auto* slider = dynamic_cast<GNSlider*>(target.get())) {
            if (isMin)
                slider->setMinFloatValue(number->getFloatValue());
            else
                slider->setMaxFloatValue(number->getFloatValue());
        } else if (auto* formatter = field ? dynamic_cast<GNNumberFormatter*>(field->getFormatter()) : nullptr) {
            if (isMin)
                formatter->setMinValue(number->getFloatValue());
            else
                formatter->setMaxValue(number->getFloatValue());
        }
    }

    if (GNDisplayGroup* group = getDisplayGroupForAspect(value)) {
        GNList* selected = group->getSelectedObjects();
        int32_t count = selected ? selected->getCount() : 0;
        // With three objects selected and no value from getValueForAspect, the control shows the
        // placeholder; with a value, it shows that value.
        if (isMultipleSelectionSupported() && count > 1) {
            GNObject* common = getValueForAspect(value);
            target->setObjectValue(common ? common : GNGetLocalizedString("<multiple selection>", "UserInterface"));
        } else if (count == 1) {
            GNObject* current = getValueForAspect(value);
            if (!field || !field->isEditing()) {
                if (!sameValue(current, target->getObjectValue()))
                    target->setObjectValue(current);
                // What the field shows now comes from the model, so nothing typed is waiting to be
                // written.
                if (field)
                    setEdited(false);
            } else if (!isEdited() && !sameValue(current, target->getObjectValue())) {
                // The field is being edited but nothing has been typed yet, so a new model value
                // may still replace its text.
                target->setObjectValue(current);
            }
        } else {
            target->setObjectValue(nullptr);
            enabled = false;
        }
        editable = editable && isAspectEditable(value);
    }

    // Asked only while still enabled, so an available action cannot re-enable a control that the
    // "enabled" aspect or an empty selection turned off.
    if (enabled && getBindingForAspect(str("action")))
        enabled = canPerformAction(str("action"));

    target->setEnabled(enabled);
    if (field)
        field->setEditable(editable);
    target->setNeedsDisplay();
}

bool GNControlAssoc::isAffectedByKey(GNString* key)
{
    // A binding of unknown kind counts as affected by any key, as its dependence on the key cannot
    // be ruled out.
    return isEstablished() && (isBoundToKeyPrefixOf(key) || hasBindingOfUnknownKind());
}

// --- Editing -------------------------------------------------------------------------------

bool GNControlAssoc::canBeginEditing()
{
    // Reads the state held by the control, which subjectChanged sets, instead of evaluating the
    // aspects again.
    GNControl* target = control();
    if (!target || !target->isEnabled())
        return false;
    auto* field = dynamic_cast<GNTextField*>(target);
    return !field || field->isEditable();
}

void GNControlAssoc::beginEditing()
{
    if (!canBeginEditing())
        return;
    if (auto* field = dynamic_cast<GNTextField*>(control()))
        field->beginEditing();
}

bool GNControlAssoc::validateAndMark(GNObject* value)
{
    GNControl* target = control();
    GNString* message = nullptr;
    bool valid = validateValueForAspect(value, str("value"), &message);
    if (target) {
        GNDictionary* information = nullptr;
        // A refusal without a message still sets the badge, but with no information for its tool
        // tip.
        if (!valid && message)
            information = GNDictionary::createWithObjectsAndKeys(message, str("description"));
        target->setErrorBadge(!valid, information);
    }
    return valid;
}

void GNControlAssoc::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name || !name->isEqualToCString(kAction)) {
        GNAssociation::performAction(action);
        return;
    }
    // Writing the value or performing the action can run code that breaks the connection; these
    // references keep the association and control alive until the end.
    GNRef<GNControlAssoc> keep(this);
    GNRef<GNControl> target(control());
    if (target && getBindingForAspect(str("value"))) {
        // The control's action writes without asking the model first: a
        // text field ends its editing on Return without the acceptance
        // check. The value is validated here so that a refused one is
        // never written.
        GNRef<GNObject> value(target->getObjectValue());
        // A refusal also skips the bound action, which therefore never runs on a value that was
        // not written.
        if (!validateAndMark(value))
            return;
        setValueForAspect(value, str("value"));
        // Cleared after the write, so a refresh during the write still finds the flag set and
        // leaves text being edited alone.
        setEdited(false);
    }
    if (getBindingForAspect(str("action")))
        performActionForAspect(str("action"));
}

bool GNControlAssoc::validateAction(GNString* actionName)
{
    // Accepted whatever the selection; whether the bound action can run is weighed in
    // subjectChanged.
    if (actionName && actionName->isEqualToCString(kAction))
        return true;
    return GNAssociation::validateAction(actionName);
}

// --- The text field's delegate ---------------------------------------------------------------

bool GNControlAssoc::textViewShouldAcceptText(GNTextView*, GNDictionary** errorInformation)
{
    GNControl* target = control();
    GNString* message = nullptr;
    bool valid = validateValueForAspect(target ? target->getTitle() : nullptr, str("value"), &message);
    // The caller may pass no place for the information, and it stays untouched on acceptance or
    // when the model gives no message.
    if (!valid && errorInformation && message)
        *errorInformation = GNDictionary::createWithObjectsAndKeys(message, str("description"));
    return valid;
}

void GNControlAssoc::textViewTextDidChange(GNTextView*)
{
    // Set before validating, so even refused text is protected from the next refresh while editing
    // goes on.
    setEdited(true);
    auto* field = dynamic_cast<GNTextField*>(control());
    if (field && field->isValidatingWhileTyping())
        validateAndMark(field->getTitle());
}
