#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class SVTimeTrack;

// A named marker of an arrangement's time line, kept by the time track in
// start-time order. A marker is placed at a time in seconds, or at a musical
// position in quanta that converts to seconds through its time track (which
// the track sets while the marker is in its list). User-interface thread.
class SVTimeMarker : public GNModelObject {
    GN_DECLARE_CLASS(SVTimeMarker)
public:
    // Autoreleased; the title is retained.
    static SVTimeMarker* createWithTitleAndStartTime(GNObject* title, double seconds);
    static SVTimeMarker* createWithTitleAndStartQuanta(GNObject* title, int32_t quanta);

    GNObject* getTitle() const { return _title; }
    bool isBasedOnQuanta() const { return _isBasedOnQuanta; }
    int32_t getStartQuanta() const { return _startQuanta; }
    // Seconds; a marker based on quanta converts through its time track, or
    // through the process-wide default track while it has none.
    double getStartTime();

    SVTimeTrack* getTimeTrack() const { return _timeTrack.get(); }
    // Plain assignment by the track; no undo.
    void _setTimeTrack(SVTimeTrack* track) { _timeTrack = track; }

    bool hasSuperobject() override { return true; }
    GNModelObject* getSuperobject() override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNObject> _title;
    GNWeak<SVTimeTrack> _timeTrack;
    double _startTime = 0.0;
    int32_t _startQuanta = 0;
    bool _isBasedOnQuanta = false;
};
