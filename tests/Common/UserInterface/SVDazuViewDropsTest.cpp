// The arithmetic of sound files dragged onto a melody view: the notes a
// dragged range takes, how far the first lies off the snap grid and where a
// bar starts in the file's own signatures, with the damaged values a
// dragged file can bring.
#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/RKPosValue2.h"
#include "Common/Model/SVRawNote.h"
#include "GNFoundation/GNList.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Signature {
    double position;  // quarters
    double numerator;
    double denominator;
};

// As the MIDI information stores them: numerator and denominator + 0.1.
GNList* signatures(const std::vector<Signature>& list)
{
    GNList* made = GNList::create();
    for (const Signature& s : list)
        made->addObject(RKPosValue2::createWithPositionAndValues(s.position, s.numerator + 0.1, s.denominator + 0.1));
    return made;
}

class DazuViewDrops : public PoolTest { };

TEST_F(DazuViewDrops, FindsTheBarStartInTheFilesSignatures)
{
    const double huge = 1e15;
    const struct {
        const char* what;
        std::vector<Signature> list;
        double position;
        double start;
    } cases[] = {
        { "4/4, third bar", { { 0, 4, 4 } }, 9.5, 8 },
        { "4/4, on a bar line", { { 0, 4, 4 } }, 8, 8 },
        { "3/4", { { 0, 3, 4 } }, 7, 6 },
        { "6/8: bars of three quarters", { { 0, 6, 8 } }, 3.5, 3 },
        // two bars of 4/4, then 3/4 from quarter 8
        { "after a change", { { 0, 4, 4 }, { 8, 3, 4 } }, 12, 11 },
        { "before the change", { { 0, 4, 4 }, { 8, 3, 4 } }, 7.9, 4 },
        // a change inside a bar takes over at the next bar line (8)
        { "a change off the bar line", { { 0, 4, 4 }, { 6, 3, 4 } }, 12, 11 },
        { "a position before 0", { { 0, 4, 4 } }, -3, 0 },
        { "far away, counted without stepping", { { 0, 4, 4 } }, huge + 1, huge },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(SVDazuView::getBarStartInQuarters(c.position, signatures(c.list)), c.start);
    }
}

