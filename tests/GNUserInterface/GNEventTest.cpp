/*
 * Covers events from their making to the end of their pass: the current event, key descriptions,
 * equality, archiving and the work done once an event is finished. The application made by the
 * fixture only records its steps, so a test can compare the order in which GNEventFinishEvent and
 * the deferred timer call it. Time comes from a clock moved by hand, and a deferred pass runs only
 * after the clock is advanced and the pending messages are dispatched. Key descriptions are tested
 * in both directions, since what the writer produces has to be readable again.
 */
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/ValueCoder.h"
#include "GNFoundation/GNDictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Writes the application's steps of the pass.
class StepRecordingApplication : public GNApplication {
    GN_DECLARE_CLASS(StepRecordingApplication)
public:
    // Neither override calls the base class, so a pass leaves nothing but its entry in steps.
    void updateWindows() override { steps.push_back("updateWindows"); }
    void finishPass() override { steps.push_back("finishPass"); }
    std::vector<std::string> steps;
};

GN_DEFINE_CLASS(StepRecordingApplication, GNApplication) { }

namespace {

class GNEventTest : public WindowTest {
protected:
    // The fixture builds its application through this method, which is what makes the cast in
    // steps() valid. The detach hands the reference over to the caller.
    GNApplication* makeApplication() override { return StepRecordingApplication::allocAndInit().detach(); }
    std::vector<std::string>& steps() { return static_cast<StepRecordingApplication*>(application)->steps; }
};

using Steps = std::vector<std::string>;

} // namespace

TEST_F(GNEventTest, TheCurrentEventIsRetainedUntilTheNextOne)
{
    EXPECT_EQ(GNEvent::getCurrentEventType(), GNEventTypeNone);
    GNEvent* first = GNEvent::createMouseEvent(GNEventTypeMouseDown, 1, 2, 1, 1, 0);
    GNEvent::setCurrentEvent(first);
    EXPECT_EQ(GNEvent::getCurrentEvent(), first);
    // One reference is from the event's making and the other belongs to the current event.
    EXPECT_EQ(first->getRetainCount(), 2);
    EXPECT_EQ(GNEvent::getCurrentEventType(), GNEventTypeMouseDown);
    // Setting the same event again must neither add a reference nor drop the last one.
    GNEvent::setCurrentEvent(first);
    EXPECT_EQ(first->getRetainCount(), 2);
    // Replacing the current event gives back the reference to the old one, so first falls from 2
    // to 1.
    GNEvent::setCurrentEvent(GNEvent::createKeyEvent(GNEventTypeKeyDown, nullptr, 0, u'A'));
    EXPECT_EQ(first->getRetainCount(), 1);
    EXPECT_EQ(GNEvent::getCurrentEventType(), GNEventTypeKeyDown);
    GNEvent::setCurrentEvent(nullptr);
    EXPECT_EQ(GNEvent::getCurrentEventType(), GNEventTypeNone);
}

