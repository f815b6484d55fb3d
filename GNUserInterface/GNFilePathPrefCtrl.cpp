/*
 * Shows a stored path in a read-only field and changes it through a single button that has two
 * meanings. updateControl reads the stored value and gives the button either the set or the reset
 * action; a click comes back to setPath or resetPath by that name, and both end in updateControl,
 * which prepares the button for the next click. The stored preference is the only state that
 * decides this, together with the resettable flag.
 */
#include "GNUserInterface/GNFilePathPrefCtrl.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNTextField.h"

GN_DEFINE_CLASS(GNFilePathPrefCtrl, GNPreferenceController)
{
    // These names must equal the ones updateControl gives the button, or a click finds no method.
    declaration.method("GNSetPathPrefCtrlAction", &GNFilePathPrefCtrl::setPath)
        .method("GNResetPathPrefCtrlAction", &GNFilePathPrefCtrl::resetPath);
}

namespace {

constexpr float kButtonWidth = 50;
constexpr int32_t kLabelAlignment = 16;

} // namespace

GNFilePathPrefCtrl::GNFilePathPrefCtrl() = default;

GNFilePathPrefCtrl::~GNFilePathPrefCtrl() = default;

void GNFilePathPrefCtrl::releaseObjects()
{
    _label.reset();
    _button.reset();
    _textField.reset();
    _fileTypes.reset();
    GNPreferenceController::releaseObjects();
}

void GNFilePathPrefCtrl::setFileTypes(GNList* fileTypes)
{
    _fileTypes = fileTypes;
}

GNList* GNFilePathPrefCtrl::getFileTypes()
{
    return _fileTypes;
}

GNLabel* GNFilePathPrefCtrl::getLabel()
{
    return _label;
}

GNButton* GNFilePathPrefCtrl::getButton()
{
    return _button;
}

GNTextField* GNFilePathPrefCtrl::getTextField()
{
    return _textField;
}

GNSize GNFilePathPrefCtrl::getSize(float width, float)
{
    return GNSize { width, 34 };
}

void GNFilePathPrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    GNPreferenceController::createControls(panel, frame);
    float x = frame.origin.x;
    float y = frame.origin.y;
    float width = frame.size.width;

    _label = GNLabel::allocAndInit();
    _label->setFrame(x, y, width, 15);
    _label->setTextAlignment(kLabelAlignment);
    _label->setFont(GNFont::getSystemFont());
    if (getTitle())
        _label->setTitle(getTitle());
    addControl(_label);

    _button = GNButton::allocAndInit();
    // Button and field share the line below the label: at width 200 the button starts at x + 150
    // and the field is 146 wide, which leaves a gap of 4.
    _button->setFrame(x + width - kButtonWidth, y + 16, kButtonWidth, 20);
    _button->setAutoresizingMask(1);
    _button->setResponder(this);
    addControl(_button);

    _textField = GNTextField::allocAndInit();
    _textField->setFrame(x, y + 16, width - (kButtonWidth + 4), 20);
    _textField->setEnabled(true);
    _textField->setEditable(false);
    _textField->setStringValue(GNString::getEmptyString());
    _textField->setAutoresizingMask(2);
    addControl(_textField);
    // The button has no title or action until this call.
    updateControl();
}

void GNFilePathPrefCtrl::removeControls()
{
    removeControl(_label);
    removeControl(_button);
    removeControl(_textField);
    GNPreferenceController::removeControls();
}

void GNFilePathPrefCtrl::updateControl()
{
    // A stored value of another class counts as no path: the field is emptied and the button sets.
    auto* path = dynamic_cast<GNFilePath*>(getPreferenceValue());
    if (_textField) {
        GNString* text = path ? path->getPosixPath() : nullptr;
        _textField->setStringValue(text ? text : GNString::getEmptyString());
        _textField->setToolTip(text);
    }
    if (!_button)
        return;
    // A row that is not resettable keeps "Set" even with a path stored, so a new choice replaces
    // the old one directly.
    bool resets = _resettable && path;
    _button->setTitle(GNGetLocalizedString(resets ? "Reset" : "Set", "Preferences"));
    _button->setActionName(
        GNString::createWithCString(resets ? "GNResetPathPrefCtrlAction" : "GNSetPathPrefCtrlAction"));
}

void GNFilePathPrefCtrl::setPath(GNAction*)
{
    // The panel runs the program's loop while it is open, and the row could be released meanwhile;
    // this reference keeps it alive until the method returns.
    GNRef<GNFilePathPrefCtrl> keep(this);
    GNFilePath* chosen = nullptr;
    if (_usesSavePanel) {
        chosen = GNApplication::runSavePanel(nullptr, _fileTypes);
    } else {
        // The third argument asks for a folder, which is the case exactly when no file types are
        // set.
        GNList* paths = GNApplication::runOpenPanel(nullptr, _fileTypes, !_fileTypes, false);
        if (paths && paths->getCount() == 1)
            chosen = dynamic_cast<GNFilePath*>(paths->getObjectAtIndex(0));
    }
    // Without a choice the old path must stay; storing null here would remove it, as resetPath
    // does.
    if (chosen)
        setPreferenceValue(chosen);
    updateControl();
}

void GNFilePathPrefCtrl::resetPath(GNAction*)
{
    setPreferenceValue(nullptr);
    updateControl();
}
