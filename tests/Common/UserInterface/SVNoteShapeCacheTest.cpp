#include "Common/UserInterface/SVNoteShapeCache.h"

#include "Common/UserInterface/SVAppearance.h"
#include "GNUserInterface/GNAffineTransform.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/DrawingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class NoteShapeCache : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        appearance = SVAppearance::create();
    }

    // Half thicknesses swelling and falling over the columns.
    static std::vector<float> swelling(int32_t columns, float thickest)
    {
        std::vector<float> made;
        for (int32_t x = 0; x < columns; ++x)
            made.push_back(thickest * (0.55f + 0.45f * std::sin(0.4f * float(x))));
        return made;
    }

    // The largest difference of a channel between the two surfaces.
    static int largestDifference(PlatformSurface& a, PlatformSurface& b)
    {
        int largest = 0;
        for (int32_t y = 0; y < a.getHeight(); ++y)
            for (int32_t x = 0; x < a.getWidth(); ++x) {
                const uint32_t p = a.getPixel(x, y);
                const uint32_t q = b.getPixel(x, y);
                for (int shift : { 0, 8, 16 })
                    largest = std::max(largest, std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)));
            }
        return largest;
    }

    static int32_t pixelsUnlike(PlatformSurface& surface, uint32_t background)
    {
        int32_t count = 0;
        for (int32_t y = 0; y < surface.getHeight(); ++y)
            for (int32_t x = 0; x < surface.getWidth(); ++x)
                count += (surface.getPixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF) ? 1 : 0;
        return count;
    }

    SVAppearance* appearance = nullptr;
};

// A shape drawn from its picture shows what its paths draw straight onto the
// surface, within the rounding of blending the layers first (2 levels), on
// light and dark grounds, at whole and fractional places, with and without
// glow.
TEST_F(NoteShapeCache, APictureShowsWhatThePathsDraw)
{
    const struct {
        int32_t columns;
        float thickest;
        int32_t layers;
        float x, y;
        uint32_t background;
    } cases[] = {
        { 40, 8, 3, 10, 6, 0xFFFFFFFFu },
        { 40, 8, 3, 10.5f, 6.25f, 0xFF808080u },
        { 17, 3, 0, 7.75f, 12, 0xFF202040u },
        { 60, 14, 6, 3, 2.5f, 0xFFC0E0FFu },
        { 25, 6, -1, 11.25f, 9.5f, 0xFF808080u },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns at " << c.x << ", " << c.y << ", layers " << c.layers);
        const std::vector<float> halfWidths = swelling(c.columns, c.thickest);
        const float middle = c.thickest + 2;
        const auto paths = [&] {
            GNGraphicsContext* context = contextOn(c.columns + 24, int32_t(2 * middle) + 24, c.background);
            context->translateBy(c.x, c.y);
            if (c.layers >= 0)
                appearance->fillNoteGlow(halfWidths.data(), 0, c.columns, middle, c.layers, 0.2f, 0.7f);
            appearance->strokeNoteOutline(halfWidths.data(), 0, c.columns, middle, 0.2f);
            finishDrawing();
            return _surface;
        };
        SVNoteShapeCache cache;
        const SVNoteShapeCache::Shape shape { halfWidths.data(), c.columns, middle, c.layers, 0.2f, 0.7f };
        const auto pictured = [&](float dx) {
            GNGraphicsContext* context = contextOn(c.columns + 24, int32_t(2 * middle) + 24, c.background);
            context->translateBy(c.x + dx, c.y);
            EXPECT_TRUE(cache.draw(appearance, shape, 0, c.columns));
            finishDrawing();
            return _surface;
        };
        const std::shared_ptr<PlatformSurface> drawn = paths();
        const std::shared_ptr<PlatformSurface> copied = pictured(0);
        EXPECT_GT(pixelsUnlike(*drawn, c.background), c.columns);
        EXPECT_LE(largestDifference(*drawn, *copied), 2);
        // Found again 3 pixels to the right: the same pixels, moved.
        const std::shared_ptr<PlatformSurface> moved = pictured(3);
        EXPECT_EQ(cache.getMadeCount(), 1);
        int32_t unlike = 0;
        for (int32_t y = 0; y < moved->getHeight(); ++y)
            for (int32_t x = 3; x < moved->getWidth(); ++x)
                unlike += moved->getPixel(x, y) != copied->getPixel(x - 3, y) ? 1 : 0;
        EXPECT_EQ(unlike, 0);
    }
}

