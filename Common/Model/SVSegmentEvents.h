#pragma once

#include <cstdint>
#include <vector>

class GNList;

// The onsets and ends of the stretches where a short-smoothed curve S stands
// clearly above its long-smoothed copy G: the shared core of the stable-pitch
// and the level-jump region finders. An event with a value of at least 0 opens
// a segment (the value is the smallest ratio S / G before it); a negative
// value ends one (minus the largest ratio inside it).
struct SVSegmentEvent {
    int32_t position;
    float value;
};

// Walks the count values of S and G: a value is "up" where S / G reaches
// ratioThreshold and both reach levelThreshold. A segment shorter than
// minimumFrames, or shorter than twice that without a jump of jumpFactor (or
// with an onset ratio close to its largest), is dropped; a segment close
// behind the one before it with a similar rise merges with it. A segment still
// open at the end gets no end event. Detection thread only.
void SVFindSegmentEvents(const float* shortSmoothed, const float* longSmoothed, int32_t count, float ratioThreshold,
    float jumpFactor, float levelThreshold, double minimumFrames, std::vector<SVSegmentEvent>& events);

// Replaces the regions with one region of the given kind per event with a
// value of at least 0, from its position to the next event's position (the
// last to count - 1), positions divided by rate.
void SVAddSegmentRegions(GNList* regions, const std::vector<SVSegmentEvent>& events, int32_t count, double rate,
    int32_t kind);
