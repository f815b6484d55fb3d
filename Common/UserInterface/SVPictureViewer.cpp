/*
 * Runs a slide show from one list of loaded pictures and one current index. setPath collects and
 * loads the pictures, then reads the chapter list, whose entries are indexes into that same list.
 * Key events move the index, and the new value passes through clampIndex before showCurrentImage
 * hands the picture to the image view. An index of -1 means that no picture is chosen, so loading
 * shows nothing by itself: createWindow must have made the view, and a step or chapter jump must
 * have picked an index.
 */
#include "Common/UserInterface/SVPictureViewer.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNImageView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <string>

GN_DEFINE_CLASS(SVPictureViewer, GNWindowController) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

constexpr int32_t kWindowStyle = 128;
constexpr int32_t kFollowsWindowSize = 18;
constexpr int32_t kShiftFlag = 0x04;
constexpr int32_t kLeftArrowFlag = 0x100;
constexpr int32_t kRightArrowFlag = 0x200;
// "Any encoding": a byte-order mark decides, else UTF-8.
constexpr int32_t kDetectedEncoding = 9999;

// The pictures below the path, folders in listing order. A link is never
// followed: a link to a folder above would never end, and one leading out
// of the slides would show what is not part of them.
void collectImagePaths(GNFilePath* path, GNList* paths)
{
    // The null test also covers a listing entry that the dynamic_cast below turns to null. The
    // link test applies to the starting path too, so a slides folder that is itself a link yields
    // no pictures.
    if (!path || path->isLink())
        return;
    if (path->isDirectory()) {
        GNList* content = path->getDirectoryContent();
        for (int32_t i = 0; content && i < content->getCount(); ++i)
            collectImagePaths(dynamic_cast<GNFilePath*>(content->getObjectAtIndex(i)), paths);
        return;
    }
    if (path->isFile() && GNCanOpenImageFile(path))
        paths->addObject(path);
}

} // namespace

void SVPictureViewer::initObject()
{
    // The list exists from here on, so the index can be clamped against an empty show before
    // setPath is called.
    GNWindowController::initObject();
    _images = GNList::create();
}

void SVPictureViewer::releaseObjects()
{
    _imageView.reset();
    _chapters.reset();
    _images.reset();
    GNWindowController::releaseObjects();
}

void SVPictureViewer::createWindow()
{
    createWindowWithStyle(kWindowStyle);
    GNWindow* window = getWindow();
    if (!window)
        return;
    GNOwned<GNImageView> view = GNImageView::allocAndInit();
    view->setFrame(window->getRootView()->getBounds());
    view->setAutoresizingMask(kFollowsWindowSize);
    view->setBackgroundColor(GNColor::getColorWithRGB(1, 1, 1));
    // A click closes the show rather than dragging the picture away.
    view->setDragEnabled(false);
    _imageView = view.get();
    window->addView(view.get());
}

void SVPictureViewer::setPath(GNFilePath* path)
{
    // Taken before the list is replaced. Clamping turns -1 into 0 as soon as there are pictures,
    // so without this test loading a folder would already choose the first one.
    const bool wasShowing = _currentIndex != -1;
    if (!path) {
        _images = GNList::create();
        if (wasShowing) {
            clampIndex();
            showCurrentImage();
        }
        return;
    }
    GNList* paths = GNList::create();
    collectImagePaths(path, paths);
    // Only the pictures that decode are shown; the chapters count in the
    // shown ones.
    GNList* images = GNList::create();
    // Grows in step with images, so a position in one is the same position in the other. With
    // a.png, an unreadable b.png and c.png, c.png has index 1 in both, and a chapter naming it
    // gets 1.
    GNList* shownPaths = GNList::create();
    for (int32_t i = 0; i < paths->getCount(); ++i) {
        auto* imagePath = static_cast<GNFilePath*>(paths->getObjectAtIndex(i));
        GNImage* image = GNImage::getImageWithContentsOfFile(imagePath);
        if (!image) {
            GNLog("Sonavre Slide Show: cannot read %s", imagePath->getPosixPath()->getUTF8String().c_str());
            continue;
        }
        images->addObject(image);
        shownPaths->addObject(imagePath);
    }
    _images = images;
    if (wasShowing) {
        clampIndex();
        showCurrentImage();
    }
    // A path to a single picture has no folder to hold a chapter list.
    if (!path->isDirectory())
        return;
    GNFilePath* chapters = path->getPathToFileWithName(str("Chapters.txt"));
    if (chapters && chapters->isFile() && !chapters->isLink())
        readChapters(chapters, shownPaths);
}

void SVPictureViewer::readChapters(GNFilePath* file, GNList* imagePaths)
{
    GNFile* handle = file->openFileForReading();
    if (!handle)
        return;
    // Bounds the memory a large file can take; text beyond the limit is ignored. An empty file
    // gives null data and so an empty dictionary, which still replaces the earlier chapters.
    const int64_t length = std::min(file->getFileSize(), kMaximumChaptersBytes);
    GNData* data = length > 0 ? handle->readDataOfLength(length) : nullptr;
    handle->close();
    int32_t lineCount = 0;
    GNDictionary* chapters = createChapters(data, imagePaths, &lineCount);
    _chapters = chapters;
}

