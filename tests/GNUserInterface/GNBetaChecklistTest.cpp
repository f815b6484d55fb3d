// Beta checklists: the tree built from a template, owners and report
// titles, the shared states, checklist files (each line's state survives
// them), what a checklist or template file may hold, the tested program's
// preferences read without creating anything, saving, and the application's
// "newBetaCheckList".
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNBzip2Compressor.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBetaChecklist.h"
#include "GNUserInterface/GNBetaChecklistChapter.h"
#include "GNUserInterface/GNBetaChecklistChapterTemplate.h"
#include "GNUserInterface/GNBetaChecklistController.h"
#include "GNUserInterface/GNBetaChecklistDocument.h"
#include "GNUserInterface/GNBetaChecklistEnvironment.h"
#include "GNUserInterface/GNBetaChecklistEnvironmentController.h"
#include "GNUserInterface/GNBetaChecklistLine.h"
#include "GNUserInterface/GNBetaChecklistLineTemplate.h"
#include "GNUserInterface/GNBetaChecklistObjectPool.h"
#include "GNUserInterface/GNBetaChecklistState.h"
#include "GNUserInterface/GNBugReport.h"
#include "GNUserInterface/GNBugReportWindowController.h"
#include "GNUserInterface/GNComboBoxDataField.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNModuleView.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDialogs.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/DocumentFileHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Returns the template as a plain pointer, so that calls can be nested straight into the item
// lists of chapterTemplate.
GNBetaChecklistLineTemplate* lineTemplate(const char* title)
{
    GNBetaChecklistLineTemplate* line = GNBetaChecklistLineTemplate::create();
    line->setTitle(str(title));
    return line;
}

// Items are taken as GNObject so that line and chapter templates can be mixed in one call. They
// are added in list order, which the tests depend on when they fetch items by index. An empty list
// gives a chapter to which lines can be added later, as checklistWithVerdicts does.
GNBetaChecklistChapterTemplate* chapterTemplate(const char* title, std::initializer_list<GNObject*> items)
{
    GNBetaChecklistChapterTemplate* chapter = GNBetaChecklistChapterTemplate::create();
    chapter->setTitle(str(title));
    for (GNObject* item : items)
        chapter->addSubitem(item);
    return chapter;
}

// Chapter A with lines A1 and A2; chapter B with chapter B1 holding line B1a.
GNBetaChecklistChapterTemplate* sampleTemplate(const char* defaultFileName)
{
    // The root's own title "Top" does not turn up as a row in the checklist window, which begins
    // with the two chapters A and B.
    GNBetaChecklistChapterTemplate* root = chapterTemplate("Top",
        { chapterTemplate("A", { lineTemplate("A1"), lineTemplate("A2") }),
            chapterTemplate("B", { chapterTemplate("B1", { lineTemplate("B1a") }) }) });
    // A null name leaves the default file name unset, which the tests need for the case where the
    // proposed file name is built from program and version.
    if (defaultFileName)
        root->setDefaultFileName(str(defaultFileName));
    // Only the Mac identifier is filled in here. The test of the registry path sets the Windows
    // one on checklists of its own.
    root->setPrefIdentMac(str("com.example.tested"));
    return root;
}

// Gives null when the chapter has no list, when the index is past its end, or when the item there
// is not a T. A non-null answer therefore proves the type as well as the position. The chapter
// itself must be non-null and really a GNBetaChecklistChapter, as the static_cast checks nothing,
// and a negative index is not caught.
template <typename T>
T* itemAt(GNObject* chapter, int32_t index)
{
    GNList* items = static_cast<GNBetaChecklistChapter*>(chapter)->getSubitems();
    return items && index < items->getCount() ? dynamic_cast<T*>(items->getObjectAtIndex(index)) : nullptr;
}

// Runs the checklist model without a window. Preferences, the shared environment and the registry
// backend are shared by the whole process, so they are set up anew for each test, and what one
// test leaves there does not reach the next.
class GNBetaChecklistTest : public PoolTest {
protected:
    void SetUp() override
    {
        // The base is set up first here and torn down last in TearDown, so that this fixture's own
        // steps run within the base's span.
        PoolTest::SetUp();
        preferences = useTestPreferences();
        // An environment stored under this key would fill the next shared environment that is
        // created. The key is therefore cleared before the reset, so that the tests start with
        // empty fields.
        preferences->setObjectForKey(nullptr, str("environment"));
        // Drops the one environment of the process, so that the next getSharedEnvironment makes a
        // new object from the preferences just cleared.
        GNBetaChecklistEnvironment::resetSharedEnvironment();
        // The backend is picked by name. With "memory" the tests work on the registry without
        // depending on what the machine's real one holds.
        PlatformRegistry::useBackend("memory");
    }

    void TearDown() override
    {
        // Values such as the computer name set by the save test would otherwise stay in the shared
        // environment for later tests.
        GNBetaChecklistEnvironment::resetSharedEnvironment();
        PoolTest::TearDown();
    }

    // Set in SetUp to the test preferences. The save test reads it to see which file was noted as
    // the last one saved.
    GNPreferences* preferences = nullptr;
};

// Walks the tree from the top down and checks each owner link on the way. The links form the chain
// B1a, B1, B, root, checklist, and getCheckList must give the right checklist from a line or a
// chapter at different depths. At the end the chain is cut at the root to show that the items
// below then find no checklist.
TEST_F(GNBetaChecklistTest, ATemplateGivesTheTreeWithItsOwners)
{
    GNBetaChecklist* checklist = GNBetaChecklist::create();
    checklist->setFromTemplate(sampleTemplate("Beta 3"));
    GNBetaChecklistChapter* root = checklist->getRootChapter();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getOwner(), checklist);
    EXPECT_EQ(textOf(checklist->getDefaultFileName()), "Beta 3");
    EXPECT_EQ(textOf(checklist->getPrefIdentMac()), "com.example.tested");
    ASSERT_EQ(root->getSubitems()->getCount(), 2);

    // The template's chapter templates must have become chapters. A leftover template at this
    // place would make itemAt answer null and end the test at the assertions below.
    auto* a = itemAt<GNBetaChecklistChapter>(root, 0);
    auto* b = itemAt<GNBetaChecklistChapter>(root, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(textOf(a->getTitle()), "A");
    EXPECT_EQ(textOf(b->getTitle()), "B");
    EXPECT_EQ(a->getOwner(), root);
    ASSERT_EQ(a->getSubitems()->getCount(), 2);
    // The loop's titles also fix the order: index 0 must be A1 and index 1 must be A2, as in the
    // template.
    for (int32_t i = 0; i < 2; ++i) {
        auto* line = itemAt<GNBetaChecklistLine>(a, i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(textOf(line->getTitle()), i == 0 ? "A1" : "A2");
        EXPECT_EQ(line->getOwner(), a);
        EXPECT_EQ(line->getCheckList(), checklist);
        // A line's own report starts empty and belongs to it.
        ASSERT_NE(line->getBugReport(), nullptr);
        EXPECT_EQ(textOf(line->getBugReport()->getBugReport()), "");
        EXPECT_EQ(line->getBugReport()->getOwner(), line);
    }
    auto* b1 = itemAt<GNBetaChecklistChapter>(b, 0);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->getOwner(), b);
    auto* b1a = itemAt<GNBetaChecklistLine>(b1, 0);
    ASSERT_NE(b1a, nullptr);
    EXPECT_EQ(b1a->getOwner(), b1);
    EXPECT_EQ(b1a->getCheckList(), checklist);
    EXPECT_EQ(b1->getCheckList(), checklist);

    // The windows ask by name.
    for (GNObject* item : { static_cast<GNObject*>(b1a), static_cast<GNObject*>(b1) }) {
        // The check is on the selector's text, since callers that look a method up by name find
        // out about a misspelt or unregistered one only at run time.
        EXPECT_TRUE(item->respondsToSelector("getCheckList"));
        EXPECT_TRUE(item->respondsToSelector("getReportTitle"));
    }

    // A chapter outside any checklist has none; neither has a tree whose
    // top chapter another checklist replaced.
    EXPECT_EQ(GNBetaChecklistChapter::create()->getCheckList(), nullptr);
    // Holds on to the old root while the checklist replaces it, because the checks after the
    // replacement still use both root and b1a.
    GNRef<GNBetaChecklistChapter> kept(root);
    checklist->setRootChapter(GNBetaChecklistChapter::create());
    // Only the root's owner is cleared. B1a still has its own owner B1, yet it finds no checklist,
    // because the chain above it now ends at the old root.
    EXPECT_EQ(root->getOwner(), nullptr);
    EXPECT_EQ(b1a->getCheckList(), nullptr);
}

