#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Writes the application's steps of the pass.
class StepRecordingApplication : public GNApplication {
    GN_DECLARE_CLASS(StepRecordingApplication)
public:
    void updateWindows() override { steps.push_back("updateWindows"); }
    void finishPass() override { steps.push_back("finishPass"); }
    std::vector<std::string> steps;
};

GN_DEFINE_CLASS(StepRecordingApplication, GNApplication) { }

namespace {

class GNEventTest : public WindowTest {
protected:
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
    EXPECT_EQ(first->getRetainCount(), 2);
    EXPECT_EQ(GNEvent::getCurrentEventType(), GNEventTypeMouseDown);
    GNEvent::setCurrentEvent(first);
    EXPECT_EQ(first->getRetainCount(), 2);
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
    const Case kCases[] = {
        { "Shift-Command-a", true, 0x06, u'A' },    // words in any order, letters upper-cased
        { "Command-Shift-A", true, 0x06, u'A' },
        { "F12", true, 0x80, 12 },                  // a function key's number is its character
        { "Command-Esc", true, 0x02, 27 },
        { "Command-Escape", false, 0x02, 0 },       // the writer's word the reader does not know
        { "Return (Num)", true, 0x20, 13 },
        { "Control-Alt-Left", true, 0x118, 0 },
        { "Backspace", true, 0x4000, 0 },
        { "Tab", false, 0, 0 },
        { "", false, 0, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.description);
        char16_t character = 99;
        int32_t flags = -1;
        LogCapture log;
        EXPECT_EQ(GNEvent::createKeyEventWithKeyDescription(str(c.description), &character, &flags), c.parsed);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(character, c.character);
    }
    char16_t character = 1;
    int32_t flags = 1;
    EXPECT_FALSE(GNEvent::createKeyEventWithKeyDescription(nullptr, &character, &flags));
    EXPECT_EQ(character, 0);
    EXPECT_EQ(flags, 0);
}

TEST_F(GNEventTest, ADeferredPassRunsTheLastStepsOneTenthOfASecondLater)
{
    ManualQueueClock clock;
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    GNObject* pooled = GNObject::allocAndInit().detach();
    pooled->retain();
    pooled->autorelease();
    GNEvent* press = GNEvent::createMouseEvent(GNEventTypeMouseDown, 1, 2, 1, 1, 0);
    GNEvent* deferred = GNEvent::createKeyEvent(GNEventTypeDeferredPass, nullptr, 0, 0);
    press->retain();
    deferred->retain();

    GNEventFinishEvent(press);
    GNEventFinishEvent(deferred);
    // The deferred event skips the window update and holds the drain back.
    EXPECT_EQ(steps(), (Steps { "updateWindows" }));
    EXPECT_EQ(pooled->getRetainCount(), 2);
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
    GNEventFinishEvent(GNEvent::createKeyEvent(GNEventTypeKeyDown, nullptr, 0, u'A'));
    EXPECT_EQ(steps(), (Steps { "updateWindows", "finishPass" }));
    clock.advance(0.2);
    dispatchPending();
    EXPECT_EQ(steps(), (Steps { "updateWindows", "finishPass" }));

    press->release();
    deferred->release();
    pool->release();
    pooled->release();
}
