#include "Common/Model/SVBezierTimeModifier.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

#include "tests/support/TestHelpers.h"

#include <random>
#include <vector>

namespace {

class TimeModifier : public PoolTest { };

using P = RKBezierPoint;

// A wave segment of duration D and N frames from `offset` in a source wave
// whose detection has finished, with one note per pair of joints; each
// note's handle is the straight line between its joints.
struct Stretch {
    SVWaveSegment* segment;
    std::vector<SVMelodyNote*> notes;

    SVBezierTimeModifier* modifier() const { return segment->getTimeModifier(); }
    GNList* notesList(size_t first, size_t count) const
    {
        GNList* list = GNList::create();
        for (size_t i = first; i < first + count; ++i)
            list->addObject(notes[i]);
        return list;
    }
    std::vector<double> table() const
    {
        SVData* data = segment->getInverseTimeTable();
        data->lock();
        const auto* values = static_cast<const double*>(data->bytes());
        std::vector<double> entries(values, values + segment->getFrameCount() + 1);
        data->unlock();
        return entries;
    }
    void fillTable(double value) const
    {
        SVData* data = segment->getInverseTimeTable();
        data->lock();
        auto* values = static_cast<double*>(data->bytes());
        std::fill(values, values + segment->getFrameCount() + 1, value);
        data->unlock();
    }
};

Stretch stretchWithJoints(const std::vector<P>& joints, double offset, double duration, int32_t frames,
    bool detected = true, bool takeHandles = true)
{
    Stretch stretch { SVWaveSegment::create(), {} };
    SVSourceWave* wave = SVSourceWave::create();
    wave->setDetectionFinished(detected);
    stretch.segment->_setSourceWave(wave);
    stretch.segment->_setTimeOffsetToSourceWaveAndDuration(offset, duration, 0, frames, 0, 0);
    for (size_t i = 1; i < joints.size(); ++i) {
        SVMelodyNote* note = SVMelodyNote::create();
        note->getTimeHandle()->getBezierSegment()->setLine(joints[i - 1].x, joints[i - 1].y, joints[i].x, joints[i].y);
        stretch.segment->_addNote(note);
        stretch.notes.push_back(note);
    }
    if (takeHandles)
        stretch.modifier()->takeTimeHandlesOfNotes(stretch.segment->getNotes());
    return stretch;
}

// Joints at every `step` of source time from `offset`, played `stretchBy`
// times as long.
std::vector<P> evenJoints(int count, double offset, double step, double stretchBy)
{
    std::vector<P> joints;
    for (int i = 0; i <= count; ++i)
        joints.push_back({ offset + i * step * stretchBy, offset + i * step });
    return joints;
}

} // namespace

TEST_F(TimeModifier, AttachingMakesTheIdentityOverTheDuration)
{
    Stretch stretch = stretchWithJoints({}, 0.5, 2, 200, true, false);
    SVBezierTimeModifier* modifier = stretch.modifier();
    EXPECT_EQ(modifier->getWaveSegment(), stretch.segment);
    ASSERT_EQ(modifier->getSegmentCount(), 3);
    EXPECT_EQ(modifier->getSegmentAtIndex(0)->getStartPoint(), (P { -2, -2 }));
    EXPECT_EQ(modifier->getSegmentAtIndex(2)->getEndPoint(), (P { 4, 4 }));
}

