#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNFoundation/GNWeak.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A document's value whose setter registers its inverse with a manager, and
// a step that fails when it is undone.
class UndoableValue : public GNObject {
    GN_DECLARE_CLASS(UndoableValue)
public:
    void setValue(int value)
    {
        _manager->registerUndoWithTarget(this, "setValue", "vi", _value);
        _value = value;
    }
    void setValueOnce(int value)
    {
        _manager->registerUndoOnceWithTarget(this, "setValue", "vi", _value);
        _value = value;
    }
    void failOnUndo() { _manager->registerUndoWithTarget(this, "explode", "v"); }
    void explode() { GNException::raiseWithName("UndoStepFailed"); }

    int _value = 0;
    GNUndoManager* _manager = nullptr;
};

GN_DEFINE_CLASS(UndoableValue, GNObject)
{
    declaration.method("setValue", &UndoableValue::setValue).method("explode", &UndoableValue::explode);
}

// The same value, coded as an int, so that the calls that target it travel
// with it through an archive.
class ArchivedValue : public UndoableValue {
    GN_DECLARE_CLASS(ArchivedValue)
public:
    void encodeWithCoder(GNCoder* coder) override
    {
        UndoableValue::encodeWithCoder(coder);
        coder->encodeInt(_value);
    }
    void initWithCoder(GNCoder* coder) override
    {
        UndoableValue::initWithCoder(coder);
        _value = coder->decodeInt();
    }
};

GN_DEFINE_CLASS(ArchivedValue, UndoableValue) { }

class NotificationRecorder : public GNObject {
    GN_DECLARE_CLASS(NotificationRecorder)
public:
    void handleNotification(GNNotification* notification) override
    {
        names.push_back(notification->getName()->getCString());
    }
    std::vector<std::string> names;
};

GN_DEFINE_CLASS(NotificationRecorder, GNObject) { }

// Observes the manager's four notifications; autoreleased.
static NotificationRecorder* observeManager(GNUndoManager* manager)
{
    NotificationRecorder* recorder = NotificationRecorder::allocAndInit().autorelease();
    for (GNString* name : { GNUndoManager::getWillPerformNotificationName(),
             GNUndoManager::getWillFinishPerformingNotificationName(), GNUndoManager::getDidPerformNotificationName(),
             GNUndoManager::getStackFrameDidChangeNotificationName() })
        GNNotificationCenter::getDefaultCenter()->addObserver(recorder, name, manager);
    return recorder;
}

namespace {

class UndoFixture : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        manager = GNUndoManager::allocAndInit().detach();
        value = UndoableValue::allocAndInit().detach();
        value->_manager = manager;
    }
    void TearDown() override
    {
        value->release();
        manager->release();
        PoolTest::TearDown();
    }

    // Runs a script: "eN" edits to N, "oN" edits to N registering once per
    // frame, "x" registers a step that fails, "d" disables registration,
    // "c" closes the frame (the idle pass), "s" sets the save mark, "u"
    // undoes, "r" redoes, "a" removes all actions.
    void run(const std::string& script)
    {
        std::istringstream steps(script);
        std::string step;
        while (steps >> step) {
            switch (step[0]) {
            case 'e': value->setValue(std::stoi(step.substr(1))); break;
            case 'o': value->setValueOnce(std::stoi(step.substr(1))); break;
            case 'x': value->failOnUndo(); break;
            case 'd': manager->disableUndoRegistration(); break;
            case 'c': manager->closeCurrentFrame(); break;
            case 's': manager->setSaveMark(); break;
            case 'u': manager->undo(); break;
            case 'r': manager->redo(); break;
            case 'a': manager->removeAllActions(); break;
            default: FAIL() << "unknown step " << step;
            }
        }
    }

    GNUndoManager* manager = nullptr;
    UndoableValue* value = nullptr;
};

struct UndoCase {
    const char* script;
    int value;
    int undoFrames;
    int redoFrames;
    bool hasChanges;
};

