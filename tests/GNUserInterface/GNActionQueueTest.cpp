// Scripts of actions: reading them (defaults, errors), running them through
// the application (modal entries, failures, unknown actions) and their logs.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionQueue.h"
#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDialogs.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Passes the pointer on without a null check, unlike a helper that maps null to null, so callers
// here give it real text.
GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Relies on std::filesystem::path holding narrow characters, as it does on POSIX systems;
// elsewhere c_str() would not fit str().
GNFilePath* pathOf(const std::filesystem::path& path)
{
    return GNFilePath::createWithPosixPath(str(path.c_str()));
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to a comparison. Binary mode keeps the line ends as they were written.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next statement reads it. Opening truncates, so a test can write the same
    // name again and again.
    std::ofstream(path, std::ios::binary) << text;
}

// An XML script with the given body inside its root.
std::string plist(const std::string& root)
{
    // The body goes in unescaped, so it has to be well-formed XML unless the test wants a refusal.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + root + "\n</plist>\n";
}

// The arguments of an action as "key=value" lines in key order.
std::string argumentsOf(GNAction* action)
{
    std::vector<std::string> lines;
    GNList* keys = action->getArguments()->getKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        // Values are compared by their description, so a number 2 and a string "2" would give the
        // same text.
        GNObject* value = action->getArguments()->getObjectForKey(keys->getObjectAtIndex(i));
        lines.push_back(textOf(static_cast<GNString*>(keys->getObjectAtIndex(i))) + "="
            + textOf(value->getObjectDescription()));
    }
    // Sorting frees the expected texts from whatever order getKeys() returns.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : " ") + line;
    // Without arguments this is the empty string; with gain 2 and mode a it is "gain=2 mode=a",
    // with no blank at either end.
    return text;
}

// Performs the test's actions: "note" writes its "text" argument to the
// running script's log; "fail" raises; "enterModal" marks itself and, as the
// modal loop of a window would, resumes the script. Anything else goes to
// the application.
class ScriptApplication : public GNApplication {
    GN_DECLARE_CLASS(ScriptApplication)
public:
    // Each branch for a test action records its name before it does anything else, so `performed`
    // shows the order of entry even when the action raises or nests another run. Names left to the
    // application are not recorded.
    void performAction(GNAction* action) override
    {
        std::string name = textOf(action->getName());
        GNActionQueue* queue = GNActionQueue::getSharedActionQueue();
        if (name == "note") {
            // The record holds all arguments, as in "note text=one", while the log line below gets
            // the value of "text" alone.
            performed.push_back("note " + argumentsOf(action));
            if (queue)
                queue->log("%@", action->getArguments()->getObjectForKey(str("text")));
        } else if (name == "fail") {
            performed.push_back("fail");
            // The exception leaves through the caller, so this action's entry in `performed` is
            // the last trace of it.
            GNException::raiseWithFormat("ScriptTestException", "the step broke");
        } else if (name == "enterModal") {
            performed.push_back("enterModal");
            // There is no null check as in "note": this action has to be performed from a running
            // script. The mark comes before resume() so that the script already counts as being
            // inside a modal entry when the rest of it is run.
            queue->markCurrentActionAsModalEntry();
            // The remaining actions are performed inside this call, which is why their entries
            // land before "modal loop ended".
            queue->resume();
            performed.push_back("modal loop ended");
        } else {
            GNApplication::performAction(action);
        }
    }
    // Grows over the life of the application; a test that runs several scripts clears it in
    // between.
    std::vector<std::string> performed;
};

GN_DEFINE_CLASS(ScriptApplication, GNApplication) { }

// Puts ScriptApplication in place of the usual application, so that actions sent by a queue arrive
// in the performAction above and can be checked through scripts().
class GNActionQueueTest : public WindowTest {
protected:
    // detach() gives up the owning handle's hold, so the fixture receives a plain pointer that
    // outlives this expression.
    GNApplication* makeApplication() override { return ScriptApplication::allocAndInit().detach(); }
    // The unchecked cast holds because makeApplication() creates a ScriptApplication.
    ScriptApplication* scripts() { return static_cast<ScriptApplication*>(application); }

