#pragma once

#include "GNUserInterface/GNView.h"

#include <cstdint>

// A passive bar meter. Its owner pushes one level per channel at every
// refresh (fader positions, 1.0 is unity gain, the bar is full at 1.3); the
// view turns that stream into a bar that falls by 0.05 a refresh, a peak mark
// held for 20 refreshes and then falling a pixel a refresh, and an overload
// light that a click switches off. Channel 0 is drawn over the whole bounds;
// further channels are tracked but not drawn. It keeps no timer and reads no
// audio. User-interface thread only.
class GNAudioMeterView : public GNView {
    GN_DECLARE_CLASS(GNAudioMeterView)
public:
    static constexpr int32_t kMaxChannels = 255;
    // Refreshes a peak mark stays after its last rise.
    static constexpr int32_t kPeakHoldRefreshes = 20;
    // Level lost per refresh while the pushed value is below the level.
    static constexpr float kFallPerRefresh = 0.05f;
    // Highest level stored.
    static constexpr float kMaxLevel = 2.0f;

    GNAudioMeterView();
    ~GNAudioMeterView() override;

    // Takes count values for the channels first ... first + count - 1 and
    // redisplays once when a bar length or a peak mark moved by a pixel.
    // Channels past 254 are ignored. Allocates nothing.
    void setLevels(const float* values, int32_t firstChannel, int32_t count);
    void setLevel(float value, int32_t channel);
    // Redisplays only when the light changes.
    void setOverloaded(bool flag);
    bool isOverloaded() const { return _overloaded; }

    // What the meter shows of a channel (0 for channels out of range).
    float getLevelOfChannel(int32_t channel) const;
    int32_t getBarLengthOfChannel(int32_t channel) const;
    int32_t getPeakMarkOfChannel(int32_t channel) const;
    float getFullScale() const { return _fullScale; }

    // Paints one bar and its peak mark (pixels of the view's height) in the
    // rectangle through the current appearance's level meter.
    void drawChannel(int32_t barLength, int32_t peakMark, GNRect rect);

    // A left click inside the bounds switches the light off and goes no
    // further; every other event goes to the view.
    bool handleEvent(GNEvent* event) override;
    void drawRect(GNRect rect) override;

private:
    float _levels[kMaxChannels] {};
    float _fullScale = 1.3f;
    int32_t _barLengths[kMaxChannels] {};
    int32_t _peakMarks[kMaxChannels] {};
    int32_t _peakHoldCounters[kMaxChannels] {};
    bool _overloaded = false;
};
