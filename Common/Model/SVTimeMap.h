#pragma once

#include "Common/Model/SVBarTimeValues.h"

#include <cstdint>
#include <memory>
#include <vector>

class GNList;

// An immutable copy of a time track's tempo map: the values of every
// bar-time definition in order, with their individual beats copied in. The
// time track builds one on the user-interface thread after every change and
// publishes it (SVTimeMapSnapshots); readers on any thread pick the entry in
// force and convert through it. It never holds fewer than one entry: an
// empty list of definitions gives the default entry (4/4 at 120 bpm from 0 s).
//
// Every const operation: audio thread too; allocates nothing, takes no lock.
class SVTimeMap {
public:
    // UI thread: allocates. The definitions' derived values must be current
    // (the track brings them up to date first).
    static std::unique_ptr<SVTimeMap> createFromBarPositions(GNList* barPositions);

    int32_t getCount() const noexcept { return static_cast<int32_t>(_entries.size()); }
    const SVBarTimeValues& getEntry(int32_t index) const noexcept { return _entries[index]; }

    // The entry in force: the last one starting at or before the time (the
    // first when the time precedes them all).
    int32_t getIndexAtTime(double seconds) const noexcept;
    int32_t getIndexAtQuarters(double quarters) const noexcept;
    int32_t getIndexAtBar(int32_t bar) const noexcept;
    const SVBarTimeValues& getEntryAtTime(double seconds) const noexcept { return _entries[getIndexAtTime(seconds)]; }

    double getTimeForQuanta(int32_t quanta) const noexcept;
    double getTimeForQuarters(double quarters) const noexcept;
    double getQuartersForTime(double seconds) const noexcept;
    int32_t getQuantaForTime(double seconds, int32_t grid, double* outTime) const noexcept;
    int32_t getQuantaForTimeFittingGrid(double* outTime, bool fitGrid, double seconds, int32_t grid) const noexcept;
    double getTempoAtTime(double seconds) const noexcept;
    double getTempoAtQuanta(int32_t quanta) const noexcept;
    double getSecondsPerBarAtTime(double seconds) const noexcept;
    int32_t getQuantaPerBarAtTime(double seconds) const noexcept;
    void getSignatureAndTempoAtQuanta(int32_t quanta, int32_t* numerator, int32_t* denominator, bool* triplets,
        double* tempo) const noexcept;
    double getAverageBeatDuration() const noexcept;
    double getLongestBeatDuration() const noexcept;
    int32_t getBarNumberAtTime(double seconds) const noexcept;
    double getNearestBeatTime(double seconds) const noexcept;
    double getNearestBarStartTime(double seconds) const noexcept;
    double getBarStartForQuanta(int32_t* quanta) const noexcept;
    double getBarEndForQuanta(int32_t* quanta) const noexcept;
    double getTimeForBarBeatTick(int32_t bar, int32_t beat, int32_t sixteenth, int32_t tick) const noexcept;
    void getBarBeatTickForTime(double seconds, int32_t* bar, int32_t* beat, int32_t* sixteenth,
        int32_t* tick) const noexcept;

private:
    // Rounds down (towardsEnd false) or up to a bar line.
    double moveQuantaToBarLine(int32_t* quanta, bool towardsEnd) const noexcept;

    std::vector<SVBarTimeValues> _entries;
    std::vector<double> _beats;
    // The entries start in time order (a map being edited may not): lookups
    // by time then halve instead of walking.
    bool _inTimeOrder = true;
};