    // Reads a script without running it. Each call overwrites script.xml, which does not disturb a
    // queue made earlier, since its actions have been read by then. An exception from reading
    // passes through to the test.
    GNActionQueue* queueReading(const std::string& body)
    {
        writeText(folder / "script.xml", plist(body));
        GNActionQueue* queue = GNActionQueue::create();
        queue->readActionsFromPropertyList(pathOf(folder / "script.xml"));
        return queue;
    }

    TemporaryFolder folder;
};

} // namespace

TEST_F(GNActionQueueTest, ActionsTakeTheirDefaultsAndTheirOwnArguments)
{
    GNActionQueue* queue = queueReading(R"(<dict>
  <key>defaults</key>
  <array>
    <dict><key>action</key><string>note</string><key>gain</key><integer>1</integer><key>mode</key><string>a</string></dict>
    <dict><key>action</key><string>other</string><key>speed</key><integer>9</integer></dict>
    <dict><key>action</key><string>note</string><key>gain</key><integer>2</integer></dict>
  </array>
  <key>actions</key>
  <array>
    <dict><key>action</key><string>note</string></dict>
    <dict><key>action</key><string>note</string><key>mode</key><string>own</string><key>text</key><string>t</string></dict>
    <dict><key>action</key><string>third</string><key>level</key><integer>3</integer></dict>
  </array>
</dict>)");
    // The two "note" defaults merge key by key: gain goes from 1 to 2, while mode a survives from
    // the first because the second does not name it. The speed of "other" shows up nowhere.
    const char* kArguments[] = {
        "gain=2 mode=a",              // the later default wins
        "gain=2 mode=own text=t",     // the action's own key wins over both
        "level=3",                    // defaults of other names give nothing
    };
    // Fatal on a mismatch, because the loop indexes three actions.
    ASSERT_EQ(queue->getActions()->getCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* action = static_cast<GNAction*>(queue->getActions()->getObjectAtIndex(i));
        EXPECT_EQ(argumentsOf(action), kArguments[i]);
        // "action" is never an argument.
        EXPECT_EQ(action->getArguments()->getObjectForKey(str("action")), nullptr);
    }
    // Reading alone neither starts the script nor selects a first action.
    EXPECT_EQ(queue->getCurrentAction(), nullptr);
    EXPECT_FALSE(queue->isRunning());
}

TEST_F(GNActionQueueTest, MalformedScriptsAreRefusedWithTheirReason)
{
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } kCases[] = {
        { "no property list", "this is { not", "Parsing XML property list failed." },
        { "an array at the root", plist("<array><string>note</string></array>"), "The root entry has to be a 'dict'" },
        { "no actions", plist("<dict><key>defaults</key><array/></dict>"), "No 'actions' found." },
        { "actions not an array", plist("<dict><key>actions</key><string>note</string></dict>"),
            "Value of 'actions' is not an array" },
        { "an action not a dictionary", plist("<dict><key>actions</key><array><string>note</string></array></dict>"),
            "An action has to be a 'dict'" },
        { "a default not a dictionary",
            plist("<dict><key>defaults</key><array><string>x</string></array><key>actions</key><array><dict><key>"
                  "action</key><string>note</string></dict></array></dict>"),
            "A default entry has to be a 'dict'" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        writeText(folder / "bad.xml", c.text);
        // A new queue for each case, so that nothing read or refused earlier can affect the next
        // reason.
        GNActionQueue* queue = GNActionQueue::create();
        Raised raised = raisedBy([&] { queue->readActionsFromPropertyList(pathOf(folder / "bad.xml")); });
        EXPECT_EQ(raised.name, "ScriptingException");
        EXPECT_EQ(raised.reason, c.reason);
    }
    // An action without a name is described in the reason.
    writeText(folder / "bad.xml", plist("<dict><key>actions</key><array><dict><key>gain</key><integer>4</integer>"
                                        "</dict></array></dict>"));
    Raised raised = raisedBy([&] { GNActionQueue::create()->readActionsFromPropertyList(pathOf(folder / "bad.xml")); });
    // rfind with position 0 can match only at the very start, so this checks a prefix. The rest of
    // the reason is searched piecewise, as it contains a description whose exact form is not fixed
    // here.
    EXPECT_EQ(raised.reason.rfind("Action ", 0), 0u) << raised.reason;
    EXPECT_NE(raised.reason.find("has no entry 'action'"), std::string::npos) << raised.reason;
    EXPECT_NE(raised.reason.find("gain"), std::string::npos) << raised.reason;
    // The old-style text form reads as well.
    writeText(folder / "text.plist", "{ actions = ( { action = note; text = hi; } ); }");
    GNActionQueue* queue = GNActionQueue::create();
    queue->readActionsFromPropertyList(pathOf(folder / "text.plist"));
    EXPECT_EQ(queue->getActions()->getCount(), 1);
}

