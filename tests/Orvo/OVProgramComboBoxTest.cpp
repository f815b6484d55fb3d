// The program-name field's menu: the usable installed soundbanks with their
// phrase folders, one bank's folders at the top, sub-folders in place of
// files, and leaves that send "chooseDefaultProgram" with their folder.
#include "Orvo/OVProgramComboBox.h"
#include "Orvo/OVApplication.h"
#include "Orvo/OVSoundbank.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes down the actions that reach it along the responder chain, with the
// "path" of the menu item that sent them.
class ProgramChoiceRecorder : public GNResponder {
    GN_DECLARE_CLASS(ProgramChoiceRecorder)
public:
    void performAction(GNAction* action) override
    {
        GNMenuItem* item = action->getMenuItem();
        auto* path = item ? dynamic_cast<GNFilePath*>(item->getArguments()->getObjectForKey(GNString::createWithCString("path")))
                          : nullptr;
        heard.push_back(textOf(action->getName()) + " " + (path ? textOf(path->getPosixPath()) : "(no path)"));
    }
    std::vector<std::string> heard;
};

} // namespace

GN_DEFINE_CLASS(ProgramChoiceRecorder, GNResponder) { }

namespace {

// The menu written out: one line per item, indented by its depth, a leaf as
// "title -> action path".
void describe(GNMenu* menu, int depth, std::vector<std::string>& lines)
{
    for (int32_t i = 0; menu && i < menu->getNumberOfItems(); ++i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + textOf(item->getTitle());
        if (!item->hasSubmenu()) {
            auto* path = dynamic_cast<GNFilePath*>(item->getArguments()->getObjectForKey(GNString::createWithCString("path")));
            line += " -> " + textOf(item->getActionName()) + " " + (path ? textOf(path->getPosixPath()) : "(no path)");
        }
        lines.push_back(line);
        describe(item->getSubmenu(), depth + 1, lines);
    }
}

class OVProgramComboBoxTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return OVApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 100);
        recorder = ProgramChoiceRecorder::allocAndInit().detach();
        box = OVProgramComboBox::create();
        box->setFrame(10, 10, 200, 18);
        // The box's actions leave its holder for the recorder.
        GNView* holder = GNView::create();
        holder->setFrame(0, 0, 300, 100);
        holder->setNextResponder(recorder);
        holder->addSubview(box);
        window->getRootView()->addSubview(holder);
    }

    void TearDown() override
    {
        window->release();
        recorder->release();
        WindowTest::TearDown();
    }

    // A soundbank file holding the files (each a few bytes) and the empty
    // folders, installed in the application's list.
    void installBank(const std::string& name, const std::vector<std::string>& files,
        const std::vector<std::string>& emptyFolders = {})
    {
        const std::string path = (folder / (name + ".tessel")).string();
        {
            GNFileArchive* archive = GNFileArchive::create();
            archive->openForWritingWithFilePath(GNFilePath::createWithPosixPath(str(path.c_str())));
            for (const std::string& file : files)
                archive->createFileData(str(file.c_str()), GNData::createWithBytes("RIFF", 4));
            for (const std::string& empty : emptyFolders)
                ASSERT_NE(archive->createDirectoriesForPath(str(empty.c_str())), 0);
            archive->close();
        }
        installPath(path);
    }

    void installPath(const std::string& path)
    {
        OVSoundbank* bank = OVSoundbank::create();
        bank->setSourceFilePosixPath(str(path.c_str()));
        instrument()->getSoundbanks()->addObject(bank);
    }

    std::vector<std::string> menuLines()
    {
        std::vector<std::string> lines;
        describe(box->createItemsMenu(), 0, lines);
        return lines;
    }

    OVApplication* instrument() { return static_cast<OVApplication*>(application); }

    TemporaryFolder folder;
    GNWindow* window = nullptr;
    OVProgramComboBox* box = nullptr;
    ProgramChoiceRecorder* recorder = nullptr;
};

const std::vector<std::string> kStrings { "/Melodic/a.wav", "/Melodic/b.wav", "/Rhythmic/Fast/c.wav",
    "/Rhythmic/Slow/d.wav", "/Rhythmic/loose.wav", "/readme.txt" };

} // namespace

TEST_F(OVProgramComboBoxTest, OneUsableSoundbankShowsItsFoldersAtTheTop)
{
    EXPECT_EQ(textOf(OVProgramComboBox::classDescription()->getSuperclassDescription()->getClassname()), "GNComboBox");
    installPath((folder / "Missing.tessel").string());  // not usable: left out
    installBank("Strings", kStrings, { "/Empty" });
    // In the archive's listing order. "Rhythmic" holds a file beside its
    // sub-folders: only they are offered. The empty folder is a leaf too;
    // files never show.
    const std::vector<std::string> expected {
        "Melodic -> chooseDefaultProgram /Melodic",
        "Rhythmic",
        "  Fast -> chooseDefaultProgram /Rhythmic/Fast",
        "  Slow -> chooseDefaultProgram /Rhythmic/Slow",
        "Empty -> chooseDefaultProgram /Empty",
    };
    EXPECT_EQ(menuLines(), expected);
}

TEST_F(OVProgramComboBoxTest, SeveralSoundbanksEachOpenTheirFolders)
{
    installBank("Strings", kStrings);
    installPath((folder / "Missing.tessel").string());
    installBank("Brass", { "/Horns/a.wav" });
    const std::vector<std::string> expected {
        "Strings",
        "  Melodic -> chooseDefaultProgram /Melodic",
        "  Rhythmic",
        "    Fast -> chooseDefaultProgram /Rhythmic/Fast",
        "    Slow -> chooseDefaultProgram /Rhythmic/Slow",
        "Brass",
        "  Horns -> chooseDefaultProgram /Horns",
    };
    EXPECT_EQ(menuLines(), expected);
}

TEST_F(OVProgramComboBoxTest, WithoutUsableSoundbanksTheMenuIsEmpty)
{
    EXPECT_EQ(menuLines(), std::vector<std::string> {});
    installPath((folder / "Missing.tessel").string());
    EXPECT_EQ(menuLines(), std::vector<std::string> {});
}

// A bank of phrases without folders still offers itself, as a leaf for its
// root, rather than no menu at all.
TEST_F(OVProgramComboBoxTest, ASingleBankWithoutFoldersIsItsOwnLeaf)
{
    installBank("Loose", { "/a.wav", "/b.wav" });
    EXPECT_EQ(menuLines(), std::vector<std::string> { "Loose -> chooseDefaultProgram /" });
}

TEST_F(OVProgramComboBoxTest, ChoosingALeafSendsItsFolderAlongTheResponderChain)
{
    installBank("Strings", kStrings);
    GNMenu* menu = box->createItemsMenu();
    ASSERT_EQ(menu->getNumberOfItems(), 2);
    GNMenuItem* melodic = menu->getItemAtIndex(0);
    EXPECT_EQ(melodic->getResponder(), box);
    melodic->performAction();
    // A folder with sub-folders only opens them.
    menu->getItemAtIndex(1)->performAction();
    EXPECT_EQ(recorder->heard, std::vector<std::string> { "chooseDefaultProgram /Melodic" });
}
