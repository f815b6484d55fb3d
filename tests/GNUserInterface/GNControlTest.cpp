/*
 * Tests the base control and its subclasses: how integer, float, object and title values move
 * together, where actions go, and how text cropping, tool tips, error badges and descriptions are
 * derived. A probe subclass counts the hooks it receives and records the flags of its own actions,
 * so the tests can see calls that leave no other trace. Most tests walk through a table of cases,
 * several with functions as entries that set up or check a control. The last one takes each listed
 * class from its registered factory through a binary and a key-value archive, and runs the same
 * check on both copies.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRadioButton.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// A control that counts its update hooks and redisplays, and takes the
// actions it sends ("probeAction") itself.
class ProbeControl : public GNControl {
    GN_DECLARE_CLASS(ProbeControl)
public:
    bool valueDidChange() override
    {
        ++valueChanges;
        // The base class is still called after counting, so the probe behaves like an ordinary
        // control and its result is passed on unchanged.
        return GNControl::valueDidChange();
    }
    void setNeedsDisplay() override
    {
        ++redisplays;
        GNControl::setNeedsDisplay();
    }
    // Stands for the application's keyboard focus, which decides whether a
    // view accepts first responder at all.
    bool acceptsFirstResponder() override { return takesKeyboardFocus; }
    // Recording only the flags is enough: the length of the list gives the number of actions, the
    // entries tell how each was sent.
    void probeAction(GNAction* action) { sentFlags.push_back(action->getModifierFlags()); }
    // A missing name is refused even while the switch is on, so a control without an action
    // validates as disabled.
    bool validateAction(GNString* name) override { return validates && name; }

    int valueChanges = 0;
    int redisplays = 0;
    // Switched off by a test to play a target that refuses the action.
    bool validates = true;
    // Off at first, so a test of key events has to switch it on before the control takes any.
    bool takesKeyboardFocus = false;
    std::vector<int32_t> sentFlags;
};

GN_DEFINE_CLASS(ProbeControl, GNControl)
{
    // Actions are sent by name, so the method has to be registered under the text the tests use as
    // action name. Without this entry "probeAction" would find no method.
    declaration.method("probeAction", &ProbeControl::probeAction);
}

// Formats a value as "v=<value>".
class ValueFormatter : public GNFormatter {
    GN_DECLARE_CLASS(ValueFormatter)
public:
    GNString* getStringForFloatValue(float value) override
    {
        // Two decimals give 0.25 as "v=0.25". The cast spells out the conversion to double that a
        // variable argument list makes of a float anyway.
        return GNString::createWithFormat("v=%.2f", static_cast<double>(value));
    }
};

GN_DEFINE_CLASS(ValueFormatter, GNFormatter) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Built on the drawing fixture because the cropping test needs a graphics context to measure text
// in.
class GNControlTest : public DrawingTest { };

TEST_F(GNControlTest, ValuesMoveTogetherAndAnUnchangedValueChangesNothing)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* what;
        // Kept as a function so that each case can be applied twice to the same control, once for
        // the change and once for the repetition.
        std::function<void(GNControl*)> set;
        int32_t intValue;
        float floatValue;  // NaN: the float must be NaN
    };
    // Values are cut toward zero, 2.9 to 2 and -2.9 to -2, and held at the ends of the 32-bit
    // range: 3e9 is above 2147483647 and becomes that number, while the float keeps 3e9. NaN gives
    // the integer 0.
    const Case kCases[] = {
        { "a positive float truncates", [](GNControl* c) { c->setFloatValue(2.9f); }, 2, 2.9f },
        { "a negative float truncates toward zero", [](GNControl* c) { c->setFloatValue(-2.9f); }, -2, -2.9f },
        { "an integer sets the float", [](GNControl* c) { c->setIntValue(7); }, 7, 7.0f },
        { "the range clamps nothing", [](GNControl* c) { c->setIntValue(50000); }, 50000, 50000.0f },
        // Mended: these were converted unchecked, undefined in C++.
        { "a float beyond the integers", [](GNControl* c) { c->setFloatValue(3e9f); }, kMax, 3e9f },
        { "a float below the integers", [](GNControl* c) { c->setFloatValue(-3e9f); }, kMin, -3e9f },
        { "infinity", [](GNControl* c) { c->setFloatValue(kInfinity); }, kMax, kInfinity },
        { "minus infinity", [](GNControl* c) { c->setFloatValue(-kInfinity); }, kMin, -kInfinity },
        { "NaN", [](GNControl* c) { c->setFloatValue(kNaN); }, 0, kNaN },
        { "a number object sets the integer", [](GNControl* c) { c->setObjectValue(GNNumber::createWithInt(5)); }, 5,
            5.0f },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new control for each case, so both counters start at 0 and the expected counts need no
        // offset.
        ProbeControl* control = ProbeControl::create();
        c.set(control);
        EXPECT_EQ(control->getIntValue(), c.intValue);
        // NaN is unequal to everything, itself included, so an ordinary comparison could never
        // succeed here.
        if (std::isnan(c.floatValue))
            EXPECT_TRUE(std::isnan(control->getFloatValue()));
        else
            EXPECT_EQ(control->getFloatValue(), c.floatValue);
        // One call to a setter changes the integer and the float together but must run the hook
        // and the redisplay only once.
        EXPECT_EQ(control->valueChanges, 1);
        EXPECT_EQ(control->redisplays, 1);
        // The same value again: no redisplay, no hook (a NaN is never the
        // same value).
        c.set(control);
        // Setting the same number again leaves the counters at 1. A NaN compares as changed each
        // time, so its second setting brings them to 2.
        int again = std::isnan(c.floatValue) ? 2 : 1;
        EXPECT_EQ(control->valueChanges, again);
        EXPECT_EQ(control->redisplays, again);
        // Setting numbers never creates a title, which matters because a control with a title
        // answers with that title as its object value.
        EXPECT_EQ(control->getTitle(), nullptr);
    }
}

TEST_F(GNControlTest, ObjectValuesTakeTheirClassesBranch)
{
    ProbeControl* control = ProbeControl::create();
    // Without title the object value is a number of the integer value.
    control->setIntValue(3);
    auto* number = dynamic_cast<GNNumber*>(control->getObjectValue());
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->getIntValue(), 3);

    GNValue* point = GNValue::createWithPoint(1, 2);
    GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeys(str("x"), str("key"));
    struct Case {
        const char* what;
        GNObject* value;
        GNString* title;
    };
    const Case kCases[] = {
        { "null empties the title", nullptr, str("") },
        { "a string becomes the title", str("Volume"), str("Volume") },
        { "a value gives its comma-separated numbers", point, point->getStringValue() },
        { "any other object its description", dictionary, dictionary->getObjectDescription() },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The cases run on one control, each replacing the title of the one before. Null leaves an
        // empty string and not a null title, which is why the title is required to exist in every
        // case.
        control->setObjectValue(c.value);
        ASSERT_NE(control->getTitle(), nullptr);
        EXPECT_STREQ(control->getTitle()->getCString(), c.title->getCString());
        // Compares addresses: once there is a title, the object value is that very string and no
        // longer a number.
        EXPECT_EQ(control->getObjectValue(), control->getTitle());
    }
    // The case above compares the title with the output of the same method, so this checks
    // separately that the text really has a comma in it.
    EXPECT_NE(std::string(point->getStringValue()->getCString()).find(','), std::string::npos);
    // A number leaves the title as it is.
    control->setTitle(str("Kept"));
    // Only the numeric value moves to 9. The title set by hand stays, so a number object does not
    // overwrite a caption.
    control->setObjectValue(GNNumber::createWithInt(9));
    EXPECT_STREQ(control->getTitle()->getCString(), "Kept");
    EXPECT_EQ(control->getIntValue(), 9);
}

// A default object value is a value a reset puts into the control. A view,
// window or other responder held there could hold the control in turn, a loop
// nothing breaks outside every window: it is refused with a log line, both by
// the setter and by key-value coding (the way archives and definitions set
// it), and the default value is left empty.
// A default object value is a value: a view, window or other responder, or
// a list or dictionary holding one, is refused, whether it comes by the
// setter, by key-value coding, or as a container a reader fills after the
// control took it and checked once the graph is read.
TEST_F(GNControlTest, DefaultObjectValuesKeepValuesAndRefuseResponders)
{
    struct Case {
        const char* what;
        // Takes the control as an argument because some cases need a value that is, or contains,
        // the very control it will be given to.
        std::function<GNObject*(GNControl* control)> make;
        bool kept;
    };
    const Case kCases[] = {
        { "a number", [](GNControl*) { return GNNumber::createWithFloat(0.25f); }, true },
        { "a string", [](GNControl*) { return str("Unity"); }, true },
        { "a list of numbers",
            [](GNControl*) {
                return GNList::createWithObjects(GNNumber::createWithInt(1), GNNumber::createWithFloat(0.5f));
            },
            true },
        { "a dictionary of a date, data and a list of strings",
            [](GNControl*) {
                return GNDictionary::createWithObjectsAndKeys(GNDate::createWithSecondsSince1970(1e9), str("when"),
                    GNData::createWithBytes("ab", 2), str("bytes"), GNList::createWithObjects(str("x"), str("y")),
                    str("names"));
            },
            true },
        { "a view", [](GNControl*) { return GNView::create(); }, false },
        { "another control", [](GNControl*) { return GNSlider::create(); }, false },
        { "the control itself", [](GNControl* control) { return control; }, false },
        { "a window", [](GNControl*) { return GNWindow::create(); }, false },
        { "a bare responder", [](GNControl*) { return GNResponder::create(); }, false },
        { "a list holding a view",
            [](GNControl*) { return GNList::createWithObjects(GNNumber::createWithInt(1), GNView::create()); }, false },
        { "a dictionary holding a window",
            [](GNControl*) { return GNDictionary::createWithObjectsAndKeys(GNWindow::create(), str("window")); },
            false },
        { "a list in a list holding the control itself",
            [](GNControl* control) { return GNList::createWithObjects(GNList::createWithObjects(control)); }, false },
    };
    GNString* key = str("defaultObjectValue");
    // The same cases go in by three paths, which must all end with the same result. A check placed
    // in the setter alone would not see what is added to a container afterwards, and the third
    // path covers that.
    const std::function<void(GNControl*, GNObject*)> kPaths[] = {
        [](GNControl* control, GNObject* value) { control->setDefaultObjectValue(value); },
        [key](GNControl* control, GNObject* value) { control->setValueForKey(value, key); },
        // As a reader sets it: the container first, its members once the
        // control holds it, then the awakening of the read graph.
        [key](GNControl* control, GNObject* value) {
            if (auto* list = dynamic_cast<GNList*>(value)) {
                // The control is given an empty container, in which there is nothing to refuse
                // yet. The members arrive in the next step, so a view among them can only be found
                // later.
                GNList* later = GNList::create();
                control->setValueForKey(later, key);
                later->addObjectsFromList(list);
            } else if (auto* dictionary = dynamic_cast<GNDictionary*>(value)) {
                GNDictionary* later = GNDictionary::create();
                control->setValueForKey(later, key);
                later->addEntriesFromDictionary(dictionary);
            } else {
                control->setValueForKey(value, key);
            }
            // Stands for the end of reading, when the completed container is looked through. It
            // also runs for plain values, and accepted ones have to survive it.
            control->awakeFromCoder(nullptr);
        },
    };
    // Runs parallel to kPaths: the same index picks the path and its name, so a path added or
    // moved there needs the same change here.
    const char* const kPathNames[] = { ", by the setter", ", by key-value coding", ", filled after it was set" };
    for (const Case& c : kCases) {
        for (size_t path = 0; path < std::size(kPaths); ++path) {
            SCOPED_TRACE(std::string(c.what) + kPathNames[path]);
            GNSlider* slider = GNSlider::create();
            // A value set before: a refused one leaves the default empty.
            slider->setDefaultObjectValue(GNNumber::createWithInt(3));
            // Made anew for every path, since each has its own slider and the value may refer to
            // that slider.
            GNObject* value = c.make(slider);
            // Opened after the first default value was set, so it sees only the lines written for
            // the value under test.
            LogCapture log;
            kPaths[path](slider, value);
            // Compared by content and not by address below, because the third path puts the
            // members into a container of its own.
            GNObject* kept = slider->getDefaultObjectValue();
            if (c.kept)
                EXPECT_TRUE(kept && kept->isEqual(value));
            else
                EXPECT_EQ(kept, nullptr);
            // The log line must appear for each refusal and must be absent for each value that is
            // kept.
            EXPECT_EQ(log.contains("cannot be the default object value"), !c.kept);
        }
    }
}

TEST_F(GNControlTest, ActionsGoToTheResponderOrTheControlAndValidationFollowsThem)
{
    ProbeControl* control = ProbeControl::create();
    // No action name: nothing is sent, and validation disables.
    control->sendAction();
    EXPECT_TRUE(control->sentFlags.empty());
    // Validation decides the enabled state from the action: without a name there is nothing to
    // validate and the control is switched off.
    control->validate();
    EXPECT_FALSE(control->isEnabled());

    // With a name and no responder, the control itself is the target.
    control->setActionName(str("probeAction"));
    // The flags travel inside the action object, and the probe reads the 2 back from there.
    control->sendActionWithFlags(2);
    EXPECT_EQ(control->sentFlags, (std::vector<int32_t> { 2 }));
    // The control has no responder, so its own validateAction() is asked. It agrees, which turns
    // the control back on after the validation that disabled it.
    control->validate();
    EXPECT_TRUE(control->isEnabled());

    // A responder takes the action; one that refuses it disables the control.
    ProbeControl* target = ProbeControl::create();
    control->setResponder(target);
    // The click arrives as an action and makes the control send its own, "probeAction", to the
    // target. The target records 0 because this path carries no modifier flags.
    control->performAction(GNAction::createWithName(str("GNPerformClickAction")));
    EXPECT_EQ(target->sentFlags, (std::vector<int32_t> { 0 }));
    // The control's own switch is still on, so its being disabled next shows that the responder
    // was asked and not the control.
    target->validates = false;
    control->validate();
    EXPECT_FALSE(control->isEnabled());
}

TEST_F(GNControlTest, SpaceSendsTheActionOnlyFromAnEnabledControl)
{
    ProbeControl* control = ProbeControl::create();
    control->takesKeyboardFocus = true;
    control->setActionName(str("probeAction"));
    GNEvent* space = GNEvent::createKeyEvent(GNEventTypeKeyDown, str(" "), 0, u' ');
    GNEvent* other = GNEvent::createKeyEvent(GNEventTypeKeyDown, str("a"), 0, u'A');
    // The return value tells whether the event was used up. Only space is; the other key is left
    // for someone else to handle and sends nothing.
    EXPECT_TRUE(control->handleEvent(space));
    EXPECT_FALSE(control->handleEvent(other));
    EXPECT_EQ(control->sentFlags, (std::vector<int32_t> { 0 }));
    // Without keyboard focus space is not the control's.
    control->takesKeyboardFocus = false;
    // The focus is asked for anew with each event, so withdrawing it takes effect at once and the
    // same event object is now turned down.
    EXPECT_FALSE(control->handleEvent(space));
    EXPECT_EQ(control->sentFlags.size(), 1u);
}

TEST_F(GNControlTest, CroppingShortensToTheWidthAndNeverBelowSixCharacters)
{
    GNGraphicsContext* context = contextOn(40, 20);
    // Widths are measured in the context's font, so one has to be set before any text can be
    // cropped.
    context->setFont(GNFont::getFontWithName(str("Arial"), 0, 12));
    GNString* ten = str("abcdefghij");
    GNString* five = str("abcde");
    struct Case {
        int32_t mode;
        GNString* text;
        const char* expected;  // null: the same string object
    };
    // A width of 1 is narrower than either text, so ten characters shrink to the shortest form,
    // three dots and two letters. Mode 1 keeps the end, mode 2 one letter from each side, mode 3
    // the beginning; 0 and 7 cut nothing. Five characters are too few to be cut in any mode.
    const Case kCases[] = {
        { 0, ten, nullptr },
        { 1, ten, "...ij" },
        { 2, ten, "a...j" },
        { 3, ten, "ab..." },
        { 7, ten, nullptr },
        { 1, five, nullptr },
        { 2, five, nullptr },
        { 3, five, nullptr },
    };
    ProbeControl* control = ProbeControl::create();
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.text->getCString());
        control->setTextCropping(c.mode);
        GNString* cropped = control->getCroppedString(c.text, context, 1);
        if (!c.expected)
            EXPECT_EQ(cropped, c.text);
        else
            EXPECT_STREQ(cropped->getCString(), c.expected);
    }
    // Wide enough: nothing is cut.
    control->setTextCropping(2);
    // Text that fits comes back as the same object, so the comparison is by address, as it is for
    // the uncut cases above.
    EXPECT_EQ(control->getCroppedString(ten, context, 1000), ten);
    EXPECT_EQ(control->getCroppedString(nullptr, context, 1), nullptr);
}

TEST_F(GNControlTest, ToolTipsFormatTheValueAndTheBadgeHasItsOwn)
{
    ProbeControl* control = ProbeControl::create();
    // The frame gives the control the bounds from which the badge rectangle and the tool tip
    // rectangle are worked out further down.
    control->setFrame(0, 0, 100, 20);
    EXPECT_EQ(control->getToolTip(), nullptr);
    // The tip is made from the float value on request: without a formatter there is none, and with
    // this one 0.25 reads "v=0.25".
    control->setToolTipFormatter(ValueFormatter::create());
    control->setFloatValue(0.25f);
    ASSERT_NE(control->getToolTip(), nullptr);
    EXPECT_STREQ(control->getToolTip()->getCString(), "v=0.25");
    // Switched off class-wide, the automatic tip is not shown, but the
    // control still answers with the formatted value.
    GNControl::setToolTipsEnabled(false);
    control->updateToolTip();
    EXPECT_STREQ(control->getToolTip()->getCString(), "v=0.25");
    // The switch belongs to the class and not to this control, so it has to be turned on again or
    // it would stay off for every test that runs later in the process.
    GNControl::setToolTipsEnabled(true);
    // A disabled control has no formatted tip.
    control->setEnabled(false);
    EXPECT_EQ(control->getToolTip(), nullptr);

    // The badge's description inside its rectangle.
    GNDictionary* badge = GNDictionary::createWithObjectsAndKeys(str("Out of range"), str("description"));
    control->setErrorBadge(true, badge);
    // Asks the current appearance for the badge's place instead of fixing a point, so the test
    // holds wherever an appearance draws it.
    GNRect badgeRect = GNAppearance::getCurrentAppearance()->getBadgeRect(nullptr, 0, control->getBounds());
    GNString* tip = control->getToolTipForPoint(badgeRect.origin);
    ASSERT_NE(tip, nullptr);
    EXPECT_STREQ(tip->getCString(), "Out of range");
    // The badge is still shown, yet for this point the rectangle has the control's full width of
    // 100.
    EXPECT_EQ(control->getToolTipRectForPoint(GNPoint { 0, 0 }).size.width, 100);
    control->setErrorBadge(false, badge);
    EXPECT_FALSE(control->hasErrorBadge());
    // The same point now has no tip at all: the badge is gone, and a disabled control has no
    // formatted value to fall back on.
    EXPECT_EQ(control->getToolTipForPoint(badgeRect.origin), nullptr);
}

TEST_F(GNControlTest, DescriptionsNameTheClassAndTheTitleOrValue)
{
    // The plain base class is used because its name is part of the expected text. The integer
    // value stands in the brackets until there is a title, which then takes its place.
    GNControl* control = GNControl::create();
    control->setIntValue(4);
    EXPECT_STREQ(control->getObjectDescription()->getCString(), "GNControl (4)");
    control->setTitle(str("Gain"));
    EXPECT_STREQ(control->getObjectDescription()->getCString(), "GNControl (Gain)");
}

// Every control class: made by its factory, with balanced retains, and
// through both archives with its values.
TEST_F(GNControlTest, EveryControlClassIsMadeByItsFactoryAndRoundTripsThroughBothArchives)
{
    struct Case {
        const char* className;
        std::function<void(GNControl*)> fill;
        // Runs twice for each class, on the binary copy and on the key-value copy, so it may only
        // ask for what both archives keep. A fatal assertion in it ends this function, not the
        // test.
        std::function<void(GNControl* decoded)> check;
    };
    const Case kCases[] = {
        { "GNControl",
            [](GNControl* c) {
                c->setTag(12);
                c->setActionName(str("probeAction"));
                c->setMinValue(-5);
                c->setMaxValue(40);
                // Only the integer is set; the check expects the float to be 17 as well, so the
                // two must still agree after decoding.
                c->setIntValue(17);
                c->setTitle(str("Level"));
                c->setContinuous(true);
                c->setTextAlignment(2);
                c->setEnabled(false);
            },
            [](GNControl* d) {
                EXPECT_EQ(d->getTag(), 12);
                ASSERT_NE(d->getActionName(), nullptr);
                EXPECT_STREQ(d->getActionName()->getCString(), "probeAction");
                EXPECT_EQ(d->getMinValue(), -5);
                EXPECT_EQ(d->getMaxValue(), 40);
                EXPECT_EQ(d->getIntValue(), 17);
                EXPECT_EQ(d->getFloatValue(), 17.0f);
                ASSERT_NE(d->getTitle(), nullptr);
                EXPECT_STREQ(d->getTitle()->getCString(), "Level");
                EXPECT_TRUE(d->isContinuous());
                EXPECT_EQ(d->getTextAlignment(), 2);
                EXPECT_FALSE(d->isEnabled());
            } },
        { "GNSlider",
            [](GNControl* c) {
                auto* s = static_cast<GNSlider*>(c);
                s->setMinFloatValue(-2);
                s->setMaxFloatValue(6);
                // Lies inside the range of -2 to 6 set just before and has a fraction, so a
                // decoder that went through the integer value would return 1 and be noticed.
                s->setFloatValue(1.5f);
                // Mended: the function is not archived; a decoded slider has none.
                s->setScalingFunction([](float v, int32_t) { return v; });
            },
            [](GNControl* d) {
                auto* s = dynamic_cast<GNSlider*>(d);
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(s->getMinFloatValue(), -2);
                EXPECT_EQ(s->getMaxFloatValue(), 6);
                EXPECT_EQ(s->getFloatValue(), 1.5f);
                EXPECT_EQ(s->getScalingFunction(), nullptr);
                EXPECT_EQ(s->getControlType(), GNControlTypeSlider);
            } },
        // The knob proportion is an attribute: key-value archives keep it;
        // binary archives hold the slider's part only.
        { "GNScroller",
            [](GNControl* c) {
                auto* s = static_cast<GNScroller*>(c);
                s->setKnobProportion(0.25f);
                s->setFloatValue(0.75f);
            },
            [](GNControl* d) {
                auto* s = dynamic_cast<GNScroller*>(d);
                ASSERT_NE(s, nullptr);
                // The knob proportion is left out of the check on purpose, since the same check
                // runs on the binary copy, which does not hold it.
                EXPECT_EQ(s->getFloatValue(), 0.75f);
                EXPECT_EQ(s->getControlType(), GNControlTypeScroller);
                EXPECT_FALSE(s->isInverted());
            } },
        { "GNButton",
            [](GNControl* c) {
                auto* b = static_cast<GNButton*>(c);
                b->setTitle(str("Apply"));
                b->setButtonType(2);
                b->setBordered(false);
                b->setBorderStyle(3);
                b->setDefaultButton(true);
            },
            [](GNControl* d) {
                auto* b = dynamic_cast<GNButton*>(d);
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(textOf(b->getTitle()), "Apply");
                EXPECT_EQ(b->getButtonType(), 2);
                EXPECT_FALSE(b->isBordered());
                EXPECT_EQ(b->getBorderStyle(), 3);
                EXPECT_TRUE(b->isDefaultButton());
                EXPECT_EQ(b->getControlType(), GNControlTypePushButton);
            } },
        { "GNSwitchButton", [](GNControl* c) { c->setIntValue(1); },
            [](GNControl* d) {
                ASSERT_NE(dynamic_cast<GNSwitchButton*>(d), nullptr);
                EXPECT_EQ(d->getIntValue(), 1);
                // Nothing in the filling step sets the type, so the 1 has to come from the switch
                // button itself.
                EXPECT_EQ(static_cast<GNButton*>(d)->getButtonType(), 1);
                EXPECT_EQ(d->getControlType(), GNControlTypeSwitchButton);
            } },
        { "GNRadioButton", [](GNControl* c) { c->setTitle(str("Mono")); },
            [](GNControl* d) {
                ASSERT_NE(dynamic_cast<GNRadioButton*>(d), nullptr);
                EXPECT_EQ(textOf(d->getTitle()), "Mono");
                EXPECT_EQ(d->getControlType(), GNControlTypeRadioButton);
            } },
        { "GNLabel",
            [](GNControl* c) {
                c->setTitle(str("Tempo"));
                static_cast<GNLabel*>(c)->setFormatter(GNNumberFormatter::create());
            },
            [](GNControl* d) {
                auto* label = dynamic_cast<GNLabel*>(d);
                ASSERT_NE(label, nullptr);
                EXPECT_NE(dynamic_cast<GNNumberFormatter*>(label->getFormatter()), nullptr);
                EXPECT_EQ(textOf(d->getTitle()), "Tempo");
                // The filling step never touches the alignment, so this 1 is the label's own
                // starting value, which decoding must not replace.
                EXPECT_EQ(d->getTextAlignment(), 1);
            } },
        { "GNProgressBar",
            [](GNControl* c) {
                c->setFloatValue(0.75f);
                static_cast<GNProgressBar*>(c)->setIndetermined(true);
            },
            [](GNControl* d) {
                auto* bar = dynamic_cast<GNProgressBar*>(d);
                ASSERT_NE(bar, nullptr);
                EXPECT_TRUE(bar->isIndetermined());
                EXPECT_EQ(d->getFloatValue(), 0.75f);
            } },
        // The binary form keeps the menu and the title but not the
        // selection: the item of that title is selected again.
        { "GNPopUpButton",
            [](GNControl* c) {
                auto* p = static_cast<GNPopUpButton*>(c);
                p->addItemWithTitle(str("Major"));
                p->addItemWithTitle(str("Minor"));
                // Selecting sets three things at once that the check looks for: index 1, the title
                // "Minor" and the integer value 1.
                p->selectItemAtIndex(1);
            },
            [](GNControl* d) {
                auto* p = dynamic_cast<GNPopUpButton*>(d);
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(p->getItemCount(), 2);
                EXPECT_EQ(textOf(p->getItemTitleAtIndex(1)), "Minor");
                EXPECT_EQ(textOf(p->getTitle()), "Minor");
                EXPECT_EQ(p->getIntValue(), 1);
                EXPECT_FALSE(p->getMenu()->autoenablesItems());
                EXPECT_EQ(p->getControlType(), GNControlTypePopUpButton);
            } },
        { "GNPullDownButton",
            [](GNControl* c) {
                auto* p = static_cast<GNPullDownButton*>(c);
                GNMenu* menu = GNMenu::create();
                menu->addItemWithTitleAndAction(str("Copy"), str("copy"));
                p->setMenu(menu);
                // The title is set after the menu and differs from its only item, so the check can
                // tell the button's own title from one taken over from the menu.
                p->setTitle(str("Edit"));
            },
            [](GNControl* d) {
                auto* p = dynamic_cast<GNPullDownButton*>(d);
                ASSERT_NE(p, nullptr);
                ASSERT_NE(p->getMenu(), nullptr);
                ASSERT_EQ(p->getMenu()->getNumberOfItems(), 1);
                EXPECT_EQ(textOf(p->getMenu()->getItemAtIndex(0)->getTitle()), "Copy");
                EXPECT_EQ(textOf(p->getTitle()), "Edit");
                EXPECT_EQ(p->getControlType(), GNControlTypePullDownButton);
            } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.className);
        // Looked up by name, the way an archive finds a class. A class that is not registered
        // gives null here and fails before anything is made.
        GNClassDescription* description = getClassDescriptionWithName(c.className);
        ASSERT_NE(description, nullptr);
        GNObject* made = description->createNewObject();
        ASSERT_NE(made, nullptr);
        // The factory only makes the object; initialising it is a separate step that has to come
        // before any use.
        made->init();
        EXPECT_EQ(made->getClassDescription(), description);
        made->retain();
        made->release();
        // One retain and one release cancel out, so the count is back at the single reference that
        // came from the factory and that the end of the loop gives up.
        EXPECT_EQ(made->getRetainCount(), 1);
        auto* control = dynamic_cast<GNControl*>(made);
        ASSERT_NE(control, nullptr);
        control->setFrame(3, 4, 120, 22);
        c.fill(control);
        auto* binary = binaryRoundTrip<GNControl>(control, { c.className, "GNString", "GNMenu", "GNMenuItem", "GNNumberFormatter" });
        ASSERT_NE(binary, nullptr) << "binary";
        EXPECT_EQ(binary->getFrame().size.width, 120);
        c.check(binary);
        // Archives the original control again and not the binary copy, so a loss in one format
        // cannot hide or cause a failure in the other.
        auto* keyValue = dynamic_cast<GNControl*>(
            keyValueUnarchivedGraph(keyValueArchivedGraph(control), { c.className, "GNString", "GNMenu", "GNMenuItem", "GNNumberFormatter" }));
        ASSERT_NE(keyValue, nullptr) << "key-value";
        c.check(keyValue);
        made->release();
    }
}

} // namespace
