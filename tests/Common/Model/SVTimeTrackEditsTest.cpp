/*
 * Runs edits of a track's tempo map and compares the map's state around them. A table gives each
 * case a starting map, an optional preparation, the edit and a check; one loop takes every case
 * through preparation, snapshot, edit in its own undo frame, check, undo and redo. The snapshots
 * hold the definitions' addresses as well as their values, so an undo has to bring back the same
 * objects. Two further tests call the track directly, one for refused edits and one for searching
 * starts and refitting tempi. Times are in seconds, and tempi count quarter notes per minute
 * whatever the signature's denominator.
 */
#include "Common/Model/SVTimeTrack.h"

#include "Common/Model/SVBarTimeDefinition.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/TestHelpers.h"
#include "tests/support/TimeTrackHelpers.h"
#include "tests/support/UndoTreeHelpers.h"

#include <functional>
#include <tuple>
#include <vector>

namespace {

class TimeTrackEdits : public PoolTest { };

using Track = InUndoTree<SVTimeTrack>;

// One definition of a map. How many bars it spans is not given but follows from the next start: 8
// s at 120 bpm hold sixteen quarters, so a 4/4 entry from 0.0 to 8.0 spans four bars. The last
// entry has no end.
struct Entry {
    int32_t numerator, denominator;
    double tempo, start;
};

// Everything an edit may change, for comparing before and after an undo.
using DefinitionState = std::tuple<SVBarTimeDefinition*, int32_t, int32_t, double, double, double, double, double,
    bool, int32_t>;

// Two states are equal only if the same definition objects stand in the same order, since the
// tuple holds the pointer itself, and if all doubles match without a tolerance.
std::vector<DefinitionState> stateOf(SVTimeTrack* track)
{
    std::vector<DefinitionState> state;
    for (int32_t i = 0; i < track->getBarPositions()->getCount(); ++i) {
        SVBarTimeDefinition* d = at(track, i);
        // Of the individual beats only the number is kept; a definition without any counts as 0.
        state.emplace_back(d, d->getSignatureNum(), d->getSignatureDenom(), d->getTempo(), d->getExternalTime(),
            d->getExternalTimeAnchor(), d->getPrevExternalTime(), d->getPrevExternalTimeAnchor(),
            d->isNewDefinitionSequenceStart(), d->getIndividualBeats() ? d->getIndividualBeats()->getCount() : 0);
    }
    return state;
}

std::vector<double> startsOf(SVTimeTrack* track)
{
    std::vector<double> starts;
    for (int32_t i = 0; i < track->getBarPositions()->getCount(); ++i)
        starts.push_back(at(track, i)->getExternalTime());
    return starts;
}

std::vector<double> tempiOf(SVTimeTrack* track)
{
    std::vector<double> tempi;
    for (int32_t i = 0; i < track->getBarPositions()->getCount(); ++i)
        tempi.push_back(at(track, i)->getTempo());
    return tempi;
}

// A track in its own undo tree holding the definitions, anchors on their
// starts; no undo step is left from filling it.
GNRef<Track> trackWith(GNUndoManager* manager, std::initializer_list<Entry> entries)
{
    GNRef<Track> track = GNRef<Track>::adopt(Track::allocAndInitInTree(manager));
    GNList* list = GNList::create();
    for (const Entry& e : entries)
        list->addObject(definitionWith(e.numerator, e.denominator, e.tempo, e.start));
    track->_setBarPositions(list);
    manager->removeAllActions();
    return track;
}

// Sixteen even sixteenths of a 2-second bar.
void giveIndividualBeats(SVBarTimeDefinition* definition)
{
    // Seventeen offsets from the bar's start bound sixteen sixteenths: the first is 0.0 and the
    // last 16 * 0.125 = 2.0, the end of a 4/4 bar at 120 bpm. The loop therefore includes 16.
    std::vector<double> beats;
    for (int i = 0; i <= 16; ++i)
        beats.push_back(i * 0.125);
    definition->_setIndividualBeats(SVBarTimeDefinition::createIndividualBeats(beats.data(), 17));
}

// The preparation may be null and runs before the undo steps are cleared, so an undo does not take
// it back. The check runs between the edit and the undo. An ASSERT in one of these functions
// leaves only that function; the loop still goes on to the undo.
struct EditCase {
    const char* name;
    std::initializer_list<Entry> map;
    std::function<void(SVTimeTrack*)> prepare;
    std::function<void(SVTimeTrack*)> edit;
    std::function<void(SVTimeTrack*)> check;
};

// Copying an initializer_list copies no elements: a case only refers to the array behind its list,
// so these arrays must outlive the loop that reads them.
const std::initializer_list<Entry> kTwo = { { 4, 4, 120.0, 0.0 }, { 4, 4, 120.0, 8.0 } };
// At 120 bpm the gaps of 8 s and 16 s make the first definition four bars long and the second
// eight.
const std::initializer_list<Entry> kThree = { { 4, 4, 120.0, 0.0 }, { 4, 4, 120.0, 8.0 }, { 4, 4, 120.0, 24.0 } };
const std::initializer_list<Entry> kOne = { { 4, 4, 120.0, 0.0 } };
// 6 s at 90 bpm are nine quarters, three 3/4 bars, so each start falls on a bar line of the
// definition before it.
const std::initializer_list<Entry> kMixed = { { 4, 4, 120.0, 0.0 }, { 3, 4, 90.0, 8.0 }, { 6, 8, 60.0, 14.0 } };

// Lists inside EXPECT_EQ need the parentheses of this call: the preprocessor splits macro
// arguments at commas between braces, but not at commas within parentheses.
std::vector<double> v(std::initializer_list<double> values)
{
    return values;
}

} // namespace