// At a position so large that a bar is less than the distance between two
// numbers there, the whole bars counted can round up past the position: no
// bar start then lies past it. The first row is what drop_fuzz found (a
// start one step past the position); the others vary the magnitude.
TEST_F(DazuViewDrops, NoBarStartLiesPastThePosition)
{
    const std::vector<Signature> found { { 0, 4, 4 }, { -2.5114469046729675e-103, 8, 3 } };
    const struct {
        const char* what;
        std::vector<Signature> list;
        double position;
    } cases[] = {
        { "bars of 32/3 quarters at 1.5e184", found, 1.4963511134333202e+184 },
        { "bars of 32/3 quarters at 3e17", found, 3.0000000000000003e17 },
        { "bars of 3/4 at 1e300", { { 0, 3, 4 } }, 1e300 },
        { "bars of 7/8 at 2^60 + 2^8", { { 0, 7, 8 } }, 1152921504606847232.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double start = SVDazuView::getBarStartInQuarters(c.position, signatures(c.list));
        EXPECT_LE(start, c.position);
        EXPECT_GE(start, 0.0);
    }
    // Where a bar is shorter than the step between numbers, the position
    // itself is the answer.
    EXPECT_EQ(SVDazuView::getBarStartInQuarters(1.4963511134333202e+184, signatures(found)), 1.4963511134333202e+184);
}

TEST_F(DazuViewDrops, DamagedSignaturesAnswerThePositionItself)
{
    const struct {
        const char* what;
        std::vector<Signature> list;
    } cases[] = {
        { "a zero denominator", { { 0, 4, 0 } } },
        { "a zero numerator", { { 0, 0, 4 } } },
        { "a negative numerator", { { 0, -3, 4 } } },
        { "a damaged later entry", { { 0, 4, 4 }, { 8, 4, 0 } } },
        { "a position that is no number", { { 0, 4, 4 }, { std::nan(""), 3, 4 } } },
        // 1e308 quarter notes a bar: four times that is past any number
        { "a bar too long to count in", { { 0, 1e308, 1 } } },
        { "a later bar too long to count in", { { 0, 4, 4 }, { 4, 1e308, 1 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(SVDazuView::getBarStartInQuarters(9.5, signatures(c.list)), 9.5);
    }
    EXPECT_DOUBLE_EQ(SVDazuView::getBarStartInQuarters(9.5, GNList::create()), 9.5);
    EXPECT_DOUBLE_EQ(SVDazuView::getBarStartInQuarters(9.5, nullptr), 9.5);
    // Something that is no signature at all.
    GNList* strange = GNList::create();
    strange->addObject(GNList::create());
    EXPECT_DOUBLE_EQ(SVDazuView::getBarStartInQuarters(9.5, strange), 9.5);
}

TEST_F(DazuViewDrops, TheFirstNotesOffsetGoesToTheNearerGridPoint)
{
    const struct {
        const char* what;
        double quarters;
        double seconds;
        int32_t snap;
        int32_t barQuanta;
        double barStart;
        double tempo;
        int32_t quanta;
        double offsetSeconds;
    } cases[] = {
        // 5376 quanta: 2304 past the quarter at 3072, more than half: -768
        { "past half a quarter", 1.75, 0.875, 3072, 0, 0, 120, -768, 0 },
        { "before half a quarter", 1.25, 0.625, 3072, 0, 0, 120, 768, 0 },
        { "eighths: exactly half stays", 1.75, 0.875, 1536, 0, 0, 120, 768, 0 },
        // at 100 bpm a quarter is 0.6 s: the note lies 0.05 s late
        { "file at 100 bpm", 1.25, 0.8, 3072, 0, 0, 100, 768, 0.05 },
        // bars of 4/4 (12288 quanta) starting at quarter 4: 5.5 quarters is
        // 4608 past the bar start
        { "bars", 5.5, 2.75, -1, 12288, 4, 120, 4608, 0 },
        { "bars, late in the bar", 7.5, 3.75, -1, 12288, 4, 120, 10752 - 12288, 0 },
        { "no snap", 1.75, 0.875, 0, 0, 0, 120, 0, 0 },
        { "bars of no length", 5.5, 2.75, -1, 0, 4, 120, 0, 0 },
        { "no tempo", 1.25, 0.625, 3072, 0, 0, 0, 768, 0 },
        { "a tempo too small to divide by", 1.25, 0.625, 3072, 0, 0, 1e-310, 768, 0 },
        { "a file time far out", 1.25, -1.7e308, 3072, 0, 0, 7.5e-307, 768, 0 },
        // a bar start given three bars and a quarter before the position:
        // still a quarter past the nearest bar line
        { "a bar start bars away", 17.0, 8.5, -1, 12288, 4, 120, 3072, 0 },
        { "a position that is no number", std::nan(""), 0, 3072, 0, 0, 120, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto offsets = SVDazuView::getDragOffsets(c.quarters, c.seconds, c.snap, c.barQuanta, c.barStart, c.tempo);
        EXPECT_EQ(offsets.quanta, c.quanta);
        EXPECT_NEAR(offsets.seconds, c.offsetSeconds, 1e-9);
    }
}

// Notes of the file at these seconds (start, length).
GNList* notesAt(const std::vector<std::pair<double, double>>& times)
{
    GNList* notes = GNList::create();
    for (size_t i = 0; i < times.size(); ++i) {
        SVRawNote* note = SVRawNote::createWithTimes(times[i].first * 2, times[i].first, 60 + int32_t(i), 0);
        note->setLengthSeconds(times[i].second);
        notes->addObject(note);
    }
    return notes;
}

TEST_F(DazuViewDrops, ADraggedRangeTakesTheNotesMostlyInsideIt)
{
    // Notes from 0.5 s on, 0.5 s long, a second apart.
    GNList* notes = notesAt({ { 0.5, 0.5 }, { 1.5, 0.5 }, { 2.5, 0.5 }, { 3.5, 0.5 }, { 4.5, 0.5 } });
    const struct {
        const char* what;
        double start;
        double length;
        double offset;
        std::vector<int32_t> keys;
    } cases[] = {
        { "1.5 s to 3.5 s", 1.5, 2, 0, { 61, 62 } },
        // the note at 3.5 s lies at the range's end: mostly outside
        { "1.5 s to 3.6 s", 1.5, 2.1, 0, { 61, 62 } },
        { "1.4 s to 3.9 s: the fourth mostly inside", 1.4, 2.5, 0, { 61, 62, 63 } },
        // the file's notes start 1 s into the sound: 2.5 s to 4.5 s of it
        { "a time offset", 2.5, 2, 1, { 61, 62 } },
        { "a range inside one note", 2.6, 0.3, 0, { 62 } },
        { "a range of no length: every note", 1.5, 0, 0, { 60, 61, 62, 63, 64 } },
        { "0.005 s: every note", 1.5, 0.005, 0, { 60, 61, 62, 63, 64 } },
        { "a range between notes", 1.1, 0.3, 0, {} },
        { "no number", std::nan(""), 2, 0, { 60, 61, 62, 63, 64 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* dragged = SVDazuView::getDraggedNotes(notes, c.start, c.length, c.offset);
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < dragged->getCount(); ++i)
            keys.push_back(static_cast<SVRawNote*>(dragged->getObjectAtIndex(i))->getKey());
        EXPECT_EQ(keys, c.keys);
    }
    EXPECT_EQ(SVDazuView::getDraggedNotes(nullptr, 0, 1, 0)->getCount(), 0);
}

} // namespace