// Runs one chapter through a series of additions and removals and checks the number of items after
// each. Things a chapter does not take must leave the count as it was, and the owner links must
// follow what the chapter holds.
TEST_F(GNBetaChecklistTest, AChapterHoldsEachChapterOrLineOnce)
{
    GNBetaChecklistChapter* chapter = GNBetaChecklistChapter::create();
    GNBetaChecklistLine* line = GNBetaChecklistLine::lineWithTitle(str("Loads a bank"));
    GNBetaChecklistChapter* sub = GNBetaChecklistChapter::create();
    // One step and the number of items expected after it. The text names the step in the trace, so
    // that a failing count can be matched to its step.
    struct Step {
        const char* what;
        GNObject* added;
        GNObject* removed;
        int32_t count;
    };
    // The steps work on the same chapter, so the counts build on one another and the order
    // matters. The line brings the count to 1, the repeated line, the state and the chapter itself
    // leave it there, the sub-chapter makes it 2, removing a foreign line keeps 2, and removing
    // the held line gives 1.
    const Step steps[] = {
        { "a line", line, nullptr, 1 },
        { "the same line again", line, nullptr, 1 },
        { "null", nullptr, nullptr, 1 },
        { "something else than chapters and lines", GNBetaChecklistState::create(), nullptr, 1 },
        { "the chapter itself", chapter, nullptr, 1 },
        { "a sub-chapter", sub, nullptr, 2 },
        { "removing what it does not hold", nullptr, GNBetaChecklistLine::create(), 2 },
        { "removing the line", nullptr, line, 1 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.added)
            chapter->addSubitem(step.added);
        if (step.removed)
            chapter->removeSubitem(step.removed);
        EXPECT_EQ(chapter->getSubitems()->getCount(), step.count);
    }
    EXPECT_EQ(line->getOwner(), nullptr);  // removing clears the owner
    EXPECT_EQ(sub->getOwner(), chapter);

    // Replacing the contents lets go of the old ones' owner links.
    chapter->setSubitems(GNList::createWithObjects(line));
    // The new list holds only the line, whose owner link the earlier removal had cleared. Both
    // directions are thus seen in one call: the sub-chapter loses its owner and the line gets one
    // again.
    EXPECT_EQ(sub->getOwner(), nullptr);
    EXPECT_EQ(line->getOwner(), chapter);
    EXPECT_EQ(chapter->getSubitems()->getCount(), 1);
}

// Compares keys, titles and states index by index. The order is part of what is checked, since the
// state cell of the window offers the keys in this same sequence.
TEST_F(GNBetaChecklistTest, TheSharedStatesComeInTheirOrder)
{
    // Key and title are separate columns because they differ in one row: the key "not set" belongs
    // to the state whose title is empty.
    struct Row {
        const char* key;
        const char* title;
        bool needsBugReport;
    };
    // Only "ok" does without a bug report. The state "not set" asks for one just as the three
    // kinds of fault do.
    const Row rows[] = {
        { "ok", "ok", false },
        { "cosmetic", "cosmetic", true },
        { "malfunction", "malfunction", true },
        { "crash", "crash", true },
        { "not set", "", true },
    };
    GNList* keys = GNBetaChecklistState::getStateKeys();
    GNList* states = GNBetaChecklistState::getSharedStates();
    ASSERT_EQ(keys->getCount(), 5);
    ASSERT_EQ(states->getCount(), 5);
    // The same index is used for the table, the key list and the state list, so a state moved in
    // one of them alone fails here.
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(textOf(static_cast<GNString*>(keys->getObjectAtIndex(i))), rows[i].key);
        GNBetaChecklistState* state = GNBetaChecklistState::stateForKey(str(rows[i].key));
        ASSERT_NE(state, nullptr);
        // Compares pointers. A lookup must give the shared object itself, since other tests
        // compare a line's state by identity.
        EXPECT_EQ(state, states->getObjectAtIndex(i));
        EXPECT_EQ(textOf(state->getTitle()), rows[i].title);
        EXPECT_EQ(state->getNeedsBugReport(), rows[i].needsBugReport);
        // Looking up by title must lead back to the same object. The empty title counts as a title
        // too and finds the state of the key "not set".
        EXPECT_EQ(GNBetaChecklistState::sharedStateWithTitle(str(rows[i].title)), state);
    }
    EXPECT_EQ(GNBetaChecklistState::stateForKey(str("broken")), nullptr);
    // A null key is answered like an unknown one, with null, so callers may pass on a missing key
    // without checking it first.
    EXPECT_EQ(GNBetaChecklistState::stateForKey(nullptr), nullptr);
    EXPECT_EQ(GNBetaChecklistState::sharedStateWithTitle(str("broken")), nullptr);
}

// The pool answers the shared states, by method, by name and by key; a
// list handed to it by key changes nothing, as no key reaches its member.
TEST_F(GNBetaChecklistTest, TheObjectPoolAnswersTheSharedStatesOnly)
{
    // The pool is asked three ways and then written to two ways, and after the writes it is asked
    // by key again.
    GNBetaChecklistObjectPool* pool = GNBetaChecklistObjectPool::create();
    GNList* shared = GNBetaChecklistState::getSharedStates();
    // Compares each entry by pointer with the shared list. An assertion that fails in here leaves
    // only this lambda, so the later ways of asking are still tried, and the trace text tells
    // which one failed.
    auto expectShared = [shared](GNObject* answer, const char* how) {
        SCOPED_TRACE(how);
        auto* list = dynamic_cast<GNList*>(answer);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getCount(), shared->getCount());
        for (int32_t i = 0; i < shared->getCount(); ++i)
            EXPECT_EQ(list->getObjectAtIndex(i), shared->getObjectAtIndex(i)) << i;
    };
    expectShared(pool->getStates(), "method");
    // Calls getStates through its name instead of directly, which works only if the class makes
    // the method known under that text.
    GNMethodInvocation* byName
        = GNMethodInvocation::createWithTargetSelectorAndSignature(pool, "getStates", "@", nullptr);
    ASSERT_TRUE(byName->invoke());
    // After invoke the answer is read back from the invocation's argument list, where it stands at
    // index 0.
    expectShared(byName->getArguments()->getObjectAtIndex(0), "by name");
    expectShared(pool->getValueForKey(str("states")), "by key");

    // Both answers are no, so access by key may not fall back to the member itself and has to go
    // through the methods of the pool.
    EXPECT_FALSE(pool->canAccessValuesDirectly());
    EXPECT_FALSE(pool->canAccessKeyDirectly(str("states")));
    // A state that is not among the shared ones. If either write below got through, the list would
    // differ from the shared one in count or in content.
    GNBetaChecklistState* stranger = GNBetaChecklistState::create();
    stranger->setTitle(str("stranger"));
    // Tries both ways of writing by key: replacing the whole list, and adding one object to it.
    pool->setValueForKey(GNList::createWithObjects(stranger), str("states"));
    pool->addObjectToRelationshipWithKey(stranger, str("states"));
    expectShared(pool->getValueForKey(str("states")), "after writes by key");
    // The stored member stays untouched: a direct read would find nothing.
    EXPECT_EQ(pool->getValueForKey(str("_states")), nullptr);
}

