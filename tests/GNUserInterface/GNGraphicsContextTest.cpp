/*
 * Tests a graphics context through a recording back end that keeps the calls it receives as texts
 * in a list. Most cases build a context, run state changes on it and compare the list, the state
 * count or a getter with the expected values. The list is compared whole in the sequence cases, so
 * a redundant, missing or misplaced call fails them. The stack of focused contexts is shared by
 * all contexts, so a test that locks focus has to leave that stack empty again. The last test
 * covers how colour components become packed integers.
 */
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAffineTransform.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using GNGraphicsContextTest = PoolTest;

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

RecordingGraphicsContext* makeContext()
{
    return RecordingGraphicsContext::create();
}

using Calls = std::vector<std::string>;

// One script, run on a context of its own, with the complete list of back end calls it must cause,
// in order. An empty list means that the script must not reach the back end at all.
struct SequenceCase {
    const char* name;
    // A std::function rather than a plain function pointer, because some scripts capture the
    // test's blue colour.
    std::function<void(GNGraphicsContext*)> script;
    Calls expected;
};

GNColor* red()
{
    return GNColor::getColorWithRGB(1, 0, 0);
}

TEST_F(GNGraphicsContextTest, StateChangesReachTheBackEndOnlyWhenTheyChange)
{
    // The scripts capture this pointer by reference, which holds because they all run before the
    // test body ends.
    GNColor* blue = GNColor::getColorWithRGB(0, 0, 1);
    // The expected lists rest on the state a new context starts with: identity transform, null
    // colour, line width 0 and antialiasing on. That is why setting the width to 0 or antialiasing
    // to true first adds no call.
    const std::vector<SequenceCase> cases = {
        { "a translation by nothing", [](GNGraphicsContext* c) { c->translateBy(0, 0); }, {} },
        { "a translation", [](GNGraphicsContext* c) { c->translateBy(3, 4); }, { "transform(1,0,0,1,3,4)" } },
        { "translations add up", [](GNGraphicsContext* c) { c->translateBy(3, 4); c->translateBy(1, 1); },
            { "transform(1,0,0,1,3,4)", "transform(1,0,0,1,4,5)" } },
        { "the same colour twice", [&](GNGraphicsContext* c) { c->setColor(blue); c->setColor(blue); },
            { "color(0,0,1,1)" } },
        { "a null colour", [&](GNGraphicsContext* c) { c->setColor(blue); c->setColor(nullptr); },
            { "color(0,0,1,1)", "color(null)" } },
        { "the same line width", [](GNGraphicsContext* c) { c->setLineWidth(0); c->setLineWidth(2); c->setLineWidth(2); },
            { "lineWidth(2)" } },
        { "antialiasing is on at first", [](GNGraphicsContext* c) { c->setAntialiasing(true); c->setAntialiasing(false); },
            { "antialias(off)" } },
        // The save and restore of the classic case: only what differs comes back.
        { "save, colour, translate, restore",
            [](GNGraphicsContext* c) {
                c->saveGraphicsState();
                c->setColor(red());
                c->translateBy(10, 0);
                // What was changed since the save goes back to the back end before didRestore:
                // first the transform to the identity, then the colour to null, as none was set
                // before the save.
                c->restoreGraphicsState();
            },
            { "willSave", "color(1,0,0,1)", "transform(1,0,0,1,10,0)", "transform(1,0,0,1,0,0)", "color(null)",
                "didRestore" } },
        // Nested three deep: each restore brings back the level beneath.
        { "three levels",
            [&](GNGraphicsContext* c) {
                // Set before the first save, so every level holds the same blue and none of the
                // three restores sends a colour.
                c->setColor(blue);
                c->saveGraphicsState();
                c->setLineWidth(1);
                c->saveGraphicsState();
                c->addClipRect(rect(0, 0, 5, 5));
                c->saveGraphicsState();
                c->setAntialiasing(false);
                c->restoreGraphicsState();
                // This level had added the clip, so its restore sends the unset clip, a rectangle
                // from -1e10 with sides of 1e20, in place of a call that removes clipping.
                c->restoreGraphicsState();
                c->restoreGraphicsState();
            },
            { "color(0,0,1,1)", "willSave", "lineWidth(1)", "willSave", "clip(0,0,5,5)", "willSave",
                "antialias(off)", "antialias(on)", "didRestore", "clip(-1e+10,-1e+10,1e+20,1e+20)", "didRestore",
                "lineWidth(0)", "didRestore" } },
        { "restoring to a count",
            [&](GNGraphicsContext* c) {
                c->saveGraphicsState();
                c->translateBy(1, 0);
                c->saveGraphicsState();
                c->translateBy(1, 0);
                // Goes from three states to one by single restores: the x translation steps from 2
                // to 1 to 0, with a didRestore after each step.
                c->restoreGraphicsStateToCount(1);
            },
            { "willSave", "transform(1,0,0,1,1,0)", "willSave", "transform(1,0,0,1,2,0)", "transform(1,0,0,1,1,0)",
                "didRestore", "transform(1,0,0,1,0,0)", "didRestore" } },
        { "a reset transform", [](GNGraphicsContext* c) { c->translateBy(2, 2); c->resetTransform(); },
            { "transform(1,0,0,1,2,2)", "transform(1,0,0,1,0,0)" } },
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingGraphicsContext* context = makeContext();
        c.script(context);
        EXPECT_EQ(context->calls, c.expected);
        // A count of 1 is the base state alone, so each script has to balance its saves.
        EXPECT_EQ(context->getGraphicsStateCount(), 1);
    }
}

