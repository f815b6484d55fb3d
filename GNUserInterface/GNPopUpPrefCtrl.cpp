/*
 * Ties a pop-up button to one preference key by position: item i stands for value i.
 * createControls builds the label and pop-up, fills the items and selects the one whose value
 * equals the stored preference; a later choice runs popUpDidChange, which maps the selected index
 * back to a value and stores it through the base class. Values, titles and formatter may be set
 * before any control exists, and are read when the items are made.
 */
#include "GNUserInterface/GNPopUpPrefCtrl.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPreferencesPanel.h"

GN_DEFINE_CLASS(GNPopUpPrefCtrl, GNPreferenceController)
{
    // This name must stay the same as the action name given to the pop-up in createControls, or a
    // choice would not reach popUpDidChange.
    declaration.method("GNPopUpPrefCtrlAction", &GNPopUpPrefCtrl::popUpDidChange);
}

namespace {

GNObject* objectAtIndexOrNull(GNList* list, int32_t index)
{
    return list && index >= 0 && index < list->getCount() ? list->getObjectAtIndex(index) : nullptr;
}

} // namespace

GNPopUpPrefCtrl::GNPopUpPrefCtrl() = default;

GNPopUpPrefCtrl::~GNPopUpPrefCtrl() = default;

void GNPopUpPrefCtrl::releaseObjects()
{
    _values.reset();
    _titles.reset();
    _formatter.reset();
    _label.reset();
    _popUpButton.reset();
    GNPreferenceController::releaseObjects();
}

void GNPopUpPrefCtrl::setValues(GNList* values)
{
    GN_ASSERT_TEXT(GNPreferences::getSharedPreferences(), "GNPreferences::getDefaultPreferences()");
    _values = values;
    if (!_popUpButton)
        return;
    // The old items go first, since addItems appends. Titles and a formatter should be set before
    // this call, because their setters do not remake the items.
    _popUpButton->removeAllItems();
    addItems();
    _popUpButton->selectItemAtIndex(getIndexOfStoredValue());
}

GNList* GNPopUpPrefCtrl::getValues()
{
    return _values;
}

void GNPopUpPrefCtrl::setTitles(GNList* titles)
{
    _titles = titles;
}

void GNPopUpPrefCtrl::setFormatter(GNFormatter* formatter)
{
    _formatter = formatter;
}

GNPopUpButton* GNPopUpPrefCtrl::getPopUpButton()
{
    return _popUpButton;
}

GNSize GNPopUpPrefCtrl::getSize(float width, float)
{
    return GNSize { width, 20 };
}

GNString* GNPopUpPrefCtrl::getItemTitleAtIndex(int32_t index)
{
    GNObject* value = objectAtIndexOrNull(_values, index);
    if (!value)
        return nullptr;
    // The formatter wins over the titles, and the titles over the values. A value that is not a
    // number is formatted as 0.
    if (_formatter) {
        auto* number = dynamic_cast<GNNumber*>(value);
        return _formatter->getStringForFloatValue(number ? number->getFloatValue() : 0.0f);
    }
    // A titles list shorter than the values gives null for the surplus ones; it does not fall back
    // to the value's own text.
    if (_titles)
        return dynamic_cast<GNString*>(objectAtIndexOrNull(_titles, index));
    return dynamic_cast<GNString*>(value);
}

void GNPopUpPrefCtrl::addItems()
{
    int32_t count = _values ? _values->getCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        GNString* title = getItemTitleAtIndex(i);
        // An untitled value still takes up an item, otherwise the following items would stand for
        // the wrong values.
        _popUpButton->addItemWithTitle(title ? title : GNString::getEmptyString());
    }
}

int32_t GNPopUpPrefCtrl::getIndexOfStoredValue()
{
    GNObject* stored = getPreferenceValue();
    if (!stored || !_values)
        return -1;
    // Searching from the end settles duplicates: with the values 5, 10, 5 and a stored 5, the
    // answer is 2.
    for (int32_t i = _values->getCount() - 1; i >= 0; --i)
        if (_values->getObjectAtIndex(i)->isEqual(stored))
            return i;
    return -1;
}

void GNPopUpPrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    // The base call comes first because it sets the panel that the assertions below and addControl
    // use.
    GNPreferenceController::createControls(panel, frame);
    GN_ASSERT_TEXT(_preferencesController, "_preferencesController");
    GN_ASSERT_TEXT(GNPreferences::getSharedPreferences(), "GNPreferences::getDefaultPreferences()");
    GN_ASSERT_TEXT(_preferencesController->getWindow(), "_preferencesController->getWindow()");
    float x = frame.origin.x;
    float y = frame.origin.y;
    float width = frame.size.width;
    float height = frame.size.height;
    float labelWidth = panel->getLabelWidth();

    _label = GNLabel::allocAndInit();
    _label->setFrame(x, y, labelWidth, height);
    if (getTitle())
        _label->setTitle(getTitle());
    addControl(_label);

    _popUpButton = GNPopUpButton::allocAndInit();
    // The pop-up takes what the label leaves after a gap of 6. In a row at x 24 and 400 wide with
    // a label width of 100, it starts at 130, is 294 wide and ends at 424 like the row.
    _popUpButton->setFrame(x + labelWidth + 6, y, width - labelWidth - 6, height);
    _popUpButton->setAutoresizingMask(2);
    _popUpButton->setActionName(GNString::createWithCString("GNPopUpPrefCtrlAction"));
    _popUpButton->setResponder(this);
    addItems();
    int32_t index = getIndexOfStoredValue();
    // Without a match the key gets the first value, so that the stored preference agrees with what
    // the pop-up shows. An empty or null list stores nothing and passes -1 on as the selection.
    if (index < 0 && _values && _values->getCount() > 0) {
        index = 0;
        GNPreferences::getSharedPreferences()->setObjectForKey(_values->getObjectAtIndex(0), getKey());
    }
    _popUpButton->selectItemAtIndex(index);
    addControl(_popUpButton);
    updateControl();
}

void GNPopUpPrefCtrl::removeControls()
{
    removeControl(_label);
    removeControl(_popUpButton);
    GNPreferenceController::removeControls();
}

void GNPopUpPrefCtrl::popUpDidChange(GNAction*)
{
    if (!_popUpButton || !_values)
        return;
    // An index outside the values, such as -1 for no selection, leaves the stored preference
    // alone.
    if (GNObject* value = objectAtIndexOrNull(_values, _popUpButton->getIntValue()))
        setPreferenceValue(value);
}