// The report title is made of the checklist's file name and the state's title, joined by " / "
// when both are there. An empty part is left out together with the separator. A line that has
// sub-lines does not follow this rule and answers its own title.
TEST_F(GNBetaChecklistTest, ALinesReportTitleNamesTheChecklistAndTheState)
{
    // One combination of file name, state and place in the tree. The two flags say whether the
    // line keeps its owner and whether it gets a sub-line.
    struct Case {
        const char* what;
        const char* fileName;  // null: not set
        const char* stateKey;  // null: none
        bool inChecklist;
        bool hasSubline;
        const char* expected;
    };
    // With "Beta 3" and "crash" the title is "Beta 3 / crash". With "not set" the state is there
    // but its title is empty, so the result is "Beta 3", the same as with no state. With neither
    // part the title is empty text.
    const Case cases[] = {
        { "a crash without a file name", nullptr, "crash", true, false, "crash" },
        { "a crash in a named checklist", "Beta 3", "crash", true, false, "Beta 3 / crash" },
        { "no state in a named checklist", "Beta 3", nullptr, true, false, "Beta 3" },
        { "the untitled state adds nothing", "Beta 3", "not set", true, false, "Beta 3" },
        { "outside any checklist", "Beta 3", "ok", false, false, "ok" },
        { "nothing at all", nullptr, nullptr, true, false, "" },
        { "a line with sub-lines answers its title", "Beta 3", "crash", true, true, "Parent line" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new checklist for each case, because the cases change the line's owner, state and
        // sub-lines, which would otherwise carry over.
        GNBetaChecklist* checklist = GNBetaChecklist::create();
        checklist->setFromTemplate(chapterTemplate("Top", { chapterTemplate("A", { lineTemplate("Parent line") }) }));
        if (c.fileName)
            checklist->setFileName(str(c.fileName));
        // Fetches the first line of the first chapter, which setFromTemplate made from "Parent
        // line".
        auto* line = itemAt<GNBetaChecklistLine>(itemAt<GNBetaChecklistChapter>(checklist->getRootChapter(), 0), 0);
        ASSERT_NE(line, nullptr);
        // Clearing the owner cuts the line off from its checklist. The file name "Beta 3" is still
        // set on the checklist but can no longer be reached, so only "ok" remains.
        if (!c.inChecklist)
            line->setOwner(nullptr);
        if (c.stateKey)
            line->setState(GNBetaChecklistState::stateForKey(str(c.stateKey)));
        // The sub-line is added after the state is set, so this case has both. The expected
        // "Parent line" shows that having sub-lines outweighs the file name and the state.
        if (c.hasSubline)
            line->addSubitem(GNBetaChecklistLine::lineWithTitle(str("Child")));
        EXPECT_EQ(textOf(line->getReportTitle()), c.expected);
    }
}

// Every line of A and B1 in its own state, with notes and reports.
GNBetaChecklist* checklistWithVerdicts(const std::vector<const char*>& stateKeys)
{
    // Chapter A starts empty and gets one line template per key, since the number of lines depends
    // on the caller's list.
    GNBetaChecklistChapterTemplate* lines = chapterTemplate("A", {});
    for (size_t i = 0; i < stateKeys.size(); ++i)
        lines->addSubitem(lineTemplate(("Line " + std::to_string(i)).c_str()));
    GNBetaChecklist* checklist = GNBetaChecklist::create();
    // Chapter B1 is left without lines on purpose, so that a file made from this checklist also
    // holds an empty chapter two levels down.
    checklist->setFromTemplate(chapterTemplate("Top", { lines, chapterTemplate("B", { chapterTemplate("B1", {}) }) }));
    checklist->setFileName(str("Beta 3"));
    auto* a = itemAt<GNBetaChecklistChapter>(checklist->getRootChapter(), 0);
    // States, notes and reports belong to lines and not to templates, so they can only be set
    // after setFromTemplate has made the lines. A null key leaves the line without a state.
    for (size_t i = 0; i < stateKeys.size(); ++i) {
        auto* line = itemAt<GNBetaChecklistLine>(a, static_cast<int32_t>(i));
        line->setState(stateKeys[i] ? GNBetaChecklistState::stateForKey(str(stateKeys[i])) : nullptr);
        // The index is part of the text, as it is in the title and the report. Two lines whose
        // contents got swapped or shared on the way through a file would therefore be noticed.
        line->setDescription(GNString::createWithFormat("seen %d", static_cast<int>(i)));
        line->setTodo(str("retry with 96 kHz"));
        line->getBugReport()->setBugReport(GNString::createWithFormat("report %d", static_cast<int>(i)));
    }
    // The list of keys must hold at least one entry, as this fetches the first line and uses it
    // without a check.
    auto* first = itemAt<GNBetaChecklistLine>(a, 0);
    first->addSubitem(GNBetaChecklistLine::lineWithTitle(str("Sub-line")));
    return checklist;
}

// The five state keys in their shared order, then null for a line without a state. The last two
// look alike in the window, but "not set" is a real state object and null is none, and a file has
// to keep them apart.
const std::vector<const char*> kVerdicts = { "ok", "cosmetic", "malfunction", "crash", "not set", nullptr };

// A checklist saved and read again keeps its tree, its texts, the attached
// reports and every line's state; both the plain and the compressed file
// read.
TEST_F(GNBetaChecklistTest, AChecklistFileKeepsTheTreeTextsReportsAndStates)
{
    // Everything checked after reading comes from this one checklist. Its texts are numbered by
    // line, so the expected values below can be built from the index.
    GNBetaChecklist* checklist = checklistWithVerdicts(kVerdicts);
    GNData* data = GNBetaChecklist::createFileDataForChecklist(checklist);
    ASSERT_NE(data, nullptr);
    // The archive is taken as text, so that its form can be checked with plain searches before it
    // is read again.
    const std::string text = bytesOf(data);
    // Written uncompressed, each state with a dictionary of its own.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    // Looks for the key under which a line stores its state and for the class name of the state.
    // Without both, the states would not have been written as objects of their own.
    EXPECT_NE(text.find("<key>@state</key>"), std::string::npos);
    EXPECT_NE(text.find("<string>GNBetaChecklistState</string>"), std::string::npos);

    struct Form {
        const char* what;
        GNData* data;
    };
    // Both forms hold the same bytes, once as written and once packed with bzip2. The reader gets
    // no hint which one it is given and has to tell them apart by itself.
    const Form forms[] = {
        { "plain", data },
        { "compressed", GNBzip2Compressor::getSharedCompressor()->compressData(data) },
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        GNBetaChecklist* read = GNBetaChecklist::createChecklistWithFileData(form.data);
        ASSERT_NE(read, nullptr);
        // The file name is part of the checklist's data, so it comes back although no file path is
        // involved here.
        EXPECT_EQ(textOf(read->getFileName()), "Beta 3");
        GNBetaChecklistChapter* root = read->getRootChapter();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getOwner(), read);
        ASSERT_EQ(root->getSubitems()->getCount(), 2);
        auto* a = itemAt<GNBetaChecklistChapter>(root, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->getSubitems()->getCount(), static_cast<int32_t>(kVerdicts.size()));
        // Goes through the lines in the order of kVerdicts, so position, title and state are
        // checked against the same index.
        for (size_t i = 0; i < kVerdicts.size(); ++i) {
            SCOPED_TRACE(kVerdicts[i] ? kVerdicts[i] : "no state");
            auto* line = itemAt<GNBetaChecklistLine>(a, static_cast<int32_t>(i));
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(textOf(line->getTitle()), "Line " + std::to_string(i));
            // The very shared state, not a copy.
            EXPECT_EQ(line->getState(), kVerdicts[i] ? GNBetaChecklistState::stateForKey(str(kVerdicts[i])) : nullptr);
            EXPECT_EQ(textOf(line->getDescription()), "seen " + std::to_string(i));
            EXPECT_EQ(textOf(line->getTodo()), "retry with 96 kHz");
            ASSERT_NE(line->getBugReport(), nullptr);
            EXPECT_EQ(textOf(line->getBugReport()->getBugReport()), "report " + std::to_string(i));
            // Owner links must be in place again after reading. The report points to its line, the
            // line to its chapter, and from there the checklist just read is found, not the one
            // that was written.
            EXPECT_EQ(line->getBugReport()->getOwner(), line);
            EXPECT_EQ(line->getOwner(), a);
            EXPECT_EQ(line->getCheckList(), read);
        }
        // The first line is the one that checklistWithVerdicts gave a sub-line. This shows that
        // lines nested within lines are read too, not only lines within chapters.
        GNList* sublines = itemAt<GNBetaChecklistLine>(a, 0)->getSubitems();
        ASSERT_EQ(sublines->getCount(), 1);
        auto* subline = dynamic_cast<GNBetaChecklistLine*>(sublines->getObjectAtIndex(0));
        ASSERT_NE(subline, nullptr);
        EXPECT_EQ(textOf(subline->getTitle()), "Sub-line");
        EXPECT_EQ(subline->getOwner(), itemAt<GNBetaChecklistLine>(a, 0));
        // The sub-line has no chapter as its direct owner. It finds the checklist through the line
        // above it.
        EXPECT_EQ(subline->getCheckList(), read);
        // The empty chapter inside B must not be dropped for having no lines.
        auto* b1 = itemAt<GNBetaChecklistChapter>(itemAt<GNBetaChecklistChapter>(root, 1), 0);
        ASSERT_NE(b1, nullptr);
        EXPECT_EQ(textOf(b1->getTitle()), "B1");
        EXPECT_EQ(b1->getCheckList(), read);
    }
}