TEST_F(GNGraphicsContextTest, RestoringPastTheBaseStateIsRefused)
{
    RecordingGraphicsContext* context = makeContext();
    context->setColor(red());
    context->translateBy(5, 5);
    // Drops the calls of the setup, so that the empty list checked below speaks only of the
    // refused restore.
    context->calls.clear();
    Raised raised = raisedBy([&] { context->restoreGraphicsState(); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("past the base graphics state"), std::string::npos) << raised.reason;
    // The context keeps its base state and goes on working.
    EXPECT_TRUE(context->calls.empty());
    EXPECT_EQ(context->getGraphicsStateCount(), 1);
    EXPECT_TRUE(context->getColor()->isEqual(red()));
    EXPECT_EQ(context->getOrigin().x, 5);
    context->saveGraphicsState();
    context->restoreGraphicsState();
    EXPECT_EQ(context->getGraphicsStateCount(), 1);
    // Restoring to a count below one stops at the base state.
    context->restoreGraphicsStateToCount(0);
    // Unlike a single restore at the base state, this call is made outside raisedBy: it is
    // expected to return normally.
    EXPECT_EQ(context->getGraphicsStateCount(), 1);
}

// Clips are given in user space. Adding the origin gives the device rectangle and subtracting it
// gives the answer of getClipRect: with origin (10,20), a clip at (1,2) is kept at (11,22) and
// answered as (1,2), its size unchanged.
struct ClipCase {
    const char* name;
    GNPoint origin;
    std::vector<GNRect> clips;
    // Compared through the text sent to the back end, so it is checked only for rows that add a
    // clip.
    GNRect expectedDevice;  // the state's clip
    GNRect expectedUser;    // what getClipRect answers
};

// Spans 0 to 10 and 5 to 15 meet in 5 to 10, hence the size of 5. A disjoint pair gives the
// all-zero rectangle, not one with a negative size.
const ClipCase kClipCases[] = {
    { "none", { 0, 0 }, {}, GNUnsetClipRect, GNUnsetClipRect },
    // The unset clip is answered as it is, not moved by the origin.
    { "none with an origin", { 10, 20 }, {}, GNUnsetClipRect, GNUnsetClipRect },
    { "one rectangle moved by the origin", { 10, 20 }, { rect(1, 2, 30, 40) }, rect(11, 22, 30, 40),
        rect(1, 2, 30, 40) },
    { "two rectangles intersect", { 0, 0 }, { rect(0, 0, 10, 10), rect(5, 5, 10, 10) }, rect(5, 5, 5, 5),
        rect(5, 5, 5, 5) },
    { "disjoint rectangles leave nothing", { 0, 0 }, { rect(0, 0, 10, 10), rect(20, 20, 10, 10) },
        rect(0, 0, 0, 0), rect(0, 0, 0, 0) },
    // Only the exact unset value is unset.
    { "nearly unset counts as set", { 0, 0 }, { rect(-1e10f, -1e10f, 1e20f, 5) }, rect(-1e10f, -1e10f, 1e20f, 5),
        rect(-1e10f, -1e10f, 1e20f, 5) },
};

TEST_F(GNGraphicsContextTest, ClipRectanglesIntersectInDeviceSpace)
{
    for (const ClipCase& c : kClipCases) {
        SCOPED_TRACE(c.name);
        RecordingGraphicsContext* context = makeContext();
        // Has to come before the clips, because the device rectangle sent for a clip includes the
        // origin.
        context->translateBy(c.origin.x, c.origin.y);
        for (const GNRect& clip : c.clips)
            context->addClipRect(clip);
        GNRect user = context->getClipRect();
        EXPECT_TRUE(GNEqualRects(user, c.expectedUser));
        // The back end gets the device clip of each addition.
        if (!c.clips.empty()) {
            char expected[128];
            // The text must match the recorder's number format exactly; %g writes -1e10f as
            // -1e+10.
            snprintf(expected, sizeof expected, "clip(%g,%g,%g,%g)", c.expectedDevice.origin.x,
                c.expectedDevice.origin.y, c.expectedDevice.size.width, c.expectedDevice.size.height);
            // Only the last call is compared, which carries the intersection of all the row's
            // clips.
            EXPECT_EQ(context->calls.back(), expected);
        }
    }
}

TEST_F(GNGraphicsContextTest, FocusStackNestsAndUnwinds)
{
    // The depths checked below are absolute, so they hold only if no earlier test left a context
    // focused.
    EXPECT_EQ(GNGraphicsContext::getCurrentContext(), nullptr);
    EXPECT_EQ(GNGraphicsContext::getFocusDepth(), 0);
    RecordingGraphicsContext* outer = makeContext();
    RecordingGraphicsContext* inner = makeContext();
    outer->lockFocus();
    inner->lockFocus();
    EXPECT_EQ(GNGraphicsContext::getCurrentContext(), inner);
    EXPECT_EQ(GNGraphicsContext::getFocusDepth(), 2);
    // Both saves are left open on purpose: unwinding the focus has to restore them before it ends
    // the context.
    inner->saveGraphicsState();
    inner->translateBy(1, 1);
    inner->saveGraphicsState();
    // A painting pass that failed unwinds to the depth it started at.
    GNGraphicsContext::unlockFocusToDepth(1);
    EXPECT_EQ(GNGraphicsContext::getCurrentContext(), outer);
    EXPECT_EQ(inner->getGraphicsStateCount(), 1);
    // The first didRestore has no change before it, since nothing was altered after the second
    // save. The second follows the return to the identity, and end comes last.
    EXPECT_EQ(inner->calls,
        (Calls { "begin", "willSave", "transform(1,0,0,1,1,1)", "willSave", "didRestore", "transform(1,0,0,1,0,0)",
            "didRestore", "end" }));
    outer->unlockFocus();
    EXPECT_EQ(GNGraphicsContext::getFocusDepth(), 0);
    EXPECT_EQ(outer->calls, (Calls { "begin", "end" }));
}

TEST(GNGraphicsContextDeathTest, UnbalancedUnlockEndsTheProcess)
{
    // The contexts are unlocked out of order: first is asked to unlock while second is on top. The
    // statement runs in a child process, which needs a pool of its own and leaves this process's
    // focus stack alone. The pool's release is reached only if the unlock wrongly returns.
    EXPECT_EXIT(
        {
            installFatalErrorEcho();
            GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
            RecordingGraphicsContext* first = makeContext();
            RecordingGraphicsContext* second = makeContext();
            first->lockFocus();
            second->lockFocus();
            first->unlockFocus();
            pool->release();
        },
        testing::ExitedWithCode(1), "GNGraphicsContext: Lock/unlock focus not balanced");
    // The same ending is required when nothing was locked at all.
    EXPECT_EXIT(
        {
            installFatalErrorEcho();
            GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
            makeContext()->unlockFocus();
            pool->release();
        },
        testing::ExitedWithCode(1), "GNGraphicsContext: Lock/unlock focus not balanced");
}

TEST_F(GNGraphicsContextTest, SavedStatesShareColourAndFontButNotTheTransform)
{
    RecordingGraphicsContext* context = makeContext();
    GNColor* color = red();
    context->setColor(color);
    // Only the difference from this count matters, as others may hold the colour too. A save adds
    // one hold and the restore gives it back.
    int32_t held = color->getRetainCount();
    GNAffineTransform* base = context->getTransform();
    context->saveGraphicsState();
    EXPECT_EQ(color->getRetainCount(), held + 1);
    // The saved state keeps the old transform object while the current one gets an equal copy.
    // Translating the copy by 7 therefore leaves base at 0, and the restore brings back the very
    // same object.
    EXPECT_NE(context->getTransform(), base);
    EXPECT_TRUE(context->getTransform()->isEqual(base));
    context->translateBy(7, 0);
    EXPECT_EQ(base->getTranslationX(), 0);
    context->restoreGraphicsState();
    EXPECT_EQ(color->getRetainCount(), held);
    EXPECT_EQ(context->getTransform(), base);
}

TEST_F(GNGraphicsContextTest, AStatesTransformSomeoneKeepsIsNotTakenForTheNextState)
{
    RecordingGraphicsContext* context = makeContext();
    context->saveGraphicsState();
    context->translateBy(7, 0);
    // This extra hold keeps the transform alive after its state is restored away. A later save
    // that took the object over would overwrite its translation of 7.
    GNRef<GNAffineTransform> kept(context->getTransform());
    context->restoreGraphicsState();
    // Later states start from the state they save, and leave the kept one.
    for (float step : { 3.0f, 5.0f }) {
        context->saveGraphicsState();
        EXPECT_NE(context->getTransform(), kept.get());
        // In the second round this also catches a leftover 3 from the first round, whose transform
        // the test did not keep.
        EXPECT_EQ(context->getTransform()->getTranslationX(), 0);
        context->translateBy(step, 0);
        EXPECT_EQ(context->getTransform()->getTranslationX(), step);
        context->restoreGraphicsState();
    }
    EXPECT_EQ(kept->getTranslationX(), 7);
    EXPECT_EQ(context->getTransform()->getTranslationX(), 0);
}

// Components out of 0 to 1 saturate instead of wrapping round a byte, and
// one that is not a number counts as 0: a colour keeps its alpha as given (a
// damaged look's colour held 5e17), and its other components as clamped.
TEST_F(GNGraphicsContextTest, ColoursBecomeArgbByTruncation)
{
    // No colour counts as opaque black.
    EXPECT_EQ(GNColorToARGB(nullptr), 0xFF000000u);
    // Far outside the range of an integer, where a direct conversion from float is undefined in
    // C++, so clamping has to come first.
    const float huge = 4.9725e+17f;
    // The result is packed as alpha, red, green, blue from the top byte down, each component times
    // 255 with the fraction dropped: 0.5 gives 127.5 and so 7F, and 0.999 gives 254.7 and so FE,
    // not FF. In the last row the infinities clamp to FF and 00.
    const struct {
        float red, green, blue, alpha;
        uint32_t argb;
    } cases[] = {
        { 1, 0.5f, 0, 0.5f, 0x7FFF7F00u },
        { 0.999f, 0.1f, 0.2f, 1, 0xFFFE1933u },
        { 1.5f, -0.5f, 2.0f, 1.01f, 0xFFFF00FFu },
        { huge, -huge, 0.5f, huge, 0xFFFF007Fu },
        { std::nanf(""), 0.25f, INFINITY, -INFINITY, 0x00003FFFu },
    };
    for (const auto& one : cases)
        EXPECT_EQ(GNColorToARGB(GNColor::getColorWithRGBA(one.red, one.green, one.blue, one.alpha)), one.argb)
            << one.red << " " << one.green << " " << one.blue << " " << one.alpha;
}

} // namespace
