#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNCoder;
class GNModelObjectChangeKind;
class GNString;
class SVTimeTrack;

// Where a marker keeps its start and end.
enum SVTimeMarkerBase : int32_t {
    SVTimeMarkerBaseTime = 0,     // seconds are stored
    SVTimeMarkerBaseMusical = 1,  // quanta are stored
};

// A named region of an arrangement's time line, kept by the time track in
// start-time order. A marker in musical base follows tempo changes: its
// seconds are computed from its quanta through its time track, which the
// track sets while the marker is in its list. Its values change through
// undoable by-name setters, each announcing "timeMarkerDidChangeKind".
// User-interface thread.
class SVTimeMarker : public GNModelObject {
    GN_DECLARE_CLASS(SVTimeMarker)
public:
    // Autoreleased; the title is retained. Time base, seconds; musical
    // base, quanta.
    static SVTimeMarker* createWithTitleAndStartTime(GNString* title, double seconds);
    static SVTimeMarker* createWithTitleAndStartQuanta(GNString* title, int32_t quanta);

    GNString* getTitle() const { return _title; }
    SVTimeMarkerBase getBase() const { return _base; }
    int32_t getStartQuanta() const { return _startQuanta; }
    int32_t getEndQuanta() const { return _endQuanta; }
    // Seconds. In musical base converted through the time track; without one
    // "GNAssertionException" ("_timeTrack").
    double getStartTime();
    double getEndTime();

    static GNModelObjectChangeKind* getTimeMarkerDidChangeKind();  // "timeMarkerDidChangeKind"

    // --- Undoable edits, reached by name -------------------------------------
    // Also posts "SVTimeMakerDidChangeNotification" with the marker.
    void _setTitle(GNString* title);
    void _setStartTime(double seconds);
    void _setEndTime(double seconds);
    void _setStartQuanta(int32_t quanta);
    void _setEndQuanta(int32_t quanta);
    // The stored values stay as they are: the other pair is read unchanged.
    void _setBase(int32_t base);

    // Musical base: the quanta. Time base: their seconds through the time
    // track ("GNAssertionException", "_timeTrack", without one); the stored
    // quanta stay.
    void setStartQuanta(int32_t quanta);
    void setEndQuanta(int32_t quanta);
    // Empty or null: "Marker". While another marker of the time track has
    // the title, "<title> 1", "<title> 2" and so on.
    void setUniqueTitle(GNString* title);

    SVTimeTrack* getTimeTrack() const { return _timeTrack.get(); }
    // Plain assignment by the track; no undo.
    void _setTimeTrack(SVTimeTrack* track) { _timeTrack = track; }

    bool hasSuperobject() override { return true; }
    GNModelObject* getSuperobject() override;

    // Version 1 of "SVTimeMarker": title, start and end time, start and end
    // quanta, base, time track (a reference); version 0 ends after the base.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    static SVTimeMarker* createWithTitleAndBase(GNString* title, SVTimeMarkerBase base);
    double getTimeForQuanta(int32_t quanta);

    GNWeak<SVTimeTrack> _timeTrack;
    GNRef<GNString> _title;
    double _startTime = 0.0;
    double _endTime = 0.0;
    int32_t _startQuanta = 0;
    int32_t _endQuanta = 0;
    SVTimeMarkerBase _base = SVTimeMarkerBaseMusical;
};