// A state title no shared state has reads as no state, and so does a bare
// reference to an object the file does not hold (how states used to be
// written); the rest of the checklist reads.
TEST_F(GNBetaChecklistTest, AStateTheProgramDoesNotKnowReadsAsNone)
{
    // Only one line is written, with the state "crash", so the first match of each search below
    // belongs to that line's state.
    const std::string text = bytesOf(GNBetaChecklist::createFileDataForChecklist(checklistWithVerdicts({ "crash" })));
    // Finds the key of the state first, then searches for the number from there. An earlier
    // integer in the file would belong to something else.
    const size_t reference = text.find("<key>@state</key>");
    ASSERT_NE(reference, std::string::npos);
    const size_t numberStart = text.find("<integer>", reference);
    const size_t numberEnd = text.find("</integer>", reference);
    ASSERT_NE(numberStart, std::string::npos);
    ASSERT_NE(numberEnd, std::string::npos);
    std::string unknownTitle = text;
    // Changes the title of the state inside the file. Titles are what a state is recognised by on
    // reading, so this makes it one that no shared state has.
    const size_t title = unknownTitle.find("<string>crash</string>");
    ASSERT_NE(title, std::string::npos);
    // 22 is the length of the text being replaced: 8 characters for the opening tag, 5 for "crash"
    // and 9 for the closing tag. It must be changed together with the search text above.
    unknownTitle.replace(title, 22, "<string>exploded</string>");
    std::string bareNumber = text;
    // Replaces from the opening tag up to, but not including, the closing one. A reference such as
    // <integer>12</integer> becomes <integer>999</integer>, and the file stays well formed.
    bareNumber.replace(numberStart, numberEnd - numberStart, "<integer>999");
    // Both changed texts start from the same original, so each has just one thing wrong with it.
    for (const std::string* changed : { &unknownTitle, &bareNumber }) {
        SCOPED_TRACE(changed == &unknownTitle ? "an unknown title" : "a bare number");
        GNBetaChecklist* read = GNBetaChecklist::createChecklistWithFileData(
            GNData::createWithBytes(changed->data(), static_cast<int64_t>(changed->size())));
        ASSERT_NE(read, nullptr);
        // The rest of the line must have been read in spite of its state. The checks below look at
        // the title and the description before the missing state.
        auto* line = itemAt<GNBetaChecklistLine>(itemAt<GNBetaChecklistChapter>(read->getRootChapter(), 0), 0);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(textOf(line->getTitle()), "Line 0");
        EXPECT_EQ(textOf(line->getDescription()), "seen 0");
        EXPECT_EQ(line->getState(), nullptr);
    }
}

// Gives the reader one file for each way of not being a checklist. It must answer null each time
// and log a text that tells the reasons apart, so the check is on the log as well as on the
// answer.
TEST_F(GNBetaChecklistTest, FilesThatHoldNoChecklistOpenNothingAndSayWhy)
{
    // The archiver writes any of these objects as the root, which makes it possible to produce
    // files that createFileDataForChecklist would not.
    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    GNBetaChecklist* strayTemplate = checklistWithVerdicts({ "ok" });
    // Adds to the list itself instead of calling addSubitem, which turns away what is neither a
    // chapter nor a line. The same detour is used for the state below.
    strayTemplate->getRootChapter()->getSubitems()->addObject(lineTemplate("stray"));
    GNBetaChecklist* strayState = checklistWithVerdicts({ "ok" });
    strayState->getRootChapter()->getSubitems()->addObject(GNBetaChecklistState::create());
    // A checklist that never got a template and so has no root chapter.
    GNBetaChecklist* noChapters = GNBetaChecklist::create();
    GNData* compressed = GNBzip2Compressor::getSharedCompressor()->compressData(
        GNBetaChecklist::createFileDataForChecklist(checklistWithVerdicts({ "ok" })));
    // Half of a valid compressed file. Its beginning still looks like bzip2, so the reader tries
    // to unpack it and fails there, before the archive inside is looked at.
    GNData* cutCompressed = GNData::createWithBytes(compressed->bytes(), compressed->getLength() / 2);
    struct Case {
        const char* what;
        GNData* data;
        const char* said;
    };
    // The expected texts show at which point a file is refused. Chapters and bug reports do occur
    // in checklist files, so such a root is read and then named in the message. An environment or
    // a template line does not occur there, so the whole root counts as unreadable. A state is
    // readable but has no place among the chapters, which is found only when the tree is checked.
    const Case cases[] = {
        { "a chapter at the root", writer->getDataForRootObject(GNBetaChecklistChapter::create()),
            "its root is GNBetaChecklistChapter" },
        { "a bug report at the root", writer->getDataForRootObject(GNBugReport::create()),
            "its root is GNBugReport" },
        { "a class outside the checklist's", writer->getDataForRootObject(GNBetaChecklistEnvironment::create()),
            "its root is not readable" },
        { "a template line inside", writer->getDataForRootObject(strayTemplate), "its root is not readable" },
        { "a state among the chapters", writer->getDataForRootObject(strayState), "holds something else" },
        { "no chapters", writer->getDataForRootObject(noChapters), "has no chapters" },
        { "a cut bzip2 stream", cutCompressed, "cannot be decompressed" },
        { "text", GNData::createWithBytes("hello", 5), "its root is not readable" },
        { "nothing", GNData::createWithBytes("", 0), "its root is not readable" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.data, nullptr);
        // A new capture for each case, so that a message from the case before cannot satisfy this
        // one.
        LogCapture log;
        EXPECT_EQ(GNBetaChecklist::createChecklistWithFileData(c.data), nullptr);
        EXPECT_TRUE(log.contains(c.said));
    }
}

