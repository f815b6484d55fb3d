/*
 * Keeps a text view and the "value" aspect in step. subjectChanged carries the selected object's
 * value into the view and works out whether it can be edited; typing comes back through the
 * delegate methods, which validate the text, show a badge on failure and write valid text to the
 * aspect. The edited mark joins both directions: it is set on typing, protects unsaved text from a
 * refresh of a single selection, and is cleared once the text is written. When values are taken
 * continuously, each valid change is written at once without the mark.
 */
#include "GNUserInterface/GNTextAssoc.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNDisplayGroup.h"

GN_DEFINE_CLASS(GNTextAssoc, GNAssociation)
{
    declaration.attribute("_takeValuesContinuously", &GNTextAssoc::_takeValuesContinuously);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

constexpr int32_t kTextFieldControlType = 17;

} // namespace

GNTextAssoc::GNTextAssoc() = default;

GNTextAssoc::~GNTextAssoc() = default;

void GNTextAssoc::initObject()
{
    GNAssociation::initObject();
    // Lets subjectChanged take its branch for several selected objects; without it, such a
    // selection would empty the view and lock it.
    setMultipleSelectionSupported(true);
}

// The view is looked up before the base class releases its objects, since textView() depends on
// getObject(). A delegate set by someone else is left alone.
void GNTextAssoc::releaseObjects()
{
    // The view keeps a plain pointer to its delegate.
    if (GNTextView* view = textView(); view && view->getDelegate() == this)
        view->setDelegate(nullptr);
    GNAssociation::releaseObjects();
}

GNTextView* GNTextAssoc::textView()
{
    return dynamic_cast<GNTextView*>(getObject());
}

// --- The kind ---------------------------------------------------------------------------

GNString* GNTextAssoc::getAssociationName()
{
    return str("Text");
}

bool GNTextAssoc::canAssociateWithObject(GNObject* object)
{
    return dynamic_cast<GNTextView*>(object) != nullptr;
}

GNList* GNTextAssoc::getAspects()
{
    return GNList::createWithObjects(str("value"), str("enabled"));
}

GNList* GNTextAssoc::getAspectSignatures()
{
    return GNList::createWithObjects(str("A"), str("A"));
}

// --- Establishing -----------------------------------------------------------------------

void GNTextAssoc::establishConnection()
{
    GNTextView* view = textView();
    if (view) {
        // Remembers the view's own setting as the starting point of every refresh. Starting from
        // the current state instead would keep a view locked for good once it had been made
        // read-only.
        _savedEditable = view->isEditable();
        // Without a "value" binding there is no text to take back, so the view keeps the delegate
        // it has.
        if (getBindingForAspect(str("value")))
            view->setDelegate(this);
    }
    GNAssociation::establishConnection();
}

void GNTextAssoc::breakConnection()
{
    GNAssociation::breakConnection();
    if (GNTextView* view = textView(); view && view->getDelegate() == this)
        view->setDelegate(nullptr);
}

// --- Refreshing ---------------------------------------------------------------------------

