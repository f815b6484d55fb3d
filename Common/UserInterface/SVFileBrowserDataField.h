#pragma once

#include "GNAudio/UserInterface/GNSoundFileBrowserDataField.h"
#include "GNFoundation/GNRef.h"

class GNEvent;
class GNPasteboard;
class SVFileBrowserOverView;

// One row of the Melody Manager's columns. Folders show their title with an
// arrow; sound files, arrangement documents and soundbank archives a play
// button at the left, the title beside it ("%@ ... loading." while a large
// arrangement loads), a stop symbol while the row's item plays and, with
// overviews on, the file's overview below the title. The row starts
// previews, opens its item on a double click and starts drags of files,
// folders and selected time ranges. The browser copies the controller's
// prototype row (encoding carries the overview along). User-interface
// thread only.
class SVFileBrowserDataField : public GNSoundFileBrowserDataField {
    GN_DECLARE_CLASS(SVFileBrowserDataField)
public:
    // 23 x 16 at the top left, inside the row less 1, moved right by the
    // inset.
    GNRect getPlayButtonRect() override;
    float getCellInset() override;
    void setFilePath(GNFilePath* path) override;

    // Retained; its frame becomes the strip along the row's bottom edge.
    void setOverView(SVFileBrowserOverView* overView);
    SVFileBrowserOverView* getOverView() const { return _overView; }
    void setShowsOverview(bool flag) { _showsOverview = flag; }
    bool showsOverview() const { return _showsOverview; }
    void setIsPlaying(bool flag) { _isPlaying = flag; }
    bool isPlaying() const { return _isPlaying; }
    void setIsLoading(bool flag) { _isLoading = flag; }
    bool isLoading() const { return _isLoading; }
    // A file row (play button or arrangement document) or a soundbank
    // archive row, which reacts like one.
    bool isFileRow();
    bool isArchiveRow();
    // The text the row shows.
    GNString* getDisplayedTitle();

    // What a drag of the row carries: the overview's selected range and
    // type (none without overview: 0 and 0) and the path, the left file of
    // a mono pair standing for the pair, with the soundbank's identifier
    // for a path inside an archive.
    void writeDragToPasteboard(GNPasteboard* pasteboard);
    // Writes the drag pasteboard and drags it from the row's root view.
    void startDrag(GNEvent* event);

    bool handleEvent(GNEvent* event) override;
    void drawRect(GNRect rect) override;
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void drawFileRow();
    void drawFolderRow();
    void openItem();

    GNRef<SVFileBrowserOverView> _overView;
    bool _showsOverview = false;
    bool _isPlaying = false;
    bool _isLoading = false;
};