TEST_F(GNActionQueueTest, RunningPerformsInOrderAndEndsTheScript)
{
    GNActionQueue* empty = queueReading("<dict><key>actions</key><array/></dict>");
    // With no actions to perform, run() still has to end the script and clear the shared queue.
    empty->run();
    EXPECT_FALSE(empty->isRunning());
    EXPECT_EQ(GNActionQueue::getSharedActionQueue(), nullptr);

    // A modal entry returns to its loop, which runs the rest; the first run
    // then performs nothing more.
    GNActionQueue* queue = queueReading(R"(<dict><key>actions</key><array>
    <dict><key>action</key><string>note</string><key>text</key><string>one</string></dict>
    <dict><key>action</key><string>enterModal</string></dict>
    <dict><key>action</key><string>note</string><key>text</key><string>two</string></dict>
    </array></dict>)");
    // Set before the run, since lines logged without a path are dropped.
    queue->setLogFilePath(pathOf(folder / "run.log"));
    queue->run();
    // "two" is performed by the resume() inside "enterModal". When that returns, the outer run()
    // must find nothing left, or "note text=two" would appear twice.
    EXPECT_EQ(scripts()->performed,
        (std::vector<std::string> { "note text=one", "enterModal", "note text=two", "modal loop ended" }));
    EXPECT_FALSE(queue->isRunning());
    EXPECT_EQ(GNActionQueue::getSharedActionQueue(), nullptr);
    EXPECT_EQ(readText(folder / "run.log"), "one\ntwo\n");
}

