#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNBrowserDataField.h"

class GNFilePath;

// A row of a sound-file browser: a browser cell that carries, for an entry
// that reads as a sound file, a small play button at its right end.
// Pressing the button plays nothing itself: the row posts
// "GNSoundFileBrowserRequestsPlayNotification" with the path under "path"
// and, once the button is let go wherever the pointer went,
// "GNSoundFileBrowserRequestsStopNotification"; a preview player elsewhere
// observes both. User-interface thread only.
class GNSoundFileBrowserDataField : public GNBrowserDataField {
    GN_DECLARE_CLASS(GNSoundFileBrowserDataField)
public:
    static GNString* getPlayNotificationName();  // "GNSoundFileBrowserRequestsPlayNotification"
    static GNString* getStopNotificationName();  // "GNSoundFileBrowserRequestsStopNotification"

    // Retained; the path of the entry the row shows.
    virtual void setFilePath(GNFilePath* path);
    GNFilePath* getFilePath() const { return _filePath; }
    virtual void drawPlayButton();
    // 27 x 18 at the top right of the bounds less 1 on every side; a row
    // lower than 18 narrows it by as much as it lacks.
    virtual GNRect getPlayButtonRect();
    virtual bool hasPlayButton();
    bool isPlayButtonPressed() const { return _playButtonPressed; }
    // Redisplays the row when the look changes.
    void setPlayButtonPressed(bool flag);

    float getCellInset() override;
    // A left press on the right end of a row with a play button requests
    // play until the button is let go; anything else goes to the next
    // responder.
    bool handleEvent(GNEvent* event) override;
    void drawRect(GNRect rect) override;

protected:
    void releaseObjects() override;
    // Where a press counts: the right end of the row, one and a half times
    // as wide as the row is high.
    GNRect getPlayButtonHotArea();
    // Saves the state, clips off the button's width on the right, draws as a
    // browser cell, restores the state.
    void drawTitleLeftOf(float buttonWidth);

private:
    GNRef<GNFilePath> _filePath;
    bool _playButtonPressed = false;
};