TEST_F(GNEventTest, KeyDescriptionsAreRead)
{
    struct Case {
        const char* description;
        bool parsed;
        int32_t flags;
        char16_t character;
    };
    // The flags are bits that add up: Shift 0x04 and Command 0x02 make 0x06, and Control 0x10, Alt
    // 0x08 and the left arrow 0x100 make 0x118. Keys that are known by a flag alone, such as
    // Insert, have the character 0.
    const Case kCases[] = {
        { "Shift-Command-a", true, 0x06, u'A' },    // words in any order, letters upper-cased
        { "Command-Shift-A", true, 0x06, u'A' },
        { "F12", true, 0x80, 12 },                  // a function key's number is its character
        { "Command-Esc", true, 0x02, 27 },
        { "Command-Escape", true, 0x02, 27 },       // the writer's word for the key
        { "Tab", true, 0, 9 },
        { "Alt-Space Bar", true, 0x08, 32 },
        { "Insert", true, 0x2000, 0 },
        { "Help", true, 0x40, 0 },
        { "Enter", false, 0, 0 },                   // no such key
        { "Return (Num)", true, 0x20, 13 },
        { "Control-Alt-Left", true, 0x118, 0 },
        { "Backspace", true, 0x4000, 0 },
        { "", false, 0, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.description);
        // No case expects 99 or -1, so a parser that left its outputs alone would be caught. A
        // description that cannot be read has to set both to 0.
        char16_t character = 99;
        int32_t flags = -1;
        LogCapture log;
        EXPECT_EQ(GNEvent::createKeyEventWithKeyDescription(str(c.description), &character, &flags), c.parsed);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(character, c.character);
    }
    char16_t character = 1;
    int32_t flags = 1;
    // Null is treated like unreadable text: the answer is false and both outputs, which start at
    // 1, are cleared.
    EXPECT_FALSE(GNEvent::createKeyEventWithKeyDescription(nullptr, &character, &flags));
    EXPECT_EQ(character, 0);
    EXPECT_EQ(flags, 0);
}

TEST_F(GNEventTest, ADeferredPassRunsTheLastStepsOneTenthOfASecondLater)
{
    ManualQueueClock clock;
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    // Counts the drain. The object starts with one reference, retain makes it 2, and autorelease
    // leaves that at 2 until the pool drains and brings it back to 1.
    GNObject* pooled = GNObject::allocAndInit().detach();
    pooled->retain();
    pooled->autorelease();
    GNEvent* press = GNEvent::createMouseEvent(GNEventTypeMouseDown, 1, 2, 1, 1, 0);
    GNEvent* deferred = GNEvent::createKeyEvent(GNEventTypeDeferredPass, nullptr, 0, 0);
    // Both events were made while the pool was in place, and they are used again after it has
    // drained, so the test needs references of its own.
    press->retain();
    deferred->retain();

    GNEventFinishEvent(press);
    GNEventFinishEvent(deferred);
    // The deferred event skips the window update and holds the drain back.
    EXPECT_EQ(steps(), (Steps { "updateWindows" }));
    EXPECT_EQ(pooled->getRetainCount(), 2);
    // Stops just short of the tenth of a second, where nothing may have run yet; the following
    // 0.001 reaches the limit exactly.
    clock.advance(0.099);
    dispatchPending();
    EXPECT_EQ(pooled->getRetainCount(), 2);
    clock.advance(0.001);
    dispatchPending();
    EXPECT_EQ(pooled->getRetainCount(), 1);
    // The deferred steps, then the timer's own pass.
    EXPECT_EQ(steps(), (Steps { "updateWindows", "updateWindows", "finishPass", "updateWindows" }));

    // An ordinary event's full pass drops a pending deferred pass.
    steps().clear();
    GNEventFinishEvent(deferred);
    // The key press runs the whole pass at once, so the deferred steps waiting since the line
    // before have nothing left to do.
    GNEventFinishEvent(GNEvent::createKeyEvent(GNEventTypeKeyDown, nullptr, 0, u'A'));
    EXPECT_EQ(steps(), (Steps { "updateWindows", "finishPass" }));
    // Goes well past the tenth of a second. A timer that was still pending would fire here and add
    // further steps.
    clock.advance(0.2);
    dispatchPending();
    EXPECT_EQ(steps(), (Steps { "updateWindows", "finishPass" }));

    press->release();
    deferred->release();
    pool->release();
    pooled->release();
}

