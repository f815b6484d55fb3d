#pragma once

#include "Common/UserInterface/SVScrollerOverview.h"

#include <vector>

class SVMelody;

// The overview in the horizontal scroller of a melody window: the loudness
// of the notes over the whole time the melody view spans, one vertical line
// a pixel column; in a note editor, notes outside the pitches it shows are
// drawn in dark grey. Dragging the knob's left or right edge zooms the view
// in time. User-interface thread only.
class SVHorizScrollerOverview : public SVScrollerOverview {
    GN_DECLARE_CLASS(SVHorizScrollerOverview)
public:
    // The loudness of each of `width` pixel columns from the time `start`,
    // `columnsPerSecond` a second: each note's segment's weighted mean level
    // over each column it covers, up to the note's end (the largest where
    // notes meet). Notes
    // whose display pitch lies outside [bottomPitch, topPitch] go into
    // `outOfRange` when `splitsByPitch`. Columns outside [0, width) are
    // left out. Answers the largest level.
    static float collectLoudness(SVMelody* melody, double start, double columnsPerSecond, int32_t width,
        bool splitsByPitch, float topPitch, float bottomPitch, std::vector<float>& inRange,
        std::vector<float>& outOfRange);
    // The columns as vertical lines round the middle of a strip of the
    // height, the largest level 0.8 of half the height: the out-of-range
    // ones in dark grey first, then the others in black; silent columns
    // draw nothing.
    static void drawLoudness(const std::vector<float>& inRange, const std::vector<float>& outOfRange, float peak,
        float height);

    bool splitsByPitchRange() const { return _splitsByPitchRange; }
    void setSplitsByPitchRange(bool flag) { _splitsByPitchRange = flag; }

    GNRect getLeftHandleRect();
    GNRect getRightHandleRect();

    void rebuildOverviewImage() override;
    void updateOverviewImageIfNeeded() override;
    bool handleEvent(GNEvent* event) override;

protected:
    void initObject() override;

private:
    bool _splitsByPitchRange = true;
};