constexpr UndoCase kCases[] = {
    { "e1 c e2 c u", 1, 1, 1, true },             // one level back
    { "e1 c e2 c u u", 0, 0, 2, false },          // back to the start, which counts as saved
    { "e1 e2 c u", 0, 0, 1, false },              // edits of one pass are one step
    { "e1 c u r", 1, 1, 0, true },                // redo restores
    { "e1 c u e5 c", 5, 1, 0, true },             // a new edit clears the redo stack
    { "e1 c e2 u", 1, 1, 1, true },               // an open frame is closed, then undone itself
    { "d e1 c", 1, 0, 0, false },                 // registration disabled: nothing recorded
    { "d e1 c e2 c u", 1, 0, 1, false },          // closing re-enables registration
    { "o1 o2 c u", 0, 0, 1, false },              // once per frame: the first old value counts
    { "e1 c s", 1, 1, 0, false },                 // saved
    { "e1 c s e2", 2, 1, 0, true },               // an edit in the open frame after saving
    { "e1 c s e2 c u", 1, 1, 1, false },          // undone back to the saved state
    { "e1 s", 1, 0, 0, false },                   // saved with the frame still open
    { "e1 s c", 1, 1, 0, false },                 // ... and then closed
    { "e1 c s u", 0, 0, 1, true },                // undone past the save: changed
    { "e1 c s u r", 1, 1, 0, false },             // redone to the saved state
    { "e1 c s u r u", 0, 0, 1, true },            // the mark follows every round trip
    { "e1 c e2 c s u u r r", 2, 2, 0, false },    // two levels down and back up
    { "e1 c s u e7 c", 7, 1, 0, true },           // the saved state is gone with the redo stack
    { "e1 c s u e7 c u", 0, 0, 1, true },         // ... and stays gone at the empty stack
    { "o1 a o2 c u", 1, 0, 1, false },            // a cleared frame forgets its once-registrations
    { "o1 a o2 c", 2, 1, 0, true },               // ... so the next one is recorded
};

TEST_F(UndoFixture, ScriptsLeaveValueStacksAndSavedState)
{
    for (const UndoCase& c : kCases) {
        SCOPED_TRACE(c.script);
        value->_value = 0;
        manager->removeAllActions();
        run(c.script);
        EXPECT_EQ(value->_value, c.value);
        EXPECT_EQ(manager->getUndoFrameCount(), c.undoFrames);
        EXPECT_EQ(manager->getRedoFrameCount(), c.redoFrames);
        EXPECT_EQ(manager->hasChangesSinceSaveMark(), c.hasChanges);
    }
}

TEST_F(UndoFixture, UndoWithAnOpenFrameLogsThatItClosesItFirst)
{
    LogCapture log;
    run("e1 c e2 u");
    EXPECT_TRUE(log.contains("GNUndoManager: Current undo frame collected changes before performing undo."));
    log.clear();
    run("e3 r");
    EXPECT_TRUE(log.contains("GNUndoManager: Current undo frame collected changes before performing redo."));
    EXPECT_EQ(value->_value, 3);  // closing the open frame emptied the redo stack: nothing to redo
}

class TruncationFixture : public UndoFixture {
protected:
    void SetUp() override
    {
        GNUndoManager::setDefaultLevelsOfUndo(3);
        UndoFixture::SetUp();
        GNUndoManager::setDefaultLevelsOfUndo(25);
    }
};

TEST_F(TruncationFixture, DropsTheOldestFramesBeyondTheLevels)
{
    EXPECT_EQ(manager->getLevelsOfUndo(), 3);
    run("e1 c e2 c e3 c");
    EXPECT_FALSE(manager->isHistoryTruncated());
    run("e4 c");
    EXPECT_TRUE(manager->isHistoryTruncated());
    EXPECT_EQ(manager->getUndoFrameCount(), 3);
    run("u u u");
    // The first edit cannot be undone any more, so the start is not reached.
    EXPECT_EQ(value->_value, 1);
    EXPECT_FALSE(manager->canUndo());
    EXPECT_TRUE(manager->hasChangesSinceSaveMark());
}

