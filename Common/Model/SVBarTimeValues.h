#pragma once

#include <cstdint>

// The values of one tempo-map entry: its stored fields, the values derived
// from them and from its neighbours in the map, and every conversion between
// seconds and musical positions for the entry's own stretch. A bar-time
// definition keeps one as its cache; a published time map keeps a copy of
// each entry, so that the audio thread converts without touching the model
// objects. The conversions are pure reads: they allocate nothing, take no
// lock and run on any thread, the audio thread included.
//
// Units: 3072 quanta per quarter note; a beat of denominator d lasts
// 12288 / d quanta; the tempo counts quarter notes per minute; times are
// seconds on the audio time line.
struct SVBarTimeValues {
    static constexpr int32_t kQuantaPerQuarter = 3072;
    static constexpr double kQuartersPerQuantum = 0.00032552083333333333;

    // --- Stored -----------------------------------------------------------
    int32_t signatureNum = 4;
    int32_t signatureDenom = 4;
    bool triplets = false;
    double tempo = 120.0;
    double externalTime = 0.0;
    double externalTimeAnchor = 0.0;
    // Offsets from the start of successive sixteenths of the first bar; used
    // only when more than one. Not owned: the definition's storage or the
    // published map's copy.
    const double* individualBeats = nullptr;
    int32_t individualBeatCount = 0;

    // --- Derived from the stored fields (computeOwnValues) ---------------
    double secondsPerBeat = 0.5;
    double secondsPerBar = 2.0;
    int32_t groupingQuanta = 3072;
    int32_t quantaPerBeat = 3072;
    int32_t quantaPerBar = 12288;
    int32_t quantaPerSixteenth = 768;
    int32_t quantaPerTick = 32;
    double secondsPerQuarter = 0.5;
    double quartersPerSecond = 2.0;
    double quartersPerBar = 4.0;
    double quantaPerSecond = 6144.0;
    double secondsPerQuantum = 1.0 / 6144.0;
    int32_t beatEntriesPerBeat = 4;

    // --- Derived from the neighbours (linkToNeighbours) --------------------
    int32_t barCount = 0;
    int32_t startQuanta = 0;
    int32_t startBar = 0;
    double startQuarters = 0.0;
    double nextStartQuarters = -1.0;
    double nextExternalTime = -1.0;
    bool isOnly = true;
    bool hasPrevious = false;
    bool hasNext = false;

    // UI thread (the owner of the stored fields).
    void computeOwnValues();
    // previous: the earlier entry's values (already linked), or null for the
    // first; nextStart: the next entry's start time when hasNext.
    void linkToNeighbours(const SVBarTimeValues* previous, bool hasNextEntry, double nextStart);

    // --- Conversions: audio thread too; allocate nothing, take no lock -----
    // The numerator, at least 1.
    int32_t beatsPerBar() const noexcept { return signatureNum > 0 ? signatureNum : 1; }
    bool hasIndividualBeats() const noexcept { return individualBeatCount > 1 && individualBeats; }
    // Whether q is one of the grouping quanta: 3 beats when the numerator is
    // a multiple of 3, one beat with triplets.
    bool isGroupingQuanta(int32_t quanta) const noexcept;
    int32_t getQuantaForTime(int32_t grid, double time) const noexcept;
    double getTimeForQuarters(double quarters) const noexcept;
    double getQuartersForTime(double time) const noexcept;
    double getTempoAtTime(double time) const noexcept;
    double getSecondsPerQuarterAtTime(double time) const noexcept;
    double getTimeOfBeat(int32_t index) const noexcept;
    double getBeatStartBeforeTime(double time, int32_t* beatIndex) const noexcept;
    double getNearestBeat(double time, int32_t* beatIndex) const noexcept;
    double getBarStartBeforeTime(double time, bool* isFirstBar) const noexcept;
    void getBarAndBeatForTime(double time, int32_t* bar, int32_t* beat) const noexcept;
    double getLongestBeatDuration() const noexcept;
    // Bars, beats and sixteenths count from 1, ticks from 0; the bar before
    // bar 1 is -1.
    void getBarBeatTickForTime(double time, int32_t* bar, int32_t* beat, int32_t* sixteenth,
        int32_t* tick) const noexcept;

private:
    // The interval n .. n + 1 of the individual beats that holds the time,
    // or -1. inRange tells whether the offset lies in the first bar at all.
    int32_t findIndividualBeatInterval(double offset, bool strictlyAfterStart, bool* inRange) const noexcept;
};
