#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

#include <cstdint>

class GNAction;
class GNAudioTimeStamp;
class GNControl;
class GNDictionary;
class GNFilePath;
class GNList;
class GNSoundFile;
class GNString;

// The modal panel that asks, before a sound file with a region list is
// opened, whether to open the entire file or one of its regions. In the
// normal mode the chosen region comes back as three time stamps (user time,
// start, stop); in the destructive mode the choice is between editing the
// file itself and writing a new file that holds a copy of the region only,
// beside the source, named after the region.
//
// What the file says is not trusted: region frames are clamped to the file
// (a region that ends up empty gives no stamps and copies nothing), and a
// region's name becomes a valid file name in the source's folder, never a
// path out of it.
//
// The window comes from the interface definition "OpenSoundFileRegionPanel";
// the choice itself lives in the panel, so that prepareForSoundFile,
// chooseRegion and confirm also work without a window. User-interface
// thread only.
class GNSoundFileRegionPanel : public GNWindowController {
    GN_DECLARE_CLASS(GNSoundFileRegionPanel)
public:
    GNSoundFileRegionPanel();
    ~GNSoundFileRegionPanel() override;

    // The name part of copies ("copy" while unset). Retained.
    static void setCopySuffix(GNString* suffix);
    static GNString* getCopySuffix();

    // Stores the mode and titles the two choices for it; makes the window
    // when there is none.
    void setDestructiveMode(bool flag);
    bool isDestructiveMode() const { return _destructiveMode; }

    // Asks about the file: -1 when there is nothing to choose (no regions,
    // or one region from 0 with user time 0: no panel shown), 0 confirmed,
    // 1 cancelled.
    int32_t runForSoundFile(GNSoundFile* soundFile);
    // Steps before the modal loop, without needing a window: earlier
    // results are dropped, the file is reopened and its regions taken.
    // Answers -1 when there is nothing to choose, else 0.
    int32_t prepareForSoundFile(GNSoundFile* soundFile);
    // The choice: the entire file (or, destructive, the file itself) or the
    // region at the index; the controls follow when they exist.
    void chooseRegion(bool region, int32_t index);
    // What "performOK" does before it ends the modal loop.
    void confirm();

    GNAudioTimeStamp* getUserTimeStamp() const { return _userTimeStamp; }
    GNAudioTimeStamp* getStartTimeStamp() const { return _startTimeStamp; }
    GNAudioTimeStamp* getStopTimeStamp() const { return _stopTimeStamp; }
    GNFilePath* getNewFilePath() const { return _newFilePath; }
    GNFilePath* getNewRightFilePath() const { return _newRightFilePath; }
    double getDuration() const { return _duration; }
    bool isNewFileCreated() const { return _newFileCreated; }
    GNList* getRegions() const { return _regions; }
    void releaseSoundFile();

    // The title of the region at the index: its name, else "Region %i"
    // (1-based).
    GNString* getRegionTitle(int32_t index);
    // A frame position as "%i:%02f" minutes and seconds at the rate; the
    // empty string without a rate.
    static GNString* getTimeText(int64_t frame, double sampleRate);
    // The name made a valid file name: no folder separators, control
    // characters or leading dots and spaces; empty gives null.
    static GNString* createValidFileName(GNString* name);

    // Loads "OpenSoundFileRegionPanel" and chooses a region.
    void createWindow() override;

    // "GNSoundFileChooseRegionAction" (the matrix and the pop-up): the
    // controls' choice is taken and the fields shown.
    void takeChoice(GNAction* action);
    // "performOK": confirm, then end the modal loop with 0.
    void performOK(GNAction* action);
    // "performCancel": end the modal loop with 1.
    void performCancel(GNAction* action);

    GNControl* getOpenMatrix() const { return _openMatrix; }
    GNControl* getRangePullDownButton() const { return _rangePullDownButton; }
    GNControl* getRangeStartField() const { return _rangeStartField; }
    GNControl* getRangeEndField() const { return _rangeEndField; }
    GNControl* getUserTimeField() const { return _userTimeField; }

protected:
    void releaseObjects() override;

private:
    struct RegionRange {
        int64_t start = 0;
        int64_t stop = 0;
        bool hasUserTime = false;
        int64_t userTime = 0;
        bool isEmpty() const { return stop <= start; }
    };
    // The region's frames clamped to the file: start 0 and stop the file's
    // length when missing; stop never before start.
    RegionRange getRegionRange(int32_t index);
    GNAudioTimeStamp* makeTimeStamp(int64_t frame);
    void updateFields();
    void titleMatrixCells();
    void copyRegion(int32_t index);

    GNRef<GNControl> _openMatrix;
    GNRef<GNControl> _rangePullDownButton;
    GNRef<GNControl> _rangeStartField;
    GNRef<GNControl> _rangeEndField;
    GNRef<GNControl> _userTimeField;
    GNRef<GNList> _regions;
    GNRef<GNSoundFile> _soundFile;
    GNRef<GNAudioTimeStamp> _userTimeStamp;
    GNRef<GNAudioTimeStamp> _startTimeStamp;
    GNRef<GNAudioTimeStamp> _stopTimeStamp;
    GNRef<GNFilePath> _newFilePath;
    GNRef<GNFilePath> _newRightFilePath;
    double _duration = 0.0;
    bool _newFileCreated = false;
    bool _destructiveMode = false;
    bool _opensRegion = true;
    int32_t _regionIndex = 0;
};
