// The play-algorithm values over the wave segments of a selection: the
// medians the inspectors show and the changes of one value, which leave
// every other value of each segment as it was and undo exactly.
#include "Common/Model/SVPlayAlgorithmParams.h"

#include "tests/support/TimedMelodyFixtures.h"

#include <functional>
#include <vector>

namespace {

// Drives a melody's edits and medians of play-algorithm values through a fixture that builds wave
// segments with known settings. segmentsWith() lays out one segment per setter, so that segment s
// holds notes 2s and 2s + 1, and the tests use this numbering to choose segments by their notes.
// An edit goes in through the melody with a list of notes, and paramsOf() then reads the result
// from the segment itself. Segments have to be in place before notes or parameter sets are looked
// up by index.
class PlayValues : public TimedMelodyTest {
protected:
    // Segments of two notes each, 1 s apart, played by the melodic
    // algorithm with the value set for each.
    void segmentsWith(const std::vector<std::function<void(SVPlayAlgorithmParams*)>>& values)
    {
        // The segments are 0.8 s long and begin 1 s apart, which leaves 0.2 s free between
        // neighbours: notes at 1.0 and 1.4 s, then at 2.0 and 2.4 s.
        double start = 1.0;
        for (const auto& set : values) {
            SVWaveSegment* segment = addSegment(start, { { start, start + 0.4 }, { start + 0.4, start + 0.8 } });
            // Created inside the loop: a set shared by two segments would show the last setter's
            // value in both.
            SVPlayAlgorithmParams* params = SVPlayAlgorithmParams::createMelodicParams();
            set(params);
            segment->_setPlayAlgorithm(params);
            start += 1.0;
        }
        // Empties the undo history, so that a later undo() takes back the tested edit and not a
        // step of this set-up.
        manager->removeAllActions();
    }
    // Looks the set up again at each call, so a test sees the one the segment holds now, even if
    // an edit or undo has exchanged it. The index follows the melody's segment list and must lie
    // within it, as the cast is unchecked.
    SVPlayAlgorithmParams* paramsOf(int32_t segment)
    {
        return static_cast<SVWaveSegment*>(melody->getAllWaveSegments()->getObjectAtIndex(segment))
            ->getPlayAlgorithm();
    }
};

using Setter = std::function<void(SVPlayAlgorithmParams*, float)>;
using Getter = std::function<float(SVPlayAlgorithmParams*)>;

} // namespace