// Each edit gives what it should, and one undo brings back every value of
// the map as it was (the removal of bar positions included); a redo gives
// the edit again.
TEST_F(TimeTrackEdits, EditsAndTheirUndo)
{
    const EditCase cases[] = {
        { "shift by one bar later", kTwo, nullptr, [](SVTimeTrack* t) { t->shiftByQuanta(-1); },
            [](SVTimeTrack* t) {
                // A small argument counts bars and moves the map against its sign: -1 puts it one
                // 2 s bar later, 1 one bar earlier. The argument 3072 further down is taken as
                // quanta and moves the map later.
                EXPECT_EQ(startsOf(t), v({ 2.0, 10.0 }));
                EXPECT_EQ(t->getDetectionState(), SVTimeTrack::DetectionStateEdited);
            } },
        { "shift by one bar earlier", kTwo, nullptr, [](SVTimeTrack* t) { t->shiftByQuanta(1); },
            [](SVTimeTrack* t) { EXPECT_EQ(startsOf(t), v({ -2.0, 6.0 })); } },
        { "shift by a beat of quanta", kTwo, nullptr, [](SVTimeTrack* t) { t->shiftByQuanta(3072); },
            [](SVTimeTrack* t) {
                // 3072 quanta are one quarter, 0.5 s at 120 bpm. The anchors have to move with the
                // starts, or a later tempo change would turn around the old place.
                EXPECT_EQ(startsOf(t), v({ 0.5, 8.5 }));
                EXPECT_EQ(at(t, 1)->getExternalTimeAnchor(), 8.5);
                EXPECT_EQ(at(t, 1)->getPrevExternalTimeAnchor(), 8.5);
            } },
        { "shift by time keeps the detection state", kTwo, nullptr, [](SVTimeTrack* t) { t->setStartTime(-1.5); },
            [](SVTimeTrack* t) {
                // The whole map moves by the distance of its first start, here -1.5 s, so 8.0
                // becomes 6.5.
                EXPECT_EQ(startsOf(t), v({ -1.5, 6.5 }));
                EXPECT_EQ(t->getDetectionState(), SVTimeTrack::DetectionStateDefault);
            } },
        { "tempo of the last definition: only its tempo", kTwo, nullptr,
            [](SVTimeTrack* t) { t->setTempoOfBarTimeDefinition(at(t, 1), 60.0, false); },
            [](SVTimeTrack* t) {
                // Nothing follows the last definition, so no start has to give way, and its own
                // start stays because the anchor lies on it.
                EXPECT_EQ(startsOf(t), v({ 0.0, 8.0 }));
                EXPECT_EQ(tempiOf(t), v({ 120.0, 60.0 }));
            } },
        { "tempo of a lone definition turns around its anchor", kOne,
            [](SVTimeTrack* t) { at(t, 0)->_setExternalTimeAnchor(4.0); },
            [](SVTimeTrack* t) { t->setTempoOfBarTimeDefinition(at(t, 0), 60.0, false); },
            [](SVTimeTrack* t) {
                // The anchor at 4 s lies eight quarters after the start. At 60 bpm these take 8 s,
                // so the start goes back to 4 - 8 = -4 and quarter 8 stays at 4 s.
                EXPECT_EQ(startsOf(t), v({ -4.0 }));
                EXPECT_EQ(t->getTimeForQuarters(8.0), 4.0);
            } },
        { "tempo in shift mode moves the followers", kThree, nullptr,
            [](SVTimeTrack* t) { t->setTempoOfBarTimeDefinition(at(t, 0), 60.0, true); },
            [](SVTimeTrack* t) {
                // The first definition keeps its sixteen quarters, which now take 16 s instead of
                // 8; both followers move by the extra 8 s and keep their tempi.
                EXPECT_EQ(startsOf(t), v({ 0.0, 16.0, 32.0 }));
                EXPECT_EQ(tempiOf(t), v({ 60.0, 120.0, 120.0 }));
            } },
        { "tempo without shift fits the next one", kThree, nullptr,
            [](SVTimeTrack* t) { t->setTempoOfBarTimeDefinition(at(t, 0), 60.0, false); },
            [](SVTimeTrack* t) {
                // The third definition stays at 24 s, so the second is left with 8 s of its 16.
                // That is exactly four bars at 120 bpm, which is why its tempo needs no change.
                EXPECT_EQ(startsOf(t), v({ 0.0, 16.0, 24.0 }));
                EXPECT_EQ(tempiOf(t), v({ 60.0, 120.0, 120.0 }));
            } },
        { "tempo without shift removes what is left shorter than a beat", kThree, nullptr,
            [](SVTimeTrack* t) { t->setTempoOfBarTimeDefinition(at(t, 0), 40.0, false); },
            [](SVTimeTrack* t) {
                // Four bars of 6 s reach 24 s: the second definition gives way.
                EXPECT_EQ(startsOf(t), v({ 0.0, 24.0 }));
            } },
        { "signature", kTwo, nullptr, [](SVTimeTrack* t) { t->setSignatureOfBarTimeDefinition(at(t, 1), 3, 8); },
            [](SVTimeTrack* t) {
                EXPECT_EQ(at(t, 1)->getSignatureNum(), 3);
                EXPECT_EQ(at(t, 1)->getSignatureDenom(), 8);
                EXPECT_EQ(t->getDetectionState(), SVTimeTrack::DetectionStateEdited);
            } },
        { "constant tempo merges equal signatures", kTwo,
            [](SVTimeTrack* t) { at(t, 1)->_setExternalTime(9.0); },
            [](SVTimeTrack* t) { EXPECT_TRUE(t->makeConstantTempo()); },
            [](SVTimeTrack* t) {
                ASSERT_EQ(t->getBarPositions()->getCount(), 1);
                // Only the start was moved to 9.0, so the first definition still spans sixteen
                // quarters: 9 / 16 = 0.5625 s each, about 106.7 bpm.
                EXPECT_DOUBLE_EQ(at(t, 0)->getTempo(), 60.0 / 0.5625);
                // Sixteen quarters still reach 9 s.
                EXPECT_DOUBLE_EQ(t->getTimeForQuarters(16.0), 9.0);
            } },
        { "fit to a length of 5 s: three bars", kTwo, nullptr,
            [](SVTimeTrack* t) { EXPECT_TRUE(t->fitSingleTempoToLength(1.0, 5.0)); },
            [](SVTimeTrack* t) {
                ASSERT_EQ(t->getBarPositions()->getCount(), 1);
                // At 120 bpm 5 s are two and a half bars, taken as three: twelve quarters in 5 s
                // give 144 bpm.
                EXPECT_DOUBLE_EQ(at(t, 0)->getTempo(), 144.0);
                EXPECT_EQ(startsOf(t), v({ 1.0 }));
            } },
        { "fit to a length of 6 s: bars stay", kOne, nullptr,
            [](SVTimeTrack* t) { EXPECT_TRUE(t->fitSingleTempoToLength(0.0, 6.0)); },
            [](SVTimeTrack* t) { EXPECT_DOUBLE_EQ(at(t, 0)->getTempo(), 120.0); } },
        { "single tempo from a bar length", kTwo, nullptr,
            [](SVTimeTrack* t) { EXPECT_TRUE(t->setSingleTempoFromBarLength(10.0, 1.0, 0.25)); },
            [](SVTimeTrack* t) {
                // A 4/4 bar of 1 s holds four quarters, hence 240 bpm. The second definition is
                // gone, as the map is reduced to one tempo.
                EXPECT_EQ(tempiOf(t), v({ 240.0 }));
                // Whole bars back to within half a bar after the reference.
                EXPECT_EQ(startsOf(t), v({ 0.0 }));
            } },
        { "double tempo", kTwo, [](SVTimeTrack* t) { giveIndividualBeats(at(t, 0)); },
            [](SVTimeTrack* t) { EXPECT_TRUE(t->doubleTempo()); },
            [](SVTimeTrack* t) {
                EXPECT_EQ(tempiOf(t), v({ 240.0, 240.0 }));
                // The beats were offsets within a 2 s bar and do not fit the new bar length, so
                // the edit drops them; the undo must bring them back.
                EXPECT_EQ(at(t, 0)->getIndividualBeats(), nullptr);
            } },
        { "halve tempo keeps bar lengths of odd bars", { { 4, 4, 120.0, 0.0 }, { 4, 4, 120.0, 2.0 },
                                                            { 3, 4, 120.0, 8.0 }, { 4, 4, 120.0, 14.0 } },
            nullptr, [](SVTimeTrack* t) { EXPECT_TRUE(t->halveTempo()); },
            [](SVTimeTrack* t) {
                // 1 bar: 2/4 at 60; 3 bars: two 4/4 bars at 60 and a new 2/4 bar; 3/4 bar x2 at 60
                // from 8 s; the last keeps its start.
                ASSERT_EQ(t->getBarPositions()->getCount(), 5);
                // The second definition's twelve quarters become six at 60 bpm: one 4/4 bar from 2
                // s to 6 s, and the two quarters left over as a 2/4 bar that reaches 8 s.
                EXPECT_EQ(startsOf(t), v({ 0.0, 2.0, 6.0, 8.0, 14.0 }));
                EXPECT_EQ(at(t, 0)->getSignatureNum(), 2);
                EXPECT_EQ(at(t, 2)->getSignatureNum(), 2);
                // The four 3/4 bars from 8 s to 14 s become two of the same length in quarters, so
                // this signature stays and nothing is split off.
                EXPECT_EQ(at(t, 3)->getSignatureNum(), 3);
                EXPECT_EQ(at(t, 3)->getSignatureDenom(), 4);
                EXPECT_EQ(tempiOf(t), v({ 60.0, 60.0, 60.0, 60.0, 60.0 }));
            } },
        { "scale the whole map", kTwo, nullptr, [](SVTimeTrack* t) { t->scaleTempoInTimeRange(2.0, 0.0, 0.0); },
            [](SVTimeTrack* t) {
                // A range from 0.0 to 0.0 stands for the whole map. Twice the tempo halves the
                // first definition's 8 s, so the second starts at 4 s.
                EXPECT_EQ(tempiOf(t), v({ 240.0, 240.0 }));
                EXPECT_EQ(startsOf(t), v({ 0.0, 4.0 }));
            } },
        { "scale a range splits at its bar lines", kOne, nullptr,
            [](SVTimeTrack* t) { t->scaleTempoInTimeRange(2.0, 3.9, 8.1); },
            [](SVTimeTrack* t) {
                // Bars 3 and 4 (4 s .. 8 s) at 240 bpm take 2 s.
                EXPECT_EQ(startsOf(t), v({ 0.0, 4.0, 6.0 }));
                // The ends 3.9 and 8.1 go to the bar lines at 4 s and 8 s. The rest of the map
                // becomes a third definition, which keeps 120 bpm and moves up to 6 s.
                EXPECT_EQ(tempiOf(t), v({ 120.0, 240.0, 120.0 }));
            } },
        { "drag a beat of a lone definition sets its tempo", kOne, nullptr,
            [](SVTimeTrack* t) { t->dragBeatToTime(false, 4.0, 2.0); },
            [](SVTimeTrack* t) { EXPECT_EQ(tempiOf(t), v({ 240.0 })); } },
        { "drag a bar position with its followers", kThree, nullptr,
            [](SVTimeTrack* t) { EXPECT_EQ(t->dragBeatToTime(true, 8.1, 9.1)->getCount(), 3); },
            [](SVTimeTrack* t) {
                // The distance of the drag counts, not its end: 9.1 - 8.1 = 1 s is added to the
                // bar line at 8 s, and with followers the start at 24 s moves by the same amount.
                EXPECT_EQ(startsOf(t), v({ 0.0, 9.0, 25.0 }));
                // Four bars in 9 s rounds to five bars.
                EXPECT_DOUBLE_EQ(at(t, 0)->getTempo(), 60.0 / (9.0 / 5 / 4));
            } },
        { "drag a bar position too far is taken back", kThree, nullptr,
            [](SVTimeTrack* t) { EXPECT_EQ(t->dragBeatToTime(false, 8.0, 0.05)->getCount(), 0); },
            [](SVTimeTrack* t) {
                // The drag would leave the first definition 0.05 s long. It returns an empty list,
                // and both starts and tempi must read as before it.
                EXPECT_EQ(startsOf(t), v({ 0.0, 8.0, 24.0 }));
                EXPECT_EQ(tempiOf(t), v({ 120.0, 120.0, 120.0 }));
            } },
        { "drag keeping bar counts", kThree, nullptr,
            [](SVTimeTrack* t) { EXPECT_EQ(t->dragBeatKeepingBarCounts(false, 8.0, 10.0)->getCount(), 2); },
            [](SVTimeTrack* t) {
                // The sixteen quarters of the first definition now take 10 s, which is 96 bpm. The
                // second keeps its eight bars but has 14 s instead of 16, about 137.1 bpm, and the
                // third does not move.
                EXPECT_EQ(startsOf(t), v({ 0.0, 10.0, 24.0 }));
                EXPECT_DOUBLE_EQ(at(t, 0)->getTempo(), 96.0);
                EXPECT_DOUBLE_EQ(at(t, 1)->getTempo(), 120.0 * 16.0 / 14.0);
            } },
        { "toggle a bar position splits", kOne, nullptr,
            [](SVTimeTrack* t) { t->toggleBarPositionAtTime(false, 4.1); },
            [](SVTimeTrack* t) {
                // The time 4.1 is taken to the bar line at 4 s, where no definition starts yet, so
                // one is added.
                EXPECT_EQ(startsOf(t), v({ 0.0, 4.0 }));
                EXPECT_EQ(t->getDetectionState(), SVTimeTrack::DetectionStateEdited);
            } },
        { "toggle a bar position joins", kThree, nullptr,
            [](SVTimeTrack* t) { EXPECT_EQ(t->toggleBarPositionAtTime(false, 8.0)->getCount(), 1); },
            [](SVTimeTrack* t) {
                // A definition already starts at 8 s, so the same call removes it, and the first
                // takes over its bars: 4 + 8 = 12.
                EXPECT_EQ(startsOf(t), v({ 0.0, 24.0 }));
                EXPECT_EQ(at(t, 0)->getBarCount(), 12);
            } },
        { "straighten from a definition", kTwo,
            [](SVTimeTrack* t) {
                // Both definitions get beats, so the check can tell that straightening also
                // reaches the one after the given definition.
                giveIndividualBeats(at(t, 0));
                giveIndividualBeats(at(t, 1));
            },
            [](SVTimeTrack* t) { EXPECT_EQ(t->straightenFromBarTimeDefinition(at(t, 0))->getCount(), 2); },
            [](SVTimeTrack* t) {
                EXPECT_EQ(at(t, 0)->getIndividualBeats(), nullptr);
                EXPECT_EQ(at(t, 1)->getIndividualBeats(), nullptr);
            } },
        { "cut before a position", kMixed, nullptr,
            [](SVTimeTrack* t) {
                // The first definition's sixteen quarters are 16 * 3072 = 49152 quanta. A position
                // 100 quanta further still cuts at the second definition's start, and that start
                // is what comes back.
                int32_t quanta = 49152 + 100;
                EXPECT_EQ(t->removeBarPositionsBeforeQuanta(&quanta), 49152);
            },
            [](SVTimeTrack* t) {
                // The remaining definitions keep their times while positions count anew: quanta 0
                // now lies at 8 s. The new first definition must be marked as the start of a
                // sequence.
                EXPECT_EQ(startsOf(t), v({ 8.0, 14.0 }));
                EXPECT_TRUE(at(t, 0)->isNewDefinitionSequenceStart());
                EXPECT_EQ(t->getTimeForQuanta(0), 8.0);
            } },
        { "cut after a time", kMixed, nullptr, [](SVTimeTrack* t) { t->removeBarPositionsAfterTime(9.0); },
            [](SVTimeTrack* t) { EXPECT_EQ(startsOf(t), v({ 0.0, 8.0 })); } },
        { "move the first start near a time", kOne, nullptr,
            [](SVTimeTrack* t) { t->moveFirstBarTimeDefinitionNearTime(7.1); },
            [](SVTimeTrack* t) { EXPECT_EQ(startsOf(t), v({ 8.0 })); } },
        { "numerator of the last definition", kTwo, [](SVTimeTrack* t) { giveIndividualBeats(at(t, 1)); },
            [](SVTimeTrack* t) { EXPECT_EQ(t->setNumeratorOfBarTimeDefinition(at(t, 1), 3)->getCount(), 1); },
            [](SVTimeTrack* t) {
                EXPECT_EQ(at(t, 1)->getSignatureNum(), 3);
                EXPECT_EQ(at(t, 1)->getIndividualBeats(), nullptr);
            } },
        { "numerator inside the map keeps its timing", kTwo, nullptr,
            [](SVTimeTrack* t) { t->setNumeratorOfBarTimeDefinition(at(t, 0), 3); },
            [](SVTimeTrack* t) {
                // Sixteen beats make five 3/4 bars and one beat left over,
                // which is dropped: the 4/4 bars start half a second earlier.
                EXPECT_EQ(at(t, 0)->getSignatureNum(), 3);
                EXPECT_EQ(at(t, 0)->getBarCount(), 5);
                // The definition is looked up by a time just after its expected start. Five 3/4
                // bars are fifteen quarters, which end at 7.5 s.
                SVBarTimeDefinition* second = t->getBarTimeDefinitionAtTime(7.6);
                EXPECT_EQ(second->getExternalTime(), 7.5);
                EXPECT_EQ(second->getSignatureNum(), 4);
                // Quarter 20 lies five quarters after 7.5 s, and 7.5 + 5 * 0.5 = 10, so the tempo
                // is still 120 bpm on both sides.
                EXPECT_DOUBLE_EQ(t->getTimeForQuarters(20.0), 10.0);
                EXPECT_EQ(t->getDetectionState(), SVTimeTrack::DetectionStateEdited);
            } },
        { "tempo made constant from a definition", { { 4, 4, 120.0, 0.0 }, { 3, 4, 60.0, 8.0 } }, nullptr,
            [](SVTimeTrack* t) { t->makeTempoConstantFromBarTimeDefinition(at(t, 0)); },
            [](SVTimeTrack* t) {
                // Times on both sides of 8 s are probed, since only the tempo is to spread; the
                // second definition keeps its signature and start.
                for (double time : { 1.0, 7.0, 9.0, 12.0 })
                    EXPECT_DOUBLE_EQ(t->getTempoAtTime(time), 120.0) << time;
                EXPECT_EQ(t->getBarTimeDefinitionAtTime(9.0)->getSignatureNum(), 3);
                EXPECT_EQ(t->getBarTimeDefinitionAtTime(9.0)->getExternalTime(), 8.0);
            } },
        { "signature applied from a definition", { { 4, 4, 120.0, 0.0 }, { 3, 4, 60.0, 8.0 } }, nullptr,
            [](SVTimeTrack* t) { t->applySignatureFromBarTimeDefinition(at(t, 0)); },
            [](SVTimeTrack* t) {
                EXPECT_DOUBLE_EQ(t->getTempoAtTime(7.0), 120.0);
                EXPECT_DOUBLE_EQ(t->getTempoAtTime(9.0), 60.0);
                EXPECT_EQ(t->getBarTimeDefinitionAtTime(9.0)->getSignatureNum(), 4);
                // Sixteen quarters end at 8 s and four more at 60 bpm take 4 s: the signature was
                // passed on, the tempo was not.
                EXPECT_DOUBLE_EQ(t->getTimeForQuarters(20.0), 12.0);
            } },
        { "smoothing the tempo map", { { 4, 4, 120.0, 0.0 }, { 4, 4, 60.0, 8.0 } }, nullptr,
            [](SVTimeTrack* t) { t->smoothTempoMap(); },
            [](SVTimeTrack* t) {
                EXPECT_NEAR(t->getTempoAtTime(2.0), 120.0, 1.0);
                EXPECT_NEAR(t->getTempoAtTime(14.0), 60.0, 1.0);
                // The step at 8 s becomes a slope.
                EXPECT_GT(t->getTempoAtTime(7.8), 61.0);
                // 7.8 s lies just before the old step, where the tempo was a plain 120 bpm; a
                // value strictly between the two tempi shows the slope.
                EXPECT_LT(t->getTempoAtTime(7.8), 119.0);
                EXPECT_GT(t->getBarPositions()->getCount(), 2);
            } },
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        GNUndoManager* manager = GNUndoManager::create();
        GNRef<Track> track = trackWith(manager, c.map);
        if (c.prepare) {
            c.prepare(track.get());
            // Without this, the steps of the preparation would stay in the manager beside the
            // edit's own frame.
            manager->removeAllActions();
        }
        const auto before = stateOf(track.get());
        const int32_t stateBefore = track->getDetectionState();
        // One frame collects everything the edit registers, so that a single undo takes all of it
        // back, however many values it changed.
        manager->openNewUndoFrame();
        c.edit(track.get());
        manager->closeCurrentFrame();
        c.check(track.get());
        // Taken before the undo, as the redo is measured against it.
        const auto after = stateOf(track.get());
        const int32_t stateAfter = track->getDetectionState();
        manager->undo();
        EXPECT_EQ(stateOf(track.get()), before);
        EXPECT_EQ(track->getDetectionState(), stateBefore);
        manager->redo();
        EXPECT_EQ(stateOf(track.get()), after);
        EXPECT_EQ(track->getDetectionState(), stateAfter);
    }
}