TEST_F(TruncationFixture, AMarkOnTheDroppedFrameMovesToTheBottomOfTheStack)
{
    run("e1 c s e2 c e3 c e4 c");
    EXPECT_TRUE(manager->hasChangesSinceSaveMark());
    run("u u");
    EXPECT_TRUE(manager->hasChangesSinceSaveMark());
    run("u");
    EXPECT_EQ(value->_value, 1);
    EXPECT_FALSE(manager->hasChangesSinceSaveMark());
}

TEST_F(UndoFixture, AFailingUndoStepLeavesBothStacksConsistent)
{
    // One frame: [set 0, fail, set 1]; undo runs it from the end.
    run("e1 x e2 c s");
    Raised raised = raisedBy([&] { manager->undo(); });
    EXPECT_EQ(raised.name, "UndoStepFailed");
    EXPECT_EQ(value->_value, 1);  // the step after the failure ran, the one before did not
    ASSERT_EQ(manager->getUndoFrameCount(), 1);
    EXPECT_EQ(manager->getTopUndoFrame()->getInvocationCount(), 2);
    ASSERT_EQ(manager->getRedoFrameCount(), 1);
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 0);
    EXPECT_TRUE(manager->hasChangesSinceSaveMark());

    run("r");  // what ran is redone, back to the saved state
    EXPECT_EQ(value->_value, 2);
    EXPECT_EQ(manager->getRedoFrameCount(), 0);
    EXPECT_FALSE(manager->hasChangesSinceSaveMark());
}

TEST_F(UndoFixture, ClosingAnEmptyFramePostsNothingButResetsRegistration)
{
    NotificationRecorder* recorder = observeManager(manager);
    run("d o1 c");  // dropped, but its target is frozen until the close
    EXPECT_TRUE(recorder->names.empty());
    EXPECT_FALSE(manager->isUndoRegistrationDisabled());
    run("o2 c");  // the frozen target was forgotten: this registers
    EXPECT_EQ(manager->getUndoFrameCount(), 1);
    GNNotificationCenter::getDefaultCenter()->removeObserver(recorder, nullptr, nullptr);
}

TEST_F(UndoFixture, PostsAroundUndoAndRedoInOrder)
{
    run("e1 c");
    NotificationRecorder* recorder = observeManager(manager);
    run("u");
    const std::vector<std::string> expected { "GNUndoManagerWillPerformNotification",
        "GNUndoManagerWillFinishPerformingNotification", "GNUndoManagerDidPerformNotification",
        "GNUndoManagerStackFrameDidChangeNotification" };
    EXPECT_EQ(recorder->names, expected);
    recorder->names.clear();
    run("u");  // nothing to undo: nothing posted
    EXPECT_TRUE(recorder->names.empty());
    GNNotificationCenter::getDefaultCenter()->removeObserver(recorder, nullptr, nullptr);
}

TEST_F(UndoFixture, TitlesListTheFramesFromTheTop)
{
    EXPECT_EQ(std::string(manager->getUndoMenuItemTitle()->getCString()), "Undo");
    run("e1");
    manager->setActionName(GNString::createWithCString("A"));
    run("c e2");
    manager->setActionName(GNString::createWithCString("B"));
    manager->setActionNameIfNotSet(GNString::createWithCString("C"));
    run("c");
    GNList* titles = manager->getUndoMenuItemTitles();
    ASSERT_EQ(titles->getCount(), 2);
    EXPECT_EQ(std::string(static_cast<GNString*>(titles->getObjectAtIndex(0))->getCString()), "Undo B");
    EXPECT_EQ(std::string(static_cast<GNString*>(titles->getObjectAtIndex(1))->getCString()), "Undo A");
    run("u");
    EXPECT_EQ(std::string(manager->getRedoMenuItemTitle()->getCString()), "Redo B");
    EXPECT_EQ(std::string(manager->getUndoMenuItemTitle()->getCString()), "Undo A");
}