// The counterpart for template files. One good file is read first, which shows that the writer and
// the path work, so the refusals after it come from what the files hold.
TEST_F(GNBetaChecklistTest, ATemplateFileMakesTemplatesOnly)
{
    TemporaryFolder folder;
    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    ASSERT_TRUE(writer->writeRootObjectToFilePath(sampleTemplate("Beta 3"), pathOf(folder / "good.bctemplate")));
    ASSERT_TRUE(writer->writeRootObjectToFilePath(lineTemplate("alone"), pathOf(folder / "line.bctemplate")));
    ASSERT_TRUE(
        writer->writeRootObjectToFilePath(checklistWithVerdicts({ "ok" }), pathOf(folder / "checklist.bctemplate")));
    GNBetaChecklistChapterTemplate* stray = sampleTemplate(nullptr);
    // Puts a finished line where a line template belongs. The class is foreign to a template file,
    // so the root cannot be read at all.
    stray->getSubitems()->addObject(GNBetaChecklistLine::create());
    ASSERT_TRUE(writer->writeRootObjectToFilePath(stray, pathOf(folder / "stray.bctemplate")));
    // A text among a chapter's items, where only templates may be.
    GNBetaChecklistChapterTemplate* strayTemplate = sampleTemplate(nullptr);
    // The text goes into chapter A, one level below the root, so the check has to go down the tree
    // and cannot stop at the root's own items.
    static_cast<GNBetaChecklistChapterTemplate*>(strayTemplate->getSubitems()->getObjectAtIndex(0))
        ->getSubitems()
        ->addObject(str("stray"));
    ASSERT_TRUE(writer->writeRootObjectToFilePath(strayTemplate, pathOf(folder / "stray-template.bctemplate")));

    GNBetaChecklistChapterTemplate* good = GNBetaChecklistChapterTemplate::createWithContentsOfFile(
        pathOf(folder / "good.bctemplate"));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(textOf(good->getDefaultFileName()), "Beta 3");
    ASSERT_EQ(good->getSubitems()->getCount(), 2);

    struct Case {
        const char* file;
        const char* said;
    };
    // A line template is readable in a template file but is no chapter, so it is refused by name
    // as the root. A text is readable too, since titles are texts, and is therefore caught only
    // when the items are checked. The last file was never written.
    const Case cases[] = {
        { "line.bctemplate", "its root is GNBetaChecklistLineTemplate" },
        { "checklist.bctemplate", "its root is not readable" },
        { "stray.bctemplate", "its root is not readable" },
        { "stray-template.bctemplate", "something else than chapter and line templates" },
        { "missing.bctemplate", "does not exist" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        EXPECT_EQ(GNBetaChecklistChapterTemplate::createWithContentsOfFile(pathOf(folder / c.file)), nullptr);
        EXPECT_TRUE(log.contains(c.said));
    }
}

// A default file name from the template is used as it is, and the version is then ignored. Without
// one the name is made from the program and its version.
TEST_F(GNBetaChecklistTest, ANewChecklistIsProposedUnderItsTemplatesName)
{
    GNBetaChecklist* named = GNBetaChecklist::create();
    named->setFromTemplate(sampleTemplate("Orvo Beta 3"));
    GNBetaChecklist* unnamed = GNBetaChecklist::create();
    unnamed->setFromTemplate(sampleTemplate(nullptr));
    struct Case {
        const char* what;
        GNBetaChecklist* checklist;
        const char* version;
        const char* expected;
    };
    // The version "2.0 beta 1" loses its spaces and follows the program's name after an
    // underscore: "Orvo" gives "Orvo_2.0beta1.gnbc". A null version is replaced by "1".
    const Case cases[] = {
        { "the template's name", named, "2.0 beta 1", "Orvo Beta 3.gnbc" },
        { "program and version without spaces", unnamed, "2.0 beta 1", "Orvo_2.0beta1.gnbc" },
        { "no version", unnamed, nullptr, "Orvo_1.gnbc" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(GNBetaChecklistDocument::getProposedFileName(c.checklist, str("Orvo"),
                      c.version ? str(c.version) : nullptr)),
            c.expected);
    }
}

// Saving answers what the atomic write did: a failure leaves the old file
// as it was and the document edited; a success leaves it clean.
TEST_F(GNBetaChecklistTest, AFailedSaveKeepsTheOldFile)
{
    TemporaryFolder folder;
    const auto target = folder / "beta.gnbc";
    // Three known bytes that are not a checklist, so that any change to the file, even emptying
    // it, is noticed afterwards.
    writeBytes(target, { 'o', 'l', 'd' });
    GNBetaChecklistDocument* document = GNBetaChecklistDocument::create();
    // The document needs its path from the start. Without a file it would count as edited anyway,
    // and the checks of the edited state below would prove nothing.
    document->setFilePath(pathOf(target));
    // No checklist: nothing to write.
    EXPECT_FALSE(document->writeToFile(pathOf(target)));
    EXPECT_EQ(readBytes(target), (std::vector<uint8_t> { 'o', 'l', 'd' }));

    document->setChecklist(checklistWithVerdicts({ "malfunction" }));
    // Gives the environment two known values, since saving writes them into the checklist's system
    // description. Only these two appear there, each on a line of its own, because the other
    // fields are empty.
    GNBetaChecklistEnvironment::getSharedEnvironment()->setComputer(str("studio-pc"));
    GNBetaChecklistEnvironment::getSharedEnvironment()->setRam(str("1024 MB"));
    // Registers an undo step to make the document count as edited, which the assertion below
    // confirms before the failing saves begin.
    document->getUndoManager()->registerUndoWithTarget(UndoStep::create(), "touch", "v");
    document->getUndoManager()->closeCurrentFrame();
    ASSERT_TRUE(document->isDocumentEdited());

    // The write can fail while the new contents are being written or when the finished file is to
    // take the old one's place. The old file has to survive both.
    const PlatformFileSystem::AtomicWriteStep steps[]
        = { PlatformFileSystem::AtomicWriteStep::Writing, PlatformFileSystem::AtomicWriteStep::Renaming };
    for (auto step : steps) {
        // The failure applies to the next write only, so it is set again in each pass. The save
        // after the loop runs without one.
        PlatformFileSystem::failNextAtomicWriteForTesting(ENOSPC, step);
        EXPECT_FALSE(document->writeToFile(pathOf(target)));
        EXPECT_EQ(readBytes(target), (std::vector<uint8_t> { 'o', 'l', 'd' }));
        EXPECT_TRUE(document->isDocumentEdited());
    }

    // The same call as in the loop, now without a failure. The document was still edited, so the
    // clean state that follows is the work of this save.
    ASSERT_TRUE(document->writeToFile(pathOf(target)));
    EXPECT_FALSE(document->isDocumentEdited());
    // A successful save also notes its path in the preferences under this key.
    EXPECT_EQ(textOf(static_cast<GNString*>(preferences->getObjectForKey(str("lastSavedBetaCheckList")))),
        target.string());
    // Saving takes this machine's description.
    EXPECT_EQ(textOf(document->getChecklist()->getSystemDescription()), "Computer:studio-pc\nRAM:1024 MB");

    // Reads into a second document, so that what is checked below can only have come from the
    // file.
    GNBetaChecklistDocument* reopened = GNBetaChecklistDocument::create();
    ASSERT_TRUE(reopened->readFromFile(pathOf(target)));
    GNBetaChecklist* read = reopened->getChecklist();
    ASSERT_NE(read, nullptr);
    auto* line = itemAt<GNBetaChecklistLine>(itemAt<GNBetaChecklistChapter>(read->getRootChapter(), 0), 0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->getState(), GNBetaChecklistState::stateForKey(str("malfunction")));
    // The description was stored in the file with the checklist and is not just a value of the
    // document that saved it.
    EXPECT_EQ(textOf(read->getSystemDescription()), "Computer:studio-pc\nRAM:1024 MB");
    EXPECT_FALSE(reopened->addsToRecentFiles());
    EXPECT_EQ(textOf(reopened->getFileType()->getDefaultExtension()), "gnbc");
    EXPECT_EQ(textOf(GNBetaChecklistDocument::getTemplateFileType()->getDefaultExtension()), "bctemplate");
    EXPECT_EQ(textOf(GNBetaChecklistDocument::getTemplateFileType()->getName()), "Beta Checklist File Template Format");
    // Without a file a checklist counts as edited.
    EXPECT_TRUE(GNBetaChecklistDocument::create()->isDocumentEdited());
}

} // namespace

// An application whose resources hold the checklist template it is given.
class ChecklistApplication : public GNApplication {
    GN_DECLARE_CLASS(ChecklistApplication)
public:
    // Answers templatePath when a "bctemplate" is asked for under the application's own title, and
    // leaves other requests to the base class. Only the first of the given types is looked at. The
    // path is handed out whether or not a file exists there, which lets a test play a program
    // without its template.
    GNFilePath* getResourcePathForTypes(GNString* name, GNList* types) override
    {
        auto* type = types && types->getCount() > 0 ? dynamic_cast<GNString*>(types->getObjectAtIndex(0)) : nullptr;
        if (!templatePath.empty() && name && name->isEqual(getTitle()) && type && type->isEqualToCString("bctemplate"))
            return GNFilePath::createWithPosixPath(GNString::createWithCString(templatePath.c_str()));
        return GNApplication::getResourcePathForTypes(name, types);
    }
    // While this is empty, the lookup above goes to the base class. Tests may change it at any
    // time to switch the template.
    std::string templatePath;
};

GN_DEFINE_CLASS(ChecklistApplication, GNApplication) { }

namespace {

// Runs the checklist commands and windows in an application that finds its template where the test
// says. The helpers below open a checklist and find rows and columns by name, so that the tests do
// not depend on row numbers.
class GNBetaChecklistApplicationTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        useTestPreferences();
        GNBetaChecklistEnvironment::resetSharedEnvironment();
        PlatformRegistry::useBackend("memory");
        // The program's definitions lie in the "Resources" folder beside it.
        std::string program = PlatformProcess::getProgramPath();
        // Cuts the program's name off its path at the last slash: "/build/tests/program" gives
        // "/build/tests/Resources".
        std::string resources = program.substr(0, program.rfind('/')) + "/Resources";
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(str(resources.c_str())));
    }

    void TearDown() override
    {
        // The controller is dropped before the environment, because its display group holds the
        // shared environment object that the next line resets.
        GNBetaChecklistEnvironmentController::resetSharedController();
        GNBetaChecklistEnvironment::resetSharedEnvironment();
        WindowTest::TearDown();
    }

    // A checklist of the sample template in its document and window, as
    // "Open Check-List" shows it, its chapters unfolded.
    GNBetaChecklistController* openChecklistWindow(GNBetaChecklistDocument** documentOut = nullptr)
    {
        // The new document has no file path, so it counts as edited until a test gives it one.
        GNBetaChecklistDocument* document = GNBetaChecklistDocument::create();
        GNBetaChecklist* checklist = GNBetaChecklist::create();
        checklist->setFromTemplate(sampleTemplate("Beta 3"));
        document->setChecklist(checklist);
        // Adding the document to the application is what should give it its window. The lines
        // below expect exactly one window controller and answer null otherwise, which the tests
        // assert on before they use it.
        application->addDocument(document);
        if (documentOut)
            *documentOut = document;
        GNList* controllers = document->getWindowControllers();
        if (!controllers || controllers->getCount() != 1)
            return nullptr;
        auto* controller = dynamic_cast<GNBetaChecklistController*>(controllers->getObjectAtIndex(0));
        if (!controller)
            return nullptr;
        // Unfolding a row adds its items below it, which unfold in turn.
        GNOutlineView* outline = controller->getOutlineView();
        // The number of rows is asked for again in each pass, because it grows while the loop
        // runs. It starts with A and B; unfolding A puts A1 and A2 before B, then unfolding B adds
        // B1, and unfolding that adds B1a, so the loop ends after six rows. A count taken
        // beforehand would leave B folded.
        for (int32_t row = 0; row < outline->getNumberOfRows(); ++row)
            outline->expandItem(outline->getItemAtRow(row));
        return controller;
    }

    // The row that shows the item titled so.
    static int32_t rowTitled(GNOutlineView* outline, const char* title)
    {
        // Searches the rows that are shown at the moment, so an item inside a folded chapter is
        // not found.
        for (int32_t row = 0; row < outline->getNumberOfRows(); ++row) {
            GNObject* item = outline->getItemAtRow(row);
            // Reads the title by key, because a row can be a chapter or a line and both have a
            // value under that key.
            GNString* shown = item ? dynamic_cast<GNString*>(item->getValueForKey(str("title"))) : nullptr;
            if (shown && textOf(shown) == title)
                return row;
        }
        // Stands for no such row. The test of the editable cells checks for it before using the
        // number.
        return -1;
    }

    static GNTableColumn* column(GNOutlineView* outline, const char* identifier)
    {
        for (int32_t i = 0; i < outline->getNumberOfColumns(); ++i) {
            GNTableColumn* candidate = outline->getColumnAtIndex(i);
            // The identifier need not be a text, so a column with another kind of identifier is
            // passed over.
            auto* name = dynamic_cast<GNString*>(candidate->getIdentifier());
            if (name && textOf(name) == identifier)
                return candidate;
        }
        return nullptr;
    }

    // detach lets the owner give up the object, so that it outlives the temporary owner made in
    // this line.
    GNApplication* makeApplication() override { return ChecklistApplication::allocAndInit().detach(); }
    // The cast is valid because makeApplication makes the application of this class.
    ChecklistApplication* checklistApplication() { return static_cast<ChecklistApplication*>(application); }
};