GNDictionary* SVPictureViewer::createChapters(GNData* bytes, GNList* imagePaths, int32_t* lineCount)
{
    GNDictionary* chapters = GNDictionary::create();
    GNString* text = bytes ? GNString::createWithDataAndEncoding(bytes, kDetectedEncoding) : nullptr;
    GNString* lineBreak = str("\n");
    GNList* lines = text && text->containsString(lineBreak) ? text->getComponentsSeparatedByString(lineBreak)
                                                            : GNList::create();
    // The break that ends the last line starts no line of its own.
    int32_t count = lines->getCount();
    // "a\nb\n" splits into "a", "b" and an empty string, which leaves two lines. An empty line
    // further up still counts, so the lines after it keep their numbers.
    if (count > 0 && static_cast<GNString*>(lines->getObjectAtIndex(count - 1))->getLength() == 0)
        --count;
    *lineCount = count;
    GNLog("Sonavre Slide Show: %i chapters and %i images found.", count, imagePaths ? imagePaths->getCount() : 0);
    for (int32_t line = 0; line < count; ++line) {
        auto* name = static_cast<GNString*>(lines->getObjectAtIndex(line));
        int32_t found = -1;
        // Stops at the first match, so when two folders hold a picture of the same name, the one
        // collected first gets the chapter.
        for (int32_t i = 0; imagePaths && i < imagePaths->getCount() && found < 0; ++i) {
            GNString* last = static_cast<GNFilePath*>(imagePaths->getObjectAtIndex(i))->getLastPathComponent();
            if (last && last->isEqual(name))
                found = i;
        }
        if (found < 0) {
            GNLog("Sonavre Slide Show Chapters: No image named %s", name->getUTF8String().c_str());
            continue;
        }
        // The key is the line number, not a running count, so an unmatched line leaves a gap. If
        // only the second of three lines names no picture, the keys are 0 and 2, and digit 3 still
        // reaches the third line's picture.
        chapters->setObjectForKey(GNNumber::createWithInt(found), GNNumber::createWithInt(line));
    }
    return chapters;
}

void SVPictureViewer::clampIndex()
{
    // Keeps the index either at -1 for an empty list or within 0 to count - 1. With three
    // pictures, stepping on from 2 gives 3, which comes back to 2.
    const int32_t count = _images ? _images->getCount() : 0;
    if (count == 0)
        _currentIndex = -1;
    else
        _currentIndex = std::clamp(_currentIndex, 0, count - 1);
}

void SVPictureViewer::showCurrentImage()
{
    // Does not check the upper bound, so callers clamp first. Before the window is created only
    // the index moves.
    if (_imageView && _currentIndex != -1)
        _imageView->setImage(static_cast<GNImage*>(_images->getObjectAtIndex(_currentIndex)));
}

void SVPictureViewer::showNextImage()
{
    _currentIndex = _currentIndex == -1 ? 0 : _currentIndex + 1;
    clampIndex();
    showCurrentImage();
}

void SVPictureViewer::showPreviousImage()
{
    // From -1 this gives -2, which the clamp raises to 0, so stepping back in an unstarted show
    // opens the first picture.
    _currentIndex -= 1;
    clampIndex();
    showCurrentImage();
}

void SVPictureViewer::showChapter(int32_t chapter)
{
    auto* index = _chapters ? dynamic_cast<GNNumber*>(_chapters->getObjectForKey(GNNumber::createWithInt(chapter)))
                            : nullptr;
    if (!index)
        return;
    _currentIndex = index->getIntValue();
    clampIndex();
    showCurrentImage();
}

void SVPictureViewer::closeShow()
{
    GNApplication* application = GNApplication::getApplication();
    // Ends the modal loop only when it runs for this window, so closing the show leaves another
    // window's loop alone.
    if (application && getWindow() && application->getModalWindow() == getWindow())
        application->stopModal(0);
    // Hidden, not taken down: the next show opens the same window.
    hideWindow();
}

bool SVPictureViewer::handleEvent(GNEvent* event)
{
    if (!event)
        return false;
    const int32_t type = event->getType();
    if (type == GNEventTypeMouseDown) {
        closeShow();
        return true;
    }
    // Key repeats pass as well, so holding an arrow key keeps stepping.
    if (type != GNEventTypeKeyDown && type != GNEventTypeKeyRepeat)
        return true;
    const char16_t title = event->getKeyTitleCharacter();
    GNString* sequence = event->getKeySequence();
    const char16_t first = sequence && sequence->getLength() > 0 ? sequence->getCharacterAtIndex(0) : 0;
    const int32_t flags = event->getKeyFlags();
    const bool tab = first == 9 || title == 9;
    // '3' minus '1' gives chapter 2. Without a chapter dictionary a digit falls through to the
    // tests below.
    if (title >= u'1' && title <= u'9' && _chapters)
        showChapter(title - u'1');
    else if ((sequence && sequence->isEqual(str(" "))) || first == 27 || first == 13 || first == 10)
        closeShow();
    else if ((flags & kLeftArrowFlag) || (tab && (flags & kShiftFlag)))
        showPreviousImage();
    else if ((flags & kRightArrowFlag) || tab)
        showNextImage();
    return true;
}
