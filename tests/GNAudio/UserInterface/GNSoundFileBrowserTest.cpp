// The sound-file browser: which rows carry a play button (answered once
// per path for the program run), where the button sits, and what a press
// on it posts while the button is held.
#include "GNAudio/UserInterface/GNSoundFileBrowser.h"
#include "GNAudio/UserInterface/GNSoundFileBrowserDataField.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNRootView.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

GNFilePath* posixFilePath(const fs::path& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

// 50 ms of a quiet 440 Hz sine.
std::vector<float> shortTone()
{
    std::vector<float> samples(2205);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) / 44100.0));
    return samples;
}

// Lists the entries of one folder in column 0.
class FolderSource : public GNObject, public GNBrowserDataSource {
    GN_DECLARE_CLASS(FolderSource)
public:
    GNList* browserGetChildren(GNBrowser*, GNObject* item) override
    {
        return item ? GNList::create() : entries.get();
    }
    GNObject* browserGetObjectValue(GNBrowser*, GNObject* item) override
    {
        return static_cast<GNFilePath*>(item)->getLastPathComponent();
    }
    bool browserItemHasChildren(GNBrowser*, GNObject*) override { return false; }

    GNRef<GNList> entries;
};

// Writes down the requests the rows post, with the path of a play request.
class RequestRecorder : public GNObject {
    GN_DECLARE_CLASS(RequestRecorder)
public:
    void handleNotification(GNNotification* notification) override
    {
        std::string entry = notification->getName()->isEqual(GNSoundFileBrowserDataField::getPlayNotificationName())
            ? "play"
            : "stop";
        if (GNDictionary* info = notification->getUserInfo())
            if (auto* path = dynamic_cast<GNFilePath*>(info->getObjectForKey(GNString::createWithCString("path"))))
                entry += " " + path->getLastPathComponent()->getUTF8String();
        heard.push_back(entry);
    }
    std::vector<std::string> heard;
};

} // namespace

using GNSoundFileBrowserDataFieldTest = PoolTest;
using GNSoundFileBrowserTest = PoolTest;

GN_DEFINE_CLASS(FolderSource, GNObject) { }
GN_DEFINE_CLASS(RequestRecorder, GNObject) { }

// A row of the given height shows its button at the top right, inside a
// margin of 1; a row lower than the button's 18 narrows it by as much.
TEST_F(GNSoundFileBrowserDataFieldTest, ThePlayButtonSitsAtTheRightEndAndShrinksWithALowRow)
{
    struct Case {
        float width, height;
        GNRect button;
    };
    const Case cases[] = {
        { 200, 20, { { 172, 1 }, { 27, 18 } } },  // room for the whole button
        { 200, 18, { { 172, 1 }, { 27, 18 } } },  // exactly its height
        { 200, 14, { { 176, 1 }, { 23, 14 } } },  // 4 lower: 4 narrower
        { 100, 10, { { 80, 1 }, { 19, 10 } } },
    };
    GNOwned<GNSoundFileBrowserDataField> row = GNSoundFileBrowserDataField::allocAndInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        row->setFrame(0, 0, c.width, c.height);
        const GNRect button = row->getPlayButtonRect();
        EXPECT_EQ(button.origin.x, c.button.origin.x);
        EXPECT_EQ(button.origin.y, c.button.origin.y);
        EXPECT_EQ(button.size.width, c.button.size.width);
        EXPECT_EQ(button.size.height, c.button.size.height);
    }
    EXPECT_EQ(row->getCellInset(), 1.0f);
}