TEST_F(UndoFixture, RegistrationChecksItsArguments)
{
    EXPECT_EQ(raisedBy([&] { manager->registerUndoWithTarget(nullptr, "setValue", "vi", 1); }).reason.find("target")
            != std::string::npos,
        true);
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 0);
}

}  // namespace

namespace {

TEST_F(UndoFixture, DescribesTheCurrentFrameAndTheOldestFrames)
{
    run("e1 c e2 c e3 c e4 c e5");
    std::string text = manager->getFramesDescription()->getCString();
    // The open frame, then the three oldest closed frames, one line per call.
    EXPECT_EQ(text.find("Current Frame: \n    "), 0u) << text;
    for (const char* header : { "Frame 0: \n    ", "Frame 1: \n    ", "Frame 2: \n    " })
        EXPECT_NE(text.find(header), std::string::npos) << header;
    EXPECT_EQ(text.find("Frame 3: "), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

TEST_F(UndoFixture, RemovingAllActionsMakesTheStartTheSavedState)
{
    run("e1 c s u e2 c");
    EXPECT_TRUE(manager->hasChangesSinceSaveMark());
    manager->removeAllActions();
    EXPECT_FALSE(manager->canUndo());
    EXPECT_FALSE(manager->canRedo());
    EXPECT_FALSE(manager->hasChangesSinceSaveMark());
    run("e3");
    EXPECT_TRUE(manager->hasChangesSinceSaveMark());
}

// Clearing the history lets go of every call it recorded, and so of their
// targets: a document's tree whose own manager records calls on it is freed
// once it clears its history when closing.
TEST_F(UndoFixture, ClearingTheHistoryLetsGoOfEveryRecordedTarget)
{
    for (const char* script : { "e1", "e1 c", "o1", "o1 c o2", "e1 c u", "o1 c u r" }) {
        SCOPED_TRACE(script);
        GNWeak<UndoableValue> recorded;
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNOwned<UndoableValue> other = UndoableValue::allocAndInit();
            other->_manager = manager;
            recorded = other.get();
            UndoableValue* kept = std::exchange(value, other.get());
            run(script);
            value = kept;
        }
        ASSERT_NE(recorded.get(), nullptr) << "the history holds no call";
        manager->removeAllActions();
        EXPECT_EQ(recorded.get(), nullptr);
    }
}

// --- Binary coding ----------------------------------------------------------------

class UndoCodingFixture : public UndoFixture {
protected:
    void SetUp() override
    {
        UndoFixture::SetUp();
        value->release();
        value = ArchivedValue::allocAndInit().detach();
        value->_manager = manager;
    }
    static GNUndoManager* managerFrom(GNData* data)
    {
        return dynamic_cast<GNUndoManager*>(
            unarchivedGraph(data, { "GNUndoManager", "GNUndoStackFrame", "GNMethodInvocation", "ArchivedValue" }));
    }
    static std::string titlesOf(GNList* titles)
    {
        std::string joined;
        for (int32_t index = 0; index < titles->getCount(); ++index)
            joined += std::string(index ? ", " : "") + static_cast<GNString*>(titles->getObjectAtIndex(index))->getCString();
        return joined;
    }
    static GNMethodInvocation* firstCallOf(GNUndoStackFrame* frame)
    {
        return static_cast<GNMethodInvocation*>(frame->getMethodInvocations()->getFirstObject());
    }
};

// A manager keeps its levels, both stacks with their titles and its open
// frame; every call keeps its target, which is archived with it, and its
// old value. The decoded manager undoes on the decoded value.
TEST_F(UndoCodingFixture, AManagerComesBackWithItsStacksAndCalls)
{
    run("e1");
    manager->setActionName(GNString::createWithCString("Raise"));
    run("c e2");
    manager->setActionName(GNString::createWithCString("Raise again"));
    run("c e3");
    manager->setActionName(GNString::createWithCString("Third"));
    run("c u e4");
    ASSERT_EQ(manager->getRedoFrameCount(), 1);

    GNUndoManager* back = managerFrom(archivedGraph(manager));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getLevelsOfUndo(), manager->getLevelsOfUndo());
    EXPECT_EQ(titlesOf(back->getUndoMenuItemTitles()), "Undo Raise again, Undo Raise");
    EXPECT_EQ(titlesOf(back->getRedoMenuItemTitles()), "Redo Third");
    EXPECT_EQ(back->getCurrentFrameInvocationCount(), 1);
    GNMethodInvocation* redo = firstCallOf(back->getTopRedoFrame());
    EXPECT_STREQ(redo->getSelector(), "setValue");
    EXPECT_EQ(GNGetMethodInvocationArgument<int>(redo->getArguments(), 1), 3);
    auto* decoded = dynamic_cast<ArchivedValue*>(firstCallOf(back->getCurrentFrame())->getTarget());
    ASSERT_NE(decoded, nullptr);
    EXPECT_NE(decoded, value);
    EXPECT_EQ(decoded->_value, 4);
    EXPECT_EQ(firstCallOf(back->getTopUndoFrame())->getTarget(), decoded);  // one object for every call
    EXPECT_EQ(redo->getTarget(), decoded);

    decoded->_manager = back;
    back->undo();  // the open frame first
    EXPECT_EQ(decoded->_value, 2);
    back->undo();
    back->undo();
    EXPECT_EQ(decoded->_value, 0);
    EXPECT_FALSE(back->canUndo());
    EXPECT_EQ(back->getRedoFrameCount(), 3);
    EXPECT_EQ(value->_value, 4);  // the original is another object
}

// Archives whose stacks a manager could not work with are refused rather
// than trusted: a level below 1 would make the next closed frame trim an
// empty stack, and an entry that is no frame or no call would be run as one.
TEST_F(UndoCodingFixture, DamagedLevelsAndStacksAreRefused)
{
    const auto managerWith = [](int32_t levels, GNObject* undoStack, GNObject* redoStack, GNObject* current) {
        return ForgedObject::createAs("GNUndoManager", 0)
            ->addInt(levels)
            ->addObject(undoStack)
            ->addObject(redoStack)
            ->addObject(current);
    };
    const auto frameHolding = [](GNObject* entry) {
        return ForgedObject::createAs("GNUndoStackFrame", 0)
            ->addObject(GNList::createWithObjects(entry))
            ->addObject(nullptr);
    };
    GNList* none = GNList::create();
    GNUndoStackFrame* open = GNUndoStackFrame::create();
    GNMethodInvocation* call = GNMethodInvocation::createWithTargetSelectorAndSignature(value, "setValue", "vi", 1);
    struct Case {
        const char* what;
        GNObject* archived;
        bool accepted;
    };
    const Case cases[] = {
        { "sound levels and stacks", managerWith(3, GNList::createWithObjects(frameHolding(call)), none, open), true },
        { "no levels", managerWith(0, none, none, open), false },
        { "negative levels", managerWith(-1, none, none, open), false },
        { "a text on the undo stack", managerWith(3, GNList::createWithObjects(GNString::createWithCString("frame")), none, open), false },
        { "no redo stack", managerWith(3, none, nullptr, open), false },
        { "no current frame", managerWith(3, none, none, nullptr), false },
        { "a list as the current frame", managerWith(3, none, none, GNList::create()), false },
        { "a frame holding a text", managerWith(3, GNList::createWithObjects(frameHolding(GNString::createWithCString("call"))), none, open), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNUndoManager* back = managerFrom(archiveForgedGraph(c.archived));
        EXPECT_EQ(back != nullptr, c.accepted);
        if (!back)
            continue;
        EXPECT_EQ(back->getLevelsOfUndo(), 3);
        ASSERT_EQ(back->getUndoFrameCount(), 1);
        EXPECT_STREQ(firstCallOf(back->getTopUndoFrame())->getSelector(), "setValue");
    }
}

}  // namespace