TEST_F(GNEventTest, KeyDescriptionsRoundTripBetweenWriterAndReader)
{
    struct Case {
        char16_t title;
        const char* sequence;  // null for none
        int32_t flags;
        const char* written;
    };
    // The flags decide how a character is named: 12 is "F12" with 0x80 and "Form Feed" without it.
    // Where the title is 0 and there is no sequence, the name comes from the flags alone, as
    // 0x1000 gives "Delete".
    const Case kCases[] = {
        { u'A', "a", 0x06, "Command-Shift-A" },      // modifier words in their fixed order
        { 0, "a", 0x02, "Command-A" },               // the sequence stands in for a missing title
        { 12, nullptr, 0x80, "F12" },
        { 13, nullptr, 0x20, "Return (Num)" },
        { 27, nullptr, 0x02, "Command-Escape" },
        { 9, nullptr, 0x04, "Shift-Tab" },
        { 32, nullptr, 0x08, "Alt-Space Bar" },
        { 10, nullptr, 0, "Line Feed" },
        { 12, nullptr, 0, "Form Feed" },
        { 0, nullptr, 0x1000, "Delete" },
        { 0, nullptr, 0x2000, "Insert" },
        { 0, nullptr, 0x40, "Help" },
        { 0, nullptr, 0x100 | 0x10, "Control-Left" },
        { 0, nullptr, 0x4000, "Backspace" },
        { u',', nullptr, 0x02, "Command-," },
        { u'7', nullptr, 0x20, "7 (Num)" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.written);
        LogCapture log;
        GNString* sequence = c.sequence ? str(c.sequence) : nullptr;
        EXPECT_EQ(textOf(GNEvent::getKeyDescription(c.title, sequence, c.flags, false)), c.written);
        char16_t character = 0;
        int32_t flags = 0;
        // The loop goes on from the expected text rather than from the writer's output, so a fault
        // in the writer does not hide one in the reader.
        ASSERT_TRUE(GNEvent::createKeyEventWithKeyDescription(str(c.written), &character, &flags));
        EXPECT_EQ(flags, c.flags);
        // Read back, the description gives a key that writes the same.
        EXPECT_EQ(textOf(GNEvent::getKeyDescription(character, nullptr, flags, false)), c.written);
    }
    // Localized, the command flag reads as the word for Control, twice with
    // the second control flag.
    EXPECT_EQ(textOf(GNEvent::getKeyDescription(u'S', nullptr, 0x12, true)), "Control-Control-S");
}

TEST_F(GNEventTest, KeyEventEqualityIsSymmetricAndFitsDictionaryKeys)
{
    auto key = [](const char* sequence, char16_t title, int32_t flags) {
        return GNEvent::createKeyEvent(GNEventTypeKeyDown, sequence ? str(sequence) : nullptr, flags, title);
    };
    struct Case {
        const char* what;
        GNEvent* a;
        GNEvent* b;
        bool equal;
    };
    // The cases fix which fields count. The key sequence matters only when both events have one,
    // titles ignore case, and a key without a title is told apart by its flags.
    const Case kCases[] = {
        { "typed key and its description", key("a", u'A', 2), GNEvent::getKeyEventForKeyDescription(str("Command-A")),
            true },
        { "empty sequence against a typed one", key("", u'A', 0), key("a", u'A', 0), true },
        { "titles compare without case", key(nullptr, u'a', 0), key(nullptr, u'A', 0), true },
        { "different sequences", key("a", u'A', 0), key("b", u'A', 0), false },
        { "different flags", key("a", u'A', 2), key("a", u'A', 6), false },
        { "named keys by flags alone", key("x", 0, 0x100), key(nullptr, 0, 0x100), true },
        { "nothing against a character", key(nullptr, 0, 0), key(nullptr, u'A', 0), false },
        { "a repeat equals only itself", GNEvent::createKeyEvent(GNEventTypeKeyRepeat, str("a"), 0, u'A'),
            key("a", u'A', 0), false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a->isEqual(c.b), c.equal);
        // Asked both ways round, because a dictionary may compare the stored key with the
        // looked-up one or the reverse.
        EXPECT_EQ(c.b->isEqual(c.a), c.equal);
        if (c.equal) {
            // Equal keys with different hashes would be missed in a dictionary. Unequal keys are
            // not checked, since they may share a hash.
            EXPECT_EQ(c.a->getHash(), c.b->getHash());
        }
    }
    // A shortcut table keyed by events finds the typed key.
    GNDictionary* shortcuts = GNDictionary::create();
    shortcuts->setObjectForKey(str("GNSave"), GNEvent::getKeyEventForKeyDescription(str("Command-S")));
    // The lookup uses an event that is not the stored one and also carries the sequence "s", so it
    // succeeds only through equality and hash.
    EXPECT_EQ(textOf(static_cast<GNString*>(shortcuts->getObjectForKey(key("s", u'S', 2)))), "GNSave");
}

