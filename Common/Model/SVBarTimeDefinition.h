#pragma once

#include "Common/Model/SVBarTimeValues.h"

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNCoder;
class GNList;
class GNModelObjectChangeKind;
class GNStorage;
class SVTimeTrack;

// One entry of a time track's tempo map: from its start time up to the next
// entry's start the music runs with one signature and one nominal tempo;
// within its first bar individual sixteenth times may bend the tempo. It
// converts between seconds and musical positions for its own stretch; the
// time track picks the entry in force and adds the positions of the earlier
// ones. Every setter registers its inverse with the undo manager and posts
// "barTimeDefinitionDidChangeKind".
//
// User-interface thread only: the derived values are cached on first use.
// The audio thread converts through the time track, which publishes copies
// of the entries' values (SVTimeTrack, SVTimeMap).
class SVBarTimeDefinition : public GNModelObject {
    GN_DECLARE_CLASS(SVBarTimeDefinition)
public:
    static GNModelObjectChangeKind* getBarTimeDefinitionDidChangeKind();  // "barTimeDefinitionDidChangeKind"
    // The lowest and highest tempo every tempo setter but _setTempo keeps to.
    static constexpr double kMinimumTempo = 15.0;
    static constexpr double kMaximumTempo = 960.0;

    // Autoreleased: a storage of the offsets, in the form _setIndividualBeats
    // and the archives expect (doubles in place).
    static GNStorage* createIndividualBeats(const double* offsets, int32_t count);

    // --- Undoable setters, reached by name -----------------------------------
    void _setSignatureNum(int32_t numerator);
    // Snapped to a power of two: 3 gives 4, 5 and 6 give 8, 0 or less gives 1.
    void _setSignatureDenom(int32_t denominator);
    void _setTriplets(bool triplets);
    // Not clamped: the caller trusts its tempo.
    void _setTempo(double tempo);
    void _setExternalTime(double time);
    void _setExternalTimeAnchor(double time);
    void _setIsNewDefinitionSequenceStart(bool flag);
    void _setPrevExternalTime(double time);
    void _setPrevExternalTimeAnchor(double time);
    // Retains the new storage of doubles; null removes the individual beats.
    void _setIndividualBeats(GNStorage* beats);
    // Plain assignment by the track that inserts or removes this definition;
    // no undo, no change kind.
    void _setTimeTrack(SVTimeTrack* track);

    int32_t getSignatureNum() const { return _signatureNum; }
    int32_t getSignatureDenom() const { return _signatureDenom; }
    bool hasTriplets() const { return _triplets; }
    double getTempo() const { return _tempo; }
    double getExternalTime() const { return _externalTime; }
    double getExternalTimeAnchor() const { return _externalTimeAnchor; }
    bool isNewDefinitionSequenceStart() const { return _isNewDefinitionSequenceStart; }
    double getPrevExternalTime() const { return _prevExternalTime; }
    double getPrevExternalTimeAnchor() const { return _prevExternalTimeAnchor; }
    GNStorage* getIndividualBeats() const { return _individualBeats; }
    SVTimeTrack* getTimeTrack() const { return _timeTrack.get(); }

    // --- Operations ----------------------------------------------------------
    // The tempo clamped to 15..960; start, anchor and both previous values
    // at the time.
    void setSignatureTempoAndTime(int32_t numerator, int32_t denominator, double tempo, double time);
    // Signature, triplets, tempo, start and anchor, and a copy of the other's
    // individual beats when it has any. Not the track, not the sequence flag.
    void takeValuesFromBarTimeDefinition(SVBarTimeDefinition* other);
    // Clamped to 15..960. A lone definition keeps the musical position of its
    // anchor by moving its start; the individual beats scale with the tempo.
    void setTempoAroundAnchor(double tempo);
    void shiftExternalTimeBy(bool withAnchor, double offset);
    void moveToTime(double time);
    // Fits the tempo so that bars (0: the nearest whole number) fill the span
    // up to the next definition. False when the tempo had to be clamped.
    bool fitTempoToNextBarTimeDefinition(int32_t bars);
    // A new autoreleased definition starting at the bar line nearest the
    // time, not yet in any track; null inside the first bar or the last one.
    SVBarTimeDefinition* splitAtTime(double time);
    void removeIndividualBeats();
    void scaleIndividualBeatsForTempo(double oldTempo);

    // --- Neighbours in the track ---------------------------------------------
    SVBarTimeDefinition* getNextBarTimeDefinition();
    SVBarTimeDefinition* getPreviousBarTimeDefinition();
    bool isLastBarTimeDefinition();
    bool hasNextBarTimeDefinition();
    bool hasPreviousBarTimeDefinition();
    bool isOnlyBarTimeDefinition();

