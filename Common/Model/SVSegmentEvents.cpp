/*
 * Turns two smoothed curves into alternating onset and end events, and those events into detection
 * regions. SVFindSegmentEvents judges a segment only when it ends, so the tail of the vector is
 * its working memory: a dropped segment is popped off again, and a merged one loses the end and
 * onset that split it. SVAddSegmentRegions relies on the order this leaves, with an onset followed
 * by its own end unless the last segment is still open.
 */
#include "Common/Model/SVSegmentEvents.h"

#include "Common/Model/SVDetectionRegion.h"
#include "GNFoundation/GNList.h"

#include <algorithm>

void SVFindSegmentEvents(const float* shortSmoothed, const float* longSmoothed, int32_t count, float ratioThreshold,
    float jumpFactor, float levelThreshold, double minimumFrames, std::vector<SVSegmentEvent>& events)
{
    events.clear();
    // The smallest and largest ratio since the last appended event.
    float smallest = 1000.0f;
    float largest = 0.0f;
    bool up = false;
    const double lengthLimit = minimumFrames;
    for (int32_t i = 0; i < count; ++i) {
        const float s = shortSmoothed[i];
        const float g = longSmoothed[i];
        // A long average of 0 (silence) has no ratio; it counts as 0, never
        // as a jump.
        const float ratio = g > 0.0f ? s / g : 0.0f;
        // Both are updated before the onset test, so the onset frame's own ratio counts towards
        // the smallest before the segment but not towards the largest inside it.
        smallest = std::min(smallest, ratio);
        largest = std::max(largest, ratio);
        const bool nowUp = ratio >= ratioThreshold && s >= levelThreshold && g >= levelThreshold;
        if (nowUp && !up) {
            events.push_back({ i, smallest });
            smallest = 1000.0f;
            largest = 0.0f;
        } else if (!nowUp && up && !events.empty()) {
            const SVSegmentEvent onset = events.back();
            const double length = i - onset.position;
            const float m = largest;
            const float onsetShare = m > 0.0f ? onset.value / m : 0.0f;
            // With minimumFrames 10, a segment of 8 frames is dropped and one of 20 is kept; one
            // of 15 is kept only if its largest ratio reaches jumpFactor and its onset ratio is at
            // most 0.8 of that.
            if (length < lengthLimit || (length < 2.0 * lengthLimit && (m < jumpFactor || onsetShare > 0.8f))) {
                // Too short, or short without a clear jump: forgotten, its
                // onset ratio carries on into the next onset.
                events.pop_back();
                smallest = std::min(smallest, onset.value);
            } else {
                bool merged = false;
                if (events.size() >= 3) {
                    const SVSegmentEvent end = events[events.size() - 2];
                    const float previousLargest = -end.value;
                    const float previousShare = previousLargest > 0.0f ? onset.value / previousLargest : 0.0f;
                    // With a limit of 10, events at 100, 150 and 160 and an end at 200 have a gap
                    // of 10, below 20; given a similar rise they become 100 and 200.
                    if (onset.position - end.position < 2.0 * lengthLimit
                        && (onsetShare > 0.8f || previousShare > 0.8f)) {
                        events.resize(events.size() - 2);
                        events.push_back({ i, -std::max(m, previousLargest) });
                        merged = true;
                    }
                }
                if (!merged)
                    events.push_back({ i, -m });
                smallest = 1000.0f;
                largest = 0.0f;
            }
        }
        up = nowUp;
    }
}

void SVAddSegmentRegions(GNList* regions, const std::vector<SVSegmentEvent>& events, int32_t count, double rate,
    int32_t kind)
{
    regions->removeAllObjects();
    for (size_t e = 0; e < events.size(); ++e) {
        if (events[e].value < 0.0f)
            continue;
        const int32_t end = e + 1 < events.size() ? events[e + 1].position : count - 1;
        regions->addObject(SVDetectionRegion::createWithTimes(events[e].position / rate, end / rate, kind));
    }
}