// Only a readable sound file has a play button; the answer for a path is
// kept, so a sound file deleted since still answers as before.
TEST_F(GNSoundFileBrowserTest, OnlyReadableSoundFilesHaveAPlayButtonAndTheAnswerIsKept)
{
    TemporaryFolder folder;
    writeFloatWave(folder / "tone.wav", { shortTone() }, 44100.0);
    std::ofstream(folder / "notes.wav") << "a text file named like a wave";
    std::ofstream(folder / "read me.txt") << "text";
    fs::create_directories(folder / "Sub.wav");
    struct Case {
        const char* name;
        bool sound;
    };
    const Case cases[] = {
        { "tone.wav", true },
        { "notes.wav", false },    // the name alone does not make a sound file
        { "read me.txt", false },
        { "Sub.wav", false },      // a folder never has one
        { "missing.wav", false },
    };
    GNOwned<GNSoundFileBrowserDataField> row = GNSoundFileBrowserDataField::allocAndInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNFilePath* path = posixFilePath(folder / c.name);
        EXPECT_EQ(GNSoundFileBrowser::isSoundFilePath(path), c.sound);
        row->setFilePath(path);
        EXPECT_EQ(row->hasPlayButton(), c.sound);
    }
    EXPECT_FALSE(GNSoundFileBrowser::isSoundFilePath(nullptr));
    fs::remove(folder / "tone.wav");
    EXPECT_TRUE(GNSoundFileBrowser::isSoundFilePath(posixFilePath(folder / "tone.wav")));
}

namespace {

// A shown window whose sound-file browser lists a wave and a text file.
class SoundFileBrowserTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        writeFloatWave(folder / "A tone.wav", { shortTone() }, 44100.0);
        std::ofstream(folder / "B notes.txt") << "text";
        window = makeTopLevelWindow(400, 200);
        source = FolderSource::allocAndInit().detach();
        source->entries = GNList::createWithObjects(posixFilePath(folder / "A tone.wav"),
            posixFilePath(folder / "B notes.txt"));
        recorder = RequestRecorder::allocAndInit().detach();
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        center->addObserver(recorder, GNSoundFileBrowserDataField::getPlayNotificationName(), nullptr);
        center->addObserver(recorder, GNSoundFileBrowserDataField::getStopNotificationName(), nullptr);
        browser = GNSoundFileBrowser::create();
        browser->setFrame(10, 10, 360, 160);
        browser->setRowHeight(18);
        window->getRootView()->addSubview(browser);
        browser->setDataSource(source);
        browser->loadColumnZero();
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        GNNotificationCenter::getDefaultCenter()->removeObserver(recorder, nullptr, nullptr);
        browser->disconnect();
        window->orderOut();
        window->release();
        source->release();
        recorder->release();
        WindowTest::TearDown();
    }

    // A point of the row in column 0, x from the column's right edge.
    void pointAtRow(int32_t row, float fromRight)
    {
        GNTableView* table = browser->getColumnAtIndex(0)->getTableView();
        pointAt(table, table->getFrame().size.width - fromRight, 18.0f * static_cast<float>(row) + 9);
    }

    TemporaryFolder folder;
    GNWindow* window = nullptr;
    FolderSource* source = nullptr;
    RequestRecorder* recorder = nullptr;
    GNSoundFileBrowser* browser = nullptr;
};

} // namespace

// A press on a sound file's button requests play with its path and, once
// the button is let go wherever the pointer went, one stop; a press on the
// title, or on a row without a button, requests nothing.
TEST_F(SoundFileBrowserTest, APressOnThePlayButtonRequestsPlayUntilItIsLetGo)
{
    struct Case {
        const char* what;
        int32_t row;
        float fromRight;
        bool dragOff;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        { "on the button", 0, 10, false, { "play A tone.wav", "stop" } },
        { "dragged off before letting go", 0, 10, true, { "play A tone.wav", "stop" } },
        { "on the title", 0, 200, false, {} },
        { "on a text file's row", 1, 10, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->heard.clear();
        pointAtRow(c.row, c.fromRight);
        display->pressButton(1);
        if (c.dragOff) {
            display->setCapture(window->getWindowHandle());
            pointAtRow(c.row, 250);
        }
        display->releaseButton(1);
        dispatchPending();
        if (display->getCapture() == window->getWindowHandle())
            display->releaseCapture();
        EXPECT_EQ(recorder->heard, c.heard);
    }
}