TEST_F(GNActionQueueTest, LogLinesEndOnceAndFollowTheirPath)
{
    GNActionQueue* queue = GNActionQueue::create();
    queue->log("dropped: %d", 1);  // no path yet
    queue->setLogFilePath(pathOf(folder / "first.log"));
    const struct {
        const char* text;
    } kLines[] = { { "plain" }, { "ended\n" }, { "" }, { "two\nlines" } };
    for (const auto& line : kLines)
        queue->log("%s", line.text);
    queue->setLogFilePath(pathOf(folder / "second.log"));
    queue->log("moved");
    // "plain" gains a line end, "ended" keeps its single one, the empty text adds no line, and the
    // inner break of "two\nlines" stays. The absence of "dropped" shows that earlier lines are not
    // kept for a later path.
    EXPECT_EQ(readText(folder / "first.log"), "plain\nended\ntwo\nlines\n");
    EXPECT_EQ(readText(folder / "second.log"), "moved\n");
    // A log that cannot be opened drops its lines.
    queue->setLogFilePath(pathOf(folder / "missing" / "third.log"));
    queue->log("lost");
    // Opening the log does not create the folders above it.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(GNActionQueueTest, AFailingActionEndsTheScriptAndKeepsWhatRan)
{
    GNActionQueue* queue = queueReading(R"(<dict><key>actions</key><array>
    <dict><key>action</key><string>note</string><key>text</key><string>kept</string></dict>
    <dict><key>action</key><string>fail</string></dict>
    <dict><key>action</key><string>note</string><key>text</key><string>never</string></dict>
    </array></dict>)");
    queue->setLogFilePath(pathOf(folder / "fail.log"));
    std::string message;
    TimerSteps steps;
    // Scheduled before run(), because the alert comes up while run() is still on the stack and has
    // to be answered from there. If no alert appears, `message` stays empty and the title check
    // fails.
    steps.run({ [&] {
        if (GNWindow* shown = GNAlertPanel::getCurrentAlertWindow()) {
            message = textOf(shown->getTitle());
            clickAlertButton(0);
        }
    } });
    LogCapture log;
    queue->run();
    EXPECT_EQ(message, "Scripting");
    EXPECT_EQ(scripts()->performed, (std::vector<std::string> { "note text=kept", "fail" }));
    EXPECT_FALSE(queue->isRunning());
    EXPECT_EQ(GNActionQueue::getSharedActionQueue(), nullptr);
    // The line logged before the failure is in the file, and the action after it added none.
    EXPECT_EQ(readText(folder / "fail.log"), "kept\n");
}

TEST_F(GNActionQueueTest, AnUnknownActionAsksWhetherTheScriptGoesOn)
{
    const struct {
        const char* what;
        int32_t button;  // 0 Continue, 1 Stop
        std::vector<std::string> performed;
    } kCases[] = {
        { "continue", 0, { "note text=after" } },
        { "stop", 1, {} },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // The cases share one application, so entries of the previous script would otherwise count
        // in this one.
        scripts()->performed.clear();
        GNActionQueue* queue = queueReading(R"(<dict><key>actions</key><array>
        <dict><key>action</key><string>nobodyTakesThis</string></dict>
        <dict><key>action</key><string>note</string><key>text</key><string>after</string></dict>
        </array></dict>)");
        std::string title = titleOfAlertAnsweredDuring(c.button, [&] { queue->run(); });
        EXPECT_EQ(title, "Scripting");
        // The unknown action leaves no entry itself, so "continue" yields just the note after it
        // and "stop" yields nothing.
        EXPECT_EQ(scripts()->performed, c.performed);
        EXPECT_FALSE(queue->isRunning());
    }
}

TEST_F(GNActionQueueTest, TheOpenScriptActionRunsTheChosenScriptWithItsLogBesideIt)
{
    // The scripted answers below need the headless backend, so it is selected before any dialog is
    // asked for.
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    writeText(folder / "batch.xml", plist(R"(<dict><key>actions</key><array>
      <dict><key>action</key><string>note</string><key>text</key><string>logged</string></dict>
      <dict><key>action</key><string>_ create directoy</string><key>path</key><string>)"
        + (folder / "made" / "deeper").string() + R"(</string></dict>
      </array></dict>)"));
    // The answer is stored ahead of the action, which then finds it when it asks for a file.
    dialogs->scriptAnswer({ true, { (folder / "batch.xml").string() } });
    ASSERT_TRUE(application->validateAction(str("GNOpenScript")));
    application->performAction(GNAction::createWithName(str("GNOpenScript")));
    // The log takes the script's folder and base name: batch.xml gives batch.log.
    EXPECT_EQ(readText(folder / "batch.log"), "logged\n");
    // Both levels are new, so the action must create missing parents too. Its name has to match
    // the spelling in the script exactly.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "made" / "deeper"));
    // A folder below a file cannot be made: the script learns why.
    writeText(folder / "plain", "not a folder");
    GNAction* below = GNAction::createWithName(str("_ create directoy"));
    // The value comes first and the key second.
    below->getArguments()->setObjectForKey(str((folder / "plain" / "deeper").c_str()), str("path"));
    // Performed directly rather than by a queue, so the exception reaches the test instead of
    // ending a script with an alert.
    Raised refused = raisedBy([&] { application->performAction(below); });
    EXPECT_EQ(refused.name, "ScriptingException");
    EXPECT_EQ(refused.reason, "Cannot create dirs.");
    EXPECT_FALSE(std::filesystem::exists(folder / "plain" / "deeper"));

    // A script that cannot be read is announced, and nothing runs.
    writeText(folder / "broken.xml", plist("<array/>"));
    scripts()->performed.clear();
    dialogs->scriptAnswer({ true, { (folder / "broken.xml").string() } });
    std::string title = titleOfAlertAnsweredDuring(0, [&] {
        application->performAction(GNAction::createWithName(str("GNOpenScript")));
    });
    // The title tells this apart from a failure during a run, which is announced as "Scripting".
    EXPECT_EQ(title, "Open Script");
    EXPECT_TRUE(scripts()->performed.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "broken.log"));
}