    // --- Derived values --------------------------------------------------------
    // The cached values, brought up to date first. The reference stays valid
    // until the next change of this definition or of its track.
    const SVBarTimeValues& getValues();
    void calculateDerivedValues();
    void invalidateDerivedValues();
    double getSecondsPerBeat() { return getValues().secondsPerBeat; }
    double getSecondsPerBar() { return getValues().secondsPerBar; }
    int32_t getGroupingQuanta() { return getValues().groupingQuanta; }
    // Owned by the definition: GNNumbers of the grouping quanta, or null.
    GNList* getGroupingList();
    int32_t getBarCount() { return getValues().barCount; }
    int32_t getStartQuanta() { return getValues().startQuanta; }
    int32_t getStartBar() { return getValues().startBar; }
    double getStartQuarters() { return getValues().startQuarters; }
    double getNextStartQuarters() { return getValues().nextStartQuarters; }
    double getNextExternalTime() { return getValues().nextExternalTime; }
    double getSecondsPerQuarter() { return getValues().secondsPerQuarter; }
    double getQuartersPerSecond() { return getValues().quartersPerSecond; }
    double getQuartersPerBar() { return getValues().quartersPerBar; }
    double getQuantaPerSecond() { return getValues().quantaPerSecond; }
    double getSecondsPerQuantum() { return getValues().secondsPerQuantum; }
    int32_t getQuantaPerBeat() { return getValues().quantaPerBeat; }
    int32_t getQuantaPerSixteenth() { return getValues().quantaPerSixteenth; }
    int32_t getQuantaPerTick() { return getValues().quantaPerTick; }
    int32_t getQuantaPerBar() { return getValues().quantaPerBar; }
    int32_t getBeatEntriesPerBeat() { return getValues().beatEntriesPerBeat; }

    // --- Grid --------------------------------------------------------------------
    bool isGroupingQuanta(int32_t quanta) { return getValues().isGroupingQuanta(quanta); }
    // A third of a grouping quantum, else half; never 0 (logs and gives 1).
    int32_t getSubquantaForQuanta(int32_t quanta);

    // --- Conversions for this definition's stretch ------------------------------
    int32_t getQuantaForTime(int32_t grid, double time) { return getValues().getQuantaForTime(grid, time); }
    double getTimeForQuarters(double quarters) { return getValues().getTimeForQuarters(quarters); }
    double getQuartersForTime(double time) { return getValues().getQuartersForTime(time); }
    double getTempoAtTime(double time) { return getValues().getTempoAtTime(time); }
    double getSecondsPerQuarterAtTime(double time) { return getValues().getSecondsPerQuarterAtTime(time); }
    double getTimeOfBeat(int32_t index) { return getValues().getTimeOfBeat(index); }
    double getBeatStartBeforeTime(double time, int32_t* beatIndex)
    {
        return getValues().getBeatStartBeforeTime(time, beatIndex);
    }
    double getNearestBeat(double time, int32_t* beatIndex) { return getValues().getNearestBeat(time, beatIndex); }
    double getBarStartBeforeTime(double time, bool* isFirstBar)
    {
        return getValues().getBarStartBeforeTime(time, isFirstBar);
    }
    void getBarAndBeatForTime(double time, int32_t* bar, int32_t* beat)
    {
        getValues().getBarAndBeatForTime(time, bar, beat);
    }
    double getLongestBeatDuration() { return getValues().getLongestBeatDuration(); }
    void getBarBeatTickForTime(double time, int32_t* bar, int32_t* beat, int32_t* sixteenth, int32_t* tick)
    {
        getValues().getBarBeatTickForTime(time, bar, beat, sixteenth, tick);
    }

    // --- Model tree ------------------------------------------------------------
    bool hasSuperobject() override { return true; }
    bool hasSubobjects() override { return false; }
    GNModelObject* getSuperobject() override;
    GNList* getSubobjects() override { return nullptr; }

    // Version 6 of "SVBarTimeDefinition"; every older version is read.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    friend class SVTimeTrack;
    // Invalidates, tells the track and posts the change kind.
    void valuesDidChange();
    // Registers the old value under the setter's selector, stores the new one
    // and announces the change.
    template <typename T>
    void changeValue(const char* selector, std::type_identity_t<GNInvocationSignature<T>> signature, T& member,
        T value);
    // Called by the track while it links its definitions in order.
    void linkValuesToNeighbours(const SVBarTimeValues* previous, SVBarTimeDefinition* next);
    bool hasValidNeighbourValues() const { return _neighbourValuesValid; }

    GNWeak<SVTimeTrack> _timeTrack;
    int32_t _signatureNum = 4;
    int32_t _signatureDenom = 4;
    bool _triplets = false;
    double _tempo = 120.0;
    double _externalTime = 0.0;
    double _externalTimeAnchor = 0.0;
    bool _isNewDefinitionSequenceStart = false;
    GNRef<GNStorage> _individualBeats;
    double _prevExternalTime = 0.0;
    double _prevExternalTimeAnchor = 0.0;

    SVBarTimeValues _values;
    bool _ownValuesValid = false;
    bool _neighbourValuesValid = false;
    GNRef<GNList> _groupingList;
    bool _groupingListValid = false;
};