// Each refusal is reported as an empty list or false. The map is compared once, after the run of
// calls, so none of them may have left a trace.
TEST_F(TimeTrackEdits, RefusedEditsChangeNothing)
{
    GNUndoManager* manager = GNUndoManager::create();
    GNRef<Track> track = trackWith(manager, kThree);
    const auto before = stateOf(track.get());
    // This definition is never added to the track, so edits that are given it find nothing to
    // change.
    SVBarTimeDefinition* stranger = SVBarTimeDefinition::create();
    EXPECT_EQ(track->setTempoOfBarTimeDefinition(stranger, 60.0, true)->getCount(), 0);
    EXPECT_EQ(track->setSignatureOfBarTimeDefinition(stranger, 3, 4)->getCount(), 0);
    EXPECT_EQ(track->straightenBarTimeDefinition(stranger)->getCount(), 0);
    // A bar length giving 10 bpm.
    EXPECT_FALSE(track->setSingleTempoFromBarLength(0.0, 24.0, 0.0));
    EXPECT_FALSE(track->fitSingleTempoToLength(0.0, -1.0));
    // The first bar line has nothing before it.
    EXPECT_EQ(track->dragBeatKeepingBarCounts(false, 0.0, 1.0)->getCount(), 0);
    // A drag across the reference does nothing.
    EXPECT_EQ(track->dragBeatToTime(true, 9.0, 7.0)->getCount(), 0);
    EXPECT_EQ(stateOf(track.get()), before);
    // A lone definition already has one tempo, so there is nothing to merge and the call returns
    // false.
    EXPECT_FALSE(trackWith(manager, kOne)->makeConstantTempo());
}