// "newBetaCheckList" makes a checklist from the program's template and saves
// it at once under the chosen name; without a template the command is off
// and does nothing.
TEST_F(GNBetaChecklistApplicationTest, ANewChecklistComesFromTheProgramsTemplate)
{
    // The frame window is made before anything opens a document window. The window tests below
    // start in the same way.
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    TemporaryFolder folder;
    GNAction* newChecklist = GNAction::createWithName(str("newBetaCheckList"));

    // The lookup answers this path, but no file was written there. The command must go by the file
    // and not merely by having a path.
    checklistApplication()->templatePath = (folder / "missing.bctemplate").string();
    EXPECT_FALSE(application->validateAction(str("newBetaCheckList")));
    EXPECT_FALSE(application->validateAction(str("openBetaCheckList")));
    // Performs the action although it was just reported as not available, to show that it does
    // nothing even when called directly.
    application->performAction(newChecklist);
    EXPECT_EQ(application->getDocuments()->getCount(), 0);

    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    // Switches the template on in the running application. The command has to look it up again and
    // may not remember the earlier answer.
    checklistApplication()->templatePath = (folder / "program.bctemplate").string();
    ASSERT_TRUE(writer->writeRootObjectToFilePath(sampleTemplate("Beta 3"), pathOf(folder / "program.bctemplate")));
    EXPECT_TRUE(application->validateAction(str("newBetaCheckList")));
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    // Removes requests left by earlier use of the backend, since the test later expects exactly
    // one.
    dialogs->clearRequests();
    const auto saved = folder / "chosen.gnbc";
    // The answer has to be ready before the action is performed, as the save panel is asked while
    // the action runs. It says that the user agreed and chose this path.
    dialogs->scriptAnswer({ true, { saved.string() } });
    application->performAction(newChecklist);

    ASSERT_EQ(application->getDocuments()->getCount(), 1);
    auto* document = dynamic_cast<GNBetaChecklistDocument*>(application->getDocuments()->getObjectAtIndex(0));
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->getChecklist(), nullptr);
    EXPECT_EQ(textOf(document->getChecklist()->getDefaultFileName()), "Beta 3");
    // The save panel proposed the template's name.
    std::vector<PlatformFileChooserRequest> requests = dialogs->getRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, "Beta 3.gnbc");
    // Saved at once, and it reads back.
    EXPECT_FALSE(document->isDocumentEdited());
    // Reads the file that was chosen in the panel, not the proposed name, so it also shows that
    // the choice was followed.
    GNBetaChecklist* read = GNBetaChecklist::createChecklistWithFileData(
        GNData::createWithContentsOfFilePath(pathOf(saved)));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getRootChapter()->getSubitems()->getCount(), 2);
    document->closeAllWindows();
}

// The tested program's preferences come from the registry path the template
// names when it exists; a missing path is read, not created, and the
// program's own preferences stand in, after the log line.
TEST_F(GNBetaChecklistApplicationTest, TheTestedProgramsPreferencesAreReadWithoutCreatingAnything)
{
    // The running test's name is part of the path, which keeps its keys apart from those of other
    // tests.
    const std::string base = "Software\\Tested\\" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Writes one value below the "prefs" key. The "missing" key beside it is never written, and
    // the last check depends on that.
    ASSERT_TRUE(GNDictionary::createWithObjectsAndKeys(str("48000"), str("sampleRate"))
                    ->writeToRegistryPath(str(("HKEY_CURRENT_USER\\" + base + "\\prefs").c_str())));
    // Puts a recognisable value into the program's own preferences, so that the cases that fall
    // back to them can be told from the one that reads the registry.
    GNPreferences::getSharedPreferences()->setObjectForKey(str("own value"), str("ownKey"));
    struct Case {
        const char* what;
        std::string path;
        const char* contains;
        bool logged;
    };
    // The existing path gives the stored "48000" and logs nothing. The missing path gives "own
    // value" after a log line. Without a path the result is the same "own value", but there is
    // nothing to complain about, so no line is logged.
    const Case cases[] = {
        { "an existing path", "HKEY_CURRENT_USER\\" + base + "\\prefs", "48000", false },
        { "a missing path", "HKEY_CURRENT_USER\\" + base + "\\missing", "own value", true },
        { "no path at all", "", "own value", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNBetaChecklist* checklist = GNBetaChecklist::create();
        // An empty text in the table stands for a path that was not set, so null is passed on
        // instead of an empty path.
        checklist->setPrefIdentWin(c.path.empty() ? nullptr : str(c.path.c_str()));
        // The capture has to exist before the update, which is where the message is logged.
        LogCapture log;
        checklist->updateAppDataAndPreferences();
        EXPECT_NE(textOf(checklist->getPreferences()).find(c.contains), std::string::npos)
            << textOf(checklist->getPreferences());
        EXPECT_EQ(log.contains("error reading preferences file"), c.logged);
    }
    std::vector<std::string> names;
    // Asked after the loop has tried to read the missing path. A failed listing shows that reading
    // did not create the key.
    EXPECT_FALSE(PlatformRegistry::get()->getSubkeys(PlatformRegistryRoot::CurrentUser, base + "\\missing", &names));
}

} // namespace

namespace {

// The window: the outline lists the template's chapters with their lines
// (sub-lines are not shown), a "State" column edited with a combo box; the
// detail group starts empty.
TEST_F(GNBetaChecklistApplicationTest, TheChecklistWindowListsChaptersAndLines)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    GNBetaChecklistController* controller = openChecklistWindow();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isWindowVisible());
    ASSERT_NE(controller->getModuleView(), nullptr);
    GNOutlineView* outline = controller->getOutlineView();
    ASSERT_NE(outline, nullptr);
    // The two columns are found by their identifiers. Both have to exist, as the other window
    // tests pass them to the controller.
    ASSERT_NE(column(outline, "name"), nullptr);
    GNTableColumn* state = column(outline, "state");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(textOf(state->getTitle()), "State");
    EXPECT_EQ(state->getMinWidth(), 80);
    EXPECT_TRUE(state->isEditable());
    EXPECT_TRUE(state->getDataPrototypeTracksMouseDown());
    EXPECT_NE(dynamic_cast<GNComboBoxDataField*>(state->getDataPrototype()), nullptr);

    // Collects the names through the controller's own method for cell values, which is where the
    // outline gets them from.
    std::vector<std::string> rows;
    for (int32_t row = 0; row < outline->getNumberOfRows(); ++row)
        rows.push_back(textOf(dynamic_cast<GNString*>(
            controller->outlineViewGetObjectValue(outline, outline->getItemAtRow(row), column(outline, "name")))));
    // Each chapter is followed by what it holds, and the template's root is not listed. This order
    // is also the proof that openChecklistWindow has unfolded the chapters at both levels.
    EXPECT_EQ(rows, (std::vector<std::string> { "A", "A1", "A2", "B", "B1", "B1a" }));
    EXPECT_EQ(controller->getDetailGroup()->getAllObjects()->getCount(), 0);
    EXPECT_EQ(controller->getDetailGroup()->getSelectedObjects()->getCount(), 0);
}

