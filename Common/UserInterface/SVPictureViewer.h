#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

#include <cstdint>

class GNData;
class GNDictionary;
class GNEvent;
class GNFilePath;
class GNImageView;
class GNList;

// The slide show: every picture below a folder, one at a time in a window
// filled by an image view, stepped through with the keys, with chapters
// named line by line in the folder's "Chapters.txt". The application makes
// one, gives it the slides folder and runs its window modally; the index
// shown last is kept between shows. User-interface thread only.
class SVPictureViewer : public GNWindowController {
    GN_DECLARE_CLASS(SVPictureViewer)
public:
    // Style 128, a white image view over the whole content.
    void createWindow() override;
    // The pictures below the path (folders walked in listing order, links
    // not followed, undecodable files skipped) and, for a folder with
    // "Chapters.txt", its chapters. Null empties the show.
    void setPath(GNFilePath* path);

    // One on (0 after none); stays at the last.
    void showNextImage();
    // One back; stays at the first.
    void showPreviousImage();
    // The chapter's picture, when a chapter list holds the chapter.
    void showChapter(int32_t chapter);
    // The picture at the index in the image view.
    void showCurrentImage();

    // Digits 1 to 9 jump to chapters 0 to 8, Space, Escape, Return and line
    // feed close the show, Left and Shift-Tab step back, Right and Tab on;
    // a click closes. Other events are taken and ignored.
    bool handleEvent(GNEvent* event) override;

    // The pictures, in collection order.
    GNList* getImages() const { return _images; }
    int32_t getCurrentIndex() const { return _currentIndex; }
    // Chapter (0-based line) -> picture index; null until a chapter list was
    // read.
    GNDictionary* getChapters() const { return _chapters; }
    GNImageView* getImageView() const { return _imageView; }

    // The chapters of a chapter list's bytes: line i naming the last path
    // component of one of the pictures gives chapter i -> that picture's
    // index; each line naming none is logged. A text without a line break
    // gives an empty dictionary. `lineCount` gets the number of lines.
    static GNDictionary* createChapters(GNData* bytes, GNList* imagePaths, int32_t* lineCount);
    // "Chapters.txt" is read up to this many bytes.
    static constexpr int64_t kMaximumChaptersBytes = 64 * 1024;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void clampIndex();
    void closeShow();
    void readChapters(GNFilePath* file, GNList* imagePaths);

    GNRef<GNList> _images;
    int32_t _currentIndex = -1;
    GNRef<GNDictionary> _chapters;
    GNRef<GNImageView> _imageView;
};
