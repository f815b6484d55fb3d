// The interface's readers of stored graphs (shortcut tables, pasteboard
// lists, checklists, checklist templates, bug reports) refuse a graph whose
// root is of another class whole: a list in it that holds itself goes with
// the read, and the reader gives the same message as for any root of the
// wrong class. A graph whose root is of the right class but fails the
// reader's own checks goes whole the same way.
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBetaChecklist.h"
#include "GNUserInterface/GNBetaChecklistChapterTemplate.h"
#include "GNUserInterface/GNBugReport.h"
#include "GNUserInterface/GNPasteboardCoder.h"
#include "GNUserInterface/GNPasteboardKeyCoder.h"
#include "GNUserInterface/GNShortCutHandler.h"

#include "tests/support/LeakCheck.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

enum class Form { Binary, KeyValue };

// The archive of a list that holds a text and itself, alone or under a
// dictionary; the loop is broken once written, so that only a reader can
// leave one behind.
GNData* archivedLoop(Form form, bool underDictionary)
{
    GNList* loop = GNList::createWithObjects(str("loop"));
    loop->addObject(loop);
    GNObject* root = underDictionary ? static_cast<GNObject*>(GNDictionary::createWithObjectsAndKeys(loop, str("loop")))
                                     : loop;
    GNData* data = form == Form::Binary ? GNArchiver::create()->getDataForRootObject(root)
                                        : GNKeyValueArchiver::create()->getDataForRootObject(root);
    loop->removeAllObjects();
    return data;
}

} // namespace

TEST(GNArchiveReaders, AShortcutTableThatFailsItsChecksIsLetGoWithItsLoopAndTheSameMessage)
{
    {
        // A table, as the reader asks, keyed by a text where a key press
        // belongs, whose value is a list that holds itself.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNList* loop = GNList::createWithObjects(str("loop"));
        loop->addObject(loop);
        GNData* data = GNArchiver::create()->getDataForRootObject(GNDictionary::createWithObjectsAndKeys(loop, str("loop")));
        loop->removeAllObjects();
        std::string error;
        EXPECT_EQ(GNShortCutHandler::createCheckedShortCuts(data, &error), nullptr);
        EXPECT_EQ(error, "a key of the table is no key press");
    }
    EXPECT_FALSE(leakSanitizerFindsLeaks()) << "the refused table outlived the read";
}

TEST(GNArchiveReaders, ARootOfAnotherClassHoldingAListThatHoldsItselfIsLetGoWithTheSameMessage)
{
    TemporaryFolder folder;
    struct Case {
        const char* what;
        Form form;
        bool underDictionary;
        // Reads the data and answers whether the reader took it.
        std::function<bool(GNData*)> read;
        const char* logged;
    };
    const Case cases[] = {
        { "a shortcut table that is a list", Form::Binary, false,
            [](GNData* data) {
                std::string error;
                GNDictionary* table = GNShortCutHandler::createCheckedShortCuts(data, &error);
                EXPECT_EQ(error, "it holds no table of shortcuts");
                return table != nullptr;
            },
            "the root of the graph is a GNList, not a GNDictionary." },
        { "pasteboard objects that are a dictionary", Form::Binary, true,
            [](GNData* data) {
                GNOwned<GNPasteboardCoder> coder = GNPasteboardCoder::allocAndInit();
                return coder->decodeObjects(data) != nullptr;
            },
            "the root of the graph is a GNDictionary, not a GNList." },
        { "keyed pasteboard objects that are a dictionary", Form::KeyValue, true,
            [](GNData* data) {
                GNOwned<GNPasteboardKeyCoder> coder = GNPasteboardKeyCoder::allocAndInit();
                return coder->decodeObjects(data) != nullptr;
            },
            "the root of the graph is a GNDictionary, not a GNList." },
        { "a checklist that is a list", Form::KeyValue, false,
            [](GNData* data) { return GNBetaChecklist::createChecklistWithFileData(data) != nullptr; },
            "The file holds no beta checklist: its root is GNList." },
        { "a bug report that is a list", Form::KeyValue, false,
            [](GNData* data) { return GNBugReport::createReportWithFileData(data) != nullptr; },
            "The file holds no bug report." },
        { "a checklist template that is a list", Form::KeyValue, false,
            [&folder](GNData* data) {
                const auto path = folder / "template.gnbt";
                std::ofstream(path, std::ios::binary)
                    .write(static_cast<const char*>(data->bytes()), static_cast<std::streamsize>(data->getLength()));
                return GNBetaChecklistChapterTemplate::createWithContentsOfFile(
                           GNFilePath::createWithPosixPath(str(path.c_str())))
                    != nullptr;
            },
            "holds no checklist template: its root is GNList." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            LogCapture log;
            EXPECT_FALSE(c.read(archivedLoop(c.form, c.underDictionary)));
            EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines().back());
        }
        EXPECT_FALSE(leakSanitizerFindsLeaks()) << "the refused graph outlived the read";
    }
}