// Whatever decides a shape's pixels makes a picture of its own; moving it by
// whole pixels does not.
TEST_F(NoteShapeCache, AShapeIsFoundAgainOnlyWhenEverythingThatDecidesItsPixelsIsTheSame)
{
    const std::vector<float> halfWidths = swelling(30, 7);
    std::vector<float> thicker = halfWidths;
    thicker[12] += 0.25f;
    const SVNoteShapeCache::Shape first { halfWidths.data(), 30, 9, 2, 0.1f, 0.8f };
    const struct {
        const char* change;
        SVNoteShapeCache::Shape shape;
        float dx, dy;
        int64_t made;
    } cases[] = {
        { "none", first, 0, 0, 1 },
        { "moved by whole pixels", first, 4, -3, 1 },
        { "one half thickness", { thicker.data(), 30, 9, 2, 0.1f, 0.8f }, 0, 0, 2 },
        { "fewer columns", { halfWidths.data(), 29, 9, 2, 0.1f, 0.8f }, 0, 0, 2 },
        { "middle", { halfWidths.data(), 30, 10, 2, 0.1f, 0.8f }, 0, 0, 2 },
        { "layers", { halfWidths.data(), 30, 9, 3, 0.1f, 0.8f }, 0, 0, 2 },
        { "no glow", { halfWidths.data(), 30, 9, -1, 0.1f, 0.8f }, 0, 0, 2 },
        { "colours", { halfWidths.data(), 30, 9, 2, 0.3f, 0.6f }, 0, 0, 2 },
        { "half a pixel across", first, 0.5f, 0, 2 },
        { "a quarter pixel down", first, 0, 0.25f, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        SVNoteShapeCache cache;
        GNGraphicsContext* context = contextOn(80, 40);
        context->translateBy(10, 10);
        ASSERT_TRUE(cache.draw(appearance, first, 0, 30));
        context->translateBy(c.dx, c.dy);
        ASSERT_TRUE(cache.draw(appearance, c.shape, 0, c.shape.end));
        EXPECT_EQ(cache.getMadeCount(), c.made);
        EXPECT_EQ(cache.getCount(), size_t(c.made));
        finishDrawing();
    }
}

// A reminder finds the picture of the shape drawn last from the same array
// again at once; whatever else is drawn with it (another middle, layer
// count, colours, columns or fraction of a pixel), or once its picture was
// forgotten, draws exactly what a cache without reminders draws.
TEST_F(NoteShapeCache, AReminderDrawsWhatTheShapeItIsGivenDraws)
{
    const std::vector<float> halfWidths = swelling(30, 7);
    const std::vector<float> other = swelling(24, 5);
    const SVNoteShapeCache::Shape first { halfWidths.data(), 30, 9, 2, 0.1f, 0.8f };
    enum class Between { Nothing, OtherShapes, Clear };
    const struct {
        const char* change;
        SVNoteShapeCache::Shape shape;
        float dx, dy;
        Between between;
        int64_t made;  // by the cache the reminder draws through
    } cases[] = {
        { "none", first, 0, 0, Between::Nothing, 1 },
        { "moved by whole pixels", first, 4, -3, Between::Nothing, 1 },
        { "half a pixel across", first, 0.5f, 0, Between::Nothing, 2 },
        { "a quarter pixel down", first, 0, 0.25f, Between::Nothing, 2 },
        { "middle", { halfWidths.data(), 30, 10, 2, 0.1f, 0.8f }, 0, 0, Between::Nothing, 2 },
        { "layers", { halfWidths.data(), 30, 9, 4, 0.1f, 0.8f }, 0, 0, Between::Nothing, 2 },
        { "no glow", { halfWidths.data(), 30, 9, -1, 0.1f, 0.8f }, 0, 0, Between::Nothing, 2 },
        { "colour start", { halfWidths.data(), 30, 9, 2, 0.5f, 0.8f }, 0, 0, Between::Nothing, 2 },
        { "colour span", { halfWidths.data(), 30, 9, 2, 0.1f, 0.3f }, 0, 0, Between::Nothing, 2 },
        { "fewer columns", { halfWidths.data(), 21, 9, 2, 0.1f, 0.8f }, 0, 0, Between::Nothing, 2 },
        { "another array", { other.data(), 24, 9, 2, 0.1f, 0.8f }, 0, 0, Between::Nothing, 2 },
        { "its picture pushed out", first, 0, 0, Between::OtherShapes, 4 },
        { "the cache cleared", first, 2, 1, Between::Clear, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Room for two pictures: two other shapes push the first out.
        SVNoteShapeCache cache(2);
        SVNoteShapeCache::Reminder reminder;
        GNGraphicsContext* context = contextOn(80, 40);
        context->translateBy(10, 10);
        ASSERT_TRUE(cache.draw(appearance, first, 0, first.end, &reminder));
        if (c.between == Between::OtherShapes) {
            const std::vector<float> a = swelling(20, 3);
            const std::vector<float> b = swelling(22, 4);
            ASSERT_TRUE(cache.draw(appearance, { a.data(), 20, 6, 1, 0, 1 }, 0, 20));
            ASSERT_TRUE(cache.draw(appearance, { b.data(), 22, 6, 1, 0, 1 }, 0, 22));
        } else if (c.between == Between::Clear) {
            cache.clear();
        }
        finishDrawing();
        const auto drawnBy = [&](SVNoteShapeCache& drawing, SVNoteShapeCache::Reminder* kept) {
            GNGraphicsContext* onto = contextOn(80, 40);
            onto->translateBy(10 + c.dx, 10 + c.dy);
            EXPECT_TRUE(drawing.draw(appearance, c.shape, 0, c.shape.end, kept));
            finishDrawing();
            return _surface;
        };
        const std::shared_ptr<PlatformSurface> reminded = drawnBy(cache, &reminder);
        SVNoteShapeCache fresh;
        const std::shared_ptr<PlatformSurface> looked = drawnBy(fresh, nullptr);
        EXPECT_GT(pixelsUnlike(*looked, 0xFFFFFFFFu), c.shape.end);
        EXPECT_EQ(largestDifference(*reminded, *looked), 0);
        EXPECT_EQ(cache.getMadeCount(), c.made);
    }
}

// The cache keeps at most its count and its pixels; the shape drawn longest
// ago goes first, so one drawn again stays.
TEST_F(NoteShapeCache, TheShapesDrawnLongestAgoGoFirst)
{
    std::vector<std::vector<float>> envelopes;
    for (int32_t i = 0; i < 5; ++i)
        envelopes.push_back(swelling(20, 4 + float(i)));
    const auto shape = [&](int32_t i) { return SVNoteShapeCache::Shape { envelopes[size_t(i)].data(), 20, 10, 1, 0, 1 }; };
    contextOn(60, 30);
    {
        SVNoteShapeCache cache(3);
        for (int32_t i : { 0, 1, 2, 0, 3 })
            ASSERT_TRUE(cache.draw(appearance, shape(i), 0, 20));
        EXPECT_EQ(cache.getMadeCount(), 4);
        EXPECT_EQ(cache.getCount(), 3u);
        // 1 went when 3 came; 0 was drawn after it and stayed.
        ASSERT_TRUE(cache.draw(appearance, shape(0), 0, 20));
        EXPECT_EQ(cache.getMadeCount(), 4);
        ASSERT_TRUE(cache.draw(appearance, shape(1), 0, 20));
        EXPECT_EQ(cache.getMadeCount(), 5);
        cache.clear();
        EXPECT_EQ(cache.getCount(), 0u);
        EXPECT_EQ(cache.getPixelCount(), 0);
    }
    {
        // Shapes of one size, room for the pixels of two of them: the third
        // pushes the first out.
        std::vector<std::vector<float>> alike;
        for (int32_t i = 0; i < 5; ++i) {
            alike.push_back(swelling(20, 8));
            alike.back()[3] -= 0.125f * float(i);
        }
        const auto alikeShape = [&](int32_t i) { return SVNoteShapeCache::Shape { alike[size_t(i)].data(), 20, 10, 1, 0, 1 }; };
        SVNoteShapeCache measuring;
        ASSERT_TRUE(measuring.draw(appearance, alikeShape(0), 0, 20));
        const int64_t one = measuring.getPixelCount();
        ASSERT_GT(one, 20 * 16);
        SVNoteShapeCache cache(100, 2 * one);
        for (int32_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(cache.draw(appearance, alikeShape(i), 0, 20));
            EXPECT_LE(cache.getPixelCount(), 2 * one);
            EXPECT_EQ(cache.getCount(), i == 0 ? 1u : 2u);
        }
        // The two drawn last are kept; the first is made again.
        ASSERT_TRUE(cache.draw(appearance, alikeShape(4), 0, 20));
        EXPECT_EQ(cache.getMadeCount(), 5);
        ASSERT_TRUE(cache.draw(appearance, alikeShape(0), 0, 20));
        EXPECT_EQ(cache.getMadeCount(), 6);
    }
}

// A transform that scales, a shape wider or thicker than the pictures keep,
// or one whose thickness is not a number is left to the paths: nothing drawn,
// nothing kept.
TEST_F(NoteShapeCache, ShapesThePicturesCannotServeAreLeftToThePaths)
{
    const std::vector<float> ordinary = swelling(30, 5);
    const std::vector<float> wide = swelling(SVNoteShapeCache::kWidestShape + 1, 5);
    const std::vector<float> thick = swelling(30, float(SVNoteShapeCache::kHighestShape));
    std::vector<float> broken = ordinary;
    broken[7] = std::nanf("");
    const struct {
        const char* what;
        const std::vector<float>* halfWidths;
        bool scaled;
        bool drawn;
    } cases[] = {
        { "ordinary", &ordinary, false, true },
        { "scaled", &ordinary, true, false },
        { "wide", &wide, false, false },
        { "thick", &thick, false, false },
        { "not a number", &broken, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SVNoteShapeCache cache;
        GNGraphicsContext* context = contextOn(60, 30);
        if (c.scaled) {
            context->getTransform()->setMatrix(2, 0, 0, 2, 0, 0);
            context->translateBy(0, 0.5f);
        }
        const auto end = int32_t(c.halfWidths->size());
        EXPECT_EQ(cache.draw(appearance, { c.halfWidths->data(), end, 12, 2, 0, 1 }, 0, end), c.drawn);
        EXPECT_EQ(cache.getCount(), c.drawn ? 1u : 0u);
        EXPECT_EQ(pixelsUnlike(finishDrawing(), 0xFFFFFFFFu) > 0, c.drawn);
    }
}

} // namespace