TEST_F(GNEventTest, MakersFillTheirFieldsAndKeyDownsArchive)
{
    GNEvent* wheel = GNEvent::createWheelEvent(3, 4, -5, 0, 4);
    EXPECT_EQ(wheel->getType(), GNEventTypeScrollWheel);
    EXPECT_EQ(wheel->getMouseWheelDelta(), -5);
    EXPECT_EQ(wheel->getKeyFlags(), 4);
    // Where the last mouse event that went through the pass happened.
    GNEventFinishEvent(GNEvent::createMouseEvent(GNEventTypeMouseMoved, 7, 9, 0, 0, 0));
    GNEvent* flags = GNEvent::createFlagsChangedEvent(4);
    EXPECT_EQ(flags->getType(), GNEventTypeFlagsChanged);
    EXPECT_EQ(flags->getMouseLocation().x, 7);
    EXPECT_EQ(flags->getMouseLocation().y, 9);
    EXPECT_NE(textOf(flags->getObjectDescription()).find("eventType:4 clickCount:1"), std::string::npos);

    ValueCoder* coder = ValueCoder::create();
    GNEvent* key = GNEvent::createKeyEvent(GNEventTypeKeyDown, str("s"), 2, u'S');
    key->encodeWithCoder(coder);
    // The coder notes one letter per value, i for an integer and @ for an object. The order is
    // part of the format, since reading takes the values back in the same sequence.
    EXPECT_EQ(coder->kinds(), "ii@i");
    // Reading has to begin at the first value, while the coder stands after the last one written.
    coder->rewind();
    GNEvent* read = GNEvent::create();
    read->initWithCoder(coder);
    EXPECT_TRUE(read->isEqual(key));
    EXPECT_EQ(read->getKeyTitleCharacter(), u'S');
    // Other types keep only the type.
    ValueCoder* short_ = ValueCoder::create();
    wheel->encodeWithCoder(short_);
    EXPECT_EQ(short_->kinds(), "i");

    // Through a binary archive, version table and all.
    GNData* data = GNArchiver::create()->getDataForRootObject(GNList::createWithObjects(key, wheel));
    ASSERT_NE(data, nullptr);
    GNUnarchiver* reader = GNUnarchiver::create();
    // The reader creates only classes it has been told to accept, so GNEvent is named before
    // decoding starts.
    reader->allowClassname("GNEvent");
    auto* back = dynamic_cast<GNList*>(reader->getRootObjectForData(data));
    ASSERT_NE(back, nullptr) << textOf(reader->getErrorMessage());
    auto* keyBack = dynamic_cast<GNEvent*>(back->getObjectAtIndex(0));
    auto* wheelBack = dynamic_cast<GNEvent*>(back->getObjectAtIndex(1));
    ASSERT_TRUE(keyBack && wheelBack);
    EXPECT_TRUE(keyBack->isEqual(key));
    EXPECT_EQ(textOf(keyBack->getKeySequence()), "s");
    EXPECT_EQ(keyBack->getKeyTitleCharacter(), u'S');
    EXPECT_EQ(wheelBack->getType(), GNEventTypeScrollWheel);
    EXPECT_EQ(wheelBack->getMouseWheelDelta(), 0);  // only the type travels
}
