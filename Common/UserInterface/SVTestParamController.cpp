/*
 * Builds a small fixed-size test panel whose number fields edit the values of the current
 * arrangement by index. An edit reaches performAction, which writes the field's value to the
 * arrangement; a change notification from an arrangement leads back through reloadValues into the
 * fields. The algorithm pop-up only renames the labels beside the fields and leaves the
 * arrangement untouched. Field, label, tag and arrangement value share one index, so the creation
 * order in createWindow matters.
 */
#include "Common/UserInterface/SVTestParamController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_ROOT_CLASS(SVTestParamController) { }

namespace {

constexpr const char* kTakeValueAction = "SVTakeTestValueAction";
constexpr const char* kTakeAlgorithmAction = "SVTestParamsTakeAlgorithmIndexAction";
// Utility, closable, top level.
constexpr int32_t kPanelStyle = 13;

bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

SVArrangement* currentArrangement()
{
    // Looked up for each use and not kept, so the panel follows a change of arrangement. Null when
    // the application is of another class or has no current arrangement.
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    return application ? application->getCurrentArrangement() : nullptr;
}

// The pop-up's items: the play algorithms by number, named where they have a name.
constexpr const char* kAlgorithmItems[] = { "0 Poly default", "1", "2 Phase Resets", "3", "4 Mono Formant",
    "5 Mono Formant Double", "6 Smoothen Sound", "7 Attack", "8 Mono Separate", "9", "10" };

// Title for the label at this index. The tables below list only some indices; the others keep
// their plain number. The highest index used is 19, so there must be at least twenty labels.
struct ValueName {
    int32_t index;
    const char* title;
};

// Shared by algorithms 4, 5 and 9.
constexpr ValueName kMonoFormantNames[] = { { 2, "Period Filter" }, { 4, "0: Overlap 4" }, { 5, "0: Window 2x" },
    { 7, "Period Phase" }, { 9, "1: Scale Energy" }, { 11, "Processed Bins" }, { 12, "Processed Bins 2" },
    { 17, "WinMode" }, { 18, "0: No Out Win" }, { 19, "1: Cubic Intp" } };
constexpr ValueName kSmoothenNames[] = { { 8, "0 = fixed Wave" }, { 10, "0 = Phase Extrapol" }, { 15, "Periodic Amp" },
    { 16, "Noise Amp" }, { 17, "Filter Decay (0.98)" }, { 19, "Filter Size (100)" } };
constexpr ValueName kAttackNames[] = { { 10, "Main Sound" }, { 11, "Attack" } };
constexpr ValueName kSeparateNames[] = { { 2, "Period Filter" }, { 15, "on/off" }, { 16, "Periodic Amp" },
    { 17, "Suboctave Amp" }, { 18, "Noise Amp" }, { 19, "1 / tonal Width" } };

template <size_t N>
void nameLabels(GNList* labels, const ValueName (&names)[N])
{
    // The list is not checked for length here: updateValueLabels makes sure beforehand that the
    // labels exist. The cast relies on createWindow putting nothing but labels in this list.
    for (const ValueName& name : names)
        static_cast<GNLabel*>(labels->getObjectAtIndex(name.index))->setTitle(str(name.title));
}

} // namespace

SVTestParamController* SVTestParamController::getSharedInstance()
{
    // Kept for the life of the program: never released.
    static SVTestParamController* shared = [] {
        SVTestParamController* controller = SVTestParamController::allocAndInit().detach();
        // The window is built together with the controller, so showPanel only has to bring it
        // forward.
        controller->createWindow();
        return controller;
    }();
    return shared;
}

void SVTestParamController::initObject()
{
    GNWindowController::initObject();
    _valueFields = GNList::allocAndInit().get();
    _valueLabels = GNList::allocAndInit().get();
    // A null object means that changes are heard from any arrangement, not from one chosen now.
    GNNotificationCenter::getDefaultCenter()->addObserver(
        this, SVArrangement::getTestParametersChangedNotificationName(), nullptr);
}

void SVTestParamController::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _valueFields.reset();
    _valueLabels.reset();
    _algorithmPopUp.reset();
    _secondPopUp.reset();
    GNWindowController::releaseObjects();
}