// Selecting in the outline: a line fills the detail area, a chapter or
// nothing empties it.
TEST_F(GNBetaChecklistApplicationTest, TheDetailAreaShowsTheSelectedLineOnly)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    GNBetaChecklistController* controller = openChecklistWindow();
    ASSERT_NE(controller, nullptr);
    GNOutlineView* outline = controller->getOutlineView();
    GNDisplayGroup* detail = controller->getDetailGroup();
    // What to select and which line the detail area should then hold.
    struct Case {
        const char* selected;  // null: nothing
        const char* shown;     // null: the group is empty
    };
    // The order matters. The chapter comes right after a line, so the group has something to lose,
    // and the last case again follows a line.
    const Case cases[] = {
        { "A1", "A1" },       // a line
        { "A", nullptr },     // a chapter empties it again
        { "B1a", "B1a" },     // a line inside a sub-chapter
        { nullptr, nullptr }, // nothing selected
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected ? c.selected : "(nothing)");
        // Selecting an empty list of items takes the selection away, which selectRow cannot
        // express.
        if (c.selected)
            outline->selectRow(rowTitled(outline, c.selected));
        else
            outline->selectItems(GNList::create());
        // The controller refreshes the detail group on this action. The test sends it itself after
        // changing the selection.
        controller->performAction(GNAction::createWithName(str("selectionDidChange")));
        if (!c.shown) {
            EXPECT_EQ(detail->getAllObjects()->getCount(), 0);
            EXPECT_EQ(detail->getSelectedObject(), nullptr);
            continue;
        }
        ASSERT_EQ(detail->getAllObjects()->getCount(), 1);
        auto* line = dynamic_cast<GNBetaChecklistLine*>(detail->getSelectedObject());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(textOf(line->getTitle()), c.shown);
        // The group must hold the same object that the outline has selected. With a copy, edits in
        // the detail area would not reach the checklist.
        EXPECT_EQ(line, outline->getSelectedItem());
    }
    // The line's title is the template's: the detail area may not change it.
    GNBetaChecklistLine* line = GNBetaChecklistLine::lineWithTitle(str("L"));
    // The answer depends on the key asked for. Description and to-do text are the tester's own and
    // may be changed, the title may not.
    EXPECT_FALSE(controller->displayGroupCanEditKeyPath(detail, line, str("title")));
    EXPECT_TRUE(controller->displayGroupCanEditKeyPath(detail, line, str("description")));
    EXPECT_TRUE(controller->displayGroupCanEditKeyPath(detail, line, str("todo")));
}

// Typing into a state cell: a state key sets that shared state, anything
// else sets none; "not set" is the state with the empty title. A chapter's
// state cell neither edits nor shows anything.
TEST_F(GNBetaChecklistApplicationTest, AStateCellSetsTheSharedStateOfItsKey)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    GNBetaChecklistController* controller = openChecklistWindow();
    ASSERT_NE(controller, nullptr);
    GNOutlineView* outline = controller->getOutlineView();
    GNTableColumn* state = column(outline, "state");
    const int32_t row = rowTitled(outline, "A2");
    auto* line = dynamic_cast<GNBetaChecklistLine*>(outline->getItemAtRow(row));
    ASSERT_NE(line, nullptr);
    // What is typed, the title of the state it should set, and the text the cell shows afterwards.
    struct Case {
        const char* typed;
        const char* stateTitle;  // null: no state
        const char* shown;
    };
    // The cases run on the same line, so each must also undo the one before. "broken" follows
    // "cosmetic" and shows that an unknown key clears the state and does not keep the old one.
    // "not set" and "Crash" both leave an empty cell, but the first sets a state object and the
    // second sets none.
    const Case cases[] = {
        { "crash", "crash", "crash" },
        { "cosmetic", "cosmetic", "cosmetic" },
        { "broken", nullptr, "" },     // not a state key
        { "ok", "ok", "ok" },
        { "not set", "", "" },         // the state whose title is empty
        { "Crash", nullptr, "" },      // keys are matched exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Goes in through the method that takes over an edited cell, then the text is asked for
        // again the way the outline does it.
        controller->outlineViewSetObjectValue(outline, str(c.typed), line, state);
        if (c.stateTitle) {
            ASSERT_NE(line->getState(), nullptr);
            EXPECT_EQ(line->getState(), GNBetaChecklistState::stateForKey(str(c.typed)));
            EXPECT_EQ(textOf(line->getState()->getTitle()), c.stateTitle);
        } else {
            EXPECT_EQ(line->getState(), nullptr);
        }
        EXPECT_EQ(textOf(dynamic_cast<GNString*>(controller->outlineViewGetObjectValue(outline, line, state))),
            c.shown);
    }

    // A chapter's row and the name column refuse the value.
    auto* chapter = dynamic_cast<GNBetaChecklistChapter*>(outline->getItemAtRow(rowTitled(outline, "A")));
    ASSERT_NE(chapter, nullptr);
    controller->outlineViewSetObjectValue(outline, str("crash"), chapter, state);
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(controller->outlineViewGetObjectValue(outline, chapter, state))), "");
    // The last case, "Crash", left the line without a state. That has to hold here, so that the
    // check after the next call can show that "crash" in the name column was refused.
    ASSERT_EQ(line->getState(), nullptr);
    controller->outlineViewSetObjectValue(outline, str("crash"), line, column(outline, "name"));
    EXPECT_EQ(line->getState(), nullptr);
    EXPECT_EQ(textOf(line->getTitle()), "A2");
}

// Which cells edit, and what the state cell offers: a line's state cell
// with the state keys and its arrow; a chapter's without arrow, not editable;
// the name column never.
TEST_F(GNBetaChecklistApplicationTest, OnlyALinesStateCellEditsWithTheStateKeys)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    GNBetaChecklistController* controller = openChecklistWindow();
    ASSERT_NE(controller, nullptr);
    GNOutlineView* outline = controller->getOutlineView();
    // A cell by row title and column, whether it may be edited, and whether its arrow is drawn
    // after the controller has prepared it.
    struct Case {
        const char* row;
        const char* column;
        bool edits;
        bool arrow;
    };
    const Case cases[] = {
        { "A1", "state", true, true },    // a line's state
        { "B1a", "state", true, true },   // deeper down
        { "A", "state", false, false },   // a chapter's state
        { "B1", "state", false, false },  // a sub-chapter's state
        { "A1", "name", false, true },    // titles are the template's; the cell is left as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.column);
        const int32_t row = rowTitled(outline, c.row);
        ASSERT_GE(row, 0);
        GNTableColumn* shown = column(outline, c.column);
        // Editing and tracking the mouse have to agree. A cell that tracked but did not edit would
        // open its choices for nothing.
        EXPECT_EQ(controller->tableViewShouldEditCellInPlace(outline, row, shown), c.edits);
        EXPECT_EQ(controller->tableViewShouldTrackCellWithMouse(outline, row, shown), c.edits);
        // A state cell starts the other way round, so the delegate must set it.
        GNComboBoxDataField* cell = GNComboBoxDataField::create();
        // For a line's state cell the arrow starts switched off and must be switched on, for a
        // chapter's it is the reverse. In the name column it starts as expected and must stay that
        // way.
        cell->setDrawsArrow(std::string(c.column) == "state" ? !c.arrow : c.arrow);
        controller->tableViewWillDisplayCell(outline, row, shown, cell);
        EXPECT_EQ(cell->drawsArrow(), c.arrow);
        std::vector<std::string> choices;
        // Reads the choices from the prepared cell. A line's state cell must offer the five keys
        // in order, the others must offer nothing.
        for (int32_t i = 0; i < cell->getItems()->getCount(); ++i)
            choices.push_back(textOf(cell->getItemTitleAtIndex(i)));
        const std::vector<std::string> keys { "ok", "cosmetic", "malfunction", "crash", "not set" };
        EXPECT_EQ(choices, c.edits ? keys : std::vector<std::string>());
    }
    EXPECT_EQ(outline->getDataSource(), controller);
    EXPECT_EQ(controller->getImageForItem(outline, outline->getItemAtRow(0)), nullptr);
}