TEST_F(TimeTrackEdits, FindingBarPositionsAndFittingAroundThem)
{
    GNUndoManager* manager = GNUndoManager::create();
    GNRef<Track> track = trackWith(manager, kThree);
    // The value is both the lower bound of the search and its result: a hit between 7.99 and 8.5
    // overwrites it with the start found, a miss leaves it as it was.
    double lower = 7.99;
    EXPECT_TRUE(track->findBarPositionStartNear(&lower, 8.5));
    EXPECT_EQ(lower, 8.0);
    lower = 8.01;
    EXPECT_FALSE(track->findBarPositionStartNear(&lower, 9.0));
    EXPECT_EQ(lower, 8.01);
    at(track.get(), 1)->_setExternalTime(9.0);
    EXPECT_TRUE(track->fitTempiAroundBarTimeDefinition(at(track.get(), 1)));
    // Each side is rounded to whole bars at its old 120 bpm: 9 s are 4.5 bars, taken as five,
    // about 133.3 bpm; the 15 s up to 24 s are 7.5 bars, taken as eight, 128 bpm.
    EXPECT_DOUBLE_EQ(at(track.get(), 0)->getTempo(), 60.0 / (9.0 / 5 / 4));
    EXPECT_DOUBLE_EQ(at(track.get(), 1)->getTempo(), 60.0 / (15.0 / 8 / 4));
    at(track.get(), 1)->_setExternalTime(0.01);
    EXPECT_FALSE(track->fitTempiAroundBarTimeDefinition(at(track.get(), 1)));
    // A false result does not mean untouched tempi: the first definition now reads 960 bpm, so a
    // caller that wants the old map has to restore it.
    EXPECT_EQ(at(track.get(), 0)->getTempo(), 960.0);
}