void SVTestParamController::createWindow()
{
    createWindowWithStyle(kPanelStyle);
    GNWindow* window = getWindow();
    // Content size, minimum and maximum are equal, which keeps the panel at the size the fixed
    // positions below are meant for.
    window->setContentSize(GNSize { 380, 350 });
    window->setMinContentSize(GNSize { 380, 350 });
    window->setMaxContentSize(GNSize { 380, 350 });
    window->setTitle(str("Test"));

    GNNumberFormatter* formatter = GNNumberFormatter::create();
    formatter->setPrecision(2);
    // Two columns of ten rows. Index 13 lands in the second column at x 190 and y 45 + 30 * 3 =
    // 135; the last row starts at 315 and ends at 338, inside the height of 350. An index of 20
    // would fall on top of field 10.
    for (int32_t i = 0; i < kValueCount; ++i) {
        GNTextField* field = GNTextField::create();
        field->setFrame(i < 10 ? 10 : 190, 45 + 30 * (i % 10), 50, 23);
        field->setActionName(str(kTakeValueAction));
        field->setResponder(this);
        field->setContinuous(true);
        field->setDragAndEditEnabled(true);
        field->setFormatter(formatter);
        field->setFloatValue(1);
        // The tag is how performAction finds the field and the arrangement value again, so it must
        // equal the position in _valueFields.
        field->setTag(i);
        window->addView(field);
        _valueFields->addObject(field);
    }
    // Same rows as the fields, 60 pixels further right, so label 13 stands at x 250 and y 135
    // beside its field.
    for (int32_t j = 0; j < kValueCount; ++j) {
        GNLabel* label = GNLabel::create();
        label->setFrame(j < 10 ? 70 : 250, 45 + 30 * (j % 10), 110, 23);
        label->setTextAlignment(0);
        label->setTitle(GNString::createWithFormat("%d", j));
        _valueLabels->addObject(label);
        window->addView(label);
    }
    _algorithmPopUp = GNPopUpButton::create();
    _algorithmPopUp->setFrame(10, 10, 160, 20);
    _algorithmPopUp->setActionName(str(kTakeAlgorithmAction));
    _algorithmPopUp->setResponder(this);
    for (const char* item : kAlgorithmItems)
        _algorithmPopUp->addItemWithTitle(str(item));
    // Selected before updateValueLabels runs below, since that method reads the pop-up. Algorithm
    // 2 has no table of names, so the panel opens with plain numbers.
    _algorithmPopUp->selectItemAtIndex(2);
    window->addView(_algorithmPopUp);
    _secondPopUp = GNPopUpButton::create();
    _secondPopUp->setFrame(190, 10, 160, 20);
    _secondPopUp->setResponder(this);
    for (int32_t item = 0; item <= 10; ++item)
        _secondPopUp->addItemWithTitle(GNString::createWithFormat("%d", item));
    _secondPopUp->selectItemAtIndex(1);
    window->addView(_secondPopUp);
    updateValueLabels();
    window->setContentOrigin(50, 50);
}

void SVTestParamController::updateValueLabels()
{
    // nameLabels goes by fixed indices, so nothing is touched until the full set of labels exists.
    if (!_valueLabels || _valueLabels->getCount() < kValueCount)
        return;
    // Back to plain numbers first, because each table covers only part of the labels. After a
    // change from 7 to 2, labels 10 and 11 would otherwise still read "Main Sound" and "Attack".
    for (int32_t j = 0; j < kValueCount; ++j)
        static_cast<GNLabel*>(_valueLabels->getObjectAtIndex(j))->setTitle(GNString::createWithFormat("%d", j));
    switch (_algorithmPopUp ? _algorithmPopUp->getIntValue() : 0) {
    case 4:
    case 5:
    case 9: nameLabels(_valueLabels, kMonoFormantNames); break;
    case 6: nameLabels(_valueLabels, kSmoothenNames); break;
    case 7: nameLabels(_valueLabels, kAttackNames); break;
    case 8: nameLabels(_valueLabels, kSeparateNames); break;
    default: break;
    }
}

void SVTestParamController::showPanel()
{
    if (GNWindow* window = getWindow(); window && !window->isVisible())
        window->makeKeyAndOrderFront();
    // Also needed when the window is already visible or was hidden for a while: handleNotification
    // ignores changes while it is hidden, so the fields may be out of date.
    reloadValues();
}

void SVTestParamController::reloadValues()
{
    SVArrangement* arrangement = currentArrangement();
    // Without an arrangement the fields show 0. A missing list ends the loop before its first
    // pass.
    for (int32_t i = 0; _valueFields && i < _valueFields->getCount(); ++i)
        static_cast<GNTextField*>(_valueFields->getObjectAtIndex(i))
            ->setFloatValue(arrangement ? arrangement->getArrangementValueAtIndex(i) : 0.0f);
}

bool SVTestParamController::validateAction(GNString* actionName)
{
    // The panel's own two actions are enabled even without an arrangement; performAction then
    // drops the value.
    return nameIs(actionName, kTakeValueAction) || nameIs(actionName, kTakeAlgorithmAction)
        || GNWindowController::validateAction(actionName);
}

void SVTestParamController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (nameIs(name, kTakeValueAction)) {
        // A matching name implies that action is not null, so the tag can be read without another
        // test.
        const int32_t index = action->getTag();
        SVArrangement* arrangement = currentArrangement();
        // The tag is checked against both the number of values and the fields actually present
        // before it is used as an index.
        if (!arrangement || index < 0 || index >= kValueCount || index >= _valueFields->getCount())
            return;
        // The value comes from the field itself; the action supplies only the index.
        const float value = static_cast<GNTextField*>(_valueFields->getObjectAtIndex(index))->getFloatValue();
        arrangement->setArrangementValueAtIndex(value, index);
        return;
    }
    if (nameIs(name, kTakeAlgorithmAction)) {
        updateValueLabels();
        return;
    }
    GNWindowController::performAction(action);
}

void SVTestParamController::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqual(SVArrangement::getTestParametersChangedNotificationName())) {
        // A hidden panel skips the work, as showPanel reloads the values anyway. The notification
        // counts as handled in both cases.
        if (GNWindow* window = getWindow(); window && window->isVisible())
            reloadValues();
        return;
    }
    GNWindowController::handleNotification(notification);
}
