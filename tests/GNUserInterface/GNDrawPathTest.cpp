/*
 * Checks affine transforms and draw paths, comparing matrices and bounds as numbers and strokes as
 * rows of text. Bounds are read from the path itself, whereas a stroke needs contextOn first,
 * since that sets up the surface the stroke marks and art() then reads back. The last test turns
 * this round: the context takes a finished path and goes on from its end point.
 */
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAffineTransform.h"
#include "GNUserInterface/GNDrawPath.h"
#include "tests/GNUserInterface/DrawingFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using GNDrawPathTest = DrawingTest;

GNDrawPath* newPath()
{
    return GNDrawPath::create();
}

// Allows 1e-4 on each value because arc bounds come out of float arithmetic and need not be exact.
void expectBounds(GNDrawPath* path, GNRect expected)
{
    GNRect bounds = path->getBounds();
    EXPECT_NEAR(bounds.origin.x, expected.origin.x, 1e-4);
    EXPECT_NEAR(bounds.origin.y, expected.origin.y, 1e-4);
    EXPECT_NEAR(bounds.size.width, expected.size.width, 1e-4);
    EXPECT_NEAR(bounds.size.height, expected.size.height, 1e-4);
}

TEST_F(GNDrawPathTest, TransformsTranslateTheirOffsetOnly)
{
    GNAffineTransform* transform = GNAffineTransform::create();
    EXPECT_EQ(transform->getMatrix(), (std::array<float, 6> { 1, 0, 0, 1, 0, 0 }));
    transform->setMatrix(2, 0, 0, 3, 1, 1);
    // The offset is added to the last two entries without passing through the scale: 1 + 3 + 3 = 7
    // and 1 + 4 + 4 = 9. Scaling it by 2 and 3 would give 13 and 25.
    transform->translateBy(3, 4);
    transform->translateBy(3, 4);
    EXPECT_EQ(transform->getMatrix(), (std::array<float, 6> { 2, 0, 0, 3, 7, 9 }));

    GNAffineTransform* other = GNAffineTransform::create();
    EXPECT_FALSE(other->isEqual(transform));
    EXPECT_EQ(other->copyFrom(transform), transform);
    EXPECT_TRUE(other->isEqual(transform));
    // A null source is answered with null and leaves the receiver's matrix untouched, which the
    // next check shows.
    EXPECT_EQ(other->copyFrom(nullptr), nullptr);
    EXPECT_TRUE(other->isEqual(transform));
    EXPECT_FALSE(transform->isEqual(nullptr));
    EXPECT_FALSE(transform->isEqual(GNString::createWithCString("x")));
}

TEST_F(GNDrawPathTest, PathsAreOneConnectedFigure)
{
    GNDrawPath* path = newPath();
    path->moveTo(0, 0);
    path->lineTo(10, 0);
    path->lineTo(10, 10);
    expectBounds(path, GNRect { { 0, 0 }, { 10, 10 } });

    // Both end points are marked, so 0 to 10 covers 11 pixels; the twelfth column and row stay
    // empty.
    contextOn(12, 12);
    path->stroke();
    std::vector<std::string> picture = art();
    EXPECT_EQ(picture[0], "###########.");
    EXPECT_EQ(picture[5], "..........#.");
    EXPECT_EQ(picture[10], "..........#.");
    EXPECT_EQ(picture[11], "............");
    EXPECT_EQ(picture[5][5], '.');  // two segments, not closed

    // A move after other segments draws a line to its point.
    GNDrawPath* joined = newPath();
    joined->moveTo(0, 0);
    joined->lineTo(3, 0);
    joined->moveTo(3, 3);
    contextOn(5, 5);
    joined->stroke();
    EXPECT_EQ(art(), (std::vector<std::string> { "####.", "...#.", "...#.", "...#.", "....." }));
}

TEST_F(GNDrawPathTest, ArcsAndCopies)
{
    GNDrawPath* circle = newPath();
    // Equal start and end angles with the last argument true give a full circle: centre 20, 30 and
    // radius 5 span 15 to 25 and 25 to 35.
    circle->appendArc(20, 30, 5, 1, 1, true);
    expectBounds(circle, GNRect { { 15, 25 }, { 10, 10 } });

    GNDrawPath* quarter = newPath();
    quarter->appendArc(0, 0, 10, 0, static_cast<float>(M_PI / 2), false);
    GNRect bounds = quarter->getBounds();
    EXPECT_NEAR(bounds.origin.x, 0, 1e-3);
    EXPECT_NEAR(bounds.size.width, 10, 1e-3);
    EXPECT_NEAR(bounds.size.height, 10, 1e-3);

    auto* copy = static_cast<GNDrawPath*>(quarter->copy());
    EXPECT_EQ(copy->getRetainCount(), 1);
    // The copy has segments of its own: stretching it to x = -20 must leave the original's left
    // edge at 0.
    copy->lineTo(-20, 0);
    EXPECT_NEAR(copy->getBounds().origin.x, -20, 1e-3);
    EXPECT_NEAR(quarter->getBounds().origin.x, 0, 1e-3);
    // The caller owns the one reference that copy() answers, so it is given back here.
    copy->release();
}

TEST_F(GNDrawPathTest, ContextPathsTakeTheDrawPathAndKeepPendingPoints)
{
    GNGraphicsContext* context = contextOn(8, 8);
    GNDrawPath* bar = newPath();
    bar->moveTo(1, 1);
    bar->lineTo(6, 1);
    context->setPath(bar);
    context->lineTo(6, 6);  // joins the path from its last point
    context->strokePath();
    EXPECT_EQ(art(), (std::vector<std::string> { "........", ".######.", "......#.", "......#.", "......#.",
                         "......#.", "......#.", "........" }));
}

} // namespace