TEST_F(TimeModifier, TakingTheHandlesChainsTheNotesSegments)
{
    Stretch stretch = stretchWithJoints(evenJoints(3, 0, 0.5, 1), 0, 2, 200);
    SVBezierTimeModifier* modifier = stretch.modifier();
    ASSERT_EQ(modifier->getSegmentCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(modifier->getSegmentAtIndex(i), stretch.notes[i]->getTimeHandle()->getBezierSegment());
    // Neighbouring notes' handles see each other through the curve.
    EXPECT_EQ(stretch.notes[1]->getTimeHandle()->getBezierSegment()->getPreviousSegment(),
        stretch.notes[0]->getTimeHandle()->getBezierSegment());
    EXPECT_EQ(modifier->takeTimeHandlesOfNotes(GNList::create()), nullptr);
    EXPECT_EQ(modifier->takeTimeHandlesOfNotes(GNList::createWithObjects(SVMelodyNote::create())), nullptr);
}

TEST_F(TimeModifier, InverseTablesFollowTheHandles)
{
    struct Case {
        const char* name;
        double offset;
        double stretchBy;
        bool detected;
        double slope;  // entries are slope * i / N
    } const cases[] = {
        { "slope 1", 0.0, 1.0, true, 1.0 },
        { "slope 1 from an offset", 0.5, 1.0, true, 1.0 },
        { "played twice as long", 0.0, 2.0, true, 2.0 },
        { "played in half the time", 0.0, 0.5, true, 0.5 },
        { "detection not finished: the identity", 0.0, 2.0, false, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stretch stretch = stretchWithJoints(evenJoints(4, c.offset, 0.5, c.stretchBy), c.offset, 2, 200, c.detected);
        stretch.fillTable(-7);
        int32_t first = -1;
        int32_t last = -1;
        stretch.modifier()->fillInverseTimeTable(stretch.notesList(0, 4), &first, &last);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 200);
        const std::vector<double> entries = stretch.table();
        for (int32_t i = 0; i <= 200; ++i)
            ASSERT_NEAR(entries[i], c.slope * i / 200.0, 2e-5) << "entry " << i;
        // The curve holds the notes' segments again, and nothing else.
        ASSERT_EQ(stretch.modifier()->getSegmentCount(), 4);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(stretch.modifier()->getSegmentAtIndex(i), stretch.notes[i]->getTimeHandle()->getBezierSegment());
    }
}

TEST_F(TimeModifier, OnlyTheFramesOfTheNotesAndTheirNeighboursAreFilled)
{
    // Six notes of a third of a second each: 33.3 frames per note. The range
    // ends at the last sample before the last neighbour's end.
    struct Case {
        const char* name;
        size_t firstNote, count;
        int32_t first, last;
    } const cases[] = {
        { "one note inside: its neighbours' frames too", 2, 1, 34, 132 },
        { "two notes inside", 2, 2, 34, 165 },
        { "the first note: the whole range", 0, 1, 0, 200 },
        // Even though the last note of the list has a next note.
        { "a list that starts with the first note", 0, 2, 0, 200 },
        { "the last note: the whole range", 5, 1, 0, 200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stretch stretch = stretchWithJoints(evenJoints(6, 0, 1.0 / 3.0, 1), 0, 2, 200);
        stretch.fillTable(-7);
        int32_t first = -1;
        int32_t last = -1;
        stretch.modifier()->fillInverseTimeTable(stretch.notesList(c.firstNote, c.count), &first, &last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        const std::vector<double> entries = stretch.table();
        for (int32_t i = 0; i <= 200; ++i) {
            if (i < first || i > last)
                ASSERT_EQ(entries[i], -7) << "entry " << i << " was written";
            else
                ASSERT_NEAR(entries[i], i / 200.0, 2e-5) << "entry " << i;
        }
    }
}

TEST_F(TimeModifier, ANoteWhoseSegmentIsNotInTheCurveFillsTheWholeRange)
{
    // The chain has not been taken: the curve is still the identity, and a
    // middle note's segment is nowhere in it.
    Stretch stretch = stretchWithJoints(evenJoints(6, 0, 1.0 / 3.0, 2), 0, 2, 200, true, false);
    stretch.fillTable(-7);
    int32_t first = -1;
    int32_t last = -1;
    stretch.modifier()->fillInverseTimeTable(stretch.notesList(2, 1), &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 200);
    const std::vector<double> entries = stretch.table();
    for (int32_t i = 0; i <= 200; ++i)
        ASSERT_NEAR(entries[i], i / 200.0, 2e-5) << "entry " << i;
    EXPECT_EQ(stretch.modifier()->getSegmentCount(), 3);
}

TEST_F(TimeModifier, ANoteShorterThanAFrameIsSampledOnce)
{
    // The middle note covers 0.002 s of play time: less than 1/1.5 frame of
    // 0.01 s, so its step is infinite and the sweep goes on after it.
    std::vector<P> joints { { 0, 0 }, { 0.999, 0.999 }, { 1.001, 1.001 }, { 2, 2 } };
    Stretch stretch = stretchWithJoints(joints, 0, 2, 200);
    int32_t first = -1;
    int32_t last = -1;
    stretch.modifier()->fillInverseTimeTable(stretch.notesList(0, 3), &first, &last);
    EXPECT_EQ(last, 200);
    const std::vector<double> entries = stretch.table();
    for (int32_t i = 0; i <= 200; ++i)
        ASSERT_NEAR(entries[i], i / 200.0, 2e-5) << "entry " << i;
}

TEST_F(TimeModifier, NothingIsFilledWithoutNotesOrOwner)
{
    struct Case {
        const char* name;
        bool attached;
        bool withNotes;
        int32_t last;
    } const cases[] = {
        { "no notes", true, false, 0 },
        { "no owner", false, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stretch stretch = stretchWithJoints(evenJoints(2, 0, 1, 1), 0, 2, 200);
        SVBezierTimeModifier* modifier = c.attached ? stretch.modifier() : SVBezierTimeModifier::create();
        stretch.fillTable(-7);
        int32_t first = -1;
        int32_t last = -1;
        modifier->fillInverseTimeTable(c.withNotes ? stretch.notesList(0, 2) : GNList::create(), &first, &last);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, c.last);
        for (double entry : stretch.table())
            ASSERT_EQ(entry, -7);
    }
}

TEST_F(TimeModifier, RandomChainsGiveRisingTablesWithinZeroAndOne)
{
    std::mt19937 random(33);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Joints rising in both coordinates from (0, 0) to (D, D).
        const int noteCount = 2 + static_cast<int>(unit(random) * 6);
        const double duration = 2.0;
        std::vector<double> xs { 0.0 };
        std::vector<double> ys { 0.0 };
        for (int i = 1; i < noteCount; ++i) {
            xs.push_back(unit(random) * duration);
            ys.push_back(unit(random) * duration);
        }
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        xs.push_back(duration);
        ys.push_back(duration);
        std::vector<P> joints;
        for (size_t i = 0; i < xs.size(); ++i)
            joints.push_back({ xs[i], ys[i] });
        Stretch stretch = stretchWithJoints(joints, 0, duration, 150);
        // Bend each note with control points that keep the order of x and of
        // y along the segment, so that every segment truly rises.
        auto share = [&] { return 0.01 + 0.48 * unit(random); };
        for (SVMelodyNote* note : stretch.notes) {
            RKBezierSegment* segment = note->getTimeHandle()->getBezierSegment();
            const P start = segment->getStartPoint();
            const P span = segment->getEndPoint() - start;
            segment->setStartControlPoint({ start.x + share() * span.x, start.y + share() * span.y });
            segment->setEndControlPoint({ start.x + (1 - share()) * span.x, start.y + (1 - share()) * span.y });
        }
        int32_t first = -1;
        int32_t last = -1;
        stretch.modifier()->fillInverseTimeTable(stretch.segment->getNotes(), &first, &last);
        ASSERT_EQ(first, 0);
        ASSERT_EQ(last, 150);
        const std::vector<double> entries = stretch.table();
        // The play time of the first frame is found to 0.00001 s of source
        // time, which a steep curve turns into a little more play time.
        constexpr double kOffsetError = 1e-4;
        EXPECT_NEAR(entries[0], 0.0, kOffsetError);
        EXPECT_NEAR(entries[150], 1.0, kOffsetError);
        for (int32_t i = 1; i <= 150; ++i) {
            ASSERT_GE(entries[i], entries[i - 1]) << "entry " << i;
            ASSERT_GE(entries[i], -kOffsetError);
            ASSERT_LE(entries[i], 1.0 + kOffsetError);
        }
    }
}
