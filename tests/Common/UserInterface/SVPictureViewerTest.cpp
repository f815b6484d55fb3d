// The slide show on the headless display: the pictures below a folder in
// listing order (sub-folders walked, links and undecodable files left out),
// the chapters of "Chapters.txt" (read up to 64 KiB, a line with a carriage
// return matching nothing), and the keys that step, jump and close.
#include "Common/UserInterface/SVPictureViewer.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNImageView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TinyPng.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

void write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

GNEvent* pressed(char16_t title, const std::string& sequence = "", int32_t flags = 0)
{
    return GNEvent::createKeyEvent(GNEventTypeKeyDown, text(sequence), flags, title);
}

constexpr int32_t kShift = 0x04;
constexpr int32_t kLeft = 0x100;
constexpr int32_t kRight = 0x200;

class SVPictureViewerTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        GNRegisterImageFileTypes();
        slides = folder / "Slides";
        write(slides / "01.png", tinyPng());
        write(slides / "02.png", tinyPng());
        write(slides / "sub" / "03.png", tinyPng());
        // Not pictures, or none that decodes.
        write(slides / "broken.png", "no picture at all");
        write(slides / "notes.txt", "01.png\n");
        // A link back up would never end; one out of the slides shows
        // what is not part of them.
        fs::create_directory_symlink(slides, slides / "loop");
        write(folder / "Elsewhere" / "00.png", tinyPng());
        fs::create_directory_symlink(folder / "Elsewhere", slides / "outside");
        viewer = SVPictureViewer::allocAndInit().get();
        viewer->createWindow();
    }

    void TearDown() override
    {
        viewer->close();
        viewer.reset();
        WindowTest::TearDown();
    }

    void load() { viewer->setPath(GNFilePath::createWithPosixPath(text(slides.string()))); }

    TemporaryFolder folder;
    fs::path slides;
    GNRef<SVPictureViewer> viewer;
};

} // namespace

TEST_F(SVPictureViewerTest, ThePicturesAcrossASubFolderShowInListingOrderAndTheKeysStepAndJump)
{
    // Chapter 0 is 03.png, chapter 1's line ends in a carriage return and
    // names nothing, chapter 2 is 01.png.
    write(slides / "Chapters.txt", "03.png\n02.png\r\n01.png\n");
    LogCapture log;
    load();
    ASSERT_EQ(viewer->getImages()->getCount(), 3);
    ASSERT_NE(viewer->getChapters(), nullptr);
    EXPECT_EQ(viewer->getChapters()->getCount(), 2);
    EXPECT_TRUE(log.contains("Sonavre Slide Show: 3 chapters and 3 images found."));
    EXPECT_TRUE(log.contains("Sonavre Slide Show Chapters: No image named 02.png\r"));
    EXPECT_EQ(viewer->getCurrentIndex(), -1);

    const struct {
        const char* what;
        GNEvent* event;
        int32_t index;
    } steps[] = {
        { "key 1: the first chapter, in the sub-folder", pressed(u'1', "1"), 2 },
        { "key 2: a chapter without its picture changes nothing", pressed(u'2', "2"), 2 },
        { "key 3: the third line's picture", pressed(u'3', "3"), 0 },
        { "Right", pressed(0, "", kRight), 1 },
        { "Right", pressed(0, "", kRight), 2 },
        { "Right on the last stays", pressed(0, "", kRight), 2 },
        { "Tab on the last stays", pressed(9, "\t"), 2 },
        { "Left", pressed(0, "", kLeft), 1 },
        { "Shift-Tab steps back", pressed(9, "\t", kShift), 0 },
        { "Left on the first stays", pressed(0, "", kLeft), 0 },
        { "Tab steps on", pressed(9, "\t"), 1 },
        { "an unbound letter changes nothing", pressed(u'X', "x"), 1 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_TRUE(viewer->handleEvent(step.event));
        EXPECT_EQ(viewer->getCurrentIndex(), step.index);
        EXPECT_EQ(viewer->getImageView()->getImage(), viewer->getImages()->getObjectAtIndex(step.index));
    }
}

TEST_F(SVPictureViewerTest, EscapeReturnSpaceAndAClickCloseTheShowAndItGoesOnWhereItWas)
{
    load();
    viewer->showNextImage();
    viewer->showNextImage();
    const struct {
        const char* what;
        GNEvent* event;
    } closers[] = {
        { "Escape", pressed(27, "\x1b") },
        { "Return", pressed(13, "\r") },
        { "line feed", pressed(10, "\n") },
        { "Space", pressed(u' ', " ") },
        { "a click", GNEvent::createMouseEvent(GNEventTypeMouseDown, 10, 10, 1, 0, 0) },
    };
    for (const auto& closer : closers) {
        SCOPED_TRACE(closer.what);
        viewer->getWindow()->makeKeyAndOrderFront();
        ASSERT_TRUE(viewer->getWindow()->isVisible());
        EXPECT_TRUE(viewer->handleEvent(closer.event));
        EXPECT_FALSE(viewer->getWindow()->isVisible());
        EXPECT_EQ(viewer->getCurrentIndex(), 1);
    }
}

TEST_F(SVPictureViewerTest, ChapterKeysWantAChapterListAndOnlyItsFirst64KiBAreRead)
{
    load();
    // Without "Chapters.txt" a digit is no jump.
    EXPECT_EQ(viewer->getChapters(), nullptr);
    viewer->handleEvent(pressed(u'1', "1"));
    EXPECT_EQ(viewer->getCurrentIndex(), -1);

    // A line past the first 64 KiB is never read.
    std::string chapters = "02.png\n" + std::string(SVPictureViewer::kMaximumChaptersBytes, '#') + "\n01.png\n";
    write(slides / "Chapters.txt", chapters);
    LogCapture log;
    load();
    ASSERT_NE(viewer->getChapters(), nullptr);
    EXPECT_EQ(viewer->getChapters()->getCount(), 1);
    EXPECT_TRUE(log.contains("Sonavre Slide Show: 2 chapters and 3 images found."));
    viewer->handleEvent(pressed(u'1', "1"));
    EXPECT_EQ(viewer->getCurrentIndex(), 1);

    // A text without a line break holds no chapter; the list exists.
    write(slides / "Chapters.txt", "01.png");
    load();
    ASSERT_NE(viewer->getChapters(), nullptr);
    EXPECT_EQ(viewer->getChapters()->getCount(), 0);

    // No folder: no pictures, nothing shown.
    viewer->setPath(nullptr);
    EXPECT_EQ(viewer->getImages()->getCount(), 0);
    EXPECT_EQ(viewer->getCurrentIndex(), -1);
    viewer->showNextImage();
    EXPECT_EQ(viewer->getCurrentIndex(), -1);
}
