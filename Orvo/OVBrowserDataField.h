#pragma once

#include "GNAudio/UserInterface/GNSoundFileBrowserDataField.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNColor;
class SVSoundFileOverView;

// One row of the soundbank browser in the instrument's look: the play
// button is a play arrow at the right end (with a filled circle behind it
// while the row's phrase is previewed); in display modes 1 and 2 a
// waveform overview follows the title; a section folder (a folder whose
// sound files together form one phrase, marked "section" in an
// "Info.plist" of the bank) gets a play button like a file; other folders
// show a ">" chevron. The browser sets the selected and playing marks
// before the path of each row it draws. User-interface thread only: the
// section-flag cache is process-wide and unlocked.
class OVBrowserDataField : public GNSoundFileBrowserDataField {
    GN_DECLARE_CLASS(OVBrowserDataField)
public:
    // Whether the folder, or failing an answer of its own the nearest folder
    // above it, carries "section" in its "Info.plist": a number counts when
    // not 0, a text when it begins with "Y" or "1". Cached for the process,
    // so a changed "Info.plist" counts in a new process only.
    static bool isSectionFolder(GNFilePath* folder);
    // A folder without sub-folders that holds at least one readable sound
    // file.
    static bool folderHoldsOnlySoundFiles(GNFilePath* folder);

    // 0 titles only (the overview leaves the row); 1 waveform; 2 waveform
    // with notes.
    void setDisplayMode(int32_t mode);
    SVSoundFileOverView* getOverView() const { return _overView; }
    void setSelected(bool flag) { _isSelected = flag; }
    bool isSelected() const { return _isSelected; }
    void setPlaying(bool flag) { _isPlaying = flag; }
    bool isPlaying() const { return _isPlaying; }
    bool isSectionFolderRow() const { return _isSectionFolder; }

    void setFilePath(GNFilePath* path) override;
    void drawPlayButton() override;
    // A square as wide as the row is high at its right end.
    GNRect getPlayButtonRect() override;
    bool hasPlayButton() override;
    void drawRect(GNRect rect) override;
    void handleNotification(GNNotification* notification) override;
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The skin's colours on the overview, after every change of look.
    void configureOverView();
    void takeOverView(SVSoundFileOverView* overView);

    GNRef<SVSoundFileOverView> _overView;
    bool _isSelected = false;
    bool _isSectionFolder = false;
    bool _isPlaying = false;
};
