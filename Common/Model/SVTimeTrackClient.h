#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class RKPosValue;
class SVBarTimeDefinition;
class SVTimeTrack;

// A cursor bound to one time track, for callers that convert many
// neighbouring times or walk musical time in order (rulers, grids, the click
// table): it keeps the definition of the last time looked up, so nearby
// questions do not search the track's list again, and the state of a walk
// over beats, click beats or bars between calls. The track makes it
// (SVTimeTrack::createTimeTrackClient), keeps it in its client list, clears
// its track when removing it and invalidates it whenever the click table is
// replaced. User-interface thread only.
class SVTimeTrackClient : public GNObject {
    GN_DECLARE_CLASS(SVTimeTrackClient)
public:
    // Null once the track removed the client or was freed.
    SVTimeTrack* getTimeTrack() const { return _timeTrack.get(); }
    // Set by the track; invalidates the cache and every walk.
    void setTimeTrack(SVTimeTrack* track);

    // The cached definition, or null.
    SVBarTimeDefinition* getCachedDefinition() const { return _definition.get(); }
    // The track replaced its click table: the next locate looks up again,
    // and the click walk's index and pending tempo change are forgotten.
    void dropCachedDefinition();

    // --- Locating (answers the definition now cached; null without a track) ---
    // The definition in force at a time: the cached one while the time lies
    // in its stretch (the first one for all times before the second's start,
    // the last one from its start on), else looked up in the track.
    SVBarTimeDefinition* locateSeconds(double seconds);
    SVBarTimeDefinition* locateQuarters(double quarters);
    // The cached definition; locates quarter 0 when there is none.
    SVBarTimeDefinition* getCurrentBarTimeDefinition();

    // --- Conversions through the definition in force (0 without a track) -----
    double getTempoForSeconds(double seconds);  // the base tempo, bpm
    double getMusicalPositionForSeconds(double seconds);  // quarter notes
    double getSecondsForQuarters(double quarters);
    // Quanta (3072 per quarter) rounded to the grid.
    int32_t getQuantaForSeconds(int32_t gridQuanta, double seconds);

    // --- Walking beats through the definitions ---------------------------------
    // The beat at or before the time and its index in the bar. Each nextBeat
    // answers the following beat: individual beats where the definition has
    // them, else one beat length later, the index advancing modulo the
    // numerator; a beat within 0.1 ms before the next definition's start is
    // replaced by that start with index 0 (definitions shorter than a beat are
    // passed over). Without a locate, nextBeat starts at time 0. False without
    // a track.
    bool locateBeat(double seconds, double* beatTime, int32_t* beatInBar);
    bool nextBeat(double* beatTime, int32_t* beatInBar);

    // --- Walking beats through the click table ---------------------------------
    // Beats before the first listed one and after the last continue at the
    // table's beat lengths; clickIndex is negative before the list and at or
    // above its count after it. quantaPerBeat is the beat length in force at
    // the beat. False without a track or a click table.
    bool locateClickBeat(double seconds, double* beatTime, int32_t* beatInBar, int32_t* clickIndex,
        int32_t* quantaPerBeat);
    bool nextClickBeat(double* beatTime, int32_t* beatInBar, int32_t* clickIndex, int32_t* quantaPerBeat);

    // --- Walking bars ------------------------------------------------------------
    // Answer whether a definition begins with the bar (the rulers print the
    // signature and tempo there); bar numbers count as
    // SVTimeTrack::getBarNumberAtTime does. Without a locate, nextBar starts
    // at time 0. False, with nothing written, without a track.
    bool locateBar(double seconds, double* barTime, int32_t* barNumber);
    bool nextBar(double* barTime, int32_t* barNumber);

private:
    // Re-looks the definition up when the cache is invalid or the time lies
    // outside its stretch.
    SVBarTimeDefinition* locateDefinition(double value, bool byQuarters);
    // The cached definition when it still belongs to the track, else null.
    SVBarTimeDefinition* getValidDefinition() const;
    int32_t getClickBeatInBar(int32_t clickIndex) const;
    void writeClickBeat(double* beatTime, int32_t* beatInBar, int32_t* clickIndex, int32_t* quantaPerBeat) const;

    GNWeak<SVTimeTrack> _timeTrack;
    GNWeak<RKPosValue> _nextTempoChange;
    int32_t _nextTempoChangeIndex = 0;  // its place in the track's changes
    GNWeak<SVBarTimeDefinition> _definition;
    double _beatTime = 0.0;
    double _barTime = 0.0;
    int32_t _quantaPerBeat = 0;
    int32_t _beatInBar = 0;
    int32_t _beatNumber = 0;  // beats since the start of the cached definition
    int32_t _barNumber = 0;
    int32_t _clickIndex = 0;
    bool _isValid = false;
    bool _hasClickBeat = false;
    // The click table's header, kept from the last locateClickBeat.
    double _clickStart = 0.0;
    double _clickBefore = 0.0;
    double _clickEnd = 0.0;
    double _clickAfter = 0.0;
    int32_t _clickCount = 0;
    int32_t _firstBeatsPerBar = 1;
    int32_t _lastBeatsPerBar = 1;
};