TEST_F(PlayValues, AddingKeepsEachSegmentsValueInItsRange)
{
    // start and expected run in parallel, one entry per edited segment, and start needs at least
    // one entry because its front also serves the unedited segment. delta is the amount to add,
    // but in the two "set" cases it is the new value itself.
    struct Case {
        const char* name;
        Setter set;
        Getter get;
        // Takes a float for integer values too; the period multiple casts it back. There 3 - 5 =
        // -2 is raised to the lower limit 1, while 6 - 5 = 1 just reaches it.
        std::function<void(SVMelody*, GNList*, float)> add;
        std::vector<float> start;  // per segment
        float delta;
        std::vector<float> expected;
    } const cases[] = {
        { "formant corrections 0.2 and 0.8 plus 0.5",
            [](SVPlayAlgorithmParams* p, float v) { p->setFormantCorrection(v); },
            [](SVPlayAlgorithmParams* p) { return p->getFormantCorrection(); },
            [](SVMelody* m, GNList* n, float d) { m->addToFormantCorrection(n, d); }, { 0.2f, 0.8f }, 0.5f,
            { 0.7f, 1.0f } },
        { "formant correction below 0", [](SVPlayAlgorithmParams* p, float v) { p->setFormantCorrection(v); },
            [](SVPlayAlgorithmParams* p) { return p->getFormantCorrection(); },
            [](SVMelody* m, GNList* n, float d) { m->addToFormantCorrection(n, d); }, { 0.2f }, -0.5f, { 0.0f } },
        { "period multiple 3 minus 5",
            [](SVPlayAlgorithmParams* p, float v) { p->setPeriodMultiple(static_cast<int32_t>(v)); },
            [](SVPlayAlgorithmParams* p) { return static_cast<float>(p->getPeriodMultiple()); },
            [](SVMelody* m, GNList* n, float d) { m->addToPeriodMultiple(n, static_cast<int32_t>(d)); }, { 3.0f, 6.0f },
            -5.0f, { 1.0f, 1.0f } },
        { "stretch position within 0.1 .. 0.9",
            [](SVPlayAlgorithmParams* p, float v) { p->setStretchPositionRatio(v); },
            [](SVPlayAlgorithmParams* p) { return p->getStretchPositionRatio(); },
            [](SVMelody* m, GNList* n, float d) { m->addToStretchPositionRatio(n, d); }, { 0.5f, 0.85f }, 0.1f,
            { 0.6f, 0.9f } },
        { "stretch power within -1 .. 1", [](SVPlayAlgorithmParams* p, float v) { p->setStretchScalePow(v); },
            [](SVPlayAlgorithmParams* p) { return p->getStretchScalePow(); },
            [](SVMelody* m, GNList* n, float d) { m->addToStretchScalePow(n, d); }, { -0.8f, 0.0f }, -0.5f,
            { -1.0f, -0.5f } },
        { "decay within -1 .. 0", [](SVPlayAlgorithmParams* p, float v) { p->setOverallDecayFactor(v); },
            [](SVPlayAlgorithmParams* p) { return p->getOverallDecayFactor(); },
            [](SVMelody* m, GNList* n, float d) { m->addToOverallDecayFactor(n, d); }, { -0.1f, -0.5f }, 0.3f,
            { 0.0f, -0.2f } },
        { "release ramp within 0 .. 0.5", [](SVPlayAlgorithmParams* p, float v) { p->setReleaseRampTime(v); },
            [](SVPlayAlgorithmParams* p) { return p->getReleaseRampTime(); },
            [](SVMelody* m, GNList* n, float d) { m->addToReleaseRampTime(n, d); }, { 0.45f, 0.1f }, 0.1f,
            { 0.5f, 0.2f } },
        { "attack set within 0 .. 1", [](SVPlayAlgorithmParams* p, float v) { p->setAttackValue(v); },
            [](SVPlayAlgorithmParams* p) { return p->getAttackValue(); },
            [](SVMelody* m, GNList* n, float v) { m->setAttackValue(n, v); }, { 0.2f, 0.9f }, 1.5f, { 1.0f, 1.0f } },
        { "formant resolution set", [](SVPlayAlgorithmParams* p, float v) { p->setFormantResolution(v); },
            [](SVPlayAlgorithmParams* p) { return p->getFormantResolution(); },
            [](SVMelody* m, GNList* n, float v) { m->setFormantResolution(n, v); }, { 0.2f, 0.9f }, 0.3f,
            { 0.3f, 0.3f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        std::vector<std::function<void(SVPlayAlgorithmParams*)>> values;
        // v is captured by value because it ends with each pass of the loop, before the setter
        // runs; c outlives the setters and can be held by reference.
        for (float v : c.start)
            values.push_back([&c, v](SVPlayAlgorithmParams* p) { c.set(p, v); });
        // A segment of the melody whose notes are not edited.
        values.push_back([&c](SVPlayAlgorithmParams* p) { c.set(p, c.start.front()); });
        segmentsWith(values);
        GNList* edited = GNList::create();
        // Only the second note of each segment is listed, notes 1 and 3 for two start values. One
        // note is enough to change the value of its whole segment.
        for (size_t s = 0; s < c.start.size(); ++s)
            edited->addObject(note(static_cast<int32_t>(2 * s + 1)));
        // One step around the whole edit lets the single undo() below restore both segments.
        inUndoStep([&] { c.add(melody.get(), edited, c.delta); });
        for (size_t s = 0; s < c.start.size(); ++s) {
            SVPlayAlgorithmParams* params = paramsOf(static_cast<int32_t>(s));
            EXPECT_NEAR(c.get(params), c.expected[s], 1e-6) << "segment " << s;
            // Everything else stays as the segment had it; the set is the
            // user's now.
            EXPECT_EQ(params->getAudioMaterial(), SVPlayAlgorithmParams::MaterialMelodic);
            EXPECT_EQ(params->getFourierSize(), 4096);
            EXPECT_EQ(params->getEditState(), SVPlayAlgorithmParams::EditStateEditedByUser);
        }
        // The unedited segment was added last, so its index equals the number of start values.
        const auto untouched = static_cast<int32_t>(c.start.size());
        EXPECT_EQ(c.get(paramsOf(untouched)), c.start.front()) << "the segment without edited notes";
        // Compared exactly, since undo has to bring back the old value and not subtract the delta:
        // 0.8 + 0.5 stops at 1.0, and 1.0 - 0.5 would give 0.5 instead of 0.8.
        manager->undo();
        for (size_t s = 0; s < c.start.size(); ++s)
            EXPECT_EQ(c.get(paramsOf(static_cast<int32_t>(s))), c.start[s]) << "undone, segment " << s;
    }
}

TEST_F(PlayValues, SegmentsGetTheirOwnSets)
{
    segmentsWith({ [](SVPlayAlgorithmParams* p) { p->setFormantCorrection(0.2f); },
        [](SVPlayAlgorithmParams* p) { p->setFormantCorrection(0.4f); } });
    // A null list stands for the whole melody, so both segments are raised by 0.1.
    melody->addToFormantCorrection(nullptr, 0.1f);
    // Compares the objects, not their values: after an edit across both segments, each must still
    // have a set of its own.
    EXPECT_NE(paramsOf(0), paramsOf(1));
    EXPECT_NEAR(paramsOf(0)->getFormantCorrection(), 0.3f, 1e-6);
    EXPECT_NEAR(paramsOf(1)->getFormantCorrection(), 0.5f, 1e-6);
}

TEST_F(PlayValues, MediansRunOverTheSegmentsOfTheNotes)
{
    // The values are out of order on purpose. The formant corrections 0.9, 0.1 and 0.3 have the
    // median 0.3, whereas the middle segment holds 0.1.
    segmentsWith({ [](SVPlayAlgorithmParams* p) {
                      p->setPeriodMultiple(2);
                      p->setFormantCorrection(0.9f);
                      p->setAttackValue(0.2f);
                      p->setFormantResolution(0.1f);
                  },
        [](SVPlayAlgorithmParams* p) {
            p->setPeriodMultiple(3);
            p->setFormantCorrection(0.1f);
            p->setAttackValue(0.4f);
            p->setFormantResolution(0.6f);
        },
        [](SVPlayAlgorithmParams* p) {
            p->setPeriodMultiple(3);
            p->setFormantCorrection(0.3f);
            p->setAttackValue(0.8f);
            p->setFormantResolution(0.7f);
        } });
    // The quantize ratio belongs to the notes, not to the segments. With the other three notes at
    // 0, the six sorted ratios are 0, 0, 0, 0.2, 0.6 and 0.9, and the upper middle one is 0.2.
    note(0)->_setQuantizeRatio(0.2);
    note(1)->_setQuantizeRatio(0.6);
    note(2)->_setQuantizeRatio(0.9);
    // Notes 0, 1 and 2 show that a segment counts once however many of its notes are chosen: the
    // multiples 2 and 3 give the upper value 3, while counting by note (2, 2, 3) would give 2.
    struct Case {
        const char* name;
        GNList* notes;
        int32_t periodMultiple;
        float formantCorrection;
        float attack;
        float resolution;
        float quantizeRatio;
    } const cases[] = {
        { "all segments: the median of 2, 3 and 3 is 3", nullptr, 3, 0.3f, 0.4f, 0.6f, 0.2f },
        { "the notes of two segments: the upper middle value", notes({ 0, 1, 2 }), 3, 0.9f, 0.4f, 0.6f, 0.6f },
        { "one segment", notes({ 4 }), 3, 0.3f, 0.8f, 0.7f, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(melody->getMedianPeriodMultiple(c.notes), c.periodMultiple);
        EXPECT_FLOAT_EQ(melody->getMedianFormantCorrection(c.notes), c.formantCorrection);
        EXPECT_FLOAT_EQ(melody->getMedianAttackValue(c.notes), c.attack);
        EXPECT_FLOAT_EQ(melody->getMedianFormantResolution(c.notes), c.resolution);
        EXPECT_FLOAT_EQ(melody->getMedianQuantizeRatio(c.notes), c.quantizeRatio);
    }
}

TEST_F(PlayValues, AMelodyWithoutNotesShowsTheNeutralValues)
{
    // No segments are built here, so there is nothing to take a median of and fixed defaults come
    // back; for the formant correction and the period multiple that is 1, not 0.
    EXPECT_EQ(melody->getMedianFormantCorrection(nullptr), 1.0f);
    EXPECT_EQ(melody->getMedianPeriodMultiple(nullptr), 1);
    EXPECT_EQ(melody->getMedianAttackValue(nullptr), 0.5f);
    EXPECT_EQ(melody->getMedianFormantResolution(nullptr), 0.5f);
    EXPECT_EQ(melody->getMedianQuantizeRatio(nullptr), 0.0f);
    // Changes of nothing change nothing.
    melody->addToPeriodMultiple(nullptr, 2);
    // An empty list differs from null: it chooses no notes at all. Neither call may leave an undo
    // step behind.
    melody->setAttackValue(GNList::create(), 0.7f);
    EXPECT_FALSE(manager->canUndo());
}

TEST_F(PlayValues, TheAttackRetimesTheNotesOfItsSegments)
{
    segmentsWith({ [](SVPlayAlgorithmParams* p) { p->setAttackValue(0.2f); },
        [](SVPlayAlgorithmParams* p) { p->setAttackValue(0.2f); } });
    // Marks the MIDI data as current first; otherwise the final check could pass on data that were
    // stale before the edit.
    melody->setMidiEventsCurrent();
    // Note 0 lies in the first segment, so the second keeps its 0.2.
    melody->setAttackValue(notes({ 0 }), 0.6f);
    EXPECT_FLOAT_EQ(paramsOf(0)->getAttackValue(), 0.6f);
    EXPECT_FLOAT_EQ(paramsOf(1)->getAttackValue(), 0.2f);
    // The change of timing reaches the notes: their MIDI data are stale.
    EXPECT_FALSE(melody->areMidiEventsCurrent());
}