// With "autoSaveBugReport" on, an edited checklist is saved when its window
// stops being key; off, it stays edited. Saving is offered while edited.
TEST_F(GNBetaChecklistApplicationTest, LeavingTheWindowSavesOnlyWhenAutosaveIsOn)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    TemporaryFolder folder;
    // Whether the preference is on, and whether the file should exist after the window was left.
    struct Case {
        bool autosave;
        bool saved;
    };
    for (const Case c : { Case { false, false }, Case { true, true } }) {
        SCOPED_TRACE(c.autosave ? "autosave" : "no autosave");
        // Set before the window is opened in each pass. The second pass leaves the preference on,
        // which the untitled checklist after the loop makes use of.
        GNPreferences::getSharedPreferences()->setObjectForKey(GNNumber::createWithBool(c.autosave),
            str("autoSaveBugReport"));
        GNBetaChecklistDocument* document = nullptr;
        GNBetaChecklistController* controller = openChecklistWindow(&document);
        ASSERT_NE(controller, nullptr);
        const auto path = folder / (c.autosave ? "on.gnbc" : "off.gnbc");
        // With a path the new checklist no longer counts as edited, so saving is not offered yet.
        // Each pass has a file name of its own, so that one cannot find the other's file.
        document->setFilePath(pathOf(path));
        EXPECT_FALSE(controller->validateAction(str("GNSaveDocument")));
        document->getUndoManager()->registerUndoWithTarget(UndoStep::create(), "touch", "v");
        EXPECT_TRUE(document->isDocumentEdited());
        EXPECT_TRUE(controller->validateAction(str("GNSaveDocument")));
        EXPECT_TRUE(controller->validateAction(str("GNSaveDocumentAs")));
        // Calls the controller's handler directly, so the test does not need a second window to
        // take over.
        controller->windowDidResignKey();
        // File and edited state are checked together. Without autosave there is no file and the
        // document is still edited, with it the file exists and the document is clean.
        EXPECT_EQ(std::filesystem::exists(path), c.saved);
        EXPECT_EQ(document->isDocumentEdited(), !c.saved);
        // Drops the undo step, which in the pass without autosave still stands for an unsaved
        // change, before the window is closed.
        document->getUndoManager()->removeAllActions();
        document->closeAllWindows();
    }
    // An untitled checklist is not saved behind the user's back: no panel.
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    dialogs->clearRequests();
    GNBetaChecklistDocument* untitled = nullptr;
    // Autosave is still on from the last pass, and a document without a file counts as edited.
    // Only the missing path can therefore be what keeps this checklist from being saved.
    GNBetaChecklistController* controller = openChecklistWindow(&untitled);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(untitled->isDocumentEdited());
    controller->windowDidResignKey();
    // No panel may have been asked for. The document also still has no path, so it was not saved
    // under a made-up name either.
    EXPECT_TRUE(dialogs->getRequests().empty());
    EXPECT_EQ(untitled->getFilePath(), nullptr);
}

// The checklist window with a verdict chosen and a line shown in the
// detail area.
TEST_F(GNBetaChecklistApplicationTest, TheChecklistWindowShowsTheChosenState)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    GNBetaChecklistController* controller = openChecklistWindow();
    ASSERT_NE(controller, nullptr);
    GNOutlineView* outline = controller->getOutlineView();
    const int32_t row = rowTitled(outline, "A1");
    auto* line = dynamic_cast<GNBetaChecklistLine*>(outline->getItemAtRow(row));
    ASSERT_NE(line, nullptr);
    // Description and report are filled in before the line is selected, so that the detail area
    // has them when it first shows the line.
    line->setDescription(str("The window flickers"));
    line->getBugReport()->setBugReport(str("Open it twice"));
    // Sets the state through the controller, as an edit in the cell would, so that the picture
    // shows the state in its column.
    controller->outlineViewSetObjectValue(outline, str("cosmetic"), line, column(outline, "state"));
    outline->selectRow(rowTitled(outline, "A1"));
    controller->performAction(GNAction::createWithName(str("selectionDidChange")));
    ASSERT_EQ(controller->getDetailGroup()->getSelectedObject(), line);
    GNModuleView* module = controller->getModuleView();
    ASSERT_TRUE(module->isLoaded());
    // The list may be null, which counts as 0 here, so the assertion fails cleanly and the next
    // line is not reached.
    ASSERT_EQ(module->getRequiredObjects() ? module->getRequiredObjects()->getCount() : 0, 1);
    // The module that the window embeds works on the bug report of the selected line, not on the
    // line itself.
    EXPECT_EQ(module->getRequiredObjects()->getObjectAtIndex(0), line->getBugReport());
    GNRootView* root = controller->getWindow()->getRootView();
    // Draws the whole window first, so that the pixels read next show the current selection and
    // texts.
    root->displayRect(root->getBounds());
    std::shared_ptr<PlatformSurface> shown = pixelsOfWindow(controller->getWindow()->getWindowHandle());
    // The comparison answers a text that describes the difference, and an empty one means that the
    // pictures match.
    EXPECT_EQ(compareWithGolden(*shown, testDataFolder(__FILE__), "BetaChecklistWindow"), "");
}

// "Environment...": one window for the process showing the shared
// environment; hiding it stores what was typed under "environment"; closing
// only hides it.
TEST_F(GNBetaChecklistApplicationTest, TheEnvironmentWindowKeepsTheEnvironmentInThePreferences)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    application->performAction(GNAction::createWithName(str("openBetaCheckListEnvironment")));
    // The action has already opened the window. This call is used to get hold of the controller,
    // which is the same one for the whole process.
    GNBetaChecklistEnvironmentController* controller = GNBetaChecklistEnvironmentController::showSharedController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isWindowVisible());
    GNBetaChecklistEnvironment* shared = GNBetaChecklistEnvironment::getSharedEnvironment();
    ASSERT_EQ(controller->getDisplayGroup()->getAllObjects()->getCount(), 1);
    EXPECT_EQ(controller->getDisplayGroup()->getSelectedObject(), shared);

    // What the tester types goes through the group into the environment.
    controller->getDisplayGroup()->setValueForKeyOfSelectedObject(str("Lena"), str("tester"));
    controller->getDisplayGroup()->setValueForKeyOfSelectedObject(str("RME Babyface"), str("audioHardware"));
    EXPECT_EQ(textOf(shared->getTester()), "Lena");
    // Closing is what triggers the storing here. The window is only hidden and the controller
    // lives on, as the last check confirms.
    controller->getWindow()->performClose();
    EXPECT_FALSE(controller->isWindowVisible());

    // Throws away the object in memory, so that the next one has to be built from the preferences.
    GNBetaChecklistEnvironment::resetSharedEnvironment();
    GNBetaChecklistEnvironment* stored = GNBetaChecklistEnvironment::getSharedEnvironment();
    // The two must be different objects. Otherwise the names checked below could still be the
    // typed ones and would say nothing about what was stored.
    ASSERT_NE(stored, shared);
    EXPECT_EQ(textOf(stored->getTester()), "Lena");
    EXPECT_EQ(textOf(stored->getAudioHardware()), "RME Babyface");
    // The same controller comes back.
    EXPECT_EQ(GNBetaChecklistEnvironmentController::showSharedController(), controller);
}

// The Report menu offers the checklist items only while the program has its
// template.
TEST_F(GNBetaChecklistApplicationTest, TheReportMenuOffersChecklistsWhenThereIsATemplate)
{
    TemporaryFolder folder;
    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    ASSERT_TRUE(writer->writeRootObjectToFilePath(sampleTemplate("Beta 3"), pathOf(folder / "program.bctemplate")));
    struct Case {
        const char* templateFile;
        std::vector<std::string> actions;
    };
    // Without the template three entries are absent: the two that make and open a checklist, and
    // the switch for autosave. The environment entry is there in both cases.
    const Case cases[] = {
        { "missing.bctemplate",
            { "newBugReport", "openBugReport", "openBetaCheckListEnvironment", "toggleAutocreateBugReportItem" } },
        { "program.bctemplate",
            { "newBugReport", "openBugReport", "newBetaCheckList", "openBetaCheckList", "openBetaCheckListEnvironment",
                "toggleAutocreateBugReportItem", "toggleAutosaveBugReportItem" } },
    };
    // Switched on beforehand, so that the autosave entry has to show a check mark when it appears.
    GNPreferences::getSharedPreferences()->setObjectForKey(GNNumber::createWithBool(true), str("autoSaveBugReport"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateFile);
        checklistApplication()->templatePath = (folder / c.templateFile).string();
        // The menu is made anew for each case, after the template path was set, because its
        // entries depend on the template at the time it is built.
        GNMenu* menu = GNBugReportWindowController::createReportMenu()->getSubmenu();
        ASSERT_NE(menu, nullptr);
        std::vector<std::string> actions;
        for (int32_t i = 0; i < menu->getNumberOfItems(); ++i)
            actions.push_back(textOf(menu->getItemAtIndex(i)->getActionName()));
        EXPECT_EQ(actions, c.actions);
        // Only the menu with the template has seven entries, the other has four. The fixed
        // positions below, 2, 3 and 6, are those of the longer list.
        if (actions.size() == 7) {
            EXPECT_EQ(textOf(menu->getItemAtIndex(2)->getTitle()), "New Check-List");
            EXPECT_EQ(textOf(menu->getItemAtIndex(3)->getTitle()), "Open Check-List");
            EXPECT_EQ(textOf(menu->getItemAtIndex(6)->getTitle()), "Autosave CheckList");
            EXPECT_TRUE(menu->getItemAtIndex(6)->isChecked());
        }
    }
}

} // namespace
