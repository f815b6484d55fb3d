/*
 * Tests how push buttons, check boxes and radio buttons answer the mouse, hold values, paint
 * themselves, pick images and survive archiving. Two helpers do the observing: a target that notes
 * the sender's value as each action arrives, and a look that logs paint calls before passing them
 * to the native painting. Mouse tests put one button in a real window, simulate a press, then
 * dispatch pending events before checking. Drawing tests make the recording look the current one
 * and call the button's drawing directly. Changing the look reaches buttons through queued
 * notifications, so the tests fire the queue after each switch they rely on.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRadioButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsAppearance.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/ImageResourceFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ArchiveRoundTrip.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Writes down, for every action it gets, the sender's value and whether
// the sender was highlighted.
class ButtonTarget : public GNResponder {
    GN_DECLARE_CLASS(ButtonTarget)
public:
    // Reads the value while the action is being delivered, so the list shows what the button held
    // at that moment and not after the click. A sender that is not a button gives -1, which no
    // expected list contains, so it fails the comparison.
    void pressed(GNAction* action)
    {
        auto* button = dynamic_cast<GNButton*>(action->getSender());
        values.push_back(button ? button->getIntValue() : -1);
    }
    std::vector<int32_t> values;
};

GN_DEFINE_CLASS(ButtonTarget, GNResponder)
{
    // This string is the action name that place() sets on each button, and the two must stay equal
    // for the action to arrive here.
    declaration.method("pressed", &ButtonTarget::pressed);
}

// The native look, writing down what the buttons ask it to paint.
class PaintRecordingLook : public GNWindowsAppearance {
    GN_DECLARE_CLASS(PaintRecordingLook)
public:
    struct Call {
        std::string what;  // "bezel" or "title"
        int32_t type;
        // Shared by both kinds of call: the border style for a bezel, the text alignment for a
        // title.
        int32_t styleOrAlignment;
        int32_t state;  // the bezel's value; -1 for a title
        std::string title;
    };

    // Logs first and then runs the native painting with the same arguments, so recording does not
    // change what is drawn.
    void drawControlBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t borderStyle,
        int32_t state, bool enabled, int32_t highlighted, bool focused) override
    {
        calls.push_back({ "bezel", controlType, borderStyle, state, "" });
        GNWindowsAppearance::drawControlBezel(context, controlType, rect, borderStyle, state, enabled, highlighted,
            focused);
    }

    void drawControlTitle(GNGraphicsContext* context, int32_t controlType, GNRect rect, GNString* title, GNFont* font,
        int32_t alignment, bool enabled, bool pressed, bool spare) override
    {
        // A null title is logged as an empty string, because a std::string cannot be built from a
        // null pointer.
        calls.push_back({ "title", controlType, alignment, -1, title ? title->getCString() : "" });
        GNWindowsAppearance::drawControlTitle(context, controlType, rect, title, font, alignment, enabled, pressed,
            spare);
    }

    // The image of a name: one per name and look, made on first request;
    // none for "Missing".
    GNImage* getImageNamed(GNString* name) override
    {
        // The null test must come first, since the name is dereferenced right after it.
        if (!name || std::string(name->getCString()) == "Missing")
            return nullptr;
        std::string key = name->getCString();
        // A repeated request returns the pointer stored the first time. The tests depend on this:
        // they compare image pointers to tell which look an image came from.
        for (auto& [known, image] : images) {
            if (known == key)
                return image;
        }
        // Loaded afresh from the resources: the look's own picture under the
        // name, not the one the resources cache.
        GNImage* image = GNImage::create();
        image->initWithResourceNamed(name);
        images.emplace_back(key, GNRef<GNImage>(image));
        return image;
    }

    std::vector<Call> calls;
    // Belongs to one look object, so two looks asked for the same name hold two different images.
    std::vector<std::pair<std::string, GNRef<GNImage>>> images;
};

GN_DEFINE_CLASS(PaintRecordingLook, GNWindowsAppearance) { }

namespace {

using Values = std::vector<int32_t>;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A shown window of 300 x 200 whose root view holds one button at
// (50, 50, 100 x 24), sending "pressed" to a target.
class GNButtonTrackingTest : public WindowTest {
protected:
    // Pending events are dispatched once here so that those from showing the window are handled
    // before a test starts its own press.
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 200);
        target = ButtonTarget::create();
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // The test owns the window: it is taken off the screen and released before the base
        // fixture is torn down.
        window->orderOut();
        window->release();
        WindowTest::TearDown();
    }

    // Every button gets the same frame, so the points used by the tests fit any kind. The frame is
    // 100 x 24, which makes (50, 12) its centre.
    void place(GNButton* button)
    {
        button->setFrame(50, 50, 100, 24);
        button->setActionName(str("pressed"));
        button->setResponder(target);
        window->getRootView()->addSubview(button);
    }

    GNWindow* window = nullptr;
    ButtonTarget* target = nullptr;
};

} // namespace

// A press inside the button, moves through the given points (in the
// button's coordinates) and a release where the last one is.
TEST_F(GNButtonTrackingTest, APressSendsByTypeWhereItEnds)
{
    struct Case {
        const char* what;
        std::function<GNButton*()> make;
        int32_t type;
        std::vector<GNPoint> moves;
        Values sent;  // the value at each action
        int32_t valueAfter;
    };
    const GNPoint inside { 50, 12 };
    // 50 past the button's right edge. With the button at x 50 this is x 200 in the root view,
    // still within the 300 wide window, so the pointer leaves the button but not the window.
    const GNPoint outside { 150, 12 };
    auto push = [] { return static_cast<GNButton*>(GNButton::create()); };
    auto checkBox = [] { return static_cast<GNButton*>(GNSwitchButton::create()); };
    auto radio = [] { return static_cast<GNButton*>(GNRadioButton::create()); };
    // Two flags of behaviour show in the lists. A toggling button goes from 0 to 1 before it
    // sends, so the target notes 1; a push button of type 0 notes 0. Type 2 sends twice, once at
    // the press and once at the release, and does not toggle, hence { 0, 0 } wherever the pointer
    // ends.
    const Case kCases[] = {
        { "a push button clicked sends once", push, 0, {}, { 0 }, 0 },
        { "a push button dragged out sends nothing", push, 0, { outside }, {}, 0 },
        { "a push button dragged out and back sends", push, 0, { outside, inside }, { 0 }, 0 },
        // The value holds its new state before the action arrives.
        { "a check box flips before its action", checkBox, 1, {}, { 1 }, 1 },
        { "a check box released outside keeps its value", checkBox, 1, { outside }, {}, 0 },
        { "a toggle push button flips", push, 1, {}, { 1 }, 1 },
        { "a radio button turns on", radio, 0, {}, { 1 }, 1 },
        { "type 2 sends on press and release", push, 2, {}, { 0, 0 }, 0 },
        { "type 2 sends on release outside too", push, 2, { outside }, { 0, 0 }, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNButton* button = c.make();
        // Setting a type also sets the toggle flag, and type 0 turns it off. A radio button has
        // type 0 but toggles by default, so setting its type again could stop it from turning on;
        // the call is made only when the type differs.
        if (c.type != button->getButtonType())
            button->setButtonType(c.type);
        place(button);
        // The target is shared by the cases, so values from the previous case must go before the
        // next press.
        target->values.clear();
        pointAt(button, inside.x, inside.y);
        display->pressButton(1);
        for (GNPoint move : c.moves)
            pointAt(button, move.x, move.y);
        display->releaseButton(1);
        dispatchPending();
        EXPECT_EQ(target->values, c.sent);
        EXPECT_EQ(button->getIntValue(), c.valueAfter);
        EXPECT_FALSE(button->isHighlighted());
        // The next case places its button at the same frame, so this one has to leave the root
        // view to keep it from competing for the press.
        button->detachFromSuperview();
    }
}

TEST_F(GNButtonTrackingTest, ADisabledButtonIgnoresThePress)
{
    // A check box shows more than a push button would: an accepted click would both flip the value
    // to 1 and send an action, and both are checked. The point (10, 10) lies inside the frame, so
    // only the disabled state can stop the press.
    GNSwitchButton* box = GNSwitchButton::create();
    place(box);
    box->setEnabled(false);
    pointAt(box, 10, 10);
    display->pressButton(1);
    display->releaseButton(1);
    dispatchPending();
    EXPECT_EQ(target->values, Values {});
    EXPECT_EQ(box->getIntValue(), 0);
    EXPECT_FALSE(box->isHighlighted());
}

// --- Values, types and images -------------------------------------------------------------

namespace {

// For tests that need neither a window nor a drawing surface.
class GNButtonValueTest : public PoolTest { };

} // namespace

TEST_F(GNButtonValueTest, ObjectValuesBecomeZeroOrOne)
{
    struct Case {
        const char* what;
        std::function<GNObject*()> value;
        int32_t expected;
    };
    // A number passes through unchanged, so 7 stays 7. Strings give 1 for the two spellings of
    // yes, and "yesterday" gives 0, which shows that starting with yes is not enough. An object of
    // another kind counts as 1 by being there, even an empty list.
    const Case kCases[] = {
        { "null", [] { return nullptr; }, 0 },
        { "a number", [] { return GNNumber::createWithInt(7); }, 7 },
        { "yes in lower case", [] { return str("yes"); }, 1 },
        { "YES", [] { return str("YES"); }, 1 },
        { "no", [] { return str("no"); }, 0 },
        { "the empty string", [] { return str(""); }, 0 },
        { "another word", [] { return str("yesterday"); }, 0 },
        { "any other object", [] { return GNList::create(); }, 1 },
    };
    GNButton* button = GNButton::create();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Starts from a value other than the expected one, so a setter that did nothing would
        // fail: expecting 0 starts at 5, expecting 1 or 7 starts at 0.
        button->setIntValue(c.expected == 0 ? 5 : 0);
        button->setObjectValue(c.value());
        EXPECT_EQ(button->getIntValue(), c.expected);
        auto* number = dynamic_cast<GNNumber*>(button->getObjectValue());
        // Stops the test here on null, because the next line dereferences the pointer.
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->getIntValue(), c.expected);
    }
}

TEST_F(GNButtonValueTest, DefaultsAndTheToggleFlagFollowTheClass)
{
    struct Case {
        const char* className;
        int32_t controlType;
        int32_t buttonType;
        bool toggles;
        int32_t alignment;
    };
    // The toggle default is not derived from the button type: the push button and the radio button
    // both have type 0, yet only the radio button toggles.
    const Case kCases[] = {
        { "GNButton", GNControlTypePushButton, 0, false, 2 },
        { "GNSwitchButton", GNControlTypeSwitchButton, 1, true, 2 },
        { "GNRadioButton", GNControlTypeRadioButton, 0, true, 2 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.className);
        // Creates the object through its class description by name and then calls init separately,
        // so the defaults checked below are those in place after init.
        auto* button = dynamic_cast<GNButton*>(getClassDescriptionWithName(c.className)->createNewObject());
        ASSERT_NE(button, nullptr);
        button->init();
        EXPECT_EQ(button->getControlType(), c.controlType);
        EXPECT_EQ(button->getButtonType(), c.buttonType);
        EXPECT_EQ(button->getToggleValueOnSendingAction(), c.toggles);
        EXPECT_EQ(button->getTextAlignment(), c.alignment);
        EXPECT_TRUE(button->isBordered());
        EXPECT_EQ(button->getBorderStyle(), 5);
        // Type 1 turns toggling on, any other type off.
        for (int32_t type : { 1, 2, 0 }) {
            // Type 1 comes first so that type 2 finds the flag on and has something to turn off.
            button->setButtonType(type);
            EXPECT_EQ(button->getToggleValueOnSendingAction(), type == 1);
        }
        // Balances createNewObject; the buttons made with create() in the other tests are not
        // released by hand.
        button->release();
    }
}

namespace {

// Buttons drawn into a surface in a look that writes down what it paints.
class GNButtonDrawingTest : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        // Kept so that TearDown can put it back. It must be read before the recording look takes
        // its place.
        previous = GNAppearance::getCurrentAppearance();
        look = PaintRecordingLook::create();
        GNAppearance::setCurrentAppearance(look);
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }

    void TearDown() override
    {
        GNAppearance::setCurrentAppearance(previous);
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        DrawingTest::TearDown();
    }

    // Returns the calls of this one painting, as the log is emptied first. The surface of 120 x 30
    // is larger than the 100 x 24 frames used by the tests. drawRect has to run between contextOn
    // and finishDrawing, which open and close the drawing.
    std::vector<PaintRecordingLook::Call> paint(GNButton* button)
    {
        look->calls.clear();
        contextOn(120, 30);
        button->drawRect(button->getBounds());
        finishDrawing();
        return look->calls;
    }

    GNAppearance* previous = nullptr;
    PaintRecordingLook* look = nullptr;
};

} // namespace

TEST_F(GNButtonDrawingTest, EachKindPaintsItsBezelAndTitle)
{
    struct Case {
        const char* what;
        std::function<GNButton*()> make;
        std::vector<std::string> expected;  // "what type style/alignment state title"
    };
    // Turns each call into one line, so a mismatch prints readably. A bezel has no title, which
    // leaves a trailing space: type 1, style 5, state 0 becomes "bezel 1 5 0 " and the expected
    // strings must keep that space.
    auto drawn = [](const std::vector<PaintRecordingLook::Call>& calls) {
        std::vector<std::string> lines;
        for (const auto& call : calls)
            lines.push_back(call.what + " " + std::to_string(call.type) + " " + std::to_string(call.styleOrAlignment)
                + " " + std::to_string(call.state) + " " + call.title);
        return lines;
    };
    auto button = [](const char* action, int32_t type) {
        GNButton* made = GNButton::create();
        made->setTitle(str("OK"));
        made->setActionName(action ? str(action) : nullptr);
        made->setButtonType(type);
        return made;
    };
    // The action name performOK changes the painted control type from 1 to 45, for bezel and title
    // alike, but only with button type 0; with type 1 it stays 1. Check boxes and radio buttons
    // paint their title with alignment 0, although their alignment property defaults to 2. The
    // order within each list matters too: the bezel comes before the title so that the text lies
    // on top.
    const Case kCases[] = {
        { "a push button", [&] { return button("pressed", 0); }, { "bezel 1 5 0 ", "title 1 2 -1 OK" } },
        { "performOK paints as the default button", [&] { return button("performOK", 0); },
            { "bezel 45 5 0 ", "title 45 2 -1 OK" } },
        { "a toggle with performOK keeps its type", [&] { return button("performOK", 1); },
            { "bezel 1 5 0 ", "title 1 2 -1 OK" } },
        { "unbordered: the title alone",
            [&] {
                GNButton* made = button(nullptr, 0);
                made->setBordered(false);
                return made;
            },
            { "title 1 2 -1 OK" } },
        { "a check box: style 0, its value, aligned left",
            [] {
                GNSwitchButton* made = GNSwitchButton::create();
                made->setTitle(str("Loop"));
                made->setIntValue(1);
                // A style other than 0 is set on purpose: the 0 in the expected bezel call then
                // shows that a check box does not paint with its stored border style.
                made->setBorderStyle(7);
                return made;
            },
            { "bezel 2 0 1 ", "title 2 0 -1 Loop" } },
        { "a radio button", [] {
             GNRadioButton* made = GNRadioButton::create();
             made->setTitle(str("Mono"));
             return made;
         },
            { "bezel 3 0 0 ", "title 3 0 -1 Mono" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNButton* made = c.make();
        // Set before painting, because paint() draws the button's bounds.
        made->setFrame(0, 0, 100, 24);
        EXPECT_EQ(drawn(paint(made)), c.expected);
    }
}

TEST_F(GNButtonDrawingTest, TheShownImageFollowsStateAndAnImageReplacesTheTitle)
{
    // The three images have the same size and are told apart by pointer alone.
    GNImage* normal = GNImage::getImageWithSize(GNSize { 4, 4 });
    GNImage* alternate = GNImage::getImageWithSize(GNSize { 4, 4 });
    GNImage* disabled = GNImage::getImageWithSize(GNSize { 4, 4 });
    struct Case {
        const char* what;
        int32_t type;
        bool enabled;
        int32_t value;
        bool highlighted;
        bool hasDisabledImage;
        GNImage* expected;
    };
    // A disabled button shows its disabled image if it has one, and otherwise falls back to the
    // choice between the other two. For type 0 highlighting makes that choice and the value does
    // not count. For type 1 the value does: on shows the alternate, and pressing while off still
    // shows the normal image. The last case is disabled without an image of its own and has value
    // 1, so it ends at the alternate.
    const Case kCases[] = {
        { "at rest", 0, true, 0, false, true, normal },
        { "a pressed momentary button", 0, true, 0, true, true, alternate },
        { "an on momentary button", 0, true, 1, false, true, normal },
        { "an on toggle", 1, true, 1, false, true, alternate },
        { "a pressed toggle that is off", 1, true, 0, true, true, normal },
        { "disabled and on", 1, false, 1, false, true, disabled },
        { "disabled without a disabled image", 1, false, 1, false, false, alternate },
    };
    // One button serves every case, so each case sets all five properties again and nothing
    // carries over from the one before.
    GNButton* button = GNButton::create();
    button->setFrame(0, 0, 100, 24);
    button->setImage(normal);
    button->setAlternateImage(alternate);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        button->setButtonType(c.type);
        button->setEnabled(c.enabled);
        button->setIntValue(c.value);
        button->setHighlighted(c.highlighted);
        button->setDisabledImage(c.hasDisabledImage ? disabled : nullptr);
        EXPECT_EQ(button->getShownImage(), c.expected);
    }
    // With an image the bezel is painted and no title.
    button->setTitle(str("Hidden"));
    // The button is still in the state of the last case, disabled and on, with the alternate as
    // its shown image.
    auto calls = paint(button);
    // Exactly one call means that the title "Hidden" was not painted. The check also has to stop
    // the test on failure, as calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "bezel");
}

namespace {

// Looks that load their images by name from a resource folder holding
// "Knob", "KnobDown" and "Normal".
class GNButtonImageNameTest : public ImageResourceTest {
protected:
    // The resource files are written before the look is created, so they exist by the time a
    // button first asks for an image by name.
    void SetUp() override
    {
        ImageResourceTest::SetUp();
        for (const char* name : { "Knob", "KnobDown" })
            writeResource(std::string(name) + ".qbf", qbfBytes(2, 2, { 1, 2, 3, 4 }));
        look = PaintRecordingLook::create();
        GNAppearance::setCurrentAppearance(look);
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }

    void TearDown() override
    {
        GNAppearance::setCurrentAppearance(nullptr);
        ImageResourceTest::TearDown();
    }

    PaintRecordingLook* look = nullptr;
};

} // namespace

TEST_F(GNButtonImageNameTest, ANamedImageFollowsAChangeOfLook)
{
    GNButton* button = GNButton::create();
    GNInvocationArguments slots;
    // Calls a setter by its selector name. In the signature "v@" slot 0 is the void result and
    // slot 1 the object argument, so the name goes into slot 1.
    auto setByName = [&](const char* selector, const char* name) {
        ASSERT_TRUE(slots.setSignature("v@", nullptr));
        GNString* value = name ? str(name) : nullptr;
        // The slot takes the bytes of the pointer itself, hence the address of the local variable
        // and not the string.
        slots.setValueBytes(1, &value);
        EXPECT_TRUE(button->performSelectorWithArguments(selector, &slots).handled);
    };
    // Calls a getter the same way: with the signature "@" the result comes back in slot 0. It uses
    // EXPECT where the setter uses ASSERT, because a fatal assertion needs a function that returns
    // void. A null result becomes "(null)", which keeps it apart from an empty name.
    auto nameByName = [&](const char* selector) -> std::string {
        EXPECT_TRUE(slots.setSignature("@", nullptr));
        EXPECT_TRUE(button->performSelectorWithArguments(selector, &slots).handled);
        auto* name = dynamic_cast<GNString*>(slots.getObjectAtIndex(0));
        return name ? name->getCString() : "(null)";
    };
    setByName("setImageName", "Knob");
    setByName("setAlternateImageName", "KnobDown");
    // Asking the look again returns its stored image, so equal pointers prove that the button took
    // its image from the current look.
    EXPECT_EQ(button->getImage(), look->getImageNamed(str("Knob")));
    EXPECT_TRUE(button->isObservingAppearance());
    EXPECT_EQ(nameByName("getImageName"), "Knob");
    EXPECT_EQ(nameByName("getAlternateImageName"), "KnobDown");
    EXPECT_EQ(nameByName("getDisabledImageName"), "(null)");

    // Another look of the same kind has images of its own under the names.
    PaintRecordingLook* other = PaintRecordingLook::create();
    GNAppearance::setCurrentAppearance(other);
    // The button hears of the new look through this queue, so it is fired before the images are
    // compared.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(button->getImage(), other->getImageNamed(str("Knob")));
    EXPECT_EQ(button->getAlternateImage(), other->getImageNamed(str("KnobDown")));
    // The first look still hands out the image it made earlier, so a different pointer shows that
    // the button replaced its image.
    EXPECT_NE(button->getImage(), look->getImageNamed(str("Knob")));

    // An image without a name stays through a change, and the button stops
    // listening.
    GNImage* unnamed = GNImage::getImageWithSize(GNSize { 4, 4 });
    button->setImage(unnamed);
    // Holds even though the alternate image was set by name earlier and has not been cleared.
    EXPECT_FALSE(button->isObservingAppearance());
    // Going back to the first look tests the point: it has a "Knob" image, which would replace the
    // unnamed one if the button still followed its old name.
    GNAppearance::setCurrentAppearance(look);
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(button->getImage(), unnamed);

    // An empty name clears; a name nothing has leaves the image null.
    setByName("setImageName", "Knob");
    EXPECT_TRUE(button->isObservingAppearance());
    setByName("setImageName", "");
    EXPECT_EQ(button->getImage(), nullptr);
    EXPECT_FALSE(button->isObservingAppearance());
    // The recording look returns null for exactly this name, which stands for an image that cannot
    // be found.
    setByName("setDisabledImageName", "Missing");
    EXPECT_EQ(button->getDisabledImage(), nullptr);
}

// --- Archives ----------------------------------------------------------------------------

TEST_F(GNButtonValueTest, TheBinaryFormKeepsItsFieldsAfterTheReservedSlot)
{
    GNButton* button = GNButton::create();
    button->setFrame(0, 0, 80, 20);
    // The values differ from the defaults of a new button (bordered, type 0, border style 5), so a
    // field that was lost in the archive would show up as its default.
    button->setBordered(false);
    button->setButtonType(2);
    button->setDefaultButton(true);
    button->setBorderStyle(3);
    // A control type of 0 in an archive becomes a push button on waking.
    button->setControlType(0);
    GNData* data = archivedGraph(button);
    ASSERT_NE(data, nullptr);
    auto* decoded = dynamic_cast<GNButton*>(unarchivedGraph(data, { "GNButton", "GNString" }));
    ASSERT_NE(decoded, nullptr);
    EXPECT_FALSE(decoded->isBordered());
    EXPECT_EQ(decoded->getButtonType(), 2);
    EXPECT_TRUE(decoded->isDefaultButton());
    EXPECT_EQ(decoded->getBorderStyle(), 3);
    EXPECT_EQ(decoded->getControlType(), GNControlTypePushButton);
    // No image was set before archiving, so none may appear after decoding.
    EXPECT_EQ(decoded->getImage(), nullptr);
}