void GNTextAssoc::subjectChanged()
{
    GNRef<GNTextView> view(textView());
    if (!view)
        return;
    GNString* value = str("value");
    bool editable = _savedEditable;
    if (getBindingForAspect(str("enabled"))) {
        GNObject* enabled = getValueForAspect(str("enabled"));
        auto* number = dynamic_cast<GNNumber*>(enabled);
        // A number counts by its truth value, so 0 disables the view. Any other object enables it,
        // and null disables it.
        editable = number ? number->getBoolValue() : enabled != nullptr;
    }
    // If "value" has no display group, the text is left untouched and only the editable state is
    // refreshed.
    if (GNDisplayGroup* group = getDisplayGroupForAspect(value)) {
        GNList* selected = group->getSelectedObjects();
        int32_t count = selected ? selected->getCount() : 0;
        if (isMultipleSelectionSupported() && count > 1) {
            GNObject* common = getValueForAspect(value);
            // No common value for the selected objects is shown as a localized placeholder.
            view->setObjectValue(common ? common : GNGetLocalizedString("<multiple selection>", "UserInterface"));
            editable = editable && isAspectEditable(value);
        } else if (count == 1) {
            GNObject* current = getValueForAspect(value);
            GNString* shown = view->getString();
            bool equal = current && shown && current->isEqual(shown);
            // Text being edited is not overwritten, and equal text is not set again. A null value
            // never counts as equal, so it replaces what the view shows.
            if (!isEdited() && !equal)
                view->setObjectValue(current);
            editable = editable && isAspectEditable(value);
        } else {
            // Reached with nothing selected, or with several objects when multiple selection is
            // not supported: there is no single target to write to, so editing is turned off too.
            view->setString(GNString::getEmptyString());
            editable = false;
        }
    }
    view->setEditable(editable);
    if (GNAppearance* appearance = GNAppearance::getCurrentAppearance())
        view->setBackgroundColor(appearance->getControlBackgroundColor(kTextFieldControlType, editable, false));
    // Comes after the text has been set, so the badge reflects what the view now shows and not the
    // previous object's text.
    validateText();
    view->setNeedsDisplay();
}

// --- Validating and writing ----------------------------------------------------------------

bool GNTextAssoc::validate(GNString* text, GNDictionary** errorInformation)
{
    GNString* message = nullptr;
    bool valid = validateValueForAspect(text, str("value"), &message);
    // The dictionary is filled in only on failure with a message. Otherwise the caller's pointer
    // keeps its value, so it must be set to null beforehand.
    if (!valid && errorInformation && message)
        *errorInformation = GNDictionary::createWithObjectsAndKeys(message, str("description"));
    return valid;
}

bool GNTextAssoc::validateText()
{
    GNTextView* view = textView();
    if (!view)
        return true;
    GNDictionary* information = nullptr;
    bool valid = validate(view->getString(), &information);
    // Valid text also removes a badge left by an earlier failure.
    view->setBadge(!valid, valid ? nullptr : information);
    return valid;
}

bool GNTextAssoc::canBeginEditing()
{
    GNTextView* view = textView();
    return view && view->isEditable();
}

void GNTextAssoc::beginEditing()
{
    // canBeginEditing() is true only when there is a view, so the second lookup needs no check of
    // its own.
    if (canBeginEditing())
        textView()->beginEditing(nullptr);
}

bool GNTextAssoc::textViewShouldAcceptText(GNTextView*, GNDictionary** errorInformation)
{
    GNRef<GNTextAssoc> keep(this);
    GNTextView* view = textView();
    // Without unsaved typing there is nothing to write, and the view may finish at once.
    if (!isEdited() || !view)
        return true;
    GNDictionary* information = nullptr;
    // Refused text stays in the view with its badge and the edited mark, so a later refresh of the
    // same object does not wipe it out.
    if (!validate(view->getString(), &information)) {
        view->setBadge(true, information);
        if (errorInformation)
            *errorInformation = information;
        return false;
    }
    setValueForAspect(view->copyString(), str("value"));
    // Cleared only after the write: a refresh set off by setting the value still sees the mark and
    // leaves the view's text alone.
    setEdited(false);
    return true;
}

void GNTextAssoc::textViewTextDidChange(GNTextView*)
{
    GNRef<GNTextAssoc> keep(this);
    GNTextView* view = textView();
    if (!view)
        return;
    if (_takeValuesContinuously) {
        GNDictionary* information = nullptr;
        bool valid = validate(view->getString(), &information);
        view->setBadge(!valid, valid ? nullptr : information);
        // Invalid text in between only shows a badge, and the aspect keeps the last valid value.
        if (valid)
            setValueForAspect(view->copyString(), str("value"));
        return;
    }
    // Here the text waits for textViewShouldAcceptText. Validation runs now only to update the
    // badge.
    setEdited(true);
    validateText();
}
